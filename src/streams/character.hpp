#pragma once
// The character format that an element's computed style gives, at the start of an inline or
// block element.

#include <cstdint>
#include <optional>
#include <span>

#include "css/builder/records.hpp"
#include "css/engine.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::streams {

// An item of a font-family list: its kind and first value word (a generic family code for
// kind 16: 1 serif, 2 sans-serif, 3 cursive, 4 fantasy, 5 monospace).
struct FamilyItem {
    std::uint32_t kind;
    std::uint32_t value;
};

// Whether the walk keeps a style's colour, and its background (not for `body` while the walk
// ignores the background of `body`).
[[nodiscard]] bool colour_shown(const conv::PageWalkState& walk);
[[nodiscard]] bool background_shown(const conv::PageWalkState& walk);

// The character format of a style whose parent size is given (none when the builder has no
// current character format): size, borders, colour and background unless the walk ignores
// them, and the style flags. None when the size needs the missing parent size.
[[nodiscard]] std::optional<css::builder::CharacterFormat> character_format_of(
    const css::ComputedStyle& style, const conv::PageWalkState& walk, std::optional<std::uint8_t> parent_size,
    std::span<const FamilyItem> families);

}  // namespace quorbel::streams
