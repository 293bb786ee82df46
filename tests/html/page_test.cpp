#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "html/page.hpp"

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

}  // namespace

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
