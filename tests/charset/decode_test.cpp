#include "charset/decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/bytes.hpp"

using quorbel::charset::decode_page_bytes;
using quorbel::charset::decode_text;
using quorbel::charset::Settled;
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
         "\uFFFD\uFFFDA?", UTF8},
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
        {"charset=utf8 is UTF-8", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">\xC3\xA9\xFF",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">\u00E9\uFFFD", UTF8},
        {"a value in blanks", "<meta charset=\" utf-8 \">\xC3\xA9\xFF", "<meta charset=\" utf-8 \">\u00E9\uFFFD", UTF8},
        {"a declaration in a comment declares nothing",
         "<!-- " + META + " -->\xC3\xA9\xE9", "<!-- " + META + " -->\u00C3\u00A9\u00E9", LATIN1},
        {"a table charset", "<meta charset=koi8-r>\xF0\xD2\xC9\xD7\xC5\xD4", "<meta charset=koi8-r>\u041F\u0440\u0438\u0432\u0435\u0442",
         LATIN1},
        {"stray bytes in UTF-8 text", "<p>Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9C \xE9</p>",
         "<p>Caf\u00E9 na\u00EFve \u2014 \u201C \uFFFD</p>", UTF8},
        {"a blank after the equals sign", "<meta http-equiv=content-type content=\"charset= utf-8\">",
         "<meta http-equiv=content-type content=\"charset= utf-8\">", LATIN1},
        {"a tag ends at its first >", "<meta http-equiv=\"content-type\"><p content=\"charset=utf-8\">",
         "<meta http-equiv=\"content-type\"><p content=\"charset=utf-8\">", LATIN1},
        {"a later tag declares it", "<meta name=x>" + META, "<meta name=x>" + META, UTF8},
        {"0x80-0x9F are windows-1252", "\x93q\x94 \x80\x96\x9F\x85\xA0\xFF",
         "\u201Cq\u201D \u20AC\u2013\u0178\u2026\u00A0\u00FF", LATIN1},
        {"the five undefined bytes are the C1 controls of their value", "\x81\x8D\x8F\x90\x9D",
         "\u0081\u008D\u008F\u0090\u009D", LATIN1},
        {"the bytes around them are unchanged", "\x7F\xA0\xE9", "\x7F\u00A0\u00E9", LATIN1},
        // A NUL as the css engine's reader decodes it: kept in 8 bits (the tokenizer drops it from
        // text and values), "?" in any other reading.
        {"8 bits keep a NUL", std::string("a\0b\x81\0", 5), std::string("a\0b\u0081\0", 6), LATIN1},
        {"a NUL behind a UTF-8 mark is ?", std::string("\xEF\xBB\xBF" "a\0\xC3\xA9", 7), "a?\u00E9", UTF8},
        {"a NUL of a page declared UTF-8 is ?", META + std::string("a\0b", 3), META + "a?b", UTF8},
        {"a NUL of a page found UTF-8 is ?", std::string("a\0\xC3\xA9\xE9\xC3\xA9\xC3\xA9\xC3\xA9", 11),
         "a?\u00E9\uFFFD\u00E9\u00E9\u00E9", UTF8},
        {"a NUL of a table charset is ?", std::string("<meta charset=koi8-r>\xF0\0", 23), "<meta charset=koi8-r>\u041F?",
         LATIN1},
        {"a NUL unit of a UTF-16 page is ?", std::string("\xFF\xFE" "a\0\0\0", 6), "a?", UTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = decode_page_bytes(bytes_of(c.bytes));
        EXPECT_EQ(page.text, c.text);
        EXPECT_EQ(page.charset, c.charset);
    }
}

TEST(DecodePageBytes, TheWholeHeadIsSearched) {
    // A long title puts the declaration far into the page.
    const std::string page = "<html><head><title>" + std::string(5000, 'x') + "</title>" + META + "</head><body>\xC3\xA9\xE9";
    const auto read = decode_page_bytes(bytes_of(page));
    EXPECT_EQ(read.charset, UTF8);
    EXPECT_TRUE(read.text.ends_with("<body>\u00E9\uFFFD"));
}

// One page in each charset the program has a decoding table for, holding letters Latin-1 lacks,
// declared in the http-equiv form: every letter reads back.
TEST(DecodePageBytes, EveryTableCharset) {
    const struct {
        const char* charset;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ISO-8859-2", "\x5A\x61\xBF\xF3\xB3\xE6\x20\x67\xEA\xB6\x6C\xB1", "Zażółć gęślą"},
        {"ISO-8859-3", "\xA1\x61\xF5\x61\x72\x20\xE5\x69\x72\x6B\x75", "Ħaġar ċirku"},
        {"ISO-8859-4", "\xD3\xBA\xF3\x69\x73\x20\xB3\xFE\xF3\x69\x73", "Ķēķis ŗūķis"},
        {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2\x20\xDC\xD8\xE0", "Привет мир"},
        {"ISO-8859-6", "\xE5\xD1\xCD\xC8\xC7", "مرحبا"},
        {"ISO-8859-7", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"},
        {"ISO-8859-8", "\xF9\xEC\xE5\xED", "שלום"},
        {"ISO-8859-9", "\xDE\x69\xFE\x6C\x69\x20\xF0\xFC\x7A\x65\x6C", "Şişli ğüzel"},
        {"ISO-8859-15", "\xA4\x20\xBC\x75\x76\x72\x65\x20\xA6\xE1\x72\x6B\x61", "€ Œuvre Šárka"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4\x20\xCD\xC9\xD2", "Привет мир"},
        {"KOI8-U", "\xF0\xD2\xC9\xD7\xA6\xD4\x20\xAD\xC1\xCE\xCF\xCB", "Привіт ґанок"},
        {"windows-1250", "\x5A\x61\xBF\xF3\xB3\xE6\x20\x67\xEA\x9C\x6C\xB9", "Zażółć gęślą"},
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2\x20\xEC\xE8\xF0", "Привет мир"},
        {"windows-1253", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"},
        {"windows-1254", "\xDE\x69\xFE\x6C\x69\x20\xF0\xFC\x7A\x65\x6C", "Şişli ğüzel"},
        {"windows-1255", "\xF9\xEC\xE5\xED", "שלום"},
        {"windows-1256", "\xE3\xD1\xCD\xC8\xC7", "مرحبا"},
        {"windows-1257", "\xCD\xE7\xED\x69\x73\x20\xBA\xFB\xED\x69\x73", "Ķēķis ŗūķis"},
        {"windows-1258", "\xD0\xFD\x20\xF5\x20\xFE", "Đư ơ ₫"},
        {"windows-874", "\xCA\xC7\xD1\xCA\xB4\xD5", "สวัสดี"},
        {"Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67", "日本語のテキスト"},
        {"EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8", "日本語のテキスト"},
        {"EUC-KR", "\xB8\xF0\xB5\xE2\x20\xC1\xF6\xBD\xC3\xBE\xEE", "모듈 지시어"},
        {"GB2312", "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", "中文文本"},
        {"GBK", "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", "中文文本"},
        {"GB18030", "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", "中文文本"},
        {"Big5", "\xA4\xA4\xA4\xE5\xA4\xE5\xA5\xBB", "中文文本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string head = std::string("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                                 c.charset + "\"></head><body><p>";
        const auto read = decode_page_bytes(bytes_of(head + c.bytes + "</p>"));
        EXPECT_EQ(read.choice.settled, Settled::Declared);
        EXPECT_EQ(read.text, head + c.text + "</p>");
    }
}

TEST(ChooseCharset, Cases) {
    const struct {
        const char* name;
        std::string page;
        Settled settled;
        quorbel::charset::CharsetMib mib;
        std::optional<std::string> unreadable;
        std::size_t strays;
    } cases[] = {
        {"nothing", "<p>a</p>", Settled::EightBit, 0, {}, 0},
        {"a UTF-16 mark", "\xFF\xFE<\x00", Settled::Mark, 1014, {}, 0},
        {"a UTF-8 mark", "\xEF\xBB\xBF<p>", Settled::Mark, 106, {}, 0},
        {"a charset attribute", "<meta charset=\"koi8-r\">", Settled::Declared, 2084, {}, 0},
        {"in capitals, blanks, single quotes", "<META CHARSET = ' KOI8-R '>", Settled::Declared, 2084, {}, 0},
        {"the http-equiv form", "<meta http-equiv=Content-Type content=\"text/html; charset=euc-kr\">",
         Settled::Declared, 38, {}, 0},
        {"a quoted parameter", "<meta http-equiv=content-type content='text/html; charset=\"big5\"'>", Settled::Declared,
         2026, {}, 0},
        {"utf8 is UTF-8", "<meta charset=utf8>", Settled::Declared, 106, {}, 0},
        {"a name the converter's search misses", "<meta charset=GBK>", Settled::Declared, 113, {}, 0},
        {"latin1", "<meta charset=latin1>\xC3\xA9", Settled::Declared, 4, {}, 0},
        {"the first declaration wins", "<meta charset=koi8-r><meta charset=utf-8>", Settled::Declared, 2084, {}, 0},
        {"after a long title", "<title>" + std::string(5000, 'x') + "</title><meta charset=koi8-r>", Settled::Declared,
         2084, {}, 0},
        {"in a comment", "<!-- <meta charset=koi8-r> --><p>", Settled::EightBit, 0, {}, 0},
        {"in a description", "<meta name=description content=\"text/html; charset=koi8-r\">", Settled::EightBit, 0,
         {}, 0},
        {"in the title", "<title><meta charset=koi8-r></title>", Settled::EightBit, 0, {}, 0},
        {"in a script", "<script>x='<meta charset=koi8-r>'</script>", Settled::EightBit, 0, {}, 0},
        {"after <body>", "<head></head><body><meta charset=koi8-r>", Settled::EightBit, 0, {}, 0},
        {"after an element of the body", "<p>a</p><meta charset=koi8-r>", Settled::EightBit, 0, {}, 0},
        {"after text", "a <meta charset=koi8-r>", Settled::EightBit, 0, {}, 0},
        {"an unreadable charset, then a readable one", "<meta charset=x-bogus><meta charset=koi8-r>",
         Settled::Declared, 2084, {}, 0},
        {"an unreadable charset alone, UTF-8 bytes", "<meta charset=IBM850>\xC3\xA9", Settled::Found, 106,
         "IBM850", 0},
        {"UTF-16 without a mark", "<meta charset=utf-16>", Settled::EightBit, 0, "utf-16", 0},
        {"UTF-8 with one stray in five", "Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9C \xE9", Settled::Found,
         106, {}, 1},
        {"UTF-8 with one stray in four", "Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE9", Settled::EightBit, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quorbel::charset::PageChoice choice = quorbel::charset::choose_charset(bytes_of(c.page));
        EXPECT_EQ(choice.settled, c.settled);
        EXPECT_EQ(choice.mib, c.mib);
        EXPECT_EQ(choice.unreadable, c.unreadable);
        EXPECT_EQ(choice.strays, c.strays);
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
    const auto as_utf8 = [](const std::string& page) {
        return quorbel::charset::read_as_utf8(quorbel::charset::choose_charset(bytes_of(page)), bytes_of(page));
    };
    EXPECT_FALSE(as_utf8("<meta charset=koi8-r>\xC3\xA9"));
    EXPECT_TRUE(as_utf8("<meta charset=utf-8>\xC3\xA9"));
    EXPECT_FALSE(as_utf8("<meta charset=utf-8>\xC3\xA9\xFF"));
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
