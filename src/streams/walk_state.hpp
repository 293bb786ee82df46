#pragma once
// The page and text state of the css engine, owned by the converter and shared by the page
// converters, the node walk, the element style streams and the tag handlers: the fields they
// read and write while pages are converted, with their values when the converter is built and
// at the start of each HTML page.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "css/builder/records.hpp"

namespace quorbel::conv {

// Walk flags.
inline constexpr std::uint32_t WALK_TOP_MARGIN_1 = 1;        // a top margin is allowed (selector 0)
inline constexpr std::uint32_t WALK_IN_LINK = 2;
inline constexpr std::uint32_t WALK_TOP_MARGIN_4 = 4;        // a top margin is allowed (selector not 0)
inline constexpr std::uint32_t WALK_TABLE_STARTED = 8;
inline constexpr std::uint32_t WALK_ROW_STARTED = 0x10;
inline constexpr std::uint32_t WALK_BLOCK_PUSHED = 0x20;     // a block format is pushed
inline constexpr std::uint32_t WALK_INDENT_PENDING = 0x40;   // a first-line indent is pending
inline constexpr std::uint32_t WALK_HAS_IDS = 0x100;         // the page holds `id` attributes

// Colour suppression flags.
inline constexpr std::uint32_t IGNORE_COLOURS = 1;
inline constexpr std::uint32_t IGNORE_BACKGROUNDS = 2;
inline constexpr std::uint32_t IGNORE_BODY_BACKGROUND = 4;

// Margin and padding suppression flags.
inline constexpr std::uint32_t SUPPRESS_ALWAYS = 1;
inline constexpr std::uint32_t SUPPRESS_BODY = 2;
inline constexpr std::uint32_t SUPPRESS_BLOCKS = 4;  // `div`, `p` and `body`

// Table-rules flags: a table is ruled when both bits are set.
inline constexpr std::uint32_t TABLE_RULES_RULED = 0x21;

// List flags: bit value 2, the open list's markers stand outside.
inline constexpr std::uint32_t LIST_OUTSIDE_MARKERS = 2;

// Preformatted allowance bits: 1, 2 and 4 keep preformatting off; 8 allows the monospace
// style inside preformatted text.
inline constexpr std::uint8_t PRE_KEEP_OFF = 7;
inline constexpr std::uint8_t PRE_MONOSPACE = 8;

// The box of the current table cell, as the cell's start builds it.
struct CellBox {
    std::uint32_t box_flags = 0;                   // the box flags of a paragraph format
    std::array<std::int8_t, 8> paddings{};        // per side: points, percentage
    std::array<std::uint8_t, 4> border_widths{};  // points, top, right, bottom, left
    std::array<std::uint8_t, 12> border_colours{};
    std::array<std::uint8_t, 4> border_styles{};
    std::array<std::uint8_t, 3> background{};
    std::uint8_t alignment = 0;                   // high nibble 0x10-0x40, low nibble 1-4
    std::uint8_t nowrap = 0;                      // bit 0: a `nowrap` cell (the tag handlers)
    std::uint16_t width_points = 0;
    std::uint8_t width_percent = 0;
    std::uint8_t bare_width = 0;
};

// A group set aside by a block that opens a group of its own, taken back at its end.
struct SavedGroup {
    std::uint32_t offset = css::builder::NONE;  // group handle, NONE = none saved
    css::builder::GroupRecord record{css::builder::NONE, 0, 0, 0, 0, 0};
    css::builder::ParagraphFormat paragraph{};
};

// A list's state set aside at its start, taken back at its end.
struct ListSave {
    std::uint32_t marker_bits = 0;
    std::int32_t item_counter = 0;
    friend bool operator==(const ListSave&, const ListSave&) = default;
};

// The table state block of the tag handlers: what the table start sets for the table's parts.
struct TableBlock {
    std::uint32_t table = 0;         // 1 once a table has started
    std::uint32_t padding_word = 0;  // TABLE_PADDING_GIVEN when the table gives a cellpadding
    std::uint32_t cell = 0;          // 1 once a table has started or a cell has
    std::uint32_t rowspan = 0;       // the open cell's rowspan as read, -1 after its end
    std::uint32_t started = 0;       // 1 once a table has started
    std::uint32_t rules_kind = 0;    // the keyword number of the table's rules, 0 none
    friend bool operator==(const TableBlock&, const TableBlock&) = default;
};
inline constexpr std::uint32_t TABLE_PADDING_GIVEN = 8;

// Table flags of the tag handlers: a table ended inside another one (cleared at each cell).
inline constexpr std::uint32_t TABLE_CLOSED_INSIDE = 4;

// A table's state set aside when a table starts inside it (36 bytes in the converter): the
// table state block, the current table and row records, the cell padding flag and byte.
struct TableSave {
    TableBlock block;
    std::uint32_t table_offset = css::builder::NONE;
    std::uint32_t row_offset = css::builder::NONE;
    std::uint8_t padding_flag = 0;
    std::uint8_t padding = 0;
};

// The value of the white-space state at a line start: a line feed.
inline constexpr std::uint8_t LINE_START = 10;

// The page and text state of a conversion, its fields in the converter's order. Each field
// starts with its value when the converter is built (the option words are set from the list
// then); start_page() gives the values an HTML page starts with, and leaves the fields marked
// "kept" as the last page left them.
struct PageWalkState {
    std::vector<ListSave> list_saves;    // the first list of the tag handlers
    std::vector<TableSave> table_saves;  // the second list of the tag handlers
    std::array<std::optional<std::uint32_t>, 4> handler_values{};  // tag handlers: kept
    std::uint32_t table_options = 0;       // the list's TableOptions word: kept
    std::uint32_t colour_options = 0;      // colour options: IGNORE_*, kept
    std::uint32_t margin_options = 0;      // margin options: SUPPRESS_*, kept
    std::uint32_t padding_options = 0;     // padding options: SUPPRESS_*, kept
    std::uint32_t pre_depth = 0;           // pre depth
    std::uint32_t pending_line_feed = 0;   // pending line breaks: 1 = pending; kept
    std::uint32_t text_transform = 0;      // text transform: 0 none, 1 capitalize, 2 upper, 3 lower
    std::uint32_t walk_flags = 0;          // text flags: WALK_*
    std::array<std::optional<std::uint32_t>, 2> page_handler_values{};  // tag handlers
    // Words of the tag handlers, kept from page to page but for the list and table depths
    // and the item counter.
    std::uint32_t tag = 0;                 // the current tag code
    std::uint32_t top_margin_selector = 0; // 0 selects walk flag 1, else 4
    std::uint32_t table_rules = 0;         // TABLE_RULES_RULED
    std::uint32_t list_flags = 0;          // the list marker bits: non-zero with a list open
    std::uint32_t list_depth = 0;
    std::int32_t item_counter = 0;
    std::uint32_t table_depth = 0;
    std::uint32_t last_character = 0;      // last character: its class
    SavedGroup saved_group;                // a tag-handler word (-1) and its record
    CellBox cell;                          // tag-handler words: kept
    TableBlock table;                      // tag-handler words: kept
    std::uint8_t padding_flag = 0;         // tag handlers: a cellpadding is given; kept
    std::uint8_t padding = 0;              // tag handlers: the cellpadding; kept
    std::uint32_t column_group = 0;        // tag handlers: 1 once a colgroup has started; kept
    std::uint32_t column_group_offset = css::builder::NONE;  // the open colgroup's item; kept
    std::uint32_t table_offset = css::builder::NONE;       // the current table record (-1)
    std::uint32_t cell_offset = css::builder::NONE;        // the current row record (-1)
    std::uint32_t last_cell_group = css::builder::NONE;    // a tag-handler word (-1)
    std::uint32_t pre_column = 0;
    std::uint32_t tab_width = 0;           // TextOptions/TabStopWidth as the list gives it: kept
    std::uint32_t table_flags = 0;         // tag handlers: TABLE_CLOSED_INSIDE
    std::uint8_t handler_flag = 0;         // tag handlers: kept
    std::uint8_t pre_allowance = 0;        // the TextOptions flag byte: PRE_*, kept
    std::uint8_t last_byte = LINE_START;   // white-space state: the last byte written

    // The values an HTML page starts with.
    void start_page() {
        list_saves.clear();
        table_saves.clear();
        pre_depth = 0;
        text_transform = 0;
        walk_flags = 0;
        page_handler_values = {};
        list_depth = 0;
        item_counter = 0;
        table_depth = 0;
        last_character = 0;
        saved_group = SavedGroup{};
        table_offset = css::builder::NONE;
        cell_offset = css::builder::NONE;
        last_cell_group = css::builder::NONE;
        pre_column = 0;
        table_flags = 0;
        last_byte = LINE_START;
    }
};

}  // namespace quorbel::conv
