/*
 * Answers registry lookups by opening a key for the length of one call, reading from it and
 * converting the result back to engine text. Nothing is cached, so a later call sees the registry
 * as it is then. Paths and names go in through Wide, and results come out through Ansi. A missing
 * key, a failed call or a value of another type ends as an empty optional, false or a null icon,
 * without telling which it was. A missing shell icon value takes a second route through
 * StockIconLocation.
 */
#include "list/win_registry.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

#include "list/imagelist.h"
#include "platform/text.h"

namespace molk {
namespace {

// The element-by-element copy loses nothing because wchar_t is 16 bits wide on Windows, the same
// as char16_t.
std::wstring Wide(std::string_view ansi) {
    const std::u16string u = platform::AnsiToUtf16(ansi);
    return std::wstring(u.begin(), u.end());
}

std::string Ansi(std::wstring_view wide) {
    return platform::Utf16ToAnsi(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

HKEY RootKey(RegistryRoot root) {
    return root == RegistryRoot::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
}

// An open key, closed when it goes out of scope.
class Key {
  public:
    Key(HKEY parent, std::string_view path) {
        if (RegOpenKeyExW(parent, Wide(path).c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// Expands by trial: a result that does not fit makes the call return the room it needs, zero
// included. A text of 30 characters starts with room for 94; if 120 comes back, the buffer grows
// to 120 and the next pass trims it to 119. The text comes back unexpanded when the call fails or
// four passes are not enough.
std::wstring Expanded(const std::wstring& text) {
    std::wstring out(text.size() + 64, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n =
            ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
        if (n == 0) return text;
        if (n <= out.size()) {
            out.resize(n - 1);  // n counts the terminating zero
            return out;
        }
        out.assign(n, L'\0');
    }
    return text;
}

// A string value of an open key (nullptr name: its default value); none when missing or no text.
std::optional<std::string> StringValue(HKEY key, const wchar_t* name) {
    std::vector<BYTE> data(520);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA, size holds the bytes needed. The loop asks again because the
            // value can change between two calls.
            data.resize(size + sizeof(wchar_t));
            continue;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::nullopt;
        // The stored text may lack its terminating zero, or carry it: keep what comes before it.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        if (const size_t zero = text.find(L'\0'); zero != std::wstring::npos) text.resize(zero);
        if (type == REG_EXPAND_SZ) text = Expanded(text);
        return Ansi(text);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WinRegistry::DefaultValue(RegistryRoot root, std::string_view path) {
    const Key key(RootKey(root), path);
    if (key.get() == nullptr) return std::nullopt;
    return StringValue(key.get(), nullptr);
}

std::optional<std::string> WinRegistry::NamedValue(RegistryRoot root, std::string_view path,
                                                   std::string_view name) {
    std::optional<std::string> value;
    {
        const Key key(RootKey(root), path);
        // A value that exists but is empty still counts as found, so it keeps the stock icon out.
        if (key.get() != nullptr) value = StringValue(key.get(), Wide(name).c_str());
    }
    if (!value && root == RegistryRoot::LocalMachine && path == kShellIconsKey)
        value = StockIconLocation(name);
    return value;
}

bool WinRegistry::HasSubkey(RegistryRoot root, std::string_view path, std::string_view subkey) {
    const Key key(RootKey(root), path);
    if (key.get() == nullptr) return false;
    const Key child(key.get(), subkey);
    return child.get() != nullptr;
}

IconPtr WinRegistry::SmallIcon(std::string_view file, int index) {
    HICON small = nullptr;
    if (ExtractIconExW(Wide(file).c_str(), index, nullptr, &small, 1) == 0 || small == nullptr)
        return nullptr;
    const QImage image = QImage::fromHICON(small);
    // fromHICON has copied the pixels, and the handle from ExtractIconExW belongs to the caller,
    // so it is released before the null check can return.
    DestroyIcon(small);
    if (image.isNull()) return nullptr;
    return std::make_unique<QtIcon>(QIcon(QPixmap::fromImage(image)));
}

std::optional<std::string> StockIconLocation(std::string_view valueName) {
    SHSTOCKICONID id;
    int shell32Index;  // the same icon in shell32.dll, where the shell cannot say
    if (valueName == "0") {
        id = SIID_DOCNOASSOC;
        shell32Index = 0;
    } else if (valueName == "2") {
        id = SIID_APPLICATION;
        shell32Index = 2;
    } else if (valueName == "3") {
        id = SIID_FOLDER;
        shell32Index = 3;
    } else {
        return std::nullopt;
    }
    // The shell's answer counts only when the icon is there (Wine answers with index -1).
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    if (SHGetStockIconInfo(id, SHGSI_ICONLOCATION, &info) == S_OK && info.szPath[0] != L'\0') {
        HICON small = nullptr;
        if (ExtractIconExW(info.szPath, info.iIcon, nullptr, &small, 1) != 0 && small != nullptr) {
            DestroyIcon(small);
            return Ansi(info.szPath) + "," + std::to_string(info.iIcon);
        }
    }
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // On success n leaves out the terminating zero; a buffer too small gives the size needed
    // instead. With "C:\Windows\System32" n is 19, and "3" yields
    // "C:\Windows\System32\shell32.dll,3".
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    return Ansi(std::wstring_view(system, n)) + "\\shell32.dll," + std::to_string(shell32Index);
}

}  // namespace molk
