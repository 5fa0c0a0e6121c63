#pragma once
// Path texts shared by the engine and the window: the full path of a folder, the trailing
// separator, the default source (drive roots) and a file's stored name. All texts are code page
// 932 byte strings. No state; every function may run on any thread.
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.h"

namespace molk {

// Lead bytes of the table-driven text operations (AppendBackslash, the extension trie):
// 0x81-0x9F and 0xE0-0xFF.
inline bool IsTableLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}

// The full path of a folder, from its text alone: a relative folder is taken against the current
// directory, "." and ".." are resolved by text, and the result has no trailing separator except
// for a root. The empty text when no full path can be formed.
std::string FolderFullPath(std::string_view folder);

// The full path of a source or destination folder as a user writes it (a part of an entry's src,
// its dst, --src, --dst): on Linux "~" alone or "~/..." at its start stands for the home folder
// (platform::HomeFolder); then as FolderFullPath. Any other "~" is a name like another. The empty
// text when no full path can be formed, also for "~" when no home folder is known.
std::string EntryFolderFullPath(std::string_view written);

// The folder part of a path up to and including its last separator; empty when it has none. A
// separator byte that is the second byte of a double-byte character does not count. (The folder
// of a job file, against which its relative sources and destinations are taken.)
std::string FolderPart(std::string_view path);

// Appends the path separator unless the path already ends with one; a separator byte that is the
// second byte of a double-byte character does not count. The empty text becomes the separator.
// Returns the new length, the position where a name extends the path.
size_t AppendBackslash(std::string& path);
// The same with a given separator byte (the Windows rule, where "\\" may be a second byte).
size_t AppendBackslash(std::string& path, char separator);

// The default source of a new entry: the ";"-joined roots of the fixed, network and RAM volumes.
std::string DriveRoots();
std::string DriveRootsOf(const std::vector<platform::MountEntry>& table);

// The stored name of the first directory entry matching a path (wildcards allowed in its last
// component), or the empty text.
std::string StoredFileName(std::string_view path);

}  // namespace molk
