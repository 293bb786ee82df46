// decode_text over 4 MiB of page text in each family of charset classes (UTF-8, windows-1252,
// a single-byte table, UTF-16LE, Shift_JIS, GB 18030), each beside the C library's iconv(3)
// converting the same bytes to UTF-8.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "quorbel_format/mbcs.hpp"

namespace {

namespace qf = quorbel_format;
using Class = qf::TextCharset::Class;

// The samples stay near this size rather than meeting it: with sequences of up to three bytes
// text_of ends 6 to 8 bytes short, and the UTF-16LE sample alone is cut to exactly SIZE.
constexpr std::size_t SIZE = 4u << 20;

// Mostly ASCII markup-free prose with a share of `other` characters (byte sequences of the
// charset), cut at a character boundary below SIZE.
std::vector<std::uint8_t> text_of(const std::vector<std::vector<std::uint8_t>>& other, unsigned other_share) {
    std::vector<std::uint8_t> text;
    text.reserve(SIZE);
    // The fixed seed, and rng() used bare without a library distribution, give the same text on
    // every run, so timings can be compared.
    std::mt19937 rng(7);
    const std::string ascii = "the quick brown fox jumps over the lazy dog, 0123456789. ";
    while (text.size() + 8 < SIZE) {
        // The share counts characters, not bytes: 60 with two-byte sequences gives 120 such bytes
        // for every 40 of ASCII, about 75% of the text. `other` must not be empty when the share
        // is above 0, as its size is the divisor below.
        if (rng() % 100 < other_share) {
            const auto& seq = other[rng() % other.size()];
            text.insert(text.end(), seq.begin(), seq.end());
        } else {
            text.push_back(static_cast<std::uint8_t>(ascii[rng() % ascii.size()]));
        }
    }
    return text;
}

// Both ranges include their upper ends: pairs(0x88, 0x9F, 0x9F, 0xFC) gives 24 leads times 94
// trails, 2,256 sequences.
std::vector<std::vector<std::uint8_t>> pairs(unsigned lead_low, unsigned lead_high, unsigned trail_low, unsigned trail_high) {
    std::vector<std::vector<std::uint8_t>> seqs;
    for (unsigned lead = lead_low; lead <= lead_high; ++lead) {
        for (unsigned trail = trail_low; trail <= trail_high; ++trail) {
            seqs.push_back({static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)});
        }
    }
    return seqs;
}

std::vector<std::vector<std::uint8_t>> high_bytes(unsigned low, unsigned high) {
    std::vector<std::vector<std::uint8_t>> seqs;
    // The counter is wider than a byte so that a `high` of 0xFF ends the loop; a std::uint8_t
    // would wrap to 0 and never pass it.
    for (unsigned b = low; b <= high; ++b) seqs.push_back({static_cast<std::uint8_t>(b)});
    return seqs;
}

struct Sample {
    qf::TextCharset charset;
    const char* iconv_name;
    std::vector<std::uint8_t> text;
};

const Sample& sample(int which) {
    // Built once, on the first call, and shared by both benchmarks, so they convert the same
    // bytes. `which` is the position in push_back order, 0 to 5, and is not checked; adding or
    // moving a sample means looking at both DenseRange calls.
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> s;
        // UTF-8: Latin letters with accents and CJK ideographs.
        std::vector<std::vector<std::uint8_t>> utf8 = pairs(0xC3, 0xC3, 0xA0, 0xBF);
        // The fixed third byte makes each pair a three-byte sequence, as E4 B8 80 for U+4E00.
        // Leads E4 to E9 keep clear of E0 and ED, after which UTF-8 restricts the second byte.
        for (const auto& p : pairs(0xE4, 0xE9, 0x80, 0xBF)) utf8.push_back({p[0], p[1], 0x80});
        s.push_back({{Class::Utf8, 0}, "UTF-8", text_of(utf8, 20)});
        s.push_back({{Class::Windows1252, 0}, "CP1252", text_of(high_bytes(0xA0, 0xFF), 15)});
        s.push_back({{Class::SingleByte, 12}, "CP1251", text_of(high_bytes(0xC0, 0xFF), 80)});
        // UTF-16LE: ASCII and Cyrillic units.
        std::vector<std::uint8_t> utf16;
        for (std::uint8_t b : text_of(high_bytes(0x10, 0x4F), 50)) {
            utf16.push_back(b);
            utf16.push_back(b < 0x80 ? 0x00 : 0x04);
        }
        // Two bytes for each one of text_of make nearly 8 MiB; SIZE is even, so the cut falls
        // between two units.
        utf16.resize(SIZE);
        s.push_back({{Class::Utf16Le, 0}, "UTF-16LE", utf16});
        s.push_back({{Class::MultiByte, 0}, "CP932", text_of(pairs(0x88, 0x9F, 0x9F, 0xFC), 60)});
        s.push_back({{Class::MultiByte, 3}, "GB18030", text_of(pairs(0xB0, 0xD7, 0xA1, 0xFE), 60)});
        return s;
    }();
    return samples[static_cast<std::size_t>(which)];
}

void BM_DecodeText(benchmark::State& state) {
    const Sample& s = sample(static_cast<int>(state.range(0)));
    state.SetLabel(s.iconv_name);
    benchmark::DoNotOptimize(qf::mbcs::decode_text(s.charset, s.text));  // tables built before timing
    for (auto _ : state) benchmark::DoNotOptimize(qf::mbcs::decode_text(s.charset, s.text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.text.size()));
}
BENCHMARK(BM_DecodeText)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_Iconv(benchmark::State& state) {
    const Sample& s = sample(static_cast<int>(state.range(0)));
    state.SetLabel(s.iconv_name);
    const iconv_t cd = iconv_open("UTF-8", s.iconv_name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv has no such charset");
        return;
    }
    // Enough for the worst case of these charsets, one input byte becoming a three-byte UTF-8
    // character, and allocated once, outside the timing.
    std::string out(s.text.size() * 3 + 16, '\0');
    for (auto _ : state) {
        // Returns the descriptor to its initial state. The pointers and counts below are set
        // afresh as well, because iconv advances them as it converts.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(s.text.data()));
        std::size_t in_left = s.text.size();
        char* o = out.data();
        std::size_t out_left = out.size();
        if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1)) {
            state.SkipWithError("iconv refused the sample");
            // Leaves the loop instead of returning, so that iconv_close is still reached.
            break;
        }
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.text.size()));
}
BENCHMARK(BM_Iconv)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
