#include "dom/names.hpp"

#include <algorithm>
#include <cstring>

#include "text.hpp"

namespace quorbel::dom {

namespace {

// The element and attribute names are looked up for every tag and attribute of a page, so
// their search is a table built at compile time: the rows the bisection finds, by the NameKey
// of the name. It answers exactly what the bisection answers, the rows it never finds included
// (they are left out of the table).
constexpr std::size_t SLOTS = 512;

// Up to 16 bytes of a name as two words in machine order, zeros past the name.
using Words = std::array<std::uint64_t, 2>;

constexpr Words folded_words(std::string_view name) {
    Words words{};
    for (std::size_t i = 0; i < name.size() && i < 16; ++i) {
        words[i / 8] |= std::uint64_t{static_cast<unsigned char>(text::ascii_lower(name[i]))} << (8 * (i % 8));
    }
    return words;
}

// The words that keep the first `size` bytes of a name, for each size up to 16.
constexpr std::array<Words, 17> SIZE_MASKS = [] {
    std::array<Words, 17> masks{};
    for (std::size_t size = 0; size <= 16; ++size) {
        for (std::size_t i = 0; i < size; ++i) masks[size][i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
    }
    return masks;
}();

template <std::size_t N>
struct NameHash {
    std::array<std::uint16_t, SLOTS> rows{};  // 1-based row, 0 for an empty slot
    // The size and folded bytes of each slot's name (none longer than 16).
    std::array<std::uint8_t, SLOTS> sizes{};
    std::array<Words, SLOTS> words{};
    std::size_t longest = 0;

    explicit constexpr NameHash(const std::array<std::string_view, N>& table) {
        static_assert(N < SLOTS / 2);
        for (std::size_t row = 0; row < N; ++row) {
            if (text::index_upper_sorted(table, table[row]) != row) continue;
            longest = std::max(longest, table[row].size());
            std::size_t slot = NameKey::of(table[row]).hash % SLOTS;
            while (rows[slot] != 0) slot = (slot + 1) % SLOTS;
            rows[slot] = static_cast<std::uint16_t>(row + 1);
            sizes[slot] = static_cast<std::uint8_t>(table[row].size());
            words[slot] = folded_words(table[row]);
        }
        if (longest > 16) throw "a name longer than 16 bytes";  // a compile-time error
    }

    [[nodiscard]] std::uint32_t find(const std::array<std::string_view, N>& table, std::string_view name,
                                     NameKey key) const {
        if (name.size() > longest) return 0;
        for (std::size_t slot = key.hash % SLOTS; rows[slot] != 0; slot = (slot + 1) % SLOTS)
            if (text::equal_ascii_folded(name, table[rows[slot] - 1u])) return rows[slot];
        return 0;
    }

    // Answers what find answers, for a name at the start of a buffer of at least 16 bytes: a
    // name written as the table has it (in lower case) is known by its words, any other by
    // the comparison find makes.
    [[nodiscard]] std::uint32_t find_buffered(const std::array<std::string_view, N>& table, std::string_view name,
                                              NameKey key) const {
        if (name.size() > longest) return 0;
        Words raw{};
        std::memcpy(raw.data(), name.data(), sizeof raw);
        const Words& mask = SIZE_MASKS[name.size()];
        raw[0] &= mask[0];
        raw[1] &= mask[1];
        for (std::size_t slot = key.hash % SLOTS; rows[slot] != 0; slot = (slot + 1) % SLOTS) {
            if (sizes[slot] != name.size()) continue;
            if (words[slot] == raw || text::equal_ascii_folded(name, table[rows[slot] - 1u])) return rows[slot];
        }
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

std::uint32_t tag_code_buffered(std::string_view name, NameKey key) { return TAG_HASH.find_buffered(TAG_NAMES, name, key); }

std::uint32_t attribute_code_buffered(std::string_view name, NameKey key) {
    return ATTRIBUTE_HASH.find_buffered(ATTRIBUTE_NAMES, name, key);
}

std::uint32_t find_name(std::span<const std::string_view> table, std::string_view key) {
    if (table.data() == TAG_NAMES.data() && table.size() == TAG_NAMES.size()) return tag_code(key);
    if (table.data() == ATTRIBUTE_NAMES.data() && table.size() == ATTRIBUTE_NAMES.size()) return attribute_code(key);
    const std::size_t row = text::index_upper_sorted(table, key);
    return row < table.size() ? static_cast<std::uint32_t>(row + 1) : 0;
}

}  // namespace quorbel::dom
