// The tag dispatcher and the handlers of a, body, br, hr and the refused elements.

#include "conv/image/tags.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "css/builder.hpp"
#include "dom/names.hpp"
#include "support/bytes.hpp"
#include "support/tag_page.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace image = quorbel::conv::image;
using quorbel::test::TagPage;

// A text shown as itself when short, else as its length.
std::string shown(const std::string& text) {
    return text.size() <= 24 ? text : "<" + std::to_string(text.size()) + " bytes>";
}

// The open page's anchors, joined by ",".
std::string anchors(const TagPage& p) {
    std::string out;
    // The list number counts from one and 0 means that no name was recorded, so 1 comes off before
    // indexing. A number past the lists throws from at() instead of reading beyond them.
    if (p.builder.page.name_list == 0) return out;
    for (const auto& entry : p.builder.name_lists.at(p.builder.page.name_list - 1).entries) {
        if (!out.empty()) out += ",";
        out += shown(std::string(entry.name.begin(), entry.name.end())) + "@" + std::to_string(entry.value);
    }
    return out;
}

// One link as "target key#fragment@start-end".
std::string link_text(const TagPage& p, const b::LinkEntry& link) {
    const auto& key = p.builder.target_names.at(link.target);
    std::string out(key.begin(), key.end());
    // The fragment is a record that has to be read back. If that yields nothing, a "?" turns up in
    // the comparison, where dereferencing the empty result would be undefined.
    if (link.fragment != b::NONE) {
        const auto fragment = p.builder.records.read(link.fragment);
        out += "#" + (fragment ? shown(std::string(fragment->begin(), fragment->end())) : "?");
    }
    return out + "@" + std::to_string(link.start) + "-" + std::to_string(link.end);
}

// The links appended, joined by ";", and the open one after "open ".
std::string links(const TagPage& p) {
    std::string out;
    for (const auto& link : p.builder.links) out += link_text(p, link) + ";";
    // A closed link ends in ";" and the open one does not, so "x@2-3;open y@3-3" is one finished
    // link followed by one still open. A marker of NONE means that no link is open.
    if (p.builder.link.marker != b::NONE) out += "open " + link_text(p, p.builder.link.entry);
    return out;
}

TEST(AnchorTag, NamesAndTheFirstHrefOfItsStartTag) {
    const std::string name2048(2048, 'n');
    // With "#" in front this makes 2048 bytes, the longest href accepted; with "#f" in front it
    // makes 2049, which is refused.
    const std::string fragment2047(2047, 'f');
    struct Case {
        const char* label;
        std::string markup;
        const char* error;
        std::string anchors;
        std::string links;
    };
    // One "#" is taken off the front of a name, so "#top" gives "top" and "##x" gives "#x". If
    // nothing remains, as with a lone "#", no anchor is added and no error is raised. A repeated
    // name is kept once: one, two, one gives "one@3,two@3".
    const std::vector<Case> cases = {
        {"name of 2048 bytes", "<a name=" + name2048 + ">", "ok", "<2048 bytes>@3", ""},
        {"name of 2049 bytes", "<a name=" + name2048 + "n>", "FUN_1001ede0: a name value longer than the 0x800 bytes read",
         "", ""},
        {"one leading # dropped", "<a name=#top>", "ok", "top@3", ""},
        {"two leading #", "<a name=##x>", "ok", "#x@3", ""},
        {"cleaned: leading blanks and tabs go, trailing spaces stay", "<a name=\" a\tb  \">", "ok", "ab  @3", ""},
        {"empty", "<a name=\"\">", "ok", "", ""},
        {"lone #", "<a name=#>", "ok", "", ""},
        {"no value", "<a name>", "ok", "", ""},
        {"relative href with fragment", "<a href=\"q.html#f\">", "ok", "", "open file:///site/q.html#f@3-3"},
        {"fragment only: the page itself", "<a href=#sec>", "ok", "", "open file:///site/p.html#sec@3-3"},
        {"own address: the page itself", "<a href=p.html#s>", "ok", "", "open file:///site/p.html#s@3-3"},
        {"empty href: the page itself", "<a href=\"\">", "ok", "", "open file:///site/p.html@3-3"},
        {"two hrefs: the first", "<a href=b.html href=c.html>", "ok", "", "open file:///site/b.html@3-3"},
        {"names before and after the href", "<a name=one href=b.html name=two name=one>", "ok", "one@3,two@3",
         "open file:///site/b.html@3-3"},
        {"href of 2048 bytes", "<a href=#" + fragment2047 + ">", "ok", "",
         "open file:///site/p.html#<2047 bytes>@3-3"},
        {"href of 2049 bytes", "<a href=#f" + fragment2047 + ">",
         "FUN_1001ebe0: an href value longer than the 0x800 bytes read", "", ""},
        {"a name after a refused href is not read", "<a href=#f" + fragment2047 + " name=x>",
         "FUN_1001ebe0: an href value longer than the 0x800 bytes read", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TagPage p(c.markup);
        // Three bytes of text precede the tag, so an anchor must land at 3 and a fresh link must
        // read 3-3, its end still equal to its start. With empty text, a position that was never
        // set could pass as 0.
        p.builder.text = quorbel::test::bytes_of("abc");
        EXPECT_EQ(p.run(p.element(0)), c.error);
        // Compared after a refusal too: an over-long value must leave neither an anchor nor an
        // open link behind.
        EXPECT_EQ(anchors(p), c.anchors);
        EXPECT_EQ(links(p), c.links);
    }
}

// Links do not nest: the second start tag first appends the open link, ending it at the current
// text length, and then opens its own. The test adds the characters between the tags by hand,
// because run() handles the tag alone.
TEST(AnchorTag, AStartTagInsideAnOpenLinkClosesItAndTheEndTagClosesTheLast) {
    TagPage p("<a href=b.html>x<a href=c.html>y</a>");
    p.builder.text = quorbel::test::bytes_of("ab");
    EXPECT_EQ(p.run(p.element(0)), "ok");
    p.builder.text.push_back('x');
    EXPECT_EQ(p.run(p.element(1)), "ok");
    EXPECT_EQ(links(p), "file:///site/b.html@2-3;open file:///site/c.html@3-3");
    // The open link is not counted yet: the total is 28 for one appended link and 56 once the
    // second is closed.
    EXPECT_EQ(p.builder.link_total, 28U);

    p.builder.text.push_back('y');
    EXPECT_EQ(p.run(p.element(1), true), "ok");
    EXPECT_EQ(links(p), "file:///site/b.html@2-3;file:///site/c.html@3-4;");
    EXPECT_EQ(p.builder.link_total, 56U);
    EXPECT_EQ(p.builder.page.link_count, 2U);

    // An end tag without open link changes nothing.
    EXPECT_EQ(p.run(p.element(0), true), "ok");
    EXPECT_EQ(p.builder.links.size(), 2U);
    EXPECT_EQ(p.builder.link_total, 56U);
    EXPECT_EQ(p.builder.page.link_count, 2U);
}

// The builder answers by number and the handler turns that into an error, either a written reason
// or the bare code. The false given to TagPage leaves it with no page open.
TEST(AnchorTag, BuilderAnswersBecomeErrors) {
    // -1 of begin_link: a link into the page itself while no page is open.
    TagPage closed("<a href=#x>", false);
    EXPECT_EQ(closed.run(closed.element(0)),
              "FUN_10015440: a link to the current page with no page open, or a link pattern FUN_100307e0 cannot take "
              "(only WC or RE, no ':')");
    // A result code of add_anchor: a name while no page is open.
    TagPage unnamed("<a name=x>", false);
    EXPECT_EQ(unnamed.run(unnamed.element(0)), "0x85010004");
    // -2: an Exclude pattern outside the supported expressions.
    TagPage excluded("<a href=r.html>");
    // The page is open here, so the refusal comes from the filter and not from a missing page. The
    // second "*" follows another "*" instead of something it could repeat, which is outside the
    // subset named in the message.
    excluded.builder.exclude_patterns = {quorbel::test::bytes_of("RE::a**")};
    EXPECT_EQ(excluded.run(excluded.element(0)),
              "FUN_100303e0: a link pattern RE:: reached by the filter FUN_100150f0 outside the ported PCRE subset "
              "(literals, '.', greedy '?' and '*'; pcre_compile FUN_1003fcd0, pcre_exec FUN_100423d0)");
    // A malformed pattern is its own result code.
    TagPage malformed("<a href=r.html>");
    malformed.builder.exclude_patterns = {quorbel::test::bytes_of("XX::a")};
    EXPECT_EQ(malformed.run(malformed.element(0)), "0x80180002");
}

TEST(BuilderAnswers, OneRuleForEveryStep) {
    struct Case {
        std::uint32_t answer;
        const char* error;
    };
    // NAME_PRESENT counts as success like 0, so meeting a name again is no failure. The two
    // highest values are the builder's -1 and -2 and get fixed texts; the last two cases come out
    // as plain codes.
    for (const Case& c : {Case{0, "ok"}, Case{b::NAME_PRESENT, "ok"},
                          Case{0xFFFFFFFF, "FUN_10016940: a builder slot met a case whose code is not established "
                                           "(css/builder)"},
                          Case{0xFFFFFFFE, "FUN_100303e0: a link pattern RE:: reached by the filter FUN_100150f0 "
                                           "outside the ported PCRE subset (literals, '.', greedy '?' and '*'; "
                                           "pcre_compile FUN_1003fcd0, pcre_exec FUN_100423d0)"},
                          Case{0x85010004, "0x85010004"}, Case{0x80000000, "0x80000000"}}) {
        SCOPED_TRACE(c.error);
        const auto result = b::check_answer(c.answer, "FUN_10016940");
        EXPECT_EQ(result ? std::string("ok") : quorbel_format::to_text(result.error()), c.error);
    }
}

TEST(TagDispatch, RefusedAndUnportedKindsAndKindsWithoutHandler) {
    // The messages give the kind in hexadecimal, the cases below in decimal: 0x35 is 53, 0x4d is
    // 77 and 0x58 is 88.
    const std::string input = "FUN_1001f5f0: tag handler of tag 0x35: not ported";
    const std::string option = "FUN_10020080: tag handler of tag 0x4d: not ported";
    const std::string select = "FUN_10020210: tag handler of tag 0x58: not ported";
    struct Case {
        const char* element;
        std::uint32_t kind;
        std::string start;
        std::string end;
    };
    // The table has 114 entries, so 113 is the last index and 114 the first beyond it. Such kinds
    // must be caught before the table is indexed, and then pass like a kind without handler.
    const std::vector<Case> cases = {
        {"input", 53, input, input},
        {"option", 77, option, option},
        {"select", 88, select, select},
        {"td outside a table", 100, "ok", "ok"},
        {"caption outside a table", 18, "ok", "ok"},
        {"img without src", 52, "ok", "ok"},
        {"image without src", 51, "ok", "ok"},
        {"p (no handler)", quorbel::dom::tag_of("p"), "ok", "ok"},
        {"kind 0", 0, "ok", "ok"},
        {"kind 114", 114, "ok", "ok"},
        {"kind 0xFFFFFFFF", 0xFFFFFFFF, "ok", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // One markup serves the whole table because the kind passed to run_kind picks the handler.
        // The element has no attributes, which is what leaves img and image without a src.
        TagPage p("<b>");
        EXPECT_EQ(p.run_kind(p.element(0), c.kind), c.start);
        EXPECT_EQ(p.run_kind(p.element(0), c.kind, true), c.end);
        EXPECT_TRUE(p.builder.text.empty());
    }
}

TEST(TagDispatch, TheTableHasItsRowsAtTheKindsOfTheirElements) {
    EXPECT_EQ(image::TAG_HANDLERS.size(), 114U);
    std::vector<std::uint32_t> kinds;
    for (std::uint32_t k = 0; k < image::TAG_HANDLERS.size(); ++k)
        if (image::TAG_HANDLERS[k] != nullptr) kinds.push_back(k);
    // Comparing the full list of filled positions exposes a handler that is missing, extra or
    // moved by one row, even when the table still has 114 entries.
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{1, 15, 16, 18, 22, 23, 28, 46, 51, 52, 53, 61, 66, 75, 77, 88, 98, 99,
                                                 100, 102, 103, 104, 106, 109}));
}

TEST(LineFeedTags, BrAndHrAppendOneLineFeedWithoutBreakRecord) {
    for (const char* markup : {"<br>", "<hr>"}) {
        SCOPED_TRACE(markup);
        TagPage p(markup);
        p.builder.text = quorbel::test::bytes_of("ab");
        p.state.last_byte = 0;
        EXPECT_EQ(p.run(p.element(0)), "ok");
        EXPECT_EQ(p.text(), "ab\n");
        EXPECT_EQ(p.state.last_byte, 10);
        EXPECT_TRUE(p.builder.breaks.empty());
        EXPECT_EQ(p.run(p.element(0), true), "ok");
        EXPECT_EQ(p.text(), "ab\n");

        // The charset decides the bytes of the next line feed: 0A 00 now, after the single 0A
        // already there. The text grows from 3 to 5 bytes, and the expected string needs its
        // explicit length because it ends in a zero byte.
        p.builder.document_charset = b::MIB_UTF16LE;
        EXPECT_EQ(p.run(p.element(0)), "ok");
        EXPECT_EQ(p.builder.text, quorbel::test::bytes_of(std::string("ab\n\n\0", 5)));

        p.builder.document_charset = 2253;  // a charset without encoder
        EXPECT_EQ(p.run(p.element(0)),
                  "FUN_10016940: a builder slot met a case whose code is not established (css/builder)");
        EXPECT_EQ(p.builder.text.size(), 5U);
    }
}

TEST(BodyTag, CopiesTheBackgroundOfTheCurrentParagraphFormat) {
    b::ParagraphFormat with_background{};
    with_background[b::paragraph::BOX] = 2;
    with_background[56] = 0x11;
    with_background[57] = 0x22;
    with_background[58] = 0x33;
    // Both formats hold the same three colour bytes and differ in BOX alone, so BOX must be what
    // decides: 2 has the background copied, 1 does not.
    b::ParagraphFormat without_background = with_background;
    without_background[b::paragraph::BOX] = 1;

    TagPage p("<body>");
    const std::uint32_t body = quorbel::dom::HEAD_BODY;
    p.builder.style.paragraph = p.builder.intern_paragraph_format(without_background);
    EXPECT_EQ(p.run_kind(body, 15), "ok");
    EXPECT_EQ(p.builder.page.flags, 0U);

    p.builder.style.paragraph = p.builder.intern_paragraph_format(with_background);
    // The format with a background is already current, so flags staying 0 shows that the end tag
    // ignores it, not that there was nothing to copy.
    EXPECT_EQ(p.run_kind(body, 15, true), "ok");  // the end tag does nothing
    EXPECT_EQ(p.builder.page.flags, 0U);
    EXPECT_EQ(p.run_kind(body, 15), "ok");
    EXPECT_EQ(p.builder.page.flags, b::PAGE_BACKGROUND);
    EXPECT_EQ(p.builder.page.background, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x33}));

    TagPage none("<body>");
    // Having no paragraph format is allowed and leaves the flags at 0; the index tried below, past
    // the formats present, is an error.
    none.builder.style.paragraph = b::NONE;
    EXPECT_EQ(none.run_kind(quorbel::dom::HEAD_BODY, 15), "ok");
    EXPECT_EQ(none.builder.page.flags, 0U);

    TagPage outside("<body>");
    outside.builder.style.paragraph = 1;  // only the default format is there
    EXPECT_EQ(outside.run_kind(quorbel::dom::HEAD_BODY, 15),
              "FUN_10019c20: a builder slot met a case whose code is not established (css/builder)");
}

}  // namespace
