// The dErev writer of the legacy engine: laid-out paragraphs, lists, links and tables written
// into the sections the assembler takes, and whole documents read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/reader.hpp"
#include "quorbel_format/read/cells.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/text_record.hpp"
#include "report.hpp"
#include "sdoc/legacy.hpp"
#include "support/bytes.hpp"
#include "support/env_guard.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

namespace kind = sdoc::layout_kind;

sdoc::LegacyRun run(std::string text, std::uint8_t style = 0, std::optional<std::string> link = std::nullopt,
                    std::vector<std::string> anchors = {}) {
    return {std::move(text), std::move(anchors), std::move(link), style};
}

sdoc::LayoutElement paragraph(std::vector<sdoc::RunList> items, std::uint8_t k = kind::PARAGRAPH,
                              std::uint8_t level = 0, std::uint8_t align = 0) {
    sdoc::LayoutParagraph p;
    p.items = std::move(items);
    p.kind = k;
    p.level = level;
    p.ends_in_block = true;
    p.align = align;
    return {p};
}

sdoc::LayoutElement text(std::string s) { return paragraph({{run(std::move(s))}}); }

sdoc::LayoutCell cell(std::string s) {
    sdoc::LayoutCell c;
    c.content = sdoc::RunList{run(std::move(s))};
    return c;
}

sdoc::LayoutCell span_cell(std::string s, std::uint32_t colspan, std::uint32_t rowspan) {
    sdoc::LayoutCell c = cell(std::move(s));
    c.colspan = colspan;
    c.rowspan = rowspan;
    return c;
}

sdoc::LayoutElement table(std::vector<std::vector<sdoc::LayoutCell>> rows, std::uint8_t border = 0) {
    sdoc::LayoutTable t;
    t.rows = std::move(rows);
    t.border = border;
    return {t};
}

sdoc::Layout one_page(std::vector<sdoc::LayoutElement> elements) {
    sdoc::Layout layout;
    layout.elements = std::move(elements);
    layout.page_starts = {0};
    return layout;
}

sdoc::WriterSections sections_of(const sdoc::Layout& layout, std::uint8_t charset = 0) {
    auto s = sdoc::legacy_sections(layout, charset);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message);
    return s ? std::move(*s) : sdoc::WriterSections{};
}

std::string text_of(const sdoc::WriterSections& s) { return std::string(s.text.begin(), s.text.end()); }

// "key=value ..." of a keyed run.
std::string runs_text(const std::vector<std::uint32_t>& keys, const std::vector<std::uint32_t>& values) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += std::to_string(keys[i]) + "=" + std::to_string(values[i]);
    }
    return out;
}

const sdoc::PropertyKindEntry* kind_record(const sdoc::WriterSections& s, std::uint8_t k) {
    for (const auto& e : s.kind_records) {
        if (e.kind == k) return &e;
    }
    return nullptr;
}

std::string entries_hex(const std::vector<qf::Bytes>& entries) {
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty()) out += " | ";
        out += to_hex(e);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Paragraphs, headings and lists

TEST(LegacySections, OrderedAndUnorderedItems) {
    // An ordered list laid out without the markers of its items: numbered by their places.
    auto s = sections_of(one_page({paragraph({{run("a")}, {run("b")}, {run("c")}}, kind::ORDERED)}));
    EXPECT_EQ(text_of(s), "\n1.\na\n\n2.\nb\n\n3.\nc\n");
    std::string markers;
    for (const auto& m : s.objects) markers += std::to_string(m.position) + ":" + std::to_string(m.value) + " ";
    EXPECT_EQ(markers, "0:1 3:2 6:1 9:2 12:1 15:2 ");
    // Markers take character format 1 (the plain 12-point format the document starts with).
    EXPECT_EQ(runs_text(s.runs_b_keys, s.runs_b_values), "0=1");

    // Unordered items: three line feeds with the codes 1, 3, 2 before each item's text.
    auto u = sections_of(one_page({paragraph({{run("x")}, {run("y")}}, kind::UNORDERED)}));
    EXPECT_EQ(text_of(u), "\n\n\nx\n\n\n\ny\n");
    markers.clear();
    for (const auto& m : u.objects) markers += std::to_string(m.position) + ":" + std::to_string(m.value) + " ";
    EXPECT_EQ(markers, "0:1 1:3 2:2 5:1 6:3 7:2 ");

    // Each item with its own marker: numbers of its list and a bullet of a nested one.
    sdoc::LayoutElement mixed = paragraph({{run("a")}, {run("b")}, {run("c")}}, kind::ORDERED);
    std::get<sdoc::LayoutParagraph>(mixed.value).markers = {{true, 5}, {false, 1}, {true, 6}};
    auto m = sections_of(one_page({mixed}));
    EXPECT_EQ(text_of(m), "\n5.\na\n\n\n\nb\n\n6.\nc\n");
    markers.clear();
    for (const auto& k : m.objects) markers += std::to_string(k.position) + ":" + std::to_string(k.value) + " ";
    EXPECT_EQ(markers, "0:1 3:2 6:1 7:3 8:2 11:1 14:2 ");
}

TEST(LegacySections, HeadingSizesSpacingAndGroups) {
    // A heading of level 1 first, then a paragraph: 24 points, bold, no space before; the
    // paragraph, last of two, has no space after.
    auto s = sections_of(one_page({paragraph({{run("Title")}}, kind::HEADING, 1), text("body")}));
    EXPECT_EQ(text_of(s), "Title\nbody\n");
    const auto* fonts = kind_record(s, 0);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(entries_hex(fonts->main), "00 0C | 00 18");  // seeded 12, then 24
    const auto* formats = kind_record(s, 7);
    ASSERT_NE(formats, nullptr);
    // 1: the plain 12-point seed; 2: bold (4) in font 2 (24 points).
    EXPECT_EQ(entries_hex(formats->main), "00 00 01 00 | 04 00 02 00");
    const auto* margins = kind_record(s, 3);
    ASSERT_NE(margins, nullptr);
    // (0, 0, 16, 0) for the heading, then (0, 16, 16, 0) and (0, 16, 0, 0) for the last one.
    ASSERT_EQ(margins->extra.size(), 1u);
    EXPECT_EQ(entries_hex(margins->extra[0]), "00 00 10 00 | 00 10 10 00 | 00 10 00 00");
    ASSERT_EQ(s.paragraph_groups.size(), 1u);
    ASSERT_EQ(s.paragraph_groups[0].size(), 2u);
    EXPECT_EQ(s.paragraph_groups[0][0], (sdoc::Triple{0, 6, 1}));
    EXPECT_EQ(s.paragraph_groups[0][1], (sdoc::Triple{6, 5, 3}));
    EXPECT_EQ(runs_text(s.runs_a_keys, s.runs_a_values), "0=1 6=3");

    // A page of one element records no group.
    auto one = sections_of(one_page({text("alone")}));
    ASSERT_EQ(one.paragraph_groups.size(), 1u);
    EXPECT_TRUE(one.paragraph_groups[0].empty());

    // Level 5 sets the extra flag of its paragraph format, with the extra value 0 0 12 0.
    auto five = sections_of(one_page({paragraph({{run("h")}}, kind::HEADING, 5)}));
    const auto* alignment = kind_record(five, 6);
    ASSERT_NE(alignment, nullptr);
    EXPECT_EQ(entries_hex(alignment->main), "10 00 00 01");
    EXPECT_EQ(entries_hex(alignment->extra[0]), "00 00 0C 00");
}

TEST(LegacySections, LooseLineFeedsFirstDoNotCount) {
    // A first loose text of line feeds only is written but not counted: the paragraph after it
    // is the first (no space before) and the only one (no group).
    sdoc::LayoutElement feeds = paragraph({{run("\n")}}, kind::LOOSE);
    auto s = sections_of(one_page({feeds, text("p")}));
    EXPECT_EQ(text_of(s), "\np\n");
    EXPECT_TRUE(s.paragraph_groups[0].empty());
    const auto* margins = kind_record(s, 3);
    ASSERT_NE(margins, nullptr);
    EXPECT_EQ(entries_hex(margins->extra[0]), "00 00 10 00");
}

TEST(LegacySections, CharsetsAndPages) {
    sdoc::Layout layout = one_page({text("caf\xC3\xA9")});
    EXPECT_EQ(sdoc::output_charset(layout), 0);
    layout.elements.push_back(text("\xE2\x82\xAC"));  // euro sign
    EXPECT_EQ(sdoc::output_charset(layout), 1);
    layout.elements.push_back(text("\xD0\x96"));  // Cyrillic Zhe
    EXPECT_EQ(sdoc::output_charset(layout), 2);
    // A C1 control is Latin-1's alone: beside a character of windows-1252 alone, only UTF-8 holds
    // both.
    EXPECT_EQ(sdoc::output_charset(one_page({text("\xC2\x96")})), 0);
    EXPECT_EQ(sdoc::output_charset(one_page({text("\xC2\x96"), text("\xE2\x82\xAC")})), 2);
    EXPECT_EQ(sdoc::output_charset(one_page({text("\xC2\x81"), text("\xE2\x82\xAC")})), 1);
    // Latin-1 forced: the euro sign is "?".
    auto latin = sections_of(one_page({text("5\xE2\x82\xAC")}), 0);
    EXPECT_EQ(text_of(latin), "5?\n");

    // Three pages, the second writing nothing: it shares its start with the third, whose
    // table sets the shared entry's flag; page anchors point at their first byte.
    sdoc::Layout pages;
    pages.elements = {text("one"), table({{cell("t")}})};
    pages.page_starts = {0, 1, 1};
    auto s = sections_of(pages);
    ASSERT_EQ(s.pages.size(), 2u);
    EXPECT_EQ(s.pages[0], (sdoc::PageStart{0, 0}));
    EXPECT_EQ(s.pages[1], (sdoc::PageStart{4, 1}));
    EXPECT_EQ(s.name_map.at("p0:"), 0u);
    EXPECT_EQ(s.name_map.at("p1:"), 4u);
    EXPECT_EQ(s.name_map.at("p2:"), 4u);
}

// The five C1 controls that stand for the bytes windows-1252 leaves undefined are "?" in every
// charset, counted apart from the characters a charset lacks; the other C1 controls are
// characters like any other.
TEST(LegacySections, UndefinedBytesAreQuestionMarksInEveryCharset) {
    sdoc::Layout layout;
    layout.elements = {text("a\xC2\x81" "b\xC2\x9D\xE2\x82\xAC"), text("\xC2\x8D\xC2\x8F\xC2\x90\xC2\x96\xD0\x96")};
    layout.page_starts = {0, 1};
    const struct {
        std::uint8_t charset;
        std::string text;
        std::vector<sdoc::ReplacedOnPage> replaced;  // page, characters lacking, undefined
    } cases[] = {
        {0, "a?b??\n???\x96?\n", {{0, 1, 2}, {1, 1, 3}}},
        {1, "a?b?\x80\n?????\n", {{0, 0, 2}, {1, 2, 3}}},
        {2, "a?b?\xE2\x82\xAC\n???\xC2\x96\xD0\x96\n", {{0, 0, 2}, {1, 0, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.charset});
        EXPECT_EQ(text_of(sections_of(layout, c.charset)), c.text);
        quorbel::html::LegacyPage page = quorbel::html::parse_page(
            "<p>a\xC2\x81" "b\xC2\x9D\xE2\x82\xAC</p><p>\xC2\x8D\xC2\x8F\xC2\x90\xC2\x96\xD0\x96</p>");
        page.page_starts = {0, 1};
        sdoc::LegacyWriteOptions options;
        options.charset = c.charset;
        auto written = sdoc::write_legacy(page, "T", {}, 2, options);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->replaced, c.replaced);
    }
}

TEST(LegacySections, UndefinedAsQuestionMark) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
        std::uint64_t count;
    } cases[] = {
        {"none", "caf\xC3\xA9 \xC2\xA0\xC2\x80\xC2\x9F", "caf\xC3\xA9 \xC2\xA0\xC2\x80\xC2\x9F", 0},
        {"each of the five", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "?????", 5},
        {"among other text", "x\xC2\xA9\xC2\x81y\xC2\x9D", "x\xC2\xA9?y?", 2},
        {"a C2 before one", "\xC2\xC2\x8D", "\xC2?", 1},
        {"a C2 at the end", "a\xC2\x81\xC2", "a?\xC2", 1},
        {"empty", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string scratch;
        std::uint64_t count = 7;
        EXPECT_EQ(sdoc::undefined_as_question_mark(c.text, scratch, count), c.shown);
        EXPECT_EQ(count, 7 + c.count);
    }
}

// ---------------------------------------------------------------------------------------
// Runs and links

TEST(LegacySections, LinksAndAnchors) {
    // Adjacent runs with one target make one link; another target starts another.
    auto s = sections_of(one_page({paragraph({{run("ab", 0, "#p0:x", {"p0:x"}), run("cd", 1, "#p0:x"),
                                               run("ef", 0, "ext:doc\x01page")}})}));
    ASSERT_EQ(s.named_links.size(), 2u);
    EXPECT_EQ(s.named_links[0], (sdoc::NamedLink{0, 4, "#p0:x"}));
    EXPECT_EQ(s.named_links[1], (sdoc::NamedLink{4, 2, "ext:doc\x01page"}));
    EXPECT_EQ(s.name_map.at("p0:x"), 0u);
    // Linked text: style | 0x0A and the link flag.
    const auto* formats = kind_record(s, 7);
    ASSERT_NE(formats, nullptr);
    EXPECT_EQ(entries_hex(formats->main), "0A 00 01 01 | 0B 00 01 01");

    // An anchor's first position wins; an anchor on an empty run is kept.
    auto twice = sections_of(one_page({paragraph({{run("a", 0, std::nullopt, {"p0:y"}), run("", 0, std::nullopt, {"p0:y"}),
                                                   run("b", 0, std::nullopt, {"p0:z"})}})}));
    EXPECT_EQ(twice.name_map.at("p0:y"), 0u);
    EXPECT_EQ(twice.name_map.at("p0:z"), 1u);
}

TEST(LegacyRuns, PushAndResolve) {
    std::vector<std::string> pending;
    sdoc::RunList runs;
    sdoc::push_run(runs, run("a"), pending);
    sdoc::push_run(runs, run("b"), pending);  // same style and link: joined
    sdoc::push_run(runs, run(""), pending);   // nothing: dropped
    pending = {"p0:n"};
    sdoc::push_run(runs, run("c"), pending);  // pending anchors force a new run
    sdoc::push_run(runs, run("d", 4), pending);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_EQ(runs[1], run("c", 0, std::nullopt, {"p0:n"}));
    EXPECT_EQ(runs[2].text, "d");
    EXPECT_TRUE(pending.empty());

    const std::set<std::string, std::less<>> anchors = {"p1:top"};
    struct Case {
        const char* target;
        std::optional<std::string> written;
    };
    const Case cases[] = {
        {"ext:x", "ext:x"},          {"ext", std::nullopt},  {"b.htm#p1:top", "#p1:top"},
        {"#p1:top", "#p1:top"},      {"#p1:gone", std::nullopt}, {"http://example.com/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(sdoc::resolve_link(c.target, anchors), c.written);
    }
}

// ---------------------------------------------------------------------------------------
// Tables

namespace {

const sdoc::LegacyTables& tables_of(const sdoc::WriterSections& s) {
    static const sdoc::LegacyTables none;
    EXPECT_TRUE(s.legacy_tables.has_value());
    return s.legacy_tables ? *s.legacy_tables : none;
}

}  // namespace

TEST(LegacyTables, NoRows) {
    auto s = sections_of(one_page({table({})}));
    EXPECT_EQ(text_of(s), "\n\n");
    const auto& t = tables_of(s);
    ASSERT_EQ(t.class0.size(), 1u);
    //                                  len one  brd  val  0  fmt  cols   rows   groups cells
    EXPECT_EQ(to_hex(t.class0[0].bytes), "0E 02 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(t.class0[0].class1_indices.empty());
    EXPECT_TRUE(t.class1.empty());
    EXPECT_TRUE(t.cell_layout.empty());
    ASSERT_EQ(t.instances.size(), 1u);
    EXPECT_EQ(t.instances[0], (sdoc::TableInstance{0, 3, 4}));
    ASSERT_EQ(t.regions.size(), 1u);
    EXPECT_EQ(t.regions[0].start, 0u);
    EXPECT_EQ(t.regions[0].length, 2u);
}

TEST(LegacyTables, TwoByTwo) {
    auto s = sections_of(one_page({table({{cell("a"), cell("b")}, {cell("c"), cell("d")}})}));
    EXPECT_EQ(text_of(s), "\na\nb\nc\nd\n\n");
    const auto& t = tables_of(s);
    ASSERT_EQ(t.class0.size(), 1u);
    //                                   len two  brd  val  0  fmt  cols   rows   groups cells
    EXPECT_EQ(to_hex(t.class0[0].bytes), "0E 02 00 00 00 00 00 02 00 02 00 02 00 04");
    EXPECT_EQ(t.class0[0].class1_indices, (std::vector<std::uint64_t>{0, 0}));
    ASSERT_EQ(t.class1.size(), 1u);
    //                                 head flags cells rows format 1
    EXPECT_EQ(to_hex(t.class1[0].entry), "04 12 02 01 00 01");
    EXPECT_EQ(to_hex(t.class1[0].extra), "00 00");
    // The second group starts 5 bytes into the table; each group's first cell ends (its second
    // starts) 2 bytes into the group; the end of a group's last cell is not stored.
    EXPECT_EQ(to_hex(t.cell_layout), "00 05 02 02");
    EXPECT_EQ(t.instances[0], (sdoc::TableInstance{0, 3, 4}));
    EXPECT_EQ(t.regions[0].length, 10u);
    // The cell format: width flag (every cell has one), no border; packed 0 1 0 0.
    const auto* cells = kind_record(s, 8);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(entries_hex(cells->main), "10 00");
    EXPECT_EQ(entries_hex(cells->extra[0]), "00 01 00 00");
    ASSERT_NE(kind_record(s, 4), nullptr);
    EXPECT_EQ(s.pages[0], (sdoc::PageStart{0, 1}));
}

TEST(LegacyTables, SpansAndEmptyRows) {
    struct Case {
        const char* name;
        std::vector<std::vector<sdoc::LayoutCell>> rows;
        const char* text;
        const char* header;
        std::vector<const char*> groups;
        const char* layout;
    };
    const Case cases[] = {
        {"rowspan 2 joins two rows; the second row's cell placed after the covered column",
         {{span_cell("A", 1, 2), cell("B")}, {cell("C")}},
         "\nA\nB\nC\n\n",
         "0E 02 00 00 00 00 00 02 00 02 00 01 00 03",
         //   head flags cells rows format  A col row cs rs  B           C
         {"04 02 03 02 00 01 00 00 01 02 01 00 01 01 01 01 01 01"},
         "02 04"},
        {"colspan 3 beside colspan 1: four columns",
         {{span_cell("A", 3, 1), cell("B")}},
         "\nA\nB\n\n",
         "0E 02 00 00 00 00 00 04 00 01 00 01 00 02",
         {"04 02 02 01 00 01 00 00 03 01 03 00 01 01"},
         "02 00"},
        {"an empty row between two groups is a line feed between them",
         {{cell("a")}, {}, {cell("b")}},
         "\na\n\nb\n\n",
         "0E 02 00 00 00 00 00 01 00 02 00 02 00 02",
         {"04 12 01 01 00 01"},
         "00 04"},
        {"an empty row inside a rowspan writes nothing; the cell below is placed beside the span, "
         "which makes two columns",
         {{span_cell("a", 1, 3)}, {}, {cell("b")}},
         "\na\nb\n\n",
         "0E 02 00 00 00 00 00 02 00 02 00 01 00 02",
         {"04 02 02 02 00 01 00 00 01 02 01 01 01 01"},
         "02 00"},
        {"a rowspan that ends on a skipped row spans one row of its group",
         {{span_cell("a", 1, 2), span_cell("s", 1, 3)}, {}, {cell("b")}},
         "\na\ns\nb\n\n",
         "0E 02 00 00 00 00 00 02 00 02 00 01 00 03",
         {"04 02 03 02 00 01 00 00 01 01 01 00 01 02 00 01 01 01"},
         "02 04"},
        {"empty rows before and after",
         {{}, {cell("a")}, {}},
         "\n\na\n\n\n",
         "0E 02 00 00 00 00 00 01 00 01 00 01 00 01",
         {"04 12 01 01 00 01"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = sections_of(one_page({table(c.rows)}));
        EXPECT_EQ(text_of(s), c.text);
        const auto& t = tables_of(s);
        ASSERT_EQ(t.class0.size(), 1u);
        EXPECT_EQ(to_hex(t.class0[0].bytes), c.header);
        ASSERT_EQ(t.class1.size(), c.groups.size());
        for (std::size_t i = 0; i < c.groups.size(); ++i) EXPECT_EQ(to_hex(t.class1[i].entry), c.groups[i]);
        EXPECT_EQ(to_hex(t.cell_layout), c.layout);
    }
}

TEST(LegacyTables, HeaderCellsWidthsAndBorders) {
    sdoc::LayoutCell centred = cell("h");
    centred.header = true;
    sdoc::LayoutCell left = cell("l");
    left.header = true;
    left.align = 0;
    sdoc::LayoutCell wide = cell("w");
    wide.width = 50;
    sdoc::LayoutElement bordered = table({{centred, left, wide}}, 2);
    std::get<sdoc::LayoutTable>(bordered.value).width = 300;
    std::get<sdoc::LayoutTable>(bordered.value).width_unit = 1;
    auto s = sections_of(one_page({bordered}));
    EXPECT_EQ(text_of(s), "\nh\nl\nw\n\n");
    // Header cells are bold; the first is centred (paragraph format {0, 1, 0, 0}), the second
    // left (format 0).
    EXPECT_EQ(runs_text(s.runs_a_keys, s.runs_a_values), "0=0 1=1 3=0");
    const auto* alignment = kind_record(s, 6);
    ASSERT_NE(alignment, nullptr);
    EXPECT_EQ(entries_hex(alignment->main), "01 00 00 00");
    // The table's line feeds refer to border entry 1 (0 0 2 0x70).
    EXPECT_EQ(entries_hex(kind_record(s, 5)->main), "00 00 02 70");
    const auto* formats = kind_record(s, 7);
    EXPECT_EQ(entries_hex(formats->main), "00 00 01 00 | 10 00 01 00 | 04 00 01 00");
    EXPECT_EQ(entries_hex(formats->extra[0]), "00 00 00 01");
    // Width formats: 1 the table (300 pixels, bordered, wide), 2 a cell without width, 3 one
    // of 50 percent.
    const auto* cells = kind_record(s, 8);
    EXPECT_EQ(entries_hex(cells->main), "30 01 | 10 00 | 10 00");
    EXPECT_EQ(entries_hex(cells->extra[0]), "01 00 00 2C | 00 01 00 00 | 00 01 00 32");
    EXPECT_EQ(entries_hex(cells->extra[1]), "00 00 00 01");
    const auto& t = tables_of(s);
    //                                   len four brd  val  0  fmt  cols   rows   groups cells
    EXPECT_EQ(to_hex(t.class0[0].bytes), "0E 02 01 02 00 01 00 03 00 01 00 01 00 03");
    // Two formats in one group: one byte each, padded; 0x14 without spans.
    EXPECT_EQ(to_hex(t.class1[0].entry), "04 14 03 01 02 02 03 00");
    EXPECT_EQ(to_hex(t.class1[0].extra), "01 01 00");
}

TEST(LegacyTables, WideEndsAndSharedEntries) {
    // One end of 300 makes every end of the table a 16-bit word (width code 5).
    auto s = sections_of(one_page({table({{cell(std::string(299, 'x')), cell("a")}, {cell("b"), cell("c")}})}));
    const auto& t = tables_of(s);
    //                              group 2 at 303; ends 300, then 2
    EXPECT_EQ(to_hex(t.cell_layout), "01 2F 01 2C 00 02");
    EXPECT_EQ(t.instances[0], (sdoc::TableInstance{0, 5, 4}));
    // The end of a group's last cell is not stored, so it does not count.
    auto last = sections_of(one_page({table({{cell("a"), cell(std::string(297, 'x'))}})}));
    EXPECT_EQ(to_hex(tables_of(last).cell_layout), "02 00");
    EXPECT_EQ(tables_of(last).instances[0], (sdoc::TableInstance{0, 3, 4}));

    // Two identical tables share one entry; their instances differ by offset.
    auto two = sections_of(one_page({table({{cell("a"), cell("b")}}), text("between"), table({{cell("a"), cell("b")}})}));
    const auto& shared = tables_of(two);
    EXPECT_EQ(shared.class0.size(), 1u);
    ASSERT_EQ(shared.instances.size(), 2u);
    EXPECT_EQ(shared.instances[0], (sdoc::TableInstance{0, 3, 4}));
    EXPECT_EQ(shared.instances[1], (sdoc::TableInstance{0, 3, 6}));
    // The paragraph after the first table keeps its start even with an equal format.
    EXPECT_EQ(runs_text(two.runs_a_keys, two.runs_a_values), "0=0 6=1 14=0");
}

TEST(LegacyTables, FieldOverflowFailsTheDocument) {
    std::vector<sdoc::LayoutCell> row;
    for (int i = 0; i < 256; ++i) row.push_back(cell("c"));
    auto s = sdoc::legacy_sections(one_page({table({row})}), 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message,
              "--engine legacy: the cell count of a row group is 256, over the 255 its 8-bit field holds; split "
              "the table, or convert with --engine css (the default engine, which splits tables like vErazO) "
              "unless that engine already refused this document");
    // Met on page 0, in the table whose text begins with its cells.
    EXPECT_EQ(s.error().page, 0u);
    EXPECT_EQ(s.error().table_words, "c c c c c c c c\u2026");

    auto written = sdoc::write_layout(one_page({table({row})}), "T", {}, {}, {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), s.error());
}

// A range error keeps where it was met: the page being written and, for a quantity of one
// table, the first words of that table (the innermost one when tables nest); a quantity of the
// whole document names the page only.
TEST(LegacyTables, RangeErrorsKeepTheirPlace) {
    std::vector<sdoc::LayoutCell> wide;
    for (int i = 0; i < 256; ++i) wide.push_back(cell(i == 0 ? "Name" : "v" + std::to_string(i)));
    sdoc::LayoutCell outer;
    outer.content = std::vector<sdoc::LayoutElement>{text("around"), table({wide})};

    // Page 0 holds a paragraph and a small table, page 1 the table of 256 cells inside a cell.
    sdoc::Layout two_pages;
    two_pages.elements.push_back(text("first page"));
    two_pages.elements.push_back(table({{cell("small"), cell("table")}}));
    two_pages.elements.push_back(table({{outer}}));
    two_pages.page_starts = {0, 2};
    auto nested = sdoc::legacy_sections(two_pages, 0);
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().page, 1u);
    EXPECT_EQ(nested.error().table_words, "Name v1 v2 v3 v4 v5 v6 v7\u2026");

    // 257 tables of distinct shapes (one or two rows of 1 to 129 cells): the 257th shape's
    // index passes its 8-bit field, a quantity of the document, on the page that holds it.
    sdoc::Layout shapes;
    for (int rows = 1; rows <= 2; ++rows) {
        for (int cells = 1; cells <= 129; ++cells) {
            if (shapes.elements.size() == 257) break;
            std::vector<std::vector<sdoc::LayoutCell>> t(static_cast<std::size_t>(rows));
            for (auto& r : t) r.assign(static_cast<std::size_t>(cells), cell("s"));
            shapes.elements.push_back(table(std::move(t)));
        }
    }
    shapes.page_starts = {0, 200};
    auto many = sdoc::legacy_sections(shapes, 0);
    ASSERT_FALSE(many.has_value());
    EXPECT_TRUE(many.error().message.starts_with("--engine legacy: the table-entry index of a table is 256, over the "
                                                 "255 its 8-bit field holds; "))
        << many.error().message;
    EXPECT_EQ(many.error().page, 1u);
    EXPECT_EQ(many.error().table_words, std::nullopt);
}

TEST(LegacyTables, RangeErrorAfterLongText) {
    // Ten pages of 30,000 bytes, a page whose table has a row of 256 cells, then nine more pages
    // (more text than is sealed at a time): the text from the table on stays to name it, while
    // the text before it is sealed.
    std::vector<sdoc::LayoutCell> row;
    for (int i = 0; i < 256; ++i) row.push_back(cell("c" + std::to_string(i)));
    sdoc::Layout layout;
    for (std::size_t p = 0; p < 20; ++p) {
        layout.page_starts.push_back(layout.elements.size());
        layout.elements.push_back(text(std::string(30000, 'a' + static_cast<char>(p))));
        if (p == 10) layout.elements.push_back(table({row}));
    }
    auto s = sdoc::legacy_sections(layout, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message,
              "--engine legacy: the cell count of a row group is 256, over the 255 its 8-bit field holds; split "
              "the table, or convert with --engine css (the default engine, which splits tables like vErazO) "
              "unless that engine already refused this document");
    EXPECT_EQ(s.error().page, 10u);
    EXPECT_EQ(s.error().table_words, "c0 c1 c2 c3 c4 c5 c6 c7\u2026");
}

// A row of `count` cells, the first `head`, then "{prefix}1" on: one row group of more cells
// than its 8-bit count holds when count > 255.
std::vector<sdoc::LayoutCell> wide_row(const std::string& head, const std::string& prefix, int count = 256) {
    std::vector<sdoc::LayoutCell> row;
    row.push_back(cell(head));
    for (int i = 1; i < count; ++i) row.push_back(cell(prefix + std::to_string(i)));
    return row;
}

// When the first quantity past its field is one of a table, the writer goes on to the end and
// the failure names every page holding such a table, once per page, with the first words of its
// first such table; the message counts the pages and tells what did not fit on the first.
TEST(LegacyTables, RangeErrorsNameEveryPageOfATableThatDoesNotFit) {
    std::vector<sdoc::LayoutCell> columns;  // 1 row, 2 cells, the second 70000 columns wide
    columns.push_back(cell("Wide"));
    columns.push_back(span_cell("span", 70000, 1));
    sdoc::Layout layout;
    const auto page = [&layout](std::vector<sdoc::LayoutElement> elements) {
        layout.page_starts.push_back(layout.elements.size());
        for (sdoc::LayoutElement& e : elements) layout.elements.push_back(std::move(e));
    };
    page({text("contents")});                                                        // 0
    page({text("German"), table({wide_row("Taste", "de")})});                        // 1
    page({text("about")});                                                           // 2
    page({table({wide_row("Touche", "fr")}), table({wide_row("Zweite", "zz")})});    // 3: two, the first named
    page({table({{cell("small"), cell("table")}}), table({columns})});               // 4: another quantity
    auto s = sdoc::legacy_sections(layout, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message,
              "--engine legacy: a table on each of 3 pages does not fit the fields of the legacy engine (on the first "
              "page, the cell count of a row group is 256, over the 255 its 8-bit field holds); split those tables, "
              "or convert with --engine css (the default engine, which splits tables like vErazO) unless that engine "
              "already refused this document");
    EXPECT_EQ(s.error().page, 1u);
    EXPECT_EQ(s.error().table_words, "Taste de1 de2 de3 de4 de5 de6 de7\u2026");
    EXPECT_EQ(s.error().later_tables, (std::vector<sdoc::TablePlace>{{3, "Touche fr1 fr2 fr3 fr4 fr5 fr6 fr7\u2026"},
                                                                     {4, "Wide span"}}));

    // A lone page keeps the message of its quantity and names no later page.
    auto one = sdoc::legacy_sections(one_page({text("before"), table({wide_row("Only", "o")})}), 0);
    ASSERT_FALSE(one.has_value());
    EXPECT_TRUE(one.error().message.starts_with("--engine legacy: the cell count of a row group is 256, over"));
    EXPECT_TRUE(one.error().later_tables.empty());
}

// A quantity of the whole document met first keeps the failure as it was: its page, no table
// and no later page, whatever tables that do not fit come after it.
TEST(LegacyTables, AQuantityOfTheDocumentMetFirstNamesNoTables) {
    // 257 tables of distinct shapes on page 0 (the 257th shape's index passes its 8-bit field),
    // then a table of 256 cells on page 1.
    sdoc::Layout layout;
    layout.page_starts = {0};
    for (int rows = 1; rows <= 2; ++rows) {
        for (int cells = 1; cells <= 129 && layout.elements.size() < 257; ++cells) {
            std::vector<std::vector<sdoc::LayoutCell>> t(static_cast<std::size_t>(rows));
            for (auto& r : t) r.assign(static_cast<std::size_t>(cells), cell("s"));
            layout.elements.push_back(table(std::move(t)));
        }
    }
    layout.page_starts.push_back(layout.elements.size());
    layout.elements.push_back(table({wide_row("Late", "l")}));
    auto s = sdoc::legacy_sections(layout, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().message.starts_with("--engine legacy: the table-entry index of a table is 256, over the 255 "
                                              "its 8-bit field holds; "))
        << s.error().message;
    EXPECT_EQ(s.error().page, 0u);
    EXPECT_EQ(s.error().table_words, std::nullopt);
    EXPECT_TRUE(s.error().later_tables.empty());
}

// Each table's words are read from the text from its start on, as far as the words go, past
// its page when the page ends first (as for a table met alone), and before the text is sealed:
// long pages around and between three tables that do not fit (more text than is sealed at a
// time) leave every table its words.
TEST(LegacyTables, RangeErrorsReadTheWordsOfEachTable) {
    sdoc::Layout layout;
    for (std::size_t p = 0; p < 24; ++p) {
        layout.page_starts.push_back(layout.elements.size());
        layout.elements.push_back(text(std::string(30000, static_cast<char>('a' + p))));
        if (p == 3 || p == 11 || p == 19)
            layout.elements.push_back(table({wide_row("T" + std::to_string(p), "c")}));
    }
    // A table that ends the document: its words are read at the end.
    layout.page_starts.push_back(layout.elements.size());
    layout.elements.push_back(table({wide_row("Last", "s")}));
    auto s = sdoc::legacy_sections(layout, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().page, 3u);
    EXPECT_EQ(s.error().table_words, "T3 c1 c2 c3 c4 c5 c6 c7\u2026");
    EXPECT_EQ(s.error().later_tables, (std::vector<sdoc::TablePlace>{{11, "T11 c1 c2 c3 c4 c5 c6 c7\u2026"},
                                                                     {19, "T19 c1 c2 c3 c4 c5 c6 c7\u2026"},
                                                                     {24, "Last s1 s2 s3 s4 s5 s6 s7\u2026"}}));

    std::vector<sdoc::LayoutCell> few;
    for (const char* word : {"Key", "k1", "k2"}) few.push_back(cell(word));
    few.push_back(span_cell("x", 70000, 1));
    sdoc::Layout spill;
    spill.page_starts = {0, 2};
    spill.elements.push_back(text("intro"));
    spill.elements.push_back(table({few}));
    spill.elements.push_back(text("then the next page goes on"));
    auto spilled = sdoc::legacy_sections(spill, 0);
    ASSERT_FALSE(spilled.has_value());
    EXPECT_EQ(spilled.error().table_words, "Key k1 k2 x then the next page\u2026");
}

// Once a quantity did not fit, the document fails: the writer drops full slices of its text
// rather than sealing them, so that what it holds stays flat to the end, but keeps the text
// from a table whose words are not read yet; positions go on counting every byte.
TEST(LegacyTables, AFailedDocumentDropsItsText) {
    constexpr std::size_t slice = qf::deflate::TEXT_SLICE;
    const std::string full(slice, 'x');
    sdoc::LegacyWriter w;
    w.write_text(std::string(full), 1);
    w.seal_text(nullptr);
    EXPECT_EQ(w.text.size(), slice);  // below a batch: nothing sealed yet

    (void)w.tables.errors.fits_in_document("a count", 256, 8);
    for (std::size_t i = 0; i < 3 * sdoc::LegacyWriter::SEAL_BATCH; ++i) w.write_text(full, 1);
    w.seal_text(nullptr);
    EXPECT_TRUE(w.sealed_text.empty());
    EXPECT_EQ(w.dropped_slices, 3 * sdoc::LegacyWriter::SEAL_BATCH + 1);
    EXPECT_EQ(w.text.size(), 0u);
    EXPECT_EQ(w.position(), (3 * sdoc::LegacyWriter::SEAL_BATCH + 1) * slice);

    // A table met at that position whose words are not read: its text stays.
    w.tables.errors.at_page(0);
    w.tables.errors.enter_table(w.position());
    (void)w.tables.errors.fits("a cell count", 300, 8);
    for (std::size_t i = 0; i < 2 * sdoc::LegacyWriter::SEAL_BATCH; ++i) w.write_text(full, 1);
    w.seal_text(nullptr);
    EXPECT_EQ(w.text.size(), 2 * sdoc::LegacyWriter::SEAL_BATCH * slice);
    ASSERT_EQ(w.tables.errors.tables().size(), 1u);
    EXPECT_EQ(w.tables.errors.tables().front().quantity, "a cell count is 300, over the 255 its 8-bit field holds");
    EXPECT_EQ(w.tables.errors.words_pending_from(), (3 * sdoc::LegacyWriter::SEAL_BATCH + 1) * slice);
    w.tables.errors.tables_without_words().front().words = "x";
    w.seal_text(nullptr);
    EXPECT_EQ(w.text.size(), 0u);
}

TEST(LegacyTables, FirstWordsOfATable) {
    const struct {
        const char* name;
        std::string text;
        std::string words;
    } cases[] = {
        {"blanks and line feeds between words", "\nName \t Value\n\nx\n", "Name Value x"},
        {"eight words at most", "a b c d e f g h i", "a b c d e f g h\u2026"},
        {"eight words exactly", "a b c d e f g h\n", "a b c d e f g h"},
        {"about 60 bytes at most", std::string(30, 'x') + " " + std::string(29, 'y') + " z",
         std::string(30, 'x') + " " + std::string(29, 'y') + "\u2026"},
        {"a long first word cut at a character's end", std::string(59, 'a') + "\u00E9b",
         std::string(59, 'a') + "\u2026"},
        {"controls part words", std::string("a\x01" "b\x7F" "c"), "a b c"},
        {"a text of blanks", " \n\t ", ""},
        {"the empty text", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sdoc::first_words(c.text), c.words);
    }
}

TEST(LegacyTables, OverflowingRowGroupGetsNoPlacements) {
    // A row group over its 255 cells fails the document; the placements of its cells, which
    // cost its cells times its rows, are not built for it. Within the bound they are.
    for (const std::size_t n : {std::size_t{255}, std::size_t{300}}) {
        SCOPED_TRACE(n);
        const std::vector<std::vector<sdoc::GroupCell>> rows(1, std::vector<sdoc::GroupCell>(n, {1, 1, 2, false}));
        const std::vector<std::size_t> indices = {0};
        sdoc::RangeErrors errors;
        std::uint64_t columns = 0;
        const sdoc::Class1Entry entry = sdoc::row_group_entry(rows, indices, errors, columns);
        EXPECT_EQ(entry.entry.size(), n > 255 ? 6u : 6u + 4 * n);
        EXPECT_EQ(errors.first().has_value(), n > 255);
    }
}

TEST(LegacyTables, NestedCellsWithoutRecursion) {
    // A cell of elements holding a table: the inner table is written (and numbered) first.
    sdoc::LayoutCell outer;
    outer.content = std::vector<sdoc::LayoutElement>{text("in"), table({{cell("x")}})};
    auto s = sections_of(one_page({table({{outer}})}));
    EXPECT_EQ(text_of(s), "\nin\n\nx\n\n\n");
    const auto& t = tables_of(s);
    ASSERT_EQ(t.instances.size(), 2u);
    EXPECT_EQ(t.regions[0].start, 4u);  // the inner table
    EXPECT_EQ(t.regions[1].start, 0u);

    // Deep nesting does not exhaust the stack.
    sdoc::LayoutElement deep = table({{cell("core")}});
    for (int i = 0; i < 20000; ++i) {
        sdoc::LayoutCell c;
        std::vector<sdoc::LayoutElement> inner;
        inner.push_back(std::move(deep));
        c.content = std::move(inner);
        sdoc::LayoutTable wrap;
        wrap.rows.emplace_back();
        wrap.rows.back().push_back(std::move(c));
        deep = sdoc::LayoutElement(std::move(wrap));
    }
    sdoc::Layout layout;
    layout.elements.push_back(std::move(deep));
    sdoc::LegacyWriter w;
    sdoc::write_elements(w, layout.elements);
    EXPECT_EQ(w.tables.instances.size(), 20001u);
}

// ---------------------------------------------------------------------------------------
// Whole documents

TEST(LegacyWrite, NamesAndFailures) {
    auto empty = sdoc::write_layout(one_page({}), "T", {}, {}, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message, "the page has no text to convert");

    for (const char* title : {"dErev", "DEREV"}) {
        SCOPED_TRACE(title);
        auto doc = sdoc::write_layout(one_page({text("x")}), title, {}, {}, {});
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->title, title);
        ASSERT_GE(doc->bytes.size(), 32u);
        const std::string name(doc->bytes.begin(), doc->bytes.begin() + 6);
        EXPECT_EQ(name, std::string(title) + (std::string(title) == "dErev" ? " " : std::string(1, '\0')));
    }
}

TEST(LegacyWrite, RecordBoundCountsTablesAndNames) {
    // The bound counts the tables' records and the name records, exactly for a document with
    // links.
    sdoc::Layout layout;
    layout.elements = {paragraph({{run("a", 0, "#p0:x", {"p0:x"}), run("b", 0, "ext:Other\x01x.htm")}}),
                       table({{cell("b")}}), text("c")};
    layout.page_starts = {0, 2};
    auto s = sdoc::legacy_sections(layout, 0);
    ASSERT_TRUE(s.has_value());
    sdoc::AssembleOptions options;
    options.export_names = 1;
    options.export_sources = {"a.htm", "b.htm"};
    options.document_names = {"Other"};
    const sdoc::NameRecords names = sdoc::name_records(*s, options);
    const std::size_t bound = sdoc::record_bound(*s, options, names.exported.size() + names.targets.size());
    auto assembled = sdoc::assemble(std::move(*s), options, 0);
    ASSERT_TRUE(assembled.has_value());
    EXPECT_EQ(bound, assembled->records.size());
}

TEST(LegacyWrite, ReadsBack) {
    // A heading with an anchor, a list, a link to the anchor and one to another document, and
    // a 2 x 2 table, over two pages.
    quorbel::html::LegacyPage page = quorbel::html::parse_page(
        "<h1><a name=\"p0:top\">Top</a></h1><ul><li>one<li>two</ul>"
        "<p><a href=\"#p0:top\">back</a> <a href=\"ext:Other\x01index.htm\">out</a></p>");
    page.page_starts = {0, page.blocks.size()};
    page.page_names = {"index.htm", "two.htm"};
    for (auto& block : quorbel::html::parse_page("<table><tr><td>a<td>b<tr><td>c<td>d</table>").blocks) {
        page.blocks.push_back(std::move(block));
    }
    const std::vector<std::string> others = {"Other"};
    sdoc::LegacyWriteOptions options;
    options.export_all = true;
    auto doc = sdoc::write_legacy(page, "Round", others, 2, options);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ(doc->charset_name, "Latin-1");
    EXPECT_EQ(doc->link_count, 2u);

    auto report = quorbel::report::of(doc->bytes);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_TRUE(report->read_errors.empty()) << report->read_errors.front();
    EXPECT_EQ(report->kind, "derev");
    EXPECT_EQ(report->pages, 2u);
    EXPECT_EQ(report->tables, 1u);
    EXPECT_EQ(report->internal_links, 1u);
    EXPECT_EQ(report->external_links, 1u);
    EXPECT_EQ(report->external_targets.size(), 1u) << report->json();
    EXPECT_EQ(report->charset_mib, 0u);  // Latin-1: no charset number
    EXPECT_EQ(report->exported_pages, 2u);
    EXPECT_EQ(report->exported_anchors, 1u);

    auto read = qf::read(doc->bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fields().name, "Round");
    const std::string expected = "Top\n\n\n\none\n\n\n\ntwo\nback out\n\na\nb\nc\nd\n\n";
    qf::Bytes text;
    ASSERT_TRUE(qf::reader::text_range(*read, 0, read->fields().text_length, text).has_value());
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    const auto& starts = read->page_starts();
    ASSERT_TRUE(starts.has_value());
    EXPECT_EQ(*starts, (std::vector<std::uint32_t>{0, 27}));

    // The table's cells read back with their own text, row by row.
    auto rows = qf::reader::table_instance_rows(*read, 0, 0, 0xFFFFFFFF);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    auto table = qf::reader::table(*read, rows->front());
    ASSERT_TRUE(table.has_value());
    std::string cells;
    for (const auto& cell : table->cells) {
        cells += expected.substr(cell.start, cell.end - cell.start) + "@" + std::to_string(cell.row) + ":" +
                 std::to_string(cell.column) + " ";
    }
    EXPECT_EQ(cells, "a\n@0:0 b\n@0:1 c\n@1:0 d\n@1:1 ");
}

TEST(LegacyWrite, RowSpansReadBackWithinTheColumns) {
    // A cell placed after the columns that a cell of an earlier row still covers lies within
    // the table's columns: the document reads back undamaged, every cell where it was placed.
    struct Case {
        const char* page;
        std::uint16_t columns;
        const char* cells;  // text@row:column+colspan
    };
    const Case cases[] = {
        {"<table><tr><td rowspan=2>a<tr><td>b</table>", 2, "a@0:0+1 b@1:1+1 "},
        {"<table><tr><td rowspan=2 colspan=2>a<td>x<tr><td colspan=3>b</table>", 5, "a@0:0+2 x@0:2+1 b@1:2+3 "},
        {"<table><tr><td rowspan=3>a<tr><tr><td>b<td>c</table>", 3, "a@0:0+1 b@1:1+1 c@1:2+1 "},
    };
    const std::vector<std::string> none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        auto doc = sdoc::write_legacy(quorbel::html::parse_page(c.page), "Spans", none, 1, {});
        ASSERT_TRUE(doc.has_value()) << doc.error();
        auto report = quorbel::report::of(doc->bytes);
        ASSERT_TRUE(report.has_value()) << report.error();
        EXPECT_TRUE(report->read_errors.empty()) << report->read_errors.front();

        auto read = qf::read(doc->bytes);
        ASSERT_TRUE(read.has_value());
        qf::Bytes text;
        ASSERT_TRUE(qf::reader::text_range(*read, 0, read->fields().text_length, text).has_value());
        auto rows = qf::reader::table_instance_rows(*read, 0, 0, 0xFFFFFFFF);
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 1u);
        auto table = qf::reader::table(*read, rows->front());
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(table->columns, c.columns);
        std::string cells;
        for (const auto& cell : table->cells) {
            std::string content(text.begin() + cell.start, text.begin() + cell.end);
            if (!content.empty() && content.back() == '\n') content.pop_back();
            cells += content + "@" + std::to_string(cell.row) + ":" + std::to_string(cell.column) + "+" +
                     std::to_string(cell.column_span) + " ";
        }
        EXPECT_EQ(cells, c.cells);
    }
}

// ---------------------------------------------------------------------------------------
// Page trees laid out and written

namespace {

// A page tree of several pages read one by one and merged, as the driver merges them.
quorbel::html::LegacyPage merged(std::initializer_list<const char*> pages) {
    quorbel::html::LegacyPage doc;
    std::size_t n = 0;
    for (const char* text : pages) {
        quorbel::html::LegacyPage page = quorbel::html::parse_page(text);
        doc.page_starts.push_back(doc.blocks.size());
        doc.page_names.push_back("page" + std::to_string(n++) + ".htm");
        for (auto& block : page.blocks) doc.blocks.push_back(std::move(block));
    }
    return doc;
}

struct Written {
    sdoc::WriterSections sections;
    std::vector<std::string> images;
};

Written write_tree(const quorbel::html::LegacyPage& page, bool show_urls = false) {
    sdoc::LayoutContext context;
    context.anchors = sdoc::anchor_set(page);
    context.show_urls = show_urls;
    const sdoc::Layout layout = sdoc::layout_blocks(page.blocks, page.page_starts, context);
    return {sections_of(layout), context.image_sources};
}

std::string links_text(const sdoc::WriterSections& s) {
    std::string out;
    for (const auto& l : s.named_links) out += std::to_string(l.start) + "+" + std::to_string(l.length) + ">" + l.target + " ";
    return out;
}

}  // namespace

TEST(LegacyLayout, PagesOfText) {
    struct Case {
        const char* name;
        quorbel::html::LegacyPage page;
        bool show_urls;
        const char* text;
        const char* links;
    };
    const Case cases[] = {
        {"an ordered list is numbered from 1", merged({"<ol><li value=7>a<li>b<li>c</ol>"}), false,
         "\n1.\na\n\n2.\nb\n\n3.\nc\n", ""},
        {"a paragraph of an item splits its list element; its numbers go on",
         merged({"<ol><li>a<li>b<p>x</p><li>c</ol>"}), false, "\n1.\na\n\n2.\nb\nx\n\n3.\nc\n", ""},
        {"items opening with a paragraph, a table and a division",
         merged({"<ol><li><p>a</p><li><table><tr><td>t</table><li><div>c</div></ol>"}), false,
         "\n1.\na\n\n2.\n\n\nt\n\n\n3.\nc\n", ""},
        {"numbers from the list's start", merged({"<ol start=5><li>a<li>b</ol>"}), false, "\n5.\na\n\n6.\nb\n",
         ""},
        {"another list after a paragraph numbers from 1", merged({"<ol><li>a</ol><p>x</p><ol><li>b</ol>"}), false,
         "\n1.\na\nx\n\n1.\nb\n", ""},
        {"a list of the next page joins the element of the last, numbered from 1",
         merged({"<ol><li>a<li>b</ol>", "<ol><li>c</ol>"}), false, "\n1.\na\n\n2.\nb\n\n1.\nc\n", ""},
        {"a list in a cell numbers its items, the outer list goes on after the table",
         merged({"<ol><li>o<table><tr><td><ol><li>a<p>x</p><li>b</ol></table><li>p</ol>"}), false,
         "\n1.\no\n\n\n1.\na\nx\n\n2.\nb\n\n\n2.\np\n", ""},
        {"a nested list keeps its own markers", merged({"<ol><li>a<ul><li>b</ul><li>c<ol><li>d</ol></ol>"}), false,
         "\n1.\na\n\n\n\nb\n\n2.\nc\n\n1.\nd\n", ""},
        {"a nested list joins the outer list element", merged({"<ul><li>a<ul><li>b</ul><li>c</ul>"}), false,
         "\n\n\na\n\n\n\nb\n\n\n\nc\n", ""},
        {"a web link shows its address under --show-urls, as no link",
         merged({"<p><a href=\"http://example.com/\">site</a></p>"}), true, "site <http://example.com/>\n", ""},
        {"a web link without --show-urls is its text only", merged({"<p><a href=\"http://example.com/\">site</a></p>"}),
         false, "site\n", ""},
        {"a link to a missing anchor is no link and shows nothing", merged({"<p><a href=\"#p0:gone\">t</a></p>"}), true,
         "t\n", ""},
        {"adjacent runs of one target make one link",
         merged({"<p><a name=\"p0:x\">x</a> <a href=\"#p0:x\">a<b>b</b></a> <a href=\"#p0:y\">c</a><a name=\"p0:y\"></a></p>"}),
         false, "x ab c\n", "2+2>#p0:x 5+1>#p0:y "},
        {"a target met again makes a link of its own unless it goes on from the last",
         merged({"<p><a name=\"p0:x\">x</a> <a href=\"#p0:x\">a</a> <a href=\"#p0:y\">b</a> <a href=\"#p0:x\">c</a>"
                 "<a href=\"#p0:x\">d</a> <a href=\"#p0:y\">e</a><a name=\"p0:y\"></a></p>"}),
         false, "x a b cd e\n", "2+1>#p0:x 4+1>#p0:y 6+2>#p0:x 9+1>#p0:y "},
        {"an image writes its alternative text", merged({"<p><img src=\"a.png\" alt=\"pic\"><img src=\"b.png\"> t</p>"}),
         false, "[pic] t\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = write_tree(c.page, c.show_urls);
        EXPECT_EQ(text_of(w.sections), c.text);
        EXPECT_EQ(links_text(w.sections), c.links);
    }
    EXPECT_EQ(write_tree(merged({"<p><img src=\"a.png\" alt=\"pic\"><img src=\"b.png\"> t</p>"})).images,
              (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(LegacyLayout, PagesAndAnchors) {
    // A list continued on the next page belongs to the earlier page: the later page starts
    // after it. Page 3 starts at its first byte.
    const Written w = write_tree(merged({"<ul><li>a</ul>", "<ul><li>b</ul><p>two</p>", "<p>three</p>"}));
    EXPECT_EQ(text_of(w.sections), "\n\n\na\n\n\n\nb\ntwo\nthree\n");
    EXPECT_EQ(w.sections.name_map.at("p0:"), 0u);
    EXPECT_EQ(w.sections.name_map.at("p1:"), 10u);
    EXPECT_EQ(w.sections.name_map.at("p2:"), 14u);
    ASSERT_EQ(w.sections.pages.size(), 3u);
    EXPECT_EQ(w.sections.pages[1].start, 10u);

    // An anchor whose block is dropped as blank is not in the anchor map.
    quorbel::html::LegacyPage blank;
    quorbel::html::TextBlock dropped;
    dropped.items = {quorbel::html::Anchor{"p0:lost"}, quorbel::html::TextRun{"  ", {}, {}}};
    blank.blocks.emplace_back(dropped);
    quorbel::html::TextBlock kept;
    kept.items = {quorbel::html::TextRun{"t", {}, {}}, quorbel::html::Anchor{"p0:end"}};
    blank.blocks.emplace_back(kept);
    const Written b = write_tree(blank);
    EXPECT_EQ(b.sections.name_map.count("p0:lost"), 0u);
    EXPECT_EQ(b.sections.name_map.at("p0:end"), 1u);
}

TEST(LegacyWrite, TakingTheTreeApartWritesTheSame) {
    // The writer that frees each page's blocks once laid out, and the one of packed pages that
    // unpacks each in turn, write what the one that keeps the tree writes: a list continued on
    // the next page, a link to a later page's anchor, a table of lists, a rule, a page of
    // blanks only, and the image left out.
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1700000000");
    struct Case {
        const char* name;
        quorbel::html::LegacyPage page;
    };
    const Case cases[] = {
        {"one page", merged({"<h1>Title</h1><p>text <b>bold</b></p>"})},
        {"a list across pages and links forward",
         merged({"<ul><li>a<li><a href=\"#p2:end\">b</a></ul>", "<ul><li>c</ul><hr><p>two</p>", "<p>   </p>",
                 "<p><a name=\"p2:end\">end</a> <img src=\"x.png\" alt=\"x\"></p>"})},
        {"tables over pages",
         merged({"<table><tr><td><ul><li>a<li>b</ul><td>c</table>", "<table border=1><tr><td>d</table><p>e</p>"})},
        {"ordered lists split by paragraphs, on two pages",
         merged({"<ol><li><p>a</p><p>x</p><li>b</ol>", "<ol><li>c<p>y</p><li>d</ol>"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> none;
        sdoc::LegacyWriteOptions options;
        options.export_all = true;
        const auto kept = sdoc::write_legacy(c.page, "T", none, c.page.page_names.size(), options);
        quorbel::html::LegacyPage copy = c.page;
        const auto taken = sdoc::write_legacy(std::move(copy), "T", none, c.page.page_names.size(), options);
        ASSERT_TRUE(kept.has_value()) << kept.error();
        ASSERT_TRUE(taken.has_value()) << taken.error();
        EXPECT_EQ(taken->bytes, kept->bytes);
        EXPECT_EQ(taken->image_sources, kept->image_sources);
        EXPECT_EQ(taken->block_count, kept->block_count);

        quorbel::html::PackedDocument packed;
        packed.page_names = c.page.page_names;
        for (std::size_t p = 0; p < c.page.page_starts.size(); ++p) {
            const auto first = c.page.blocks.begin() + static_cast<std::ptrdiff_t>(c.page.page_starts[p]);
            const auto end = p + 1 < c.page.page_starts.size()
                                 ? c.page.blocks.begin() + static_cast<std::ptrdiff_t>(c.page.page_starts[p + 1])
                                 : c.page.blocks.end();
            packed.pages.emplace_back(quorbel::html::BlockList(first, end));
        }
        const auto unpacked = sdoc::write_legacy(std::move(packed), "T", none, c.page.page_names.size(), options);
        ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
        EXPECT_EQ(unpacked->bytes, kept->bytes);
        EXPECT_EQ(unpacked->image_sources, kept->image_sources);
        EXPECT_EQ(unpacked->block_count, kept->block_count);
    }
}

TEST(LegacyWrite, ShortAndLongDocumentsWriteTheirWholeLayout) {
    // A short document is written from the layout its survey built; one with more text, or
    // more elements, runs, table rows and cells, than such a layout may hold is laid out
    // again a page at a time. Either way the document is the one of its layout built whole, links across pages
    // and the images met included.
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1700000000");
    const std::string words(40000, 'w');
    std::string runs = "<p>";
    for (int i = 0; i < 3000; ++i) runs += "a<b>b</b>";
    std::string cells = "<table>";
    for (int i = 0; i < 1500; ++i) cells += "<tr><td>x<td><p>y</p><td>";
    cells += "</table>";
    std::string empty_tables;
    for (int i = 0; i < 3000; ++i) empty_tables += "<table></table><table><tr></table>";
    const std::string first = "<p><a href=\"#p2:end\">on</a> <img src=\"a.png\" alt=\"a\"></p>";
    const std::string last = "<p><a name=\"p2:end\">end</a><img src=\"b.png\" alt=\"b\"></p>";
    struct Case {
        const char* name;
        quorbel::html::LegacyPage page;
    };
    const Case cases[] = {
        {"short", merged({first.c_str(), "<ul><li>a<li>b</ul>", last.c_str()})},
        {"long text", merged({first.c_str(), ("<p>" + words + "</p><p>" + words + "</p>").c_str(), last.c_str()})},
        {"many runs", merged({first.c_str(), runs.c_str(), last.c_str()})},
        {"many cells", merged({first.c_str(), cells.c_str(), last.c_str()})},
        {"many empty tables and rows", merged({first.c_str(), empty_tables.c_str(), last.c_str()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> none;
        sdoc::LegacyWriteOptions options;
        options.export_all = true;
        const auto written = sdoc::write_legacy(c.page, "T", none, c.page.page_names.size(), options);
        ASSERT_TRUE(written.has_value()) << written.error();

        sdoc::LayoutContext context;
        context.anchors = sdoc::anchor_set(c.page);
        const sdoc::Layout whole = sdoc::layout_blocks(c.page.blocks, c.page.page_starts, context);
        const auto reference = sdoc::write_layout(whole, "T", c.page.page_names, none, options);
        ASSERT_TRUE(reference.has_value()) << reference.error();
        EXPECT_EQ(written->bytes, reference->bytes);
        EXPECT_EQ(written->image_sources, context.image_sources);
        EXPECT_EQ(written->image_sources, (std::vector<std::string>{"a.png", "b.png"}));
    }
}

// A page of `size` bytes of text of its own: words that name the page and count up, so that
// no two slices of a document compress alike.
std::string page_words(std::size_t page, std::size_t size) {
    std::string out;
    for (std::size_t word = 0; out.size() < size; ++word) out += "p" + std::to_string(page) + "w" + std::to_string(word) + " ";
    out.resize(size);
    out.back() = '.';
    return out;
}

TEST(LegacyWrite, LongTextIsSealedAsItIsWritten) {
    // Twelve pages of 30,000 bytes and a line feed each (eleven records of text and the rest),
    // the last page's link leading back to the first: the text records sealed while the pages
    // are written are those of the whole text, and the positions after them run on.
    constexpr std::size_t PAGE = 30000;
    sdoc::Layout layout;
    std::string expected;
    for (std::size_t p = 0; p < 12; ++p) {
        layout.page_starts.push_back(layout.elements.size());
        layout.elements.push_back(text(page_words(p, PAGE)));
        expected += page_words(p, PAGE) + "\n";
    }
    layout.elements.push_back(paragraph({{run("back", 0, std::string("#p0:"))}}));
    expected += "back\n";

    const sdoc::WriterSections s = sections_of(layout);
    ASSERT_FALSE(s.sealed_text.empty());
    const std::size_t slice = qf::deflate::TEXT_SLICE;
    const std::size_t sealed = s.sealed_text.size() * slice;
    ASSERT_LE(sealed, expected.size());
    for (std::size_t i = 0; i < s.sealed_text.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.sealed_text[i], qf::deflate::build_text_record(qf::as_bytes(std::string_view(expected).substr(i * slice, slice))));
    }
    EXPECT_EQ(text_of(s), expected.substr(sealed));
    EXPECT_EQ(links_text(s), "360012+4>#p0: ");
    EXPECT_EQ(s.name_map.at("p11:"), 330011u);

    // The document reads back whole, sealed on the run's threads as on the calling thread alone.
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1700000000");
    const auto alone = sdoc::write_layout(layout, "T", {}, {}, {});
    ASSERT_TRUE(alone.has_value()) << alone.error();
    qf::WorkerPool pool(3);
    sdoc::LegacyWriteOptions threaded;
    threaded.workers = &pool;
    const auto on_threads = sdoc::write_layout(layout, "T", {}, {}, threaded);
    ASSERT_TRUE(on_threads.has_value()) << on_threads.error();
    EXPECT_EQ(on_threads->bytes, alone->bytes);
    auto read = qf::read(alone->bytes);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->fields().text_length, expected.size());
    qf::Bytes back;
    ASSERT_TRUE(qf::reader::text_range(*read, 0, read->fields().text_length, back).has_value());
    EXPECT_TRUE(std::string(back.begin(), back.end()) == expected);
}

TEST(LegacyLayout, LinkedTextIsBounded) {
    // Every piece of a link's text keeps its own copy of the link's target, and --show-urls
    // writes the address after every piece, so one long link over many pieces multiplies a
    // short page. Once the laid-out text is over its bound no target is taken or written any
    // more, and the document fails with its message; within the bound nothing changes.
    const std::string address = "http://example.com/" + std::string(1000, 'u');
    const std::string other = "ext:" + std::string(1000, 'o');
    struct Case {
        const char* name;
        std::string page;
        bool show_urls;
        std::uint64_t whole;  // bytes of text and targets laid out within the bound
    };
    std::string breaks = "<p><a href=\"" + address + "\">";
    std::string styles = "<p><a href=\"" + other + "\">";
    for (int i = 0; i < 100; ++i) {
        breaks += "x<br>";
        styles += "x<b>y</b>";
    }
    const Case cases[] = {
        {"an address after every piece", breaks, true, 100u * (1 + 3 + 1019 + 1)},
        {"a target kept by every piece", styles, false, 100u * 2 * (1 + 1004)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quorbel::html::LegacyPage tree = quorbel::html::parse_page(c.page + "</a></p>");
        const auto laid_out = [&](std::uint64_t max_text) {
            sdoc::LayoutContext context;
            context.anchors = sdoc::anchor_set(tree);
            context.show_urls = c.show_urls;
            context.max_text = max_text;
            return sdoc::layout_blocks(tree.blocks, tree.page_starts, context);
        };
        const auto held = [](const sdoc::Layout& layout) {
            std::uint64_t n = 0;
            for (const auto& e : layout.elements) {
                for (const auto& item : std::get<sdoc::LayoutParagraph>(e.value).items) {
                    for (const auto& r : item) n += r.text.size() + (r.link ? r.link->size() : 0);
                }
            }
            return n;
        };

        const sdoc::Layout whole = laid_out(500'000);
        EXPECT_FALSE(whole.over_text_bound);
        EXPECT_EQ(held(whole), c.whole);
        EXPECT_TRUE(sdoc::write_layout(whole, "T", {}, {}, {}).has_value());

        const sdoc::Layout bounded = laid_out(20'000);
        EXPECT_TRUE(bounded.over_text_bound);
        EXPECT_LE(held(bounded), 20'000u);
        auto written = sdoc::write_layout(bounded, "T", {}, {}, {});
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message,
                  "--engine legacy: the text of the document and the targets of its links, once per piece of "
                  "linked text, come to more than the 2147483648 bytes a document holds; split the document "
                  "(--show-urls also writes a link's address after every piece of its text)");
    }
}

TEST(LegacyWrite, WholeDocuments) {
    const std::vector<std::string> none;
    auto rules = sdoc::write_legacy(quorbel::html::parse_page("<hr><p>   </p><hr>"), "T", none, 1, {});
    ASSERT_FALSE(rules.has_value());
    EXPECT_EQ(rules.error().message, "the page has no text to convert");

    sdoc::LegacyWriteOptions doc;
    doc.format = sdoc::LegacyFormat::Doc;
    auto palm = sdoc::write_legacy(quorbel::html::parse_page("<hr><p>   </p><hr>"), "T", none, 1, doc);
    ASSERT_TRUE(palm.has_value()) << "the Palm Doc text never lacks text: " << palm.error();

    struct Case {
        const char* page;
        std::uint8_t charset;
        const char* name;
    };
    const Case cases[] = {
        {"<p>caf\xC3\xA9</p>", 255, "Latin-1"},
        {"<p>caf\xC3\xA9 5\xE2\x82\xAC</p>", 255, "Windows-1252"},
        {"<p>caf\xC3\xA9 5\xE2\x82\xAC \xD0\x96</p>", 255, "UTF-8"},
        {"<p>\xD0\x96</p>", 0, "Latin-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        sdoc::LegacyWriteOptions options;
        options.charset = c.charset;
        auto written = sdoc::write_legacy(quorbel::html::parse_page(c.page), "T", none, 3, options);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->charset_name, c.name);
        EXPECT_EQ(written->page_count, 3u);
        EXPECT_EQ(written->block_count, 1u);
    }
}
