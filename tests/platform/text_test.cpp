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

}  // namespace
}  // namespace molk::platform
