#include "platform/text.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/text_table.h"
#include "platform/utf8.h"

namespace molk::platform {
namespace {

using text_detail::kNativeNamesAreUtf16;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kRawBase = 0x110000;  // a raw byte b of a native name is the unit kRawBase + b
constexpr unsigned kUserLeadFirst = 0xF0;
constexpr unsigned kUserLeadLast = 0xF9;
constexpr unsigned kUserChars = 1880;  // 10 lead bytes x 188 trail bytes

bool IsCp932Lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsCp932Trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Index 0..1879 of a user-defined character, or -1.
int UserIndex(unsigned lead, unsigned trail) {
    if (lead < kUserLeadFirst || lead > kUserLeadLast || !IsCp932Trail(trail)) return -1;
    unsigned t = trail <= 0x7E ? trail - 0x40 : trail - 0x80 + 63;
    return static_cast<int>((lead - kUserLeadFirst) * 188 + t);
}

void AppendUserChar(std::string& out, unsigned index) {
    unsigned t = index % 188;
    out.push_back(static_cast<char>(kUserLeadFirst + index / 188));
    out.push_back(static_cast<char>(t < 63 ? 0x40 + t : 0x80 + t - 63));
}

void AppendEscape(std::string& out, char32_t value) {
    AppendUserChar(out, static_cast<unsigned>(value / kUserChars));
    AppendUserChar(out, static_cast<unsigned>(value % kUserChars));
}

struct Tables {
    std::array<char32_t, 256> single{};            // 0 = not a single-byte character
    std::vector<char32_t> dbcs;                    // [lead << 8 | trail], 0 = unmapped
    std::vector<uint16_t> encode;                  // [code point] -> bytes (hi = lead or 0), 0 = none
};

const Tables& GetTables() {
    static Tables tables;
    static std::once_flag once;
    std::call_once(once, [] {
        Tables& t = tables;
        t.dbcs.assign(65536, 0);
        t.encode.assign(65536, 0);
        for (unsigned b = 0; b < 0x80; ++b) t.single[b] = b;
        for (unsigned b = 0xA1; b <= 0xDF; ++b) t.single[b] = 0xFF61 + (b - 0xA1);
        // Single bytes of the system's table outside the ASCII and half-width katakana runs.
        t.single[0x80] = 0x80;
        t.single[0xA0] = 0xF8F0;
        t.single[0xFD] = 0xF8F1;
        t.single[0xFE] = 0xF8F2;
        t.single[0xFF] = 0xF8F3;
        std::vector<uint16_t> codes;
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsCp932Lead(lead) || (lead >= kUserLeadFirst && lead <= kUserLeadLast)) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
                if (IsCp932Trail(trail)) codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
        }
        std::vector<char32_t> cps = text_detail::SystemDoubleBytes(codes);
        for (size_t k = 0; k < codes.size(); ++k)
            if (cps[k] != 0 && cps[k] < 0x10000) t.dbcs[codes[k]] = cps[k];

        // Encoding: where several codes decode to one character, take the one the system's own
        // encoder writes: single bytes, then JIS X 0208 rows, then NEC row 13, then the IBM
        // extensions, then the NEC-selected IBM extensions.
        for (unsigned b = 0; b < 256; ++b)
            if (t.single[b] != 0 || b == 0)
                if (t.encode[t.single[b]] == 0) t.encode[t.single[b]] = static_cast<uint16_t>(b);
        auto take_leads = [&](unsigned from, unsigned to) {
            for (unsigned lead = from; lead <= to; ++lead)
                for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                    char32_t cp = t.dbcs[lead << 8 | trail];
                    if (cp != 0 && t.encode[cp] == 0)
                        t.encode[cp] = static_cast<uint16_t>(lead << 8 | trail);
                }
        };
        take_leads(0x81, 0x84);
        take_leads(0x88, 0x9F);
        take_leads(0xE0, 0xEA);
        take_leads(0x87, 0x87);
        take_leads(0xFA, 0xFC);
        take_leads(0xED, 0xEE);
        take_leads(0x85, 0x86);
        take_leads(0xEB, 0xEC);
        take_leads(0xEF, 0xEF);
    });
    return tables;
}

// Whether EncodeUnit writes the unit u as an escape. The decoder takes a pair of user-defined
// characters for an escape only then: any other pair (value 0, "/", "A", a code page 932
// character) is two ordinary user-defined characters, so no engine text can stand for a native
// text that its characters do not spell.
bool IsEscapedUnit(char32_t u) {
    if (u >= kRawBase) return u >= kRawBase + 0x80 && u < kRawBase + 256;  // invalid bytes are >= 0x80
    if (u < 0x80) return false;
    if (u >= 0x10000 || (u >= 0xE000 && u <= 0xE757)) return true;
    return GetTables().encode[u] == 0;  // outside the code page, or a lone surrogate
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Calls emit(unit) for each unit of a code page 932 text: a code point, or kRawBase + byte.
template <typename Emit>
void DecodeAnsi(std::string_view s, Emit&& emit) {
    const Tables& t = GetTables();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned b = p[i];
        if (!IsCp932Lead(b)) {
            char32_t cp = t.single[b];
            emit(cp != 0 || b == 0 ? cp : kReplacement);
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            emit(kReplacement);
            ++i;
            continue;
        }
        unsigned trail = p[i + 1];
        int hi = UserIndex(b, trail);
        if (hi >= 0) {
            int lo = i + 3 < n ? UserIndex(p[i + 2], p[i + 3]) : -1;
            if (lo >= 0) {
                char32_t v = static_cast<char32_t>(hi) * kUserChars + static_cast<char32_t>(lo);
                if (IsEscapedUnit(v)) {
                    emit(v);
                    i += 4;
                    continue;
                }
            }
            emit(0xE000 + static_cast<char32_t>(hi));  // a lone user-defined character
            i += 2;
            continue;
        }
        if (!IsCp932Trail(trail)) {
            emit(kReplacement);
            ++i;
            continue;
        }
        char32_t cp = t.dbcs[b << 8 | trail];
        emit(cp != 0 ? cp : kReplacement);
        i += 2;
    }
}

void EncodeUnit(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
        return;
    }
    if (u >= kRawBase && u < kRawBase + 0x80) {
        out.push_back(static_cast<char>(u - kRawBase));  // an ASCII byte is always itself
        return;
    }
    if (u >= kRawBase + 256) u = kReplacement;  // no such unit
    if (!IsEscapedUnit(u)) {
        uint16_t code = GetTables().encode[u];
        if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
        return;
    }
    AppendEscape(out, u);
}

// rawBytes: a raw byte unit is written as that byte (Linux names, file content and terminal
// text); else the lone surrogate U+DC00 + byte stands in for it (a Windows name has no such byte).
void AppendUtf8(std::string& out, char32_t u, bool rawBytes) {
    if (u >= kRawBase && rawBytes) {
        out.push_back(static_cast<char>(u - kRawBase));
        return;
    }
    if (u >= kRawBase) u = 0xDC00 + (u - kRawBase);
    AppendUtf8CodePoint(out, u);
}

// Calls emit(unit) for each unit of UTF-8 bytes; a byte that does not start a valid, shortest
// sequence of a scalar value (or, with surrogates, of a lone surrogate written like any other code
// point, as Windows names are carried) is the unit kRawBase + byte.
template <typename Emit>
void DecodeUtf8(std::string_view s, bool surrogates, Emit&& emit) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned b = p[i];
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        char32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned c = p[i + k];
            if ((c & 0xC0) != 0x80) ok = false;
            cp = cp << 6 | (c & 0x3F);
        }
        if (ok) {
            if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                (!surrogates && cp >= 0xD800 && cp <= 0xDFFF))
                ok = false;
        }
        if (!ok) {
            emit(kRawBase + b);
            ++i;
            continue;
        }
        emit(cp);
        i += len;
    }
}

std::string AnsiToUtf8Form(std::string_view ansi, bool rawBytes) {
    if (IsAscii(ansi)) return std::string(ansi);
    std::string out;
    out.reserve(ansi.size() * 3 / 2 + 4);
    DecodeAnsi(ansi, [&](char32_t u) { AppendUtf8(out, u, rawBytes); });
    return out;
}

}  // namespace

std::string NativeToAnsi(std::string_view native) {
    if (IsAscii(native)) return std::string(native);
    std::string out;
    out.reserve(native.size() + 4);
    DecodeUtf8(native, kNativeNamesAreUtf16, [&](char32_t u) { EncodeUnit(out, u); });
    return out;
}

std::string AnsiToNative(std::string_view ansi) {
    return AnsiToUtf8Form(ansi, !kNativeNamesAreUtf16);
}

std::string Utf8ToAnsi(std::string_view utf8) { return NativeToAnsi(utf8); }
std::string AnsiToUtf8(std::string_view ansi) { return AnsiToUtf8Form(ansi, true); }

std::u16string AnsiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    DecodeAnsi(ansi, [&](char32_t u) {
        if (u >= kRawBase) {
            out.push_back(static_cast<char16_t>(0xDC00 + (u - kRawBase)));
        } else if (u >= 0x10000) {
            u -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (u >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (u & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(u));
        }
    });
    return out;
}

std::string Utf16ToAnsi(std::u16string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (!kNativeNamesAreUtf16 && u >= 0xDC80 && u <= 0xDCFF) {
            u = kRawBase + (u - 0xDC00);  // a raw byte of a native name, see AnsiToUtf16
        }
        // A lone surrogate of a Windows name stays itself: EncodeUnit escapes it.
        EncodeUnit(out, u);
    }
    return out;
}

bool IsUtf8WithMultiByte(std::string_view bytes) {
    bool valid = true, multi = false;
    // File content, not a name: an encoded surrogate is no UTF-8 here (its bytes come out raw).
    DecodeUtf8(bytes, false, [&](char32_t u) {
        if (u >= kRawBase) valid = false;
        if (u >= 0x80) multi = true;
    });
    return valid && multi;
}

std::u32string AnsiToCodePoints(std::string_view ansi) {
    std::u32string out;
    DecodeAnsi(ansi, [&](char32_t u) { out.push_back(u); });
    return out;
}

std::string CodePointsToAnsi(std::u32string_view codePoints) {
    std::string out;
    for (char32_t u : codePoints) EncodeUnit(out, u);
    return out;
}

}  // namespace molk::platform
