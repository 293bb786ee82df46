#pragma once
// Field offsets and flag bits of the builder's format records (the 56-byte character format,
// the 60-byte paragraph format and the 44-byte cell format of tables), shared by the builder,
// the element style streams and the tag handlers that fill them, and the level flags that the style streams keep as the style tag
// of each style level (`DocumentBuilder::push_style`'s first argument).

#include <cstddef>
#include <cstdint>

namespace quorbel::css::builder {

// Character format: the byte offset of each field (little-endian words, unlisted bytes 0).
namespace character {
inline constexpr std::size_t FLAGS = 0;           // u32, STYLE_* below
inline constexpr std::size_t SIZE = 4;            // u8, points (10 without a size)
inline constexpr std::size_t BOX = 8;             // u32, BOX_* below
inline constexpr std::size_t BORDER_WIDTHS = 28;  // 4 x u8, points: top, right, bottom, left
inline constexpr std::size_t BORDER_COLOURS = 32; // 4 x 3 bytes (red, green, blue)
inline constexpr std::size_t BORDER_STYLES = 44;  // 4 x u8, codes 1-9
inline constexpr std::size_t COLOUR = 49;         // 3 bytes
inline constexpr std::size_t BACKGROUND = 52;     // 3 bytes
inline constexpr std::uint8_t DEFAULT_SIZE = 10;
}  // namespace character

// Paragraph format: the byte offset of each field.
namespace paragraph {
inline constexpr std::size_t FLAGS = 0;            // u32, PARAGRAPH_* below
inline constexpr std::size_t INDENT = 4;           // i8, first-line indent in points
inline constexpr std::size_t INDENT_PERCENT = 5;   // i8, first-line indent in percent
inline constexpr std::size_t WIDTH = 8;            // u16, percentage or bare number
inline constexpr std::size_t HEIGHT = 10;          // u16, the same
inline constexpr std::size_t BOX = 12;             // u32, BOX_* below with BOX_PADDING
inline constexpr std::size_t MARGINS = 16;         // per side: i8 points, i8 percent
inline constexpr std::size_t PADDINGS = 24;        // the same
inline constexpr std::size_t BORDER_WIDTHS = 32;   // 4 x u8
inline constexpr std::size_t BORDER_COLOURS = 36;  // 4 x 3 bytes
inline constexpr std::size_t BORDER_STYLES = 48;   // 4 x u8
inline constexpr std::size_t LINE_HEIGHT = 52;     // u8 points, 0 = normal
inline constexpr std::size_t COLOUR = 53;          // 3 bytes
inline constexpr std::size_t BACKGROUND = 56;      // 3 bytes
}  // namespace paragraph

// Cell format: the box of a table or table part (the element style streams fill it, the tag
// handlers complete and intern it). The byte offset of each field.
namespace cell {
inline constexpr std::size_t FLAGS = 0;            // u32, BOX_* below with BOX_PADDING
inline constexpr std::size_t PADDINGS = 4;         // per side: i8 points, i8 percent
inline constexpr std::size_t BORDER_WIDTHS = 12;   // 4 x u8
inline constexpr std::size_t BORDER_COLOURS = 16;  // 4 x 3 bytes
inline constexpr std::size_t BORDER_STYLES = 28;   // 4 x u8
inline constexpr std::size_t BACKGROUND = 32;      // 3 bytes
inline constexpr std::size_t ALIGNMENT = 35;       // u8: high nibble horizontal, low vertical
inline constexpr std::size_t NOWRAP = 36;          // u8: bit 0
inline constexpr std::size_t WIDTH_POINTS = 38;    // u16
inline constexpr std::size_t WIDTH_PERCENT = 40;   // u8
inline constexpr std::size_t BARE_WIDTH = 41;      // u8
}  // namespace cell

// Sides of the box fields, in the order of their per-side entries.
inline constexpr unsigned SIDE_TOP = 0;
inline constexpr unsigned SIDE_RIGHT = 1;
inline constexpr unsigned SIDE_BOTTOM = 2;
inline constexpr unsigned SIDE_LEFT = 3;

// Box flags of both formats; the per-side ones are shifted left by the side number.
inline constexpr std::uint32_t BOX_COLOUR = 1;
inline constexpr std::uint32_t BOX_BACKGROUND = 2;
inline constexpr std::uint32_t BOX_PADDING = 0x10;          // paragraph formats only
inline constexpr std::uint32_t BOX_BORDER_WIDTH = 0x100;
inline constexpr std::uint32_t BOX_BORDER_COLOUR = 0x1000;
inline constexpr std::uint32_t BOX_BORDER_STYLE = 0x10000;

// Style flags of a character format.
inline constexpr std::uint32_t STYLE_SUBSCRIPT = 1;
inline constexpr std::uint32_t STYLE_SUPERSCRIPT = 2;
inline constexpr std::uint32_t STYLE_ITALIC = 4;
inline constexpr std::uint32_t STYLE_OBLIQUE = 8;
inline constexpr std::uint32_t STYLE_UNDERLINE = 0x10;
inline constexpr std::uint32_t STYLE_OVERLINE = 0x20;
inline constexpr std::uint32_t STYLE_LINE_THROUGH = 0x40;
inline constexpr std::uint32_t STYLE_BLINK = 0x80;
inline constexpr std::uint32_t STYLE_SMALL_CAPS = 0x100;
inline constexpr std::uint32_t STYLE_BOLD = 0x200;
inline constexpr std::uint32_t STYLE_LINK = 0x400;
inline constexpr std::uint32_t STYLE_MONOSPACE = 0x1000;
inline constexpr std::uint32_t STYLE_SERIF = 0x2000;
inline constexpr std::uint32_t STYLE_CURSIVE = 0x4000;
inline constexpr std::uint32_t STYLE_FANTASY = 0x8000;

// Paragraph flags of a paragraph format.
inline constexpr std::uint32_t PARAGRAPH_CENTRED = 1;
inline constexpr std::uint32_t PARAGRAPH_RIGHT = 2;
inline constexpr std::uint32_t PARAGRAPH_JUSTIFIED = 4;
inline constexpr std::uint32_t PARAGRAPH_PREFORMATTED = 8;
inline constexpr std::uint32_t PARAGRAPH_OUTSIDE_MARKER = 0x10;
inline constexpr std::uint32_t PARAGRAPH_WIDTH_PERCENT = 0x100;
inline constexpr std::uint32_t PARAGRAPH_HEIGHT_PERCENT = 0x200;
inline constexpr std::uint32_t PARAGRAPH_RULE = 0x400;
inline constexpr std::uint32_t PARAGRAPH_IN_OUTSIDE_LIST = 0x800;

// Level flags: what a style level opened (the style tag of `push_style`).
inline constexpr std::uint32_t LEVEL_BLOCK = 1;         // a paragraph format was built
inline constexpr std::uint32_t LEVEL_PREFORMATTED = 2;
inline constexpr std::uint32_t LEVEL_CAPITALIZE = 4;
inline constexpr std::uint32_t LEVEL_UPPERCASE = 8;
inline constexpr std::uint32_t LEVEL_LOWERCASE = 0x10;

}  // namespace quorbel::css::builder
