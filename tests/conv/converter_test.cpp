/*
 * Checks which values conversion state starts with and which of them survive the start of a new
 * page. The construction tests build a Converter from a ListOptions and read its parts: the page
 * walk, the text page, the builder and the style engine. The page-start test needs no Converter:
 * it fills a bare PageWalkState through disturb, calls start_page and compares the slots with
 * either their disturbed or their starting values. A change to a starting value can therefore
 * touch two tests here, the one for the default options and the one for start_page.
 */
#include "conv/converter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "css/syntax/properties.hpp"

namespace conv = quorbel::conv;
using quorbel::ListOptions;

namespace {

// Unset offsets hold this value rather than 0, so an offset of 0 can be told from no offset.
constexpr std::uint32_t NONE = 0xFFFFFFFF;

// Every slot of the page and text state set away from its value at construction.
void disturb(conv::PageWalkState& w) {
    w.list_saves.push_back({1, 2});
    w.table_saves.emplace_back();
    w.handler_values = {1, 2, 3, 4};
    w.table_options = 0x21;
    w.colour_options = 3;
    w.margin_options = 2;
    w.padding_options = 4;
    w.pre_depth = 2;
    w.pending_line_feed = 1;
    w.text_transform = 3;
    w.walk_flags = 0x7F;
    w.page_handler_values = {5, 6};
    w.tag = 98;
    w.top_margin_selector = 1;
    w.table_rules = 0x21;
    w.list_flags = 2;
    w.list_depth = 3;
    w.item_counter = 7;
    w.table_depth = 2;
    w.last_character = 5;
    w.saved_group.offset = 40;
    w.cell.box_flags = 9;
    w.table_offset = 76;
    w.cell_offset = 100;
    w.last_cell_group = 20;
    w.pre_column = 12;
    w.tab_width = 3;
    w.table_flags = 6;
    w.handler_flag = 1;
    w.pre_allowance = 0x88;
    w.last_byte = 'x';
}

}  // namespace

TEST(Converter, PageStateFromTheDefaultOptions) {
    const conv::Converter c(ListOptions::defaults());
    const conv::PageWalkState& w = c.walk;
    EXPECT_TRUE(w.list_saves.empty());
    EXPECT_TRUE(w.table_saves.empty());
    for (const auto& v : w.handler_values) EXPECT_EQ(v, std::nullopt);
    EXPECT_EQ(w.table_options, 0U);
    EXPECT_EQ(w.colour_options, 0U);
    EXPECT_EQ(w.margin_options, 0U);
    EXPECT_EQ(w.padding_options, 0U);
    EXPECT_EQ(w.pre_depth, 0U);
    EXPECT_EQ(w.pending_line_feed, 0U);
    EXPECT_EQ(w.text_transform, 0U);
    EXPECT_EQ(w.walk_flags, 0U);
    for (const auto& v : w.page_handler_values) EXPECT_EQ(v, std::nullopt);
    EXPECT_EQ(w.tag, 0U);
    EXPECT_EQ(w.list_depth, 0U);
    EXPECT_EQ(w.item_counter, 0);
    EXPECT_EQ(w.table_depth, 0U);
    EXPECT_EQ(w.last_character, 0U);
    EXPECT_EQ(w.saved_group.offset, NONE);
    EXPECT_EQ(w.table_offset, NONE);
    EXPECT_EQ(w.cell_offset, NONE);
    EXPECT_EQ(w.last_cell_group, NONE);
    EXPECT_EQ(w.pre_column, 0U);
    EXPECT_EQ(w.tab_width, 8U);
    EXPECT_EQ(w.table_flags, 0U);
    EXPECT_EQ(w.handler_flag, 0);
    EXPECT_EQ(w.pre_allowance, 0x18);  // the TextOptions byte
    EXPECT_EQ(w.last_byte, 10);

    EXPECT_EQ(c.text_page.text_options, 0x18);
    EXPECT_EQ(c.text_page.tab_width, 8U);
    EXPECT_EQ(c.text_page.monospace_size, 10);
    EXPECT_EQ(c.address.page, std::nullopt);
    EXPECT_EQ(c.address.second, std::nullopt);
    // ASSERT ends the test at the first nonzero unit instead of reporting each further one in the
    // buffer.
    for (char16_t unit : c.title) ASSERT_EQ(unit, 0);
    EXPECT_EQ(c.longest_title, 0U);
    EXPECT_EQ(c.title_length, 0U);
    EXPECT_EQ(c.page_charset, 0U);
}

TEST(Converter, OptionWordsOfTheList) {
    ListOptions o = ListOptions::defaults();
    o.table_options = 0x24;
    o.color_options = 5;
    o.margin_options = 2;
    o.padding_options = 4;
    o.tab_stop_width = 200;        // kept in the page state, clamped for text pages
    o.monospace_font_size = 300;   // clamped
    o.text_options = 0xC1;
    const conv::Converter c(o);
    EXPECT_EQ(c.walk.table_options, 0x24U);
    EXPECT_EQ(c.walk.colour_options, 5U);
    EXPECT_EQ(c.walk.margin_options, 2U);
    EXPECT_EQ(c.walk.padding_options, 4U);
    EXPECT_EQ(c.walk.tab_width, 200U);
    EXPECT_EQ(c.walk.pre_allowance, 0xC1);
    EXPECT_EQ(c.text_page.text_options, 0xC1);
    EXPECT_EQ(c.text_page.tab_width, 80U);
    // The size stops at the top of a byte's range; merely cutting 300 to eight bits would give 300
    // - 256 = 44.
    EXPECT_EQ(c.text_page.monospace_size, 255);

    // Values exactly at the two limits must come through unchanged.
    o.tab_stop_width = 80;
    o.monospace_font_size = 255;
    const conv::Converter edge(o);
    EXPECT_EQ(edge.text_page.tab_width, 80U);
    EXPECT_EQ(edge.text_page.monospace_size, 255);
}

// The builder starts empty with its default formats; the style engine with its initial style:
// every slot not given but `display` (kind 14) inline (value 1), and 80 in both slot counts.
TEST(Converter, BuilderAndStyleEngineAtConstruction) {
    const conv::Converter c(ListOptions::defaults());
    // The record counts are asserted, not just expected, because records[0] is read below and must
    // exist.
    ASSERT_EQ(c.builder.paragraph_formats.records.size(), 1U);
    ASSERT_EQ(c.builder.character_formats.records.size(), 1U);
    for (std::uint8_t byte : c.builder.paragraph_formats.records[0]) ASSERT_EQ(byte, 0);
    const auto& character = c.builder.character_formats.records[0];
    // Byte 4 of the default character format is 10 and the rest are 0; the streamed index tells
    // which byte failed.
    for (std::size_t i = 0; i < character.size(); ++i) ASSERT_EQ(character[i], i == 4 ? 10 : 0) << i;
    EXPECT_EQ(c.builder.tag_flags, 0x866U);
    EXPECT_EQ(c.builder.document_charset, 0U);
    EXPECT_EQ(c.builder.page.marker, NONE);
    EXPECT_FALSE(c.builder.externals.has_value());

    EXPECT_EQ(c.engine.initial_style.slot_count, 80U);
    EXPECT_EQ(c.engine.parent_area.slot_count, 80U);
    const auto& style = c.engine.initial_style.style;
    for (std::size_t s = 0; s < style.kinds.size(); ++s)
        ASSERT_EQ(style.kinds[s], s == quorbel::css::slot::DISPLAY ? 14U : 0U) << s;
    // Kinds are indexed by slot number, but values are not: SLOT_PLACES turns the slot into its
    // index in the value array.
    const std::size_t at = quorbel::css::SLOT_PLACES[quorbel::css::slot::DISPLAY];
    EXPECT_EQ(style.values[at], 1);
    EXPECT_TRUE(c.engine.sheets().empty());
}

// At each HTML page: the slots marked "kept" stay, the others take their page-start values
// (list and table depths and the item counter included).
TEST(Converter, StartPageResetsThePageSlotsOnly) {
    conv::PageWalkState w;
    disturb(w);
    w.start_page();
    EXPECT_TRUE(w.list_saves.empty());
    EXPECT_TRUE(w.table_saves.empty());
    EXPECT_EQ(w.handler_values[3], 4U);  // kept
    // The four option words stay as they were. start_page takes no options, so it could not bring
    // them back from the list if it cleared them.
    EXPECT_EQ(w.table_options, 0x21U);
    EXPECT_EQ(w.colour_options, 3U);
    EXPECT_EQ(w.margin_options, 2U);
    EXPECT_EQ(w.padding_options, 4U);
    EXPECT_EQ(w.pre_depth, 0U);
    EXPECT_EQ(w.pending_line_feed, 1U);  // kept
    EXPECT_EQ(w.text_transform, 0U);
    EXPECT_EQ(w.walk_flags, 0U);
    // Unlike handler_values, which outlive the page, these are emptied at each page start.
    EXPECT_EQ(w.page_handler_values[0], std::nullopt);
    EXPECT_EQ(w.page_handler_values[1], std::nullopt);
    EXPECT_EQ(w.tag, 98U);               // kept
    EXPECT_EQ(w.top_margin_selector, 1U);
    EXPECT_EQ(w.table_rules, 0x21U);
    EXPECT_EQ(w.list_flags, 2U);
    EXPECT_EQ(w.list_depth, 0U);
    EXPECT_EQ(w.item_counter, 0);
    EXPECT_EQ(w.table_depth, 0U);
    EXPECT_EQ(w.last_character, 0U);
    EXPECT_EQ(w.saved_group.offset, NONE);
    EXPECT_EQ(w.cell.box_flags, 9U);     // kept
    EXPECT_EQ(w.table_offset, NONE);
    EXPECT_EQ(w.cell_offset, NONE);
    EXPECT_EQ(w.last_cell_group, NONE);
    EXPECT_EQ(w.pre_column, 0U);
    // Still the disturbed 3, not the 8 of the default options: a width taken from the list has to
    // hold for later pages too.
    EXPECT_EQ(w.tab_width, 3U);          // kept
    EXPECT_EQ(w.table_flags, 0U);
    EXPECT_EQ(w.handler_flag, 1);        // kept
    EXPECT_EQ(w.pre_allowance, 0x88);    // kept
    // Goes back to 10, the ASCII line feed, as at construction, and not to 0.
    EXPECT_EQ(w.last_byte, 10);
}
