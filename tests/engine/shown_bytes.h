#pragma once
// A byte text as a failure message shows it: printable ASCII as it is, every other byte as \xHH,
// so that double-byte characters and control bytes can be read in a test's output.
#include <string>
#include <string_view>

namespace molk {

inline std::string Hex(std::string_view s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += d[c >> 4];
            out += d[c & 15];
        }
    }
    return out;
}

}  // namespace molk
