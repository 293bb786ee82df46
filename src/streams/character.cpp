/*
 * Builds one fixed-size character format from a computed style. The font size is settled first,
 * because a size that depends on a missing parent size refuses the whole format, and because the
 * borders are resolved with it. Colours then go through the walk's options, and the remaining
 * slots add bits to `flags`, while `box` gathers the bits for borders, colour and background; both
 * words are stored at the end. The walk is only read.
 */
#include "streams/character.hpp"

#include <algorithm>

#include "css/builder/formats.hpp"
#include "css/syntax/tokens.hpp"
#include "quorbel_format/bytes.hpp"
#include "streams/values.hpp"

namespace quorbel::streams {

namespace {

namespace b = css::builder;
namespace k = css::kind;
namespace sl = css::slot;

constexpr std::uint32_t TAG_BODY = 15;

// Slot values that set style flags.
constexpr std::uint32_t ALIGN_SUB = 2;
constexpr std::uint32_t ALIGN_SUPER = 3;
constexpr std::uint32_t FONT_ITALIC = 1;
constexpr std::uint32_t FONT_OBLIQUE = 2;
constexpr std::uint32_t FONT_SMALL_CAPS = 3;
constexpr std::uint32_t FAMILY_MONOSPACE = 5;

// Any other weight word leaves the bold flag clear.
[[nodiscard]] bool bold_weight(std::uint32_t code) { return code == 4 || code == 5 || (code >= 13 && code <= 15); }

// The size of slot 62: default 10, none when it needs a parent size there is not.
[[nodiscard]] std::optional<std::uint8_t> size_of(const css::ComputedStyle& style, std::optional<std::uint8_t> parent) {
    const std::uint32_t slot_kind = style.kinds[sl::FONT_SIZE];
    if (slot_kind == k::NUMBER) {
        const css::Number n = slot_number(style, sl::FONT_SIZE);
        const bool relative = n.unit == css::UNIT_PERCENT || n.unit == 3 || n.unit == 4;
        // Only a relative size that is not negative is refused for want of a parent. A negative
        // one goes on with the default as its parent size, and falls back to the default if no
        // size comes out of it.
        if (relative && n.negative == 0 && !parent) return std::nullopt;
        return font_size_number(n, parent.value_or(b::character::DEFAULT_SIZE)).value_or(b::character::DEFAULT_SIZE);
    }
    if (slot_kind == k::SIZE_WORD) {
        const std::uint32_t code = slot_word(style, sl::FONT_SIZE);
        // Of the size words, only 18 and 19 insist on a parent; for the others the default stands
        // in for a missing one.
        if ((code == 18 || code == 19) && !parent) return std::nullopt;
        return font_size_word(code, parent.value_or(b::character::DEFAULT_SIZE)).value_or(b::character::DEFAULT_SIZE);
    }
    // A slot of any other kind gives the default, even when a parent size is known.
    return b::character::DEFAULT_SIZE;
}

void put_bytes(b::CharacterFormat& format, std::size_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), format.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

bool colour_shown(const conv::PageWalkState& walk) { return (walk.colour_options & conv::IGNORE_COLOURS) == 0; }

// IGNORE_BACKGROUNDS hides the background of every element, while IGNORE_BODY_BACKGROUND alone
// hides it only when `walk.tag` is 15, so the walk's tag must be current before this is asked.
bool background_shown(const conv::PageWalkState& walk) {
    return (walk.colour_options & conv::IGNORE_BACKGROUNDS) == 0 &&
           ((walk.colour_options & conv::IGNORE_BODY_BACKGROUND) == 0 || walk.tag != TAG_BODY);
}

std::optional<b::CharacterFormat> character_format_of(const css::ComputedStyle& style, const conv::PageWalkState& walk,
                                                      std::optional<std::uint8_t> parent_size,
                                                      std::span<const FamilyItem> families) {
    const auto size = size_of(style, parent_size);
    if (!size) return std::nullopt;
    b::CharacterFormat format{};
    format[b::character::SIZE] = *size;

    const Borders borders = borders_of(style, *size);
    std::uint32_t box = borders.flags;
    put_bytes(format, b::character::BORDER_WIDTHS, borders.widths);
    put_bytes(format, b::character::BORDER_COLOURS, borders.colours);
    put_bytes(format, b::character::BORDER_STYLES, borders.styles);

    if (style.kinds[sl::COLOR] == k::COLOUR && colour_shown(walk)) {
        // Zero colour bytes could also mean black, so the box bit is what tells a set colour from
        // none.
        box |= b::BOX_COLOUR;
        put_bytes(format, b::character::COLOUR, slot_colour(style, sl::COLOR));
    }
    if (style.kinds[sl::BACKGROUND_COLOR] == k::COLOUR && background_shown(walk)) {
        box |= b::BOX_BACKGROUND;
        put_bytes(format, b::character::BACKGROUND, slot_colour(style, sl::BACKGROUND_COLOR));
    }

    std::uint32_t flags = 0;
    if (style.kinds[sl::VERTICAL_ALIGN] == k::VERTICAL_ALIGN) {
        const std::uint32_t align = slot_word(style, sl::VERTICAL_ALIGN);
        if (align == ALIGN_SUB) flags |= b::STYLE_SUBSCRIPT;
        if (align == ALIGN_SUPER) flags |= b::STYLE_SUPERSCRIPT;
    }
    // Each generic family in the list adds its flag, not just the first: serif followed by
    // monospace can set both. Inside preformatted text, monospace counts only when PRE_MONOSPACE
    // allows it.
    for (const FamilyItem& item : families) {
        if (item.kind != k::GENERIC_FAMILY) continue;
        switch (item.value) {
        case 1: flags |= b::STYLE_SERIF; break;
        case 3: flags |= b::STYLE_CURSIVE; break;
        case 4: flags |= b::STYLE_FANTASY; break;
        case FAMILY_MONOSPACE:
            if (walk.pre_depth == 0 || (walk.pre_allowance & conv::PRE_MONOSPACE) != 0) flags |= b::STYLE_MONOSPACE;
            break;
        default: break;
        }
    }
    if (style.kinds[sl::FONT_STYLE] == k::FONT_WORD) {
        const std::uint32_t code = slot_word(style, sl::FONT_STYLE);
        if (code == FONT_ITALIC) flags |= b::STYLE_ITALIC;
        if (code == FONT_OBLIQUE) flags |= b::STYLE_OBLIQUE;
    }
    if (style.kinds[sl::FONT_VARIANT] == k::FONT_WORD && slot_word(style, sl::FONT_VARIANT) == FONT_SMALL_CAPS)
        flags |= b::STYLE_SMALL_CAPS;
    if (style.kinds[sl::FONT_WEIGHT] == k::FONT_WORD && bold_weight(slot_word(style, sl::FONT_WEIGHT)))
        flags |= b::STYLE_BOLD;
    // Moves the decoration word into bits 4 to 7: 1 becomes 0x10. The mask drops anything higher,
    // so 0x1F gives 0xF0 and cannot disturb flags above the low byte.
    if (style.kinds[sl::TEXT_DECORATION] == k::DECORATION)
        flags |= (slot_word(style, sl::TEXT_DECORATION) << 4) & 0xFF;

    quorbel_format::set_u32le(format, b::character::FLAGS, flags);
    quorbel_format::set_u32le(format, b::character::BOX, box);
    return format;
}

}  // namespace quorbel::streams
