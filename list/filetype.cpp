#include "list/filetype.h"

#include <cassert>
#include <limits>
#include <optional>

#include "platform/text.h"

namespace molk {
namespace {

// Lead bytes as the code page itself has them; the trie's table counts 0xFD-0xFF as well.
bool IsCodePageLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

const std::string& FileWord() {
    static const std::string text = platform::Utf8ToAnsi("ファイル");
    return text;
}

const std::string& UnknownTypeSuffix() {
    static const std::string text = platform::Utf8ToAnsi(" ファイル");
    return text;
}

const std::string& ApplicationWord() {
    static const std::string text = platform::Utf8ToAnsi("アプリケーション");
    return text;
}

// A value that would not fit the 260-byte buffer is as good as missing.
std::optional<std::string> Fitting(std::optional<std::string> value) {
    if (value && value->size() > kMaxValueBytes) return std::nullopt;
    return value;
}

// A whole text as an integer: blanks before it, a sign, decimal digits or hexadecimal ones after
// "$" or "0x". Anything else, or a number outside 32 bits, gives fallback.
std::int32_t IntOr(std::string_view text, std::int32_t fallback) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) return fallback;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return fallback;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return fallback;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return fallback;
    return static_cast<std::int32_t>(value);
}

// Writes the upper-cased text to out (which may be text itself), in one pass.
void UpperCaseInto(std::string_view text, char* out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (IsCodePageLeadByte(b)) {
            out[i] = text[i];
            if (++i < text.size()) out[i] = text[i];  // the second byte belongs to the character
        } else {
            // Without a branch: letters of both cases come mixed, which a branch would mispredict.
            const unsigned lower = static_cast<unsigned>(b - 'a') < 26u;
            out[i] = static_cast<char>(b - (lower << 5));
        }
    }
}

}  // namespace

void AnsiUpperCaseInPlace(char* text, std::size_t size) {
    UpperCaseInto({text, size}, text);
}

std::string AnsiUpperCase(std::string_view text) {
    std::string upper(text);
    AnsiUpperCaseInPlace(upper.data(), upper.size());
    return upper;
}

std::uint32_t SortKeyOf(std::string_view name) {
    std::uint32_t key = 0;
    for (size_t i = 0; i < 4; ++i) {
        const std::uint32_t b = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
        key = key << 8 | b;
    }
    return key;
}

FileTypeManager::FileTypeManager(Registry& registry) : registry_(registry) {}

void FileTypeManager::LoadStandardTypes(ImageList* imageList) {
    imageList_ = imageList;

    IconPtr stock[3];
    const std::string_view stockNames[3] = {"0", "2", "3"};
    for (int i = 0; i < 3; ++i) {
        auto location = Fitting(
            registry_.NamedValue(RegistryRoot::LocalMachine, kShellIconsKey, stockNames[i]));
        if (location) stock[i] = ExtractSmallIcon(*location);
    }

    std::string applicationName = ApplicationWord();
    if (auto name = Fitting(registry_.DefaultValue(RegistryRoot::ClassesRoot, "exefile"))) {
        applicationName = std::move(*name);
    }

    const std::string_view keys[3] = {"", "EXE", "*"};
    std::string names[3] = {FileWord(), std::move(applicationName), std::string()};
    for (int i = 0; i < 3; ++i) {
        FileType& type = MakeType(std::move(names[i]));
        Insert(keys[i], &type);
        if (stock[i]) type.icon = AddIcon(std::move(stock[i]));
    }
}

const FileType* FileTypeManager::GetFileType(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');  // a "." byte is never inside a double-byte character
    if (dot == std::string_view::npos) {
        const FileType* plain = Find("");
        assert(plain != nullptr && "LoadStandardTypes must run before the first lookup");
        return plain;
    }
    const std::string_view ext = fileName.substr(dot + 1);

    // The upper-cased key lives on the stack, so that a cache hit allocates nothing.
    char buffer[kKeyBufferBytes];
    std::string longKey;
    char* keyBytes = buffer;
    if (ext.size() > sizeof buffer) {
        longKey.resize(ext.size());
        keyBytes = longKey.data();
    }
    UpperCaseInto(ext, keyBytes);
    const std::string_view key(keyBytes, ext.size());

    if (FileType* cached = Find(key)) return cached;
    return ReadType(ext, key);
}

// The registry part of a lookup: the extension's key names a type identifier, whose key has the
// display name, maybe a shortcut mark, and an icon location of its own or of its class.
FileType* FileTypeManager::ReadType(std::string_view ext, std::string_view key) {
    constexpr RegistryRoot kRoot = RegistryRoot::ClassesRoot;
    std::string name;
    std::int32_t icon = 0;

    std::string extensionKey = ".";
    extensionKey += ext;  // the extension as the file name has it
    auto identifier = Fitting(registry_.DefaultValue(kRoot, extensionKey));
    // An empty identifier names no type.
    if (identifier && !identifier->empty() && registry_.HasSubkey(kRoot, "", *identifier)) {
        const std::string& id = *identifier;
        if (auto displayName = Fitting(registry_.DefaultValue(kRoot, id))) name = *displayName;
        if (!registry_.HasSubkey(kRoot, id, "IsShortcut")) {
            // A shortcut's icon is its target's, so a shortcut type shows none of its own.
            if (auto location = Fitting(registry_.DefaultValue(kRoot, id + "\\DefaultIcon"))) {
                icon = IconAt(*location);
            } else if (auto classId = Fitting(registry_.DefaultValue(kRoot, id + "\\CLSID"))) {
                auto classIcon =
                    Fitting(registry_.DefaultValue(kRoot, "CLSID\\" + *classId + "\\DefaultIcon"));
                if (classIcon) icon = IconAt(*classIcon);
            }
        }
    }

    if (name.empty()) name = std::string(key) + UnknownTypeSuffix();
    FileType& type = MakeType(std::move(name));
    type.icon = icon;
    Insert(ext, &type);
    // The trie folds only what it takes for a letter; where the upper-casing changed a byte the
    // trie keeps apart (a letter after 0xFD-0xFF), the key looked up first is stored too, or
    // this extension would be read again at every lookup.
    if (Find(key) != &type) Insert(key, &type);
    return &type;
}

// "%1" means each file is its own icon, which the list does not show.
std::int32_t FileTypeManager::IconAt(std::string_view location) {
    if (location == "%1") return 0;
    IconPtr found = ExtractSmallIcon(location);
    return found ? AddIcon(std::move(found)) : 0;
}

FileType* FileTypeManager::Find(std::string_view key) const {
    return static_cast<FileType*>(trie_.Find(key));
}

void FileTypeManager::Insert(std::string_view key, FileType* type) {
    trie_.Insert(key, type);
}

std::int32_t FileTypeManager::AddIcon(IconPtr icon) {
    if (!icon || imageList_ == nullptr) return 0;
    imageList_->Add(*icon);
    return iconCount_++;
}

IconPtr FileTypeManager::ExtractSmallIcon(std::string_view location) {
    const size_t comma = location.rfind(',');
    if (comma == std::string_view::npos) return registry_.SmallIcon(location, 0);
    return registry_.SmallIcon(location.substr(0, comma), IntOr(location.substr(comma + 1), 0));
}

FileType& FileTypeManager::MakeType(std::string name) {
    return types_.emplace_back(std::move(name));
}

}  // namespace molk
