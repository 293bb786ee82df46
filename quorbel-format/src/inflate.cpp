#include "inflate.hpp"

#include <algorithm>
#include <array>

#include "deflate_tables.hpp"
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

// A canonical code for decoding: a direct table for the short codes, and the counts per
// length with the symbols in code order for the rest (read one bit at a time).
class Decoder {
public:
    static constexpr unsigned FAST_BITS = 9;

    // False when a length is above 15 or the lengths over-fill the code space. A code that
    // leaves part of its space unused is accepted.
    [[nodiscard]] bool build(std::span<const std::uint8_t> lengths) {
        count_.fill(0);
        fast_.fill(0);
        symbols_.clear();
        for (auto l : lengths) {
            if (l > MAX_CODE_BITS) return false;
            ++count_[l];
        }
        count_[0] = 0;
        int left = 1;
        for (unsigned l = 1; l <= MAX_CODE_BITS; ++l) {
            left = left * 2 - count_[l];
            if (left < 0) return false;
        }
        std::array<std::uint16_t, MAX_CODE_BITS + 2> offset{};
        for (unsigned l = 1; l <= MAX_CODE_BITS; ++l) offset[l + 1] = static_cast<std::uint16_t>(offset[l] + count_[l]);
        symbols_.resize(offset[MAX_CODE_BITS + 1]);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != 0) symbols_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
        }
        // Canonical codes of the short lengths, entered bit-reversed into the direct table.
        std::uint32_t code = 0;
        std::size_t index = 0;
        for (unsigned l = 1; l <= FAST_BITS; ++l) {
            for (std::uint16_t i = 0; i < count_[l]; ++i, ++code, ++index) {
                const std::uint16_t rev = reverse_bits(static_cast<std::uint16_t>(code), l);
                const auto entry = static_cast<std::uint16_t>((static_cast<unsigned>(symbols_[index]) << 4) | l);
                for (std::size_t k = rev; k < fast_.size(); k += std::size_t{1} << l) fast_[k] = entry;
            }
            code <<= 1;
        }
        return true;
    }

    // The next symbol, or -1 when no code of up to 15 bits matches.
    [[nodiscard]] int decode(BitReader& in) const {
        const std::uint32_t bits = in.peek(MAX_CODE_BITS);
        const std::uint16_t entry = fast_[bits & (fast_.size() - 1)];
        if (entry != 0) {
            in.consume(entry & 0xF);
            return entry >> 4;
        }
        int code = 0;
        int first = 0;
        int index = 0;
        for (unsigned l = 1; l <= MAX_CODE_BITS; ++l) {
            code |= static_cast<int>((bits >> (l - 1)) & 1);
            const int c = count_[l];
            if (code - first < c) {
                in.consume(l);
                return symbols_[static_cast<std::size_t>(index + code - first)];
            }
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    std::array<std::uint16_t, MAX_CODE_BITS + 1> count_{};
    std::array<std::uint16_t, std::size_t{1} << FAST_BITS> fast_{};  // symbol << 4 | length; 0 none
    std::vector<std::uint16_t> symbols_;
};

}  // namespace

struct PieceDecoder::Model {
    Decoder litlen;
    Decoder distance;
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
    Decoder cl_code;
    if (!cl_code.build(cl)) return false;

    // One sequence for both lists; a repeat may run past its end (up to 138): room for it.
    std::array<std::uint8_t, 288 + 32 + 138> lengths{};
    const std::size_t total = hlit + hdist;
    std::size_t at = 0;
    while (at < total) {
        const int sym = cl_code.decode(in);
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
    return model_->litlen.build(list.first(hlit)) && model_->distance.build(list.subspan(hlit, hdist));
}

bool PieceDecoder::inflate(ByteView segment, std::size_t max, Bytes& out) const {
    const Model& model = *model_;
    BitReader in(segment);
    const std::size_t start = out.size();
    for (;;) {
        const int sym = model.litlen.decode(in);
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
        const int ds = model.distance.decode(in);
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
