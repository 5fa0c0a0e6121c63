#pragma once
// The bytes of a UTF-16LE text file, for the tests that read job and settings files in it.
#include <string>
#include <string_view>

namespace molk::testing {

// The mark FF FE, then each UTF-16 unit low byte first.
inline std::string Utf16LeFile(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

}  // namespace molk::testing
