// The text records of the HTML corpus (slices of 0x8000 bytes, coded in blocks of 4096),
// beside zlib at level 9 and libdeflate at levels 6 and 9 compressing the same 4096-byte
// blocks as raw DEFLATE streams of their own; then decoding the records (the lenient decoder
// of info and the reader's strict one) beside zlib's and libdeflate's decoders on those
// streams. The hash of every record written is printed, so a
// speed change that alters a byte shows at once.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "quorbel_format/read/text.hpp"
#include "quorbel_format/text_record.hpp"
#include "contenders.hpp"
#include "side_by_side.hpp"

namespace {

namespace df = quorbel_format::deflate;
using quorbel_format::ByteView;

// Measures compression and decoding of the HTML corpus and files each result under one of two
// headings, COMPRESS or DECODE. On the compression side the project's text records stand beside
// zlib and libdeflate working on separate blocks of TEXT_BLOCK bytes. On the decoding side
// text_records() feeds the two project decoders, and block_streams() feeds zlib and libdeflate
// with identical streams. These inputs are prepared before the timed loops, and rates are based on
// the size of the corpus, so they count text bytes rather than compressed ones.
const char* const COMPRESS = "Text records: compressing the HTML corpus";
const char* const DECODE = "Text records: decoding";

ByteView corpus() { return ByteView(bench::html_corpus()); }

// The piece of `size` bytes at `at`, shorter at the end of the corpus.
ByteView piece(std::size_t at, std::size_t size) { return corpus().subspan(at, std::min(size, corpus().size() - at)); }

// Cuts the corpus into slices of TEXT_SLICE bytes, the last one possibly shorter, and builds one
// record from each. It serves as untimed input for the decoders and for the hash.
std::vector<quorbel_format::SealedRecord> text_records() {
    std::vector<quorbel_format::SealedRecord> out;
    for (std::size_t at = 0; at < corpus().size(); at += df::TEXT_SLICE) {
        out.push_back(df::build_text_record(piece(at, df::TEXT_SLICE)));
    }
    return out;
}

// The records of the whole corpus on one thread, as a document's writer makes them: one after
// another in one scratch.
void BM_TextRecords(benchmark::State& state) {
    std::size_t out = 0;
    // Rounds up so that a partial last slice gets its own record: with slices of 32768 bytes,
    // 70000 bytes of text need 3 records, the last for 4464 bytes. The vector lives outside the
    // loop and is filled again each round.
    std::vector<quorbel_format::SealedRecord> records((corpus().size() + df::TEXT_SLICE - 1) / df::TEXT_SLICE);
    const double speed = bench::timed_loop(state, corpus().size(), [&] {
        df::build_text_records(corpus(), records, nullptr);
        // Reset each round, so after the loop it holds the size of a single pass, which the ratio
        // below relies on.
        out = 0;
        for (const auto& r : records) out += r.size();
        benchmark::DoNotOptimize(out);
    });
    // The hash runs on from record to record, so it depends on their order as well as their bytes.
    // It is taken over records built again outside the timed loop.
    std::uint64_t hash = bench::fnv1a({});
    for (const auto& r : text_records()) hash = bench::fnv1a(r, hash);
    const double ratio = static_cast<double>(out) / static_cast<double>(corpus().size());
    state.counters["ratio"] = ratio;
    bench::record_rate(COMPRESS, "project text records", speed, true);
    bench::record_note(COMPRESS, "hash of the records written", bench::hex64(hash));
    // The percentage is cut to five characters, not rounded: a ratio of 0.31257 prints as 31.25.
    bench::record_note(COMPRESS, "size of the records", std::to_string(ratio * 100).substr(0, 5) + " % of the text");
}
BENCHMARK(BM_TextRecords)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel9Blocks(benchmark::State& state) {
    // Using the block size of the text records keeps the comparison even, as neither side gets
    // longer input per block.
    bench::compress_blocks<bench::ZlibBlocks>(state, corpus(), COMPRESS, "zlib -9, same 4096-byte blocks", 9, df::TEXT_BLOCK);
}
BENCHMARK(BM_ZlibLevel9Blocks)->Unit(benchmark::kMillisecond);

void BM_LibdeflateLevel6Blocks(benchmark::State& state) {
    bench::compress_blocks<bench::LibdeflateBlocks>(state, corpus(), COMPRESS, "libdeflate -6, same blocks", 6, df::TEXT_BLOCK);
}
BENCHMARK(BM_LibdeflateLevel6Blocks)->Unit(benchmark::kMillisecond);

void BM_LibdeflateLevel9Blocks(benchmark::State& state) {
    bench::compress_blocks<bench::LibdeflateBlocks>(state, corpus(), COMPRESS, "libdeflate -9, same blocks", 9, df::TEXT_BLOCK);
}
BENCHMARK(BM_LibdeflateLevel9Blocks)->Unit(benchmark::kMillisecond);

void BM_InflateTextRecords(benchmark::State& state) {
    const auto records = text_records();
    const double speed = bench::timed_loop(state, corpus().size(), [&] {
        std::size_t total = 0;
        for (const auto& r : records) {
            auto text = df::inflate_text_record(r, df::TEXT_BLOCK);
            if (!text) state.SkipWithError("a record did not decode");
            // A failed record adds nothing, and the loop goes on to the next one.
            total += text ? text->size() : 0;
        }
        benchmark::DoNotOptimize(total);
    });
    bench::record_rate(DECODE, "project decoder", speed, true);
}
BENCHMARK(BM_InflateTextRecords)->Unit(benchmark::kMillisecond);

// Walks each record by hand in the order its layout demands: the head gives the segment bounds,
// the first segment gives the decoding tables, and the remaining segments are decoded with them.
// Only the lengths are added up.
void BM_ReaderDecodeTextRecords(benchmark::State& state) {
    const auto records = text_records();
    // One block of room is enough because each decoded block overwrites the one before.
    std::vector<std::uint8_t> window(df::TEXT_BLOCK);
    const double speed = bench::timed_loop(state, corpus().size(), [&] {
        std::size_t total = 0;
        for (const auto& r : records) {
            const auto head = df::read_text_head(r);
            if (!head) {
                state.SkipWithError("a record head did not read");
                // Leaves only the lambda, not the benchmark function.
                return;
            }
            // The head takes 4 bytes per word and the model fills the rest up to ends[0]: with 3
            // words and ends[0] at 60, the model is the 48 bytes from 12 on.
            const std::size_t model_at = 4 * head->words;
            const auto tables = quorbel_format::reader::decode_table(ByteView(r).subspan(model_at, head->ends[0] - model_at));
            if (!tables) {
                state.SkipWithError("a model did not decode");
                return;
            }
            // Starts at 1 because segment 0 holds the head and model. Segment j lies between
            // ends[j - 1] and ends[j], so ends of 60 and 900 give segment 1 a length of 840 bytes.
            for (std::size_t j = 1; j < head->segments; ++j) {
                const ByteView segment = ByteView(r).subspan(head->ends[j - 1], head->ends[j] - head->ends[j - 1]);
                if (segment.empty()) continue;
                // A stored segment needs no decoding; its length counts without the padding given
                // in its flags, so 100 bytes with a pad of 3 add 97.
                if (head->flags[j] & df::SEGMENT_STORED) {
                    total += segment.size() - (head->flags[j] & df::SEGMENT_PAD);
                    continue;
                }
                const auto n = quorbel_format::reader::decode_block(*tables, segment, window, "block too long");
                if (!n) {
                    state.SkipWithError("a block did not decode");
                    return;
                }
                total += *n;
            }
        }
        benchmark::DoNotOptimize(total);
    });
    bench::record_rate(DECODE, "project strict decoder (reader)", speed);
}
BENCHMARK(BM_ReaderDecodeTextRecords)->Unit(benchmark::kMillisecond);

// The libdeflate -9 streams of every block (the decoders below read the same streams).
std::vector<std::vector<std::uint8_t>> block_streams() {
    bench::LibdeflateBlocks c(9, df::TEXT_BLOCK);
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t at = 0; at < corpus().size(); at += df::TEXT_BLOCK) {
        const ByteView s = c.compress(piece(at, df::TEXT_BLOCK));
        // The compressor hands back only a view, so the bytes are copied before its next call.
        out.emplace_back(s.begin(), s.end());
    }
    return out;
}

void BM_ZlibInflateSameBlocks(benchmark::State& state) {
    const auto streams = block_streams();
    std::vector<Bytef> out(df::TEXT_BLOCK);
    z_stream z{};
    // Set up once for all blocks; inflateReset then starts each stream anew without allocating
    // again, and also sets total_out back to zero, so it can be added per block.
    inflateInit2(&z, -15);
    const double speed = bench::timed_loop(state, corpus().size(), [&] {
        std::size_t total = 0;
        for (const auto& s : streams) {
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(s.data());
            z.avail_in = static_cast<uInt>(s.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            // Only Z_STREAM_END proves that the whole stream was decoded and fitted into the block
            // buffer.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib did not decode a block");
            total += z.total_out;
        }
        benchmark::DoNotOptimize(total);
    });
    inflateEnd(&z);
    bench::record_rate(DECODE, "zlib inflate, same blocks", speed);
}
BENCHMARK(BM_ZlibInflateSameBlocks)->Unit(benchmark::kMillisecond);

void BM_LibdeflateDecompressBlocks(benchmark::State& state) {
    const auto streams = block_streams();
    std::vector<std::uint8_t> out(df::TEXT_BLOCK);
    // One decompressor serves all blocks and needs no reset, since each libdeflate call decodes a
    // complete stream.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const double speed = bench::timed_loop(state, corpus().size(), [&] {
        std::size_t total = 0;
        for (const auto& s : streams) {
            std::size_t n = 0;
            // Passing &n allows an output shorter than the buffer, which the last block of the
            // corpus may have; with a null pointer libdeflate would demand an exact fit.
            if (libdeflate_deflate_decompress(d, s.data(), s.size(), out.data(), out.size(), &n) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("libdeflate did not decode a block");
            }
            total += n;
        }
        benchmark::DoNotOptimize(total);
    });
    libdeflate_free_decompressor(d);
    bench::record_rate(DECODE, "libdeflate, same blocks", speed);
}
BENCHMARK(BM_LibdeflateDecompressBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
