#pragma once
// The short form of a path, as the walk builds its full paths and as path patterns are compiled.
//
// Windows keeps a short (8.3) name beside each long one; the walk works on short paths, so a path
// pattern is turned into the same form before it is compared. Linux has no short names: there the
// short form of an existing path is its full path by text: a relative path is taken below the
// current directory, and "." and ".." are resolved and runs of separators joined by text.
//
// Texts are engine text (code page 932). Thread-safe; reads the current directory at the moment
// of the call.
#include <optional>
#include <string>
#include <string_view>

namespace molk::platform {

// The short form of the existing file or folder at path, or none when nothing exists there (or
// the path is empty). Symbolic links are followed for the existence test only; the text keeps
// the link's own name. A trailing separator is kept.
std::optional<std::string> ShortPathName(std::string_view path);

}  // namespace molk::platform
