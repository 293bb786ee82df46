#pragma once
// Name tables of the CSS layer: rows of a name and its code, sorted and searched without ASCII
// case (text::find_ascii_folded). The tokenizer's unit and at-keyword tables and the parser's
// media and pseudo tables are of this kind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text.hpp"

namespace quorbel::css {

// One row of a name table.
struct NamedCode {
    std::string_view name;
    std::uint32_t code;
};

// The code of `name` in a table, or `missing` when it is not there.
template <std::size_t N>
[[nodiscard]] constexpr std::uint32_t code_of(const std::array<NamedCode, N>& rows, std::string_view name,
                                              std::uint32_t missing) {
    const NamedCode* row = text::find_ascii_folded(rows, name);
    return row ? row->code : missing;
}

}  // namespace quorbel::css
