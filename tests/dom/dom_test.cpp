/*
 * Checks how the bytes of a page become a tree: which charset is taken from the byte order mark,
 * the <meta> declaration or the bytes themselves, whether the page is read a second time, and how
 * bytes turn into 16-bit units. In the tables of pages a recorder logs the start of each pass, and
 * the tree is rendered as text and compared. `parse_observed` chooses the charset, while the entry
 * points for bytes and for units read in one pass without choosing. One test reads many pages into
 * a shared tree and requires the state of a new one; the last tests call the decoder alone.
 */
#include "dom/dom.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.hpp"
#include "support/page_recorder.hpp"
#include "support/page_tree.hpp"

namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using quorbel::test::hex;

namespace {

// "passes N, charset M: " and the body's tree, or "passes N, error: " and the error; N counts
// the observer's begin_page calls.
std::string outcome(qf::ByteView bytes) {
    quorbel::test::PageRecorder recorder;
    const auto tree = dom::parse_observed(bytes, &recorder);
    std::size_t passes = 0;
    // Each search starts one past the last hit, so a hit is not counted twice. Zero passes means
    // that the page was refused before reading began, as a UTF-16 mark followed by text is.
    for (std::size_t at = recorder.lines.find("begin "); at != std::string::npos;
         at = recorder.lines.find("begin ", at + 1)) {
        ++passes;
    }
    const std::string head = "passes " + std::to_string(passes) + ", ";
    // On failure the count still tells when it happened: "passes 1, error" is a page whose first
    // pass began and whose second was refused before it did.
    if (!tree) return head + "error: " + qf::to_text(tree.error());
    return head + "charset " + std::to_string(tree->page_charset) + ": " + quorbel::test::tree_string(*tree);
}

std::string outcome(std::string_view page) { return outcome(qf::as_bytes(page)); }

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The declaration counts as long as no <body> tag has come; the cases put "<body>" in front of
// this text to make it late.
std::string meta(std::string_view attributes) { return "<head><meta " + std::string(attributes) + "></head>"; }
// The name goes unquoted into the double-quoted content, so it must not hold a double quote
// itself; the case with a quoted charset builds its attributes through `meta`.
std::string content_type(std::string_view charset) {
    return meta("http-equiv=\"Content-Type\" content=\"text/html; charset=" + std::string(charset) + "\"");
}

// The text after each page is "caf", C3 A9 and a lone A0: an 8-bit page keeps the three bytes, a
// page read as UTF-8 has the one character U+00E9 (which, below 256, the tree keeps in an 8-bit
// text) and '?'. The lone byte keeps the page from being UTF-8 throughout, which alone would make
// it read as UTF-8 (the cases of CAFE_UTF8).
constexpr std::string_view CAFE = "<body>caf\xC3\xA9\xA0";
constexpr std::string_view CAFE_UTF8 = "<body>caf\xC3\xA9";
// Four characters of UTF-8 to one stray byte: a page read as UTF-8, the stray as U+FFFD.
constexpr std::string_view MOSTLY_UTF8 = "Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9C \xE9";

TEST(ParseObserved, MarksAndDeclaredCharsets) {
    // The 8-bit pass runs, the declaration asks for a second one, and the conversion to 16-bit
    // units does not take the declared charset.
    const std::string refused_other =
        "passes 1, error: FUN_10001d50: a conversion other than UTF-8 to UTF-16 in the machine order";
    const std::string refused_utf16 =
        "passes 1, error: FUN_100048e0: a UTF-16 byte order mark (the conversion between 16-bit orders)";
    const std::string one_pass_8bit = R"(passes 1, charset 0: body("caf\xC3\xA9\xA0"))";
    // Charset 0 above is the 8-bit page, 106 is UTF-8. The pass count is what tells this result
    // from that of a page with a UTF-8 mark, which gives the same tree in one pass.
    const std::string two_passes_utf8 = R"(passes 2, charset 106: body("caf\xE9?"))";
    // For the pages made with CAFE_UTF8: the bytes alone settle UTF-8 for the one pass, so a utf-8
    // declaration has no second pass left to ask for.
    const std::string found_utf8 = R"(passes 1, charset 106: body("caf\xE9"))";
    // Equal to `found_utf8`, and used where a koi8-r declaration follows <body>: it comes too late
    // to count, so the bytes decide.
    const std::string found_utf8_late = R"(passes 1, charset 106: body("caf\xE9"))";
    struct Case {
        std::string_view name;
        // Owns its bytes and their length, because some pages hold a NUL. Those rows pass the
        // length 4 to the constructor, which would otherwise stop at the NUL.
        std::string page;
        std::string expected;
    };
    // A koi8-r declaration without <body> is refused before C3 A9 A0 but makes no difference
    // before "cafe", which has no byte above 0x7F. In the row of stray bytes U+00E9 and U+00EF
    // stay in 8-bit texts, while U+2014, U+201C and U+FFFD are above 255 and become wide ones, so
    // one line of text splits into six parts. Literals such as "b\xA9" "c" are split so that the
    // hex escape does not take in the next letter.
    const std::vector<Case> cases = {
        {"no mark, no meta", std::string(CAFE), one_pass_8bit},
        {"UTF-8 mark", std::string(UTF8_BOM) + std::string(CAFE), R"(passes 1, charset 106: body("caf\xE9?"))"},
        {"UTF-8 mark, a character above 255", std::string(UTF8_BOM) + "\xE2\x82\xAC",
         R"(passes 1, charset 106: body(w"\u{20AC}"))"},
        {"UTF-8 mark, overlong NUL and a lone continuation byte", std::string(UTF8_BOM) + "a\xC0\x80" "b\xA9" "c",
         R"(passes 1, charset 106: body("a?b?c"))"},
        {"UTF-8 mark alone", std::string(UTF8_BOM), "passes 1, charset 106: body"},
        {"FE FF alone", "\xFE\xFF", "passes 1, charset 1013: body"},
        {"FF FE alone", "\xFF\xFE", "passes 1, charset 1014: body"},
        {"FE FF and text", std::string("\xFE\xFF\0a", 4),
         "passes 0, error: FUN_100048e0: a UTF-16 byte order mark (the conversion between 16-bit orders)"},
        {"FF FE and text", std::string("\xFF\xFE" "a\0", 4),
         "passes 0, error: FUN_100048e0: a UTF-16 byte order mark (the conversion between 16-bit orders)"},
        {"one byte of a mark", "\xFE", R"(passes 1, charset 0: body("\xFE"))"},
        {"two bytes of the UTF-8 mark", "\xEF\xBB", R"(passes 1, charset 0: body("\xEF\xBB"))"},
        {"utf-8 meta before body", content_type("utf-8") + std::string(CAFE), two_passes_utf8},
        {"iso-8859-1 meta", content_type("iso-8859-1") + std::string(CAFE), refused_other},
        {"windows-1252 meta", content_type("windows-1252") + std::string(CAFE), refused_other},
        {"UTF-16 meta on a page without a mark reads as windows-1252", content_type("UTF-16") + std::string(CAFE),
         refused_other},
        {"UTF-16BE meta", content_type("UTF-16BE") + std::string(CAFE), refused_utf16},
        {"meta after body", "<body>" + content_type("utf-8") + "caf\xC3\xA9\xA0", one_pass_8bit},
        // Every reader of pages takes the declaration in the head, a <body> tag or not: the page
        // is read again in it.
        {"meta without a body tag", content_type("utf-8") + "caf\xC3\xA9\xA0",
         R"(passes 2, charset 106: body("caf\xE9?"))"},
        {"a table charset without a body tag", content_type("koi8-r") + "caf\xC3\xA9\xA0", refused_other},
        {"a table charset without a body tag, ASCII alone", content_type("koi8-r") + "cafe",
         R"(passes 1, charset 0: body("cafe"))"},
        {"a table charset in the charset attribute", meta(R"(charset="koi8-r")") + std::string(CAFE), refused_other},
        {"a name the converter's search misses", content_type("GBK") + "caf\xC3\xA9\xA0", refused_other},
        {"a value in blanks", meta(R"(charset=" utf-8 ")") + std::string(CAFE), two_passes_utf8},
        {"content without `;`", meta(R"(http-equiv="Content-Type" content="charset=utf-8")") + std::string(CAFE),
         one_pass_8bit},
        {"charset attribute naming UTF-8", meta(R"(charset="utf-8")") + std::string(CAFE), two_passes_utf8},
        {"charset attribute in other case, unquoted", meta("CHARSET=Utf-8") + std::string(CAFE), two_passes_utf8},
        {"charset attribute after another http-equiv", meta(R"(http-equiv="refresh" charset="utf-8")") +
                                                           std::string(CAFE),
         two_passes_utf8},
        {"charset attribute naming windows-1252", meta(R"(charset="windows-1252")") + std::string(CAFE),
         one_pass_8bit},
        {"charset attribute after body", "<body>" + meta(R"(charset="utf-8")") + "caf\xC3\xA9\xA0", one_pass_8bit},
        {"http-equiv with more after it",
         meta(R"(http-equiv="Content-Type; x" content="text/html; charset=utf-8")") + std::string(CAFE), one_pass_8bit},
        {"utf8 is UTF-8", content_type("utf8") + std::string(CAFE), two_passes_utf8},
        {"a row the search never finds", content_type("GB_1988-80") + std::string(CAFE), one_pass_8bit},
        {"empty http-equiv", meta(R"(http-equiv="" content="text/html; charset=utf-8")") + std::string(CAFE),
         two_passes_utf8},
        {"http-equiv in other case, content first",
         meta(R"(content="text/html; charset=utf-8" http-equiv="content-TYPE")") + std::string(CAFE),
         two_passes_utf8},
        {"another http-equiv after the content",
         meta(R"(content="text/html; charset=utf-8" http-equiv="refresh")") + std::string(CAFE), one_pass_8bit},
        {"charset name in other case", content_type("Utf-8") + std::string(CAFE), two_passes_utf8},
        {"parameter name in other case", meta(R"(http-equiv="Content-Type" content="text/html; CHARSET=utf-8")") +
                                             std::string(CAFE),
         two_passes_utf8},
        {"quoted charset", meta(R"(http-equiv="Content-Type" content='text/html; charset="UTF-8"')") +
                               std::string(CAFE),
         two_passes_utf8},
        {"a comma after the charset", content_type("UTF-8, foo") + std::string(CAFE), two_passes_utf8},
        {"empty quoted charset, then another",
         meta(R"(http-equiv="Content-Type" content='text/html; charset=""; charset=utf-8')") + std::string(CAFE),
         two_passes_utf8},
        {"an unknown charset ends the content",
         meta(R"(http-equiv="Content-Type" content="text/html; charset=bogus; charset=utf-8")") + std::string(CAFE),
         one_pass_8bit},
        {"other parameters first",
         meta(R"(http-equiv="Content-Type" content="text/html; level=1; charset=utf-8")") + std::string(CAFE),
         two_passes_utf8},
        {"UTF-8 mark and a utf-8 meta", std::string(UTF8_BOM) + content_type("utf-8") + std::string(CAFE),
         R"(passes 1, charset 106: body("caf\xE9?"))"},
        {"UTF-8 mark and a utf-8 charset attribute", std::string(UTF8_BOM) + meta(R"(charset="utf-8")") +
                                                         std::string(CAFE),
         R"(passes 1, charset 106: body("caf\xE9?"))"},
        // Bytes UTF-8 throughout, and no other charset named: read as UTF-8, in one pass.
        {"no mark, no meta, UTF-8 throughout", std::string(CAFE_UTF8), found_utf8},
        {"ASCII alone stays 8-bit", "<body>cafe", R"(passes 1, charset 0: body("cafe"))"},
        {"a utf-8 meta before body, UTF-8 throughout", content_type("utf-8") + std::string(CAFE_UTF8), found_utf8},
        {"a utf-8 meta without a body tag, UTF-8 throughout", content_type("utf-8") + "caf\xC3\xA9",
         R"(passes 1, charset 106: body("caf\xE9"))"},
        {"a charset attribute naming UTF-8, UTF-8 throughout", meta(R"(charset="utf-8")") + std::string(CAFE_UTF8),
         found_utf8},
        {"utf8 names UTF-8, UTF-8 throughout", content_type("utf8") + std::string(CAFE_UTF8), found_utf8},
        {"an unknown name is no declaration", content_type("x-bogus") + std::string(CAFE_UTF8), found_utf8},
        {"a declaration inside the body is none", "<body>" + content_type("koi8-r") + "caf\xC3\xA9", found_utf8_late},
        {"stray bytes in UTF-8 text", "<body>" + std::string(MOSTLY_UTF8),
         R"(passes 1, charset 106: body("Caf\xE9 na\xEFve " w"\u{2014}" " " w"\u{201C}" " " w"\u{FFFD}"))"},
        {"a windows-1252 meta, UTF-8 throughout", content_type("windows-1252") + std::string(CAFE_UTF8),
         refused_other},
        {"a windows-1252 charset attribute, UTF-8 throughout", meta(R"(charset="windows-1252")") + std::string(CAFE_UTF8),
         R"(passes 1, charset 0: body("caf\xC3\xA9"))"},
        {"an overlong form is no UTF-8", "<body>caf\xC0\xA9", R"(passes 1, charset 0: body("caf\xC0\xA9"))"},
        // The mark decides the charset: a <meta charset> that declares another is not read. The
        // http-equiv form asks for the second pass on a marked page too, which refuses it.
        {"UTF-8 mark and a windows-1252 meta", std::string(UTF8_BOM) + content_type("windows-1252") + std::string(CAFE),
         refused_other},
        {"UTF-8 mark and an euc-kr meta", std::string(UTF8_BOM) + content_type("euc-kr") + std::string(CAFE),
         refused_other},
        {"UTF-8 mark and an euc-kr charset attribute", std::string(UTF8_BOM) + meta(R"(charset="euc-kr")") +
                                                           std::string(CAFE),
         R"(passes 1, charset 106: body("caf\xE9?"))"},
        {"UTF-8 mark and a windows-1252 charset attribute", std::string(UTF8_BOM) +
                                                                meta(R"(charset="windows-1252")") + std::string(CAFE),
         R"(passes 1, charset 106: body("caf\xE9?"))"},
        {"second pass: the meta's later body tags ask nothing",
         content_type("utf-8") + "<body>a<body>b", R"(passes 2, charset 106: body("a" "b"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.page), c.expected);
    }
}

// The second tree: the charset recorded and kept (bit 2), no second pass allowed (bit 1), no
// `id` seen (bit 3) unless the second pass sees one itself.
TEST(ParseObserved, APageFoundUtf8SaysSo) {
    // `utf8_found` tells a page recognised by its bytes from one whose charset came from
    // elsewhere. `page_charset` can't do that, as it is 106 for a page with a UTF-8 mark too.
    const auto found = dom::parse_observed(qf::as_bytes(std::string_view("<p>caf\xC3\xA9</p>")), nullptr);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->utf8_found);
    EXPECT_EQ(found->page_charset, 106u);
    // Neither page counts as found: the first is ASCII, which stays 8-bit, and the second carries
    // the UTF-8 mark, which settles the charset by itself.
    for (const std::string_view page : {std::string_view("<p>cafe</p>"), std::string_view("\xEF\xBB\xBF<p>caf\xC3\xA9</p>")}) {
        const auto other = dom::parse_observed(qf::as_bytes(page), nullptr);
        ASSERT_TRUE(other.has_value());
        EXPECT_FALSE(other->utf8_found);
    }
}

TEST(ParseObserved, SecondTreeState) {
    // The <body> tag after the utf-8 declaration is what asks for the second pass. The page is
    // ASCII, so its bytes alone would not lead to charset 106.
    const std::string page = content_type("utf-8") + "<p id=x>a</p><body>b";
    const auto tree = dom::parse_observed(qf::as_bytes(page), nullptr);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->page_charset, 106u);
    EXPECT_EQ(tree->charset_declared, 1u);
    EXPECT_EQ(tree->declared_charset, 106u);
    // 4 is bit 2 and 8 is bit 3, together 12. The missing 2 is bit 1, so the <body> met in the
    // second pass can't ask for a third.
    EXPECT_EQ(tree->flags, 4u | 8u);

    const std::string no_id = content_type("utf-8") + "<body>b";
    const auto plain = dom::parse_observed(qf::as_bytes(no_id), nullptr);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->flags, 4u);
}

// Everything a reading leaves in a tree, arenas byte for byte.
void expect_same_tree(const dom::Builder& a, const dom::Builder& b) {
    const auto same_bytes = [](const auto& x, const auto& y) {
        // Sizes come first because memcmp reads x.size() elements from both sides. The empty case
        // is settled before the call, as an empty vector may hold a null pointer, which memcmp
        // must not be given even for zero bytes. Padding inside the elements is compared as well,
        // so it has to match too.
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
    };
    EXPECT_EQ(quorbel::test::tree_string(a), quorbel::test::tree_string(b));
    EXPECT_TRUE(same_bytes(a.nodes, b.nodes));
    EXPECT_TRUE(same_bytes(a.attributes, b.attributes));
    EXPECT_EQ(a.strings, b.strings);
    EXPECT_EQ(a.characters_8bit, b.characters_8bit);
    EXPECT_EQ(a.characters_wide, b.characters_wide);
    EXPECT_TRUE(same_bytes(a.table_stack, b.table_stack));
    EXPECT_EQ(a.text_store_end, b.text_store_end);
    EXPECT_EQ(a.list_heads, b.list_heads);
    EXPECT_EQ(a.list_counts, b.list_counts);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.page_charset, b.page_charset);
    EXPECT_EQ(a.charset_declared, b.charset_declared);
    EXPECT_EQ(a.declared_charset, b.declared_charset);
    EXPECT_EQ(a.current, b.current);
    EXPECT_EQ(a.current_block, b.current_block);
    EXPECT_EQ(a.open_text, b.open_text);
    EXPECT_EQ(a.saved_context, b.saved_context);
    EXPECT_EQ(a.table_state, b.table_state);
    EXPECT_EQ(a.walk_steps, b.walk_steps);
    EXPECT_EQ(a.utf8_found, b.utf8_found);
}

// Pages read one after another into one tree come out as each does in a new tree, whatever the
// tree held before (a second pass, wide text, an open table, ids, a page larger than the
// memory a tree keeps); a page too large for that memory leaves the tree holding no more.
TEST(ParseObserved, OneTreeForManyPages) {
    // Grows to at least 3 << 20 = 3145728 bytes inside a cell that is not closed, so the page
    // leaves large arenas and an open table to the small pages after it.
    std::string large = "<table><tr><td id=a>";
    while (large.size() < (3u << 20)) large += "<p class=c>some words <b>bold</b> <a href=x.htm>link</a></p>\n";
    // The order matters: a page is read on top of what the one before left, so the small page has
    // to follow the large one. The empty page comes last and still has to give the state of a new
    // tree.
    const std::string pages[] = {
        content_type("utf-8") + "<p id=x>caf\xC3\xA9</p><body>b",
        "<title>t</title><table><tr><td>open cell",
        std::string(UTF8_BOM) + "<body><p>wide \xE2\x98\xBA text</p>",
        "<body><p>found \xE2\x98\xBA UTF-8</p>",
        large,
        "<p>a small page after a large one</p>",
        "",
    };
    dom::Builder tree;
    for (const std::string& page : pages) {
        // Cut to 40 characters, or a failure would print the whole 3 MiB page. On the empty page
        // `substr(0, 40)` is valid and gives an empty string.
        SCOPED_TRACE(page.substr(0, 40));
        const auto fresh = dom::parse_observed(qf::as_bytes(page), nullptr);
        const auto read = dom::parse_observed(qf::as_bytes(page), nullptr, tree);
        ASSERT_EQ(fresh.has_value(), read.has_value());
        if (fresh) expect_same_tree(*fresh, tree);
        // The reading as bytes goes into the same tree right after, so it starts from what the
        // choosing one left, and the next page starts from its leftovers in turn.
        const auto fresh_bytes = dom::parse_bytes_observed(qf::as_bytes(page), nullptr);
        const auto read_bytes = dom::parse_bytes_observed(qf::as_bytes(page), nullptr, tree);
        ASSERT_EQ(fresh_bytes.has_value(), read_bytes.has_value());
        if (fresh_bytes) expect_same_tree(*fresh_bytes, tree);
    }
    // `trim` drops even the nodes that a new tree starts with, so the tree is unlike a new one
    // until `reset` below restores them.
    tree.trim();
    EXPECT_TRUE(tree.nodes.empty());
    EXPECT_LE(tree.nodes.capacity() * sizeof(dom::Node), dom::Builder::KEPT_ARENA_BYTES);
    EXPECT_LE(tree.characters_8bit.capacity(), dom::Builder::KEPT_ARENA_BYTES);
    tree.reset();
    expect_same_tree(dom::Builder(), tree);
}

TEST(ParseObserved, TheObserverSeesEachPassWhole) {
    quorbel::test::PageRecorder recorder;
    const std::string page = content_type("utf-8") + "<body>";
    ASSERT_TRUE(dom::parse_observed(qf::as_bytes(page), &recorder).has_value());
    // For this page the lines are "begin 86 8-bit" and "begin 172 wide": it is ASCII, so 86 bytes
    // give 86 units of two bytes, and the size is in bytes for both passes.
    const std::string first = "begin " + std::to_string(page.size()) + " 8-bit\n";
    const std::string second = "begin " + std::to_string(page.size() * 2) + " wide\n";
    ASSERT_EQ(recorder.lines.rfind(first, 0), 0u) << recorder.lines;
    EXPECT_NE(recorder.lines.find(second), std::string::npos) << recorder.lines;
}

// Pages that `parse_observed` reads twice, reads as UTF-8 or refuses come out here as 8-bit text
// with charset 0. Even a mark is plain text: EF BB BF stands in front of the "a" in the third row.
TEST(ParseBytesObserved, ReadsEveryPageAsBytesInOnePass) {
    struct Case {
        std::string_view name;
        std::string page;
        std::string tree;
    };
    const std::vector<Case> cases = {
        {"utf-8 meta before body", content_type("utf-8") + std::string(CAFE), R"(body("caf\xC3\xA9\xA0"))"},
        {"UTF-8 throughout", std::string(CAFE_UTF8), R"(body("caf\xC3\xA9"))"},
        {"UTF-8 mark", std::string(UTF8_BOM) + "a", R"(body("\xEF\xBB\xBFa"))"},
        {"FE FF and text, the NUL dropped as in any 8-bit page", std::string("\xFE\xFF\0a", 4), R"(body("\xFE\xFFa"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::test::PageRecorder recorder;
        const auto tree = dom::parse_bytes_observed(qf::as_bytes(c.page), &recorder);
        ASSERT_TRUE(tree.has_value()) << qf::to_text(tree.error());
        EXPECT_EQ(quorbel::test::tree_string(*tree), c.tree);
        EXPECT_EQ(tree->page_charset, 0u);
        // The size includes the NUL that the tree drops: 4 for the last row, although three
        // characters remain.
        EXPECT_EQ(recorder.lines.rfind("begin " + std::to_string(c.page.size()) + " 8-bit\n", 0), 0u);
        EXPECT_EQ(recorder.lines.find("begin ", 1), std::string::npos);
    }
}

// Units decoded by the caller are read as a wide page in one pass: a <meta> before <body> asks
// no second pass, whatever it declares, and the tree is in the charset given.
TEST(ParseUnitsObserved, ReadsDecodedUnitsInOnePass) {
    struct Case {
        std::string_view name;
        // `size()` counts 16-bit units, so U+20000 adds two, D840 and DC00. With "<p>" that row
        // has 5 units, and its pass begins with 10 bytes.
        std::u16string units;
        std::string tree;
    };
    const std::vector<Case> cases = {
        {"a declaration and a body", u"<meta http-equiv=Content-Type content='text/html; charset=koi8-r'><body>\u041F\u2502",
         R"(body(w"\u{41F}\u{2502}"))"},
        // Kept as its two units, as in any wide page.
        {"a character past U+FFFF", u"<p>\U00020000", R"(body(p(w"\u{D840}\u{DC00}")))"},
        {"no units", u"", "body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::test::PageRecorder recorder;
        dom::Builder tree;
        const auto read = dom::parse_units_observed(c.units, &recorder, tree, 2084);
        ASSERT_TRUE(read.has_value()) << qf::to_text(read.error());
        EXPECT_EQ(quorbel::test::tree_string(tree), c.tree);
        EXPECT_EQ(tree.page_charset, 2084u);
        // The charset given fills the declared one as well, in the rows without a <meta> too.
        EXPECT_EQ(tree.declared_charset, 2084u);
        EXPECT_EQ(recorder.lines.rfind("begin " + std::to_string(c.units.size() * 2) + " wide\n", 0), 0u);
        EXPECT_EQ(recorder.lines.find("begin ", 1), std::string::npos);
    }
}

// Units as "00E9 003F", or "error: " and the error, or "no text".
std::string decoded(dom::CharsetMib mib, const std::vector<std::uint8_t>& bytes) {
    // Two layers: the outer one holds an error or a result, and the result may hold no text. An
    // empty text is a third outcome and gives an empty string, which keeps it apart from "no
    // text".
    const auto text = dom::decode_page(mib, bytes);
    if (!text) return "error: " + qf::to_text(text.error());
    if (!*text) return "no text";
    std::string out;
    for (const char16_t u : **text) {
        char buffer[8];
        // A unit has at most four hex digits, so with the blank and the closing NUL at most 6 of
        // the 8 bytes are used. The cast gives %X the unsigned int it requires.
        std::snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
        out += buffer;
    }
    return out;
}

TEST(DecodePage, Cases) {
    const std::string utf16 = "error: FUN_100048e0: a UTF-16 byte order mark (the conversion between 16-bit orders)";
    const std::string other = "error: FUN_10001d50: a conversion other than UTF-8 to UTF-16 in the machine order";
    struct Case {
        std::string_view name;
        dom::CharsetMib mib;
        std::string_view bytes;
        std::string expected;
    };
    // With no bytes the charset does not matter: 1013 and 2252 give an empty text, yet refuse real
    // bytes. A value v past FFFF becomes D7C0 + (v >> 10) and DC00 + (v & 3FF), cut to 16 bits.
    // For 1F600 that is D7C0 + 7D = D83D and DE00. F8 88 80 80 80 is 200000 and gives D7C0 + 800 =
    // DFC0; FC 84 80 80 80 80 is 4000000, where D7C0 + 10000 wraps round to D7C0.
    const std::vector<Case> cases = {
        {"no bytes, UTF-8", 106, "", ""},
        {"no bytes, UTF-16BE", 1013, "", ""},
        {"no bytes, windows-1252", 2252, "", ""},
        {"ASCII", 106, "41 7A 7E 7F", "0041 007A 007E 007F"},
        {"NUL", 106, "00 41", "003F 0041"},
        {"two bytes", 106, "C3 A9", "00E9"},
        {"overlong NUL", 106, "C0 80", "003F"},
        {"overlong slash is read", 106, "C0 AF", "002F"},
        {"three bytes", 106, "E2 82 AC", "20AC"},
        {"a surrogate is read like any value", 106, "ED A0 80", "D800"},
        {"four bytes", 106, "F0 9F 98 80", "D83D DE00"},
        {"four bytes, the last value", 106, "F4 8F BF BF", "DBFF DFFF"},
        {"five bytes", 106, "F8 88 80 80 80", "DFC0 DC00"},
        {"six bytes", 106, "FC 84 80 80 80 80", "D7C0 DC00"},
        {"six bytes, the largest value", 106, "FD BF BF BF BF BF", "D7BF DFFF"},
        {"lone continuation byte", 106, "A9 41", "003F 0041"},
        {"FE and FF", 106, "FE FF 41", "003F 003F 0041"},
        {"broken sequence consumes the lead only", 106, "E2 41 42", "003F 0041 0042"},
        {"broken by a lead", 106, "E2 C3 A9", "003F 00E9"},
        {"cut by the end", 106, "41 E2 82", "0041 003F 003F"},
        // Runs of sixteen ASCII bytes and more, with what ends them at every place.
        {"a run of sixteen", 106, "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66",
         "0030 0031 0032 0033 0034 0035 0036 0037 0038 0039 0061 0062 0063 0064 0065 0066"},
        {"NUL inside a run", 106, "30 31 32 33 34 35 36 37 38 39 61 62 63 64 00 66 67",
         "0030 0031 0032 0033 0034 0035 0036 0037 0038 0039 0061 0062 0063 0064 003F 0066 0067"},
        {"a sequence inside a run", 106, "30 31 32 33 34 35 36 C3 A9 38 39 61 62 63 64 65 66",
         "0030 0031 0032 0033 0034 0035 0036 00E9 0038 0039 0061 0062 0063 0064 0065 0066"},
        {"a run after a sequence", 106, "E2 82 AC 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 FF",
         "20AC 0030 0031 0032 0033 0034 0035 0036 0037 0038 0039 0061 0062 0063 0064 0065 0066 003F"},
        {"UTF-16BE", 1013, "00 41", utf16},
        {"UTF-16LE", 1014, "41 00", utf16},
        {"UTF-16", 1015, "41 00", utf16},
        {"windows-1252", 2252, "41", other},
        {"ISO-8859-1", 4, "41", other},
        {"8-bit", 0, "41", other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.mib, hex(c.bytes)), c.expected);
    }
}

// The bytes are decoded 1024 at a time; a slice never cuts a sequence that more bytes complete.
TEST(DecodePage, SequencesAcrossSliceEnds) {
    struct Case {
        std::string_view name;
        // Sets the offset at which the tail begins. With 1023, the lead C3 is the last byte of the
        // first slice and A9 the first byte of the next.
        std::size_t ascii;       // 'a' bytes first
        std::string_view tail;   // then these
        std::u16string units;    // what the tail gives
    };
    const std::vector<Case> cases = {
        {"two bytes across 1024", 1023, "C3 A9 62", u"\u00E9b"},
        {"three bytes across 1024", 1022, "E2 82 AC", u"\u20AC"},
        {"four bytes across 1024", 1021, "F0 9F 98 80 63", u"\U0001F600c"},
        {"six bytes across 2048", 2045, "FC 84 80 80 80 80", u"\xD7C0\xDC00"},
        {"cut by the end just past a slice", 1023, "E2 82", u"??"},
        {"broken just past a slice", 1023, "E2 82 41", u"??A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(c.ascii, 'a');
        const std::vector<std::uint8_t> tail = hex(c.tail);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const auto text = dom::decode_page(106, bytes);
        ASSERT_TRUE(text.has_value() && text->has_value());
        // The whole text is compared, the leading 'a' units included, so a unit lost or doubled at
        // the end of a slice is caught as well.
        EXPECT_EQ(**text, std::u16string(c.ascii, u'a') + c.units);
    }
}

}  // namespace
