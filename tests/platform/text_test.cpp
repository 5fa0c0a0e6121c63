#include "platform/text.h"

#include <gtest/gtest.h>

namespace molk::platform {
namespace {

std::string Hex(std::string_view s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

struct RoundTrip {
    const char* what;
    std::string native;
    bool rawBytes = false;  // bytes no UTF-16 name has: Linux names only
    friend void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.what; }
};

class NativeRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(NativeRoundTrip, NativeToAnsiAndBackGivesTheSameBytes) {
    const std::string& native = GetParam().native;
#ifdef _WIN32
    if (GetParam().rawBytes)
        GTEST_SKIP() << "Windows names are UTF-16: a byte that is not UTF-8 never comes from one";
#endif
    std::string ansi = NativeToAnsi(native);
    EXPECT_EQ(Hex(AnsiToNative(ansi)), Hex(native)) << GetParam().what << " via " << Hex(ansi);
    // The toolkit's UTF-16 form carries the same text.
    EXPECT_EQ(Hex(Utf16ToAnsi(AnsiToUtf16(ansi))), Hex(ansi)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NativeRoundTrip,
    testing::Values(RoundTrip{"e acute", "caf\xC3\xA9.txt"}, RoundTrip{"u umlaut", "M\xC3\xBCller"},
                    RoundTrip{"astral kanji", "\xF0\xA0\xAE\xB7野家"}, RoundTrip{"emoji", "a\xF0\x9F\x98\x80z"},
                    RoundTrip{"yen sign", "\xC2\xA5" "100"}, RoundTrip{"wave dash", "\xE3\x80\x9C"},
                    RoundTrip{"fullwidth tilde", "\xEF\xBD\x9E"},
                    RoundTrip{"user-defined area", "\xEE\x80\x80\xEE\x9D\x97"},
                    RoundTrip{"hyou", "表.txt"}, RoundTrip{"so", "ソース"},
                    RoundTrip{"invalid byte 0xFF", "bad\xFFname", true},
                    RoundTrip{"lone continuation and truncated sequence", "\x80x\xE3\x81", true},
                    RoundTrip{"overlong slash", "\xC0\xAF", true}, RoundTrip{"encoded surrogate", "\xED\xA0\x80"},
                    RoundTrip{"half-width katakana", "ｱｲｳ"}, RoundTrip{"ascii", "plain/ascii name.txt"}));

struct Decoded {
    std::string ansi;
    std::u32string codePoints;
    friend void PrintTo(const Decoded& d, std::ostream* os) { *os << Hex(d.ansi); }
};

class AnsiDecode : public testing::TestWithParam<Decoded> {};

TEST_P(AnsiDecode, GivesTheExpectedCharacters) {
    EXPECT_EQ(AnsiToCodePoints(GetParam().ansi), GetParam().codePoints) << Hex(GetParam().ansi);
    EXPECT_EQ(Hex(CodePointsToAnsi(GetParam().codePoints)), Hex(GetParam().ansi));
}

INSTANTIATE_TEST_SUITE_P(
    Cp932, AnsiDecode,
    testing::Values(Decoded{"\x95\x5C", U"表"}, Decoded{"\x83\x5C", U"ソ"}, Decoded{"\x5C", U"\\"},
                    Decoded{"\x81\x60", U"\uFF5E"},  // the system's table: 0x8160 is the fullwidth tilde
                    Decoded{"\x81\x8F", U"\uFFE5"}, Decoded{"\xB1", U"\uFF71"},
                    Decoded{"\xA0\xFD\xFE\xFF", U"\uF8F0\uF8F1\uF8F2\uF8F3"},
                    Decoded{"\x87\x40", U"\u2460"},  // NEC row 13
                    Decoded{"\xFA\x40", U"\u2170"}   // IBM extension
                    ));

TEST(Cp932Encode, IsStrictAndPrefersTheSystemsCodeForDuplicates) {
    // ¥ is not in code page 932: it must be escaped, never written as 0x5C.
    std::string yen = NativeToAnsi("\xC2\xA5");
    EXPECT_EQ(yen.find('\x5C'), std::string::npos) << Hex(yen);
    EXPECT_EQ(yen.size(), 4u);
    // ¬ exists at 0x81CA, 0xEEF9 and 0xFA54; ∵ at 0x81E6, 0x879A, 0xFA5B; ⅰ at 0xEEEF and 0xFA40.
    EXPECT_EQ(Hex(NativeToAnsi("\xEF\xBF\xA2")), "81 CA");
    EXPECT_EQ(Hex(NativeToAnsi("\xE2\x88\xB5")), "81 E6");
    EXPECT_EQ(Hex(NativeToAnsi("\xE2\x85\xB0")), "FA 40");
}

TEST(Cp932Escape, UsesTwoUserDefinedCharactersOfTheCodePoint) {
    // é is U+00E9 = 233 = 0 * 1880 + 233: hi index 0 (F0 40), lo index 233 = 1 * 188 + 45 (F1 6D).
    EXPECT_EQ(Hex(NativeToAnsi("\xC3\xA9")), "F0 40 F1 6D");
    // The raw byte 0xFF is 0x110000 + 0xFF = 1114367 = 592 * 1880 + 1407.
    std::string raw = NativeToAnsi("\xFF");
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(AnsiToCodePoints(raw), std::u32string(1, char32_t{0x110000 + 0xFF}));
    // A raw byte crosses the toolkit boundary as a lone surrogate and comes back.
    EXPECT_EQ(AnsiToUtf16(raw), std::u16string(1, char16_t{0xDCFF}));
}

TEST(Cp932Escape, LoneUserDefinedCharacterStandsForItself) {
    // As typed in an old job file: one user-defined character, no partner.
    EXPECT_EQ(AnsiToCodePoints("\xF0\x40"), std::u32string(1, char32_t{0xE000}));
    EXPECT_EQ(Hex(AnsiToNative("\xF0\x40")), "EE 80 80");
    // A native user-defined character is escaped, so it comes back as itself, not as a pair.
    EXPECT_EQ(NativeToAnsi("\xEE\x80\x80").size(), 4u);
}

// ---- The escape is one-to-one ----

// The code page 932 bytes of user-defined character number i (0..1879).
std::string UserChar(unsigned i) {
    const unsigned t = i % 188;
    return {static_cast<char>(0xF0 + i / 188), static_cast<char>(t < 63 ? 0x40 + t : 0x80 + t - 63)};
}
// Two user-defined characters whose pair value is v.
std::string Pair(char32_t v) { return UserChar(v / 1880) + UserChar(v % 1880); }

struct PairCase {
    const char* what;
    char32_t value;
    std::u32string units;  // what the pair reads as
    std::string native;    // what it names on Linux
    friend void PrintTo(const PairCase& c, std::ostream* os) { *os << c.what; }
};

class EscapePair : public testing::TestWithParam<PairCase> {};

TEST_P(EscapePair, ReadsAsWhatTheEncoderWrites) {
    const PairCase& c = GetParam();
#ifdef _WIN32
    if (c.value >= 0x110000)
        GTEST_SKIP() << "a raw byte of a Linux name has no native form on Windows (UTF-16 names)";
#endif
    const std::string pair = Pair(c.value);
    EXPECT_EQ(AnsiToCodePoints(pair), c.units) << Hex(pair);
    EXPECT_EQ(Hex(AnsiToNative(pair)), Hex(c.native)) << Hex(pair);
    if (c.units.size() == 1) {
        // An escape: the native text gives the same pair back, and so does the toolkit's form.
        EXPECT_EQ(Hex(NativeToAnsi(c.native)), Hex(pair));
        EXPECT_EQ(Hex(Utf16ToAnsi(AnsiToUtf16(pair))), Hex(pair));
    } else {
        // Two ordinary characters: whatever engine text the native name gives, it names the same.
        EXPECT_EQ(Hex(AnsiToNative(NativeToAnsi(c.native))), Hex(c.native));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, EscapePair,
    testing::Values(
        // Values the encoder never escapes: two user-defined characters, never NUL, "/" or "A".
        PairCase{"value 0 (NUL)", 0, U"\uE000\uE000", "\xEE\x80\x80\xEE\x80\x80"},
        PairCase{"value 0x2F (slash)", 0x2F, U"\uE000\uE02F", "\xEE\x80\x80\xEE\x80\xAF"},
        PairCase{"value 0x41 (A)", 0x41, U"\uE000\uE041", "\xEE\x80\x80\xEE\x81\x81"},
        PairCase{"U+0080, the single byte 0x80", 0x80, U"\uE000\uE080",
                 "\xEE\x80\x80\xEE\x82\x80"},
        PairCase{"hiragana a, in the code page", 0x3042, U"\uE006\uE432",
                 "\xEE\x80\x86\xEE\x90\xB2"},
        PairCase{"U+F8F0, the single byte 0xA0", 0xF8F0, U"\uE021\uE698",
                 "\xEE\x80\xA1\xEE\x9A\x98"},
        PairCase{"raw byte 0x2F", 0x110000 + 0x2F, U"\uE250\uE4AF",
                 "\xEE\x89\x90\xEE\x92\xAF"},
        PairCase{"raw byte 0x00", 0x110000, U"\uE250\uE480", "\xEE\x89\x90\xEE\x92\x80"},
        // Values the encoder escapes: one character.
        PairCase{"e acute", 0xE9, U"\u00E9", "\xC3\xA9"},
        PairCase{"yen sign", 0xA5, U"\u00A5", "\xC2\xA5"},
        PairCase{"user-defined U+E000 of a name", 0xE000, U"\uE000", "\xEE\x80\x80"},
        PairCase{"private use U+E758", 0xE758, U"\uE758", "\xEE\x9D\x98"},
        PairCase{"emoji", 0x1F600, U"\U0001F600", "\xF0\x9F\x98\x80"},
        PairCase{"last scalar value", 0x10FFFF, U"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        PairCase{"raw byte 0x80", 0x110000 + 0x80, std::u32string(1, char32_t{0x110080}), "\x80"},
        PairCase{"raw byte 0xFF", 0x110000 + 0xFF, std::u32string(1, char32_t{0x1100FF}), "\xFF"}));

TEST(EscapePair, LoneSurrogateComesBackThroughTheToolkit) {
    const std::string pair = Pair(0xD800);
    EXPECT_EQ(AnsiToCodePoints(pair), std::u32string(1, char32_t{0xD800}));
    EXPECT_EQ(AnsiToUtf16(pair), std::u16string(1, char16_t{0xD800}));
    EXPECT_EQ(Hex(Utf16ToAnsi(std::u16string(1, char16_t{0xD800}))), Hex(pair));
}

TEST(EscapePair, EveryPairIsAnEscapeExactlyWhenTheEncoderWritesIt) {
    // Every pair value up to the last raw byte: read as one unit, it encodes to the same four
    // bytes; read as two characters, they are the two user-defined characters themselves.
    int escapes = 0;
    for (unsigned hi = 0; hi <= 592; ++hi) {
        for (unsigned lo = 0; lo < 1880; ++lo) {
            const std::string pair = UserChar(hi) + UserChar(lo);
            const std::u32string units = AnsiToCodePoints(pair);
            if (units.size() == 1) {
                ++escapes;
                ASSERT_EQ(Hex(CodePointsToAnsi(units)), Hex(pair)) << hi << " " << lo;
                ASSERT_GE(units[0], char32_t{0x80}) << hi << " " << lo;
            } else {
                ASSERT_EQ(units, (std::u32string{char32_t(0xE000 + hi), char32_t(0xE000 + lo)}))
                    << hi << " " << lo;
                const unsigned value = hi * 1880 + lo;
                if (value < 0x110100) {  // beyond the last raw byte no unit has that value
                    ASSERT_NE(Hex(CodePointsToAnsi(std::u32string(1, char32_t(value)))), Hex(pair))
                        << "value " << value << " is escaped but was not read as an escape";
                }
            }
        }
    }
    EXPECT_GT(escapes, 1000000);  // almost all of Unicode is outside the code page
}

TEST(Utf8Test, TellsUtf8WithMultiByteCharacters) {
    struct {
        const char* bytes;
        bool utf8;
    } rows[] = {
        {"", false},
        {"plain ascii", false},
        {"24\xE6\x99\x82\xE9\x96\x93", true},        // 24時間 in UTF-8
        {"\x82\x51\x82\x53\x8E\x9E\x8A\xD4", false},  // the same in code page 932
        {"caf\xC3\xA9", true},
        {"\xC3", false},                        // cut short
        {"\xC0\xAF", false},                   // overlong
        {"\xED\xA0\x80", false},               // an encoded surrogate
        {"ok \xC3\xA9 then \xFF", false},       // one bad byte spoils it
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsUtf8WithMultiByte(row.bytes), row.utf8) << Hex(row.bytes);
}

}  // namespace
}  // namespace molk::platform
