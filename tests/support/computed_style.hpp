#pragma once
// A computed style filled slot by slot, the way the cascade stores values: code words,
// numbers (six words) and colours (three bytes) at the slots' places.

#include <cstddef>
#include <cstdint>

#include "css/engine.hpp"
#include "css/syntax/properties.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::test {

struct StyleMaker {
    css::ComputedStyle style;

    void word(std::uint32_t slot, std::uint32_t kind, std::uint32_t code) {
        style.kinds[slot] = kind;
        quorbel_format::set_u32le(style.values, css::SLOT_PLACES[slot], code);
    }
    void number(std::uint32_t slot, const css::Number& n) {
        style.kinds[slot] = css::kind::NUMBER;
        const std::uint32_t words[] = {n.value_type, n.unit, n.negative, n.integer, n.fraction, n.fraction_digits};
        for (std::size_t i = 0; i < 6; ++i)
            quorbel_format::set_u32le(style.values, css::SLOT_PLACES[slot] + 4 * i, words[i]);
    }
    void colour(std::uint32_t slot, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        style.kinds[slot] = css::kind::COLOUR;
        const std::size_t at = css::SLOT_PLACES[slot];
        style.values[at] = r;
        style.values[at + 1] = g;
        style.values[at + 2] = b;
    }
};

// A number: unit code, integer part, fraction digits read as an integer, their count, sign.
constexpr css::Number number(std::uint32_t unit, std::uint32_t integer, std::uint32_t fraction = 0,
                             std::uint32_t digits = 0, bool negative = false) {
    return css::Number{0, unit, negative ? 1U : 0U, integer, fraction, digits};
}

}  // namespace quorbel::test
