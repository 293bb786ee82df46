#pragma once
// The state of the page walk of the css engine, owned by the conversion driver and shared
// with the element style streams and the tag handlers: the fields they read and write while
// an HTML page is walked, each named by the slot of the converter's page and text state it
// is, with its value when the converter is built.

#include <array>
#include <cstdint>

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

struct PageWalkState {
    std::uint32_t tag = 0;                 // a tag-handler word: the current tag code
    std::uint32_t walk_flags = 0;          // text flags: WALK_*
    std::uint32_t top_margin_selector = 0; // a tag-handler word: 0 selects walk flag 1, else 4
    std::uint32_t colour_options = 0;      // colour options: IGNORE_*
    std::uint32_t margin_options = 0;      // margin options: SUPPRESS_*
    std::uint32_t padding_options = 0;     // padding options: SUPPRESS_*
    std::uint32_t table_rules = 0;         // a tag-handler word: TABLE_RULES_RULED
    std::uint32_t pre_depth = 0;           // pre depth
    std::uint32_t pending_line_feed = 0;   // pending line breaks: 1 = pending
    std::uint32_t text_transform = 0;      // text transform: 0 none, 1 capitalize, 2 upper, 3 lower
    std::uint32_t list_flags = 0;          // a tag-handler word: non-zero with a list open
    std::uint8_t pre_allowance = 0;        // the TextOptions flag byte: PRE_*
    std::uint8_t last_byte = 10;           // white-space state: the last byte written
    std::uint32_t last_character = 0;      // last character: its class
    CellBox cell;                          // tag-handler words
    SavedGroup saved_group;                // a tag-handler word (-1) and its record
    std::uint32_t table_offset = css::builder::NONE;       // a tag-handler word (-1)
    std::uint32_t cell_offset = css::builder::NONE;        // a tag-handler word (-1)
    std::uint32_t last_cell_group = css::builder::NONE;    // a tag-handler word (-1)
};

}  // namespace quorbel::conv
