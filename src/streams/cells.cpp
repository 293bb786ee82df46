#include "streams/cells.hpp"

#include <algorithm>

#include "css/builder/formats.hpp"
#include "css/tokens.hpp"
#include "streams/values.hpp"

namespace quorbel::streams {

namespace {

namespace k = css::kind;
namespace sl = css::slot;

constexpr std::uint8_t CELL_FONT_SIZE = 10;
constexpr std::uint32_t MAX_WIDTH_POINTS = 0xFFFE;

// The low nibble of the alignment byte for a vertical-align code, 0 for the others.
[[nodiscard]] std::uint8_t vertical_nibble(std::uint32_t code) {
    switch (code) {
    case 1: return 1;  // baseline
    case 4: return 2;  // top
    case 6: return 3;  // middle
    case 7: return 4;  // bottom
    default: return 0;
    }
}

}  // namespace

conv::CellBox cell_box_of(const css::ComputedStyle& style, const conv::PageWalkState& walk) {
    conv::CellBox box;
    const Paddings paddings = paddings_of(style, CELL_FONT_SIZE);
    const Borders borders = borders_of(style, CELL_FONT_SIZE);
    box.box_flags = paddings.flags | borders.flags;
    box.paddings = paddings.values;
    box.border_widths = borders.widths;
    box.border_colours = borders.colours;
    box.border_styles = borders.styles;

    if (style.kinds[sl::BACKGROUND_COLOR] == k::COLOUR && (walk.colour_options & conv::IGNORE_BACKGROUNDS) == 0) {
        box.box_flags |= css::builder::BOX_BACKGROUND;
        box.background = slot_colour(style, sl::BACKGROUND_COLOR);
    }
    if (style.kinds[sl::TEXT_ALIGN] == k::TEXT_ALIGN) {
        const std::uint32_t align = slot_word(style, sl::TEXT_ALIGN);
        if (align >= 1 && align <= 4) box.alignment = static_cast<std::uint8_t>(align << 4);
    }
    if (style.kinds[sl::VERTICAL_ALIGN] == k::VERTICAL_ALIGN) {
        if (const std::uint8_t v = vertical_nibble(slot_word(style, sl::VERTICAL_ALIGN)); v != 0)
            box.alignment = static_cast<std::uint8_t>((box.alignment & 0xF0) | v);
    }
    if (style.kinds[sl::WIDTH] == k::NUMBER) {
        const css::Number width = slot_number(style, sl::WIDTH);
        if (width.unit == css::UNIT_PERCENT) {
            box.width_percent = static_cast<std::uint8_t>(std::min(width.integer, 100U));
        } else if (width.unit == css::UNIT_NONE) {
            box.bare_width = static_cast<std::uint8_t>(std::min(width.integer, 255U));
        } else if (const auto points = length_points(width, true)) {
            box.width_points = static_cast<std::uint16_t>(std::min(*points, MAX_WIDTH_POINTS));
        }
    }
    return box;
}

}  // namespace quorbel::streams
