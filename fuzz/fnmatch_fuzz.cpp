// Compiles random wildcard lists and tests random texts, comparing the compiled trees with a plain
// matcher over the pattern text (a set of reachable text positions carried along the pattern).
// Any disagreement aborts. Folder patterns (those that end in the separator) are compared through
// MatchFolderName and MatchFolderPath, which also take every name and path pattern.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fnmatch.h"
#include "platform/path.h"

// The reference matcher is not what is being fuzzed: its branches would only steer the fuzzer
// towards inputs that are new to the reference.
#define KEEP_OUT_OF_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

// Bounds that keep one input at a few tens of microseconds: many small inputs find more than a
// few large ones.
constexpr size_t kMaxList = 120;
constexpr size_t kMaxText = 20;
constexpr size_t kMaxTexts = 8;       // texts taken from the input
constexpr size_t kMaxMade = 16;       // texts made from the patterns
constexpr size_t kMaxAllTexts = 32;   // with the crossings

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

// What a list text becomes before it is cut into patterns. The byte rules belong to
// NormalizePattern and have their own tests; here only what any such rule must keep is checked:
// the result is the input's bytes in their order (letters folded), no character is split, and a
// second pass changes nothing.
std::string Normalize(std::string_view text, bool upper) {
    std::string out = molk::NormalizePattern(text, upper);
    std::string_view in = text.substr(0, text.find('\0'));
    size_t j = 0;
    for (size_t i = 0; i < out.size(); ++i, ++j) {
        // A second byte keeps its case, so either form of a letter may stand for it.
        while (j < in.size() && in[j] != out[i] && !(upper && Fold(U(in[j])) == U(out[i]))) ++j;
        if (j == in.size()) {
            std::fprintf(stderr, "NormalizePattern made up a byte\n");
            std::abort();
        }
    }
    for (size_t i = 0; i < out.size(); i += CharLen(out, i)) {
        if (Lead(U(out[i])) && i + 1 == out.size()) {
            std::fprintf(stderr, "NormalizePattern left a lead byte at the end\n");
            std::abort();
        }
        if (upper && out[i] >= 'a' && out[i] <= 'z') {
            std::fprintf(stderr, "NormalizePattern left a lower-case letter\n");
            std::abort();
        }
    }
    if (molk::NormalizePattern(out, upper) != out) {
        std::fprintf(stderr, "NormalizePattern is not idempotent\n");
        std::abort();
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

// ---- The reference matcher ----
// Plain byte arrays, no library calls: a function kept out of coverage may not inline the
// library's (instrumented) ones, and the reference runs for every text and pattern.

struct Bytes {
    const unsigned char* b;
    size_t n;
};

KEEP_OUT_OF_COVERAGE inline bool RefLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
KEEP_OUT_OF_COVERAGE inline unsigned char RefFold(unsigned char b) {
    return b >= 'a' && b <= 'z' ? b - 32 : b;
}
KEEP_OUT_OF_COVERAGE inline size_t RefCharLen(Bytes s, size_t i) {
    return RefLead(s.b[i]) && i + 1 < s.n ? 2 : 1;
}

// Whether the text character c[0..len) belongs to the set of a class.
KEEP_OUT_OF_COVERAGE bool InSet(Bytes set, const unsigned char* c, size_t len) {
    for (size_t m = 0; m < set.n;) {
        if (RefLead(set.b[m])) {
            if (len == 2 && m + 1 < set.n && set.b[m] == c[0] && set.b[m + 1] == c[1]) return true;
            m += 2;
            continue;
        }
        unsigned char lo = set.b[m], hi = lo;
        if (m + 2 < set.n && set.b[m + 1] == '-') {
            unsigned char d = set.b[m + 2];
            bool digits = lo >= '0' && lo <= '9' && d >= lo && d <= '9';
            bool letters = lo >= 'A' && lo <= 'Z' && d >= lo && d <= 'Z';
            if (digits || letters) {
                hi = d;
                m += 2;
            }
        }
        ++m;
        if (len == 1 && RefFold(c[0]) >= lo && RefFold(c[0]) <= hi) return true;
    }
    return false;
}

// Whether pattern p matches all of s. The text positions that the pattern read so far can reach
// are carried along the pattern, one set per step, so the cost stays |p| x |s| whatever the
// stars (a backtracking matcher is exponential in them and made this target crawl).
KEEP_OUT_OF_COVERAGE bool Glob(Bytes p, Bytes s) {
    bool at[kMaxText + 1] = {}, next[kMaxText + 1];
    if (s.n > kMaxText) __builtin_trap();
    at[0] = true;
    for (size_t pi = 0; pi < p.n;) {
        for (size_t k = 0; k <= s.n; ++k) next[k] = false;
        unsigned char b = p.b[pi];
        if (b == '*') {
            while (pi < p.n && p.b[pi] == '*') ++pi;
            // Every character boundary at or after a reached one.
            bool reached = false;
            for (size_t k = 0; k <= s.n; k += k < s.n ? RefCharLen(s, k) : 1) {
                reached = reached || at[k];
                next[k] = reached;
            }
            for (size_t k = 0; k <= s.n; ++k) at[k] = next[k];
            continue;
        }
        size_t step = 1;  // pattern bytes this step reads
        Bytes set{nullptr, 0};
        if (b == '[') {
            size_t first = pi + 1;
            if (first >= p.n) return false;
            size_t close = first + RefCharLen(p, first);
            while (close < p.n && p.b[close] != ']') close += RefCharLen(p, close);
            if (close >= p.n) return false;  // a class without its "]" matches nothing
            set = Bytes{p.b + first, close - first};
            step = close + 1 - pi;
        } else if (RefLead(b) && pi + 1 < p.n) {
            step = 2;
        }
        bool any = false;
        for (size_t si = 0; si < s.n; si += RefCharLen(s, si)) {
            if (!at[si]) continue;
            size_t len = RefCharLen(s, si);
            bool ok;
            if (b == '?')
                ok = true;
            else if (b == '[')
                ok = InSet(set, s.b + si, len);
            else if (step == 2)
                ok = len == 2 && s.b[si] == b && s.b[si + 1] == p.b[pi + 1];
            else
                ok = len == 1 && RefFold(s.b[si]) == b;
            if (ok) next[si + len] = any = true;
        }
        if (!any) return false;
        for (size_t k = 0; k <= s.n; ++k) at[k] = next[k];
        pi += step;
    }
    return at[s.n];
}

// A pattern that ends in "." and "*"s also matches the text without that dot.
KEEP_OUT_OF_COVERAGE bool MatchItem(Bytes p, Bytes s) {
    if (Glob(p, s)) return true;
    size_t end = p.n;
    while (end > 0 && p.b[end - 1] == '*') --end;
    if (end == p.n || end == 0 || p.b[end - 1] != '.') return false;
    size_t i = 0, dot = end - 1;
    while (i < dot) i += RefCharLen(p, i);
    if (i != dot) return false;  // the "." is the second byte of a character
    return Glob(Bytes{p.b, dot}, s);
}

Bytes BytesOf(std::string_view s) {
    return Bytes{reinterpret_cast<const unsigned char*>(s.data()), s.size()};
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

// The length of p without the separators at its end (a separator that is a second byte stays).
size_t WithoutTrailingSeparators(std::string_view p) {
    size_t end = p.size();
    for (;;) {
        size_t last = std::string_view::npos;
        for (size_t i = 0; i < end; i += CharLen(p, i))
            if (p[i] == molk::platform::kPathSeparator) last = i;
        if (last == std::string_view::npos || last + 1 != end) return end;
        end = last;
    }
}

struct Reference {
    // A pattern ending in the separator names folders only, without that separator.
    std::vector<std::string> names, paths, folderNames, folderPaths;
    void Add(const std::vector<Item>& items) {
        for (const Item& item : items) {
            const size_t end = WithoutTrailingSeparators(item.pattern);
            const bool folder = end != item.pattern.size();
            if (folder && end == 0) continue;
            const std::string pattern = item.pattern.substr(0, end);
            const std::string typed = item.asTyped.substr(0, end);
            if (IsPath(pattern))
                (folder ? folderPaths : paths)
                    .push_back(molk::LongFormOfPathPattern(pattern, typed));
            else
                (folder ? folderNames : names).push_back(pattern);
        }
    }
    static bool Any(const std::vector<std::string>& ps, std::string_view s) {
        for (const std::string& p : ps)
            if (MatchItem(BytesOf(p), BytesOf(s))) return true;
        return false;
    }
};

void Check(const molk::FileNameMatch& m, const Reference& ref, std::string_view text) {
    bool name = m.MatchName(text), path = m.MatchPath(text);
    bool refName = Reference::Any(ref.names, text), refPath = Reference::Any(ref.paths, text);
    bool folderName = m.MatchFolderName(text), folderPath = m.MatchFolderPath(text);
    bool refFolderName = refName || Reference::Any(ref.folderNames, text);
    bool refFolderPath = refPath || Reference::Any(ref.folderPaths, text);
    if (name == refName && path == refPath && folderName == refFolderName &&
        folderPath == refFolderPath)
        return;
    std::fprintf(stderr, "disagreement on text \"");
    for (unsigned char c : text) std::fprintf(stderr, "\\x%02X", c);
    std::fprintf(stderr,
                 "\": MatchName %d (reference %d), MatchPath %d (reference %d), MatchFolderName "
                 "%d (reference %d), MatchFolderPath %d (reference %d)\n",
                 name, refName, path, refPath, folderName, refFolderName, folderPath,
                 refFolderPath);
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
    const std::vector<Item> firstItems = Split(first), secondItems = Split(second);
    std::vector<std::string> made;
    unsigned seed = static_cast<unsigned>(size);
    for (const std::vector<Item>* items : {&firstItems, &secondItems})
        for (const Item& item : *items)
            for (unsigned k = 0; k < 2 && made.size() < kMaxMade; ++k)
                made.push_back(Instantiate(item.pattern, seed + k * 7919u).substr(0, kMaxText));
    texts.insert(texts.end(), made.begin(), made.end());
    // Crossings, nearest pairs first so that every pattern takes part before the budget ends.
    const size_t n = made.size();
    for (size_t d = 1; d < n && texts.size() < kMaxAllTexts; ++d) {
        for (size_t a = 0; a < n && texts.size() < kMaxAllTexts; ++a) {
            const std::string& x = made[a];
            const std::string& y = made[(a + d) % n];
            size_t common = std::min(x.size(), y.size());
            for (size_t k = 1; k < common && texts.size() < kMaxAllTexts; ++k)
                texts.push_back(x.substr(0, k) + y.substr(k));
        }
    }
    texts.emplace_back();

    // A name written as a literal pattern matches that name, and of the other texts only those
    // that differ from it in the case of ASCII letters (every pattern folds them).
    for (size_t i = 0; i < texts.size() && i < 4; ++i) {
        const std::string& name = texts[i];
        if (name.find('/') != std::string::npos) continue;  // path patterns look at the disk
        const std::optional<std::string> literal = molk::LiteralPattern(name);
        if (!literal) continue;
        molk::FileNameMatch lit;
        lit.AddPatterns(*literal);
        auto folded = [](std::string_view t) {
            std::string f(t);
            for (char& c : f)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return f;
        };
        if (!lit.MatchName(name)) {
            std::fprintf(stderr, "a literal pattern does not match its own text\n");
            std::abort();
        }
        for (const std::string& other : texts) {
            if (other.find('/') != std::string::npos || !lit.MatchName(other)) continue;
            if (folded(other) != folded(name)) {
                std::fprintf(stderr, "a literal pattern matches another text\n");
                std::abort();
            }
        }
    }

    molk::FileNameMatch m;
    Reference ref;
    m.AddPatterns(first);
    ref.Add(firstItems);
    for (const std::string& t : texts) Check(m, ref, t);
    m.AddPatterns(second);
    ref.Add(secondItems);
    for (const std::string& t : texts) Check(m, ref, t);
    return 0;
}
