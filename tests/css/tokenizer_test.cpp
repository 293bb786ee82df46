// The CSS tokenizer, read through Parser::next_token: kinds, texts, number parts, unicode
// ranges, positions and offsets, and the limits of its buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "css/syntax/parser.hpp"
#include "support/css_recorder.hpp"

namespace {

using quorbel::css::Parser;
using quorbel::css::Token;
using quorbel::css::TokenKind;

std::string hex(std::uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// A token as "KIND PARTS TEXT": the kind number; for numbers (17 to 25) the integer part,
// fraction, fraction digit count and unit code; for a unicode range its first and last code
// point; for a delimiter its character; then the text when there is one.
std::string describe(const Token& t) {
    std::string out = std::to_string(static_cast<std::uint32_t>(t.kind));
    if (quorbel::css::is_number_kind(t.kind)) {
        for (const std::uint32_t part : {t.integer, t.fraction, t.fraction_digits, t.unit})
            out += " " + std::to_string(part);
    } else if (t.kind == TokenKind::UnicodeRange) {
        out += " " + hex(t.range_first) + " " + hex(t.range_last);
    } else if (t.kind == TokenKind::Delimiter) {
        out += " " + std::string(1, static_cast<char>(t.delimiter));
    }
    if (!t.text().empty()) out += " " + std::string(t.text());
    return out;
}

std::vector<std::string> tokens_of(const std::vector<std::uint8_t>& bytes) {
    quorbel::test::CssRecorder sink;
    Parser parser(bytes, sink);
    std::vector<std::string> out;
    while (parser.next_token()) out.push_back(describe(parser.token()));
    EXPECT_EQ(sink.lines, "");
    return out;
}

std::vector<std::string> tokens_of(std::string_view text) {
    return tokens_of(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// FF FE and the text as 16-bit little-endian units, one per character below 256.
std::vector<std::uint8_t> wide(std::string_view text) {
    std::vector<std::uint8_t> out = {0xFF, 0xFE};
    for (const char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

TEST(Tokenizer, Kinds) {
    struct Case {
        std::string_view text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        // Comments yield nothing; each blank is a token.
        {"a /* x */ b", {"8 a", "2", "2", "8 b"}},
        {"a/**/b", {"8 a/", "29 *", "29 *", "29 /", "8 b"}},
        {"b /* open", {"8 b", "2"}},
        {"10/*c*/px", {"25 10 0 0 0", "8 px"}},
        // Numbers: integer part, fraction, digits, unit code; the text is the unit.
        {"1.5em", {"17 1 5 1 3 em"}},
        {".5", {"25 0 5 1 0"}},
        {".x", {"29 .", "8 x"}},
        {"1.", {"25 1 0 0 0"}},
        {"1.5.5", {"25 1 5 1 0", "25 0 5 1 0"}},
        {"0012 007.0010", {"25 12 0 0 0", "2", "25 7 10 4 0"}},
        {"4294967295 4294967296", {"25 4294967295 0 0 0", "2", "25 4294967295 0 0 0"}},
        {"12345678901px", {"19 4294967295 0 0 5 px"}},
        {"00000000001px", {"19 4294967295 0 0 5 px"}},
        {"1.12345678901", {"25 1 999999999 9 0"}},
        {"1.9999999999", {"25 1 999999999 9 0"}},
        {"1.0000000009", {"25 1 9 10 0"}},
        {"10PX", {"19 10 0 0 5 PX"}},
        {"10q", {"23 10 0 0 1 q"}},
        {"10%", {"24 10 0 0 2"}},
        {"2ex 3deg 4GRAD 5ms 6s 7Hz 8khz",
         {"18 2 0 0 4 ex", "2", "20 3 0 0 11 deg", "2", "20 4 0 0 13 GRAD", "2", "21 5 0 0 14 ms", "2",
          "21 6 0 0 15 s", "2", "22 7 0 0 16 Hz", "2", "22 8 0 0 17 khz"}},
        {"5-x 5_x", {"25 5 0 0 0", "29 -", "8 x", "2", "25 5 0 0 0", "29 _", "8 x"}},
        // Names: `/`, `@`, the backquote, `-`, `_` and digits continue a name; `-`, `_` and
        // digits do not start one.
        {"a/b", {"8 a/b"}},
        {"a-b_c9@d`e", {"8 a-b_c9@d`e"}},
        {"-a", {"29 -", "8 a"}},
        {"_a", {"29 _", "8 a"}},
        {"f(1)", {"27 f", "25 1 0 0 0", "29 )"}},
        {"f (", {"8 f", "2", "29 ("}},
        {"\\31 a \\41x", {"8 1a", "2", "8 Ax"}},
        // Escapes keep the low 8 bits of their code point; one blank after the digits goes.
        {"\"\\414243 x\"", {"7 Cx"}},
        {"'a\\'b' \"c\\\nd\" \"e\\\r\nf\" \"g\\\rh\"", {"7 a'b", "2", "7 cd", "2", "7 ef", "2", "7 gh"}},
        {"\"line\nbreak\"", {"7 line\nbreak"}},
        {"\"open", {"7 open"}},
        {"\"end\\", {"7 end"}},
        // Markers, matches, at-keywords, hashes.
        {"<!-- -->", {"3", "2", "4"}},
        {"<a --x", {"29 <", "8 a", "2", "29 -", "29 -", "8 x"}},
        {"~= |= ~ |", {"5", "2", "6", "2", "29 ~", "2", "29 |"}},
        {"@import @MEDIA @page @font-face @charset @foo @ @1",
         {"10 import", "2", "12 MEDIA", "2", "11 page", "2", "13 font-face", "2", "14 charset", "2", "15 foo",
          "2", "29 @", "2", "15 1"}},
        {"#fff # fff #\n 00 #", {"9 fff", "2", "9 fff", "2", "9 00", "2", "29 #"}},
        // !important, any case, blanks between; nothing required after it.
        {"! IMPORTANT", {"16"}},
        {"!importantx", {"16", "8 x"}},
        {"!imp", {"29 !", "8 imp"}},
        {"! x", {"29 !", "2", "8 x"}},
        // Addresses.
        {"url( \"x.css\" )", {"26 x.css"}},
        {"url(x.css)", {"26 x.css"}},
        {"URL(x)", {"26 x"}},
        {"uRl('a b')x", {"26 a b", "8 x"}},
        {"url(a b)", {"26 a", "8 b", "29 )"}},
        {"url(", {"26"}},
        {"url x ur", {"8 url", "2", "8 x", "2", "8 ur"}},
        // Unicode ranges.
        {"u+0-7F", {"28 0x0 0x7F"}},
        {"U+4??", {"28 0x40 0x4F"}},
        {"U+??", {"28 0x0 0xF"}},
        {"U+?", {"28 0x0 0x0"}},
        {"U+1234567", {"28 0x123456 0x123456", "25 7 0 0 0"}},
        {"U+4?1", {"28 0x4 0xF", "25 1 0 0 0"}},
        {"U+0-x", {"28 0x0 0x0", "29 -", "8 x"}},
        {"u+x", {"8 u", "29 +", "8 x"}},
        {"\x01 \xE9t\xE9", {"29 \x01", "2", "8 \xE9t\xE9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens_of(c.text), c.tokens);
    }
}

TEST(Tokenizer, WideText) {
    // A character above 255 keeps its low 8 bits: U+0141 gives 0x41.
    std::vector<std::uint8_t> text = wide("a");
    text.insert(text.end(), {0x41, 0x01, 'b', 0x00, ' ', 0x00, '5', 0x00});
    EXPECT_EQ(tokens_of(text), (std::vector<std::string>{"8 aAb", "2", "25 5 0 0 0"}));

    // A last lone byte is the end of the text.
    text = wide("p {");
    text.push_back('}');
    EXPECT_EQ(tokens_of(text), (std::vector<std::string>{"8 p", "2", "29 {"}));

    // FF FE and nothing else, or a lone byte after it: no token.
    EXPECT_EQ(tokens_of(std::vector<std::uint8_t>{0xFF, 0xFE}), std::vector<std::string>{});
    EXPECT_EQ(tokens_of(std::vector<std::uint8_t>{0xFF, 0xFE, 'a'}), std::vector<std::string>{});
    // FE FF is not a byte-order mark here: two name bytes.
    EXPECT_EQ(tokens_of(std::vector<std::uint8_t>{0xFE, 0xFF}), std::vector<std::string>{"8 \xFE\xFF"});
}

TEST(Tokenizer, LongTextsKeep2048Bytes) {
    quorbel::test::CssRecorder sink;
    const std::string name(2049, 'n');
    const std::string text = name + " \"" + std::string(3000, 's') + "\"";
    Parser parser(quorbel_format::as_bytes(text), sink);
    ASSERT_TRUE(parser.next_token());
    EXPECT_EQ(parser.token().kind, TokenKind::Ident);
    EXPECT_EQ(parser.token().text(), std::string(2048, 'n'));
    EXPECT_EQ(parser.token().full_length, 2049u);
    ASSERT_TRUE(parser.next_token());
    ASSERT_TRUE(parser.next_token());
    EXPECT_EQ(parser.token().kind, TokenKind::String);
    EXPECT_EQ(parser.token().length, 2048u);
    EXPECT_EQ(parser.token().full_length, 3000u);
}

TEST(Tokenizer, BlanksAfterHashAndBang) {
    const std::size_t most = Parser::MAX_SKIPPED_BLANKS;
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> first_tokens;
    };
    const Case cases[] = {
        {"# and the most blanks", "#" + std::string(most, ' ') + "fff", {"9 fff"}},
        {"# and one blank more", "#" + std::string(most + 1, ' ') + "fff", {"29 #", "2", "8 fff"}},
        {"! and the most blanks", "!" + std::string(most, '\n') + "important", {"16"}},
        // One blank more: the blanks are read again as tokens after the `!`.
        {"! and one blank more", "!" + std::string(most + 1, '\n') + "important", {"29 !", "2", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::test::CssRecorder sink;
        Parser parser(quorbel_format::as_bytes(c.text), sink);
        std::vector<std::string> tokens;
        while (tokens.size() < c.first_tokens.size() && parser.next_token()) tokens.push_back(describe(parser.token()));
        EXPECT_EQ(tokens, c.first_tokens);
    }
}

struct Placed {
    std::uint32_t kind, line, column, start, end;
    bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << "{" << p.kind << ", " << p.line << ", " << p.column << ", " << p.start << ", " << p.end << "}";
}

std::vector<Placed> placed(const std::vector<std::uint8_t>& bytes) {
    quorbel::test::CssRecorder sink;
    Parser parser(bytes, sink);
    std::vector<Placed> out;
    while (parser.next_token()) {
        const Token& t = parser.token();
        out.push_back({static_cast<std::uint32_t>(t.kind), t.line, t.column, t.start, t.end});
    }
    return out;
}

TEST(Tokenizer, LinesColumnsAndOffsets) {
    const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    // CR LF is one break, a lone CR or LF one each.
    EXPECT_EQ(placed(bytes("a\r\nb\rc\n\nd")),
              (std::vector<Placed>{{8, 1, 1, 0, 1}, {2, 1, 2, 1, 2}, {2, 1, 3, 2, 3}, {8, 2, 1, 3, 4},
                                   {2, 2, 2, 4, 5}, {8, 3, 1, 5, 6}, {2, 3, 2, 6, 7}, {2, 4, 1, 7, 8},
                                   {8, 5, 1, 8, 9}}));
    // A token starts before the comment skipped on the way to it, but its line and column are
    // those of its first character.
    EXPECT_EQ(placed(bytes("a /*\n*/bc")), (std::vector<Placed>{{8, 1, 1, 0, 1}, {2, 1, 2, 1, 2}, {8, 2, 3, 2, 9}}));
    // The blanks read after `!` and stepped back keep their first line and column.
    EXPECT_EQ(placed(bytes("!\n x")),
              (std::vector<Placed>{{29, 1, 1, 0, 1}, {2, 1, 2, 1, 2}, {2, 2, 1, 2, 3}, {8, 2, 2, 3, 4}}));
    // In a wide text columns count units and offsets count bytes from the start, FF FE included.
    EXPECT_EQ(placed(wide("a\nbc")), (std::vector<Placed>{{8, 1, 1, 2, 4}, {2, 1, 2, 4, 6}, {8, 2, 1, 6, 10}}));
}

}  // namespace

namespace {

// A token with everything the parser reads of it, its offsets as bytes of the characters (a
// wide text's FF FE left out, two bytes a unit counted as one).
struct Read {
    std::string describe;
    std::uint32_t full_length, line, column, start, end;
    bool operator==(const Read&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << "{" << r.describe << ", " << r.full_length << ", " << r.line << ":" << r.column << ", " << r.start
              << "-" << r.end << "}";
}

std::vector<Read> read_all(const std::vector<std::uint8_t>& bytes, bool wide_text) {
    quorbel::test::CssRecorder sink;
    Parser parser(bytes, sink);
    std::vector<Read> out;
    const auto unit = [&](std::uint32_t offset) { return wide_text ? (offset - 2) / 2 : offset; };
    while (parser.next_token()) {
        const Token& t = parser.token();
        out.push_back({describe(t), t.full_length, t.line, t.column, unit(t.start), unit(t.end)});
    }
    return out;
}

}  // namespace

// A text of one byte per character is read by runs (names, comments, line breaks), a wide text
// one character at a time: both give the same tokens at the same lines and columns.
TEST(Tokenizer, OneByteTextsReadAsWideTextsDo) {
    const std::string cases[] = {
        "a\r\nb\rc\n\nd",
        "x\r",
        "x\r\r\ny\n\rz\r\r",
        "h1 { color: red } /* one\r\n two */ p.c-1_x/y@z`w { }",
        "a/**/b/***/c/* ** * /**/d",
        "a /* not closed\n\n",
        "a /* ends on a star *",
        "a /* ends on stars **",
        "p\\41 b\\\\c\\\nd \\31 23 x",
        "na\xE9me \xFF\xFE\x80 -x- _y",
        std::string(2047, 'n') + "\\41\\42 " + std::string(5000, 'm') + "(" + std::string(10, 'k'),
        "a \t\n\f\r\n  b" + std::string(300, ' ') + "\n\n c" + std::string(40, '\n'),
        "12px 1.5em .5 3% 4abc U+0-7F url( a.png ) @media !  important #fff ~= |=",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        const auto one = read_all(bytes, false);
        EXPECT_EQ(one, read_all(wide(text), true));
        EXPECT_FALSE(one.empty());
    }
}
