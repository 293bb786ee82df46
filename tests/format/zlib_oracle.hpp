#pragma once
// zlib as an independent judge of coded pieces: a description and a piece re-framed as one
// raw DEFLATE block (BFINAL 1, BTYPE 2) and inflated by zlib.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorbel::test {

using ByteVec = std::vector<std::uint8_t>;

// Undoes the 4-byte group reversal of a stored piece (a last short group reversed within itself).
ByteVec unreverse(const ByteVec& stored);

// The text zlib inflates from `description_bits` bits of `description` followed by every bit of
// `piece` (both in their natural, unreversed order), or nothing when zlib refuses the stream.
std::optional<ByteVec> zlib_inflate(const ByteVec& description, std::size_t description_bits,
                                    const ByteVec& piece);

}  // namespace quorbel::test
