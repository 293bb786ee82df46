#include "inflate.hpp"

#include <algorithm>
#include <array>

#include "deflate_tables.hpp"
#include "quorbel_format/decode_table.hpp"
#include "quorbel_format/deflate.hpp"

namespace quorbel_format::deflate {

namespace {

// Bits of a segment stored as 4-byte groups in reverse order: read as big-endian 32-bit
// words, least significant bit first (a last group of 1 to 3 bytes likewise). Bits past the
// end read as 0; `overrun` tells when more than 32 of them were used.
class BitReader {
public:
    explicit BitReader(ByteView segment) : data_(segment), end_bits_(segment.size() * 8 + 32) {}

    [[nodiscard]] std::uint32_t peek(unsigned count) {
        while (have_ <= 32) {
            buffer_ |= static_cast<std::uint64_t>(word(next_word_++)) << have_;
            have_ += 32;
        }
        return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    }
    void consume(unsigned count) {
        buffer_ >>= count;
        have_ -= count;
        used_ += count;
    }
    [[nodiscard]] std::uint32_t take(unsigned count) {
        const std::uint32_t v = peek(count);
        consume(count);
        return v;
    }
    [[nodiscard]] bool overrun() const { return used_ > end_bits_; }

private:
    [[nodiscard]] std::uint32_t word(std::size_t k) const {
        const std::size_t at = k * 4;
        if (at >= data_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(4, data_.size() - at);
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[at + i];
        return v;
    }

    ByteView data_;
    std::size_t end_bits_;
    std::size_t next_word_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned have_ = 0;
    std::size_t used_ = 0;
};

// The next symbol of a code, or -1 when no code of up to 15 bits matches.
[[nodiscard]] int decode(const DecodeTable& table, BitReader& in) {
    const CodeEntry e = table.lookup(in.peek(DecodeTable::MAX_BITS));
    if (e.op == OP_INVALID) return -1;
    in.consume(e.length);
    return e.value;
}

[[nodiscard]] bool build(DecodeTable& table, std::span<const std::uint8_t> lengths) {
    return table.build(lengths, DecodeTable::symbol_entry);
}

}  // namespace

struct PieceDecoder::Model {
    DecodeTable litlen;
    DecodeTable distance;
};

PieceDecoder::PieceDecoder() : model_(std::make_unique<Model>()) {}
PieceDecoder::~PieceDecoder() = default;

bool PieceDecoder::read_model(ByteView segment) {
    BitReader in(segment);
    const std::size_t hlit = in.take(5) + 257;
    const std::size_t hdist = in.take(5) + 1;
    const std::size_t hclen = in.take(4) + 4;
    std::array<std::uint8_t, CODE_LENGTH_SYMBOLS> cl{};
    for (std::size_t k = 0; k < hclen; ++k) cl[CODE_LENGTH_ORDER[k]] = static_cast<std::uint8_t>(in.take(3));
    if (in.overrun()) return false;
    DecodeTable cl_code;
    if (!build(cl_code, cl)) return false;

    // One sequence for both lists; a repeat may run past its end (up to 138): room for it.
    std::array<std::uint8_t, 288 + 32 + 138> lengths{};
    const std::size_t total = hlit + hdist;
    std::size_t at = 0;
    while (at < total) {
        const int sym = decode(cl_code, in);
        if (sym < 0) return false;
        std::size_t repeat = 1;
        std::uint8_t value = 0;
        if (sym < 16) {
            value = static_cast<std::uint8_t>(sym);
        } else if (sym == 16) {
            if (at == 0) return false;
            value = lengths[at - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (in.overrun()) return false;
        for (std::size_t r = 0; r < repeat; ++r) lengths[at++] = value;
    }
    const auto list = std::span<const std::uint8_t>(lengths);
    return build(model_->litlen, list.first(hlit)) && build(model_->distance, list.subspan(hlit, hdist));
}

bool PieceDecoder::inflate(ByteView segment, std::size_t max, Bytes& out) const {
    const Model& model = *model_;
    BitReader in(segment);
    const std::size_t start = out.size();
    for (;;) {
        const int sym = decode(model.litlen, in);
        if (sym < 0 || in.overrun()) return false;
        const std::size_t produced = out.size() - start;
        if (sym < 256) {
            if (produced >= max) return false;
            out.push_back(static_cast<std::uint8_t>(sym));
            continue;
        }
        if (sym == 256) return true;
        if (sym > 285) return false;
        const std::size_t ls = static_cast<std::size_t>(sym) - 257;
        const std::size_t length = LENGTH_BASE[ls] + in.take(LENGTH_EXTRA[ls]);
        const int ds = decode(model.distance, in);
        if (ds < 0 || ds > 29) return false;
        const auto d = static_cast<std::size_t>(ds);
        const std::size_t distance = DISTANCE_BASE[d] + in.take(DISTANCE_EXTRA[d]);
        if (in.overrun()) return false;
        if (distance > produced || length > max - produced) return false;
        const std::size_t from = out.size() - distance;
        out.resize(out.size() + length);
        for (std::size_t i = 0; i < length; ++i) out[from + distance + i] = out[from + i];
    }
}

}  // namespace quorbel_format::deflate
