#pragma once
// The user's own state of MOLK: the run history and the records of entries without a destination.
// Paths are native text. Any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace molk::platform {

// The state folder: $XDG_STATE_HOME/molk when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/molk; on Windows %LOCALAPPDATA%\MOLK. Empty when none can be told (no HOME).
// Nothing is made.
std::string StateFolder();

// The state folder, made with its missing parents (only the owner may enter what is made).
// Returns 0 and the path, or the errno (the path is then empty).
int MakeStateFolder(std::string& nativePath);

// Appends `line` to the file (made, owner-only, when missing) with one write, so that two processes
// appending at once never mix their lines; size is the file's size after it. Returns 0 or errno.
int AppendWholeLine(const std::string& nativePath, std::string_view line, std::uint64_t& size);

// Gives a file the hidden attribute on Windows; on Linux a name that begins with "." is hidden
// already and nothing is done. Failures are silent: the file is still the file.
void MarkHidden(const std::string& nativePath);

}  // namespace molk::platform
