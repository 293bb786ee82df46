#include "inflate.hpp"

#include <algorithm>
#include <array>

#include "deflate_tables.hpp"
#include "inflate_bits.hpp"
#include "quorbel_format/decode_table.hpp"
#include "quorbel_format/deflate.hpp"

namespace quorbel_format::deflate {

namespace {

// Bits past the end of a segment that the lenient rule lets a piece use: one word.
constexpr std::size_t ZERO_BITS = 32;

// The next symbol of a code, or -1 when no code of up to 15 bits matches.
[[nodiscard]] int decode(const DecodeTable& table, WordBits& in) {
    in.refill();
    const CodeEntry e = table.lookup(in.peek(DecodeTable::MAX_BITS));
    if (e.op() == OP_INVALID) return -1;
    in.consume(e.length());
    return e.value();
}

}  // namespace

struct PieceDecoder::Model {
    DecodeTable litlen;
    DecodeTable distance;
    Bytes stream;  // the bits of the segment read last, in reading order
};

PieceDecoder::PieceDecoder() : model_(std::make_unique<Model>()) {}
PieceDecoder::~PieceDecoder() = default;

bool PieceDecoder::read_model(ByteView segment) {
    WordBits in(segment, true, model_->stream);
    const std::size_t end_bits = segment.size() * 8 + ZERO_BITS;
    const std::size_t hlit = in.take(5) + 257;
    const std::size_t hdist = in.take(5) + 1;
    const std::size_t hclen = in.take(4) + 4;
    std::array<std::uint8_t, CODE_LENGTH_SYMBOLS> cl{};
    for (std::size_t k = 0; k < hclen; ++k) cl[CODE_LENGTH_ORDER[k]] = static_cast<std::uint8_t>(in.take(3));
    if (in.consumed() > end_bits) return false;
    DecodeTable cl_code;
    if (!cl_code.build(cl, DecodeTable::symbol_entry)) return false;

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
        if (in.consumed() > end_bits) return false;
        for (std::size_t r = 0; r < repeat; ++r) lengths[at++] = value;
    }
    const auto list = std::span<const std::uint8_t>(lengths);
    return model_->litlen.build(list.first(hlit), DecodeTable::litlen_entry) &&
           model_->distance.build(list.subspan(hlit, hdist), DecodeTable::distance_entry);
}

bool PieceDecoder::inflate(ByteView segment, std::size_t max, Bytes& out) {
    const CodeEntry* const litlen = model_->litlen.entries();
    const CodeEntry* const distances = model_->distance.entries();
    WordBits in(segment, true, model_->stream);
    // The piece is decoded in place: room for its text and the slack of a match copy, cut to
    // the bytes produced at the end (also on a failure). A piece that ends within its bits
    // gives at most 258 bytes a bit, so no larger `max` needs room.
    const std::size_t end_bits = segment.size() * 8 + ZERO_BITS;
    max = std::min(max, MAX_MATCH * end_bits);
    const std::size_t start = out.size();
    const std::size_t room = max + COPY_SLACK;
    out.resize(start + room);
    std::uint8_t* const text = out.data() + start;
    std::size_t n = 0;
    bool ok = false;
    // Every symbol produces text or ends the piece, so a piece read past its end stops at
    // `max` bytes at the latest; reading too far is judged once, at the end of the piece
    // (the bits consumed only grow). The plain run goes first; this loop takes over at the
    // piece's last bytes or at its first unusual symbol.
    n = decode_plain(in, litlen, distances, text, n, room);
    for (;;) {
        // A buffer of at least 56 bits holds a literal/length code and its extra bits.
        in.refill();
        const CodeEntry e = DecodeTable::lookup_in(litlen, in.peek(DecodeTable::MAX_BITS));
        if (e.op() == OP_LITERAL) {
            if (n >= max) break;
            in.consume(e.length());
            text[n++] = static_cast<std::uint8_t>(e.value());
            continue;
        }
        if (e.op() > EXTRA_BITS_MAX) {
            if (e.op() == OP_END) {
                in.consume(e.length());
                ok = in.consumed() <= end_bits;
            }
            break;  // the end, or no code
        }
        const std::size_t length = e.value() + (in.peek(e.length() + e.op()) >> e.length());
        in.consume(e.length() + e.op());
        // Again at least 56 bits: a distance code and its extra bits.
        in.refill();
        const CodeEntry d = DecodeTable::lookup_in(distances, in.peek(DecodeTable::MAX_BITS));
        if (d.op() == OP_INVALID) break;
        const std::size_t distance = d.value() + (in.peek(d.length() + d.op()) >> d.length());
        in.consume(d.length() + d.op());
        if (distance > n || length > max - n) break;
        copy_match(text, n, distance, length, room);
        n += length;
    }
    out.resize(start + n);
    return ok;
}

}  // namespace quorbel_format::deflate
