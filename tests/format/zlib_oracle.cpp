/*
 * Packs a description and a piece behind a three-bit block header and has zlib decode the result
 * in one call; the header shifts what follows off byte boundaries, hence the copying bit by bit.
 */
#include "format/zlib_oracle.hpp"

#include <zlib.h>

#include <algorithm>

namespace quorbel::test {

ByteVec unreverse(const ByteVec& stored) {
    ByteVec out(stored);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        // Six bytes make the groups 0 to 3 and 4 to 5.
        const std::size_t end = std::min(out.size(), i + 4);
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

namespace {
// Fills each byte from its lowest bit up, as DEFLATE reads it; a new byte is added when count
// reaches a multiple of 8.
struct Bits {
    ByteVec bytes;
    std::size_t count = 0;
    void put(unsigned bit) {
        if (count % 8 == 0) bytes.push_back(0);
        bytes.back() = static_cast<std::uint8_t>(bytes.back() | ((bit & 1u) << (count % 8)));
        ++count;
    }
    // n must not exceed src.size() * 8.
    void put_bits_of(const ByteVec& src, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put((src[i / 8] >> (i % 8)) & 1u);
    }
};
}  // namespace

std::optional<ByteVec> zlib_inflate(const ByteVec& description, std::size_t description_bits,
                                    const ByteVec& piece) {
    Bits stream;
    stream.put(1);  // BFINAL
    stream.put(0);  // BTYPE 2, least significant bit first
    stream.put(1);
    stream.put_bits_of(description, description_bits);
    stream.put_bits_of(piece, piece.size() * 8);

    z_stream z{};
    // Negative window bits select raw DEFLATE, without header or checksum.
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    // Output beyond 1 MiB does not fit, so inflate cannot reach Z_STREAM_END and the result is
    // nothing.
    ByteVec out(1 << 20);
    z.next_in = stream.bytes.data();
    z.avail_in = static_cast<uInt>(stream.bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

}  // namespace quorbel::test
