// Conversion of a decoded 1600 x 1200 colour image to each bit depth, against plain table
// quantisation of the same planes (the floor); the 24-bit BMP decoder against a copy of its
// file; and, for a 144 x 144 and a 1600 x 1200 image at each depth, packing the converted
// image into Palm bitmap rows and compressing those rows (three encodings counted, the
// shortest written); and the image records of a document holding the 1600 x 1200 image at 16
// bits, compressed (the image read from the stream, tiling, depth scan, conversion, packing,
// the three encodings), beside BM_ConvertToDepth/16 alone.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "support/bmp_file.hpp"
#include "support/image_stream.hpp"
#include "conv/imgload.hpp"
#include "conv/imgout.hpp"
#include "conv/palm.hpp"
#include "conv/palm/compress.hpp"
#include "conv/pix.hpp"
#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace {

namespace qf = quorbel_format;
namespace conv = quorbel::conv;
namespace palm = quorbel::conv::palm;
namespace pix = quorbel::conv::pix;

constexpr std::uint32_t DEPTH_WIDTH = 1600;
constexpr std::uint32_t DEPTH_HEIGHT = 1200;

// Smooth gradients with noise, as photographs are.
conv::PixelImage picture(std::uint32_t width = DEPTH_WIDTH, std::uint32_t height = DEPTH_HEIGHT) {
    auto image = conv::PixelImage::make(width, height, conv::PIXEL_COLOUR).value();
    std::mt19937 rng(7);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t pos = x + y * width;
            const std::uint32_t noise = rng() % 16;
            image.planes[0][pos] = static_cast<std::uint8_t>((x * 255 / width + noise) % 256);
            image.planes[1][pos] = static_cast<std::uint8_t>((y * 255 / height + noise) % 256);
            image.planes[2][pos] = static_cast<std::uint8_t>(((x + y) * 255 / (width + height) + noise) % 256);
        }
    }
    return image;
}

void BM_ConvertToDepth(benchmark::State& state) {
    const auto depth = static_cast<std::uint32_t>(state.range(0));
    const auto options = static_cast<std::uint32_t>(state.range(1));
    const auto source = picture();
    for (auto _ : state) {
        state.PauseTiming();
        auto image = pix::copy_image(source).value();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pix::convert_to_depth(image, depth, options).has_value());
        benchmark::DoNotOptimize(image.planes[0].data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DEPTH_WIDTH * DEPTH_HEIGHT);
}
constexpr std::int64_t DITHER_CONTRAST = pix::IMAGE_DITHER | pix::IMAGE_IMPROVE_CONTRAST;
BENCHMARK(BM_ConvertToDepth)
    ->Args({1, DITHER_CONTRAST})
    ->Args({2, DITHER_CONTRAST})
    ->Args({4, DITHER_CONTRAST})
    ->Args({8, pix::IMAGE_DITHER})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond);

// The floor: each of the three planes through a 256-entry table, nothing else.
void BM_TableQuantiseFloor(benchmark::State& state) {
    const auto source = picture();
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>((v + 25) / 51 * 51);
    for (auto _ : state) {
        state.PauseTiming();
        auto image = pix::copy_image(source).value();
        state.ResumeTiming();
        for (auto& plane : image.planes) {
            for (auto& v : plane) v = table[v];
        }
        benchmark::DoNotOptimize(image.planes[0].data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DEPTH_WIDTH * DEPTH_HEIGHT);
}
BENCHMARK(BM_TableQuantiseFloor)->Unit(benchmark::kMillisecond);

// The picture as a 24-bit BMP file.
std::vector<std::uint8_t> bmp24_file() { return quorbel::test::bmp24_file(picture()); }

void BM_DecodeBmp24(benchmark::State& state) {
    const auto file = bmp24_file();
    for (auto _ : state) {
        auto image = conv::imgload::decode(file);
        benchmark::DoNotOptimize(image->planes[0].data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_DecodeBmp24)->Unit(benchmark::kMillisecond);

void BM_MemcpyBmp24(benchmark::State& state) {
    const auto file = bmp24_file();
    std::vector<std::uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_MemcpyBmp24)->Unit(benchmark::kMillisecond);

void must(const qf::ConvResult<void>& done) {
    if (!done) std::abort();
}

// A square-ish picture of `side` (144: 144 x 144; else 1600 x 1200) converted to `depth`, with
// its rows.
struct PackedPicture {
    conv::PixelImage image;
    std::uint32_t row_bytes;
    qf::Bytes rows;
};
PackedPicture packed_picture(std::int64_t side, std::uint32_t depth) {
    const std::uint32_t width = side == 144 ? 144 : DEPTH_WIDTH;
    const std::uint32_t height = side == 144 ? 144 : DEPTH_HEIGHT;
    PackedPicture p{picture(width, height), ((width * depth + 15) >> 3) & ~1u, {}};
    must(pix::convert_to_depth(p.image, depth, pix::IMAGE_DITHER));
    p.rows.assign(std::size_t{p.row_bytes} * height, 0);
    return p;
}

void BM_PackRows(benchmark::State& state) {
    const auto depth = static_cast<std::uint32_t>(state.range(1));
    auto p = packed_picture(state.range(0), depth);
    for (auto _ : state) {
        benchmark::DoNotOptimize(palm::write_rows(p.rows, 0, p.row_bytes, 0, 0, p.image.width, p.image.height,
                                                  p.image, palm::packer_for(depth))
                                     .has_value());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * p.image.width * p.image.height);
}

void BM_CompressRows(benchmark::State& state) {
    const auto depth = static_cast<std::uint32_t>(state.range(1));
    auto p = packed_picture(state.range(0), depth);
    must(palm::write_rows(p.rows, 0, p.row_bytes, 0, 0, p.image.width, p.image.height, p.image,
                          palm::packer_for(depth)));
    for (auto _ : state) {
        auto compressed = palm::compress(p.rows, p.row_bytes, p.image.height, depth);
        benchmark::DoNotOptimize(compressed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.rows.size()));
}

void depth_args(benchmark::internal::Benchmark* b) {
    for (const std::int64_t side : {144, 1600}) {
        for (const std::int64_t depth : {1, 2, 4, 8, 16}) b->Args({side, depth});
    }
}
BENCHMARK(BM_PackRows)->Apply(depth_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressRows)->Apply(depth_args)->Unit(benchmark::kMicrosecond);

// The image records of a document whose image stream holds the picture, at 16 bits with the
// options a conversion has by default (Compress, Dither, ImproveContrast).
void BM_ImageRecords(benchmark::State& state) {
    quorbel::css::builder::DocumentBuilder builder;
    quorbel::test::append_stream_image(builder, picture());
    for (auto _ : state) {
        auto records = quorbel::conv::imgout::image_records(builder, 0x866, 2);
        if (!records) std::abort();
        benchmark::DoNotOptimize(records->sections.records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DEPTH_WIDTH * DEPTH_HEIGHT);
}
BENCHMARK(BM_ImageRecords)->Unit(benchmark::kMillisecond);

}  // namespace
