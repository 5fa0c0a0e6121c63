#pragma once
// The source folder of a new entry, and what BackSpace puts into an empty source field.
#include <string>

namespace molk::window {

// On Linux the user's home folder (engine text): the whole file system from "/" is never what a
// new job means, and an accidental start there walks every disk for minutes. On Windows the
// drive roots, each with its backslash, joined by ";".
std::string DefaultSourceFolders();

}  // namespace molk::window
