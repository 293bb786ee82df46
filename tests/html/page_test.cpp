#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "html/page.hpp"
#include "html/reader.hpp"
#include "support/legacy_page.hpp"

namespace {

namespace html = quorbel::html;

// A list whose one anchor names it ("" for an empty list).
html::InlineList named(const std::string& name) { return {html::Anchor{name}}; }

html::LegacyBlock text_block(const std::string& name) {
    html::TextBlock b;
    b.items = named(name);
    return b;
}

html::LegacyCell cell(html::CellContent content) {
    html::LegacyCell c;
    c.content = std::move(content);
    return c;
}

html::LegacyBlock table(std::vector<std::vector<html::LegacyCell>> rows) {
    html::Table t;
    t.rows = std::move(rows);
    return t;
}

// The names of the lists in the order the read-only walk gives them.
std::string walk_names(const html::BlockList& blocks) {
    std::string out;
    html::each_inline_list(blocks, [&](const html::InlineList& items) {
        out += items.empty() ? std::string("(empty)") : std::get<html::Anchor>(items.front()).name;
        out += " ";
    });
    return out;
}

// Two levels of tables in cells, rules between, an empty cell and an empty row.
html::BlockList nested_page() {
    html::BlockList inner_cell_blocks;
    inner_cell_blocks.push_back(text_block("c1"));
    inner_cell_blocks.push_back(table({{cell(named("c2-t")), cell(html::InlineList{})}}));
    inner_cell_blocks.push_back(html::Rule{});
    inner_cell_blocks.push_back(text_block("c3"));

    html::BlockList page;
    page.push_back(text_block("a"));
    page.push_back(html::Rule{});
    page.push_back(table({
        {cell(named("b1")), cell(std::move(inner_cell_blocks)), cell(named("b2"))},
        {},
        {cell(html::BlockList{}), cell(named("d1"))},
    }));
    page.push_back(text_block("z"));
    return page;
}

TEST(LegacyPageWalk, DepthFirstCellByCell) {
    EXPECT_EQ(walk_names(nested_page()), "a b1 c1 c2-t (empty) c3 b2 d1 z ");
}

TEST(LegacyPageWalk, RulesOnlyGiveNoList) {
    html::BlockList rules{html::Rule{}, html::Rule{}};
    int lists = 0;
    html::each_inline_list(std::as_const(rules), [&](const html::InlineList&) { ++lists; });
    EXPECT_EQ(lists, 0);
    html::each_inline_list(html::BlockList{}, [&](const html::InlineList&) { ++lists; });
    EXPECT_EQ(lists, 0);
}

TEST(LegacyPageWalk, MutableFormChangesItemsInPlace) {
    html::BlockList page = nested_page();
    html::each_inline_list(page, [](html::InlineList& items) {
        if (items.empty()) {
            items.push_back(html::Anchor{"filled"});
            return;
        }
        auto& anchor = std::get<html::Anchor>(items.front());
        anchor.name = "x-" + anchor.name;
        items.push_back(html::LineBreak{});
    });
    EXPECT_EQ(walk_names(page), "x-a x-b1 x-c1 x-c2-t filled x-c3 x-b2 x-d1 x-z ");
    // The second item of the first block is the inserted line break.
    const auto& first = std::get<html::TextBlock>(page.front()).items;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<html::LineBreak>(first[1]));
}

TEST(LegacyPageWalk, DeepNestingNeedsNoRecursion) {
    // 10,000 tables each in the one cell of the next: every level is walked by the loop.
    html::BlockList page{text_block("deepest")};
    for (int i = 0; i < 10000; ++i) {
        html::Table t;
        t.rows.emplace_back().push_back(cell(std::move(page)));
        page = html::BlockList{};
        page.push_back(std::move(t));
    }
    EXPECT_EQ(walk_names(page), "deepest ");
    // Taken apart from the top, so that no destructor recurses either.
    while (!page.empty() && std::holds_alternative<html::Table>(page.front())) {
        auto& t = std::get<html::Table>(page.front());
        html::BlockList inner = std::move(std::get<html::BlockList>(t.rows[0][0].content));
        page = std::move(inner);
    }
}

html::TextRun run(std::string text, html::LinkTarget link = {}, html::TextStyle style = {}) {
    return html::TextRun{std::move(text), std::move(link), style};
}

// Every field at its largest, texts whose sizes take two and three bytes, bytes of every value,
// empty names and texts, more distinct links than one byte numbers, and an empty cell.
html::BlockList extreme_page() {
    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    html::BlockList page;
    html::TextBlock item;
    item.align = html::ALIGN_RIGHT;
    item.ends_in_block = true;
    item.kind = html::BlockKind::ListItem;
    item.depth = 255;
    item.ordered = true;
    item.item_number = most;
    item.list_ordinal = most;
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    item.items = {html::Anchor{""}, run(bytes, html::LinkTarget("")), html::LineBreak{{}, {true, true, true, true, true}},
                  run(std::string(200, 'm')), run(std::string(20000, 'l')), html::Image("", ""),
                  html::Image(std::string(300, 's'), std::string(130, 'a'))};
    for (int l = 0; l < 300; ++l) item.items.push_back(run("t", html::LinkTarget("#" + std::to_string(l))));
    page.push_back(std::move(item));
    html::Table t;
    t.width = html::Width{html::WidthUnit::Pixels, most};
    t.border = 255;
    html::LegacyCell c = cell(html::InlineList{});
    c.width = html::Width{html::WidthUnit::Percent, most};
    c.colspan = 32000;
    c.rowspan = 32000;
    c.header = true;
    c.align = html::ALIGN_NONE;
    t.rows = {{}, {std::move(c), cell(html::BlockList{})}};
    page.push_back(std::move(t));
    return page;
}

}  // namespace

TEST(PackedBlocks, UnpackGivesTheTreeBack) {
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"styles, links over runs and breaks, anchors in links, images",
         "<h2 align=center><a name=top>Top</a> of <b>it</b></h2><p><a href='b.htm#x'>one <i>two<br>three</i></a> "
         "<a href='b.htm#x'>again</a> <a href='#top'><a name=in>in</a></a> <u>u</u> <s>s</s> <tt>tt</tt> "
         "<img src='a.png' alt='pic'> <img src=b.png></p><pre>  pre\n  text</pre><blockquote>q</blockquote>"
         "loose text<hr><dl><dt>term<dd>definition</dl>"},
        {"lists within lists",
         "<ol start=7><li>seven<li>eight<ul><li>inner<li>more</ul><li>nine</ol><ol><li>again</ol>"},
        {"tables with cells of blocks, nested, empty cells and rows",
         "<table border=3 width=50%><tr><th colspan=2 width=20 align=right>head<td rowspan=3>"
         "<p>block<table width=120><tr><td><h1>deep</h1><td></table><tr><td><tr></table><p>after"},
        {"tables one after another, at the top and in a cell",
         "<table><tr><td>a<td>b<tr><td>c</table><table><tr><td>d</table>"
         "<table><tr><td><table><tr><td>e<td>f</table><table><tr><td>g</table></table>"},
        {"no text", ""},
        {"text outside any element, charset bytes", "<title>T</title>caf\xc3\xa9 \xe2\x80\x94 &amp; &#x1F600;"},
    };
    for (const auto& [what, html_text] : pages) {
        SCOPED_TRACE(what);
        const html::BlockList tree = html::parse_page(html_text).blocks;
        const html::BlockList back = html::PackedBlocks(tree).unpack();
        EXPECT_EQ(quorbel::test::legacy_blocks_string(back), quorbel::test::legacy_blocks_string(tree));
        EXPECT_TRUE(back == tree);
        EXPECT_EQ(html::PackedBlocks(tree).block_count(), tree.size());
    }
    {
        SCOPED_TRACE("every field at its bounds");
        const html::BlockList tree = extreme_page();
        const html::PackedBlocks packed(tree);
        const html::BlockList back = packed.unpack();
        EXPECT_EQ(quorbel::test::legacy_blocks_string(back), quorbel::test::legacy_blocks_string(tree));
        EXPECT_TRUE(back == tree);
        EXPECT_EQ(packed.link_bytes().size(), 2 + 1 + 10 * 3 + 90 * 4 + 200 * 5);
    }
    {
        SCOPED_TRACE("tables nested 10,000 deep, packed and unpacked without recursion");
        html::BlockList page{text_block("deepest")};
        for (int i = 0; i < 10000; ++i) {
            html::Table t;
            t.rows.emplace_back().push_back(cell(std::move(page)));
            page = html::BlockList{};
            page.push_back(std::move(t));
        }
        html::BlockList back = html::PackedBlocks(page).unpack();
        EXPECT_EQ(walk_names(back), "deepest ");
        for (html::BlockList* tree : {&page, &back}) {
            while (!tree->empty() && std::holds_alternative<html::Table>(tree->front())) {
                auto& t = std::get<html::Table>(tree->front());
                html::BlockList inner = std::move(std::get<html::BlockList>(t.rows[0][0].content));
                *tree = std::move(inner);
            }
        }
    }
}

TEST(PackedBlocks, BytesOfEachField) {
    // A heading of an anchor, linked text, a linked line break and an image; a rule; a table
    // of a header cell and a cell of one list item.
    const html::LinkTarget x("#x");
    html::TextBlock heading;
    heading.align = html::ALIGN_CENTER;
    heading.ends_in_block = true;
    heading.kind = html::BlockKind::Heading;
    heading.depth = 2;
    heading.items = {html::Anchor{"p0:"}, run("Hi", x, {.bold = true}), html::LineBreak{x, {.italic = true}},
                     html::Image("a.png", "A")};
    html::TextBlock item;
    item.kind = html::BlockKind::ListItem;
    item.depth = 1;
    item.ordered = true;
    item.item_number = 200;
    item.list_ordinal = 1;
    item.items = {run("x", html::LinkTarget("b.htm"))};
    html::LegacyCell head = cell(html::InlineList{run("\xc3\xa9", {}, {.monospace = true})});
    head.colspan = 2;
    head.header = true;
    html::LegacyCell blocks = cell(html::BlockList{item, html::TextBlock{}});
    blocks.width = html::Width{html::WidthUnit::Pixels, 300};
    blocks.align = html::ALIGN_RIGHT;
    html::Table t;
    t.width = html::Width{html::WidthUnit::Percent, 50};
    t.border = 1;
    t.rows = {{head, blocks}};
    const html::BlockList tree{heading, html::Rule{}, t};

    const html::PackedBlocks packed(tree);
    using namespace std::string_view_literals;
    EXPECT_EQ(packed.block_bytes(),
              // 3 blocks, 1 anchor: "p0:"
              "\x03\x01\x03p0:"
              // a heading that ends in a block, then its fields: centred, level 2, item 0, list
              // 0; 4 items: the anchor; bold text of link 1, "Hi"; an italic break of link 1; the
              // image
              "\xa8\x01\x02\x00\x00\x04"
              "\x02"
              "\x04\x01\x02Hi"
              "\x09\x01"
              "\x03\x05" "a.png" "\x01" "A"
              // a rule
              "\x01"
              // a table: 50 percent, border 1, 1 row of 2 cells
              "\x02\x01\x32\x01\x01\x02"
              // no width, 2 columns, 1 row, a header, no align, inline: 1 monospace run, no link
              "\x00\x02\x01\x01\xff\x00\x01\x40\x00\x02\xc3\xa9"
              // 300 pixels, 1x1, no header, right, 1 block: an ordered list item (left, depth 1,
              // number 200, list 1) of one run of link 2; a paragraph of no item
              "\x02\xac\x02\x01\x01\x00\x02\x01\x02"
              "\xcc\x00\x01\xc8\x01\x01\x01\x00\x02\x01x"
              "\x00\x00"sv);
    EXPECT_EQ(packed.link_bytes(), "\x02\x02#x\x05" "b.htm"sv);
    const html::BlockList back = packed.unpack();
    EXPECT_TRUE(back == tree);
    // The items of one link share its one target.
    const auto& items = std::get<html::TextBlock>(back.front()).items;
    EXPECT_EQ(&*std::get<html::TextRun>(items[1]).link, &*std::get<html::LineBreak>(items[2]).link);
    // A page without links packs no table of them; no block packs its two counts.
    EXPECT_EQ(html::PackedBlocks(html::BlockList{html::Rule{}}).link_bytes(), ""sv);
    EXPECT_EQ(html::PackedBlocks().block_bytes(), ""sv);
    EXPECT_EQ(html::PackedBlocks(html::BlockList{}).block_bytes(), "\x00\x00"sv);
    EXPECT_TRUE(html::PackedBlocks().unpack().empty());
}

TEST(PackedBlocks, AnchorsAndLinksWithoutUnpacking) {
    const html::BlockList tree = html::parse_page(
        "<p><a name=a href='b.htm'>1</a> <a href='c.htm'>2</a> <a href='b.htm'>3</a></p>"
        "<table><tr><td><a name=b>in</a></table><p><a name=a>again</a>").blocks;
    html::PackedBlocks packed(tree);
    std::vector<std::string> names;
    packed.each_anchor([&](std::string_view name) { names.emplace_back(name); });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));

    // Each distinct target is asked once; one answered none keeps its text.
    std::vector<std::string> asked;
    packed.relink([&](const std::string& href) -> std::optional<std::string> {
        asked.push_back(href);
        if (href == "c.htm") return std::nullopt;
        return "#" + href;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"b.htm", "c.htm"}));
    std::vector<std::string> links;
    html::each_inline_list(packed.unpack(), [&](const html::InlineList& list) {
        for (const auto& item : list)
            if (const auto* text = std::get_if<html::TextRun>(&item); text != nullptr && text->link)
                links.push_back(*text->link);
    });
    EXPECT_EQ(links, (std::vector<std::string>{"#b.htm", "c.htm", "#b.htm"}));
    EXPECT_EQ(packed.block_count(), 3u);
}

TEST(PackedBlocks, APageOfShortParagraphsPacksInLessThanItsSource) {
    // The trees the legacy engine holds between reading and writing: a page of the site
    // benchmark's kind packs into fewer bytes than the page's own.
    std::string page = "<html><head><title>Page</title></head><body><h1>Page</h1>";
    for (int section = 0; section < 4; ++section) {
        page += "<h2><a name=\"s" + std::to_string(section) + "\">Section</a></h2><p>The <b>garden</b> of the "
                "kitchen stone and the window light over the river.</p>";
    }
    page += "<p>See <a href=\"p1.htm#s1\">page 1</a> or <a href=\"#s0\">the top</a>.</p><ul><li>bread<li>salt</ul>";
    while (page.size() < 4900) page += "<p>Light on the water, the <em>hills</em> beyond, and a road.</p>\n";
    const html::PackedBlocks packed(html::parse_page(page).blocks);
    EXPECT_LT(packed.block_bytes().size() + packed.link_bytes().size(), page.size());
}

TEST(LegacyPageItems, LinkTargetsShareTheirTextUntilTheLastGoes) {
    html::LinkTarget none;
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(none, html::LinkTarget());

    html::LinkTarget first(std::string(40, 'a'));  // past any inline room of a text
    html::LinkTarget copy = first;
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(&*copy, &*first);  // one text for both
    EXPECT_EQ(copy, html::LinkTarget(std::string(40, 'a')));
    EXPECT_NE(copy, html::LinkTarget("b"));
    EXPECT_NE(copy, none);

    // The text outlives the target it was made with; moving leaves none behind.
    first = html::LinkTarget("b");
    EXPECT_EQ(*copy, std::string(40, 'a'));
    html::LinkTarget moved = std::move(copy);
    EXPECT_FALSE(copy.has_value());  // NOLINT(bugprone-use-after-move): a moved target is none
    EXPECT_EQ(*moved, std::string(40, 'a'));
    const html::LinkTarget& same = moved;
    moved = same;
    EXPECT_EQ(*moved, std::string(40, 'a'));
    moved = std::move(first);
    EXPECT_EQ(*moved, "b");

    // An image keeps its source and alternative text apart, either possibly empty.
    const html::Image image("a.png", "");
    EXPECT_EQ(image.source(), "a.png");
    EXPECT_EQ(image.alt(), "");
    EXPECT_EQ(html::Image("", "pic").alt(), "pic");
    EXPECT_NE(html::Image("ab", "c"), html::Image("a", "bc"));
}
