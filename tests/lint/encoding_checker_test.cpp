// The encoding checks of a page as the session judges it: the character and entity references
// the reader reads (H0410 to H0413), the bytes of the page in the reading the reader decided
// (H0401 to H0405), the count lines past the cap, and the choice of the reading.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dom/dom.hpp"
#include "lint/encoding.hpp"
#include "lint/encoding_checker.hpp"
#include "lint/session.hpp"
#include "support/bytes.hpp"

namespace lint = quorbel::lint;
namespace session = quorbel::lint::session;
namespace conv = quorbel::conv;
namespace dom = quorbel::dom;
namespace enc = quorbel::lint::encoding;
namespace qf = quorbel_format;
using lint::ByteReading;
using lint::Diagnostic;
using lint::MetaNote;
using quorbel::test::bytes_of;

namespace {

// PAGE_PATH below is what the diagnostics carry in `file` for a page at this address, so the two
// constants must change together.
constexpr std::string_view PAGE_URL = "file:///site/p.htm";
constexpr std::string_view PAGE_PATH = "site/p.htm";

// The H04xx diagnostics of a page judged by a session.
std::vector<Diagnostic> judged(std::string_view page_bytes) {
    // The page is given to the session as a view of this vector, so the vector has to stay a named
    // local until the diagnostics are taken.
    const std::vector<std::uint8_t> bytes = bytes_of(page_bytes);
    const std::vector<std::uint8_t> url = bytes_of(PAGE_URL);
    conv::ObservedPage page;
    page.outcome = conv::PageOutcome::Html;
    page.address = url;
    page.bytes = qf::ByteView(bytes);
    // A fresh session per call keeps one page's diagnostics and capped counts out of the next
    // case's expected list.
    session::Session s;
    s.judge_page(page);
    std::vector<Diagnostic> out;
    for (Diagnostic& d : s.take_ready()) {
        // Pages here have no DOCTYPE and draw diagnostics such as H0001, which would clutter the
        // lists. P0008 is let through beside the H04xx codes: no expected list holds it, so a page
        // that raised it would fail its case instead of passing unnoticed.
        if (d.code.starts_with("H04") || d.code == "P0008") out.push_back(std::move(d));
    }
    // The session, the page and its bytes end with this function, so what the diagnostics hold
    // must not point into them.
    return out;
}

// "CODE line:col message [field]" per diagnostic; the field is `bytes`, `entity` or `hidden`.
std::vector<std::string> brief(const std::vector<Diagnostic>& list) {
    // The order of the list is kept, so comparing the result with an expected list also checks the
    // order in which diagnostics come out.
    std::vector<std::string> lines;
    for (const Diagnostic& d : list) {
        std::string line(d.code);
        // A count line has no position. Without this test its optional would be read while empty;
        // with it, the text runs from the code straight to the message.
        if (d.position) line += " " + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
        line += " " + d.message;
        // Just the value of a field is written, not its key, so a renamed key passes here. The
        // tests of the count lines compare the keys themselves.
        for (const auto& [k, v] : d.fields) line += " [" + v + "]";
        lines.push_back(std::move(line));
    }
    return lines;
}

using Lines = std::vector<std::string>;

// Every diagnostic of a page judged by a session, as "CODE line:col message | excerpt".
Lines placed(std::string_view page_bytes) {
    // This takes the same steps as judged() but drops no code and prints the excerpt in place of
    // the fields. It serves the tests which must show that the markup checks see the decoded text
    // as well.
    const std::vector<std::uint8_t> bytes = bytes_of(page_bytes);
    const std::vector<std::uint8_t> url = bytes_of(PAGE_URL);
    conv::ObservedPage page;
    page.outcome = conv::PageOutcome::Html;
    page.address = url;
    page.bytes = qf::ByteView(bytes);
    session::Session s;
    s.judge_page(page);
    Lines lines;
    for (const Diagnostic& d : s.take_ready()) {
        std::string line(d.code);
        if (d.position) line += " " + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
        // A diagnostic without an excerpt ends in a bare " | ", so a missing excerpt and an empty
        // one look the same here.
        line += " " + d.message + " | " + d.excerpt.value_or("");
        lines.push_back(std::move(line));
    }
    return lines;
}

// This is a std::string, not a view, so that the cases can join page text to it with +.
const std::string UTF8_MARK = "\xEF\xBB\xBF";

}  // namespace

TEST(PageBytes, EdgeCases) {
    struct Case {
        const char* name;
        // Pages holding a NUL are built with an explicit length or with std::string(1, '\0'),
        // since a bare literal would end at its first NUL. The length has to be counted again
        // whenever such a literal changes.
        std::string page;
        Lines expected;
    };
    const Case cases[] = {
        {"odd UTF-16 page: NUL units, the lost byte, and no reference check",
         std::string("\xFE\xFF\x00<\x00\x00\x00&\x00" "f\x00o\x00o\x00\n\x00\x00\x00\x41\x42", 21),
         {"H0404 1:2 NUL character in the page", "H0404 2:1 NUL character in the page",
          "H0405 2:3 UTF-16 page of an odd length (21 bytes): its last byte is lost [42]"}},
        {"little-endian UTF-16 of a mark and one byte", std::string("\xFF\xFE\x41", 3),
         {"H0405 1:1 UTF-16 page of an odd length (3 bytes): its last byte is lost [41]"}},
        {"a page of UTF-8 that declares nothing, read as UTF-8: one H0402 per character",
         "<p>caf\xC3\xA9 \xF0\x9F\x98\x80",
         {"H0402 1:7 UTF-8 bytes C3 A9 (\u00E9) in a page that declares no charset [C3 A9]",
          "H0402 1:9 UTF-8 bytes F0 9F 98 80 (\U0001F600) in a page that declares no charset [F0 9F 98 80]"}},
        {"a page of UTF-8 read in 8 bits: one H0402 per character",
         "<meta charset=latin1><p>caf\xC3\xA9 \xF0\x9F\x98\x80",
         {"H0402 1:28 UTF-8 bytes C3 A9 (\u00E9) in a page read in 8 bits [C3 A9]",
          "H0402 1:31 UTF-8 bytes F0 9F 98 80 (\U0001F600) in a page read in 8 bits [F0 9F 98 80]"}},
        {"a charset= that declares nothing: read as UTF-8",
         "<meta name=description content='text/html; charset=koi8-r'><p>caf\xC3\xA9",
         {"H0402 1:66 UTF-8 bytes C3 A9 (\u00E9) in a page that declares no charset [C3 A9]"}},
        {"a page of UTF-8 that declares it, read as UTF-8", "<meta charset=utf-8><p>caf\xC3\xA9", {}},
        {"one stray E9 turns every H0402 off", "<p>caf\xC3\xA9 caf\xE9", {}},
        {"a lone 0x81", "<p>\x81", {"H0403 1:4 byte 0x81 is undefined in windows-1252 [81]"}},
        {"a character whose bytes hold 0x81 is not judged for H0403",
         "<meta charset=latin1><p>\xC2\x81",
         {"H0402 1:25 UTF-8 bytes C2 81 (\u0081) in a page read in 8 bits [C2 81]"}},
        {"the five undefined bytes", "\x81\x8D\x8F\x90\x9D\x80",
         {"H0403 1:1 byte 0x81 is undefined in windows-1252 [81]",
          "H0403 1:2 byte 0x8D is undefined in windows-1252 [8D]",
          "H0403 1:3 byte 0x8F is undefined in windows-1252 [8F]",
          "H0403 1:4 byte 0x90 is undefined in windows-1252 [90]",
          "H0403 1:5 byte 0x9D is undefined in windows-1252 [9D]"}},
        {"UTF-8 page: C0 80, a surrogate, a lone 0x80, a NUL, a 4-byte character of two columns",
         UTF8_MARK + "\xC0\x80\xED\xA0\x80\x80\xF0\x9F\x98\x80" + std::string(1, '\0') + "\xF8\x88\x80\x80\x80",
         {"H0401 1:1 invalid UTF-8 sequence C0 80 [C0 80]", "H0401 1:2 invalid UTF-8 sequence ED A0 80 [ED A0 80]",
          "H0401 1:3 invalid UTF-8 sequence 80 [80]", "H0404 1:6 NUL character in the page",
          "H0401 1:7 invalid UTF-8 sequence F8 88 80 80 80 [F8 88 80 80 80]"}},
        {"UTF-8 page: a cut sequence is its lead alone; an overlong LF breaks the line",
         UTF8_MARK + "a\xE2\x82" "b\xC0\x8A" + std::string(1, '\0'),
         {"H0401 1:2 invalid UTF-8 sequence E2 [E2]", "H0401 1:3 invalid UTF-8 sequence 82 [82]",
          "H0401 1:5 invalid UTF-8 sequence C0 8A [C0 8A]", "H0404 2:1 NUL character in the page"}},
        {"long plain runs, 8-bit: each kind of byte stops them at its place",
         "0123456789abcdef0123456789abcde\x81" "0123456789abcdef" + std::string(1, '\0') + "\r" +
             std::string(17, 'x') + "\x8D",
         {"H0403 1:32 byte 0x81 is undefined in windows-1252 [81]", "H0404 1:49 NUL character in the page",
          "H0403 2:18 byte 0x8D is undefined in windows-1252 [8D]"}},
        {"long plain runs, UTF-8",
         UTF8_MARK + std::string(16, 'a') + "\xC0\x80" + std::string(20, 'b') + "\n" + std::string(15, 'c') +
             std::string(1, '\0'),
         {"H0401 1:17 invalid UTF-8 sequence C0 80 [C0 80]", "H0404 2:16 NUL character in the page"}},
        {"CR, LF and CR LF, 8-bit", std::string("a\rb\nc\r\nd\0\n\n\0", 12),
         {"H0404 4:2 NUL character in the page", "H0404 6:1 NUL character in the page"}},
        {"CR, LF and CR LF, UTF-8", UTF8_MARK + std::string("a\rb\nc\r\n\xC3\xA9\0", 10),
         {"H0404 4:2 NUL character in the page"}},
        {"CR, LF and CR LF, UTF-16",
         std::string("\xFF\xFE" "a\0\r\0b\0\n\0c\0\r\0\n\0d\0\0\0", 20),
         {"H0404 4:2 NUL character in the page"}},
    };
    for (const Case& c : cases) {
        // The name is added to any failure below, since a table of pages would otherwise not tell
        // which one broke.
        SCOPED_TRACE(c.name);
        // The whole list is compared, so an extra diagnostic fails a case as a missing one does.
        // An empty expected list asserts that the page draws none of these codes.
        EXPECT_EQ(brief(judged(c.page)), c.expected);
    }
}

TEST(PageBytes, TextsOfTheByteDiagnostics) {
    {
        // The fault is on the second line, so the excerpt is that line alone, with its leading
        // blank kept and the two bytes shown as the one letter they form.
        const auto list = judged("<p>\n caf\xC3\xA9");
        ASSERT_EQ(list.size(), 1u);
        const Diagnostic& d = list[0];
        EXPECT_EQ(d.severity, lint::Severity::Warning);
        EXPECT_EQ(d.file, std::string(PAGE_PATH));
        EXPECT_EQ(d.excerpt, " caf\u00E9");
        EXPECT_EQ(d.cause,
                  "the page has no byte order mark nor meta charset: it is read as UTF-8 because its bytes are UTF-8 "
                  "throughout, but a reader that takes such a page in 8 bits shows \u00E9 as \u00C3\u00A9");
        EXPECT_EQ(d.fix,
                  "add <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> in <head>, or a UTF-8 "
                  "byte order mark");
    }
    {
        // Read in 8 bits, the undefined byte appears in the excerpt as the control of the same
        // value, U+0081, and not as a replacement character.
        const auto list = judged("x\x81");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].cause,
                  "0x81, 0x8D, 0x8F, 0x90 and 0x9D are no character of windows-1252 (C1 controls in ISO-8859-1)");
        EXPECT_EQ(list[0].fix, "remove the byte, or declare the charset the page is really written in");
        EXPECT_EQ(list[0].excerpt, "x\u0081");
    }
    {
        // The cause of an H0401 depends on the value its bits give. ED A0 80 gives 0xD000 + 0x800
        // = 0xD800, a surrogate, and the text names that value; C0 80 gives 0, and the text says
        // that the converter writes ?.
        const auto list = judged(UTF8_MARK + "\xED\xA0\x80\xC0\x80" + std::string(1, '\0'));
        // The indexes below need this size, so it is an ASSERT: it ends the test where an EXPECT
        // would go on and read past the list.
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].cause,
                  "the page is read as UTF-8 (byte order mark or meta charset), and this sequence is no strict UTF-8 "
                  "(overlong form, surrogate or past 0x10FFFF): the converter reads it as the value 0xD800");
        EXPECT_EQ(list[0].fix, "save the page in UTF-8, or declare the charset it is really written in");
        EXPECT_EQ(list[1].cause,
                  "the page is read as UTF-8 (byte order mark or meta charset), and these bytes are no UTF-8 "
                  "character: the converter writes ?, which the reader shows");
        EXPECT_EQ(list[2].code, "H0404");
        // The cause of an H0404 depends on the reading. In this UTF-8 page the NUL ends up as ?,
        // while the 8-bit page at the end of this test gets another text for the same code and the
        // same fix.
        EXPECT_EQ(list[2].cause, "a NUL is no character of HTML; the converter writes it as ?, which the reader shows");
        EXPECT_EQ(list[2].fix, "remove the NUL byte (the page may be UTF-16 saved without its mark)");
    }
    {
        // Seven bytes are the mark, the units A and B, and a stray 0x43. The excerpt keeps the
        // mark as U+FEFF and leaves the stray byte out.
        const auto list = judged(std::string("\xFE\xFF\x00\x41\x00\x42\x43", 7));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].cause, "a UTF-16 page holds 2 bytes per unit; the lexer drops a last odd byte");
        EXPECT_EQ(list[0].fix, "remove the stray last byte, or save the page again in UTF-16");
        EXPECT_EQ(list[0].excerpt, "\uFEFFAB");  // taken at the last whole unit
    }
    {
        // With no mark and nothing but ASCII and a NUL, the page is read in 8 bits, which selects
        // the other wording of the cause.
        const auto list = judged(std::string("ab\0", 3));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].cause, "a NUL is no character of HTML; a text editor may hide it");
        EXPECT_EQ(list[0].fix, "remove the NUL byte (the page may be UTF-16 saved without its mark)");
    }
}

// This goes past the session and hands the charset to the checker directly, so each value can be
// tried on the same bytes. H0402 is expected for 0 alone, H0403 for 0, 2252 and 4, and for 5
// nothing but the NUL remains.
TEST(PageBytes, CharsetsOtherThanWindows1252GetOnlyNul) {
    const std::string utf8_page("\xC3\xA9\0", 3);
    const std::string undefined_page("\x81\0", 2);
    const std::string h0402 = "H0402 1:1 UTF-8 bytes C3 A9 (\u00E9) in a page read in 8 bits [C3 A9]";
    const std::string h0403 = "H0403 1:1 byte 0x81 is undefined in windows-1252 [81]";
    const struct {
        dom::CharsetMib charset;
        Lines utf8;
        Lines undefined;
    } cases[] = {
        {0, {h0402, "H0404 1:3 NUL character in the page"}, {h0403, "H0404 1:2 NUL character in the page"}},
        {2252, {"H0404 1:3 NUL character in the page"}, {h0403, "H0404 1:2 NUL character in the page"}},
        {4, {"H0404 1:3 NUL character in the page"}, {h0403, "H0404 1:2 NUL character in the page"}},
        {5, {"H0404 1:3 NUL character in the page"}, {"H0404 1:2 NUL character in the page"}},
    };
    const auto checked = [](const std::string& page, dom::CharsetMib charset) {
        // The braces around PAGE_PATH matter: with parentheses in both places C++ would read this
        // line as the declaration of a function. A new checker per call also keeps the diagnostics
        // of one page out of the next.
        lint::EncodingChecker checker(std::string{PAGE_PATH});
        // check_bytes gathers the diagnostics in the checker and take_merged hands them out, so
        // the two must be called in this order.
        checker.check_bytes(qf::as_bytes(page), charset, MetaNote::None);
        return brief(checker.take_merged());
    };
    for (const auto& c : cases) {
        // The charset value serves as the label of a failing case, because these cases have no
        // name.
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(checked(utf8_page, c.charset), c.utf8);
        EXPECT_EQ(checked(undefined_page, c.charset), c.undefined);
    }
}

TEST(PageBytes, TheCapAndItsCountLine) {
    // One code is shown at most 100 times in a page. Of these 150 NULs the first 100 are listed,
    // and one further line stands for the other 50, which makes 101.
    const auto list = judged(std::string(150, '\0'));
    ASSERT_EQ(list.size(), 101u);
    EXPECT_EQ(list[99].code, "H0404");
    ASSERT_TRUE(list[99].position);
    EXPECT_EQ(list[99].position->column, 100u);
    const Diagnostic& count = list[100];
    EXPECT_EQ(count.code, "H0404");
    EXPECT_EQ(count.severity, lint::Severity::Warning);
    EXPECT_EQ(count.message, "50 more H0404 diagnostics in this page are not shown");
    EXPECT_EQ(count.file, std::string(PAGE_PATH));
    // The count line speaks for many places at once, so it carries the file and the number hidden
    // but no position.
    EXPECT_FALSE(count.position);
    EXPECT_EQ(count.fields, (std::vector<lint::Field>{{"hidden", "50"}}));
}

// A text page read as UTF-16 behind its mark drops a last odd byte, as an HTML page does: it is
// reported as H0405, worded for a text file; its NUL units are dropped, not reported.
TEST(PageBytes, AnOddUtf16TextPage) {
    const struct {
        const char* name;
        std::string page;
        Lines expected;
    } cases[] = {
        {"little-endian, its NUL unit dropped", std::string("\xFF\xFEh\0\0\0i\0\n\0!", 11),
         {"H0405 2:1 UTF-16 page of an odd length (11 bytes): its last byte is lost [21]"}},
        {"big-endian, a CR LF", std::string("\xFE\xFF\0a\0\r\0\n\0b\x42", 11),
         {"H0405 2:2 UTF-16 page of an odd length (11 bytes): its last byte is lost [42]"}},
        {"a mark and one byte", std::string("\xFF\xFE\x41", 3),
         {"H0405 1:1 UTF-16 page of an odd length (3 bytes): its last byte is lost [41]"}},
        {"an even length", std::string("\xFF\xFEh\0\0\0", 6), {}},
        {"an odd length without a mark: read in 8 bits", std::string("h\0i", 3), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Here the braces are the outer ones, which also keeps the line from being read as a
        // function declaration.
        lint::EncodingChecker checker{std::string(PAGE_PATH)};
        // check_text_page returns its list itself, so there is no take_merged call as there is
        // after check_bytes.
        EXPECT_EQ(brief(lint::check_text_page(checker, qf::as_bytes(c.page), 0)), c.expected);
    }
    lint::EncodingChecker checker{std::string(PAGE_PATH)};
    // The page is a temporary that ends with this statement. The list is read afterwards, so the
    // diagnostics must not point into the page's bytes.
    const auto list = lint::check_text_page(checker, qf::as_bytes(std::string("\xFE\xFF\0a\0b\x43", 7)), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].severity, lint::Severity::Warning);
    EXPECT_EQ(list[0].file, std::string(PAGE_PATH));
    EXPECT_EQ(list[0].excerpt, "\uFEFFab");
    EXPECT_EQ(list[0].cause, "a UTF-16 text file holds 2 bytes per unit; a last odd byte is dropped");
    EXPECT_EQ(list[0].fix, "remove the stray last byte, or save the file again in UTF-16");
}

TEST(PageBytes, MetaNotes) {
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
    const std::string add_meta =
        "add <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> in <head>, or a UTF-8 byte order "
        "mark";
    // A page with a readable 8-bit declaration must be told to change it, since the first
    // declaration in the head is the one read and a second one added after it would have no
    // effect.
    const std::string declared_cause =
        "the meta charset in the page's head declares an 8-bit charset (ASCII, ISO-8859-1 or windows-1252), so the "
        "page is read in 8 bits: \u00E9 is read as \u00C3\u00A9";
    const std::string declared_fix =
        "declare utf-8 in that meta charset in place of the 8-bit one (the first declaration in <head> is the one "
        "read), or add a UTF-8 byte order mark";
    // The message of an H0402 tells the two readings apart ("read in 8 bits" or "declares no
    // charset"), and its cause and fix then say why that reading was chosen. Both are compared,
    // because several cases share the same message and differ in these texts alone.
    const struct {
        const char* name;
        std::string page;
        Lines expected;
        // A page may raise other codes after its H0402, as the &foo; of the first case does, and
        // those have causes of their own.
        std::string cause;  // of the first
        std::string fix;
    } cases[] = {
        // The css engine reads no 8-bit charset it is asked for by a second pass: the page is read
        // again in 8 bits, its references judged on that reading.
        {"a charset the css engine does not port", meta + "iso-8859-1\"><body>caf\xC3\xA9 &foo;",
         {"H0402 1:82 UTF-8 bytes C3 A9 (\u00E9) in a page read in 8 bits [C3 A9]",
          "H0410 1:85 unknown entity &foo; [&foo;]"},
         "the meta charset declares a charset whose conversion is not ported (only UTF-8 is): the page is read in 8 "
         "bits, \u00E9 as \u00C3\u00A9",
         add_meta},
        // The head's declaration is read with a <body> tag or without one, in either form.
        {"an 8-bit charset declared, no <body> tag", meta + "iso-8859-1\">caf\xC3\xA9",
         {"H0402 1:76 UTF-8 bytes C3 A9 (\u00E9) in a page read in 8 bits [C3 A9]"}, declared_cause, declared_fix},
        {"an 8-bit charset in the charset attribute", "<meta charset=latin1><body>caf\xC3\xA9",
         {"H0402 1:31 UTF-8 bytes C3 A9 (\u00E9) in a page read in 8 bits [C3 A9]"}, declared_cause, declared_fix},
        {"windows-1252 in the charset attribute, no <body> tag", "<meta charset=windows-1252><p><input>caf\xC3\xA9",
         {"H0402 1:41 UTF-8 bytes C3 A9 (\u00E9) in a page read in 8 bits [C3 A9]"}, declared_cause, declared_fix},
        // A declaration after <body> declares nothing: the page is UTF-8 from its bytes.
        {"a declaration after <body>", "<body>" + meta + "iso-8859-1\">caf\xC3\xA9",
         {"H0402 1:82 UTF-8 bytes C3 A9 (\u00E9) in a page that declares no charset [C3 A9]"},
         "the page has no byte order mark nor meta charset: it is read as UTF-8 because its bytes are UTF-8 "
         "throughout, but a reader that takes such a page in 8 bits shows \u00E9 as \u00C3\u00A9",
         add_meta},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = judged(c.page);
        EXPECT_EQ(brief(list), c.expected);
        // The EXPECT above does not stop the test, so an empty list has to be caught here before
        // its first entry is read.
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].cause, c.cause);
        EXPECT_EQ(list[0].fix, c.fix);
    }
    // Applied by a second pass, the page is UTF-8.
    EXPECT_EQ(brief(judged(meta + "utf-8\"><body>caf\xC3\xA9 \xC0\x80")),
              (Lines{"H0401 1:79 invalid UTF-8 sequence C0 80 [C0 80]"}));
}

// A page that declares nothing whose bytes from 0x80 up form UTF-8 characters at least four times
// as often as they form none is read as UTF-8, each stray byte as U+FFFD; with fewer it is read
// in 8 bits.
TEST(PageBytes, PagesFoundUtf8WithStrayBytes) {
    const std::string three = "<p>caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 ";
    const std::string four = three + "\xE2\x80\x9C ";
    // The reading shifts every column. In the second page, read in 8 bits, the three characters
    // take 2, 2 and 3 columns, so the stray 0x81 is at 21; read as UTF-8, even with a fourth
    // character before it, it is at 19. The last page needs eight characters because C0 80 counts
    // as two stray bytes, 8 to 2. Behind a UTF-8 mark the same two bytes are one sequence and one
    // column.
    const struct {
        const char* name;
        std::string page;
        Lines expected;
    } cases[] = {
        {"four characters to one stray byte: UTF-8", four + "\x81 &foo;",
         {"H0402 1:7 UTF-8 bytes C3 A9 (\u00E9) in a page that declares no charset [C3 A9]",
          "H0402 1:11 UTF-8 bytes C3 AF (\u00EF) in a page that declares no charset [C3 AF]",
          "H0402 1:15 UTF-8 bytes E2 80 94 (\u2014) in a page that declares no charset [E2 80 94]",
          "H0402 1:17 UTF-8 bytes E2 80 9C (\u201C) in a page that declares no charset [E2 80 9C]",
          "H0401 1:19 invalid UTF-8 sequence 81 [81]", "H0410 1:21 unknown entity &foo; [&foo;]"}},
        {"three characters to one stray byte: 8 bits", three + "\x81 &foo;",
         {"H0403 1:21 byte 0x81 is undefined in windows-1252 [81]", "H0410 1:23 unknown entity &foo; [&foo;]"}},
        // The reader reads each byte of a sequence that is no strict UTF-8 as U+FFFD of its own:
        // so do the checks, and their columns stay those of the reader.
        {"an overlong form is two stray bytes", four + four + "\xC0\x80&foo;",
         {"H0402 1:7 UTF-8 bytes C3 A9 (\u00E9) in a page that declares no charset [C3 A9]",
          "H0402 1:11 UTF-8 bytes C3 AF (\u00EF) in a page that declares no charset [C3 AF]",
          "H0402 1:15 UTF-8 bytes E2 80 94 (\u2014) in a page that declares no charset [E2 80 94]",
          "H0402 1:17 UTF-8 bytes E2 80 9C (\u201C) in a page that declares no charset [E2 80 9C]",
          "H0402 1:25 UTF-8 bytes C3 A9 (\u00E9) in a page that declares no charset [C3 A9]",
          "H0402 1:29 UTF-8 bytes C3 AF (\u00EF) in a page that declares no charset [C3 AF]",
          "H0402 1:33 UTF-8 bytes E2 80 94 (\u2014) in a page that declares no charset [E2 80 94]",
          "H0402 1:35 UTF-8 bytes E2 80 9C (\u201C) in a page that declares no charset [E2 80 9C]",
          "H0401 1:37 invalid UTF-8 sequence C0 [C0]", "H0401 1:38 invalid UTF-8 sequence 80 [80]",
          "H0410 1:39 unknown entity &foo; [&foo;]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brief(judged(c.page)), c.expected);
    }

    // E9 would begin a sequence of three bytes, but a full stop follows, so it is a stray byte.
    // Four characters to one stray keep the page UTF-8: four H0402 and then one H0401.
    const auto list = judged(four + "\xE9.");
    ASSERT_EQ(list.size(), 5u);
    // This cause is not the one given to a page that is UTF-8 throughout: it has to admit the
    // stray bytes, which is what the FoundWithStrays note stands for.
    EXPECT_EQ(list[0].cause,
              "the page has no byte order mark nor meta charset: it is read as UTF-8 because its bytes from 0x80 up "
              "mostly form UTF-8 characters (each stray byte is read as U+FFFD), but a reader that takes such a page "
              "in 8 bits shows \u00E9 as \u00C3\u00A9");
    // The list is in page order, so the stray byte comes after the four characters that precede
    // it.
    const Diagnostic& stray = list[4];
    EXPECT_EQ(stray.code, "H0401");
    EXPECT_EQ(stray.cause,
              "the page declares no charset and is read as UTF-8 from its bytes, which mostly form UTF-8 characters: "
              "this byte forms none and is read as U+FFFD");
    EXPECT_EQ(stray.fix, "save the page in UTF-8, or declare the charset it is really written in");
    // The excerpt shows the stray byte as U+FFFD, the same character the reader puts in its place,
    // and the good characters as themselves.
    EXPECT_EQ(stray.excerpt, "<p>caf\u00E9 na\u00EFve \u2014 \u201C \uFFFD.");
}

TEST(PageBytes, StrayBytesAreCappedPerCode) {
    std::string page;
    // Each round adds four characters and one stray byte, so the page stays exactly at 4 to 1 and
    // is read as UTF-8. One character fewer per round would turn it into an 8-bit page without any
    // H0401.
    for (int k = 0; k < 101; ++k) page += "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE9 ";
    const auto list = judged(page);
    // There are 404 H0402 and 101 H0401. Each code has a cap of its own, so 100 of each are shown,
    // followed by two count lines: 200 + 2. With a cap shared by both codes the sum would be
    // smaller.
    ASSERT_EQ(list.size(), 202u);
    // The two codes alternate as in the page, with the first stray byte right after the first four
    // characters. The count lines stand after all the shown diagnostics, H0401 before H0402.
    EXPECT_EQ(list[4].code, "H0401");
    EXPECT_EQ(list[200].message, "1 more H0401 diagnostics in this page are not shown");
    EXPECT_EQ(list[201].message, "304 more H0402 diagnostics in this page are not shown");
}

// byte_reading chooses from two things together, the bytes of the page and the outcome of reading
// them: a tree, a result code or a refusal. The cases cross the outcomes with marks, declarations
// and the share of UTF-8 characters.
TEST(PageBytes, TheReadingChosenFromTheRead) {
    const auto tree_of = [](std::string_view page) { return dom::parse_observed(qf::as_bytes(page), nullptr); };
    // The function named in a refusal matters. FUN_10001d50 leads to the NotPorted note, unless
    // the page has a UTF-16 mark or is found UTF-8 with stray bytes, while FUN_10068f20 leaves the
    // note that the bytes alone would give.
    const auto refused = [](std::string_view function) {
        return qf::ConvResult<dom::Builder>(tl::unexpect, qf::PortRefusal{std::string(function), "reason"});
    };
    // A result code brings no tree, so the reading has to come from the bytes: a UTF-8 mark gives
    // 106, an 8-bit declaration gives 0 with its note, and bytes that are UTF-8 throughout give
    // 106 with Found.
    const qf::ConvResult<dom::Builder> code(tl::unexpect, qf::DllCode{0x8A020002u});
    // Unlike the prefix in MetaNotes this is a whole tag. In a page of ASCII alone it yields 106
    // just where a <body> follows it; without a <body>, or placed after it, the reading stays 0.
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    const struct {
        const char* name;
        // The page and its outcome are given separately, so a case that uses tree_of must pass it
        // the same text as the page, or it would test a pair that cannot occur.
        std::string page;
        qf::ConvResult<dom::Builder> read;
        // The values are the charset, the note and a flag. In these cases the flag is true for a
        // refused page unless it begins with a UTF-16 mark, and false for a tree or a result code.
        ByteReading expected;
    } cases[] = {
        {"accepted 8-bit", "<p>", tree_of("<p>"), {0, MetaNote::None, false}},
        // A declaration after <body> declares nothing; one in the head of a page of ASCII alone,
        // read in 8 bits, names no 8-bit charset.
        {"meta after body", "<body>" + meta, tree_of("<body>" + meta), {0, MetaNote::None, false}},
        {"meta without body", meta, tree_of(meta), {0, MetaNote::None, false}},
        {"meta applied by a second pass", meta + "<body>", tree_of(meta + "<body>"), {106, MetaNote::None, false}},
        {"an empty wide page", "\xFE\xFF", tree_of("\xFE\xFF"), {1013, MetaNote::None, false}},
        {"UTF-8 mark", UTF8_MARK + "<p>", tree_of(UTF8_MARK + "<p>"), {106, MetaNote::None, false}},
        {"a result code with a mark", UTF8_MARK, code, {106, MetaNote::None, false}},
        {"a result code without a mark", "ab", code, {0, MetaNote::None, false}},
        {"found UTF-8, nothing declared", "<p>\xC3\xA9", tree_of("<p>\xC3\xA9"), {106, MetaNote::Found, false}},
        {"found UTF-8, a declaration after <body>", "<body>" + meta + "\xC3\xA9",
         tree_of("<body>" + meta + "\xC3\xA9"), {106, MetaNote::Found, false}},
        {"found UTF-8, declared", meta + "<body>\xC3\xA9", tree_of(meta + "<body>\xC3\xA9"),
         {106, MetaNote::None, false}},
        {"found UTF-8 with a stray byte", "<p>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE9",
         tree_of("<p>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE9"), {106, MetaNote::FoundWithStrays, false}},
        {"an 8-bit charset declared", "<meta charset=ascii>\xC3\xA9", tree_of("<meta charset=ascii>\xC3\xA9"),
         {0, MetaNote::EightBitDeclared, false}},
        {"a result code of a page that declares an 8-bit charset", "<meta charset=ascii>", code,
         {0, MetaNote::EightBitDeclared, false}},
        {"a result code of a page found UTF-8", "\xC3\xA9", code, {106, MetaNote::Found, false}},
        {"a refusal of a page found UTF-8", "<p>\xC3\xA9", refused("FUN_10068f20"), {106, MetaNote::Found, true}},
        {"a UTF-16 refusal is not read again", "\xFF\xFEx", refused("FUN_100048e0"), {1014, MetaNote::None, false}},
        {"big-endian", "\xFE\xFFx", refused("FUN_10001d50"), {1013, MetaNote::None, false}},
        {"a charset not ported", "<p>", refused("FUN_10001d50"), {0, MetaNote::NotPorted, true}},
        {"a charset not ported behind a UTF-8 mark", UTF8_MARK + "<p>", refused("FUN_10001d50"),
         {106, MetaNote::NotPorted, true}},
        {"another refusal", "<p>", refused("FUN_10068f20"), {0, MetaNote::None, true}},
        {"another refusal of a page that declares an 8-bit charset", "<meta charset=latin1>", refused("FUN_10068f20"),
         {0, MetaNote::EightBitDeclared, true}},
        // The engine that converts a page the css engine refuses reads it as UTF-8 from its bytes.
        {"a charset not ported, found UTF-8 with a stray byte", "<p>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE9",
         refused("FUN_10001d50"), {106, MetaNote::FoundWithStrays, true}},
        {"a charset not ported, found UTF-8 throughout", "<p>\xC3\xA9", refused("FUN_10001d50"),
         {106, MetaNote::NotPorted, true}},
        {"two bytes are no UTF-8 mark", "\xEF\xBB", refused("FUN_10001d50"), {0, MetaNote::NotPorted, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three values are compared at once, so a case with the right charset but a wrong note
        // or flag still fails.
        EXPECT_EQ(lint::byte_reading(qf::as_bytes(c.page), c.read), c.expected);
    }
}

// A page that declares a charset with a decoding table is judged in its decoded text, as the
// legacy engine converts it: every check sees the whole page (not what precedes its <body>),
// positions count the units of that text, excerpts show its letters, and its bytes are judged in
// that charset, not in windows-1252.
TEST(TableCharsets, ThePageIsJudgedInItsDecodedText) {
    const std::string koi8 =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"><title>T</title></head>\n"
        "<body><p>\xF0\xD2\xC9\xD7\xC5\xD4 \x81 <font colour=red>x</font> &foo;</p></body></html>\n";
    // This is the second line of the page as an excerpt should show it, decoded. The bytes F0 D2
    // C9 D7 C5 D4 and 81 must come out as letters, since a windows-1252 reading would show others.
    const std::string koi8_line = " | <body><p>\u041F\u0440\u0438\u0432\u0435\u0442 \u2502 <font colour=red>x</font> &foo;</p></body></html>";
    // The cases that use the short <meta charset=...> form draw the same markup diagnostics each
    // time, so their texts are shared and each case adds its own excerpt.
    const std::string meta_charset = "H0304 1:1 <meta> has no 'content' attribute, which HTML 4.01 requires";
    // vErazO reads a charset attribute only when it names UTF-8.
    const std::string X0103 =
        "X0103 1:7 vErazO does not read the charset this <meta> declares: the page keeps the charset of its byte "
        "order mark, or is read in 8 bits";
    // Columns count units of decoded text, not bytes. In the Shift_JIS page, 35 characters of tags
    // and three characters of two bytes put &foo; at 39, where counting bytes would give 42. In
    // the GB18030 page the tags take 25 columns and the character of four bytes takes two units,
    // 26 and 27, so the NUL is at 28.
    const struct {
        const char* name;
        std::string page;
        Lines expected;
    } cases[] = {
        // 0x81 is a letter of KOI8-R (U+2502), no byte windows-1252 leaves undefined.
        {"KOI8-R, single bytes", koi8,
         {"H0001 1:1 the page has no DOCTYPE: it is read as HTML 4.01 Transitional | <html><head><meta "
          "http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"><title>T</title></head>",
          "H0103 2:19 <font> is deprecated in HTML 4.01" + koi8_line,
          "H0301 2:25 'colour' is not an attribute of HTML 4.01" + koi8_line,
          "H0410 2:45 unknown entity &foo;" + koi8_line}},
        // Two characters of two bytes and one whose second byte is '@': one unit each.
        {"Shift_JIS, multibyte characters", "<meta charset=\"shift_jis\"><body><p>\x93\xFA\x96\x7B\x81\x40&foo;",
         {"H0001 1:1 the page has no DOCTYPE: it is read as HTML 4.01 Transitional | <meta "
          "charset=\"shift_jis\"><body><p>\u65E5\u672C\u3000&foo;",
          meta_charset + " | <meta charset=\"shift_jis\"><body><p>\u65E5\u672C\u3000&foo;",
          "H0302 1:7 attribute 'charset' is not allowed on <meta> | <meta "
          "charset=\"shift_jis\"><body><p>\u65E5\u672C\u3000&foo;",
          X0103 + " | <meta charset=\"shift_jis\"><body><p>\u65E5\u672C\u3000&foo;",
          "H0410 1:39 unknown entity &foo; | <meta charset=\"shift_jis\"><body><p>\u65E5\u672C\u3000&foo;"}},
        // A NUL is placed in units, and shown as the reader reads it.
        {"GBK, a NUL on the second line", "<meta charset=gbk>\r\n<p>\xC4\xE3\xBA\xC3" + std::string(1, '\0') + "x &foo;",
         {"H0001 1:1 the page has no DOCTYPE: it is read as HTML 4.01 Transitional | <meta charset=gbk>",
          meta_charset + " | <meta charset=gbk>",
          "H0302 1:7 attribute 'charset' is not allowed on <meta> | <meta charset=gbk>",
          X0103 + " | <meta charset=gbk>",
          "H0404 2:6 NUL character in the page | <p>\u4F60\u597D?x &foo;",
          "H0410 2:9 unknown entity &foo; | <p>\u4F60\u597D?x &foo;"}},
        // A character past U+FFFF is two units.
        {"GB18030, a character of four bytes", "<meta charset=gb18030><p>\x95\x32\x82\x36" + std::string(1, '\0') + "x",
         {"H0001 1:1 the page has no DOCTYPE: it is read as HTML 4.01 Transitional | <meta "
          "charset=gb18030><p>\U00020000?x",
          meta_charset + " | <meta charset=gb18030><p>\U00020000?x",
          "H0302 1:7 attribute 'charset' is not allowed on <meta> | <meta charset=gb18030><p>\U00020000?x",
          X0103 + " | <meta charset=gb18030><p>\U00020000?x",
          "H0404 1:28 NUL character in the page | <meta charset=gb18030><p>\U00020000?x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // placed() is used here instead of judged(), whose filter would drop the H0001, H01xx,
        // H03xx and X0103 lines that show the other checks working on the decoded text.
        EXPECT_EQ(placed(c.page), c.expected);
    }
}

// The bytes of a page read through a table: no windows-1252 fault, no UTF-8 read in 8 bits, and
// no report of what the table does not map (the reader reads it as '?').
TEST(TableCharsets, BytesAreJudgedInTheDeclaredCharset) {
    // The declaration is in the head with a known charset name, and it wins over what the bytes
    // look like: the windows-1251 page is UTF-8 throughout and still draws no H0402.
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
    // Where nothing is reported about the bytes, the column of &foo; shows how they were read. In
    // the Shift_JIS page the tags end at 27. 0x81 is one ? at 28, the blank after it is kept at
    // 29, and 0xA0 and 0xFD are one ? each, so the reference is at 32.
    const struct {
        const char* name;
        std::string page;
        Lines expected;
    } cases[] = {
        {"KOI8-R box letters 0x80 to 0x9F", meta + "koi8-r\"><body>\x81\x8D\x8F\x90\x9D &foo;",
         {"H0410 1:81 unknown entity &foo; [&foo;]"}},
        {"ISO-8859-2 bytes that would be UTF-8", meta + "iso-8859-2\"><body>caf\xC3\xA9 &foo;",
         {"H0410 1:85 unknown entity &foo; [&foo;]"}},
        {"UTF-8 throughout, declared windows-1251", "<meta charset=windows-1251><p>caf\xC3\xA9 \xE2\x80\x94", {}},
        // A lead byte whose next byte is no second byte is one '?', as is a byte that begins no
        // character.
        {"what Shift_JIS does not map", "<meta charset=shift_jis><p>\x81\x20\xA0\xFD&foo;",
         {"H0410 1:32 unknown entity &foo; [&foo;]"}},
        {"a page cut inside a character", "<meta charset=euc-kr><p>\xB0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brief(judged(c.page)), c.expected);
    }
}

// A reference can draw two diagnostics. &#x96 without its ; gets H0413 and then H0411 at the same
// position, whereas an unknown name or an invalid number without ; gets its own code and no H0411.
TEST(References, EdgeCases) {
    // A name is read up to 32 characters. The 40 letters of the long case are therefore reported
    // with 32, and the ; that follows the rest is not part of the reference shown. An & followed
    // by a blank, a digit or the end of the page is plain text and draws nothing.
    const struct {
        const char* name;
        std::string page;
        Lines expected;
    } cases[] = {
        {"a known name without ; in text", "<p>&amp x", {"H0411 1:4 entity &amp has no ; [&amp]"}},
        {"in an attribute value", "<a title=\"&amp x\">", {"H0411 1:11 entity &amp has no ; [&amp]"}},
        {"names keep their case", "&Amp;", {"H0410 1:1 unknown entity &Amp; [&Amp;]"}},
        {"an unknown name without ;", "&foo x", {"H0410 1:1 unknown entity &foo [&foo]"}},
        {"a name cut at 32 characters", "&" + std::string(40, 'a') + ";",
         {"H0410 1:1 unknown entity &" + std::string(32, 'a') + " [&" + std::string(32, 'a') + "]"}},
        {"a blank, a digit, the end of the page", "& &1 &", {}},
        {"windows-1252 reading", "&#150;",
         {"H0413 1:1 numeric character reference &#150; is read as windows-1252 by vErazO: \u2013 (U+2013) "
          "[&#150;]"}},
        {"windows-1252 reading without ;", "&#x96 ",
         {"H0413 1:1 numeric character reference &#x96 is read as windows-1252 by vErazO: \u2013 (U+2013) [&#x96]",
          "H0411 1:1 numeric character reference &#x96 has no ; [&#x96]"}},
        {"undefined in windows-1252", "&#129;", {"H0412 1:1 invalid numeric character reference &#129; [&#129;]"}},
        {"no digits", "&#; &#x; &#X", {"H0412 1:1 invalid numeric character reference &#; [&#;]",
                                        "H0412 1:5 invalid numeric character reference &#x; [&#x;]",
                                        "H0412 1:10 invalid numeric character reference &#X [&#X]"}},
        {"tab, LF and CR are characters; 127 is not", "&#9;&#10;&#13;&#127;",
         {"H0412 1:15 invalid numeric character reference &#127; [&#127;]"}},
        {"a valid value without ;", "&#233 &#xE9;", {"H0411 1:1 numeric character reference &#233 has no ; [&#233]"}},
        {"&# at the end of the page", "x&#", {"H0412 1:2 invalid numeric character reference &# [&#]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brief(judged(c.page)), c.expected);
    }
}

TEST(References, CausesAndFixes) {
    // This helper is for pages that must raise exactly one diagnostic. The size is checked with
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    const auto only = [](std::string_view page) {
        auto list = judged(page);
        EXPECT_EQ(list.size(), 1u) << page;
        // An empty list gives a blank Diagnostic, so a failing page shows up as mismatched texts
        // and not as a read past the end.
        return list.empty() ? Diagnostic{} : list[0];
    };
    {
        const auto list = judged("&#150;");
        ASSERT_EQ(list.size(), 1u);
        // The other diagnostics whose severity is checked in these tests are warnings; this one is
        // a note, since vErazO does show a character for the reference.
        EXPECT_EQ(list[0].severity, lint::Severity::Note);
        EXPECT_EQ(list[0].cause,
                  "U+0096 is a C1 control in HTML 4; vErazO (FUN_1006be60, FUN_1006be40) reads 0x80 to 0x9F as "
                  "windows-1252, other browsers may not");
        // 150 is 0x96, which windows-1252 maps to U+2013, and 0x2013 is 8211 in decimal. The fix
        // names the Unicode number, which does not depend on that mapping.
        EXPECT_EQ(list[0].fix, "write &#8211;");
    }
    const Diagnostic text = only("<p>&amp x");
    // In text a known name without its ; gets no cause. The same reference in an attribute value,
    // checked next, has one because there it is kept as text.
    EXPECT_FALSE(text.cause);
    EXPECT_EQ(text.fix, "write &amp;");
    EXPECT_EQ(only("<a title=\"&amp x\">").cause,
              "in an attribute value the lexer needs the ;: the & and the name are kept as text");
    const Diagnostic unknown = only("&foo;");
    EXPECT_EQ(unknown.cause, "no entity of HTML 4 has this name: the & and the name are kept as text");
    EXPECT_EQ(unknown.fix,
              "correct the name (names are case-sensitive), use a numeric reference &#N;, or write & as &amp;");
    // Without a ; this reference draws both H0413 and H0411, so only() would fail on the count.
    // The first of the two carries the corrected number, and at() throws if the list is empty.
    EXPECT_EQ(judged("&#x96").at(0).fix, "write &#8211;");
    EXPECT_EQ(only("&#233").fix, "write &#233;");
    // The tail is shared by the invalid values, and what differs is its subject: the code point in
    // U+ form, or the words for a value too large to be one.
    const std::string invalid_tail =
        " is not a character of HTML 4 (a C0 control other than tab, LF and CR, 0x7F, the C1 controls 0x81, 0x8D, "
        "0x8F, 0x90 and 0x9D, a surrogate, or past 0x10FFFF)";
    EXPECT_EQ(only("&#129;").cause, "U+0081" + invalid_tail);
    EXPECT_EQ(only("&#xD800;").cause, "U+D800" + invalid_tail);
    // 0x110000 is the first value past the last code point, 0x10FFFF.
    EXPECT_EQ(only("&#x110000;").cause, "the value is past 0x10FFFF and" + invalid_tail);
    // Twenty nines do not fit in 64 bits. The expected cause is that of 0x110000, so the value
    // must not wrap round to some smaller number while its digits are read.
    EXPECT_EQ(only("&#99999999999999999999;").cause, "the value is past 0x10FFFF and" + invalid_tail);
    // Zero has a cause of its own, apart from the other control characters, and so does a
    // reference without digits, which has no value to name.
    EXPECT_EQ(only("&#0;").cause, "0 is no character: the lexer keeps the reference as text");
    EXPECT_EQ(only("&#x;").cause, "&# is not followed by digits: the lexer keeps it as text");
    EXPECT_EQ(only("&#x;").fix, "write the character itself, or its Unicode number &#N;");
}

TEST(References, WidePagesArePlacedInTheirUnits) {
    // A UTF-8 page is read as 16-bit units: positions count them. A unit above 0xFF ends the
    // digits, even when its low byte is a digit (U+4E31).
    EXPECT_EQ(brief(judged(UTF8_MARK + "\xC3\xA9&foo\n\xF0\x9F\x98\x80&#12\xE4\xB8\xB1;")),
              (Lines{"H0410 1:2 unknown entity &foo [&foo]",
                     "H0412 2:3 invalid numeric character reference &#12 [&#12]"}));
}

TEST(References, TheCapCountsPastIt) {
    std::string page;
    // 101 is the smallest number of references that passes the cap: 100 are shown and the count
    // line stands for one.
    for (int k = 0; k < 101; ++k) page += "&foo; ";
    const auto list = judged(page);
    ASSERT_EQ(list.size(), 101u);
    EXPECT_EQ(list[99].code, "H0410");
    EXPECT_EQ(list[100].message, "1 more H0410 diagnostics in this page are not shown");
    // The key is compared as well as the number, which brief() would not show.
    EXPECT_EQ(list[100].fields, (std::vector<lint::Field>{{"hidden", "1"}}));
}

// Two separate checks find these, one of bytes and one of references, and their lists must be
// interleaved by position. The page alternates the two kinds, so putting one list after the other
// would fail.
TEST(References, ByteAndReferenceDiagnosticsMergeInPageOrder) {
    EXPECT_EQ(brief(judged(std::string("&foo;\0\n\x81&bar;", 13))),
              (Lines{"H0410 1:1 unknown entity &foo; [&foo;]", "H0404 1:6 NUL character in the page",
                     "H0403 2:1 byte 0x81 is undefined in windows-1252 [81]",
                     "H0410 2:2 unknown entity &bar; [&bar;]"}));
}

TEST(EncodingHelpers, HexAndReferenceTexts) {
    EXPECT_EQ(enc::hex_bytes(bytes_of("\xC0\x80")), "C0 80");
    EXPECT_EQ(enc::hex_bytes({}), "");
    EXPECT_EQ(enc::hex_byte(0x0A), "0A");
    // This reference is 50 bytes long, 2 for &# and 48 digits, while the text made of it stops at
    // 40. A message therefore stays short however many digits a page holds.
    const std::string fifty = "&#" + std::string(48, '1');
    EXPECT_EQ(enc::reference_text(qf::as_bytes(fifty), false, 0, 50), fifty.substr(0, 40));
    // A tab and a byte above ASCII are both written as ?, so the text of a reference stays
    // printable ASCII and on one line.
    EXPECT_EQ(enc::reference_text(qf::as_bytes(std::string_view("&a\tb;\xE9")), false, 0, 6), "&a?b;?");
    EXPECT_EQ(enc::reference_text(qf::as_bytes(std::string_view("&ab")), false, 0, 9), "&ab");  // the page ends
    const auto wide = bytes_of(u"&\u00E9b;");
    EXPECT_EQ(enc::reference_text(wide, true, 0, 8), "&?b;");
    // The length is that of the first sequence alone, whatever follows it. The checks below expect
    // 0 for an overlong form, for a sequence that is cut short and for ASCII, so 0 does not mean
    // that the byte is invalid.
    EXPECT_EQ(enc::utf8_sequence_len(bytes_of("\xF0\x9F\x98\x80zz")), 4u);
    EXPECT_EQ(enc::utf8_sequence_len(bytes_of("\xC0\x80")), 0u);
    EXPECT_EQ(enc::utf8_sequence_len(bytes_of("a")), 0u);
    EXPECT_EQ(enc::utf8_sequence_len(bytes_of("\xE2\x82")), 0u);
    EXPECT_EQ(enc::unit_at(enc::Kind::Utf16Be, bytes_of("\x12\x34\x56"), 3, 0), 0x1234);
    EXPECT_EQ(enc::unit_at(enc::Kind::Utf16Le, bytes_of("\x12\x34\x56"), 3, 0), 0x3412);
    // The third argument is the length and the fourth the offset. At offset 2 of 3 a single byte
    // is left, half a unit, which gives 0, the same value as a real NUL unit, so a caller has to
    // check the length itself to tell them apart.
    EXPECT_EQ(enc::unit_at(enc::Kind::Utf16Le, bytes_of("\x12\x34\x56"), 3, 2), 0);  // not whole
    // The vector does hold a byte 0x56 at offset 2, but the length passed is 2. The result is 0
    // because the length given is the limit, not the size of the data.
    EXPECT_EQ(enc::unit_at(enc::Kind::Utf8, bytes_of("\x12\x34\x56"), 2, 2), 0);     // past the length
}
