#include "list/trie.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace molk {
namespace {

// "\375" and "\376" are the bytes 0xFD and 0xFE, written in octal so that a letter may follow.

// Values are small integers; 0 stands for "none". The trie only keeps their addresses.
int gValues[8] = {0, 1, 2, 3, 4, 5, 6, 7};
void* V(int id) {
    return id == 0 ? nullptr : &gValues[id];
}
int IdOf(void* value) {
    return value == nullptr ? 0 : static_cast<int>(static_cast<int*>(value) - gValues);
}

struct Step {
    std::string key;
    int value;  // for an insertion, the value stored; for a lookup, the value expected (0: none)
};

struct TrieCase {
    const char* what;
    bool exactCase;
    std::vector<Step> inserts;
    std::vector<Step> finds;
    friend void PrintTo(const TrieCase& c, std::ostream* os) { *os << c.what; }
};

std::string Hex(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        char buf[4];
        std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        out += buf;
    }
    return out;
}

class TrieTable : public testing::TestWithParam<TrieCase> {};

TEST_P(TrieTable, FindsWhatWasInserted) {
    const TrieCase& c = GetParam();
    Trie trie(c.exactCase);
    for (const Step& s : c.inserts) trie.Insert(s.key, V(s.value));
    for (const Step& s : c.finds) {
        EXPECT_EQ(IdOf(trie.Find(s.key)), s.value) << c.what << ": Find(\"" << Hex(s.key) << "\")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrieTable,
    testing::Values(
        // ---- ASCII letters fold in a folding trie
        TrieCase{"lower-case key found in every case",
                 false,
                 {{"txt", 1}},
                 {{"txt", 1}, {"TXT", 1}, {"Txt", 1}, {"tXt", 1}, {"tx", 0}, {"txtx", 0}}},
        TrieCase{
            "upper-case key found in lower case", false, {{"TXT", 1}}, {{"txt", 1}, {"TxT", 1}}},
        TrieCase{"prefixes are keys of their own",
                 false,
                 {{"t", 1}, {"txt", 2}},
                 {{"T", 1}, {"TX", 0}, {"tXT", 2}}},
        TrieCase{"digits and signs do not fold",
                 false,
                 {{"mp3", 1}, {"~", 2}},
                 {{"MP3", 1}, {"^", 0}, {"~", 2}}},
        // ---- double-byte characters
        TrieCase{"trail byte keeps its case",
                 false,
                 {{"\x83\x61", 1}},
                 {{"\x83\x61", 1}, {"\x83\x41", 0}}},
        TrieCase{"upper-case trail byte keeps its case",
                 false,
                 {{"\x83\x41", 1}},
                 {{"\x83\x61", 0}, {"\x83\x41", 1}}},
        TrieCase{"letters after a double-byte character fold",
                 false,
                 {{"\x83\x61z", 1}},
                 {{"\x83\x61Z", 1}, {"\x83\x41Z", 0}}},
        TrieCase{"a trail byte with a lead byte's value is still a trail byte",
                 false,
                 {{"\x81\x81q", 1}},
                 {{"\x81\x81Q", 1}}},
        TrieCase{"0xE0 and 0xFF begin double-byte characters",
                 false,
                 {{"\xE0z", 1}, {"\xFFz", 2}},
                 {{"\xE0Z", 0}, {"\xFFZ", 0}, {"\xFFz", 2}}},
        TrieCase{"0xFD begins a double-byte character",
                 false,
                 {{"\375a", 1}},
                 {{"\375A", 0}, {"\375a", 1}}},
        TrieCase{"0x80 and 0xA0 stand alone",
                 false,
                 {{"\x80q", 1}, {"\xA0q", 2}},
                 {{"\x80Q", 1}, {"\xA0Q", 2}}},
        TrieCase{"a single lead byte is a key; the byte after it would be a trail byte",
                 false,
                 {{"\x83", 1}, {"\x83z", 2}},
                 {{"\x83", 1}, {"\x83z", 2}, {"\x83Z", 0}}},
        // ---- replacing and the empty key
        TrieCase{"second insertion in the same case replaces",
                 false,
                 {{"txt", 1}, {"txt", 2}},
                 {{"TXT", 2}, {"txt", 2}}},
        TrieCase{"second insertion in the other case replaces",
                 false,
                 {{"txt", 1}, {"TXT", 2}},
                 {{"txt", 2}, {"Txt", 2}}},
        TrieCase{"empty key without a value", false, {{"a", 1}}, {{"", 0}}},
        TrieCase{"empty key holds the root's value",
                 false,
                 {{"", 1}, {"a", 2}},
                 {{"", 1}, {"A", 2}, {"b", 0}}},
        // ---- a trie without folding
        TrieCase{"exact case: txt and TXT are different keys",
                 true,
                 {{"txt", 1}},
                 {{"txt", 1}, {"TXT", 0}, {"Txt", 0}}},
        TrieCase{"exact case: both cases stored apart",
                 true,
                 {{"txt", 1}, {"TXT", 2}},
                 {{"txt", 1}, {"TXT", 2}, {"tXt", 0}}},
        TrieCase{"exact case: double-byte characters unchanged",
                 true,
                 {{"\x83\x61", 1}},
                 {{"\x83\x61", 1}, {"\x83\x41", 0}}}));

// Destroying a trie whose letter slots share children, next to exact-case subtrees below lead
// bytes and replaced values, must release each node once and no value: the sanitizer build
// reports a double free, a leak or a freed value; glibc aborts on most double frees without it.
TEST(TrieDestruction, ReleasesEveryNodeOnceAndNoValue) {
    std::vector<std::unique_ptr<int>> values;
    for (bool exactCase : {false, true}) {
        auto trie = std::make_unique<Trie>(exactCase);
        int n = 0;
        for (const char* stem : {"txt", "TXT", "Jpeg", "jPEG", "tar", "\x83\x61z", "\x83\x41Z",
                                 "\x81\x81q", "\375a", "\375A", "\x83", "", "a1b2"}) {
            for (const char* tail : {"", "x", "X", "\x88\x9F", "q\x83"}) {
                values.push_back(std::make_unique<int>(++n));
                trie->Insert(std::string(stem) + tail, values.back().get());
            }
        }
        EXPECT_EQ(trie->Find("tXtX") != nullptr, !exactCase);
        trie.reset();
    }
    // The values outlive the tries and are still ours to release.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(*values[i], static_cast<int>(i % 65) + 1);
}

// A node with an edge for every byte: the edges outgrow every block size on the way.
TEST(TrieWideNode, EveryByteAfterTheRootAndAfterALeadByte) {
    std::vector<int> values(256);
    for (bool exactCase : {false, true}) {
        Trie trie(exactCase);
        // Downwards, so that each lower-case letter is stored before its upper case.
        for (int b = 255; b >= 1; --b) {
            trie.Insert(std::string(1, static_cast<char>(b)), &values[b]);
            trie.Insert(std::string("\x83") + static_cast<char>(b), &values[b]);
        }
        for (int b = 1; b <= 255; ++b) {
            const auto u = static_cast<unsigned char>(b);
            const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
            // Folded, both cases share one node, which holds the later value: the upper case.
            const int expected = !exactCase && letter ? (b & ~0x20) : b;
            EXPECT_EQ(trie.Find(std::string(1, static_cast<char>(b))), &values[expected])
                << "exactCase " << exactCase << ", byte " << b;
            EXPECT_EQ(trie.Find(std::string("\x83") + static_cast<char>(b)), &values[b])
                << "exactCase " << exactCase << ", trail byte " << b;
        }
    }
}

// Long unique "extensions" (log.20261220-090500 and the like) must cost memory by the edge, not
// a table of every byte per node: 10,000 keys of 15 bytes stay within a few megabytes.
TEST(TrieMemory, GrowsWithTheEdgesOfLongUniqueKeys) {
    constexpr int kKeys = 10'000;
    constexpr size_t kLength = 15;
    const std::string alphabet = "0123456789-_TtZz";
    std::mt19937 random(20261220);
    std::set<std::string> folded;  // no two keys may be one key to a folding trie
    std::vector<std::string> keys;
    while (keys.size() < kKeys) {
        std::string key;
        while (key.size() < kLength) key += alphabet[random() % alphabet.size()];
        if (keys.size() % 7 == 0) key.replace(5, 2, "\x83\x61");  // a trail byte keeps its case
        std::string lower = key;
        for (char& c : lower) c = c == 'T' ? 't' : c == 'Z' ? 'z' : c;
        if (folded.insert(lower).second) keys.push_back(key);
    }
    std::vector<int> values(keys.size());

    Trie trie(false);
    const size_t emptyBytes = trie.MemoryBytes();
    for (size_t i = 0; i < keys.size(); ++i) trie.Insert(keys[i], &values[i]);

    size_t bytesOfKeys = 0;
    for (const std::string& key : keys) bytesOfKeys += key.size();
    EXPECT_GT(trie.NodeCount(), bytesOfKeys / 2);  // most bytes of these keys are unique
    EXPECT_LE(trie.NodeCount(), 1 + bytesOfKeys);
    const size_t bytes = trie.MemoryBytes() - emptyBytes;
    EXPECT_LT(bytes, size_t{4} << 20) << trie.NodeCount() << " nodes";
    EXPECT_LT(bytes, trie.NodeCount() * 40) << trie.NodeCount() << " nodes";

    for (size_t i = 0; i < keys.size(); ++i) {
        std::string other = keys[i];
        for (size_t j = 0; j < other.size(); ++j) {
            if (other[j] == '\x83') {
                ++j;  // the trail byte stays as it is
            } else if (other[j] == 't' || other[j] == 'z') {
                other[j] = static_cast<char>(other[j] - 0x20);
            } else if (other[j] == 'T' || other[j] == 'Z') {
                other[j] = static_cast<char>(other[j] + 0x20);
            }
        }
        ASSERT_EQ(trie.Find(keys[i]), &values[i]) << Hex(keys[i]);
        ASSERT_EQ(trie.Find(other), &values[i]) << Hex(other);
        ASSERT_EQ(trie.Find(keys[i].substr(0, kLength - 1)), nullptr) << Hex(keys[i]);
    }
}

}  // namespace
}  // namespace molk
