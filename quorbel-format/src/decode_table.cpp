#include "quorbel_format/decode_table.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "deflate_tables.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel_format {

bool DecodeTable::build(std::span<const std::uint8_t> lengths, EntryOf entry_of) {
    constexpr std::size_t FIRST_SIZE = std::size_t{1} << FIRST_BITS;
    constexpr std::size_t SECOND_SIZE = std::size_t{1} << SECOND_BITS;
    // Counted without a range test per symbol: a length above 15 shows in the lengths or'ed
    // together. The symbols go by groups of eight, and a group of unused ones is passed over at
    // once, neither counted nor placed below; an unused symbol of a group in use is counted at
    // length 0 (a count set aside) and placed with the symbols without a code.
    const std::uint8_t* const length_of = lengths.data();
    const std::size_t n = lengths.size();
    std::array<std::uint16_t, 32> count{};
    unsigned seen = 0;
    {
        std::uint16_t* const count_of = count.data();
        deflate::each_in_used_groups(length_of, n, [&](std::size_t s) {
            const unsigned l = length_of[s];
            seen |= l;
            ++count_of[l & 31u];
        });
    }
    if (seen > MAX_BITS) return false;
    count[0] = 0;
    std::int32_t left = 1;
    for (unsigned l = 1; l <= MAX_BITS; ++l) {
        left = 2 * left - count[l];
        if (left < 0) return false;
    }
    // The symbols in the order of their codes: by length, then by symbol.
    std::array<std::uint16_t, MAX_BITS + 2> first{};
    for (unsigned l = 1; l <= MAX_BITS; ++l) first[l + 1] = static_cast<std::uint16_t>(first[l] + count[l]);
    // The symbols without a code are dropped behind them, from 320 on, so that no symbol needs
    // a test of its own; only the entries of the symbols with a code are read.
    constexpr std::size_t MOST_SYMBOLS = 320;
    std::array<std::uint16_t, 2 * MOST_SYMBOLS> sorted;
    if (lengths.size() > MOST_SYMBOLS) internal_error("a code of more than 320 symbols");
    first[0] = MOST_SYMBOLS;
    {
        std::uint16_t* const place = first.data();
        std::uint16_t* const to = sorted.data();
        deflate::each_in_used_groups(length_of, n,
                                     [&](std::size_t s) { to[place[length_of[s]]++] = static_cast<std::uint16_t>(s); });
    }

    // The stream gives a code's first bit first, so entries are indexed by the reversed code.
    // Walking the codes in order, `code` is the reversed code of the next one and `end` is 1 <<
    // its length. The first level is built a length at a time: the table of the codes up to
    // length l, twice over, is the table up to length l + 1 before its own codes go in.
    // Room for the second-level tables too, so that the table is laid out once: the longer
    // codes follow the shorter ones in code order, so their first 10 bits are as many as the
    // 32-entry slots of code space they fill (rounded up).
    std::size_t long_space = 0;  // in units of 2^-15 of the code space
    for (unsigned l = FIRST_BITS + 1; l <= MAX_BITS; ++l) long_space += std::size_t{count[l]} << (MAX_BITS - l);
    const std::size_t seconds = (long_space + SECOND_SIZE - 1) / SECOND_SIZE;
    const std::size_t room = FIRST_SIZE + seconds * SECOND_SIZE;
    std::span<CodeEntry> entries;
    if (room <= held_.size()) {
        entries = std::span(held_).first(room);
    } else {
        spilled_.resize(room);
        entries = spilled_;
    }
    // Only the first entry counts before the doubling copies: every other first-level entry
    // is copied from the ones below it.
    entries[0] = INVALID_CODE;
    std::uint32_t code = 0;
    std::size_t end = 1;
    std::size_t used = FIRST_SIZE;  // entries of the first level and the second-level tables so far
    std::size_t next = 0;           // in sorted
    for (unsigned l = 1; l <= MAX_BITS; ++l) {
        if (l <= FIRST_BITS) {
            std::copy_n(entries.begin(), end, entries.begin() + static_cast<std::ptrdiff_t>(end));
        }
        end <<= 1;
        for (std::size_t k = 0; k < count[l]; ++k) {
            const std::size_t s = sorted[next++];
            const CodeEntry entry = entry_of(s, l);
            if (l <= FIRST_BITS) {
                entries[code] = entry;
            } else {
                // A longer code: its first 10 bits lead to a second-level table (no shorter code
                // starts with them, the code being prefix-free).
                const std::size_t lead = code & (FIRST_SIZE - 1);
                if (entries[lead].op() != OP_LINK) {
                    if (used + SECOND_SIZE > entries.size()) internal_error("second-level tables past their room");
                    entries[lead] = CodeEntry{narrow<std::uint16_t>(used), 0, OP_LINK};
                    std::fill_n(entries.begin() + static_cast<std::ptrdiff_t>(used), SECOND_SIZE, INVALID_CODE);
                    used += SECOND_SIZE;
                }
                const std::size_t base = entries[lead].value();
                for (std::size_t i = code >> FIRST_BITS; i < SECOND_SIZE; i += std::size_t{1} << (l - FIRST_BITS)) {
                    entries[base + i] = entry;
                }
            }
            // The next code of this length: add one to the code read from its first bit.
            const auto all = static_cast<std::uint32_t>(end - 1);
            if (code == all) break;  // the last code of all (the code being complete)
            const std::uint32_t bit = std::uint32_t{1} << (std::bit_width(code ^ all) - 1);
            code = (code & (bit - 1)) | bit;
        }
    }
    size_ = room;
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
