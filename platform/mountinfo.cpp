// The mount table's text format, read the same way on every system (tests feed it tables).
#include <algorithm>

#include "platform/volumes.h"

namespace molk::platform {
namespace {

// Turns octal escapes back into bytes: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The first
// digit stops at 3 so that the value fits in a byte (at most 255). A backslash without three such
// digits after it is kept as it is.
std::string UnescapeMountField(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() &&
            s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
            s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The fields are views into the line, so its text must outlive them.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> table;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        auto fields = SplitBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The number of optional fields before the lone "-" varies, so the type and source are
        // found by counting from it. A line needs six fields before it and two after; others are
        // skipped.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3 ||
            dash - fields.begin() < 6)
            continue;
        table.push_back({UnescapeMountField(fields[4]), std::string(dash[1]), UnescapeMountField(dash[2])});
    }
    return table;
}

}  // namespace molk::platform
