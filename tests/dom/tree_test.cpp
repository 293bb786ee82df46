#include "dom/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dom/construct.hpp"
#include "dom/names.hpp"
#include "dom/tag_classes.hpp"
#include "support/bytes.hpp"
#include "support/page_tree.hpp"

namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using dom::NONE;

namespace {

std::vector<std::uint32_t> child_list(const dom::Builder& b, std::uint32_t node) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t c : dom::children(b.nodes, node)) out.push_back(c);
    return out;
}

struct Chunks {
    std::uint32_t first, last, bytes, last_bytes;
    friend bool operator==(const Chunks&, const Chunks&) = default;
};
Chunks chunks(const dom::Node& n) {
    return {n.chunks().first_chunk, n.chunks().last_chunk, n.text_bytes(), n.chunks().last_chunk_bytes};
}
Chunks chunks(const dom::Attribute& a) { return {a.first_chunk, a.last_chunk, a.value_bytes, a.last_chunk_bytes}; }

void PrintTo(const Chunks& c, std::ostream* os) {
    *os << "{" << c.first << ", " << c.last << ", " << c.bytes << ", " << c.last_bytes << "}";
}

const qf::ConversionError FAIL_STATE = qf::DllCode{0x80000000u};

std::span<const std::uint8_t> text_bytes(std::string_view s) { return qf::as_bytes(s); }

}  // namespace

TEST(Builder, NewPageHasTheEightHeads) {
    const dom::Builder b;
    const std::uint32_t tags[8] = {105, 67, 8, 62, 95, 64, 38, 15};
    ASSERT_EQ(b.nodes.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const dom::Node& n = b.nodes[i];
        EXPECT_EQ(n.payload.tag, tags[i]);
        EXPECT_EQ(n.payload.size, 0u);
        EXPECT_EQ(n.parent, NONE);
        EXPECT_EQ(n.first_child, NONE);
        EXPECT_EQ(n.last_child, NONE);
        EXPECT_EQ(n.previous_sibling, NONE);
        EXPECT_EQ(n.next_sibling, NONE);
        EXPECT_EQ(b.list_heads[i], i);
        EXPECT_EQ(b.list_counts[i], 0u);
    }
    EXPECT_EQ(b.current, 7u);
    EXPECT_EQ(b.current_block, 7u);
    EXPECT_EQ(b.current_block_tag, 15u);
    for (const std::uint32_t none : {b.raw_parent, b.last_node, b.attribute_index, b.open_text, b.open_map,
                                     b.open_frameset, b.open_anchor, b.open_option}) {
        EXPECT_EQ(none, NONE);
    }
    EXPECT_EQ(b.saved_context, (dom::SavedContext{NONE, NONE, 0, NONE, NONE}));
    EXPECT_EQ(b.table_state, (dom::TableState{0, NONE, NONE, 0, NONE, NONE, 0, NONE}));
    for (const std::uint32_t zero : {b.text_store_end, b.charset_declared, b.declared_charset, b.flags,
                                     b.page_charset, b.raw_tag, b.raw_open, b.last_tag, b.attribute_code}) {
        EXPECT_EQ(zero, 0u);
    }
    EXPECT_FALSE(b.text_wide);
    EXPECT_TRUE(b.table_stack.empty());
    EXPECT_EQ(quorbel::test::page_string(b), "body");
}

TEST(Builder, AppendAndWrapKeepTheLinks) {
    dom::Builder b;
    const dom::Payload b_tag{7, NONE, 0};
    const std::uint32_t x = *b.append_node(7, b_tag);   // 8
    const std::uint32_t y = *b.append_node(7, b_tag);   // 9
    const std::uint32_t z = *b.append_node(7, b_tag);   // 10
    const std::uint32_t loose = *b.append_node(NONE, b_tag);
    EXPECT_EQ(child_list(b, 7), (std::vector<std::uint32_t>{x, y, z}));
    EXPECT_EQ(b.nodes[y].previous_sibling, x);
    EXPECT_EQ(b.nodes[y].next_sibling, z);
    EXPECT_EQ(b.nodes[loose].parent, NONE);
    EXPECT_TRUE(child_list(b, x).empty());

    // Wrapping the middle, the first and the last child: the copy takes each one's place.
    const std::uint32_t wy = *b.wrap_node(y, x);
    const std::uint32_t wx = *b.wrap_node(x, x);
    const std::uint32_t wz = *b.wrap_node(z, x);
    EXPECT_EQ(child_list(b, 7), (std::vector<std::uint32_t>{wx, wy, wz}));
    EXPECT_EQ(b.nodes[7].first_child, wx);
    EXPECT_EQ(b.nodes[7].last_child, wz);
    EXPECT_EQ(b.nodes[wy].previous_sibling, wx);
    EXPECT_EQ(b.nodes[wy].next_sibling, wz);
    for (const auto& [copy, inner] : {std::pair{wx, x}, std::pair{wy, y}, std::pair{wz, z}}) {
        EXPECT_EQ(child_list(b, copy), (std::vector<std::uint32_t>{inner}));
        EXPECT_EQ(b.nodes[copy].parent, 7u);
        EXPECT_EQ(b.nodes[inner].parent, copy);
        EXPECT_EQ(b.nodes[inner].previous_sibling, NONE);
        EXPECT_EQ(b.nodes[inner].next_sibling, NONE);
    }
    EXPECT_EQ(quorbel::test::tree_string(b), "body(b(b) b(b) b(b))");
}

// Offsets of the text store: every chunk costs an 8-byte header; 8-bit text 1 byte per
// character, wide text 4, attribute values their UTF-8 bytes.
TEST(Builder, TextStoreChunks) {
    dom::Builder b;
    ASSERT_TRUE(quorbel::test::build(b, "a<b>cd"));
    // "a" at 0 (8 + 1), then "cd" at 9: two contiguous chunks.
    EXPECT_EQ(chunks(b.nodes[8]), (Chunks{0, 0, 1, 1}));
    EXPECT_EQ(chunks(b.nodes[10]), (Chunks{9, 9, 2, 2}));
    EXPECT_EQ(b.text_store_end, 19u);

    // More text for the open node grows its last chunk, which ends the store.
    ASSERT_TRUE(dom::flush_8bit(b, text_bytes("ef")));
    EXPECT_EQ(chunks(b.nodes[10]), (Chunks{9, 9, 4, 4}));
    EXPECT_EQ(b.text_store_end, 21u);

    // Wide text: 4 bytes a character.
    dom::end_text_run(b);
    const std::uint32_t wide[] = {0x263A, 0x41};
    ASSERT_TRUE(dom::flush_wide(b, wide));
    EXPECT_EQ(chunks(b.nodes[11]), (Chunks{21, 21, 8, 8}));
    EXPECT_EQ(b.text_store_end, 37u);
    // A change of kind starts a new node.
    ASSERT_TRUE(dom::flush_8bit(b, text_bytes("g")));
    EXPECT_EQ(chunks(b.nodes[12]), (Chunks{37, 37, 1, 1}));
    EXPECT_EQ(quorbel::test::tree_string(b), R"(body("a" b("cdef" w"\u{263A}A" "g")))");
    EXPECT_EQ(b.text_store_end, 46u);

    // A text node without characters stores nothing.
    dom::end_text_run(b);
    ASSERT_TRUE(dom::flush_8bit(b, {}));
    EXPECT_EQ(chunks(b.nodes[13]), (Chunks{NONE, NONE, 0, 0}));
    EXPECT_EQ(b.text_store_end, 46u);
    EXPECT_EQ(b.open_text, 13u);
}

TEST(Builder, ValueAddedAfterOtherTextStartsANewChunk) {
    dom::Builder b;
    const std::uint32_t a = *b.append_node(7, {1, NONE, 0});
    const std::uint32_t title = *b.add_attribute(a, "title", dom::attribute_code("title"));
    ASSERT_TRUE(b.extend_value(title, text_bytes("ab")));
    EXPECT_EQ(chunks(b.attributes[title]), (Chunks{0, 0, 2, 2}));
    ASSERT_TRUE(b.append_text(a, text_bytes("xyz")));  // 10 .. 21
    ASSERT_TRUE(b.extend_value(title, text_bytes("c")));
    EXPECT_EQ(chunks(b.attributes[title]), (Chunks{0, 21, 3, 1}));
    EXPECT_EQ(b.text_store_end, 30u);
    EXPECT_EQ(quorbel::test::tree_string(b, a), R"(a[title="abc"]("xyz"))");
}

// Values become UTF-8: 8-bit characters as Latin-1, wide ones by the plain rule, surrogates too.
TEST(Builder, ValuesAreUtf8Bytes) {
    dom::Builder b;
    const std::uint32_t a = *b.append_node(7, {1, NONE, 0});
    const std::uint32_t alt = *b.add_attribute(a, "alt", dom::attribute_code("alt"));
    const std::uint8_t latin1[] = {0x41, 0x7F, 0x80, 0xE9, 0xFF};
    ASSERT_TRUE(b.extend_value(alt, latin1));
    const std::uint32_t wide[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xFFFF, 0x10000, 0x1FFFFF};
    ASSERT_TRUE(b.extend_value(alt, wide));
    const auto value = b.bytes(b.attributes[alt].value);
    EXPECT_EQ(quorbel::test::to_hex(std::vector<std::uint8_t>(value.begin(), value.end())),
              "41 7F C2 80 C3 A9 C3 BF "
              "7F C2 80 DF BF E0 A0 80 ED A0 80 EF BF BF F0 90 80 80 F7 BF BF BF");
    EXPECT_EQ(b.attributes[alt].value_bytes, 30u);
    EXPECT_EQ(b.text_store_end, 8u + 30u);  // one chunk that grew
}

// The store's offsets are 32-bit: text that would take it past 0xFFFFFFFF ends the page.
TEST(Builder, TextStoreNeverWraps) {
    for (const bool value : {false, true}) {
        SCOPED_TRACE(value ? "attribute value" : "text node");
        dom::Builder b;
        const std::uint32_t a = *b.append_node(7, {1, NONE, 0});
        const std::uint32_t title = *b.add_attribute(a, "title", dom::attribute_code("title"));
        b.text_store_end = 0xFFFFFFF0u;
        auto add = [&](std::string_view s) -> qf::ConvResult<void> {
            if (value) return b.extend_value(title, text_bytes(s));
            return dom::flush_8bit(b, text_bytes(s));
        };
        const auto too_much = add("12345678");  // 0xFFFFFFF0 + 8 + 8 = 2^32
        ASSERT_FALSE(too_much);
        EXPECT_EQ(too_much.error(), FAIL_STATE);
        EXPECT_EQ(b.text_store_end, 0xFFFFFFF0u);
        ASSERT_TRUE(add("1234567"));
        EXPECT_EQ(b.text_store_end, 0xFFFFFFFFu);
        const auto more = add("8");
        ASSERT_FALSE(more);
        EXPECT_EQ(more.error(), FAIL_STATE);
    }
}

TEST(Builder, NodeLimitEndsThePage) {
    dom::Builder b({.nodes = 12});
    ASSERT_TRUE(quorbel::test::build(b, "<b><i>x"));  // 8, 9 and the text 10
    ASSERT_TRUE(quorbel::test::build(b, "<u>"));      // 11
    EXPECT_EQ(quorbel::test::build(b, "<s>").error(), FAIL_STATE);
    EXPECT_EQ(b.nodes.size(), 12u);
    EXPECT_EQ(b.wrap_node(8, 9).error(), FAIL_STATE);
    EXPECT_EQ(b.append_text(7, text_bytes("y")).error(), FAIL_STATE);
}

// Re-opened inline elements multiply: N open <b> inside M blocks make N x M copies as the
// blocks close, up to the limit.
TEST(Builder, ReopenedCopiesStopAtTheNodeLimit) {
    std::string page;
    for (int i = 0; i < 200; ++i) page += "<div>";
    for (int i = 0; i < 10; ++i) page += "<b>";
    for (int i = 0; i < 200; ++i) page += "</div>";
    dom::Builder small({.nodes = 1000});
    EXPECT_EQ(quorbel::test::build(small, page).error(), FAIL_STATE);
    EXPECT_EQ(small.nodes.size(), 1000u);
    dom::Builder large;
    ASSERT_TRUE(quorbel::test::build(large, page));
    EXPECT_EQ(large.nodes.size(), 8u + 200 + 10 + 200 * 10);
    EXPECT_EQ(large.list_counts[7], large.nodes.size() - 8);
}

// Each node knows the first block and the first element that is not re-openable at or above
// it, and the elements that end tags search for between it and the nearest table or body;
// wraps and moves renew the records of the nodes below that they change.
TEST(Builder, SearchRecordsFollowWrapsAndMoves) {
    dom::Builder b;
    const auto element = [](std::uint32_t tag) { return dom::Payload{tag, NONE, 0}; };
    const std::uint32_t p = *b.append_node(7, element(dom::TAG_P));
    const std::uint32_t option = *b.append_node(p, element(dom::TAG_OPTION));
    const std::uint32_t bold = *b.append_node(option, element(dom::tag_code("b")));
    const std::uint32_t italic = *b.append_node(bold, element(dom::tag_code("i")));
    ASSERT_TRUE(b.append_text(italic, qf::as_bytes(std::string_view("t"))));
    const std::uint32_t div = *b.append_node(italic, element(dom::tag_code("div")));
    const std::uint32_t under = *b.append_node(div, element(dom::tag_code("u")));
    const auto records = [&b](std::uint32_t n) {
        return std::pair{b.nodes[n].records().block_above, b.nodes[n].records().base_above};
    };
    const auto bits = [](std::initializer_list<std::string_view> tags) {
        std::uint64_t all = 0;
        for (const std::string_view tag : tags) all |= dom::end_tag_bit(dom::tag_code(tag));
        return all;
    };
    const auto open_tags = [&b](std::uint32_t n) { return b.nodes[n].records().open_tags; };
    EXPECT_EQ(records(7), std::pair(7u, 7u));
    EXPECT_EQ(records(dom::HEAD_TITLE), std::pair(NONE, dom::HEAD_TITLE));
    EXPECT_EQ(records(italic), std::pair(p, option));
    EXPECT_EQ(records(under), std::pair(div, div));
    EXPECT_EQ(open_tags(7), 0u);
    EXPECT_EQ(open_tags(under), bits({"p", "option", "b", "i", "div", "u"}));

    // The option leaves the nodes above the b: the b and the i now reach the p.
    ASSERT_TRUE(b.move_node(bold, p));
    EXPECT_EQ(quorbel::test::tree_string(b), R"(body(p(option b(i("t" div(u))))))");
    EXPECT_EQ(records(bold), std::pair(p, p));
    EXPECT_EQ(records(italic), std::pair(p, p));
    EXPECT_EQ(records(under), std::pair(div, div));
    EXPECT_EQ(open_tags(under), bits({"p", "b", "i", "div", "u"}));

    // A copy of the option around the i stops the i's search; a copy of the b changes nothing.
    const std::uint32_t copy = *b.wrap_node(italic, option);
    EXPECT_EQ(records(copy), std::pair(p, copy));
    EXPECT_EQ(records(italic), std::pair(p, copy));
    const std::uint32_t bold_copy = *b.wrap_node(copy, bold);
    EXPECT_EQ(records(bold_copy), std::pair(p, p));
    EXPECT_EQ(records(italic), std::pair(p, copy));
    EXPECT_EQ(open_tags(under), bits({"p", "b", "option", "i", "div", "u"}));
    EXPECT_EQ(quorbel::test::tree_string(b), R"(body(p(option b(b(option(i("t" div(u))))))))");

    // Below a table the elements above it do not count.
    const std::uint32_t table = *b.append_node(under, element(dom::TAG_TABLE));
    const std::uint32_t cell = *b.append_node(table, element(dom::TAG_TD));
    const std::uint32_t span = *b.append_node(cell, element(dom::tag_code("span")));
    EXPECT_EQ(open_tags(table), 0u);
    EXPECT_EQ(open_tags(span), bits({"span"}));
}

// Deep nesting under open inline elements, whose end tags each climb all of it to the nearest
// one: each end tag walks the nesting again. End tags of elements that are not open end at
// once, and blocks that leave inline elements open pass the copies above them in one step, so
// those pages stay far below the limit.
TEST(Builder, WalkLimitEndsThePage) {
    std::string page;
    for (int i = 0; i < 20; ++i) page += "<i>";
    for (int i = 0; i < 100; ++i) page += "<div>";
    for (int i = 0; i < 20; ++i) page += "</i>";
    dom::Builder small({.walk_steps = 1000});
    EXPECT_EQ(quorbel::test::build(small, page).error(), FAIL_STATE);
    dom::Builder large;
    EXPECT_TRUE(quorbel::test::build(large, page));

    std::string blocks;
    for (int i = 0; i < 100; ++i) blocks += "<span><div>";
    for (int i = 0; i < 20; ++i) blocks += "</p></i></li>";
    for (int i = 0; i < 200; ++i) blocks += "<p><b>x<div><i></div>";
    dom::Builder budget({.walk_steps = 5000});
    ASSERT_TRUE(quorbel::test::build(budget, blocks));
    EXPECT_LT(budget.walk_steps, 5000u);
}

// Blocks that close around a chain of many kinds of inline elements re-create the chain each
// time: a step or two per copy (its place in the walk and its records), not a walk down the
// copies below each new one for every kind of element.
TEST(Builder, ReopenedChainsOfManyKindsCostStepsPerCopy) {
    constexpr std::string_view KINDS[] = {
        "abbr", "acronym", "b", "basefont", "bdo", "big", "cite", "code", "del", "dfn", "em", "font", "i", "ins",
        "kbd", "q", "s", "samp", "small", "span", "strike", "strong", "sub", "sup", "tt", "u", "var"};
    std::string page;
    for (int i = 0; i < 20; ++i) page += "<div>";
    for (int round = 0; round < 2; ++round) {
        for (const std::string_view kind : KINDS) page += "<" + std::string(kind) + ">";
    }
    page += "x";
    for (int i = 0; i < 20; ++i) page += "</div>";
    dom::Builder budget({.walk_steps = 4000});
    ASSERT_TRUE(quorbel::test::build(budget, page));
    EXPECT_EQ(budget.nodes.size(), 8u + 20 + 54 + 1 + 20 * 54);
    dom::Builder large;
    ASSERT_TRUE(quorbel::test::build(large, page));
    EXPECT_EQ(quorbel::test::tree_string(budget), quorbel::test::tree_string(large));
    // The innermost copy, under the body, is inside copies of every kind.
    std::uint64_t all = 0;
    for (const std::string_view kind : KINDS) all |= dom::end_tag_bit(dom::tag_code(kind));
    EXPECT_EQ(budget.nodes[budget.current].records().open_tags, all);
    EXPECT_EQ(budget.nodes[budget.current].records().base_above, 7u);
}

TEST(FindAttribute, KnownNamesIgnoreCaseUnknownNamesMatchExactly) {
    dom::Builder b;
    ASSERT_TRUE(quorbel::test::build(b, "<a HREF=1 data-x=2 Data-X=3 href=4>t"));
    const std::uint32_t a = 8;
    const auto value = [&](std::string_view name) -> std::string {
        const auto v = dom::attribute_value(b, a, name);
        return v ? std::string(v->begin(), v->end()) : "(none)";
    };
    EXPECT_EQ(value("href"), "1");
    EXPECT_EQ(value("HREF"), "1");
    EXPECT_EQ(value("data-x"), "2");
    EXPECT_EQ(value("Data-X"), "3");
    EXPECT_EQ(value("DATA-X"), "(none)");
    EXPECT_EQ(value("title"), "(none)");
    EXPECT_EQ(dom::find_attribute(b, a, "href"), std::optional<std::uint32_t>{0});
    // A known name keeps no name of its own; an unknown one keeps it as written.
    EXPECT_EQ(b.attributes[0].name.size, 0u);
    EXPECT_EQ(b.attributes[0].code, 46u);
    EXPECT_EQ(b.attributes[2].code, 0u);
    EXPECT_EQ(quorbel::test::tree_string(b, a), R"(a[href="1" data-x="2" Data-X="3" href="4"]("t"))");
    EXPECT_EQ(dom::find_attribute(b, 9, "href"), std::nullopt);  // a text node
    EXPECT_EQ(dom::find_attribute(b, 7, "href"), std::nullopt);  // no attributes
}

TEST(Builder, PageRoomCountsTheTagsWhereverTheyFall) {
    // The nodes reserved for an 8-bit page: an element for each `<` before a letter, a text
    // node for each `<` of a tag after anything but `>`, one for a page not ending in `>`; at
    // most a node for four bytes, and 64 more. A tag anywhere in or across blocks of sixteen.
    const auto expected = [](std::string_view page) {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < page.size(); ++i) {
            if (page[i] != '<') continue;
            const char c = page[i + 1];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && c != '/' && c != '!' && c != '?') continue;
            if (i > 0 && page[i - 1] != '>') ++n;
            if (letter) ++n;
        }
        if (!page.empty() && page.back() != '>') ++n;
        return std::min(n, page.size() / 4) + 64;
    };
    std::vector<std::string> pages = {"", "<", "<a", std::string(40, '<'), "<a><b><c><d><e><f><g><h><i><j><k>"};
    for (const std::string_view tag : {"<a", "</", "<!", "<?", "<1", "><b", "<"}) {
        for (std::size_t size = 1; size <= 40; ++size) {
            for (std::size_t at = 0; at <= size; ++at) {
                pages.push_back(std::string(at, 'x') + std::string(tag) + std::string(size - at, 'x'));
            }
        }
    }
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        dom::Builder b;
        b.reserve_for_page(text_bytes(page), false);
        EXPECT_EQ(b.nodes.capacity(), expected(page));
    }
}
