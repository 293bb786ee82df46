#include "dom/names.hpp"

#include <algorithm>

#include "text.hpp"

namespace quorbel::dom {

namespace {

// The element and attribute names are looked up for every tag and attribute of a page, so
// their search is a table built at compile time: the rows the bisection finds, by the NameKey
// of the name. It answers exactly what the bisection answers, the rows it never finds included
// (they are left out of the table).
constexpr std::size_t SLOTS = 512;

template <std::size_t N>
struct NameHash {
    std::array<std::uint16_t, SLOTS> rows{};  // 1-based row, 0 for an empty slot
    std::size_t longest = 0;

    explicit constexpr NameHash(const std::array<std::string_view, N>& table) {
        static_assert(N < SLOTS / 2);
        for (std::size_t row = 0; row < N; ++row) {
            if (text::index_upper_sorted(table, table[row]) != row) continue;
            longest = std::max(longest, table[row].size());
            std::size_t slot = NameKey::of(table[row]).hash % SLOTS;
            while (rows[slot] != 0) slot = (slot + 1) % SLOTS;
            rows[slot] = static_cast<std::uint16_t>(row + 1);
        }
    }

    [[nodiscard]] std::uint32_t find(const std::array<std::string_view, N>& table, std::string_view name,
                                     NameKey key) const {
        if (name.size() > longest) return 0;
        for (std::size_t slot = key.hash % SLOTS; rows[slot] != 0; slot = (slot + 1) % SLOTS)
            if (text::equal_ascii_folded(name, table[rows[slot] - 1u])) return rows[slot];
        return 0;
    }
};

constexpr NameHash<TAG_NAMES.size()> TAG_HASH(TAG_NAMES);
constexpr NameHash<ATTRIBUTE_NAMES.size()> ATTRIBUTE_HASH(ATTRIBUTE_NAMES);

}  // namespace

std::uint32_t tag_code(std::string_view name, NameKey key) { return TAG_HASH.find(TAG_NAMES, name, key); }

std::uint32_t attribute_code(std::string_view name, NameKey key) {
    return ATTRIBUTE_HASH.find(ATTRIBUTE_NAMES, name, key);
}

std::uint32_t find_name(std::span<const std::string_view> table, std::string_view key) {
    if (table.data() == TAG_NAMES.data() && table.size() == TAG_NAMES.size()) return tag_code(key);
    if (table.data() == ATTRIBUTE_NAMES.data() && table.size() == ATTRIBUTE_NAMES.size()) return attribute_code(key);
    const std::size_t row = text::index_upper_sorted(table, key);
    return row < table.size() ? static_cast<std::uint32_t>(row + 1) : 0;
}

}  // namespace quorbel::dom
