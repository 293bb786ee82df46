#pragma once
// What both decoders of text records share beside their decoding tables: the bits of a coded
// segment, the copy of a match, and the loop that decodes the plain run of a piece.
//
// A segment's bits are 32-bit big-endian words whose bits are taken from the least significant
// one up. They are first copied in the order they are read (each word's bytes reversed), so
// that a 64-bit buffer is refilled 7 bytes at a time to 56 bits or more; past the segment come
// zero bits, as many as asked for, and each decoder judges reading past the end by its own rule
// from the count of bits consumed.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/decode_table.hpp"
#include "quorbel_format/deflate.hpp"

namespace quorbel_format::deflate {

class WordBits {
public:
    // `tail`: whether a last group of 1 to 3 bytes is read as one more word (its bytes
    // big-endian in the word's low bits); otherwise bytes past the last whole word are not read.
    // `stream` is the caller's buffer for the bits in reading order; it must outlive the reader.
    WordBits(ByteView segment, bool tail, Bytes& stream) {
        const std::size_t whole = segment.size() / 4;
        const std::size_t rest = segment.size() % 4;
        words_ = whole + (tail && rest != 0 ? 1 : 0);
        stream.resize(4 * words_);
        std::uint8_t* const to = stream.data();
        const std::uint8_t* const from = segment.data();
        // Each word's bytes reversed (on any machine), two words at a time.
        std::size_t at = 0;
        for (; at + 8 <= 4 * whole; at += 8) {
            std::uint64_t pair = 0;
            std::memcpy(&pair, from + at, 8);
            pair = std::rotl(__builtin_bswap64(pair), 32);
            std::memcpy(to + at, &pair, 8);
        }
        if (at < 4 * whole) {
            std::uint32_t word = 0;
            std::memcpy(&word, from + at, 4);
            word = __builtin_bswap32(word);
            std::memcpy(to + at, &word, 4);
        }
        if (words_ > whole) {
            // The tail word's low byte is the group's last byte; its top bytes are zero.
            at = 4 * whole;
            for (std::size_t i = segment.size(); i > 4 * whole; --i) to[at++] = from[i - 1];
            while (at < stream.size()) to[at++] = 0;
        }
        data_ = to;
        size_ = stream.size();
    }

    // The words the segment supplies before the zero bits.
    [[nodiscard]] std::size_t words() const { return words_; }
    // The bits consumed so far.
    [[nodiscard]] std::size_t consumed() const { return 8 * pos_ - have_; }

    // Fills the buffer to at least 56 bits.
    void refill() {
        if (pos_ + 8 <= size_) {
            bits_ |= load(data_ + pos_) << have_;
            pos_ += (63 - have_) / 8;
            have_ |= 56;
            return;
        }
        while (have_ < 56) {
            const std::uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
            bits_ |= byte << have_;
            ++pos_;
            have_ += 8;
        }
    }
    // The next `count` bits (at most 32), after a refill that left that many.
    [[nodiscard]] std::uint32_t peek(unsigned count) const {
        return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
    }
    // Drops `count` bits (at most those in the buffer).
    void consume(unsigned count) {
        bits_ >>= count;
        have_ -= count;
    }
    // The next `count` bits (at most 32), refilling first.
    [[nodiscard]] std::uint32_t take(unsigned count) {
        refill();
        const std::uint32_t v = peek(count);
        consume(count);
        return v;
    }

    // The 8 bytes at p, the first one lowest.
    [[nodiscard]] static std::uint64_t load(const std::uint8_t* p) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        return v;
    }

private:
    friend std::size_t decode_plain(WordBits& in, const CodeEntry* litlen, const CodeEntry* distances,
                                    std::uint8_t* text, std::size_t n, std::size_t room);

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;   // bytes of the stream
    std::size_t words_ = 0;  // words of the segment, with the tail group
    std::size_t pos_ = 0;    // bytes taken into the buffer, zero bytes past the end included
    // The buffer: its low have_ bits are the next ones; the bits above them are zero or the
    // stream's following bits, which a refill adds again in the same places.
    std::uint64_t bits_ = 0;
    unsigned have_ = 0;
};

// Bytes a decoder's output may be written past a match's end by copy_match.
inline constexpr std::size_t COPY_SLACK = 8;

// Copies a match of `length` bytes from `distance` back (1 <= distance <= at) to text + at,
// byte after byte as the format means it (a match may repeat its own output). When the
// distance is 8 or more and `room` (the bytes text can hold) leaves COPY_SLACK bytes after
// the match, 8 bytes are copied at a time and up to 7 bytes past the match are overwritten.
inline void copy_match(std::uint8_t* text, std::size_t at, std::size_t distance, std::size_t length,
                       std::size_t room) {
    std::uint8_t* to = text + at;
    const std::uint8_t* from = to - distance;
    if (distance >= 8 && at + length + COPY_SLACK <= room) {
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
}

// Decodes the plain symbols of a piece from where `in` stands into text (n bytes written so
// far, room for `room`): literals, and matches that reach no further back than the text and
// leave COPY_SLACK bytes of room after them. Stops at a symbol boundary, before a symbol that
// ends the piece, is no code, or is a match that does not fit so, and as soon as fewer than
// 18 bytes of room or 15 bytes of the segment are left: the caller's own loop reads
// that symbol again and judges it and the piece's end by its rules. Answers the text's length.
//
// Every step keeps within the segment's bytes and the room, so no rule of either decoder is
// met before the loop stops: a literal has room, a match room for its length, and neither the
// end of the segment nor its zero bits are reached.
[[nodiscard]] std::size_t decode_plain(WordBits& in, const CodeEntry* litlen, const CodeEntry* distances,
                                       std::uint8_t* text, std::size_t n, std::size_t room);

}  // namespace quorbel_format::deflate
