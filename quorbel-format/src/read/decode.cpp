// The strict decoder of code descriptions and coded blocks.

#include <array>

#include "deflate_tables.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/read/text.hpp"

namespace quorbel_format::reader {

namespace {

constexpr std::string_view HUFFMAN_CODE = "text record Huffman code";
constexpr std::string_view MODEL = "text record model";
constexpr std::string_view BLOCK = "text record block";

constexpr unsigned MAX_BITS = DecodeTable::MAX_BITS;  // 15
constexpr std::size_t ZERO_WORDS = 2;

// The bits of a segment: whole 32-bit big-endian words, least significant bit first. Past the
// last word, ZERO_WORDS words of zero bits may be supplied; a refill needing one more fails.
class WordBits {
public:
    explicit WordBits(ByteView segment) : data_(segment), words_(segment.size() / 4) {}

    // At least `count` bits (at most 32) in the accumulator; false when that needs a third
    // zero word.
    [[nodiscard]] bool ensure(unsigned count) {
        while (have_ < count) {
            std::uint64_t word = 0;
            if (next_ < words_) {
                word = get_u32be(data_, 4 * next_++);
            } else if (zeros_ < ZERO_WORDS) {
                ++zeros_;
            } else {
                return false;
            }
            bits_ |= word << have_;
            have_ += 32;
        }
        return true;
    }
    // The next `count` bits, after ensure(count).
    [[nodiscard]] std::uint32_t peek(unsigned count) const {
        return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
    }
    void consume(unsigned count) {
        bits_ >>= count;
        have_ -= count;
    }
    [[nodiscard]] std::uint32_t take(unsigned count) {
        const std::uint32_t v = peek(count);
        consume(count);
        return v;
    }
    // Whether every bit read so far came from the segment (the zero words are all unread).
    [[nodiscard]] bool inside() const { return have_ >= 32 * zeros_; }

private:
    ByteView data_;
    std::size_t words_;
    std::size_t next_ = 0;
    std::size_t zeros_ = 0;
    std::uint64_t bits_ = 0;
    unsigned have_ = 0;
};

// The entry of the next code (the caller has ensured MAX_BITS bits); consumes the code.
[[nodiscard]] CodeEntry decode_symbol(const DecodeTable& table, WordBits& in) {
    const CodeEntry e = table.lookup(in.peek(MAX_BITS));
    if (e.op != OP_INVALID) in.consume(e.length);
    return e;
}

[[nodiscard]] CodeEntry litlen_entry(std::size_t symbol, unsigned length) {
    const auto l = static_cast<std::uint8_t>(length);
    if (symbol < deflate::END_OF_PIECE) return {static_cast<std::uint16_t>(symbol), l, OP_LITERAL};
    if (symbol == deflate::END_OF_PIECE) return {0, l, OP_END};
    if (symbol >= deflate::LITLEN_SYMBOLS) return INVALID_CODE;
    const std::size_t i = symbol - deflate::END_OF_PIECE - 1;
    return {deflate::LENGTH_BASE[i], l, deflate::LENGTH_EXTRA[i]};
}

[[nodiscard]] CodeEntry distance_entry(std::size_t symbol, unsigned length) {
    if (symbol >= deflate::DISTANCE_SYMBOLS) return INVALID_CODE;
    return {deflate::DISTANCE_BASE[symbol], static_cast<std::uint8_t>(length), deflate::DISTANCE_EXTRA[symbol]};
}

}  // namespace

tl::expected<CodeTables, ReadError> decode_table(ByteView segment) {
    const auto truncated = tl::unexpected(ReadError::truncated(MODEL));
    WordBits in(segment);
    if (!in.ensure(14)) return truncated;
    const std::size_t hlit = in.take(5) + 257;
    const std::size_t hdist = in.take(5) + 1;
    const std::size_t hclen = in.take(4) + 4;
    std::array<std::uint8_t, deflate::CODE_LENGTH_SYMBOLS> cl_lengths{};
    for (std::size_t k = 0; k < hclen; ++k) {
        if (!in.ensure(3)) return truncated;
        cl_lengths[deflate::CODE_LENGTH_ORDER[k]] = static_cast<std::uint8_t>(in.take(3));
    }
    DecodeTable cl_table;
    if (!cl_table.build(cl_lengths, DecodeTable::symbol_entry)) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));

    // At most 288 literal/length and 32 distance lengths.
    std::array<std::uint8_t, 288 + 32> lengths{};
    const std::size_t total = hlit + hdist;
    std::size_t at = 0;
    while (at < total) {
        // A code of up to 7 bits and at most 7 extra bits.
        if (!in.ensure(14)) return truncated;
        const CodeEntry e = decode_symbol(cl_table, in);
        if (e.op == OP_INVALID) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
        const unsigned symbol = e.value;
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
    CodeTables tables;
    if (!tables.litlen.build(list.first(hlit), litlen_entry) ||
        !tables.distance.build(list.subspan(hlit, hdist), distance_entry)) {
        return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
    }
    return tables;
}

tl::expected<std::size_t, ReadError> decode_block(const CodeTables& tables, ByteView segment,
                                                  std::span<std::uint8_t> window, std::string_view overflow) {
    WordBits in(segment);
    const std::size_t capacity = window.size();
    std::size_t n = 0;
    for (;;) {
        // A literal/length code and its extra bits: at most 15 + 5.
        if (!in.ensure(32)) return tl::unexpected(ReadError::truncated(BLOCK));
        const CodeEntry e = decode_symbol(tables.litlen, in);
        if (e.op == OP_LITERAL) {
            if (n == capacity) return tl::unexpected(ReadError::damaged(overflow));
            window[n++] = static_cast<std::uint8_t>(e.value);
            continue;
        }
        if (e.op == OP_END) {
            if (!in.inside()) return tl::unexpected(ReadError::truncated(BLOCK));
            return n;
        }
        if (e.op == OP_INVALID) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
        const std::size_t length = e.value + in.take(e.op);
        // A distance code and its extra bits: at most 15 + 13.
        if (!in.ensure(32)) return tl::unexpected(ReadError::truncated(BLOCK));
        const CodeEntry d = decode_symbol(tables.distance, in);
        if (d.op == OP_INVALID) return tl::unexpected(ReadError::damaged(HUFFMAN_CODE));
        const std::size_t distance = d.value + in.take(d.op);
        if (distance > n) return tl::unexpected(ReadError::damaged("text record match distance"));
        if (length > capacity - n) return tl::unexpected(ReadError::damaged(overflow));
        for (std::size_t i = 0; i < length; ++i, ++n) window[n] = window[n - distance];
    }
}

}  // namespace quorbel_format::reader
