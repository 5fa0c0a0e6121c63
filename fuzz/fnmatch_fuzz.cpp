// Compiles random wildcard lists and tests random texts, comparing the compiled trees with a plain
// backtracking matcher over the pattern text. Any disagreement aborts.
//
// Input: if the first byte is odd, every further byte picks a token of a small alphabet of
// pattern pieces (so that patterns share beginnings and wildcards often); otherwise the bytes are
// taken as they are. Then: lines separated by "\n". Line 1 is a list, line 2 a second list added to
// the same FileNameMatch afterwards, every further line a text. Texts are also made from the
// patterns themselves (each wildcard and class filled in a few ways) and crossed: the start of one
// pattern's text with the end of another's, which is where shared nodes would leak.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fnmatch.h"
#include "platform/path.h"

namespace {

constexpr size_t kMaxList = 200;
constexpr size_t kMaxText = 20;  // keeps the reference's backtracking short
constexpr size_t kMaxTexts = 24;
constexpr size_t kMaxMadeTexts = 160;

bool Lead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}
unsigned char Fold(unsigned char b) {
    return b >= 'a' && b <= 'z' ? b - 32 : b;
}

// Bytes of the character at i of s: a lead byte with its follower, or one byte.
size_t CharLen(std::string_view s, size_t i) {
    return Lead(U(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// What a list text becomes before it is cut into patterns.
std::string Normalize(std::string_view text, bool upper) {
    std::string out;
    for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        unsigned char b = U(text[i]);
        if (Lead(b)) {
            if (i + 1 < text.size() && text[i + 1] != '\0') {
                out += text[i];
                out += text[++i];
            } else {
                break;
            }
        } else if ((b >= 0x20 && b <= 0x7E && b != 0x7F) || (b >= 0xA1 && b <= 0xDF)) {
            out += static_cast<char>(upper ? Fold(b) : b);
        }
    }
    return out;
}

struct Item {
    std::string pattern;  // normalized, upper case
    std::string asTyped;  // normalized, case kept
};

std::vector<Item> Split(std::string_view list) {
    std::string upper = Normalize(list, true), typed = Normalize(list, false);
    std::vector<Item> items;
    size_t start = 0, i = 0;
    while (i < upper.size()) {
        if (upper[i] == ';') {
            items.push_back({upper.substr(start, i - start), typed.substr(start, i - start)});
            start = ++i;
        } else {
            i += CharLen(upper, i);
        }
    }
    if (start < upper.size()) items.push_back({upper.substr(start), typed.substr(start)});
    return items;
}

bool IsPath(std::string_view p) {
    for (size_t i = 0; i < p.size(); i += CharLen(p, i))
        if (p[i] == molk::platform::kPathSeparator) return true;
    return false;
}

// Whether text character c (1 or 2 bytes) belongs to the set of a class.
bool InSet(std::string_view set, std::string_view c) {
    for (size_t m = 0; m < set.size();) {
        if (Lead(U(set[m]))) {
            if (set.substr(m, 2) == c) return true;
            m += 2;
            continue;
        }
        unsigned char lo = U(set[m]), hi = lo;
        if (m + 2 < set.size() && set[m + 1] == '-') {
            unsigned char d = U(set[m + 2]);
            bool digits = lo >= '0' && lo <= '9' && d >= lo && d <= '9';
            bool letters = lo >= 'A' && lo <= 'Z' && d >= lo && d <= 'Z';
            if (digits || letters) {
                hi = d;
                m += 2;
            }
        }
        ++m;
        if (c.size() == 1 && Fold(U(c[0])) >= lo && Fold(U(c[0])) <= hi) return true;
    }
    return false;
}

bool Glob(std::string_view p, size_t pi, std::string_view s, size_t si) {
    while (pi < p.size()) {
        unsigned char b = U(p[pi]);
        if (b == '*') {
            while (pi < p.size() && p[pi] == '*') ++pi;
            for (size_t k = si;; k += CharLen(s, k)) {
                if (Glob(p, pi, s, k)) return true;
                if (k >= s.size()) return false;
            }
        }
        if (si >= s.size()) return false;
        size_t len = CharLen(s, si);
        if (b == '?') {
            ++pi;
        } else if (b == '[') {
            size_t first = pi + 1;
            if (first >= p.size()) return false;
            size_t close = first + CharLen(p, first);
            while (close < p.size() && p[close] != ']') close += CharLen(p, close);
            if (close >= p.size()) return false;
            if (!InSet(p.substr(first, close - first), s.substr(si, len))) return false;
            pi = close + 1;
        } else if (Lead(b) && pi + 1 < p.size()) {
            if (len != 2 || s.substr(si, 2) != p.substr(pi, 2)) return false;
            pi += 2;
        } else {
            if (len != 1 || Fold(U(s[si])) != b) return false;
            ++pi;
        }
        si += len;
    }
    return si == s.size();
}

// A pattern that ends in "." and "*"s also matches the text without that dot.
bool MatchItem(std::string_view p, std::string_view s) {
    if (Glob(p, 0, s, 0)) return true;
    size_t end = p.size();
    while (end > 0 && p[end - 1] == '*') --end;
    if (end == p.size() || end == 0 || p[end - 1] != '.') return false;
    size_t i = 0, dot = end - 1;
    while (i < dot) i += CharLen(p, i);
    if (i != dot) return false;  // the "." is the second byte of a character
    return Glob(p.substr(0, dot), 0, s, 0);
}

// The members of a class, each as the text character it matches.
std::vector<std::string> Members(std::string_view set) {
    std::vector<std::string> out;
    for (size_t m = 0; m < set.size();) {
        if (Lead(U(set[m]))) {
            out.emplace_back(set.substr(m, 2));
            m += 2;
            continue;
        }
        unsigned char lo = U(set[m]), hi = lo;
        if (m + 2 < set.size() && set[m + 1] == '-') {
            unsigned char d = U(set[m + 2]);
            if ((lo >= '0' && lo <= '9' && d >= lo && d <= '9') ||
                (lo >= 'A' && lo <= 'Z' && d >= lo && d <= 'Z')) {
                hi = d;
                m += 2;
            }
        }
        ++m;
        out.emplace_back(1, static_cast<char>(lo));
        if (hi != lo) out.emplace_back(1, static_cast<char>(hi));
    }
    return out;
}

// A text that the pattern may match, its wildcards and classes filled in as `choice` says.
std::string Instantiate(std::string_view p, unsigned choice) {
    static const char* const kRuns[] = {"", "z", ".", "\x95\x5C", "a.b"};
    std::string out;
    for (size_t i = 0; i < p.size();) {
        unsigned pick = choice;
        choice = choice * 1103515245u + 12345u;
        pick >>= 16;
        unsigned char b = U(p[i]);
        if (b == '*') {
            out += kRuns[pick % 5];
            ++i;
        } else if (b == '?') {
            out += pick % 3 == 0 ? "\x83\x41" : "q";
            ++i;
        } else if (b == '[' && i + 1 < p.size()) {
            size_t first = i + 1, close = first + CharLen(p, first);
            while (close < p.size() && p[close] != ']') close += CharLen(p, close);
            if (close >= p.size()) {
                out.append(p.substr(i));
                break;
            }
            std::vector<std::string> m = Members(p.substr(first, close - first));
            std::string c = m[pick % m.size()];
            if (c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z' && (pick & 8)) c[0] += 32;
            out += c;
            i = close + 1;
        } else {
            size_t len = CharLen(p, i);
            std::string c(p.substr(i, len));
            if (len == 1 && b >= 'A' && b <= 'Z' && (pick & 1)) c[0] += 32;
            out += c;
            i += len;
        }
    }
    return out;
}

struct Reference {
    std::vector<std::string> names, paths;
    void Add(std::string_view list) {
        for (Item& item : Split(list)) {
            if (IsPath(item.pattern))
                paths.push_back(molk::ShortFormOfPathPattern(item.pattern, item.asTyped));
            else
                names.push_back(item.pattern);
        }
    }
    static bool Any(const std::vector<std::string>& ps, std::string_view s) {
        for (const std::string& p : ps)
            if (MatchItem(p, s)) return true;
        return false;
    }
};

void Check(const molk::FileNameMatch& m, const Reference& ref, std::string_view text) {
    bool name = m.MatchName(text), path = m.MatchPath(text);
    bool refName = Reference::Any(ref.names, text), refPath = Reference::Any(ref.paths, text);
    if (name == refName && path == refPath) return;
    std::fprintf(stderr, "disagreement on text \"");
    for (unsigned char c : text) std::fprintf(stderr, "\\x%02X", c);
    std::fprintf(stderr, "\": MatchName %d (reference %d), MatchPath %d (reference %d)\n", name,
                 refName, path, refPath);
    std::abort();
}

}  // namespace

char g_workDir[] = "/tmp/molk-fnmatch-fuzz-XXXXXX";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Relative path patterns resolve against the current directory: make it an empty one.
    if (mkdtemp(g_workDir) == nullptr || chdir(g_workDir) != 0) {
        std::perror("molk fnmatch fuzz: working directory");
        return 0;
    }
    std::atexit([] { rmdir(g_workDir); });
    return 0;
}

// Pieces of patterns and texts, in code page 932: letters of both cases, digits, the wildcards,
// separators, and double-byte characters whose second bytes are "\\", "A", "a", "]" and "[".
const char* const kTokens[] = {
    "A",    "B",  "C",   "a",     "b",        "c",        "0",        "5",        "9",
    ".",    ".",  "*",   "*",     "?",        "[",        "]",        "-",        ";",
    ";",    "/",  "\n",  " ",     "\x95\x5C", "\x83\x41", "\x83\x61", "\x83\x5D", "\x83\x5B",
    "\x81", "~",  "$",   "Z",     "\\",       "\x01",     "\xB1",     "AB",       ".*",
    "*.",   "[A", "-Z]", "[0-9]", "\xFF"};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string decoded;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1)) {
        for (size_t i = 1; i < size; ++i)
            decoded += kTokens[data[i] % (sizeof kTokens / sizeof kTokens[0])];
        in = decoded;
    }
    std::vector<std::string_view> lines;
    while (!in.empty() && lines.size() < 2 + kMaxTexts) {
        size_t cut = in.find('\n');
        lines.push_back(in.substr(0, cut));
        in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
    }
    if (lines.empty()) return 0;
    std::string_view first = lines[0].substr(0, kMaxList);
    std::string_view second = lines.size() > 1 ? lines[1].substr(0, kMaxList) : std::string_view();

    std::vector<std::string> texts;
    for (size_t i = 2; i < lines.size(); ++i) texts.emplace_back(lines[i].substr(0, kMaxText));
    std::vector<std::string> made;
    unsigned seed = static_cast<unsigned>(size);
    for (std::string_view list : {first, second})
        for (const Item& item : Split(list))
            for (unsigned k = 0; k < 3; ++k)
                made.push_back(Instantiate(item.pattern, seed + k * 7919u));
    for (size_t a = 0; a < made.size() && texts.size() < kMaxMadeTexts; ++a) {
        texts.push_back(made[a].substr(0, kMaxText));
        for (size_t b = 0; b < made.size() && texts.size() < kMaxMadeTexts; ++b) {
            if (a == b) continue;
            size_t common = std::min(made[a].size(), made[b].size());
            for (size_t k = 1; k < common && texts.size() < kMaxMadeTexts; ++k)
                texts.push_back((made[a].substr(0, k) + made[b].substr(k)).substr(0, kMaxText));
        }
    }
    texts.emplace_back();

    molk::FileNameMatch m;
    Reference ref;
    m.AddPatterns(first);
    ref.Add(first);
    for (const std::string& t : texts) Check(m, ref, t);
    m.AddPatterns(second);
    ref.Add(second);
    for (const std::string& t : texts) Check(m, ref, t);
    return 0;
}
