/*
 * Ignores the parameters and splits the process's own wide command line, skipping the program
 * name.
 */
#include "window/arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/winfs_win.h"

namespace molk::window {

std::vector<std::string> CommandLineArguments(int, char**) {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // If the split failed, argv is null and the list stays empty.
    for (int i = 1; argv != nullptr && i < argc; ++i)
        args.push_back(platform::win::NativeFromWide(argv[i]));
    if (argv != nullptr) LocalFree(argv);
    return args;
}

}  // namespace molk::window
