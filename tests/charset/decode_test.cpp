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
        {"charset alone", "<meta charset=\"utf-8\">\xC3\xA9", "<meta charset=\"utf-8\">\u00C3\u00A9", LATIN1},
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
    const std::string inside = std::string(4096 - tag.size(), ' ') + tag + "\">\xC3\xA9";
    EXPECT_EQ(decode_page_bytes(bytes_of(inside)).charset, UTF8);
    // One byte later the last "8" lies outside.
    const std::string across = " " + inside;
    const auto page = decode_page_bytes(bytes_of(across));
    EXPECT_EQ(page.charset, LATIN1);
    EXPECT_TRUE(page.text.ends_with("\">\u00C3\u00A9"));
    // A sequence cut at the window's end is replaced in the head only: the page still reads it.
    const std::string cut = META + std::string(4095 - META.size(), ' ') + "\xC3\xA9";
    EXPECT_EQ(decode_page_bytes(bytes_of(cut)).text, META + std::string(4095 - META.size(), ' ') + "\u00E9");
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
