#include "css/builder/encode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel::test::hex;
using quorbel::test::to_hex;

// "none" for no result.
std::string shown(const std::optional<quorbel_format::Bytes>& bytes) { return bytes ? to_hex(*bytes) : "none"; }

struct UnitsCase {
    const char* name;
    std::uint32_t charset;
    std::u16string units;
    std::string expected;  // hex, or "none"
};

TEST(EncodeUnits, Cases) {
    const std::vector<UnitsCase> cases = {
        {"utf-8 two bytes", 106, u"\u00E9", "C3 A9"},
        {"utf-8 one and three bytes", 106, u"A\u20AC", "41 E2 82 AC"},
        {"utf-8 writes a pair as its character", 106, u"\U0001F600", "F0 9F 98 80"},
        {"utf-8 writes a lone surrogate as U+FFFD", 106, u"\xD83D" u"a\xDE00", "EF BF BD 61 EF BF BD"},
        {"utf-8 lone high surrogate at the end", 106, u"a\xD800", "61 EF BF BD"},
        {"utf-8 two high surrogates and a low one", 106, u"\xD800\xD83D\xDE00", "EF BF BD F0 9F 98 80"},
        {"UTF-16BE never", 1013, u"A", "none"},
        {"UTF-16BE not even empty", 1013, u"", "none"},
        {"UTF-16LE", 1014, u"A\u20AC", "41 00 AC 20"},
        {"UTF-16 is little-endian", 1015, u"A", "41 00"},
        {"charset 0 drops units above 255", 0, u"A\u20AC\u00E9", "41 E9"},
        {"windows-1252", 2252, u"\u0152\u20AC\u2019\u0100", "8C 80 92 41"},
        {"US-ASCII uses the code page", 3, u"\u00E9", "E9"},
        {"ISO-8859-1 uses the code page", 4, u"\u20AC", "80"},
        {"windows-1252 lone high surrogate at the end", 2252, u"ab\xD800", "none"},
        {"windows-1252 lone high surrogate alone", 2252, u"\xD800", "none"},
        {"windows-1252 high surrogate inside", 2252, u"\xD800" u"b", "3F 62"},
        {"shift_jis", 17, u"a", "none"},
        {"shift_jis empty", 17, u"", ""},
        {"windows-1252 empty", 2252, u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(b::encode_units(c.charset, c.units)), c.expected);
    }
}

// Pieces of 64 units: a pair split by the boundary is still one character, so 63 letters
// and a pair give 64 bytes, not 65.
TEST(EncodeUnits, PairAcrossPieces) {
    std::u16string units(63, u'a');
    units += u"\U0001F600";
    units += u"b";
    const auto out = b::encode_units(2252, units);
    ASSERT_TRUE(out);
    EXPECT_EQ(to_hex(*out), to_hex(quorbel_format::Bytes(63, 0x61)) + " 3F 62");

    // The same text ending in the high surrogate alone has no result.
    units.resize(64);
    EXPECT_EQ(b::encode_units(2252, units), std::nullopt);
}

// A pair split between two appends to the text is one character all the same.
TEST(AppendUnits, AUtf8PairSplitBetweenTwoAppends) {
    quorbel_format::Bytes text = hex("41");
    ASSERT_TRUE(b::append_units(text, 106, u"\xD83D"));
    ASSERT_TRUE(b::append_units(text, 106, u"\xDE00" u"b"));
    EXPECT_EQ(to_hex(text), "41 F0 9F 98 80 62");
}

// A high surrogate that ends an append and that the next append does not complete is U+FFFD,
// whichever encoder appends next.
TEST(AppendUnits, AUtf8HighSurrogateLeftAloneByTheNextAppend) {
    quorbel_format::Bytes text = hex("41");
    ASSERT_TRUE(b::append_units(text, 106, u"\xD83D"));
    EXPECT_EQ(to_hex(text), "41 ED A0 BD");
    ASSERT_TRUE(b::append_units(text, 106, u"b\xD83D"));
    EXPECT_EQ(to_hex(text), "41 EF BF BD 62 ED A0 BD");
    ASSERT_TRUE(b::append_bytes(text, 106, hex("E9")));
    EXPECT_EQ(to_hex(text), "41 EF BF BD 62 EF BF BD C3 A9");
    ASSERT_TRUE(b::append_units(text, 106, u"\xD83D"));
    ASSERT_TRUE(b::append_page_bytes(text, 106, hex("80")));
    EXPECT_EQ(to_hex(text), "41 EF BF BD 62 EF BF BD C3 A9 EF BF BD E2 82 AC");
}

// The bytes of a page read in 8 bits as its windows-1252 characters: a windows-1252 document
// keeps them; a UTF-8 one writes '?' for each byte windows-1252 leaves undefined and counts it
// (not a '?' of the page).
TEST(AppendPageBytes, UndefinedBytesAreCounted) {
    const struct {
        const char* name;
        std::uint32_t charset;
        const char* text;
        std::string expected;
        std::uint64_t undefined;
    } cases[] = {
        {"utf-8", 106, "41 81 3F 8D 8F 90 9D 93 E9", "41 3F 3F 3F 3F 3F 3F E2 80 9C C3 A9", 5},
        {"windows-1252 keeps the bytes", 2252, "41 81 9D 93", "41 81 9D 93", 0},
        {"copied at 0", 0, "81", "81", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel_format::Bytes text;
        std::uint64_t undefined = 1;
        ASSERT_TRUE(b::append_page_bytes(text, c.charset, hex(c.text), undefined));
        EXPECT_EQ(to_hex(text), c.expected);
        EXPECT_EQ(undefined, 1 + c.undefined);
    }
}

struct BytesCase {
    const char* name;
    std::uint32_t charset;
    const char* text;
    std::string expected;
};

TEST(EncodeBytes, Cases) {
    const std::vector<BytesCase> cases = {
        {"copied at 0", 0, "41 80 00", "41 80 00"},
        {"utf-8", 106, "41 E9 80", "41 C3 A9 C2 80"},
        {"UTF-16BE", 1013, "41", "00 41"},
        {"UTF-16LE", 1014, "41 E9", "41 00 E9 00"},
        {"UTF-16", 1015, "41", "41 00"},
        {"windows-1252: U+0080 has no byte", 2252, "80 41 E9", "3F 41 E9"},
        {"windows-1252: kept C1 control", 2252, "81", "81"},
        {"windows-1252: NUL", 2252, "00", "3F"},
        {"shift_jis", 17, "41", "none"},
        {"empty at an unserved charset", 17, "", ""},
        {"empty at UTF-16BE", 1013, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(b::encode_bytes(c.charset, hex(c.text))), c.expected);
    }
}

// Longer than one piece of 32 bytes: every byte comes through in order.
TEST(EncodeBytes, ManyPieces) {
    quorbel_format::Bytes text;
    for (int i = 0; i < 100; ++i) text.push_back(static_cast<std::uint8_t>(i % 2 ? 0x9F : 0x41));
    const auto out = b::encode_bytes(2252, text);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 100u);
    for (std::size_t i = 0; i < out->size(); ++i) ASSERT_EQ((*out)[i], i % 2 ? 0x3F : 0x41) << i;
}

TEST(Encode, AppendLeavesTheTextAloneWithoutResult) {
    quorbel_format::Bytes text = hex("41");
    EXPECT_FALSE(b::append_units(text, 2252, std::u16string(100, u'b') + u"\xD800"));
    EXPECT_FALSE(b::append_bytes(text, 2025, hex("42")));
    EXPECT_EQ(to_hex(text), "41");
    EXPECT_TRUE(b::append_units(text, 106, u"\u00E9"));
    EXPECT_EQ(to_hex(text), "41 C3 A9");
}

}  // namespace
