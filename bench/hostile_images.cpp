// Small image files that ask the decoders for much work, each at two sizes; every one ends
// within a second on one core and grows with the image, not with what the file claims:
// - a GIF whose LZW data goes on producing pixels (800 fills of the code table, about 6.7
//   billion pixels in 4.8 MB) for a 1024 x 1024 and a 2048 x 2048 image: decoding ends with
//   the image's last pixel;
// - a progressive JPEG of 2,000 refinement scans over every block (2000 x 2000 and 4000 x
//   4000): the scans stop at 100 visits a block, and the time is mostly that of making the
//   planes, as the floor of the same image in one scan shows;
// - files whose headers claim more than 64 Mi pixels (a 534-byte progressive JPEG of three
//   components, a PNG, a GIF; 9000 x 9000 and 16000 x 16000): refused from the header, before
//   any plane is allocated;
// - 10 and 50 distinct 8192 x 8192 PNG files of 16-bit RGBA samples (522 KB each) loaded as
//   the images of one document: each would write 704 MiB (planes and inflated rows) from a
//   file that accounts for about 128 MiB of it, more than the document's 512 MiB past the files, so
//   every one is left out before it is inflated and the time is that of reading the headers.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/imgload.hpp"
#include "conv/out/images.hpp"
#include "css/builder.hpp"
#include "support/image_files.hpp"

namespace {

namespace conv = quorbel::conv;
namespace test = quorbel::test;

using Bytes = std::vector<std::uint8_t>;

void decode_loop(benchmark::State& state, const Bytes& file, bool loads) {
    for (auto _ : state) {
        auto image = conv::imgload::decode(file);
        if (image.has_value() != loads) {
            state.SkipWithError("the file does not decode as expected");
            return;
        }
        benchmark::DoNotOptimize(image);
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_HostileGifFlood(benchmark::State& state) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    decode_loop(state, test::gif_flood(side, side, true, 800), true);
}
BENCHMARK(BM_HostileGifFlood)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_HostileJpegScanStorm(benchmark::State& state) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    decode_loop(state, test::jpeg_scan_storm(side, side, 2000, false), true);
}
BENCHMARK(BM_HostileJpegScanStorm)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The floor: the same image of one scan (the planes made, zeroed and rebuilt).
void BM_HostileJpegOneScanFloor(benchmark::State& state) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    decode_loop(state, test::jpeg_scan_storm(side, side, 1, false), true);
}
BENCHMARK(BM_HostileJpegOneScanFloor)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// A progressive JPEG header of three components, a first DC scan header and EOI.
Bytes large_jpeg(std::uint16_t side) {
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00,
                 0xFF, 0xC2, 0x00, 0x11, 8, static_cast<std::uint8_t>(side >> 8), static_cast<std::uint8_t>(side & 0xFF),
                 static_cast<std::uint8_t>(side >> 8), static_cast<std::uint8_t>(side & 0xFF), 3,
                 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0,
                 0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0};
    out.resize(out.size() + 480, 0);  // entropy data
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// An RGBA PNG header of 16 bits a sample and the start of its data.
Bytes large_png(std::uint32_t side) {
    Bytes ihdr;
    for (const std::uint32_t v : {side, side}) {
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    for (const int b : {16, 6, 0, 0, 0}) ihdr.push_back(static_cast<std::uint8_t>(b));
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& chunk : {test::png_chunk("IHDR", ihdr), test::png_chunk("IDAT", {0x78, 0x9C, 0x03, 0x00}),
                               test::png_chunk("IEND", {})}) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

void BM_HostileLargeHeader(benchmark::State& state) {
    const auto side = static_cast<std::uint16_t>(state.range(0));
    const Bytes jpeg = large_jpeg(side);
    const Bytes png = large_png(side);
    Bytes gif = test::gif_flood(side, side, false, 1);
    for (auto _ : state) {
        for (const Bytes* file : std::initializer_list<const Bytes*>{&jpeg, &png, &gif}) {
            auto image = conv::imgload::decode(*file);
            if (image.has_value()) {
                state.SkipWithError("an image of more than 64 Mi pixels was loaded");
                return;
            }
            benchmark::DoNotOptimize(image);
        }
    }
}
BENCHMARK(BM_HostileLargeHeader)->Arg(9000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// The zlib stream of `side` PNG rows of 16-bit RGBA zeros (filter byte 0), deflated row by row.
Bytes zero_rows_stream(std::uint32_t side) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) std::abort();
    Bytes row(1 + std::size_t{side} * 8, 0);
    Bytes out;
    Bytes buffer(1 << 16);
    for (std::uint32_t y = 0; y < side; ++y) {
        const bool last = y + 1 == side;
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer.begin(), buffer.end() - z.avail_out);
        } while (z.avail_in != 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

void BM_HostilePngSet(benchmark::State& state) {
    namespace b = quorbel::css::builder;
    constexpr std::uint32_t SIDE = 8192;
    const Bytes idat = test::png_chunk("IDAT", zero_rows_stream(SIDE));
    Bytes ihdr;
    for (const std::uint32_t v : {SIDE, SIDE}) {
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    for (const int v : {16, 6, 0, 0, 0}) ihdr.push_back(static_cast<std::uint8_t>(v));
    // Files of their own: a text chunk with the image's number.
    std::map<std::string, std::string, std::less<>> files;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const std::string number = "Comment" + std::string(1, '\0') + std::to_string(i);
        for (const Bytes& chunk : {test::png_chunk("IHDR", ihdr), test::png_chunk("tEXt", Bytes(number.begin(), number.end())),
                                   idat, test::png_chunk("IEND", {})}) {
            file.insert(file.end(), chunk.begin(), chunk.end());
        }
        files.emplace("file:///site/i" + std::to_string(i) + ".png", std::string(file.begin(), file.end()));
    }
    const quorbel::conv::out::FetchImage fetch =
        [&files](std::string_view address) -> quorbel_format::ConvResult<std::optional<std::string>> {
        const auto it = files.find(address);
        if (it == files.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    };
    std::int64_t left_out = 0;
    for (auto _ : state) {
        // One use of each image, as the image tag handler records it.
        b::DocumentBuilder builder;
        for (const auto& [address, file] : files) {
            const auto id = builder.images.reference_bytes;
            const quorbel_format::Bytes bytes(address.begin(), address.end());
            builder.images.entries.push_back({bytes, id, 1, 0, 1, 0});
            builder.images.references.push_back({bytes, b::IMAGE_NO_USEMAP, 0, 0, b::NONE, b::NONE, 0, 0, {}});
            builder.images.reference_bytes += b::IMAGE_SIZE;
        }
        left_out = 0;
        const auto loaded = quorbel::conv::out::load_images(builder, true, 1, fetch,
                                                            [&left_out](quorbel_format::ByteView, std::int32_t) { ++left_out; });
        if (!loaded || builder.images.stream_count != 0) state.SkipWithError("an image decoded");
        benchmark::DoNotOptimize(builder.images.stream.data());
    }
    state.counters["left_out"] = static_cast<double>(left_out);
}
BENCHMARK(BM_HostilePngSet)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
