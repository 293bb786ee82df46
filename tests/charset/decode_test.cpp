#include "charset/decode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/bytes.hpp"

using quorbel::charset::decode_page_bytes;
using quorbel::charset::decode_text;
using quorbel::cli::PageCharset;
using quorbel::test::bytes_of;

namespace {

constexpr PageCharset UTF8 = PageCharset::Utf8;
constexpr PageCharset LATIN1 = PageCharset::Latin1;

const std::string META = R"(<meta http-equiv="content-type" content="text/html; charset=utf-8">)";

}  // namespace

TEST(DecodePageBytes, Cases) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        PageCharset charset;
    };
    const Case cases[] = {
        {"an empty file", "", "", LATIN1},
        {"FF FE alone", "\xFF\xFE", "", UTF8},
        {"a UTF-16 page", std::string("\xFE\xFF\x00\xE9", 4), "\u00E9", UTF8},
        {"a UTF-8 mark, invalid bytes replaced", "\xEF\xBB\xBF" "A\xFF\xC3\xA9", "A\uFFFD\u00E9", UTF8},
        {"a UTF-8 mark before FF FE reads UTF-8", std::string("\xEF\xBB\xBF\xFF\xFE" "A\x00", 7),
         std::string("\uFFFD\uFFFDA\x00", 8), UTF8},
        {"a meta tag in capitals",
         "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\"></HEAD>\xC3\xA9",
         "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\"></HEAD>\u00E9", UTF8},
        {"the three texts in any order", "<meta charset=utf-8 content-type http-equiv>\xE2\x80\x9C",
         "<meta charset=utf-8 content-type http-equiv>\u201C", UTF8},
        {"the whole page read as UTF-8 with replacements", META + "\xC3\xA9\xFF", META + "\u00E9\uFFFD", UTF8},
        {"a charset attribute naming UTF-8", "<meta charset=\"utf-8\">\xC3\xA9\xFF", "<meta charset=\"utf-8\">\u00E9\uFFFD",
         UTF8},
        {"a charset attribute naming latin1 keeps 8 bits", "<meta charset='latin1'>\xC3\xA9",
         "<meta charset='latin1'>\u00C3\u00A9", LATIN1},
        {"a http-equiv naming windows-1252 keeps 8 bits",
         "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1252\">\xC3\xA9",
         "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1252\">\u00C3\u00A9", LATIN1},
        {"no declaration, UTF-8 throughout", "<p>Caf\xC3\xA9 \xE2\x80\x94</p>", "<p>Caf\u00E9 \u2014</p>", UTF8},
        {"an unknown charset name is no declaration", "<meta charset=x-bogus>\xC3\xA9", "<meta charset=x-bogus>\u00E9",
         UTF8},
        {"one byte that is no UTF-8 keeps 8 bits", "<p>Caf\xC3\xA9 \xE9</p>", "<p>Caf\u00C3\u00A9 \u00E9</p>", LATIN1},
        {"ASCII alone is latin1", "<p>Cafe</p>", "<p>Cafe</p>", LATIN1},
        {"charset=utf8", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">", LATIN1},
        {"a blank after the equals sign", "<meta http-equiv=content-type content=\"charset= utf-8\">",
         "<meta http-equiv=content-type content=\"charset= utf-8\">", LATIN1},
        {"a tag ends at its first >", "<meta http-equiv=\"content-type\"><p content=\"charset=utf-8\">",
         "<meta http-equiv=\"content-type\"><p content=\"charset=utf-8\">", LATIN1},
        {"a later tag declares it", "<meta name=x>" + META, "<meta name=x>" + META, UTF8},
        {"0x80-0x9F are windows-1252", "\x93q\x94 \x80\x96\x9F\x85\xA0\xFF",
         "\u201Cq\u201D \u20AC\u2013\u0178\u2026\u00A0\u00FF", LATIN1},
        {"the five undefined bytes become ?", "\x81\x8D\x8F\x90\x9D", "?????", LATIN1},
        {"the bytes around them are unchanged", "\x7F\xA0\xE9", "\x7F\u00A0\u00E9", LATIN1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = decode_page_bytes(bytes_of(c.bytes));
        EXPECT_EQ(page.text, c.text);
        EXPECT_EQ(page.charset, c.charset);
    }
}

TEST(DecodePageBytes, OnlyTheFirst4096BytesAreSearched) {
    // The declaration ends on the window's last byte, with no ">" after it inside the window:
    // the tag runs to the end of the window and still holds all three texts.
    const std::string tag = "<meta http-equiv=content-type content=charset=utf-8";
    // (The lone E9 keeps the page from being UTF-8 throughout.)
    const std::string inside = std::string(4096 - tag.size(), ' ') + tag + "\">\xC3\xA9\xE9";
    EXPECT_EQ(decode_page_bytes(bytes_of(inside)).charset, UTF8);
    // One byte later the last "8" lies outside.
    const std::string across = " " + inside;
    const auto page = decode_page_bytes(bytes_of(across));
    EXPECT_EQ(page.charset, LATIN1);
    EXPECT_TRUE(page.text.ends_with("\">\u00C3\u00A9\u00E9"));
    // A declaration of another charset past the window does not keep a page UTF-8 throughout
    // from being read as UTF-8.
    const std::string late = std::string(4096, ' ') + "<meta charset=latin1>\xC3\xA9";
    EXPECT_EQ(decode_page_bytes(bytes_of(late)).charset, UTF8);
    // A sequence cut at the window's end is replaced in the head only: the page still reads it.
    const std::string cut = META + std::string(4095 - META.size(), ' ') + "\xC3\xA9";
    EXPECT_EQ(decode_page_bytes(bytes_of(cut)).text, META + std::string(4095 - META.size(), ' ') + "\u00E9");
}

TEST(HeadCharset, TheMetaTagsOfTheFirst4096Bytes) {
    using quorbel::charset::HeadCharset;
    const struct {
        const char* name;
        std::string page;
        HeadCharset named;
    } cases[] = {
        {"nothing", "<p>a</p>", HeadCharset::None},
        {"a charset attribute", "<meta charset=\"utf-8\">", HeadCharset::Utf8},
        {"in capitals, blanks, single quotes", "<META CHARSET = 'UTF-8'>", HeadCharset::Utf8},
        {"a content parameter", "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">", HeadCharset::Utf8},
        {"another charset", "<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">",
         HeadCharset::Other},
        {"another charset after UTF-8", "<meta charset=utf-8><meta charset=windows-1252>", HeadCharset::Other},
        {"an unknown name", "<meta charset=utf8>", HeadCharset::None},
        {"no '='", "<meta charset utf-8>", HeadCharset::None},
        {"not a meta", "<p charset=latin1>", HeadCharset::None},
        {"a tag ends at its first >", "<meta name=x><p charset=latin1>", HeadCharset::None},
        {"past the window", std::string(4096, ' ') + "<meta charset=latin1>", HeadCharset::None},
        {"cut by the window's end", std::string(4096 - 19, ' ') + "<meta charset=latin1>", HeadCharset::None},
        {"the name ends in the window", std::string(4096 - 20, ' ') + "<meta charset=latin1>", HeadCharset::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quorbel::charset::head_charset(bytes_of(c.page)), c.named);
    }
}

TEST(Utf8Throughout, StrictUtf8WithAMultiByteCharacter) {
    const struct {
        const char* name;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"empty", "", false},
        {"ASCII alone", "plain text", false},
        {"two bytes", "caf\xC3\xA9", true},
        {"four bytes past a run of eight", "abcdefghij\xF0\x9F\x98\x80", true},
        {"a lone continuation byte", "abcdefgh\xA9", false},
        {"a lone windows-1252 byte", "caf\xE9", false},
        {"cut by the end", "a\xE2\x80", false},
        {"an overlong form", "\xC0\x80", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"NUL is UTF-8", std::string("\0\xC3\xA9", 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quorbel::charset::utf8_throughout(bytes_of(c.bytes)), c.utf8);
    }
    EXPECT_FALSE(quorbel::charset::found_utf8(bytes_of("<meta charset=koi8-r>\xC3\xA9")));
    EXPECT_TRUE(quorbel::charset::found_utf8(bytes_of("<meta charset=utf-8>\xC3\xA9")));
}

TEST(DecodeText, Cases) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"an empty file", "", ""},
        {"a UTF-8 mark alone", "\xEF\xBB\xBF", ""},
        {"FF FE alone", "\xFF\xFE", ""},
        {"little-endian with a last odd byte", std::string("\xFF\xFE" "A\x00\xE9\x00" "B", 7), "A\u00E9"},
        {"big-endian with a pair", std::string("\xFE\xFF\x00" "A\xD8\x3D\xDE\x00", 8), "A\U0001F600"},
        {"an unpaired high surrogate", std::string("\xFF\xFE\x3D\xD8" "A\x00", 6), "\uFFFDA"},
        {"an unpaired low surrogate", std::string("\xFF\xFE\x00\xDC\x3D\xD8", 6), "\uFFFD\uFFFD"},
        {"a UTF-8 mark before FF FE reads UTF-16", std::string("\xEF\xBB\xBF\xFF\xFE" "A\x00", 7), "A"},
        {"valid UTF-8 as it is", "\xEF\xBB\xBF\xC3\xA9", "\u00E9"},
        {"windows-1252 quotes", "\x93\x94", "\u201C\u201D"},
        {"undefined windows-1252 bytes keep their C1 code points", "\x81\x8D\x8F\x90\x9D\xE9",
         "\u0081\u008D\u008F\u0090\u009D\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_text(bytes_of(c.bytes)), c.text);
    }
}
