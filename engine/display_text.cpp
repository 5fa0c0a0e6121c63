/*
 * Formats times and sizes for display; file times become local fields before formatting, and sizes
 * are rounded up to a unit before their digits are grouped.
 */
#include "engine/display_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/path.h"
#include "platform/system.h"
#include "platform/text.h"

namespace molk {

std::string SystemTimeText(const SystemTime& fields) {
    std::string date = platform::ShortDateText(fields);
    std::string time = platform::ShortTimeText(fields);
    if (date.empty()) return time;
    return date + " " + time;
}

std::string FileTimeText(FILETIME t) {
    SystemTime local;
    if (!platform::FileTimeToLocalTime(t, local)) return {};
    return SystemTimeText(local);
}

void GroupDigits(std::uint64_t value, std::string& out) {
    std::string digits = std::to_string(value);
    // 1234567 has lead 1, giving 1,234,567; with lead 0 the i > 0 test below prevents a leading
    // comma.
    size_t lead = digits.size() % 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3) {
        if (i > 0) out.push_back(',');
        out.append(digits, i, 3);
    }
}

std::string SizeText(std::uint64_t n) {
    std::uint64_t k;
    const char* unit;
    if ((n >> 32) == 0) {
        k = (n + 1023) / 1024;
        unit = "KB";
    } else {
        // Adding the divisor minus one, as above, could overflow near 2^64, so the remainder
        // decides the rounding.
        k = n / (1ULL << 30) + (n % (1ULL << 30) != 0 ? 1 : 0);
        unit = "GB";
    }
    std::string out;
    GroupDigits(k, out);
    out += unit;
    return out;
}

}  // namespace molk
