/*
 * Builds small documents in memory, reads them through the page reader and compares the outcome
 * with literal expectations. The tests of whole pages go through `reader::page` and check its
 * starts, links, anchors, items, runs and blocks, while the others call the reader's helpers
 * directly with hand-made rows, items and tables. Results with several parts are first flattened
 * to one string by the local helpers, so a failed comparison prints the complete result at once.
 * Offsets count from the start of the document's text, not of the page, and ranges exclude their
 * end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/read/page.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
using quorbel::test::bytes_of;
using quorbel::test::document;
using quorbel::test::key_rows;
using quorbel::test::outcome;
using quorbel::test::sectioned;

namespace {

// "start-end" of every page, or the error.
std::string pages_text(const qf::Document& doc) {
    const auto& starts = doc.page_starts();
    if (!starts) return qf::to_text(starts.error());
    std::string s;
    // Runs one step past the last page on purpose: a readable list of starts therefore always ends
    // with the error for a page number that does not exist, which checks the upper bound too.
    for (std::uint32_t n = 0; n <= starts->size(); ++n) {
        const auto page = reader::page(doc, n);
        if (!s.empty()) s += " ";
        s += page ? std::to_string(page->start) + "-" + std::to_string(page->end) : qf::to_text(page.error());
    }
    return s;
}

// The links of a page as "start-end kind value" items.
std::string links_text(const qf::Page& page) {
    std::string s;
    for (const auto& l : page.links) {
        if (!s.empty()) s += ", ";
        // `std::to_string` takes no scoped enumeration, hence the cast; the kind shows up as its
        // bare number in the expected strings.
        s += std::to_string(l.start) + "-" + std::to_string(l.end) + " " +
             std::to_string(static_cast<unsigned>(l.kind)) + " " + std::to_string(l.value);
    }
    return s;
}

// Makes rows that carry just a key and a value, with the other fields false or zero, for the
// helpers that take rows directly instead of a document.
std::vector<qf::SectionRow> rows_at(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> keys) {
    std::vector<qf::SectionRow> rows;
    for (const auto& [key, value] : keys) rows.push_back({false, 0, key, value, 0, 0});
    return rows;
}

}  // namespace

// Without section 1 the whole text is one page. A start equal to the text length is accepted and
// gives the empty page 10-10, whereas 11 is refused. Starts must strictly rise, also from one
// group of rows to the next: 0, 10 and then 10 again is an error for the whole list, not for one
// page.
TEST(PageStarts, FromSectionOne) {
    EXPECT_EQ(pages_text(document(sectioned("0123456789", {}))),
              "0-10 damaged file: page number past the last page");
    EXPECT_EQ(pages_text(document(sectioned("0123456789", {{1, {key_rows({{0, 0}, {10, 0}})}}}))),
              "0-10 10-10 damaged file: page number past the last page");
    EXPECT_EQ(pages_text(document(sectioned("0123456789", {{1, {key_rows({{0, 0}, {10, 0}}), key_rows({{10, 0}})}}}))),
              "damaged file: section-1 page starts out of order or past the text");
    EXPECT_EQ(pages_text(document(sectioned("0123456789", {{1, {key_rows({{0, 0}, {11, 0}})}}}))),
              "damaged file: section-1 page starts out of order or past the text");
}

TEST(PageStarts, SixtyFourMebibytesAtMost) {
    // The size is checked before the text is read: exactly 64 MiB passes on to the text.
    const auto at_most = document(quorbel::test::database(0x4000000, {}));
    // `rfind` with position 0 can match at the front alone, so it returns 0 exactly when the
    // outcome begins with that prefix. Whatever else the outcome is for this text does not matter
    // here.
    EXPECT_NE(outcome(reader::page(at_most, 0)).rfind("page too large", 0), 0u);
    const auto over = document(quorbel::test::database(0x4000001, {}));
    EXPECT_EQ(outcome(reader::page(over, 0)), "page too large: 67108865 bytes of text, at most 64 MiB per page");
}

TEST(Page, LinksAnchorsAndObjects) {
    // One name sits on a target that links also use (150), the other on a position no link points
    // to (20), so both ways an anchor can arise are covered.
    const std::vector<qf::names::ExportedPage> exported = {{"page", 0, {{"here", 150}, {"early", 20}}}};
    const auto names = qf::names::write_records(exported, qf::names::Charset::WINDOWS_1252);
    // The columns are start, length and target. The second row runs from 95 to 105, across the
    // page boundary at 100, and is therefore expected among the links of both pages with its range
    // uncut.
    const auto links = key_rows({{20, 2, 150},
                                 {95, 10, 0x3FFFFFFF},
                                 {120, 0, 7},           // no length: no link
                                 {130, 2, 0x40000000},  // external index 0, not in the document
                                 {140, 2, 0x7FF10005},
                                 {145, 2, 150},
                                 {160, 2, 170}});
    const auto doc = document(sectioned(std::string(200, 'x'), {{1, {key_rows({{0, 0}, {100, 0}})}}, {5, {links}}, {16, names}}));
    const auto first = reader::page(doc, 0);
    // An assertion rather than an expectation, because the page is dereferenced next and the test
    // must stop if there is none.
    ASSERT_TRUE(first) << qf::to_text(first.error());
    EXPECT_EQ(links_text(*first), "20-22 0 150, 95-105 0 1073741823");
    // The row without length is no link, but its target is still a target of the document.
    EXPECT_EQ(first->anchors, (std::vector<qf::PageAnchor>{{std::nullopt, 7}, {bytes_of("early"), 20}}));

    const auto second = reader::page(doc, 1);
    ASSERT_TRUE(second) << qf::to_text(second.error());
    EXPECT_EQ(links_text(*second),
              "95-105 0 1073741823, 130-132 2 1073741824, 140-142 2 2146500613, 145-147 0 150, 160-162 0 170");
    // The leading 2 is the place of the link 140-142 in the page's list, counted from 0. Its
    // target 0x7FF10005 gives the class {1, 0, 5}.
    EXPECT_EQ(second->object_links, (std::vector<qf::ObjectLink>{{2, {1, 0, 5}}}));
    // The target 150 carries a name: one anchor, named.
    EXPECT_EQ(second->anchors, (std::vector<qf::PageAnchor>{{bytes_of("here"), 150}, {std::nullopt, 170}}));
    EXPECT_TRUE(second->errors.empty());
}

// The rows hold a start and a length but no third column. Such links are dropped and reported as
// an error of the page, which itself stays readable.
TEST(Page, LinkWithoutItsTargetColumn) {
    const auto doc = document(sectioned(std::string(20, 'x'), {{5, {key_rows({{2, 3}, {5, 1}})}}}));
    const auto page = reader::page(doc, 0);
    ASSERT_TRUE(page) << qf::to_text(page.error());
    EXPECT_TRUE(page->links.empty());
    ASSERT_EQ(page->errors.size(), 1u);  // once, though two rows lack it
    EXPECT_EQ(qf::to_text(page->errors[0]), "damaged file: section-5 link without its target column");
}

// Two layouts are told apart by the high bits. Under 0x7FF0 and 0x7FF1 the low 16 bits are the
// last field, so 0x7FF10005 gives {1, 0, 5}. Under 0x70 and 0x71 the low 24 bits are, so
// 0x70ABCDEF gives {2, 2, 0xABCDEF}. The values just past these ranges, 0x7FF20000 and 0x72000000,
// have no class.
TEST(ObjectClass, TargetValues) {
    struct Case {
        std::uint32_t value;
        std::optional<qf::ObjectClass> want;
    };
    const Case cases[] = {
        {0x7FF00000, qf::ObjectClass{0, 0, 0}},     {0x7FF0FFFF, qf::ObjectClass{0, 0, 0xFFFF}},
        {0x7FF10005, qf::ObjectClass{1, 0, 5}},     {0x7FF20000, std::nullopt},
        {0x70ABCDEF, qf::ObjectClass{2, 2, 0xABCDEF}}, {0x71000001, qf::ObjectClass{2, 3, 1}},
        {0x72000000, std::nullopt},                 {0x80000000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(reader::object_class(c.value), c.want);
    }
}

// A row's key counts as a line start when the code unit right before it is a line feed in the
// given charset. For key 4 in UTF-16 that unit is bytes 2 and 3, so 0A 00 counts as little endian
// and not as big endian. With key 0 there is no unit before it in the page, and the answer is no.
// Strings with zero bytes need an explicit length, since a plain literal would end at the first
// zero.
TEST(LineFeedStarts, ByCharset) {
    using C = qf::TextCharset::Class;
    struct Case {
        const char* name;
        C charset;
        std::string text;
        std::uint32_t key;
        bool start;
    };
    const Case cases[] = {
        {"single byte", C::Windows1252, "a\nb", 2, true},
        {"not after a line feed", C::Windows1252, "a\nb", 1, false},
        {"no unit before the page", C::Utf8, "\nb", 0, false},
        {"UTF-16LE 0A 00", C::Utf16Le, std::string("a\0\n\0b\0", 6), 4, true},
        {"UTF-16BE needs 00 0A", C::Utf16Be, std::string("a\0\n\0b\0", 6), 4, false},
        {"UTF-16BE 00 0A", C::Utf16Be, std::string("\0a\0\n\0b", 6), 4, true},
        {"a multibyte line feed", C::MultiByte, "\x82\nx", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page starts at 100.
        const auto rows = rows_at({{100 + c.key, 0}});
        // The bytes passed in hold the page alone, while the row's key and the two bounds are
        // document offsets; the helper has to subtract 100 to find the byte before the key.
        const auto got = reader::line_feed_starts(rows, bytes_of(c.text), 100, 100 + static_cast<std::uint32_t>(c.text.size()),
                                                  qf::TextCharset{c.charset, 0});
        EXPECT_EQ(got, c.start ? std::vector<std::uint32_t>{100 + c.key} : std::vector<std::uint32_t>{});
    }
}

// A row of value 1 opens a marker and a row of value 2 closes it. The label is what lies between
// them after the marker's own character, trimmed at both ends. It becomes a number if it is digits
// followed by one full stop and fits in 32 bits, so 4294967295 is a number and 4294967296 stays
// text.
TEST(Markers, Labels) {
    struct Case {
        const char* name;
        std::string text;  // the marker's character, then its label, to the end row
        std::optional<qf::MarkerLabel> want;
    };
    const Case cases[] = {
        {"a number", "* 12. ", qf::MarkerLabel{12, ""}},
        {"digits without a full stop", "*12", qf::MarkerLabel{std::nullopt, "12"}},
        {"two full stops", "*1.2.", qf::MarkerLabel{std::nullopt, "1.2."}},
        {"past 32 bits", "*4294967296.", qf::MarkerLabel{std::nullopt, "4294967296."}},
        {"largest", "*4294967295.", qf::MarkerLabel{4294967295u, ""}},
        {"white space trimmed", std::string("*\t\xA0x y\0", 7), qf::MarkerLabel{std::nullopt, "x y"}},
        {"empty", "*", qf::MarkerLabel{std::nullopt, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = static_cast<std::uint32_t>(10 + c.text.size());
        const auto rows = rows_at({{10, 1}, {end, 2}});
        EXPECT_EQ(reader::marker_end(rows, 0, end + 1), std::optional<std::size_t>(1));
        // The appended "rest" lies behind the end row and must not leak into the label. The 10 is
        // the offset of the first byte, matching the key of the opening row.
        EXPECT_EQ(reader::marker_text(rows, 0, 1, bytes_of(c.text + "rest"), 10, qf::TextCharset{}), c.want);
    }
    // Another row between the opening and the closing one, here of value 3, leaves the marker
    // without a label.
    const auto three = rows_at({{0, 1}, {2, 3}, {4, 2}});
    EXPECT_EQ(reader::marker_text(three, 0, 2, bytes_of("*1. "), 0, qf::TextCharset{}), std::nullopt);
    // A second opening row before the end means the first marker has no end. In the next line the
    // end row sits at 4 and the limit is 4 as well, so it is out of reach: the limit is exclusive,
    // which is why the loop above passes `end + 1`.
    EXPECT_EQ(reader::marker_end(rows_at({{0, 1}, {2, 1}, {4, 2}}), 0, 10), std::nullopt);
    EXPECT_EQ(reader::marker_end(rows_at({{0, 1}, {4, 2}}), 0, 4), std::nullopt);
}

TEST(Page, ItemsRunsAndMarkers) {
    // a0 b1 \n2 *3 '1'4 '2'5 '.'6 ' '7 x8 \n9 z10
    const std::string text = "ab\n*12. x\nz";
    // The section-2 keys 3 and 10 stand right behind a line feed, and items begin there. The
    // section-3 key 5 is inside a line and merely splits the run, giving '*1' and '2. x\n' with
    // the same value 7. The marker rows at 3 and 8 enclose "*12. ", hence label 12, yet the runs
    // keep those characters.
    const auto doc = document(sectioned(text, {{2, {key_rows({{3, 7}, {10, 9}})}},
                                               {3, {key_rows({{0, 0}, {5, 0}})}},
                                               {4, {key_rows({{3, 1}, {8, 2}})}}}));
    const auto page = reader::page(doc, 0);
    ASSERT_TRUE(page) << qf::to_text(page.error());
    std::string items;
    for (const auto& item : page->items) {
        items += "[" + std::to_string(item.start) + "," + std::to_string(item.end) + ")";
        if (const auto* label = page->label_of(item)) items += " marker " + std::to_string(label->number.value_or(0));
        // An item holds no runs itself; it names a stretch of the page's shared list by first
        // index and count.
        for (std::uint32_t r = item.first_run; r < item.first_run + item.run_count; ++r) {
            const auto& run = page->runs[r];
            items += " '" + std::string(page->text_of(run)) + "'/" + std::to_string(run.value);
        }
        items += "; ";
    }
    EXPECT_EQ(items, "[0,3) 'ab\n'/0; [3,10) marker 12 '*1'/7 '2. x\n'/7; [10,11) 'z'/9; ");
}

TEST(Page, ParagraphBlocksBreakTheText) {
    // Group set 0 at record 1: group 0 (one record) holds a block over the whole page, group 1
    // (one record) two blocks, the second reaching past the page.
    const auto group = quorbel::test::hex("04 03 00 00 04 00 00 01 | 00 03 00 01 | 00 04 00 01");
    const auto file = quorbel::test::derev_database(
        {quorbel::test::text_records("ab\ncdefgh\nijklmnopqr")[0], group, key_rows({{0, 20, 0}}),
         key_rows({{2, 6, 0}, {15, 10, 1}})},
        [](qf::Bytes& r0) {
            qf::set_u32be(r0, 0x14, 20);
            qf::set_u16be(r0, 0x8C, 1);
            qf::set_u16be(r0, 0xB0, 1);
            qf::set_u16be(r0, 0x84, 2);
        });
    const auto page = reader::page(document(file), 0);
    ASSERT_TRUE(page) << qf::to_text(page.error());
    std::string items;
    for (const auto& item : page->items) items += "[" + std::to_string(item.start) + "," + std::to_string(item.end) + ")";
    EXPECT_EQ(items, "[0,2)[2,8)[8,15)[15,20)");
    ASSERT_EQ(page->blocks.size(), 2u);  // the whole-page block is the page's own format
    EXPECT_EQ(page->blocks[1].end, 25u);
    EXPECT_FALSE(page->blocks[1].format);  // format 1 is past the list
    // Position 16 lies in [15,25), the block with index 1; position 9 falls in the gap between the
    // two blocks.
    EXPECT_EQ(page->open_blocks(16), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(page->open_blocks(9).empty());
}

namespace {

std::vector<qf::TextItem> items_at(const std::vector<std::uint32_t>& breaks) {
    std::vector<qf::TextItem> items;
    // Neighbouring breaks share an edge, so n breaks make n - 1 items without gaps. Writing `i + 1
    // < size` keeps an empty list from wrapping below zero, as `size() - 1` would.
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        qf::TextItem item;
        item.start = breaks[i];
        item.end = breaks[i + 1];
        items.push_back(item);
    }
    return items;
}

// A table [start, end) with a caption from start + 1 to the first cell when `caption`, and
// cells between the given starts, the last to end - 1.
qf::Table table_of(std::uint32_t start, std::uint32_t end, bool caption, const std::vector<std::uint32_t>& cells) {
    qf::Table t;
    t.start = start;
    t.end = end;
    t.has_caption = caption ? 1 : 0;
    t.caption_start = start + 1;
    // The caption range is filled in even when `has_caption` is 0. For `table_of(10, 40, true,
    // {20, 30})` the caption is [11,20) and the cells are [20,30) and [30,39), which leaves one
    // character at either end to the table itself.
    t.caption_end = cells.empty() ? end : cells.front();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        qf::TableCell c;
        c.start = cells[i];
        c.end = i + 1 < cells.size() ? cells[i + 1] : end - 1;
        t.cells.push_back(c);
    }
    return t;
}

// The tree as text: items by number, tables as {caption | cell | cell}.
std::string tree_text(const qf::ItemTree& tree) {
    // Walks the tree with its own stack instead of recursion. `stack` and `closers` grow and
    // shrink together: when a range is used up, its closer is written and both entries go.
    std::string out;
    std::vector<std::pair<qf::NodeRange, std::size_t>> stack;  // a range and the next node in it
    std::vector<std::string> closers;
    stack.push_back({tree.top, 0});
    closers.push_back("");
    while (!stack.empty()) {
        auto& [range, at] = stack.back();
        if (at == range.count) {
            out += closers.back();
            stack.pop_back();
            closers.pop_back();
            continue;
        }
        // The node is copied and `at` advanced before anything is pushed, because a push may move
        // the stack's storage and leave `range` and `at` dangling.
        const qf::TreeNode node = tree.nodes[range.first + at++];
        if (node.kind == qf::TreeNode::Kind::Item) {
            out += " " + std::to_string(node.index);
            continue;
        }
        const auto& t = tree.tables[node.index];
        out += " {";
        // Cells last to first on the stack, the caption on top.
        const std::size_t cells = t.table.cells.size();
        closers.push_back(" }");
        // An empty range that exists just for its closer. It lies beneath the cells, so the brace
        // is written after the last of them.
        stack.push_back({{0, 0}, 0});
        for (std::size_t c = cells; c-- > 0;) {
            stack.push_back({tree.cells[t.first_cell + c], 0});
            closers.push_back(" |");
        }
        // Pushed for tables without a caption too; they then print as "{ |" with nothing between.
        stack.push_back({t.caption, 0});
        closers.push_back(" |");
    }
    return out;
}

}  // namespace

// Items that cover the table's own first and last character vanish from the tree, such as 1 and 5
// in the first case. A table that starts inside another and ends beyond it is dropped with an
// error, and its items stay in the surrounding cell. In the last case item 2, [11,25), straddles
// the cell edge at 20, so the table is given up and all its items return to the top level.
TEST(TableTree, Nesting) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> breaks;
        std::vector<qf::Table> tables;
        std::string tree;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a table with a caption and two cells",
         {0, 10, 11, 20, 30, 39, 40, 100}, {table_of(10, 40, true, {20, 30})}, " 0 { 2 | 3 | 4 | } 6", {}},
        {"a table inside a cell",
         {0, 10, 11, 20, 21, 25, 29, 30, 39, 40, 100}, {table_of(10, 40, false, {11, 20, 30}), table_of(20, 30, false, {21})},
         " 0 { | 2 | { | 4 5 | } | 7 | } 9", {}},
        {"a table crossing its container",
         {0, 10, 11, 20, 30, 39, 40, 100}, {table_of(10, 40, false, {11, 20}), table_of(30, 50, false, {31})},
         " 0 { | 2 | 3 4 | } 6", {"damaged file: table overlapping its container"}},
        {"an item across two cells",
         {0, 10, 11, 25, 39, 40, 100}, {table_of(10, 40, false, {11, 20})}, " 0 1 2 3 4 5",
         {"damaged file: table text outside its cells"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qf::ReadError> errors;
        const auto items = items_at(c.breaks);
        const auto tree = reader::table_tree(items, c.tables, c.breaks.front(), c.breaks.back(), 1, errors);
        EXPECT_EQ(tree_text(tree), c.tree);
        std::vector<std::string> texts;
        for (const auto& e : errors) texts.push_back(qf::to_text(e));
        EXPECT_EQ(texts, c.errors);
    }
}

// Checks that nesting depth is bounded by memory and not by the call stack, which a reader calling
// itself once per level could exhaust.
TEST(TableTree, HundredThousandNestedTables) {
    constexpr std::uint32_t N = 100000;
    constexpr std::uint32_t E = 2 * N + 1;
    std::vector<std::uint32_t> breaks;
    // The two loops together yield each position from 0 to E once: 0 to 100001 going up, then
    // 100002 to 200001. The items are thus one character long, and item N starts at N.
    for (std::uint32_t k = 0; k <= N + 1; ++k) breaks.push_back(k);
    for (std::uint32_t k = N; k-- > 0;) breaks.push_back(E - k);
    std::vector<qf::Table> tables;
    // Table k is [k, E - k) with a single cell one character smaller on both sides, exactly the
    // range of table k + 1. The innermost is [99999,100002) and its cell [100000,100001) holds one
    // item.
    for (std::uint32_t k = 0; k < N; ++k) tables.push_back(table_of(k, E - k, false, {k + 1}));
    std::vector<qf::ReadError> errors;
    const auto items = items_at(breaks);
    const auto tree = reader::table_tree(items, std::move(tables), 0, E, 1, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(tree.tables.size(), N);
    // Down the first cells to the middle item.
    qf::NodeRange range = tree.top;
    std::uint32_t depth = 0;
    // Each turn goes from a table to its first cell and so one level down. The loop ends at the
    // innermost cell, whose only node is an item.
    while (range.count == 1 && tree.nodes[range.first].kind == qf::TreeNode::Kind::Table) {
        range = tree.cells[tree.tables[tree.nodes[range.first].index].first_cell];
        ++depth;
    }
    EXPECT_EQ(depth, N);
    ASSERT_EQ(range.count, 1u);
    EXPECT_EQ(items[tree.nodes[range.first].index].start, N);
}

TEST(Page, PreformattedBlocksBreakTheText) {
    // Section 7: blocks [10,15) and [20,28).
    const auto pre = quorbel::test::hex(
        "04 02 00 00 | 10 02 00 00 | 00 15 | 00 02 | 00 00 00 0A | 00 00 00 00 | 09 | 04 03 00 06 | 05 08 | "
        "00 08 | 00 0A 03 02 | 00 0C 2C 2C");
    // The text has no line feed at all, so the breaks at 10, 15, 20 and 28 can come from the
    // blocks alone. The stretches between the blocks become items of their own, without the flag.
    const auto page = reader::page(document(sectioned(std::string(40, 'x'), {{7, {pre}}})), 0);
    ASSERT_TRUE(page) << qf::to_text(page.error());
    std::string items;
    for (const auto& item : page->items) {
        items += "[" + std::to_string(item.start) + "," + std::to_string(item.end) + ")" + (item.preformatted ? "pre" : "");
    }
    EXPECT_EQ(items, "[0,10)[10,15)pre[15,20)[20,28)pre[28,40)");
    EXPECT_EQ(page->pre_blocks.size(), 2u);
}
