#pragma once
// Decoding tables of canonical Huffman codes of up to 15 bits, as the record compressor's
// streams use them (codes stored most significant bit first, the stream read from the least
// significant bit of its words): 1024 entries indexed by the next 10 bits of the stream, then
// second-level tables of 32 entries, indexed by bits 10-14, for the longer codes. Each entry
// tells what its code stands for, chosen by the builder's caller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorbel_format {

// One entry: what a code stands for, and the code's length in bits. The three are packed in
// one word (value << 16 | op << 8 | length), so that a decoding loop reads an entry at once.
class CodeEntry {
public:
    // An entry made without a value holds none (an array of them is room to be filled, left
    // uncleared); CodeEntry{} is the zero word.
    constexpr CodeEntry() = default;
    constexpr CodeEntry(std::uint16_t value, std::uint8_t length, std::uint8_t op)
        : word_(std::uint32_t{value} << 16 | std::uint32_t{op} << 8 | length) {}

    // A symbol or a literal, the base of a length or distance, or the first entry of a
    // second-level table.
    [[nodiscard]] constexpr std::uint16_t value() const { return static_cast<std::uint16_t>(word_ >> 16); }
    // Bits of the code (0 for a link to a second-level table).
    [[nodiscard]] constexpr std::uint8_t length() const { return static_cast<std::uint8_t>(word_); }
    // EXTRA_BITS_MAX or less: a base with that many extra bits; else an OP_.
    [[nodiscard]] constexpr std::uint8_t op() const { return static_cast<std::uint8_t>(word_ >> 8); }
    friend bool operator==(const CodeEntry&, const CodeEntry&) = default;

private:
    std::uint32_t word_;
};
inline constexpr std::uint8_t EXTRA_BITS_MAX = 13;
inline constexpr std::uint8_t OP_LITERAL = 0x40;  // a literal, or a plain symbol
inline constexpr std::uint8_t OP_END = 0x41;
inline constexpr std::uint8_t OP_LINK = 0x42;
inline constexpr std::uint8_t OP_INVALID = 0x43;  // a code that is not assigned, or a symbol without meaning
inline constexpr CodeEntry INVALID_CODE{0, 0, OP_INVALID};

class DecodeTable {
public:
    static constexpr unsigned FIRST_BITS = 10;
    static constexpr unsigned SECOND_BITS = 5;
    static constexpr unsigned MAX_BITS = FIRST_BITS + SECOND_BITS;

    // The entry of a symbol that has a code of the given length.
    using EntryOf = CodeEntry (*)(std::size_t symbol, unsigned length);

    // Builds the table of the code of these lengths (symbol i has length lengths[i], 0 for no
    // code, at most 15). A code may leave part of its space unused (those codes decode as
    // invalid); false when it is over-subscribed, or a length is above 15.
    [[nodiscard]] bool build(std::span<const std::uint8_t> lengths, EntryOf entry_of);

    // The entry of the code at the front of `bits` (the next MAX_BITS bits of the stream, its
    // first bit least significant); an invalid entry when no code matches.
    [[nodiscard]] CodeEntry lookup(std::uint32_t bits) const { return lookup_in(entries(), bits); }

    // The same on the entries of a table, which a decoding loop keeps at hand (entries() stays
    // valid until the table is built again, moved or destroyed). A table never built decodes
    // every code as invalid.
    [[nodiscard]] const CodeEntry* entries() const {
        if (size_ == 0) return NO_CODES.data();
        return size_ <= held_.size() ? held_.data() : spilled_.data();
    }
    [[nodiscard]] static CodeEntry lookup_in(const CodeEntry* entries, std::uint32_t bits) {
        const CodeEntry e = entries[bits & ((1u << FIRST_BITS) - 1)];
        return e.op() == OP_LINK ? entries[e.value() + ((bits >> FIRST_BITS) & ((1u << SECOND_BITS) - 1))] : e;
    }

    // The plain entry of a symbol: its number, as a literal.
    [[nodiscard]] static CodeEntry symbol_entry(std::size_t symbol, unsigned length) {
        return {static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(length), OP_LITERAL};
    }
    // The entries of the literal/length and of the distance alphabet: a literal, the end of a
    // piece, or a base with its count of extra bits; invalid for symbols 286, 287, 30 and 31.
    [[nodiscard]] static CodeEntry litlen_entry(std::size_t symbol, unsigned length);
    [[nodiscard]] static CodeEntry distance_entry(std::size_t symbol, unsigned length);

private:
    // The first level of a table without codes (an unbuilt table holds no entries of its own,
    // so that making one allocates nothing).
    static constexpr std::array<CodeEntry, std::size_t{1} << FIRST_BITS> NO_CODES = [] {
        std::array<CodeEntry, std::size_t{1} << FIRST_BITS> all{};
        all.fill(INVALID_CODE);
        return all;
    }();
    // The entries in use: the first level, then the second-level tables. A table of up to
    // HELD_SECONDS second-level tables (every code of a short text, the code-length and most
    // distance codes) is held in place, so that building it allocates nothing; a larger one
    // is held in `spilled_`, whose room is kept for the next build. The held room is left
    // uncleared when the table is made: a build writes every entry of the room it uses before
    // any is read, and an unbuilt table reads NO_CODES.
    static constexpr std::size_t HELD_SECONDS = 4;
    std::size_t size_ = 0;
    std::array<CodeEntry, (std::size_t{1} << FIRST_BITS) + (HELD_SECONDS << SECOND_BITS)> held_;
    std::vector<CodeEntry> spilled_;
};

}  // namespace quorbel_format
