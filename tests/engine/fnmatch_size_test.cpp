// The compiled lists at the size of the largest job file's lists: what they hold, and that the
// slower forms a large list falls back to (nodes past the match memo, nodes with many branches)
// match exactly as a small list does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/fnmatch.h"
#include "platform/text.h"

namespace molk {
namespace {

std::string Word(std::mt19937& rng, int from, int to) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::uniform_int_distribution<int> length(from, to), letter(0, sizeof kLetters - 2);
    std::string w;
    for (int n = length(rng); n > 0; --n) w += kLetters[letter(rng)];
    return w;
}

// A ";" list of about `bytes` bytes, in the shapes users write: extensions, prefixes, names with
// a "*" inside, classes, "~" files; or plain names when `plain`.
std::string BigList(size_t bytes, bool plain, unsigned seed) {
    std::mt19937 rng(seed);
    std::string list;
    while (list.size() < bytes) {
        if (!list.empty()) list += ';';
        if (plain) {
            list += Word(rng, 20, 40) + "." + Word(rng, 3, 3);
            continue;
        }
        switch (rng() % 6) {
            case 0:
                list += "*" + Word(rng, 10, 30) + "." + Word(rng, 3, 3);
                break;
            case 1:
                list += Word(rng, 20, 44) + "*";
                break;
            case 2:
                list += "*" + Word(rng, 10, 20) + "*" + Word(rng, 10, 20);
                break;
            case 3:
                list += "[" + Word(rng, 3, 3) + "]" + Word(rng, 20, 38) + "?.log";
                break;
            case 4:
                list += "~*" + Word(rng, 20, 44);
                break;
            default:
                list += Word(rng, 20, 40) + "." + Word(rng, 3, 3);
                break;
        }
    }
    return list;
}

// A job file holds 16 MiB at most. A node per byte value of each pattern held 2 KiB per node, some
// 6 KiB per wildcard pattern: gigabytes for such a file. The bound here keeps a list of that size
// within a few hundred MiB of the runner's memory, checked on a sixteenth of it.
TEST(FileNameMatchSize, ALargeListHoldsAFewBytesPerByteOfItsText) {
    constexpr size_t kBytes = 1024 * 1024;
    for (bool plain : {false, true}) {
        FileNameMatch m;
        const std::string list = BigList(kBytes, plain, 23);
        m.AddPatterns(list);
        const double perByte =
            static_cast<double>(m.HeldBytes()) / static_cast<double>(list.size());
        EXPECT_LT(perByte, plain ? 8.0 : 12.0) << (plain ? "plain names" : "wildcard patterns");
        if (plain) {
            const std::string first = list.substr(0, list.find(';'));
            EXPECT_TRUE(m.MatchName(first));
            EXPECT_FALSE(m.MatchName(first + "#"));
        }
    }
}

// Builds `patterns` behind enough "*" patterns to use up the match memo, so that their own "*"
// nodes get neither a number nor a full table; and each alone, where they get both.
struct Lists {
    FileNameMatch behindMemo;
    FileNameMatch filler;
    std::vector<std::unique_ptr<FileNameMatch>> alone;
};

void Build(Lists& lists, const std::vector<std::string>& patterns) {
    std::string filler;
    for (int i = 0; i < 80; ++i) filler += "f" + std::to_string(i) + "*q*z;";
    lists.behindMemo.AddPatterns(filler);
    lists.filler.AddPatterns(filler);
    for (const std::string& p : patterns) {
        const std::string ansi = platform::Utf8ToAnsi(p);
        lists.behindMemo.AddPatterns(ansi);
        lists.alone.push_back(std::make_unique<FileNameMatch>());
        lists.alone.back()->AddPatterns(ansi);
    }
}

TEST(FileNameMatchSize, NodesPastTheMemoAndWideNodesMatchAsSmallListsDo) {
    std::vector<std::string> patterns = {
        "*.TXT", "a*b*c", "*アイ*", "*ｱ?", "[ab]*x", "k*.*", "*~", "x*y?z", "README.*", "*ー*ト",
        "u*A",  // ア is 0x83 0x41: its second byte is no "A"
    };
    // Eleven and more branches below one "*": the form that counts bits.
    for (char c : std::string("0123456789abcdefghij"))
        patterns.push_back(std::string("w*") + c + "e");
    // A lead byte followed by many second bytes below one "*".
    for (const char* kana : {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ"})
        patterns.push_back(std::string("v*") + kana);
    Lists lists;
    Build(lists, patterns);

    const std::vector<std::string> names = {
        "readme.txt", "README",     "readme.",
        "abc",        "aXbYc",      "acb",
        "uア",        "uアa",       "テストアイテム",
        "アイ",       "ﾃｽｱ",        "ｱ",
        "bqx",        "ax",         "k.",
        "kz",         "file~",      "~file",
        "xAyBz",      "xyz",        "データ~",
        "サポート",   "wxe",        "w0e",
        "wJE",        "w_e",        "wqqqqqqqq9e",
        "w9",         "vア",        "vxyzコ",
        "vコx",       "vエ",        "v",
        "f1qz",       "f79-q-z",    "f80qz",
        "イアイ",     "ソース.txt", "表.TXT",
    };
    for (const std::string& utf8 : names) {
        const std::string name = platform::Utf8ToAnsi(utf8);
        bool expected = lists.filler.MatchName(name);
        for (const auto& one : lists.alone) expected = expected || one->MatchName(name);
        EXPECT_EQ(lists.behindMemo.MatchName(name), expected) << utf8;
    }
}

}  // namespace
}  // namespace molk
