#pragma once
// The UTF-8 form of one code point, shared by the text conversions (text.cpp) and the Windows
// names (winfs_win.cpp). A lone surrogate gets the three bytes of its generalised UTF-8. Any
// thread.
#include <string>

namespace molk::platform {

inline void AppendUtf8CodePoint(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | u >> 6));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | u >> 12));
        out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | u >> 18));
        out.push_back(static_cast<char>(0x80 | (u >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

}  // namespace molk::platform
