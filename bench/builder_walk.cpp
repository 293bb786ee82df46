// The builder's side of a page walk: 200,000 elements, each pushing one of a few hundred
// distinct paragraph and character formats, adding a piece of 8-bit text and a piece of
// UTF-16 text through the encoders, and popping; about 10 MB of text, at windows-1252 and
// at UTF-8. The floor appends the same encoded bytes to a plain vector.

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "css/builder.hpp"

namespace {

namespace qf = quorbel_format;
namespace b = quorbel::css::builder;

constexpr int ELEMENTS = 200000;
constexpr int PARAGRAPH_FORMATS = 300;
constexpr int CHARACTER_FORMATS = 200;

struct Walk {
    std::vector<b::ParagraphFormat> paragraphs;
    std::vector<b::CharacterFormat> characters;
    std::array<qf::Bytes, 4> bytes;        // 8-bit pieces, some with bytes from 0x80
    std::array<std::u16string, 4> units;  // UTF-16 pieces, some beyond Latin-1
};

const Walk& walk() {
    static const Walk w = [] {
        Walk out;
        for (int i = 0; i < PARAGRAPH_FORMATS; ++i) {
            b::ParagraphFormat f{};
            f[0] = static_cast<std::uint8_t>(i % 5);
            f[4] = static_cast<std::uint8_t>(i % 3 == 0 ? 6 : 0);  // a third are spaced
            f[16] = static_cast<std::uint8_t>(i);
            f[53] = static_cast<std::uint8_t>(i / 7);
            out.paragraphs.push_back(f);
        }
        for (int i = 0; i < CHARACTER_FORMATS; ++i) {
            b::CharacterFormat f{};
            f[1] = static_cast<std::uint8_t>((i % 4) << 4);
            f[4] = static_cast<std::uint8_t>(8 + i % 12);
            f[49] = static_cast<std::uint8_t>(i);
            out.characters.push_back(f);
        }
        const char* texts[] = {"The garden of stone and light. ", "Caf\xE9 cr\xE8me br\xFBl\xE9\x65 \x93quoted\x94 ",
                               "windows and doors, kitchen ", "na\xEFve r\xE9sum\xE9 \xA9 2004 \x85 "};
        for (std::size_t i = 0; i < 4; ++i)
            for (const char* p = texts[i]; *p; ++p) out.bytes[i].push_back(static_cast<std::uint8_t>(*p));
        out.units = {u"Stone and light in the garden. ", u"\u201CQuoted\u201D \u2014 caf\u00E9 \u20AC5 ",
                     u"\u0100\u0101 \uFF21\uFF22 fullwidth, \u3000 space ", u"Smile \U0001F600 and \u0410 letter "};
        return out;
    }();
    return w;
}

void BM_BuilderWalk(benchmark::State& state) {
    const auto charset = static_cast<std::uint32_t>(state.range(0));
    const Walk& w = walk();
    std::size_t text_size = 0;
    for (auto _ : state) {
        b::DocumentBuilder builder;
        builder.document_charset = charset;
        for (int i = 0; i < ELEMENTS; ++i) {
            builder.push_style(1, w.paragraphs[static_cast<std::size_t>(i * 7 % PARAGRAPH_FORMATS)],
                               w.characters[static_cast<std::size_t>(i * 13 % CHARACTER_FORMATS)]);
            if (!b::append_bytes(builder.text, charset, w.bytes[static_cast<std::size_t>(i % 4)]) ||
                !b::append_units(builder.text, charset, w.units[static_cast<std::size_t>(i % 4)])) {
                state.SkipWithError("no result");
                return;
            }
            builder.pop_style();
        }
        builder.close_runs();
        text_size = builder.text.size();
        benchmark::DoNotOptimize(builder.paragraph_runs.runs.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size));
    state.counters["text_MB"] = static_cast<double>(text_size) / 1e6;
}
BENCHMARK(BM_BuilderWalk)->Arg(b::MIB_WINDOWS_1252)->Arg(b::MIB_UTF8)->Unit(benchmark::kMillisecond);

// The floor: the same encoded pieces appended to a vector, nothing else.
void BM_BuilderWalkFloor(benchmark::State& state) {
    const auto charset = static_cast<std::uint32_t>(state.range(0));
    const Walk& w = walk();
    std::array<qf::Bytes, 4> encoded;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto bytes = b::encode_bytes(charset, w.bytes[i]);
        const auto units = b::encode_units(charset, w.units[i]);
        if (!bytes || !units) {
            state.SkipWithError("no result");
            return;
        }
        encoded[i] = *bytes;
        encoded[i].insert(encoded[i].end(), units->begin(), units->end());
    }
    std::size_t text_size = 0;
    for (auto _ : state) {
        qf::Bytes text;
        for (int i = 0; i < ELEMENTS; ++i) {
            const qf::Bytes& piece = encoded[static_cast<std::size_t>(i % 4)];
            text.insert(text.end(), piece.begin(), piece.end());
        }
        text_size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size));
}
BENCHMARK(BM_BuilderWalkFloor)->Arg(b::MIB_WINDOWS_1252)->Arg(b::MIB_UTF8)->Unit(benchmark::kMillisecond);

}  // namespace
