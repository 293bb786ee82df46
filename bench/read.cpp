// Reading back the text of a document of about 10 MB: the whole text through text_range on a
// freshly read document (every record decoded), and a 1 MiB range read again from the block
// cache; beside them zlib's raw inflate of the same text compressed in independent 4096-byte
// blocks at level 9, as a yardstick.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/text_record.hpp"

namespace {

namespace qf = quorbel_format;

// Compares three ways of getting the same generated 10 MiB text back: from a newly read document,
// from a document whose range is already decoded, and from separate zlib streams. text() makes the
// bytes, file() packs them into a document and zlib_blocks() deflates them; each keeps its result
// in a function-local static, so it is built on first use and then shared. All three benchmarks
// report their rate in bytes of text, which makes the figures comparable.
constexpr std::size_t TEXT_SIZE = 10u << 20;
constexpr std::uint32_t WARM_RANGE = 1u << 20;

const qf::Bytes& text() {
    static const qf::Bytes t = [] {
        const std::string words[] = {"the ", "and ", "of ", "document ", "page ", "with ", "Palm ", "caf\xE9 ",
                                     "reader ", "text ", ", ", ". ", "\n"};
        qf::Bytes out;
        out.reserve(TEXT_SIZE + 16);
        // The fixed seed gives the same text on each run, so rates can be compared between builds.
        std::mt19937 rng(11);
        while (out.size() < TEXT_SIZE) {
            if (rng() % 6 == 0) {
                out.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
            } else {
                const auto& w = words[rng() % std::size(words)];
                out.insert(out.end(), w.begin(), w.end());
            }
        }
        // The last word can run past the target by at most 8 bytes ("document " is 9 bytes long),
        // which the 16 spare bytes reserved above cover; the excess is cut here.
        out.resize(TEXT_SIZE);
        return out;
    }();
    return t;
}

// The document file: record 0, the text records, two closing records.
const qf::Bytes& file() {
    static const qf::Bytes f = [] {
        const qf::Bytes& t = text();
        qf::pdb::PalmDatabase db;
        db.type = {'S', 'D', 'o', 'c'};
        db.creator = {'V', 'o', 'r', 'I'};
        db.fixed_stamps = true;
        // Record 0 has to come first but can only be filled in once the text records are counted,
        // so it starts as 212 zero bytes.
        db.records.emplace_back(212, 0);
        for (std::size_t at = 0; at < t.size(); at += qf::deflate::TEXT_SLICE) {
            const auto slice = qf::ByteView(t).subspan(at, std::min(qf::deflate::TEXT_SLICE, t.size() - at));
            db.records.push_back(qf::deflate::build_text_record(slice));
        }
        // Taken before the closing records are added, so only record 0 has to be subtracted. With
        // slices of 0x8000 bytes this is 320: the text is in records 1 to 320, and 321 and 322,
        // stored at 0x20 and 0x22, are the closing records.
        const auto text_records = static_cast<std::uint16_t>(db.records.size() - 1);
        // This reference points into db.records, so all writes through it must come before the
        // emplace_back calls below, which may move the elements.
        qf::Bytes& r0 = db.records[0];
        r0[1] = 0x80;
        r0[2] = 0x03;
        qf::set_u32be(r0, 0x14, static_cast<std::uint32_t>(t.size()));
        qf::set_u16be(r0, 0x20, static_cast<std::uint16_t>(text_records + 1));
        qf::set_u16be(r0, 0x22, static_cast<std::uint16_t>(text_records + 2));
        qf::set_u16be(r0, 0x8C, 1);
        qf::set_u16be(r0, 0xB0, text_records);
        db.records.emplace_back(8, 0);
        db.records.emplace_back(8, 0);
        return *qf::pdb::write(db);
    }();
    return f;
}

// The argument is the text produced by one iteration, not the size of the compressed input.
void set_rate(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_ReadWholeTextCold(benchmark::State& state) {
    const auto length = static_cast<std::uint32_t>(text().size());
    qf::Bytes out;
    for (auto _ : state) {
        // Reading the document inside the loop gives each round an empty block cache; the cost of
        // the read itself is therefore part of the result.
        auto doc = qf::read(file());
        out.clear();
        if (!doc || !qf::reader::text_range(*doc, 0, length, out)) state.SkipWithError("the document does not read");
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state, text().size());
}
BENCHMARK(BM_ReadWholeTextCold)->Unit(benchmark::kMillisecond);

void BM_ReadRangeWarm(benchmark::State& state) {
    auto doc = qf::read(file());
    qf::Bytes out;
    // The range runs from 3 MiB to 4 MiB, well inside the 10 MiB text.
    const std::uint32_t start = 3u << 20;
    // This untimed first call decodes the range and fills the cache for the loop.
    if (!doc || !qf::reader::text_range(*doc, start, start + WARM_RANGE, out)) {
        state.SkipWithError("the document does not read");
        return;
    }
    // Kept to prove the loop stays warm: if the count has risen afterwards, records were decoded
    // during the timing and the run is reported as an error.
    const std::uint64_t decoded = doc->records_decoded();
    for (auto _ : state) {
        out.clear();
        (void)qf::reader::text_range(*doc, start, start + WARM_RANGE, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (doc->records_decoded() != decoded) state.SkipWithError("the warm range decoded records again");
    set_rate(state, WARM_RANGE);
}
BENCHMARK(BM_ReadRangeWarm)->Unit(benchmark::kMicrosecond);

// The text as raw DEFLATE at level 9, one stream per 4096-byte block.
const std::vector<qf::Bytes>& zlib_blocks() {
    static const std::vector<qf::Bytes> blocks = [] {
        std::vector<qf::Bytes> out;
        const qf::Bytes& t = text();
        for (std::size_t at = 0; at < t.size(); at += 4096) {
            z_stream z{};
            // Negative window bits select raw DEFLATE, without zlib header or checksum; the
            // inflate side must pass -15 as well.
            deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            const std::size_t n = std::min<std::size_t>(4096, t.size() - at);
            // With deflateBound bytes of room, a single deflate call with Z_FINISH can complete
            // the stream.
            qf::Bytes packed(deflateBound(&z, static_cast<uLong>(n)));
            z.next_in = const_cast<Bytef*>(t.data() + at);
            z.avail_in = static_cast<uInt>(n);
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, Z_FINISH);
            packed.resize(z.total_out);
            deflateEnd(&z);
            out.push_back(std::move(packed));
        }
        return out;
    }();
    return blocks;
}

void BM_ZlibInflateBlocks(benchmark::State& state) {
    const auto& blocks = zlib_blocks();
    qf::Bytes out(text().size());
    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& b : blocks) {
            z_stream z{};
            // Setting up and ending a stream for each block is inside the timing here.
            inflateInit2(&z, -15);
            z.next_in = const_cast<Bytef*>(b.data());
            z.avail_in = static_cast<uInt>(b.size());
            // Each block is written right behind the previous one, so the final offset must equal
            // the text size, which is checked after the loop.
            z.next_out = out.data() + at;
            z.avail_out = static_cast<uInt>(std::min<std::size_t>(4096, out.size() - at));
            inflate(&z, Z_FINISH);
            at += z.total_out;
            inflateEnd(&z);
        }
        benchmark::DoNotOptimize(out.data());
        if (at != out.size()) state.SkipWithError("zlib did not give the text back");
    }
    set_rate(state, text().size());
}
BENCHMARK(BM_ZlibInflateBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
