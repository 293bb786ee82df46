// The plain run of a coded piece, shared by both decoders of text records.

#include "inflate_bits.hpp"

#include <cstring>

namespace quorbel_format::deflate {

namespace {

// Where a reader stands in its stream.
struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t bits;
    unsigned have;
    std::size_t pos;
};

[[gnu::always_inline]] inline std::size_t plain_run(Cursor& at, const CodeEntry* litlen, const CodeEntry* distances,
                                                    std::uint8_t* text, std::size_t n, std::size_t room) {
    // Three literals, or two and the first 16 bytes of a match's copy.
    constexpr std::size_t ROOM_LEFT = 2 + 16;
    // Two refills of at most 7 bytes each, the second one reading 8 bytes.
    constexpr std::size_t STREAM_LEFT = 15;
    constexpr auto MASK = [](unsigned count) { return (std::uint64_t{1} << count) - 1; };
    const std::uint8_t* const data = at.data;
    const std::size_t size = at.size;
    std::uint64_t bits = at.bits;
    unsigned have = at.have;
    std::size_t pos = at.pos;
    const auto refill = [&] {
        bits |= WordBits::load(data + pos) << have;
        pos += (63 - have) / 8;
        have |= 56;
    };
    const auto lookup = [](const CodeEntry* table, std::uint64_t b) {
        return DecodeTable::lookup_in(table, static_cast<std::uint32_t>(b));
    };
    while (pos + STREAM_LEFT <= size && n + ROOM_LEFT <= room) {
        refill();
        // 56 bits or more: up to three literals of 15 bits, or one match (15 + 5 + 15 + 13).
        CodeEntry e = lookup(litlen, bits);
        if (e.op() == OP_LITERAL) {
            bits >>= e.length();
            have -= e.length();
            text[n++] = static_cast<std::uint8_t>(e.value());
            e = lookup(litlen, bits);
            if (e.op() == OP_LITERAL) {
                bits >>= e.length();
                have -= e.length();
                text[n++] = static_cast<std::uint8_t>(e.value());
                e = lookup(litlen, bits);
                if (e.op() == OP_LITERAL) {
                    bits >>= e.length();
                    have -= e.length();
                    text[n++] = static_cast<std::uint8_t>(e.value());
                    continue;
                }
            }
            // The entry stays good: a refill adds bits above those it was looked up with.
            refill();
        }
        if (e.op() > EXTRA_BITS_MAX) break;  // the end, or no code
        unsigned used = e.length() + e.op();
        const std::size_t length = e.value() + ((bits >> e.length()) & MASK(e.op()));
        const CodeEntry d = lookup(distances, bits >> used);
        if (d.op() == OP_INVALID) break;
        const std::size_t distance = d.value() + ((bits >> (used + d.length())) & MASK(d.op()));
        if (distance > n || length + COPY_SLACK > room - n) break;
        used += d.length() + d.op();
        bits >>= used;
        have -= used;
        std::uint8_t* const to = text + n;
        const std::uint8_t* const from = to - distance;
        if (distance >= 8) {
            // 8 bytes at a time, the first 16 whatever the length: the room allows it.
            std::memcpy(to, from, 8);
            std::memcpy(to + 8, from + 8, 8);
            for (std::size_t i = 16; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        } else {
            for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
        }
        n += length;
    }
    at.bits = bits;
    at.have = have;
    at.pos = pos;
    return n;
}

std::size_t plain_run_any(Cursor& at, const CodeEntry* litlen, const CodeEntry* distances, std::uint8_t* text,
                          std::size_t n, std::size_t room) {
    return plain_run(at, litlen, distances, text, n, room);
}

#if defined(__x86_64__)
// The same loop for processors with BMI2, whose shifts by a count in a register take one
// instruction each: the loop is mostly such shifts. Chosen when the processor has it.
[[gnu::target("bmi2")]] std::size_t plain_run_bmi2(Cursor& at, const CodeEntry* litlen, const CodeEntry* distances,
                                                   std::uint8_t* text, std::size_t n, std::size_t room) {
    return plain_run(at, litlen, distances, text, n, room);
}
[[nodiscard]] bool has_bmi2() { return __builtin_cpu_supports("bmi2"); }
#else
std::size_t plain_run_bmi2(Cursor& at, const CodeEntry* litlen, const CodeEntry* distances, std::uint8_t* text,
                           std::size_t n, std::size_t room) {
    return plain_run(at, litlen, distances, text, n, room);
}
[[nodiscard]] bool has_bmi2() { return false; }
#endif

}  // namespace

std::size_t decode_plain(WordBits& in, const CodeEntry* litlen, const CodeEntry* distances, std::uint8_t* text,
                         std::size_t n, std::size_t room) {
    Cursor at{in.data_, in.size_, in.bits_, in.have_, in.pos_};
    n = has_bmi2() ? plain_run_bmi2(at, litlen, distances, text, n, room)
                   : plain_run_any(at, litlen, distances, text, n, room);
    in.bits_ = at.bits;
    in.have_ = at.have;
    in.pos_ = at.pos;
    return n;
}

}  // namespace quorbel_format::deflate
