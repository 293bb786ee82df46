#pragma once
// Tests of an element's attributes that selector matching uses: the id test (the `id`
// attribute, then `name` as a second id) and the prefix test of `|=`. Values compare in pieces
// of at most 512 bytes, as the reference converter reads them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dom/tree.hpp"

namespace quorbel::dom {

// The piece size of attribute value comparisons.
inline constexpr std::size_t MATCH_PIECE = 512;

// The values the id test reads: the node's last `id` attribute and its last `name` attribute.
struct IdValues {
    std::optional<std::string_view> id;
    std::optional<std::string_view> name;
};
[[nodiscard]] IdValues id_values(const Builder& builder, std::uint32_t node);

// Whether `value` is an id of `node`: the node's last `id` attribute, then its last `name`
// attribute, agrees with it byte for byte (case counts) until `value` is used up, or is used up
// first itself (an empty attribute value passes). An empty `value` passes when the node has
// either attribute.
[[nodiscard]] bool matches_id(const Builder& builder, std::uint32_t node, std::string_view value);

// Whether the value of the attribute `name` (found by find_attribute) starts with `prefix`,
// ASCII letters folded to lower case. False for a text node or a node without the attribute.
[[nodiscard]] bool attribute_starts_with(const Builder& builder, std::uint32_t node, std::string_view name,
                                         std::string_view prefix);

}  // namespace quorbel::dom
