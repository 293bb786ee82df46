#include "quorbel_format/decode_table.hpp"

#include <array>

#include "deflate_tables.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/deflate.hpp"

namespace quorbel_format {

bool DecodeTable::build(std::span<const std::uint8_t> lengths, EntryOf entry_of) {
    constexpr std::size_t FIRST_SIZE = std::size_t{1} << FIRST_BITS;
    constexpr std::size_t SECOND_SIZE = std::size_t{1} << SECOND_BITS;
    std::array<std::uint16_t, MAX_BITS + 1> count{};
    for (const std::uint8_t l : lengths) {
        if (l > MAX_BITS) return false;
        ++count[l];
    }
    count[0] = 0;
    std::int32_t left = 1;
    for (unsigned l = 1; l <= MAX_BITS; ++l) {
        left = 2 * left - count[l];
        if (left < 0) return false;
    }
    // The first canonical code of each length.
    std::array<std::uint16_t, MAX_BITS + 1> next{};
    std::uint32_t code = 0;
    for (unsigned l = 1; l <= MAX_BITS; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = static_cast<std::uint16_t>(code);
    }

    entries_.assign(FIRST_SIZE, INVALID_CODE);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const unsigned l = lengths[s];
        if (l == 0) continue;
        // The stream gives a code's first bit first: the table is indexed by the reversed code.
        const std::size_t reversed = deflate::reverse_bits(next[l]++, l);
        const CodeEntry entry = entry_of(s, l);
        if (l <= FIRST_BITS) {
            for (std::size_t k = reversed; k < FIRST_SIZE; k += std::size_t{1} << l) entries_[k] = entry;
            continue;
        }
        // A longer code: its first 10 bits lead to a second-level table (no shorter code starts
        // with them, the code being prefix-free).
        const std::size_t first = reversed & (FIRST_SIZE - 1);
        if (entries_[first].op != OP_LINK) {
            entries_[first] = CodeEntry{narrow<std::uint16_t>(entries_.size()), 0, OP_LINK};
            entries_.resize(entries_.size() + SECOND_SIZE, INVALID_CODE);
        }
        const std::size_t base = entries_[first].value;
        for (std::size_t k = reversed >> FIRST_BITS; k < SECOND_SIZE; k += std::size_t{1} << (l - FIRST_BITS)) {
            entries_[base + k] = entry;
        }
    }
    return true;
}

CodeEntry DecodeTable::litlen_entry(std::size_t symbol, unsigned length) {
    const auto l = static_cast<std::uint8_t>(length);
    if (symbol < deflate::END_OF_PIECE) return {static_cast<std::uint16_t>(symbol), l, OP_LITERAL};
    if (symbol == deflate::END_OF_PIECE) return {0, l, OP_END};
    if (symbol >= deflate::LITLEN_SYMBOLS) return INVALID_CODE;
    const std::size_t i = symbol - deflate::END_OF_PIECE - 1;
    return {deflate::LENGTH_BASE[i], l, deflate::LENGTH_EXTRA[i]};
}

CodeEntry DecodeTable::distance_entry(std::size_t symbol, unsigned length) {
    if (symbol >= deflate::DISTANCE_SYMBOLS) return INVALID_CODE;
    return {deflate::DISTANCE_BASE[symbol], static_cast<std::uint8_t>(length), deflate::DISTANCE_EXTRA[symbol]};
}

}  // namespace quorbel_format
