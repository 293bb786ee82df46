#include "dom/names.hpp"

#include "text.hpp"

namespace quorbel::dom {

std::uint32_t find_name(std::span<const std::string_view> table, std::string_view key) {
    const std::size_t row = text::index_upper_sorted(table, key);
    return row < table.size() ? static_cast<std::uint32_t>(row + 1) : 0;
}

}  // namespace quorbel::dom
