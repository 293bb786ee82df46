#pragma once
// The record compressor: the DEFLATE dialect of our documents. Its decoder is in inflate.cpp, the
// text records built with it in text_record.hpp.
//
// Text is cut into pieces (the 4096-byte blocks of a text record, the chunks of a name-record
// level, the entries of the messages record). Each piece is parsed into LZ77 tokens on its own;
// one Huffman code is built for a whole group of pieces and written once as a code description
// (the "model"); each piece is then coded with that code, padded to a 4-byte boundary of its
// record and stored with every 4-byte group reversed. Alphabets, extra bits and the description
// syntax are the usual DEFLATE ones, without block headers. Every choice of the match finder and
// of the code builder decides the output bytes, so none of them may change.
//
// Order of use for a group of pieces: tokenize every piece, build_code over all of them,
// write_code, then per piece code it (a BlockCoder made once for the group), compare with the
// raw length, pad4, reverse_words.
//
// Every function here is pure: pieces may be compressed on several threads at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format::deflate {

inline constexpr std::size_t LITLEN_SYMBOLS = 286;     // 0-255 bytes, 256 end of piece, 257-285 lengths
inline constexpr std::size_t DISTANCE_SYMBOLS = 30;    // distances 1-32768
inline constexpr std::size_t CODE_LENGTH_SYMBOLS = 19; // the alphabet of the description's run list
inline constexpr std::uint16_t END_OF_PIECE = 256;
inline constexpr std::size_t MIN_MATCH = 3;
inline constexpr std::size_t MAX_MATCH = 258;
inline constexpr std::size_t MAX_DISTANCE = 32768;
inline constexpr std::size_t MAX_CHAIN = 384;          // candidates tried per position
inline constexpr std::size_t HASH_SIZE = 8192;
inline constexpr unsigned MAX_CODE_BITS = 15;          // limit of the literal/length and distance codes
inline constexpr unsigned MAX_CODE_LENGTH_BITS = 7;    // limit of the code-length code

// Order in which the description lists the lengths of the code-length symbols.
inline constexpr std::array<std::uint8_t, CODE_LENGTH_SYMBOLS> CODE_LENGTH_ORDER = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One LZ77 token.
struct Token {
    std::uint8_t kind = 0;       // LITERAL or MATCH
    std::uint8_t literal = 0;    // the byte of a literal; 0 for a match
    std::uint16_t length = 0;    // 3-258 for a match; 0 for a literal
    std::uint16_t distance = 0;  // 1-32768 for a match; 0 for a literal
    friend bool operator==(const Token&, const Token&) = default;
};
inline constexpr std::uint8_t LITERAL = 0;
inline constexpr std::uint8_t MATCH = 1;

[[nodiscard]] constexpr Token literal_token(std::uint8_t byte) { return {LITERAL, byte, 0, 0}; }
[[nodiscard]] constexpr Token match_token(std::uint16_t length, std::uint16_t distance) {
    return {MATCH, 0, length, distance};
}

// The code of a group of pieces. Lengths are 0 for an unused symbol; codes are stored
// bit-reversed, so that they are written least significant bit first.
struct HuffmanCode {
    std::array<std::uint8_t, LITLEN_SYMBOLS> litlen_lengths{};
    std::array<std::uint8_t, DISTANCE_SYMBOLS> distance_lengths{};
    std::array<std::uint16_t, LITLEN_SYMBOLS> litlen_codes{};
    std::array<std::uint16_t, DISTANCE_SYMBOLS> distance_codes{};
};

// The symbol of a match length (3-258) and of a distance (1-32768), with their extra bits.
[[nodiscard]] std::uint16_t length_symbol(std::size_t length);
[[nodiscard]] std::uint16_t distance_symbol(std::size_t distance);

// ---- Match finding -------------------------------------------------------------------------

// The hash heads and the position chain of one piece. One object may serve many pieces in
// turn: `start` forgets every position without clearing the head table. The head table is
// held in place (32 KB, zeroed once when made): a writer makes one per document or per
// thread, and a short document then costs no allocation of it.
class MatchTables {
public:
    MatchTables() = default;
    // Begins a piece of the given length: no position is inserted.
    void start(std::size_t piece_length);
    // Links position p into its hash chain (only when p + 3 <= the piece's length).
    void insert(ByteView piece, std::size_t p);
    // Links the positions from .. to - 1 in turn (those with 3 bytes in the piece).
    void insert_run(ByteView piece, std::size_t from, std::size_t to);
    // The walk: a link is base() + a position, and a link below base() ends the chain.
    // raw_head answers the newest inserted position of a hash, raw_next the one inserted
    // before an inserted position with the same hash.
    [[nodiscard]] std::uint32_t raw_head(std::size_t hash) const { return heads()[hash]; }
    [[nodiscard]] std::uint32_t raw_next(std::size_t position) const { return links()[position]; }
    [[nodiscard]] std::uint32_t base() const { return base_; }

private:
    [[nodiscard]] std::span<const std::uint32_t> heads() const { return head_; }
    [[nodiscard]] std::span<std::uint32_t> heads() { return head_; }
    [[nodiscard]] std::span<std::uint32_t> links() const { return {chain_.get(), length_}; }

    // Entries hold base_ + position; anything below base_ belongs to an earlier piece. The
    // head table is zeroed in one piece when made; the chain is never cleared (an entry is
    // written when its position is inserted, before anything reads it), so it grows without
    // being filled.
    std::array<std::uint32_t, HASH_SIZE> head_{};
    std::unique_ptr<std::uint32_t[]> chain_;
    std::size_t chain_room_ = 0;
    std::uint32_t base_ = 1;
    std::size_t length_ = 0;
};

// The 13-bit hash of the three bytes at p; the caller checks p + 3 <= size.
[[nodiscard]] inline std::size_t hash_at(ByteView piece, std::size_t p) {
    return static_cast<std::size_t>(((piece[p] & 0x7F) << 6) ^ (piece[p + 1] << 3) ^ piece[p + 2]);
}

struct Match {
    std::size_t length = 0;    // 0 when there is no match
    std::size_t distance = 0;
    friend bool operator==(const Match&, const Match&) = default;
};

// The longest match at p among the inserted positions: the nearest of the longest ones, at
// most 384 candidates newest first, never farther than 32768 bytes back; length 0 when no
// candidate gives 3 bytes or more, or more than `longer_than` bytes (a caller that only wants
// a longer match than one it has gets the same answer as without it, or length 0).
[[nodiscard]] Match longest_match(ByteView piece, std::size_t p, const MatchTables& tables,
                                  std::size_t longer_than = 0);

// The tokens of one piece. The second form reuses the caller's tables, the third also the
// caller's token vector (cleared first, its room kept).
[[nodiscard]] std::vector<Token> tokenize(ByteView piece);
[[nodiscard]] std::vector<Token> tokenize(ByteView piece, MatchTables& tables);
void tokenize(ByteView piece, MatchTables& tables, std::vector<Token>& tokens);

// What compressing one record after another on one thread keeps between records: the match
// tables, the tokens of each piece and the bytes of a coded piece. Nothing a record leaves in
// them changes the next record's bytes; they only spare allocating and clearing them anew.
struct RecordScratch {
    MatchTables tables;
    std::vector<std::vector<Token>> tokens;
    Bytes coded;
    // The token vectors of a group of `count` pieces (emptied by tokenize as each is filled).
    [[nodiscard]] std::span<std::vector<Token>> pieces(std::size_t count) {
        if (tokens.size() < count) tokens.resize(count);
        return std::span(tokens).first(count);
    }
};

// ---- Codes ---------------------------------------------------------------------------------

// Length-limited Huffman code lengths of frequencies.size() symbols (at least 2); frequencies
// are taken modulo 65536 and a symbol of frequency 0 gets length 0.
[[nodiscard]] std::vector<std::uint8_t> code_lengths(std::span<const std::uint32_t> frequencies,
                                                     unsigned limit);
// The canonical codes of code lengths, bit-reversed (0 for a length of 0).
[[nodiscard]] std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths);

// One code for all the given pieces (each counts one end-of-piece symbol).
[[nodiscard]] HuffmanCode build_code(std::span<const std::vector<Token>> pieces);

// One item of the run-length coding of code lengths: a code-length symbol (0-18) and its
// extra value in extra_bits bits.
struct LengthRun {
    std::uint8_t symbol = 0;
    std::uint8_t extra = 0;
    std::uint8_t extra_bits = 0;
    friend bool operator==(const LengthRun&, const LengthRun&) = default;
};
// The run-length coding of at least two code lengths.
[[nodiscard]] std::vector<LengthRun> length_runs(std::span<const std::uint8_t> lengths);

// The code description: its bytes (the last one filled with zero bits) and its exact bit count.
struct CodeDescription {
    Bytes bytes;
    std::size_t bits = 0;
};
[[nodiscard]] CodeDescription write_code(const HuffmanCode& code);

// The code of a group made ready for coding its pieces: the bits of every literal, of every
// match length joined with its extra bits, and of every distance symbol. Built once per group.
class BlockCoder {
public:
    explicit BlockCoder(const HuffmanCode& code);
    // Appends one coded piece to out, ended by the end-of-piece symbol and flushed to whole
    // bytes. A token whose symbol has no code is a program fault.
    void append(std::span<const Token> tokens, Bytes& out) const;

private:
    struct Bits {
        std::uint32_t value = 0;
        unsigned count = 0;  // 0: the symbol has no code
    };
    std::array<Bits, END_OF_PIECE + 1> literal_{};  // the bytes, then the end of a piece
    std::array<Bits, MAX_MATCH + 1> length_{};
    std::array<Bits, DISTANCE_SYMBOLS> distance_{};
};

// One coded piece (BlockCoder(code).append into an empty buffer).
[[nodiscard]] Bytes encode_block(std::span<const Token> tokens, const HuffmanCode& code);

// ---- Padding and word order ----------------------------------------------------------------

// The pad count of a piece of `length` bytes at record offset `offset`: up to the next multiple of 4.
[[nodiscard]] constexpr std::uint8_t pad_count(std::size_t offset, std::size_t length) {
    return static_cast<std::uint8_t>((4 - (offset + length) % 4) % 4);
}
// Appends the pad bytes of `piece` (at record offset `offset`) to out; answers their count.
std::uint8_t append_pad(Bytes& out, ByteView piece, std::size_t offset);

struct Padded {
    Bytes bytes;
    std::uint8_t pad = 0;
};
// The piece followed by its pad bytes, and the pad count.
[[nodiscard]] Padded pad4(ByteView piece, std::size_t offset);

// Reverses every 4-byte group in place; a trailing group of 1 to 3 bytes is reversed within itself.
void reverse_words(std::span<std::uint8_t> bytes);

}  // namespace quorbel_format::deflate
