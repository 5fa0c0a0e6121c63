#pragma once
// The long form of a path, as the walk builds its full paths and as path patterns are compiled.
//
// Windows keeps a short (8.3) name beside each long one. People read long names, and the walk
// builds its paths from them, so a path pattern typed with short names is turned into the long
// form before it is compared, and both spellings of a folder match. Linux has no short names:
// there the long form of an existing path is its full path by text: a relative path is taken below
// the current directory, and "." and ".." are resolved and runs of separators joined by text.
//
// Texts are engine text (code page 932). Thread-safe; reads the current directory at the moment
// of the call.
#include <optional>
#include <string>
#include <string_view>

namespace molk::platform {

// The long form of the existing file or folder at path, or none when nothing exists there (or
// the path is empty). Symbolic links are followed for the existence test only; the text keeps
// the link's own name. A trailing separator is kept. On Windows the result is a plain full path
// ("C:\...", "\\server\share\..."), never in the "\\?\" form, whatever its length.
std::optional<std::string> LongPathName(std::string_view path);

}  // namespace molk::platform
