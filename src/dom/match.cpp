/*
 * Answers the attribute tests of selector matching straight from a node's attribute list: the id
 * test gathers both candidate values in one walk and then compares them piecewise, while the
 * prefix test looks up a single attribute by name.
 */
#include "dom/match.hpp"

#include <algorithm>
#include <optional>

#include "text.hpp"

namespace quorbel::dom {

namespace {

static_assert(ATTRIBUTE_NAMES[ATTRIBUTE_NAME - 1] == "name");

// An id value agrees with `wanted` in pieces of equal length until either is used up.
bool id_agrees(std::string_view value, std::string_view wanted) {
    // With 512-byte pieces, "abcd" fails against "abc", but a 512-byte value passes against a
    // 600-byte `wanted` that begins with it.
    for (std::size_t at = 0;; at += MATCH_PIECE) {
        if (at >= value.size()) return true;
        if (value.substr(at, MATCH_PIECE) != wanted.substr(at, MATCH_PIECE)) return false;
        // Stopping here also keeps `at` within `wanted`, where substr would otherwise throw.
        if (at + MATCH_PIECE >= wanted.size()) return true;
    }
}

}  // namespace

IdValues id_values(const Builder& builder, std::uint32_t node) {
    IdValues values;
    for (const Attribute& a : attributes_of(builder, node)) {
        if (a.code == ATTRIBUTE_ID) values.id = quorbel_format::as_chars(builder.bytes(a.value));
        if (a.code == ATTRIBUTE_NAME) values.name = quorbel_format::as_chars(builder.bytes(a.value));
    }
    return values;
}

bool matches_id(const Builder& builder, std::uint32_t node, std::string_view value) {
    const auto [id, name] = id_values(builder, node);
    // Handled apart because id_agrees would reject a non-empty attribute against an empty `value`.
    if (value.empty()) return id || name;
    return (id && id_agrees(*id, value)) || (name && id_agrees(*name, value));
}

bool attribute_starts_with(const Builder& builder, std::uint32_t node, std::string_view name,
                           std::string_view prefix) {
    if (!builder.at(node).payload.is_element()) return false;
    const auto value = attribute_value(builder, node, name);
    if (!value) return false;
    const std::string_view v = quorbel_format::as_chars(*value);
    // Nothing is asked of the byte after the prefix: "en" accepts "EN-us" and "english".
    return v.size() >= prefix.size() && text::equal_ascii_folded(v.substr(0, prefix.size()), prefix);
}

}  // namespace quorbel::dom
