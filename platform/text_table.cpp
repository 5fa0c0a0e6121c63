/*
 * Decodes each code by itself through iconv; one that fails keeps the 0 its slot began with, as
 * all do when the converter cannot be opened.
 */
#include "platform/text_table.h"

#include <iconv.h>

// Linux: the double-byte table comes from iconv's "CP932".

namespace molk::platform::text_detail {

std::vector<char32_t> SystemDoubleBytes(const std::vector<std::uint16_t>& codes) {
    std::vector<char32_t> out(codes.size(), 0);
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    for (size_t k = 0; k < codes.size(); ++k) {
        // Resets the conversion state, so a failed code cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char inbuf[2] = {static_cast<char>(codes[k] >> 8), static_cast<char>(codes[k] & 0xFF)};
        char outbuf[8];
        char* ip = inbuf;
        char* op = outbuf;
        size_t il = sizeof inbuf, ol = sizeof outbuf;
        // One character is 4 bytes of UTF-32, leaving 4 of 8; two would leave 0 and are refused.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
            ol != sizeof outbuf - 4)
            continue;
        auto* u = reinterpret_cast<unsigned char*>(outbuf);
        out[k] = static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
    }
    iconv_close(cd);
    return out;
}

}  // namespace molk::platform::text_detail
