#pragma once
// Small pieces of the walk shared by its single-threaded form (run_worker.cpp) and the form with a
// pool listing ahead (walk_ahead.cpp), so that both build the same texts and pass over the
// same failures. Pure functions; any thread.
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dirlist.h"
#include "platform/path.h"
#include "platform/text.h"

namespace molk::walk {

// Appends a listed native name to the walk path in engine text; most names are ASCII and need no
// conversion.
inline void AppendName(std::string& path, std::string_view native) {
    for (char c : native) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            path += platform::NativeToAnsi(native);
            return;
        }
    }
    path += native;
}

// The long name of a listed item in engine text, which the lists test: the end of the walk path
// when the path took the long name, else converted into `store`.
inline std::string_view LongNameOf(const platform::DirItem& item, const std::string& walkPath,
                                   std::size_t pos, std::string& store) {
    if (item.shortName == nullptr) return std::string_view(walkPath).substr(pos);
    store.clear();
    AppendName(store, std::string_view(item.name, item.length));
    return store;
}

// The length of a folder's full path in the walk path, whose separator ends at pos: the
// separator itself is not part of it, except for a root.
inline std::size_t FolderTextLength(const std::string& walkPath, std::size_t pos) {
    if (pos <= 1) return pos;
    if constexpr (platform::kHasDriveLetters) {
        if (pos == 3 && walkPath[1] == ':') return pos;
    }
    return pos - 1;
}

// A folder that vanished or was replaced (by a file, by a link) between its listing and its
// opening is passed over; every other failure means it cannot be read.
inline bool IsGoneError(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

}  // namespace molk::walk
