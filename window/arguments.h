#pragma once
// The command-line arguments after the program name, as native text (what StartOptions takes).
#include <string>
#include <vector>

namespace molk::window {

// Linux: argv as it is. Windows: the wide command line split by the system's rules and turned into
// native text, so that a job file name code page 932 cannot hold still opens (argv holds "?" there).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace molk::window
