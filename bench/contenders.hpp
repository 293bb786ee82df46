#pragma once
// The general compressors the writers are measured against: zlib and libdeflate, each making
// one raw DEFLATE stream of every block it is given, at a level.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "side_by_side.hpp"

namespace bench {

using quorbel_format::ByteView;

// Raw DEFLATE streams of blocks of at most `block` bytes, by zlib at a level.
class ZlibBlocks {
public:
    ZlibBlocks(int level, std::size_t block) : buffer_(compressBound(block) + 64) {
        deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    }
    ~ZlibBlocks() { deflateEnd(&z_); }
    ZlibBlocks(const ZlibBlocks&) = delete;
    ZlibBlocks& operator=(const ZlibBlocks&) = delete;

    ByteView compress(ByteView in) {
        deflateReset(&z_);
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = buffer_.data();
        z_.avail_out = static_cast<uInt>(buffer_.size());
        deflate(&z_, Z_FINISH);
        return ByteView(buffer_.data(), z_.total_out);
    }

private:
    z_stream z_{};
    std::vector<Bytef> buffer_;
};

// The same with libdeflate.
class LibdeflateBlocks {
public:
    LibdeflateBlocks(int level, std::size_t block)
        : c_(libdeflate_alloc_compressor(level)), buffer_(libdeflate_deflate_compress_bound(c_, block)) {}
    ~LibdeflateBlocks() { libdeflate_free_compressor(c_); }
    LibdeflateBlocks(const LibdeflateBlocks&) = delete;
    LibdeflateBlocks& operator=(const LibdeflateBlocks&) = delete;

    ByteView compress(ByteView in) {
        const std::size_t n = libdeflate_deflate_compress(c_, in.data(), in.size(), buffer_.data(), buffer_.size());
        return ByteView(buffer_.data(), n);
    }

private:
    libdeflate_compressor* c_;
    std::vector<std::uint8_t> buffer_;
};

// Compresses the text in blocks of `block` bytes, one stream each, and records its speed in
// the group under the name.
template <class Compressor>
void compress_blocks(benchmark::State& state, ByteView text, const char* group, const std::string& name, int level,
                     std::size_t block) {
    Compressor c(level, block);
    std::size_t out = 0;
    const double speed = timed_loop(state, text.size(), [&] {
        out = 0;
        for (std::size_t at = 0; at < text.size(); at += block) {
            out += c.compress(text.subspan(at, std::min(block, text.size() - at))).size();
        }
        benchmark::DoNotOptimize(out);
    });
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(text.size());
    record_rate(group, name, speed);
}

}  // namespace bench
