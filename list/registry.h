#pragma once
// The file-type registry: what the file-type manager reads to name a file type and find its icon.
//
// Keys form a tree below two roots. A key path names a key below its root, components separated
// by "\" (the root itself is the empty path); texts are code page 932. An extension's key is "."
// followed by the extension, taken as one whole component even if it holds a "\" byte. The
// backends: the in-memory registry of the tests (memory_registry.h), the freedesktop MIME
// database on Linux (mime_registry.h) and the system registry on Windows (win_registry.h).
//
// Reads never fail loudly: a missing key or value is none. The manager treats a value of more
// than kMaxValueBytes bytes as missing itself, so backends need not cut values.
// A registry is used by one thread at a time.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "list/icon.h"

namespace molk {

enum class RegistryRoot {
    ClassesRoot,   // extensions, type identifiers, class identifiers
    LocalMachine,  // the stock icons (kShellIconsKey)
};

// Below LocalMachine: values "0" (a file), "2" (an executable) and "3" (a folder) are icon
// locations of the stock icons.
inline constexpr std::string_view kShellIconsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Icons";

// A value must fit a 260-byte buffer with its terminating zero.
inline constexpr std::size_t kMaxValueBytes = 259;

class Registry {
  public:
    virtual ~Registry() = default;

    // The default value of the key at path, or none when the key or its default value is missing.
    virtual std::optional<std::string> DefaultValue(RegistryRoot root, std::string_view path) = 0;
    // The value called name of the key at path, or none.
    virtual std::optional<std::string> NamedValue(RegistryRoot root, std::string_view path,
                                                  std::string_view name) = 0;
    // Whether the key at path has the direct subkey called subkey (path "" asks the root).
    virtual bool HasSubkey(RegistryRoot root, std::string_view path, std::string_view subkey) = 0;

    // The icon source: the small icon at index of the icon file (an index below 0 picks an icon by
    // its resource identifier, where the source has such), or null when there is none. The file
    // text is used as given: no quotes are removed and no variables expanded.
    virtual IconPtr SmallIcon(std::string_view file, int index) = 0;
};

}  // namespace molk
