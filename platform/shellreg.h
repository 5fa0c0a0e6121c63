#pragma once
// The job file type in the desktop shell: opening a ".molk" or ".mlk" file runs the job
// (application "/run" file), the second verb opens it in the window (application file).
//
// Linux: a freedesktop MIME package for application/x-molk-job, its icons and a desktop file
// whose default command runs the job and whose action "edit" opens it, all under the user's data
// folder, followed by a refresh of the MIME and desktop databases where their tools exist. Files
// are replaced whole (a new file renamed over the old), so registering again writes the same
// files and a half-written one is never seen. Unregistering removes exactly those files.
//
// Windows: the default values of eight keys of the user's classes (the key Software\Classes of
// HKEY_CURRENT_USER, which the shell shows as part of HKEY_CLASSES_ROOT), written in the order of
// JobFileTypeRegistryValues, and MOLK's type among the OpenWithProgids of ".mlk" and ".molk". An
// extension whose default another program owns keeps it (MOLK is then offered beside it).
// Unregistering deletes MOLK's type key with everything below it, and of the extensions only
// what MOLK wrote: their default while it names MOLK's type, MOLK's OpenWithProgids value, and
// the keys left empty. Either then tells the shell that associations changed.
//
// Both commands are silent: the window ignores their results, which say whether everything
// worked (for tests). A failure stops a registration where it happened; what was written before
// stays. No exception leaves these functions. Call them from one thread at a time.
#include <string>
#include <string_view>
#include <vector>

namespace molk::platform {

// Registers the type for the executable at applicationPath (engine text, the full path of the
// running application). False when a step failed, or on Linux when the path is no UTF-8 text
// (a desktop file cannot hold it) or there is no data folder.
bool RegisterJobFileType(std::string_view applicationPath);

// Removes the registration. A part that is not there is no error; with nothing registered it
// does nothing at all. False when a part could not be removed.
bool UnregisterJobFileType();

// ---- The Windows form, as data (engine text) ----

struct RegistryValue {
    std::string key;    // below the classes root, parts separated by "\"
    std::string value;  // the key's default (unnamed) string value
};

// The eight values in the order they are written.
std::vector<RegistryValue> JobFileTypeRegistryValues(std::string_view applicationPath);
// The keys unregistering takes MOLK's part of, in that order.
std::vector<std::string> JobFileTypeRegistryKeys();

// ---- The Linux form: files below the data folder (native paths, UTF-8 content) ----

struct DataFile {
    std::string path;  // relative to the data folder
    std::string content;
};

// Every file a registration writes, in the order it writes them: the icons, the MIME package,
// the desktop file. nativeApplicationPath is the executable as the desktop file runs it.
std::vector<DataFile> JobFileTypeFiles(std::string_view nativeApplicationPath);

// The desktop file alone.
std::string JobDesktopEntry(std::string_view nativeApplicationPath);

// The user's data folder: XDG_DATA_HOME when it is an absolute path, else ~/.local/share; the
// empty text when there is no home folder either.
std::string UserDataFolder();

}  // namespace molk::platform
