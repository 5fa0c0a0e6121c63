#pragma once
// Internal to the code page 932 codec (text.cpp): the little that differs between the systems.
#include <cstdint>
#include <vector>

namespace molk::platform::text_detail {

// The system's own code page 932 table: for each two-byte code (lead << 8 | trail) of codes, the
// one character it decodes to, or 0 where the system gives none or more than one. Called once.
std::vector<char32_t> SystemDoubleBytes(const std::vector<std::uint16_t>& codes);

// How a native name carries what is not a character. On Linux a name is bytes: a byte that is not
// UTF-8 travels as itself, and no valid UTF-8 holds a surrogate. On Windows a name is UTF-16,
// carried as UTF-8 in which an unpaired surrogate is written like any other code point (3 bytes);
// such a name has no raw bytes, so a raw byte of engine text becomes the lone surrogate U+DC00 + byte.
#ifdef _WIN32
inline constexpr bool kNativeNamesAreUtf16 = true;
#else
inline constexpr bool kNativeNamesAreUtf16 = false;
#endif

}  // namespace molk::platform::text_detail
