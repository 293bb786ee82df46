// The strict decoder of code descriptions and coded blocks.

#include <array>

#include "deflate_tables.hpp"
#include "inflate_bits.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/read/text.hpp"

namespace quorbel_format::reader {

namespace {

constexpr std::string_view HUFFMAN_CODE = "text record Huffman code";
constexpr std::string_view MODEL = "text record model";
constexpr std::string_view BLOCK = "text record block";

constexpr unsigned MAX_BITS = DecodeTable::MAX_BITS;  // 15
constexpr std::size_t ZERO_WORDS = 2;

// The bits of a segment by the strict rules: whole 32-bit big-endian words, least significant
// bit first. Past the last word, ZERO_WORDS words of zero bits may be supplied; asking for bits
// beyond them fails, and none of them may be read by the end of a description or a block.
class StrictBits {
public:
    StrictBits(ByteView segment, Bytes& stream)
        : in_(segment, false, stream), words_bits_(32 * in_.words()), limit_bits_(32 * (in_.words() + ZERO_WORDS)) {}

    // Whether `count` more bits (at most 32) can be had; they are then in the buffer.
    [[nodiscard]] bool ensure(unsigned count) {
        in_.refill();
        return in_.consumed() + count <= limit_bits_;
    }
    [[nodiscard]] std::uint32_t peek(unsigned count) const { return in_.peek(count); }
    void consume(unsigned count) { in_.consume(count); }
    [[nodiscard]] std::uint32_t take(unsigned count) {
        const std::uint32_t v = in_.peek(count);
        in_.consume(count);
        return v;
    }
    // Whether every bit read so far came from the segment (the zero words are all unread).
    [[nodiscard]] bool inside() const { return in_.consumed() <= words_bits_; }
    // The reader, for the plain run of a block.
    [[nodiscard]] deflate::WordBits& bits() { return in_; }

private:
    deflate::WordBits in_;
    std::size_t words_bits_;
    std::size_t limit_bits_;
};

// The entry of the next code (the caller has ensured MAX_BITS bits); consumes the code.
[[nodiscard]] CodeEntry decode_symbol(const CodeEntry* table, StrictBits& in) {
    const CodeEntry e = DecodeTable::lookup_in(table, in.peek(MAX_BITS));
    if (e.op() != OP_INVALID) in.consume(e.length());
    return e;
}

}  // namespace

tl::expected<CodeTables, ReadError> decode_table(ByteView segment) {
    CodeTables tables;
    DecodeTable lengths_code;
    if (auto built = decode_table_into(segment, tables, lengths_code); !built) return tl::unexpected(built.error());
    return tables;
}

tl::expected<void, ReadError> decode_table_into(ByteView segment, CodeTables& tables, DecodeTable& cl_table) {
    const auto truncated = tl::unexpected(ReadError::truncated(MODEL));
    Bytes stream;
    StrictBits in(segment, stream);
    if (!in.ensure(14)) return truncated;
    const std::size_t hlit = in.take(5) + 257;
    const std::size_t hdist = in.take(5) + 1;
    const std::size_t hclen = in.take(4) + 4;
    std::array<std::uint8_t, deflate::CODE_LENGTH_SYMBOLS> cl_lengths{};
    for (std::size_t k = 0; k < hclen; ++k) {
        if (!in.ensure(3)) return truncated;
        cl_lengths[deflate::CODE_LENGTH_ORDER[k]] = static_cast<std::uint8_t>(in.take(3));
    }
    if (!cl_table.build(cl_lengths, DecodeTable::symbol_entry)) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));

    // At most 288 literal/length and 32 distance lengths.
    std::array<std::uint8_t, 288 + 32> lengths{};
    const std::size_t total = hlit + hdist;
    std::size_t at = 0;
    while (at < total) {
        // A code of up to 7 bits and at most 7 extra bits.
        if (!in.ensure(14)) return truncated;
        const CodeEntry e = decode_symbol(cl_table.entries(), in);
        if (e.op() == OP_INVALID) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
        const unsigned symbol = e.value();
        if (symbol < 16) {
            lengths[at++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        std::size_t repeat = 0;
        if (symbol == 16) {
            if (at == 0) return tl::unexpected(ReadError::damaged(MODEL));
            value = lengths[at - 1];
            repeat = 3 + in.take(2);
        } else if (symbol == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (repeat > total - at) return tl::unexpected(ReadError::damaged(MODEL));
        for (std::size_t r = 0; r < repeat; ++r) lengths[at++] = value;
    }
    if (!in.inside()) return truncated;

    const auto list = std::span<const std::uint8_t>(lengths);
    if (!tables.litlen.build(list.first(hlit), DecodeTable::litlen_entry) ||
        !tables.distance.build(list.subspan(hlit, hdist), DecodeTable::distance_entry)) {
        return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
    }
    return {};
}

tl::expected<std::size_t, ReadError> decode_block(const CodeTables& tables, ByteView segment,
                                                  std::span<std::uint8_t> window, std::string_view overflow) {
    const CodeEntry* const litlen = tables.litlen.entries();
    const CodeEntry* const distances = tables.distance.entries();
    Bytes stream;
    StrictBits in(segment, stream);
    const std::size_t capacity = window.size();
    // The plain run first; this loop takes over at the block's last bytes or at its first
    // unusual symbol.
    std::size_t n = deflate::decode_plain(in.bits(), litlen, distances, window.data(), 0, capacity);
    for (;;) {
        // A literal/length code and its extra bits: at most 15 + 5.
        if (!in.ensure(32)) return tl::unexpected(ReadError::truncated(BLOCK));
        const CodeEntry e = decode_symbol(litlen, in);
        if (e.op() == OP_LITERAL) {
            if (n == capacity) return tl::unexpected(ReadError::damaged(overflow));
            window[n++] = static_cast<std::uint8_t>(e.value());
            continue;
        }
        if (e.op() == OP_END) {
            if (!in.inside()) return tl::unexpected(ReadError::truncated(BLOCK));
            return n;
        }
        if (e.op() == OP_INVALID) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
        const std::size_t length = e.value() + in.take(e.op());
        // A distance code and its extra bits: at most 15 + 13.
        if (!in.ensure(32)) return tl::unexpected(ReadError::truncated(BLOCK));
        const CodeEntry d = decode_symbol(distances, in);
        if (d.op() == OP_INVALID) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
        const std::size_t distance = d.value() + in.take(d.op());
        if (distance > n) return tl::unexpected(ReadError::damaged("text record match distance"));
        if (length > capacity - n) return tl::unexpected(ReadError::damaged(overflow));
        deflate::copy_match(window.data(), n, distance, length, capacity);
        n += length;
    }
}

}  // namespace quorbel_format::reader
