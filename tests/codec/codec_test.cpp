/*
 * Pins down how UTF-16 text becomes single bytes. A table of literal cases gives the bytes and the
 * units consumed, and later tests call the per-character mapping directly, append to a buffer that
 * already holds data, and compare the 8-bit overload with the 16-bit one. The last test walks the
 * code points to count the mapping's entries by kind, so a changed table entry can show up even if
 * no literal case uses it.
 */
#include "codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quorbel_format/mbcs.hpp"
#include "support/bytes.hpp"

namespace {

namespace codec = quorbel::codec;
using codec::StopMode;
using quorbel::test::hex;
using quorbel::test::to_hex;

// The field consumed counts UTF-16 units, not characters or output bytes: the pair for U+1F600
// gives the one byte 3F but consumes 2.
struct EncodeCase {
    const char* name;
    std::u16string units;
    StopMode mode;
    const char* bytes;
    std::size_t consumed;
};

TEST(EncodeSingleByte, Cases) {
    // The mode matters for a high surrogate at the very end: after "a", stopping gives 61 and
    // consumes 1, leaving the half pair to the caller, while consuming all gives 61 3F and 2.
    const auto stop = StopMode::stop_at_final_high;
    const auto all = StopMode::consume_all;
    const std::vector<EncodeCase> cases = {
        {"windows-1252 high bytes", u"\u0152\u20AC\u2019", stop, "8C 80 92", 3},
        {"letter without its accent", u"\u0100", stop, "41", 1},
        {"fullwidth forms", u"\uFF21\uFF22", stop, "41 42", 2},
        {"ideographic space", u"\u3000", stop, "20", 1},
        {"cyrillic has no byte", u"\u0410", stop, "3F", 1},
        {"lone low surrogate", u"\xDC00", stop, "3F", 1},
        {"pair beyond the table", u"\U0001F600", stop, "3F", 2},
        {"high surrogate then a letter", u"\xD800" u"a", stop, "3F 61", 2},
        {"final high surrogate, stop on", u"a\xD800", stop, "61", 1},
        {"final high surrogate, stop off", u"a\xD800", all, "61 3F", 2},
        {"lone final high surrogate, stop on", u"\xD83D", stop, "", 0},
        {"C1 control without a byte", u"\u0080\u009F", stop, "3F 3F", 2},
        {"C1 controls kept", u"\u0081\u008D\u008F\u0090\u009D", stop, "81 8D 8F 90 9D", 5},
        {"U+0000 is written as ?", std::u16string(1, u'\0'), stop, "3F", 1},
        {"superscript and subscript digits", u"\u2074\u2078\u2080\u2089", all, "34 38 30 39", 4},
        {"box drawing and infinity", u"\u2500\u2502\u253C\u221E", all, "2D A6 2B 38", 4},
        {"katakana middle dot, smiley, replacement", u"\u30FB\u263A\uFFFD", all, "B7 3F 3F", 3},
        {"empty", u"", stop, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = codec::encode_single_byte(c.units, c.mode);
        EXPECT_EQ(to_hex(out.bytes), to_hex(hex(c.bytes)));
        EXPECT_EQ(out.consumed, c.consumed);
    }
}

TEST(EncodeSingleByte, AsciiAndLatin1MapToThemselves) {
    for (char32_t c = 0x01; c <= 0xFF; ++c) {
        // In this range windows-1252 has characters of its own, so identity does not hold
        // throughout: U+0080 has no byte, though U+0081 keeps its value.
        if (c >= 0x80 && c < 0xA0) continue;
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_EQ(codec::map_code_point(c), std::optional<std::uint8_t>(static_cast<std::uint8_t>(c)));
    }
}

TEST(EncodeSingleByte, AppendKeepsWhatWasThere) {
    quorbel_format::Bytes out = hex("41");
    // The trailing high surrogate is neither written nor counted, so two units return 1.
    EXPECT_EQ(codec::append_single_byte(out, u"\u00E9\xD800", StopMode::stop_at_final_high), 1u);
    EXPECT_EQ(to_hex(out), "41 E9");
}

// 8-bit text takes every byte as the character of its value, as the 16-bit road does.
TEST(EncodeSingleByte, BytesAreTheirCharacters) {
    quorbel_format::Bytes all;
    std::u16string units;
    for (unsigned b = 0; b < 256; ++b) {
        all.push_back(static_cast<std::uint8_t>(b));
        units.push_back(static_cast<char16_t>(b));
    }
    quorbel_format::Bytes out = hex("41");
    codec::append_single_byte(out, all);
    quorbel_format::Bytes expected = hex("41");
    ASSERT_EQ(codec::append_single_byte(expected, units, StopMode::consume_all), 256u);
    EXPECT_EQ(to_hex(out), to_hex(expected));
    EXPECT_EQ(to_hex(quorbel_format::Bytes(out.begin(), out.begin() + 3)), "41 3F 01");  // NUL is '?'
    // The byte already in the buffer shifts the rest by one: the result for value 0x80 stands at
    // index 0x81.
    EXPECT_EQ(to_hex(quorbel_format::Bytes(out.begin() + 0x81, out.begin() + 0x83)), "3F 81");  // U+0080 has none
}

// The transcribed tables, counted over every code point below 0xFFFF: the windows-1252
// characters at 0x80-0x9F land on their bytes, and besides the identities of ASCII, Latin-1
// and the five C1 controls the code page keeps, exactly 441 characters get a best-fit byte.
TEST(EncodeSingleByte, TableCounts) {
    static_assert(codec::RANGES.size() == 91);
    static_assert(codec::MAP.size() == 510);
    int windows_1252 = 0;
    for (std::uint8_t b = 0x80; b <= 0x9F; ++b) {
        const char32_t c = quorbel_format::mbcs::CP1252_HIGH[b - 0x80];
        // An undefined byte stands in the table as its own value; skipping these five of the 32
        // leaves the 27 expected below.
        if (c == b) continue;  // the five undefined bytes
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_EQ(codec::map_code_point(c), std::optional<std::uint8_t>(b));
        ++windows_1252;
    }
    EXPECT_EQ(windows_1252, 27);

    int identities = 0;
    int best_fit = 0;
    for (char32_t c = 1; c < 0xFFFF; ++c) {
        const auto b = codec::map_code_point(c);
        if (!b || *b == 0) continue;
        const bool own_byte = c <= 0xFF && *b == c;
        // The range test comes first because it guards the table index. The five kept C1 controls
        // satisfy both conditions and count as identities, since own_byte is tested first.
        const bool high_byte = *b >= 0x80 && *b <= 0x9F && quorbel_format::mbcs::CP1252_HIGH[*b - 0x80] == c;
        if (own_byte) ++identities;
        else if (!high_byte) ++best_fit;
    }
    // U+0001 to U+007F, U+00A0 to U+00FF and the five controls: 127 + 96 + 5 = 228.
    EXPECT_EQ(identities, 0x7F + 0x60 + 5);
    EXPECT_EQ(best_fit, 441);
    EXPECT_EQ(codec::map_code_point(0xFFFF), std::nullopt);
}

}  // namespace
