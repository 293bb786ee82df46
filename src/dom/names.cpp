#include "dom/names.hpp"

#include <algorithm>

#include "text.hpp"

namespace quorbel::dom {

namespace {

// The element and attribute names are looked up for every tag and attribute of a page, so
// their search is a table built at compile time: the rows the bisection finds, by a hash of the
// name with A-Z folded. It answers exactly what the bisection answers, the rows it never finds
// included (they are left out of the table).
constexpr std::size_t SLOTS = 512;

constexpr std::uint32_t folded_hash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(text::ascii_lower(c));
        h *= 16777619u;
    }
    return h;
}

template <std::size_t N>
struct NameHash {
    std::array<std::uint16_t, SLOTS> rows{};  // 1-based row, 0 for an empty slot
    std::size_t longest = 0;

    explicit constexpr NameHash(const std::array<std::string_view, N>& table) {
        static_assert(N < SLOTS / 2);
        for (std::size_t row = 0; row < N; ++row) {
            if (text::index_upper_sorted(table, table[row]) != row) continue;
            longest = std::max(longest, table[row].size());
            std::size_t slot = folded_hash(table[row]) % SLOTS;
            while (rows[slot] != 0) slot = (slot + 1) % SLOTS;
            rows[slot] = static_cast<std::uint16_t>(row + 1);
        }
    }

    [[nodiscard]] std::uint32_t find(const std::array<std::string_view, N>& table, std::string_view key) const {
        if (key.size() > longest) return 0;
        for (std::size_t slot = folded_hash(key) % SLOTS; rows[slot] != 0; slot = (slot + 1) % SLOTS)
            if (text::equal_ascii_folded(key, table[rows[slot] - 1u])) return rows[slot];
        return 0;
    }
};

constexpr NameHash<TAG_NAMES.size()> TAG_HASH(TAG_NAMES);
constexpr NameHash<ATTRIBUTE_NAMES.size()> ATTRIBUTE_HASH(ATTRIBUTE_NAMES);

}  // namespace

std::uint32_t find_name(std::span<const std::string_view> table, std::string_view key) {
    if (table.data() == TAG_NAMES.data() && table.size() == TAG_NAMES.size()) return TAG_HASH.find(TAG_NAMES, key);
    if (table.data() == ATTRIBUTE_NAMES.data() && table.size() == ATTRIBUTE_NAMES.size())
        return ATTRIBUTE_HASH.find(ATTRIBUTE_NAMES, key);
    const std::size_t row = text::index_upper_sorted(table, key);
    return row < table.size() ? static_cast<std::uint32_t>(row + 1) : 0;
}

}  // namespace quorbel::dom
