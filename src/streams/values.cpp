/*
 * Turns computed style values into the small integer fields of the builder's formats, using
 * integer arithmetic only. A slot is read as a word, a number or a colour, and a number is brought
 * to thousandths or hundredths, scaled by its unit or the font size, rounded and then capped to
 * the field's width. borders_of and paddings_of run this path for the four sides and record in
 * flags which sides the style gave.
 */
#include "streams/values.hpp"

#include <algorithm>
#include <array>

#include "css/builder/formats.hpp"
#include "css/syntax/tokens.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::streams {

namespace {

constexpr std::uint32_t UNIT_EM = 3;
constexpr std::uint32_t UNIT_EX = 4;
// The codes from px to pc must stay consecutive: font_size_number tests them as one range.
constexpr std::uint32_t UNIT_PX = 5;
constexpr std::uint32_t UNIT_CM = 6;
constexpr std::uint32_t UNIT_MM = 7;
constexpr std::uint32_t UNIT_IN = 8;
constexpr std::uint32_t UNIT_PT = 9;
constexpr std::uint32_t UNIT_PC = 10;

// Size keyword codes: 11 xx-small to 17 xx-large in points, then smaller and larger.
constexpr std::uint32_t SIZE_XX_SMALL = 11;
constexpr std::uint32_t SIZE_SMALLER = 18;
constexpr std::uint32_t SIZE_LARGER = 19;
constexpr std::array<std::uint8_t, 7> SIZE_POINTS = {6, 8, 10, 12, 14, 18, 24};

// Powers from 10^0 to 10^19, the largest that fits 64 bits; an index of 20 or more must be kept
// out by the caller.
constexpr std::array<std::uint64_t, 20> POW10 = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

// Gives the magnitude without its sign. The cap keeps the product within 32 bits, and a fraction
// that rounds up carries into the whole part: 2.9996 is 2000 + 1000 = 3000.
[[nodiscard]] std::uint32_t thousandths(const css::Number& n, std::uint32_t integer_cap) {
    return std::min(n.integer, integer_cap) * 1000 + fraction_decimals(n, 3);
}

[[nodiscard]] std::uint32_t half_up(std::uint64_t value, std::uint64_t divisor) {
    return static_cast<std::uint32_t>((value + divisor / 2) / divisor);
}

// The cap must be at most 127, or the cast to a signed byte would change the value. The sign is
// put on after capping, so -200 with the cap 127 becomes -127.
[[nodiscard]] std::int8_t signed_capped(const css::Number& n, std::uint32_t magnitude, std::uint32_t cap) {
    const auto v = static_cast<std::int8_t>(std::min(magnitude, cap));
    return n.negative != 0 ? static_cast<std::int8_t>(-v) : v;
}

[[nodiscard]] std::uint8_t byte_capped(std::uint32_t v) { return static_cast<std::uint8_t>(std::min(v, 255U)); }

}  // namespace

std::uint32_t fraction_decimals(const css::Number& n, std::uint32_t decimals) {
    const std::uint32_t digits = n.fraction_digits;
    // The fraction is stored as a whole number with its count of digits, so missing decimals are
    // filled with zeros: 0.5 to three decimals is 5 * 100 = 500.
    if (digits <= decimals) return static_cast<std::uint32_t>(n.fraction * POW10[std::min(decimals - digits, 19U)]);
    const std::uint32_t drop = digits - decimals;
    if (drop >= POW10.size()) return 0;  // every kept digit is 0 and so is the next one
    const std::uint64_t kept = n.fraction / POW10[drop];
    // The digit just below the kept ones decides the rounding: for 0.075 to two decimals, 75 / 10
    // keeps 7, the next digit is 5, and the result is 8.
    const std::uint64_t next = (n.fraction / POW10[drop - 1]) % 10;
    return static_cast<std::uint32_t>(kept + (next >= 5 ? 1 : 0));
}

std::uint8_t scale_size(std::uint32_t hundredths, std::uint8_t parent) {
    // The cap bounds the product at 10000 * 255, well within 32 bits. A factor of 125 on a parent
    // of 10 gives 1250, whose remainder 50 rounds it up to 13.
    const std::uint32_t scaled = std::min(hundredths, 10000U) * parent;
    return byte_capped((scaled % 100 >= 50 ? scaled + 100 : scaled) / 100);
}

std::optional<std::uint8_t> font_size_number(const css::Number& n, std::uint8_t parent) {
    if (n.unit == UNIT_EM || n.unit == UNIT_EX) {
        if (n.negative != 0) return std::nullopt;
        // The factor is taken in hundredths: 1.5em is 150, which makes a parent of 10 into 15, and
        // 1ex is 100 / 2 = 50, which makes it 5.
        const std::uint32_t p = std::min(n.integer, 10000U) * 100 + fraction_decimals(n, 2);
        return scale_size(n.unit == UNIT_EX ? p / 2 : p, parent);
    }
    if (n.unit == css::UNIT_PERCENT) {
        if (n.negative != 0) return std::nullopt;
        // Only the whole part of a percentage counts, so 112.5% scales by 112.
        return scale_size(n.integer, parent);
    }
    // The range leaves out a number without a unit, which length_points would otherwise read as
    // pixels.
    if (n.unit >= UNIT_PX && n.unit <= UNIT_PC) {
        const auto points = length_points(n);
        if (points) return byte_capped(*points);
    }
    return std::nullopt;
}

std::optional<std::uint8_t> font_size_word(std::uint32_t code, std::uint8_t parent) {
    if (code >= SIZE_XX_SMALL && code < SIZE_XX_SMALL + SIZE_POINTS.size()) return SIZE_POINTS[code - SIZE_XX_SMALL];
    // The keywords scale the parent by 0.83 and 1.2: from 12, smaller gives 996 hundredths,
    // rounded to 10, and larger gives 1440, rounded to 14.
    if (code == SIZE_SMALLER) return scale_size(83, parent);
    if (code == SIZE_LARGER) return scale_size(120, parent);
    return std::nullopt;
}

std::optional<std::uint32_t> length_points(const css::Number& n, bool pixel_is_point) {
    const std::uint32_t t = thousandths(n, 4000);
    std::uint64_t scaled = 0;
    switch (n.unit) {
    case css::UNIT_NONE:
    // Multiplying by 30 and dividing by 4 is the factor 7.5 without floating point: 16px is 16000
    // thousandths, then 120000, then 12 points. The cap of 4000 keeps the product within 32 bits.
    case UNIT_PX: scaled = pixel_is_point ? std::uint64_t{t} * 10 : (t * 30U) >> 2; break;
    case UNIT_CM: scaled = std::uint64_t{t} * 283; break;
    case UNIT_MM: scaled = std::uint64_t{t} * 28; break;
    case UNIT_IN: scaled = std::uint64_t{t} * 720; break;
    case UNIT_PT: scaled = std::uint64_t{t} * 10; break;
    case UNIT_PC: scaled = std::uint64_t{t} * 120; break;
    default: return std::nullopt;
    }
    return half_up(scaled, 10000);
}

std::uint32_t em_points(const css::Number& n, std::uint32_t size, std::uint32_t integer_cap) {
    std::uint32_t d = thousandths(n, integer_cap);
    if (n.unit == UNIT_EX) d /= 2;
    return half_up(std::uint64_t{size} * d, 1000);
}

// At most one of the two fields is set, and neither for a unit that is not handled, so a caller
// can tell a missing value from 0. At size 12, -2em gives -24 points; -150% gives -100 percent.
RelativeLength relative_length(const css::Number& n, std::uint8_t size) {
    RelativeLength out;
    if (n.unit == UNIT_EM || n.unit == UNIT_EX) {
        out.points = signed_capped(n, em_points(n, size, 2000), 127);
    } else if (n.unit == css::UNIT_PERCENT) {
        out.percent = signed_capped(n, n.integer, 100);
    } else if (const auto points = length_points(n)) {
        out.points = signed_capped(n, *points, 127);
    }
    return out;
}

std::uint8_t border_width_number(const css::Number& n, std::uint8_t size) {
    // The font-relative units go first because length_points has no answer for them and the width
    // would fall to 0. For lengths, 1px is 0.75 points and rounds to 1, while 0.5px rounds to 0.
    if (n.unit == UNIT_EM || n.unit == UNIT_EX) return byte_capped(em_points(n, size, 2000));
    if (const auto points = length_points(n)) return byte_capped(*points);
    return 0;
}

std::uint8_t border_width_word(std::uint32_t code) {
    return code >= 1 && code <= 3 ? static_cast<std::uint8_t>(2 * code) : 0;
}

std::uint8_t line_height_number(const css::Number& n, std::uint8_t size) {
    // This test must precede the scaling below, which would turn the plain number 1 into the font
    // size instead of the 0 that stands for normal.
    if (n.unit == css::UNIT_NONE && n.negative == 0 && n.integer == 1 && fraction_decimals(n, 9) == 0) return 0;
    if (n.unit == css::UNIT_NONE || n.unit == css::UNIT_PERCENT || n.unit == UNIT_EM || n.unit == UNIT_EX) {
        std::uint32_t t = thousandths(n, 2000);
        // A percentage becomes a factor in thousandths: 150% is 150000 / 100 = 1500, which at size
        // 12 gives 18. A plain number scales in the same way here and is not read as pixels.
        if (n.unit == css::UNIT_PERCENT) t /= 100;
        if (n.unit == UNIT_EX) t /= 2;
        return byte_capped(half_up(std::uint64_t{t} * size, 1000));
    }
    if (const auto points = length_points(n)) return byte_capped(*points);
    return 0;
}

// The slot's kind is not checked in the readers below; the caller must have tested it, as
// borders_of does, or the bytes are read as the wrong sort of value.
std::uint32_t slot_word(const css::ComputedStyle& style, std::uint32_t slot) {
    return quorbel_format::get_u32le(style.values, css::SLOT_PLACES.at(slot));
}

css::Number slot_number(const css::ComputedStyle& style, std::uint32_t slot) {
    const std::size_t at = css::SLOT_PLACES.at(slot);
    const auto word = [&](std::size_t i) { return quorbel_format::get_u32le(style.values, at + 4 * i); };
    // The six words fill the fields of Number by position, so their order must match its
    // declaration.
    return css::Number{word(0), word(1), word(2), word(3), word(4), word(5)};
}

std::array<std::uint8_t, 3> slot_colour(const css::ComputedStyle& style, std::uint32_t slot) {
    const std::size_t at = css::SLOT_PLACES.at(slot);
    return {style.values[at], style.values[at + 1], style.values[at + 2]};
}

Borders borders_of(const css::ComputedStyle& style, std::uint8_t size) {
    namespace b = css::builder;
    Borders out;
    // The slots of the four sides are consecutive, so the side serves as slot offset, flag shift
    // and array index alike.
    for (std::uint32_t side = 0; side < 4; ++side) {
        const std::uint32_t width_slot = css::slot::BORDER_TOP_WIDTH + side;
        if (style.kinds[width_slot] == css::kind::BORDER_WIDTH) {
            // The flag says that the style gave a width, even when the width comes out as 0.
            out.flags |= b::BOX_BORDER_WIDTH << side;
            out.widths[side] = border_width_word(slot_word(style, width_slot));
        } else if (style.kinds[width_slot] == css::kind::NUMBER) {
            out.flags |= b::BOX_BORDER_WIDTH << side;
            out.widths[side] = border_width_number(slot_number(style, width_slot), size);
        }
        const std::uint32_t colour_slot = css::slot::BORDER_TOP_COLOR + side;
        if (style.kinds[colour_slot] == css::kind::COLOUR) {
            out.flags |= b::BOX_BORDER_COLOUR << side;
            const auto rgb = slot_colour(style, colour_slot);
            // Each side owns three colour bytes: side 2 fills bytes 6 to 8.
            std::copy(rgb.begin(), rgb.end(), out.colours.begin() + 3 * side);
        }
        const std::uint32_t style_slot = css::slot::BORDER_TOP_STYLE + side;
        if (style.kinds[style_slot] == css::kind::BORDER_STYLE) {
            out.flags |= b::BOX_BORDER_STYLE << side;
            const std::uint32_t code = slot_word(style, style_slot);
            // A code outside 1 to 9 leaves the style at 0 with its flag still set.
            if (code >= 1 && code <= 9) out.styles[side] = static_cast<std::uint8_t>(code);
        }
    }
    return out;
}

Paddings paddings_of(const css::ComputedStyle& style, std::uint8_t size) {
    Paddings out;
    for (std::uint32_t side = 0; side < 4; ++side) {
        const std::uint32_t padding_slot = css::slot::PADDING_TOP + side;
        if (style.kinds[padding_slot] != css::kind::NUMBER) continue;
        out.flags |= css::builder::BOX_PADDING << side;
        const RelativeLength r = relative_length(slot_number(style, padding_slot), size);
        // The flag above is already set, so a padding that is negative or has an unhandled unit
        // counts as given with the value 0. Side 1 fills entries 2 and 3.
        out.values[2 * side] = std::max<std::int8_t>(r.points.value_or(0), 0);
        out.values[2 * side + 1] = std::max<std::int8_t>(r.percent.value_or(0), 0);
    }
    return out;
}

}  // namespace quorbel::streams
