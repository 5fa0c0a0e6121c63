/*
 * Turns a comma-joined list of numbers from the settings into 32-bit integers and back.
 */
#include "window/settings.h"

namespace molk::window {

// "160,132,x" stores 160 and 132 and returns 2; the caller compares the count with the size it
// needs.
std::size_t ParseIntList(std::string_view text, std::span<std::int32_t> values) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < values.size()) {
        bool negative = false;
        if (pos < text.size() && text[pos] == '-') {
            negative = true;
            ++pos;
        }
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') break;
        std::int64_t value = 0;
        bool inRange = true;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past this bound are skipped, not added, so a long run cannot overflow; the
            // value is already out of range by then.
            if (value <= std::int64_t{1} << 32) value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        if (negative) value = -value;
        // Tested after the sign is applied, so -2147483648 passes and 2147483648 does not.
        if (value < INT32_MIN || value > INT32_MAX) inRange = false;
        if (!inRange) break;
        values[count++] = static_cast<std::int32_t>(value);
        if (count == values.size()) break;
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
        } else {
            break;
        }
    }
    return count;
}

std::string FormatIntList(std::span<const std::int32_t> values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace molk::window
