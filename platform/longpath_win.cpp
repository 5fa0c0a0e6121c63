#include "platform/longpath.h"

#include <windows.h>

#include "platform/text.h"
#include "platform/winfs_win.h"

namespace molk::platform {

std::optional<std::string> LongPathName(std::string_view path) {
    if (path.empty()) return std::nullopt;
    // The full path takes the "\\?\" form past 240 characters, so any length is looked up; the
    // engine's texts are the plain form, which the platform layer prefixes again where a call
    // needs it. The existence test comes first: some systems give a share's or a prefixed path
    // back unchanged without looking.
    std::u16string typed = AnsiToUtf16(path);
    const std::wstring full = win::FullWidePath(std::wstring(typed.begin(), typed.end()));
    if (full.empty() || GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    DWORD need = GetLongPathNameW(full.c_str(), nullptr, 0);
    if (need == 0) return std::nullopt;
    std::wstring out(need, L'\0');
    DWORD got = GetLongPathNameW(full.c_str(), out.data(), need);
    if (got == 0 || got >= need) return std::nullopt;
    out.resize(got);
    if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        out.replace(0, 8, L"\\\\");
    } else if (out.rfind(L"\\\\?\\", 0) == 0) {
        out.erase(0, 4);
    }
    const bool typedTrailing = typed.back() == u'\\' || typed.back() == u'/';
    if (typedTrailing && out.back() != L'\\') out.push_back(L'\\');
    return Utf16ToAnsi(std::u16string(out.begin(), out.end()));
}

}  // namespace molk::platform
