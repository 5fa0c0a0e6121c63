#pragma once
// File types: the display name, sort key and icon position the result list shows for a file,
// found by the file name's extension and cached for the life of the manager.
//
// Ownership: the manager owns its trie and every FileType it makes; none is released before the
// manager is destroyed, so a record may keep a `const FileType*` for as long as the manager lives.
// The registry and the image list belong to the caller and must outlive the manager.
// Threads: one thread only (the window's); no lock is taken.
//
// Typical use (the window's start-up and the result list):
//     MimeRegistry registry;                  // or any Registry
//     QtImageList images;                     // the list view's small icons
//     FileTypeManager types(registry);
//     types.LoadStandardTypes(&images);       // once, before any lookup
//     const FileType* t = types.GetFileType(record.name);   // ".*" for a folder record
//     // t->name: the type column; t->icon: the image position; t->sortKey: the first sort key
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "list/icon.h"
#include "list/registry.h"
#include "list/trie.h"

namespace molk {

// Upper-cases the single-byte ASCII letters of code page 932 text. Second bytes of double-byte
// characters (after a lead byte 0x81-0x9F or 0xE0-0xFC) keep their value, and full-width letters
// stay as they are: nothing else changes case in this code page.
void AnsiUpperCaseInPlace(char* text, std::size_t size);
std::string AnsiUpperCase(std::string_view text);

// The first four bytes of name packed with the first byte highest; bytes past the end count 0.
std::uint32_t SortKeyOf(std::string_view name);

struct FileType {
    explicit FileType(std::string displayName)
        : sortKey(SortKeyOf(displayName)), name(std::move(displayName)) {}

    std::int32_t icon = 0;      // position in the image list; 0 when the type has none of its own
    std::uint32_t sortKey = 0;  // compared before name when the list sorts by type
    std::string name;           // display name, code page 932
};

class FileTypeManager {
  public:
    explicit FileTypeManager(Registry& registry);
    FileTypeManager(const FileTypeManager&) = delete;
    FileTypeManager& operator=(const FileTypeManager&) = delete;

    // Call once, right after construction and before the list adds images of its own. Makes the
    // standard types: "ファイル" under "" (names without a dot or ending with a dot), the
    // application type under "EXE" (named by the registry's "exefile", else "アプリケーション"),
    // and the nameless folder type under "*". Their stock icons (kShellIconsKey "0", "2", "3")
    // take image positions 0, 1, 2 when all exist; a missing one appends nothing and leaves the
    // type at icon 0. imageList may be null: then no type gets an icon of its own.
    void LoadStandardTypes(ImageList* imageList);

    // The type of a file name (code page 932), never null once LoadStandardTypes has run. A folder
    // record is looked up as ".*". The registry is read at most once per extension, whatever the
    // ASCII letter case it comes in; a cache hit walks the trie once and allocates nothing
    // (for extensions up to kKeyBufferBytes bytes).
    const FileType* GetFileType(std::string_view fileName);

    // The type stored under key, or null (the trie's lookup, no folding beyond the trie's own).
    FileType* Find(std::string_view key) const;
    // Stores type under key, replacing what was there. The manager does not take ownership.
    void Insert(std::string_view key, FileType* type);

    // Appends a copy of the icon to the image list, releases the icon and returns its position.
    // A null icon, or no image list, appends nothing and gives 0.
    std::int32_t AddIcon(IconPtr icon);
    // The icon at a location "file,index" (the index after the last comma, 0 when there is no
    // comma or it is not a number), from the registry's icon source; null when there is none.
    IconPtr ExtractSmallIcon(std::string_view location);

    // The number of images this manager has appended.
    std::int32_t IconCount() const { return iconCount_; }

    static constexpr std::size_t kKeyBufferBytes = 256;

  private:
    FileType* ReadType(std::string_view ext, std::string_view key);
    std::int32_t IconAt(std::string_view location);
    FileType& MakeType(std::string name);

    ImageList* imageList_ = nullptr;
    Trie trie_{false};
    std::int32_t iconCount_ = 0;
    Registry& registry_;
    std::deque<FileType> types_;  // a deque keeps every FileType at its address
};

}  // namespace molk
