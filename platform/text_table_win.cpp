#include "platform/text_table.h"

#include <windows.h>

// Windows: the double-byte table is the system's own code page 932, asked one code at a time.

namespace molk::platform::text_detail {

std::vector<char32_t> SystemDoubleBytes(const std::vector<std::uint16_t>& codes) {
    std::vector<char32_t> out(codes.size(), 0);
    for (size_t k = 0; k < codes.size(); ++k) {
        char in[2] = {static_cast<char>(codes[k] >> 8), static_cast<char>(codes[k] & 0xFF)};
        wchar_t wide[2];
        int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, in, 2, wide, 2);
        if (n == 1) out[k] = static_cast<char32_t>(wide[0]);
    }
    return out;
}

}  // namespace molk::platform::text_detail
