#pragma once
// What both decoders of text records share beside their decoding tables: the bits of a coded
// segment, and the copy of a match.
//
// A segment's bits are 32-bit big-endian words whose bits are taken from the least significant
// one up. They gather in a 64-bit buffer refilled a whole word at a time; past the segment come
// words of zero bits, as many as asked for, and each decoder judges reading past the end by its
// own rule from the count of bits consumed.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quorbel_format/bytes.hpp"

namespace quorbel_format::deflate {

class WordBits {
public:
    // `tail`: whether a last group of 1 to 3 bytes is read as one more word (its bytes
    // big-endian in the word's low bits); otherwise bytes past the last whole word are not read.
    WordBits(ByteView segment, bool tail) : data_(segment.data()), whole_(segment.size() / 4) {
        const std::size_t rest = segment.size() % 4;
        if (tail && rest != 0) {
            for (std::size_t i = segment.size() - rest; i < segment.size(); ++i) tail_ = tail_ << 8 | segment[i];
            words_ = whole_ + 1;
        } else {
            words_ = whole_;
        }
    }

    // The words the segment supplies before the zero words.
    [[nodiscard]] std::size_t words() const { return words_; }
    // The words supplied so far, zero words included. After a refill, fewer than
    // 32 * supplied() - 32 bits have been consumed.
    [[nodiscard]] std::size_t supplied() const { return next_; }
    // The bits consumed so far.
    [[nodiscard]] std::size_t consumed() const { return 32 * next_ - have_; }

    // Fills the buffer to at least 33 bits.
    void refill() {
        while (have_ <= 32) {
            std::uint64_t word = 0;
            if (next_ < whole_) {
                const std::uint8_t* p = data_ + 4 * next_;
                word = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
            } else if (next_ < words_) {
                word = tail_;
            }
            ++next_;
            bits_ |= word << have_;
            have_ += 32;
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

private:
    const std::uint8_t* data_;
    std::size_t whole_;      // whole words in the segment
    std::size_t words_ = 0;  // with the tail group
    std::uint32_t tail_ = 0;
    std::size_t next_ = 0;   // words supplied so far, zero words included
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

}  // namespace quorbel_format::deflate
