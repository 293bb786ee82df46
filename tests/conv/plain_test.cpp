// Text pages: line ends, tabs, the write buffer, titles from file names, and the page itself.

#include "conv/plain.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/converter.hpp"
#include "support/results.hpp"

namespace {

namespace qf = quorbel_format;
namespace b = quorbel::css::builder;
namespace plain = quorbel::conv::plain;
using quorbel::conv::Converter;
using quorbel::conv::TextPageSettings;
using quorbel::test::error_of;

constexpr std::uint8_t P = plain::PROCESS_LINE_BREAKS;
constexpr std::uint8_t C = plain::CONVERT_SINGLE_LINE_BREAKS;

// A text written as its characters separated by blanks: CR, LF, TAB and NUL name those
// controls, SP a space and SPn n spaces; any other word stands for itself.
std::string text_of(std::string_view words) {
    std::string out;
    while (!words.empty()) {
        const std::size_t end = std::min(words.find(' '), words.size());
        const std::string_view w = words.substr(0, end);
        words.remove_prefix(std::min(end + 1, words.size()));
        if (w == "CR") out += '\r';
        else if (w == "LF") out += '\n';
        else if (w == "TAB") out += '\t';
        else if (w == "NUL") out += '\0';
        else if (w == "SP") out += ' ';
        else if (w.starts_with("SP")) out.append(std::stoul(std::string(w.substr(2))), ' ');
        else out += w;
    }
    return out;
}

std::string text_written(const b::DocumentBuilder& builder) {
    return {builder.text.begin(), builder.text.end()};
}

// A converter with the text-page settings given and the document charset fixed.
std::unique_ptr<Converter> converter_with(TextPageSettings settings, std::uint32_t charset = 0) {
    auto converter = std::make_unique<Converter>(quorbel::ListOptions::defaults());
    converter->text_page = settings;
    converter->builder.document_charset = charset;
    return converter;
}

// The text as both writers give it (8-bit and 16-bit input, document charset 0 keeping each
// unit as a byte); a difference between the two fails the test.
std::string written(std::uint8_t options, std::uint32_t width, std::string_view words) {
    const std::string in = text_of(words);
    auto bytes = converter_with({options, width, 10});
    EXPECT_TRUE(plain::write_text(*bytes, qf::as_bytes(in)).has_value());
    std::u16string units;
    for (const char c : in) units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    auto wide = converter_with({options, width, 10});
    EXPECT_TRUE(plain::write_text(*wide, units).has_value());
    EXPECT_EQ(text_written(bytes->builder), text_written(wide->builder)) << "the 8-bit and 16-bit writers differ";
    return text_written(bytes->builder);
}

TEST(TextPageWriter, LineEndsUnderTheFourSettings) {
    struct Case {
        std::uint8_t options;
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        // Both off: copied, NULs dropped.
        {0, "a CR LF b", "a CR LF b"},
        {0, "a NUL b LF LF", "a b LF LF"},
        // ProcessLineBreaks alone (the defaults).
        {P, "a CR LF b", "a LF b"},
        {P, "a CR b", "a LF b"},
        {P, "a LF b", "a LF b"},
        {P, "a LF CR b", "a LF LF b"},
        {P, "a CR CR b", "a LF LF b"},
        {P, "a CR NUL LF b", "a LF LF b"},
        {P, "a CR x LF b", "a LF x LF b"},
        // ConvertSingleLineBreaks alone.
        {C, "a CR LF b", "a SP b"},
        {C, "a LF CR b", "a SP b"},
        {C, "a CR b", "a SP b"},
        {C, "a CR CR b", "a CR CR b"},
        {C, "a CR LF CR LF b", "a CR LF CR LF b"},
        {C, "a CR LF LF b", "a CR CR LF b"},
        {C, "a LF CR LF b", "a CR CR LF b"},
        {C, "a LF TAB b", "a LF SP8 b"},
        {C, "a LF", "a"},
        {C, "a LF LF", "a LF LF"},
        {C, "LF b", "SP b"},
        {C, "a LF LF LF b", "a LF LF LF b"},
        {C, "a CR LF", "a"},
        // Both on.
        {P | C, "a LF CR b", "a LF LF b"},
        {P | C, "a CR LF b", "a SP b"},
        {P | C, "a CR LF CR LF CR LF b", "a LF LF LF b"},
        {P | C, "a LF SP LF b", "a SP3 b"},
        {P | C, "a CR NUL LF b", "a LF LF b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " with options " + std::to_string(c.options));
        EXPECT_EQ(written(c.options, 8, c.in), text_of(c.out));
    }
}

TEST(TextPageWriter, TabStops) {
    struct Case {
        std::uint8_t options;
        std::uint32_t width;
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {P, 8, "a b TAB c", "a b SP6 c"},
        // The column after the first tab is 9, one past the stop.
        {P, 8, "a b TAB c TAB d", "a b SP6 c SP6 d"},
        {P, 8, "TAB TAB x", "SP15 x"},
        {P, 8, "a LF TAB x", "a LF SP8 x"},
        // The space written for a single line end does not count.
        {C, 8, "a LF b TAB x", "a SP b SP7 x"},
        {P, 1, "a TAB TAB b", "a SP SP b"},
        {P, 0, "a TAB b", "a b"},
        // A dropped tab leaves a pending line end alone.
        {C, 0, "a LF TAB b", "a SP b"},
        {P, 4, "abcd TAB x", "abcd SP4 x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " width " + std::to_string(c.width));
        EXPECT_EQ(written(c.options, c.width, c.in), text_of(c.out));
    }
}

// The buffer holds 511 units: a surrogate pair split between two buffers is encoded as two
// lone halves, and a lone high surrogate at the end of a piece has no windows-1252 result.
TEST(TextPageWriter, WritesThroughABufferOf511Units) {
    const auto text_with_pair_at = [](std::size_t at, std::size_t size) {
        std::u16string units(size, u'x');
        units[at] = 0xD83D;
        units[at + 1] = 0xDE00;
        return units;
    };
    const std::string unencoded = "FUN_10019a00: a builder slot met a case whose code is not established (css/builder)";
    struct Case {
        std::string_view name;
        std::size_t pair_at;
        std::optional<std::size_t> tab_at;
        std::string_view error;
        std::size_t text_size;
    };
    const Case cases[] = {
        {"pair inside the first buffer", 509, {}, "ok", 1099},  // the pair is one "?"
        {"pair across the first and second buffers", 510, {}, unencoded, 0},
        {"pair across the second and third buffers", 1021, {}, unencoded, 511},
        // 505 letters, then a tab of 7 spaces that does not fit: the first buffer holds the
        // letters alone, the second the spaces and the units up to 1009.
        {"a tab that does not fit starts the next buffer", 1009, 505, unencoded, 505},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string units = text_with_pair_at(c.pair_at, 1100);
        if (c.tab_at) units[*c.tab_at] = u'\t';
        auto converter = converter_with({P, 8, 10}, b::MIB_WINDOWS_1252);
        EXPECT_EQ(error_of(plain::write_text(*converter, units)), c.error);
        EXPECT_EQ(converter->builder.text.size(), c.text_size);
    }
}

TEST(TextPageWriter, TextWithoutEncodingIsRefused) {
    auto bytes = converter_with({P, 8, 10}, 17);
    EXPECT_EQ(error_of(plain::write_text(*bytes, qf::as_bytes("a"))),
              "FUN_100199e0: a builder slot met a case whose code is not established (css/builder)");
    auto units = converter_with({P, 8, 10}, 17);
    EXPECT_EQ(error_of(plain::write_text(*units, u"a")),
              "FUN_10019a00: a builder slot met a case whose code is not established (css/builder)");
}

TEST(TextPageWriter, OneGroupAndOneStyleAroundTheText) {
    auto converter = converter_with({P | plain::PREFORMATTED | plain::USE_MONOSPACE_FONT, 8, 12});
    b::DocumentBuilder& builder = converter->builder;
    builder.text = {'z'};
    ASSERT_TRUE(plain::write_text(*converter, qf::as_bytes("abc")).has_value());
    ASSERT_EQ(builder.groups.records.size(), 1u);
    EXPECT_EQ(builder.groups.records[0], (b::GroupRecord{b::NONE, 1, 4, 0, 0, 0}));
    EXPECT_EQ(builder.groups.depth, 0u);
    // The paragraph format: the preformatted flag; the character format: the monospace
    // family and the size given.
    b::ParagraphFormat paragraph{};
    paragraph[0] = 0x08;
    b::CharacterFormat character{};
    character[1] = 0x10;
    character[4] = 12;
    ASSERT_EQ(builder.paragraph_formats.records.size(), 2u);
    EXPECT_EQ(builder.paragraph_formats.records[1], paragraph);
    ASSERT_EQ(builder.character_formats.records.size(), 2u);
    EXPECT_EQ(builder.character_formats.records[1], character);
    // Style tag 3 while the text is written, popped again after it.
    EXPECT_EQ(builder.style, (b::StyleFrame{0, 0, 0}));
    EXPECT_TRUE(builder.style_stack.empty());

    // Without the options: the default paragraph format and size 10, even with a size given.
    auto plain_converter = converter_with({P, 8, 12});
    ASSERT_TRUE(plain::write_text(*plain_converter, qf::as_bytes("abc")).has_value());
    EXPECT_EQ(plain_converter->builder.paragraph_formats.records.size(), 1u);
    EXPECT_EQ(plain_converter->builder.character_formats.records.size(), 1u);
}

TEST(TextPageTitle, FromTheFileName) {
    const std::pair<std::string_view, std::u16string_view> cases[] = {
        {"file:///docs/readme.txt", u"readme"},
        {"file:///docs/notes.markdown", u"notes.markdown"},
        {"file:///docs/my%20notes.txt", u"my%20notes"},
        {"file:///docs/a.b.c", u"a.b"},
        {"file:///docs/archive.tar.gz", u"archive.tar"},
        {"file:///docs/data.text", u"data"},
        {"file:///docs/data.texts", u"data.texts"},
        {"file:///c:\\docs\\win.txt", u"win"},
        {"file:///docs/abcdefghijklmnopqrstuvwxyz0123456789ABCD.txt", u"abcdefghijklmnopqrstuvwxyz012345"},
        {"file:///docs/", u""},
        {"file:///docs/.txt", u""},
        {"file:///docs/caf\xc3\xa9.txt", u"caf\u00c3\u00a9"},
    };
    for (const auto& [address, title] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(plain::title_of(address), title);
    }
}

TEST(TextPage, EightBitPageIsTitledFromItsName) {
    const std::string address = "file:///docs/readme.txt";
    auto converter = quorbel::test::converter_for({address});
    converter->page_charset = 5;
    ASSERT_EQ(error_of(plain::convert_page(*converter, qf::as_bytes("caf\xe9\r\nx"), address, 0, 0)), "ok");
    EXPECT_EQ(converter->page_charset, 0u);
    EXPECT_EQ(quorbel::test::title_record(*converter), u"readme");
    EXPECT_EQ(converter->builder.document_charset, b::MIB_WINDOWS_1252);
    EXPECT_EQ(text_written(converter->builder), "caf\xe9\nx");
    EXPECT_EQ(converter->builder.page.marker, 0u);
}

TEST(TextPage, Utf8PageGetsNoTitle) {
    const std::string address = "file:///docs/readme.txt";
    auto converter = quorbel::test::converter_for({address});
    ASSERT_EQ(error_of(plain::convert_page(*converter, qf::as_bytes("caf\xc3\xa9"), address, 0, 106)), "ok");
    EXPECT_EQ(converter->page_charset, 106u);
    EXPECT_EQ(quorbel::test::title_record(*converter), u"(none)");
    EXPECT_EQ(converter->builder.document_charset, b::MIB_UTF8);
    EXPECT_EQ(text_written(converter->builder), "caf\xc3\xa9");
}

TEST(TextPage, EmptyPageTakesTheEightBitRoad) {
    const std::string address = "file:///docs/empty.txt";
    auto converter = quorbel::test::converter_for({address});
    ASSERT_EQ(error_of(plain::convert_page(*converter, {}, address, 0, 106)), "ok");
    EXPECT_EQ(converter->page_charset, 0u);
    EXPECT_EQ(quorbel::test::title_record(*converter), u"empty");
    EXPECT_TRUE(converter->builder.text.empty());
    // Begun with charset 0: the document charset is windows-1252.
    EXPECT_EQ(converter->builder.document_charset, b::MIB_WINDOWS_1252);
}

TEST(TextPage, Refusals) {
    struct Case {
        std::string_view name;
        std::string_view address;
        std::string_view registered;
        std::uint32_t charset;
        std::string_view error;
    };
    const Case cases[] = {
        {"web page", "http://example.com/a.txt", "http://example.com/a.txt", 0,
         "FUN_100105f0: a page name other than a file URL"},
        {"charset the decoder refuses", "file:///a.txt", "file:///a.txt", 2252,
         "FUN_10001d50: a conversion other than UTF-8 to UTF-16 in the machine order"},
        {"UTF-16", "file:///a.txt", "file:///a.txt", 1015,
         "FUN_100048e0: a UTF-16 byte order mark (the conversion between 16-bit orders)"},
        {"page never registered", "file:///a.txt", "file:///b.txt", 0, "0x85010001"},
        {"page never registered, UTF-8", "file:///a.txt", "file:///b.txt", 106, "0x85010001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto converter = quorbel::test::converter_for({c.registered});
        EXPECT_EQ(error_of(plain::convert_page(*converter, qf::as_bytes("x"), c.address, 0, c.charset)), c.error);
    }
}

TEST(TextPage, PageBegunTwiceIsRefused) {
    const std::string address = "file:///a.txt";
    auto converter = quorbel::test::converter_for({address});
    ASSERT_TRUE(plain::convert_page(*converter, qf::as_bytes("x"), address, 0, 0).has_value());
    EXPECT_EQ(error_of(plain::convert_page(*converter, qf::as_bytes("x"), address, 0, 0)), "0x85010002");
}

}  // namespace
