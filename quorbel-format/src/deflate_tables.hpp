#pragma once
// The length and distance tables of the DEFLATE alphabets, shared by the coder and the decoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorbel_format::deflate {

// Symbols 257-285.
inline constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Symbols 0-29.
inline constexpr std::array<std::uint16_t, 30> DISTANCE_BASE = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
    4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The length symbol of every match length 0-258 (0 for the lengths below 3).
inline constexpr std::array<std::uint16_t, 259> LENGTH_SYMBOL_OF = [] {
    std::array<std::uint16_t, 259> t{};
    for (std::size_t s = 0; s < LENGTH_BASE.size(); ++s) {
        const std::size_t first = LENGTH_BASE[s];
        const std::size_t last = s + 1 < LENGTH_BASE.size() ? LENGTH_BASE[s + 1] : 259;
        for (std::size_t len = first; len < last && len < 259; ++len) t[len] = static_cast<std::uint16_t>(257 + s);
    }
    return t;
}();

// The low `count` bits of value in reverse order (count at most 16; none for 0): the 16 bits
// are reversed by swapping halves, bytes, nibbles, pairs and bits, then the wanted ones shifted
// down, with no loop and no test.
[[nodiscard]] constexpr std::uint16_t reverse_bits(std::uint16_t value, unsigned count) {
    std::uint32_t v = value;
    v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
    v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
    v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
    v = ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
    return static_cast<std::uint16_t>(v >> (16 - count));
}

// Whether the eight code lengths from p on are all 0: a group of unused symbols (most of an
// alphabet, in a short text) is passed over with one load and one test.
[[nodiscard]] inline bool eight_unused(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    return word == 0;
}

// Calls each(s) for every symbol s of the n code lengths from `lengths` on but those of a whole
// group of eight unused symbols, for which it calls unused(group), the group's first symbol.
template <class Each, class Unused>
void each_in_used_groups(const std::uint8_t* lengths, std::size_t n, Each&& each, Unused&& unused) {
    const std::size_t whole = n - n % 8;  // the symbols of the whole groups
    for (std::size_t group = 0; group < whole; group += 8) {
        if (eight_unused(lengths + group)) {
            unused(group);
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) each(group + k);
    }
    for (std::size_t s = whole; s < n; ++s) each(s);
}
template <class Each>
void each_in_used_groups(const std::uint8_t* lengths, std::size_t n, Each&& each) {
    each_in_used_groups(lengths, n, each, [](std::size_t) {});
}

}  // namespace quorbel_format::deflate
