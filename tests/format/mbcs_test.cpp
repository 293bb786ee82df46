/*
 * Feeds short byte strings to the character-set decoders and compares the UTF-8 that comes back,
 * then tests the layer below, which reads one multibyte character at a time. The text tests send
 * tables of cases through one helper and mostly pick the character set by number, through the
 * reader's charset_class. The later tests call decode_char and length_changes directly: they fix
 * what a returned length means, count the mapped cells of the tables, and list the characters that
 * take a different number of bytes from the first encoding of the same character. No test leaves
 * state behind for another.
 */
#include "quorbel_format/mbcs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorbel_format/read/charset.hpp"
#include "support/bytes.hpp"

namespace mbcs = quorbel_format::mbcs;
using quorbel::test::hex;

TEST(Cp1252, HighBytesAndLatin1) {
    EXPECT_EQ(mbcs::decode_cp1252(hex("41 80 82 8A 93 94 96 99 9F")), "A\u20AC\u201A\u0160\u201C\u201D\u2013\u2122\u0178");
    // The five undefined bytes are the C1 controls of the same value.
    EXPECT_EQ(mbcs::decode_cp1252(hex("81 8D 8F 90 9D")), "\u0081\u008D\u008F\u0090\u009D");
    // The length 2 is given because the text begins with a zero byte. Built from the bare literal,
    // the string would end there and be empty.
    EXPECT_EQ(mbcs::decode_cp1252(hex("00 7F A0 E9 FF")), std::string("\0\x7F", 2) + "\u00A0\u00E9\u00FF");
    EXPECT_EQ(mbcs::decode_cp1252({}), "");
}

namespace {

using quorbel_format::ByteView;
using quorbel_format::TextCharset;
using Class = TextCharset::Class;

std::string decode(TextCharset charset, std::string_view hex_bytes) {
    const auto bytes = hex(hex_bytes);
    return mbcs::decode_text(charset, bytes);
}

// Going through charset_class tests the choice of table along with the table. Number 12, for
// instance, must lead to a table where byte 80 is the euro sign, while number 5 must lead to one
// where 80 has no character.
TextCharset by_mib(std::uint16_t mib) { return quorbel_format::reader::charset_class(0, mib); }

struct TextCase {
    const char* name;
    TextCharset charset;
    const char* bytes;
    // A std::string and not a C string, because some results contain U+0000: the big-endian bytes
    // 00 00 00 41 must give two characters, the first of them zero.
    std::string expected;
};

void check(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        // Adds the name of the row to a failure message. EXPECT_EQ does not return, so one bad row
        // leaves the rows after it still checked.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.charset, c.bytes), c.expected);
    }
}

}  // namespace

// The two UTF-16 classes differ in more than byte order. Little-endian text turns the unit 0000
// into "?" and drops an odd byte or a high surrogate at the end; big-endian text keeps U+0000 and
// gives U+FFFD for either of those ends. An unpaired surrogate inside the text is U+FFFD in both.
TEST(DecodeText, UnicodeClasses) {
    const TextCharset be{Class::Utf16Be, 0};
    const TextCharset le{Class::Utf16Le, 0};
    const TextCharset u8{Class::Utf8, 0};
    // The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. In the ill-formed UTF-8 row,
    // E2 82 is a valid beginning and gives one U+FFFD, while C0, ED, A0 and 80 give one each, so
    // four follow the "A". A high surrogate followed by another high one is replaced alone, and
    // the second can still form a pair.
    check({
        {"windows-1252 is decode_cp1252", {Class::Windows1252, 0}, "80 81 E9", "\u20AC\u0081\u00E9"},
        {"UTF-8 valid", u8, "41 C3 A9 F0 9F 98 80", "A\u00E9\U0001F600"},
        {"UTF-8 maximal subparts", u8, "E2 82 41 C0 ED A0 80", "\uFFFDA\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"LE pair", le, "3D D8 00 DE", "\U0001F600"},
        {"LE unpaired high then A", le, "00 D8 41 00", "\uFFFDA"},
        {"LE unit 0000", le, "00 00 41 00", "?A"},
        {"LE lone low", le, "00 DC 41 00", "\uFFFDA"},
        {"LE high as last unit dropped", le, "41 00 00 D8", "A"},
        {"LE final odd byte dropped", le, "41 00 42", "A"},
        {"BE pair", be, "D8 3D DE 00", "\U0001F600"},
        {"BE keeps U+0000", be, "00 00 00 41", std::string("\0A", 2)},
        {"BE final odd byte", be, "00 41 42", "A\uFFFD"},
        {"BE unpaired high then A", be, "D8 00 00 41", "\uFFFDA"},
        {"BE high as last unit", be, "00 41 D8 00", "A\uFFFD"},
        {"BE lone low", be, "DC 00", "\uFFFD"},
        {"BE two highs then low", be, "D8 00 D8 3D DE 00", "\uFFFD\U0001F600"},
    });
}

// A few cells of every single-byte table, the cells where the tables differ from what the C
// library decodes, and the rules for undefined bytes.
TEST(DecodeText, SingleByteTables) {
    // One "?" for each of the 32 bytes from 80 to 9F.
    std::string iso_c1;
    for (int i = 0; i < 32; ++i) iso_c1 += '?';
    // An undefined byte is read in one of two ways. In the windows tables an undefined byte from
    // 80 to 9F becomes the control of the same value, as 81 does in windows-1250, but one from A0
    // up becomes "?", as AA does in windows-1253. The ISO rows give "?" in both ranges, except
    // number 12, which follows the windows rule.
    check({
        {"ASCII half", by_mib(5), "00 41 7F", std::string("\0A\x7F", 3)},
        {"8859-2", by_mib(5), "A1 A9 FF", "\u0104\u0160\u02D9"},
        {"8859-2 leaves 80-9F unmapped", by_mib(5),
         "80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F 90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F", iso_c1},
        {"8859-3", by_mib(6), "A1 A5 AD AE FF", "\u0126?\u00AD?\u02D9"},
        {"8859-4", by_mib(7), "A1 A2 FF", "\u0104\u0138\u02D9"},
        {"8859-5", by_mib(8), "B0 F0 FF", "\u0410\u2116\u045F"},
        {"8859-6", by_mib(9), "A1 AC C1 F2 F3", "?\u060C\u0621\u0652?"},
        {"8859-7 of 1987", by_mib(10), "A1 A2 A4 A5 AA C1 FF", "\u02BD\u02BC???\u0391?"},
        {"8859-8 of 1988", by_mib(11), "AF DF E0 FA FB FD FE", "\u203E\u2017\u05D0\u05EA???"},
        {"8859-9 read as windows-1254", by_mib(12), "80 81 D0 FD", "\u20AC\u0081\u011E\u0131"},
        {"windows-1254", by_mib(2254), "8A 9F F0", "\u0160\u0178\u011F"},
        {"8859-15", by_mib(111), "A4 BC BE 80", "\u20AC\u0152\u0178?"},
        {"KOI8-R", by_mib(2084), "80 A3 A4 C1 E1 FF", "\u2500\u0451\u2553\u0430\u0410\u042A"},
        {"KOI8-U", by_mib(2088), "A4 A6 AD B4", "\u0454\u0456\u0491\u0404"},
        {"windows-1250", by_mib(2250), "81 8A A5 FF", "\u0081\u0160\u0104\u02D9"},
        {"windows-1251", by_mib(2251), "80 98 C0 FF", "\u0402\u0098\u0410\u044F"},
        {"windows-1253", by_mib(2253), "81 A1 AA C1 D2 FF", "\u0081\u0385?\u0391??"},
        {"windows-1255", by_mib(2255), "A4 CA D9 E0 FF", "\u20AA\u05BA?\u05D0?"},
        {"windows-1256", by_mib(2256), "81 90 C7 FF", "\u067E\u06AF\u0627\u06D2"},
        {"windows-1257", by_mib(2257), "A1 A5 A8 C0", "??\u00D8\u0104"},
        {"windows-1258 keeps marks apart", by_mib(2258), "C3 D2 EC F5", "\u0102\u0309\u0301\u01A1"},
        {"windows-874", by_mib(8000), "80 81 85 A1 DB FC", "\u20AC\u0081\u2026\u0E01??"},
    });
}

// How much input a failure uses up decides what is read next. A lead with an impossible trail
// gives "?" for the lead alone and the trail is read afresh, so 82 20 is "?" and a space. A
// well-formed but unmapped pair is used up whole, so 85 40 41 is "?A". A character cut short by
// the end of the input gives nothing here.
TEST(DecodeText, MultiByteTables) {
    const TextCharset sjis = by_mib(17);
    const TextCharset eucjp = by_mib(18);
    const TextCharset euckr = by_mib(38);
    const TextCharset gb = by_mib(114);
    const TextCharset big5 = by_mib(2026);
    // A GB18030 four-byte sequence is a number with digits of weight 12600, 1260, 10 and 1. E3 32
    // 9A 35 is 98*12600 + 2*1260 + 25*10 + 5 = 1237575; less 189000, the value of 90 30 81 30,
    // that is 0xFFFFF, and adding 0x10000 gives U+10FFFF. One step further is invalid: E3 becomes
    // "?", 32 is read as "2", and 9A 36 is dropped as an unfinished sequence. The Big5
    // user-defined blocks have 157 cells to a full row, so the five rows from FA 40 to FE FE fill
    // U+E000 to U+E310.
    check({
        {"SJIS single bytes", sjis, "41 5C 7E 80 A1 DF", "A\\~\u0080\uFF61\uFF9F"},
        {"SJIS kanji and kana", sjis, "82 A0 88 9F 81 60 87 40 ED 40", "\u3042\u4E9C\uFF5E\u2460\u7E8A"},
        {"SJIS lead at the end dropped", sjis, "41 82", "A"},
        {"SJIS bad trail", sjis, "82 20", "? "},
        {"SJIS F0 is invalid", sjis, "F0 40", "?@"},
        {"SJIS A0 and FD invalid", sjis, "A0 FD", "??"},
        {"SJIS unmapped pair", sjis, "85 40 41", "?A"},
        {"EUC-JP", eucjp, "A4 A2 8E B1 B0 A1", "\u3042\uFF71\u4E9C"},
        {"EUC-JP JIS X 0212", eucjp, "8F A2 B7", "\uFF5E"},
        {"EUC-JP 8E E0 takes two bytes", eucjp, "8E E0 41", "?A"},
        {"EUC-JP 8F bad second", eucjp, "8F 41", "?A"},
        {"EUC-JP 8F cut short", eucjp, "41 8F A2", "A"},
        {"EUC-JP 8D and A0", eucjp, "8D A0 FF", "\u008D??"},
        {"EUC-KR", euckr, "B0 A1 C7 D1", "\uAC00\uD55C"},
        {"EUC-KR 80-8D pass through", euckr, "80 85 8D 8E", "\u0080\u0085\u008D?"},
        {"EUC-KR A1 A9 is an ampersand", euckr, "A1 A9", "&"},
        {"EUC-KR user-defined rows", euckr, "C9 A1 C9 FE FE A1 FE FE", "\uE000\uE05D\uE05E\uE0BB"},
        {"EUC-KR CP949 euro", euckr, "A2 E6", "\u20AC"},
        {"GB18030 two-byte", gb, "B0 A1 81 40", "\u554A\u4E02"},
        {"GB18030 80 is the euro", gb, "80 A2 E3", "\u20AC\u20AC"},
        {"GB18030 first four-byte", gb, "81 30 81 30", "\u0080"},
        {"GB18030 first supplementary", gb, "90 30 81 30", "\U00010000"},
        {"GB18030 last supplementary", gb, "E3 32 9A 35", "\U0010FFFF"},
        {"GB18030 pointer past U+10FFFF", gb, "E3 32 9A 36", "?2"},
        {"GB18030 pointer between the ranges", gb, "84 31 A5 30 41", "?1"},
        {"GB18030 last BMP pointer unmapped", gb, "84 31 A4 38 84 31 A4 39", "\uFFFE?"},
        {"GB18030 2000 edition cells", gb, "A8 BC A6 D9 FE 51 FE A0", "\uE7C7\uE78D\uE816\uE864"},
        {"GB18030 four-byte cut short", gb, "41 81 30 81", "A"},
        {"GB18030 bad fourth byte", gb, "81 30 81 41", "?0\u4E04"},
        {"GB18030 FF and bad second", gb, "FF 81 20", "?? "},
        {"Big5", big5, "A4 40 A1 45 A3 E1 80", "\u4E00\u2027\u20AC\u20AC"},
        {"Big5 user-defined ends", big5, "81 40 C6 A1 FE FE FA 40 8E 40 8D FE A0 FE C8 FE",
         "\uEEB8\uF6B1\uE310\uE000\uE311\uF6B0\uEEB7\uF848"},
        {"Big5 bad trail", big5, "A4 80", "?\u20AC"},
        {"Big5 lead at the end", big5, "41 A4", "A"},
    });
}

// The whole text of a page: a character cut short by the end is "?", as one broken inside is;
// other classes read as decode_text reads them.
TEST(DecodeText, WholeTextEndsACutCharacterWithAQuestionMark) {
    // The bytes 41 82, which decode_text reads as "A", must give "A?" here. The cut character
    // gives a single "?" however many of its bytes are present: three bytes of a GB18030 sequence
    // still make one.
    const struct {
        const char* name;
        TextCharset charset;
        const char* bytes;
        std::string text;
    } cases[] = {
        {"SJIS lead at the end", by_mib(17), "41 82", "A?"},
        {"SJIS whole", by_mib(17), "41 82 A0", "A\u3042"},
        {"EUC-JP 8F and one more byte at the end", by_mib(18), "41 8F A2", "A?"},
        {"GB18030 four-byte cut after three", by_mib(114), "41 81 30 81", "A?"},
        {"Big5 lead at the end", by_mib(2026), "41 A4", "A?"},
        {"empty", by_mib(17), "", ""},
        {"UTF-8 cut as decode_text reads it", by_mib(106), "41 E2 82", "A\uFFFD"},
        {"UTF-16LE odd byte as decode_text reads it", TextCharset{Class::Utf16Le, 0}, "41 00 42", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mbcs::decode_whole_text(c.charset, hex(c.bytes)), c.text);
    }
}

// Fixes the meaning of the two results together. A code point of 0 says there is no character, and
// the length then says why: 1 for an invalid byte to step over, the full sequence length for a
// well-formed but unmapped character, and 0 when the input is empty or ends too early. A caller
// that advances by the length must stop on 0, or it would never move on.
TEST(DecodeChar, InvalidUnmappedIncomplete) {
    struct Case {
        const char* name;
        quorbel_format::MultiByteTable table;
        const char* bytes;
        char32_t code_point;
        std::size_t length;
    };
    using T = quorbel_format::MultiByteTable;
    // The supplementary row works out as 20*12600 + 2*1260 + 1*10 + 6 = 254536; less 189000 that
    // is 65536, and adding 0x10000 gives U+20000. The 41 after the first pair shows that the
    // length covers one character and not the whole input.
    const Case cases[] = {
        {"mapped", T::ShiftJis, "82 A0 41", 0x3042, 2},
        {"invalid lead", T::ShiftJis, "F0 40", 0, 1},
        {"bad trail", T::ShiftJis, "82 7F", 0, 1},
        {"unmapped takes the sequence", T::ShiftJis, "85 40", 0, 2},
        {"lead at the end", T::ShiftJis, "82", 0, 0},
        {"empty", T::ShiftJis, "", 0, 0},
        {"JIS X 0212 unmapped", T::EucJp, "8F A1 A1", 0, 3},
        {"JIS X 0212 cut after its second byte", T::EucJp, "8F A2", 0, 0},
        {"EUC-KR lead at the end", T::EucKr, "B0", 0, 0},
        {"GB18030 unmapped four-byte", T::Gb18030, "84 31 A4 39", 0, 4},
        {"GB18030 three of four bytes", T::Gb18030, "81 30 81", 0, 0},
        {"GB18030 supplementary", T::Gb18030, "95 32 82 36", 0x20000, 4},
        {"Big5 unmapped", T::Big5, "A3 C0", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(c.bytes);
        const mbcs::DecodedChar d = mbcs::decode_char(static_cast<std::uint8_t>(c.table), bytes);
        EXPECT_EQ(static_cast<std::uint32_t>(d.code_point), static_cast<std::uint32_t>(c.code_point));
        EXPECT_EQ(d.length, c.length);
    }
}

// The number of mapped cells of each multibyte table, counted through decode_char over every
// well-formed sequence; the generator of the tables reports the same counts.
TEST(DecodeChar, MappedCellsPerTable) {
    using T = quorbel_format::MultiByteTable;
    // Tries each lead with each trail and counts the pairs that have a character. The caller must
    // pass only well-formed bytes, since the full length is expected of unmapped pairs too; a
    // length of 1 would mean that the decoder refuses a trail it ought to accept.
    const auto count = [](T table, auto&& leads, auto&& trails, std::size_t length) {
        std::size_t mapped = 0;
        for (unsigned lead : leads) {
            for (unsigned trail : trails) {
                const std::uint8_t seq[] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
                const mbcs::DecodedChar d = mbcs::decode_char(static_cast<std::uint8_t>(table), seq);
                EXPECT_EQ(d.length, length);
                if (d.code_point != 0) ++mapped;
            }
        }
        return mapped;
    };
    // Both ends of a span are included. Separate spans leave a gap, such as 7F, which is no trail
    // byte in Shift_JIS, GB18030 or Big5.
    const auto range = [](std::initializer_list<std::pair<unsigned, unsigned>> spans) {
        std::vector<unsigned> v;
        for (auto [low, high] : spans) {
            for (unsigned b = low; b <= high; ++b) v.push_back(b);
        }
        return v;
    };
    // 47 leads by 188 trails make 8836 pairs, so 1500 are unmapped here. For GB18030 126 by 190 is
    // exactly 23940: each two-byte cell has a character. Big5 has 126 by 157, or 19782 pairs, of
    // which 62 are unmapped.
    EXPECT_EQ(count(T::ShiftJis, range({{0x81, 0x9F}, {0xE0, 0xEF}}), range({{0x40, 0x7E}, {0x80, 0xFC}}), 2), 7336u);
    EXPECT_EQ(count(T::EucKr, range({{0xA1, 0xFE}}), range({{0xA1, 0xFE}}), 2), 8414u);
    EXPECT_EQ(count(T::Gb18030, range({{0x81, 0xFE}}), range({{0x40, 0x7E}, {0x80, 0xFE}}), 2), 23940u);
    EXPECT_EQ(count(T::Big5, range({{0x81, 0xFE}}), range({{0x40, 0x7E}, {0xA1, 0xFE}}), 2), 19720u);

    // EUC-JP reaches this set through three bytes, the prefix 8F and then row and cell, so the
    // two-byte counter above cannot be used. Of the 94 by 94 cells 6067 are mapped.
    std::size_t jis0212 = 0;
    for (unsigned row = 0xA1; row <= 0xFE; ++row) {
        for (unsigned cell = 0xA1; cell <= 0xFE; ++cell) {
            const std::uint8_t seq[] = {0x8F, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(cell)};
            if (mbcs::decode_char(static_cast<std::uint8_t>(T::EucJp), seq).code_point != 0) ++jis0212;
        }
    }
    EXPECT_EQ(jis0212, 6067u);

    // The four-byte BMP pointers: every one but the last is mapped, each to a different code
    // point outside the two-byte table, rising with the pointer.
    std::size_t four = 0;
    char32_t previous = 0;
    for (std::uint32_t pointer = 0; pointer < 39420; ++pointer) {
        // Splits the pointer into its four digits, the reverse of the sum the decoder has to form.
        // Pointer 39419 gives 3, 1, 35 and 9, which are the bytes 84 31 A4 39.
        const std::uint8_t seq[] = {static_cast<std::uint8_t>(0x81 + pointer / 12600),
                                    static_cast<std::uint8_t>(0x30 + pointer / 1260 % 10),
                                    static_cast<std::uint8_t>(0x81 + pointer / 10 % 126),
                                    static_cast<std::uint8_t>(0x30 + pointer % 10)};
        const mbcs::DecodedChar d = mbcs::decode_char(static_cast<std::uint8_t>(T::Gb18030), seq);
        // ASSERT ends the test at the first bad pointer; EXPECT could print tens of thousands of
        // failures from this loop.
        ASSERT_EQ(d.length, 4u);
        if (d.code_point == 0) continue;
        ++four;
        // Because each code point must be strictly greater than the one before, none can occur
        // twice, and no set of those already seen is needed.
        ASSERT_GT(d.code_point, previous) << pointer;
        previous = d.code_point;
    }
    EXPECT_EQ(four, 39419u);
}

// A change is reported where a character takes a different number of bytes from the first encoding
// of what it decodes to, and the length given is the one found in the text. With start 100, the
// bytes 41 85 40 put the unmapped pair at 101 with length 2, against the single byte of "?".
TEST(LengthChanges, AgainstTheFirstEncoding) {
    using T = quorbel_format::MultiByteTable;
    struct Case {
        const char* name;
        T table;
        const char* bytes;
        std::uint64_t start;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    };
    // Positions are start plus offset, held at 0xFFFFFFFF once they no longer fit in 32 bits. From
    // 0xFFFFFFFD the second pair lands exactly on the limit and the third would pass it, so
    // several entries can have the same position.
    const Case cases[] = {
        // 85 40 decodes to nothing: "?" is one byte. The invalid F0 is one byte, as "?" is.
        {"Shift_JIS unmapped pair", T::ShiftJis, "41 85 40 82 A0 F0 42", 100, {{101, 2}}},
        {"Shift_JIS lead at the end ends the walk", T::ShiftJis, "85 40 82", 0, {{0, 2}}},
        {"EUC-KR ampersand in two bytes", T::EucKr, "26 A1 A9 B0 A1", 7, {{8, 2}}},
        // U+FF5E is first encoded by the JIS X 0208 pair A1 C1.
        {"EUC-JP three bytes where two encode it", T::EucJp, "A1 C1 8F A2 B7", 0, {{2, 3}}},
        {"GB18030 euro in two bytes", T::Gb18030, "80 A2 E3", 0, {{1, 2}}},
        {"GB18030 four-byte and supplementary keep their length", T::Gb18030, "81 30 81 30 90 30 81 30", 0, {}},
        {"GB18030 unmapped four-byte", T::Gb18030, "84 31 A4 39", 0, {{0, 4}}},
        {"Big5 euro in two bytes", T::Big5, "A3 E1 80", 0, {{0, 2}}},
        {"positions capped", T::EucKr, "A1 A9 A1 A9 A1 A9", 0xFFFFFFFDu, {{0xFFFFFFFD, 2}, {0xFFFFFFFF, 2}, {0xFFFFFFFF, 2}}},
        {"a start past 32 bits is capped", T::EucKr, "A1 A9", 0x1'0000'0000u, {{0xFFFFFFFF, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(c.bytes);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const mbcs::LengthChange& change : mbcs::length_changes(static_cast<std::uint8_t>(c.table), bytes, c.start)) {
            got.emplace_back(change.position, change.length);
        }
        EXPECT_EQ(got, c.expected);
    }
}
