#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "format/zlib_oracle.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/text_record.hpp"
#include "quorbel_format/seal.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace df = quorbel_format::deflate;
using quorbel::test::bytes_of;
using quorbel::test::random_bytes;
using quorbel::test::hex;
using quorbel::test::to_hex;
using ByteVec = std::vector<std::uint8_t>;

namespace {

ByteVec prose(std::size_t n, unsigned seed) {
    static const char* const WORDS[] = {"Lorem ",   "ipsum ", "dolor ", "sit ",   "amet, ",  "consectetur ",
                                        "adipiscing ", "elit. ", "<b>",  "</b> ",  "caf\xE9 ", "\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += WORDS[rng() % std::size(WORDS)];
    s.resize(n);
    return bytes_of(s);
}

// The fields of a text record's head.
struct Head {
    std::vector<std::size_t> ends;  // record offsets
    ByteVec flags;
};
Head head_of(const ByteVec& record) {
    Head h;
    for (std::size_t j = 0; j < 9; ++j) h.ends.push_back(std::size_t{qf::get_u16be(record, 8 + 2 * j)} * 4);
    h.flags.assign(record.begin() + 26, record.begin() + 35);
    return h;
}

ByteVec segment(const ByteVec& record, std::size_t from, std::size_t to) {
    return {record.begin() + static_cast<std::ptrdiff_t>(from), record.begin() + static_cast<std::ptrdiff_t>(to)};
}

}  // namespace

TEST(TextRecord, GoldenRecords) {
    struct Case {
        const char* name;
        ByteVec slice;
        const char* record;
    };
    const std::vector<Case> cases = {
        {"one a", bytes_of("a"),
         "04 00 E6 60 02 00 00 09 00 0C 00 0D 00 0D 00 0D 00 0D 00 0D 00 0D 00 0D 00 0D 00 07 00 00 00 00 00 00"
         " 00 00 00 10 38 20 00 00 00 00 02 7F EA D2 61 83 54 CD"},
        {"ten a", ByteVec(10, 0x61),
         "04 00 00 3B 02 00 00 09 00 0D 00 0E 00 0E 00 0E 00 0E 00 0E 00 0E 00 0E 00 0E 02 03 00 00 00 00 00 00"
         " 00 00 00 24 38 27 10 00 00 00 27 FF D5 B4 ED 93 02 68 CD 54 83 0D"},
        // Two blocks. The first is the literal a, fifteen matches (258, 1) and (225, 1); the code
        // gives 285 one bit, 99, 256 and 283 three bits, 97 and 98 four bits, distances 0 and 1
        // one bit each (HLIT 286, HDIST 2, HCLEN 18, 125 bits: 16 bytes, no pad). The first block
        // codes to 6 bytes at 52: two pad bytes from offset 4 of the piece (CC^07, 2B^00), flag 2,
        // then reversed. The second block "bc" codes to 2 bytes, no fewer than its text: stored
        // at 60 with the pad bytes 62^62, 63^63 and the flag 6. Ends 3 to 8 repeat 64.
        {"4096 a then bc", [] {
             ByteVec v(4096, 0x61);
             v.push_back(0x62);
             v.push_back(0x63);
             return v;
         }(),
         "04 00 CC CD 02 00 00 09 00 0D 00 0F 00 10 00 10 00 10 00 10 00 10 00 10 00 10 00 02 06 00 00 00"
         " 00 00 00 00 01 A0 38 3D 00 41 80 00 7F B7 F5 94 00 38 7B 07 00 00 00 07 2B CB 2B CC 62 63 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = df::build_text_record(c.slice);
        EXPECT_EQ(to_hex(record), to_hex(hex(c.record)));
        EXPECT_EQ(df::inflate_text_record(record, 4096), c.slice);
    }
}

TEST(TextRecord, LayoutAndZlibOracle) {
    struct Case {
        const char* name;
        ByteVec slice;
    };
    const std::vector<Case> cases = {
        {"4096 a then bc", [] {
             ByteVec v(4096, 0x61);
             v.push_back(0x62);
             v.push_back(0x63);
             return v;
         }()},
        {"4096 of text", prose(4096, 1)},
        {"4097 of text", prose(4097, 2)},
        {"32768 of text", prose(32768, 3)},
        {"random 9000", random_bytes(9000, 4)},
        {"text then random", [] {
             auto v = prose(4096 * 3, 5);
             auto r = random_bytes(4096 + 5, 6);
             v.insert(v.end(), r.begin(), r.end());
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = df::build_text_record(c.slice);
        ASSERT_GE(record.size(), 36u);
        EXPECT_EQ(to_hex(segment(record, 0, 8)).substr(0, 5), "04 00");
        EXPECT_EQ(to_hex(segment(record, 4, 8)), "02 00 00 09");
        EXPECT_EQ(record[35], 0);
        EXPECT_EQ(qf::get_u16be(record, 2), qf::seal_check(segment(record, 4, record.size())));

        const Head h = head_of(record);
        const std::size_t blocks = (c.slice.size() + 4095) / 4096;
        EXPECT_EQ(h.ends[8], record.size());
        // The model, with the description's exact bits recovered from a fresh build.
        const auto model = quorbel::test::unreverse(segment(record, 36, h.ends[0]));
        std::vector<std::vector<df::Token>> tokens;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t at = b * 4096;
            tokens.push_back(df::tokenize(
                ByteVec(c.slice.begin() + static_cast<std::ptrdiff_t>(at),
                        c.slice.begin() + static_cast<std::ptrdiff_t>(std::min(at + 4096, c.slice.size())))));
        }
        const auto description = df::write_code(df::build_code(tokens));
        ASSERT_EQ(segment(model, 0, description.bytes.size()), description.bytes);
        EXPECT_EQ(h.flags[0], df::pad_count(36, description.bytes.size()));

        for (std::size_t j = 1; j < 9; ++j) {
            SCOPED_TRACE(j);
            const ByteVec text(c.slice.begin() + static_cast<std::ptrdiff_t>(std::min((j - 1) * 4096, c.slice.size())),
                               c.slice.begin() + static_cast<std::ptrdiff_t>(std::min(j * 4096, c.slice.size())));
            const auto piece = segment(record, h.ends[j - 1], h.ends[j]);
            EXPECT_EQ(h.ends[j] % 4, 0u);
            if (j > blocks) {
                EXPECT_EQ(h.ends[j], h.ends[j - 1]);
                EXPECT_EQ(h.flags[j], 0);
                continue;
            }
            const std::uint8_t pad = h.flags[j] & 3;
            if (h.flags[j] & 4) {
                // Stored: the text unreversed, then its pad bytes.
                EXPECT_EQ(segment(piece, 0, piece.size() - pad), text);
                EXPECT_EQ(piece.size(), text.size() + pad);
            } else {
                EXPECT_LT(piece.size() - pad, text.size());
                EXPECT_EQ(quorbel::test::zlib_inflate(description.bytes, description.bits,
                                                      quorbel::test::unreverse(piece)),
                          text);
            }
        }
        EXPECT_EQ(df::inflate_text_record(record, 4096), c.slice);
    }
}

TEST(TextRecord, RoundTrips) {
    for (std::size_t n : {0u, 1u, 2u, 5u, 4095u, 4096u, 4097u, 8192u + 5u, 32767u, 32768u}) {
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE(std::to_string(n) + (kind ? " random" : " text"));
            const ByteVec slice = kind ? random_bytes(n, static_cast<unsigned>(n)) : prose(n, static_cast<unsigned>(n));
            const auto record = df::build_text_record(slice);
            EXPECT_EQ(df::inflate_text_record(record, 4096), slice);
        }
    }
    // A limit far above what a block's bits can give takes no room of its size.
    const ByteVec slice = prose(10000, 3);
    EXPECT_EQ(df::inflate_text_record(df::build_text_record(slice), std::numeric_limits<std::size_t>::max()), slice);
}

TEST(TextRecord, StoredBlocks) {
    // Five bytes the prose never uses cost more than five bytes coded: the block is stored,
    // unreversed, flag 4 + 3 pad bytes.
    auto slice = prose(4096, 11);
    const ByteVec tail = {0x01, 0x02, 0x03, 0x04, 0x05};
    slice.insert(slice.end(), tail.begin(), tail.end());
    const auto record = df::build_text_record(slice);
    const Head h = head_of(record);
    EXPECT_LT(h.flags[1], 4);
    EXPECT_EQ(h.flags[2], 7);
    ASSERT_EQ(h.ends[2] - h.ends[1], 8u);
    EXPECT_EQ(segment(record, h.ends[1], h.ends[1] + 5), tail);
    // A last block of one byte is stored with the filler.
    slice.resize(4097);
    const auto single = df::build_text_record(slice);
    EXPECT_EQ(to_hex(segment(single, single.size() - 4, single.size())),
              to_hex(ByteVec{slice[4096], 0x83, 0x54, 0xCD}));
    EXPECT_EQ(head_of(single).flags[2], 7);
}

TEST(TextRecord, CodedAsLongAsTheTextIsStored) {
    std::string first;
    while (first.size() < 4096) first += "the cat sat on the mat. ";
    first.resize(4096);
    auto slice = bytes_of(first);
    const ByteVec tail = bytes_of("Qc.");
    // With this slice's code the tail codes to exactly 3 bytes.
    const std::vector<std::vector<df::Token>> tokens = {df::tokenize(slice), df::tokenize(tail)};
    ASSERT_EQ(df::encode_block(tokens[1], df::build_code(tokens)).size(), tail.size());
    slice.insert(slice.end(), tail.begin(), tail.end());
    const auto record = df::build_text_record(slice);
    const Head h = head_of(record);
    EXPECT_EQ(h.flags[2], 4 + df::pad_count(h.ends[1], 3));
    EXPECT_EQ(segment(record, h.ends[1], h.ends[1] + 3), tail);
    EXPECT_EQ(df::inflate_text_record(record, 4096), slice);
}

TEST(TextRecord, MixedCorpusRoundTrips) {
    // 1 MB of prose, random bytes, runs and short repeats, in slices of 0x8000.
    ByteVec corpus;
    std::mt19937 rng(77);
    while (corpus.size() < (1u << 20)) {
        const std::size_t n = 1 + rng() % 20000;
        ByteVec part;
        switch (rng() % 4) {
            case 0: part = prose(n, static_cast<unsigned>(rng())); break;
            case 1: part = random_bytes(n % 3000 + 1, static_cast<unsigned>(rng())); break;
            case 2: part.assign(n, static_cast<std::uint8_t>(rng())); break;
            default:
                for (std::size_t i = 0; i < n; ++i) part.push_back(static_cast<std::uint8_t>("abcab"[i % 5] + (i / 700) % 3));
        }
        corpus.insert(corpus.end(), part.begin(), part.end());
    }
    corpus.resize(1u << 20);
    for (std::size_t at = 0; at < corpus.size(); at += df::TEXT_SLICE) {
        SCOPED_TRACE(at);
        const ByteVec slice = segment(corpus, at, std::min(corpus.size(), at + df::TEXT_SLICE));
        EXPECT_EQ(df::inflate_text_record(df::build_text_record(slice), 4096), slice);
    }
}

// Records compressed one after another in one scratch, or by threads that each keep one, are
// byte for byte the records compressed alone: the slices repeat earlier ones (a match into a
// previous record's text would be found first) and shrink after long ones.
TEST(TextRecord, SharedScratchWritesTheSameRecords) {
    ByteVec text;
    const ByteVec a = prose(df::TEXT_SLICE, 5);
    for (const ByteVec& part : {a, a, segment(a, 0, 5000), segment(a, 0, 5000), random_bytes(2, 9)}) {
        ByteVec slice = part;
        slice.resize(df::TEXT_SLICE, 'x');
        text.insert(text.end(), slice.begin(), slice.end());
    }
    text.resize(text.size() - df::TEXT_SLICE + 700);  // the last slice short
    const std::size_t count = (text.size() + df::TEXT_SLICE - 1) / df::TEXT_SLICE;
    std::vector<qf::SealedRecord> alone;
    df::RecordScratch shared;
    std::vector<qf::SealedRecord> in_turn;
    for (std::size_t i = 0; i < count; ++i) {
        const ByteVec slice = segment(text, i * df::TEXT_SLICE, std::min(text.size(), (i + 1) * df::TEXT_SLICE));
        alone.push_back(df::build_text_record(slice));
        in_turn.push_back(df::build_text_record(slice, shared));
        ASSERT_EQ(df::inflate_text_record(alone.back(), 4096), slice);
    }
    EXPECT_EQ(in_turn, alone);
    std::vector<qf::SealedRecord> batch(count);
    df::build_text_records(text, batch, nullptr, &shared);
    EXPECT_EQ(batch, alone);
    qf::WorkerPool pool(3);
    std::vector<qf::SealedRecord> threaded(count);
    df::build_text_records(text, threaded, &pool);
    EXPECT_EQ(threaded, alone);
}

TEST(TextRecord, OneBlockRecord) {
    const auto text = prose(3000, 21);
    const std::vector<std::vector<df::Token>> tokens = {df::tokenize(text)};
    const auto code = df::build_code(tokens);
    auto model = df::pad4(df::write_code(code).bytes, 36).bytes;
    df::reverse_words(model);
    auto block = df::pad4(df::encode_block(tokens[0], code), 36 + model.size()).bytes;
    df::reverse_words(block);
    const auto record = df::text_record(model, block);
    const Head h = head_of(record);
    EXPECT_EQ(h.ends[0], 36 + model.size());
    for (std::size_t j = 1; j < 9; ++j) EXPECT_EQ(h.ends[j], record.size());
    EXPECT_EQ(h.flags, ByteVec(9, 0));
    EXPECT_EQ(record[1], qf::RecordKind::TEXT);
    EXPECT_EQ(df::inflate_text_record(record, 4096), text);
}

TEST(InflateTextRecord, RefusesFaultyRecords) {
    const auto slice = prose(4096 * 2, 31);
    const auto record = df::build_text_record(slice);
    ASSERT_EQ(df::inflate_text_record(record, 4096), slice);
    EXPECT_EQ(df::inflate_text_record(record, 4095), std::nullopt);

    const auto with = [&](std::size_t at, std::uint8_t value) {
        auto r = record;
        r[at] = value;
        return r;
    };
    const auto with_end = [&](std::size_t j, std::size_t offset) {
        auto r = record;
        qf::set_u16be(r, 8 + 2 * j, static_cast<std::uint16_t>(offset / 4));
        return r;
    };
    const Head h = head_of(record);
    struct Case {
        const char* name;
        ByteVec record;
    };
    const std::vector<Case> cases = {
        {"byte 1 not 0", with(1, 0x01)},
        {"byte 0 not 4", with(0, 0x05)},
        {"N = 10", with(7, 10)},
        {"N = 2", with(7, 2)},
        {"too short", segment(record, 0, 7)},
        {"model end before the head", with_end(0, 32)},
        {"model end past the record", with_end(0, record.size() + 4)},
        {"block end before its start", with_end(1, h.ends[0] - 4)},
        {"block end past the record", with_end(2, record.size() + 4)},
        {"cut inside the blocks", segment(record, 0, record.size() - 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(df::inflate_text_record(c.record, 4096), std::nullopt);
    }
    // A stored block holding more than max bytes.
    EXPECT_EQ(df::inflate_text_record(df::build_text_record(bytes_of("a")), 0), std::nullopt);
    // The check is not looked at.
    EXPECT_EQ(df::inflate_text_record(with(2, static_cast<std::uint8_t>(record[2] ^ 0xFF)), 4096), slice);
}

TEST(InflateTextRecord, ModelOnlyRecord) {
    // N = 3: one segment, the model; the text is empty once the code is read.
    auto record = df::build_text_record(bytes_of("hello hello"));
    const std::size_t model_len = std::size_t{qf::get_u16be(record, 8)} * 4 - 36;
    ByteVec small = {0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03};
    qf::put_u16be(small, static_cast<std::uint16_t>((12 + model_len) / 4));
    small.push_back(0);
    small.push_back(0);
    small.insert(small.end(), record.begin() + 36, record.begin() + 36 + static_cast<std::ptrdiff_t>(model_len));
    EXPECT_EQ(df::inflate_text_record(small, 4096), ByteVec{});
    // A broken model fails even with no block: all code-length lengths zero.
    ByteVec zero_model = small;
    std::fill(zero_model.begin() + 12, zero_model.end(), 0);
    EXPECT_EQ(df::inflate_text_record(zero_model, 4096), std::nullopt);
}

TEST(InflateTextRecord, SurvivesDamagedRecords) {
    // Every kind of damage answers a text or nothing, never a fault (ASan watches the reads).
    std::vector<ByteVec> bases = {df::build_text_record(prose(32768, 41)), df::build_text_record(random_bytes(5000, 42)),
                                  df::build_text_record(bytes_of("abcabcabcabc"))};
    std::mt19937 rng(43);
    std::size_t decoded = 0;
    for (const auto& base : bases) {
        for (std::size_t cut = 0; cut < base.size(); cut += 1 + cut / 8) {
            (void)df::inflate_text_record(segment(base, 0, cut), 4096);
        }
        for (int round = 0; round < 300; ++round) {
            auto r = base;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                const std::size_t at = rng() % std::min<std::size_t>(r.size(), round % 2 ? r.size() : 128);
                r[at] = static_cast<std::uint8_t>(rng());
            }
            if (auto text = df::inflate_text_record(r, 4096)) {
                ++decoded;
                EXPECT_LE(text->size(), 8u * 4096u);
            }
        }
    }
    SUCCEED() << decoded << " damaged records still decoded";
}

namespace {

// A bit stream written least significant bit first, as records hold it.
struct BitSink {
    ByteVec bytes;
    std::size_t count = 0;
    void put(std::uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i, ++count) {
            if (count % 8 == 0) bytes.push_back(0);
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1u) << (count % 8)));
        }
    }
    // The stream as a record piece: zero-filled to whole words, each word reversed.
    [[nodiscard]] ByteVec piece() const {
        ByteVec out = bytes;
        out.resize((out.size() + 3) / 4 * 4, 0);
        return quorbel::test::unreverse(out);
    }
};

// A hand-made code: the description with every length written plainly (the code-length
// code gives each of its 19 symbols 5 bits), and blocks written symbol by symbol.
struct HandCode {
    ByteVec lit = ByteVec(288, 9);
    ByteVec dist = ByteVec(32, 5);

    void cl_symbol(BitSink& m, unsigned s) const { m.put(df::canonical_codes(ByteVec(19, 5))[s], 5); }
    [[nodiscard]] BitSink model_head() const {
        BitSink m;
        m.put(static_cast<std::uint32_t>(lit.size() - 257), 5);
        m.put(static_cast<std::uint32_t>(dist.size() - 1), 5);
        m.put(15, 4);
        for (int k = 0; k < 19; ++k) m.put(5, 3);
        return m;
    }
    [[nodiscard]] BitSink model() const {
        BitSink m = model_head();
        for (auto l : lit) cl_symbol(m, l);
        for (auto l : dist) cl_symbol(m, l);
        return m;
    }
    void sym(BitSink& b, unsigned s) const { b.put(df::canonical_codes(lit)[s], lit[s]); }
    void dsym(BitSink& b, unsigned s) const { b.put(df::canonical_codes(dist)[s], dist[s]); }
    // 'a', 'b', a match of 3 at distance 1, the end: "abbbb".
    [[nodiscard]] BitSink abbbb() const {
        BitSink b;
        sym(b, 'a');
        sym(b, 'b');
        sym(b, 257);
        dsym(b, 0);
        sym(b, 256);
        return b;
    }
};

ByteVec hand_record(const BitSink& model, const BitSink& block) { return df::text_record(model.piece(), block.piece()); }

}  // namespace

TEST(InflateTextRecord, LenientAndStrictForms) {
    const HandCode hand;  // its literal/length code fills 288 of 512 nine-bit codes
    struct Case {
        const char* name;
        ByteVec record;
        std::size_t max;
        std::optional<ByteVec> text;
    };
    std::vector<Case> cases;
    cases.push_back({"incomplete codes", hand_record(hand.model(), hand.abbbb()), 4096, bytes_of("abbbb")});
    cases.push_back({"block at max", hand_record(hand.model(), hand.abbbb()), 5, bytes_of("abbbb")});
    cases.push_back({"block past max", hand_record(hand.model(), hand.abbbb()), 4, std::nullopt});
    {
        BitSink b;
        hand.sym(b, 'a');
        hand.sym(b, 286);
        cases.push_back({"length symbol 286", hand_record(hand.model(), b), 4096, std::nullopt});
    }
    {
        BitSink b;
        hand.sym(b, 'a');
        hand.sym(b, 257);
        hand.dsym(b, 30);
        cases.push_back({"distance symbol 30", hand_record(hand.model(), b), 4096, std::nullopt});
    }
    {
        BitSink b;
        hand.sym(b, 'a');
        hand.sym(b, 257);
        hand.dsym(b, 1);  // distance 2, one byte out
        cases.push_back({"distance beyond the block", hand_record(hand.model(), b), 4096, std::nullopt});
    }
    {
        BitSink m = hand.model_head();
        hand.cl_symbol(m, 16);
        m.put(0, 2);
        for (std::size_t k = 3; k < 320; ++k) hand.cl_symbol(m, 9);
        cases.push_back({"repeat with nothing before", hand_record(m, hand.abbbb()), 4096, std::nullopt});
    }
    {
        // The last distance length comes from a run of 138 zeros: the surplus is ignored.
        BitSink m = hand.model_head();
        for (auto l : hand.lit) hand.cl_symbol(m, l);
        for (int k = 0; k < 31; ++k) hand.cl_symbol(m, 5);
        hand.cl_symbol(m, 18);
        m.put(127, 7);
        cases.push_back({"repeat past the lengths", hand_record(m, hand.abbbb()), 4096, bytes_of("abbbb")});
    }
    {
        HandCode over = hand;
        over.lit.assign(288, 8);
        cases.push_back({"over-full code", hand_record(over.model(), hand.abbbb()), 4096, std::nullopt});
    }
    {
        // End of block is the code 00: sixteen 10-bit literals fill five words exactly, and the
        // end is read from the zero bits past the segment.
        HandCode tail = hand;
        tail.lit.assign(288, 10);
        tail.lit[256] = 2;
        BitSink b;
        for (int k = 0; k < 16; ++k) tail.sym(b, 'a');
        ASSERT_EQ(b.count, 160u);
        cases.push_back({"end read past the segment", hand_record(tail.model(), b), 4096, ByteVec(16, 'a')});
    }
    {
        // Zero bits are the literal 0 here: they run on until more than 32 bits past the end.
        BitSink b;
        hand.sym(b, 'a');
        cases.push_back({"no end within 32 bits", hand_record(hand.model(), b), 4096, std::nullopt});
    }
    // The same faults and limits met after a long run of plain symbols and well before the
    // segment's end, where the decoder goes a faster way: each is judged as it is alone.
    const auto after_run = [&](const std::function<void(BitSink&)>& rest) {
        BitSink b;
        for (int k = 0; k < 64; ++k) hand.sym(b, 'a');
        rest(b);
        for (int k = 0; k < 32; ++k) hand.sym(b, 'z');  // never read
        return hand_record(hand.model(), b);
    };
    const auto end = [&](BitSink& b) { hand.sym(b, 256); };
    // A match, then the end.
    const auto match = [&](unsigned length_symbol, unsigned distance_symbol, std::uint32_t extra, unsigned bits) {
        return after_run([=, &hand](BitSink& b) {
            hand.sym(b, length_symbol);
            hand.dsym(b, distance_symbol);
            b.put(extra, bits);
            hand.sym(b, 256);
        });
    };
    const ByteVec a64(64, 'a');
    cases.push_back({"run, the end", after_run(end), 4096, a64});
    cases.push_back({"run at max", after_run(end), 64, a64});
    cases.push_back({"run past max", after_run(end), 63, std::nullopt});
    cases.push_back({"run, length symbol 286", after_run([&](BitSink& b) { hand.sym(b, 286); }), 4096, std::nullopt});
    cases.push_back({"run, distance symbol 30", match(257, 30, 0, 0), 4096, std::nullopt});
    // Distance symbol 11 is 49 and 4 extra bits, 12 is 65 and 5 extra bits.
    cases.push_back({"run, a match from its first byte", match(257, 11, 15, 4), 4096, ByteVec(67, 'a')});
    cases.push_back({"run, a match from before it", match(257, 12, 0, 5), 4096, std::nullopt});
    // Length symbol 264 is 10.
    cases.push_back({"run, a match up to max", match(264, 0, 0, 0), 74, ByteVec(74, 'a')});
    cases.push_back({"run, a match past max", match(264, 0, 0, 0), 73, std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(df::inflate_text_record(c.record, c.max), c.text);
    }
}

TEST(TextRecordDecoders, EveryRoomAroundTheText) {
    // Sixteen letters, then twenty units of two literals and a match: 10, 20 and 5 bytes from
    // 16 back and 5 bytes from 3 back, 256 bytes in all. The matches meet every end of room
    // from 200 to 270 bytes in the middle of their copies, in both decoders, well before the
    // segment's end.
    struct Match {
        unsigned length_symbol;
        std::uint32_t length_extra;  // bits
        unsigned length_bits;
        unsigned distance_symbol;
        std::uint32_t distance_extra;
        unsigned distance_bits;
        std::size_t length;
        std::size_t distance;
    };
    // Length symbols 264 (10), 269 (19 + 2 bits), 259 (5); distance symbols 7 (13 + 2 bits), 2 (3).
    const Match matches[] = {
        {264, 0, 0, 7, 3, 2, 10, 16},
        {269, 1, 2, 7, 3, 2, 20, 16},
        {259, 0, 0, 7, 3, 2, 5, 16},
        {259, 0, 0, 2, 0, 0, 5, 3},
    };
    const HandCode hand;
    BitSink b;
    std::string text = "abcdefghijklmnop";
    for (const char c : text) hand.sym(b, static_cast<unsigned char>(c));
    for (int u = 0; u < 20; ++u) {
        const Match& m = matches[u % 4];
        hand.sym(b, 'x');
        hand.sym(b, 'y');
        text += "xy";
        hand.sym(b, m.length_symbol);
        b.put(m.length_extra, m.length_bits);
        hand.dsym(b, m.distance_symbol);
        b.put(m.distance_extra, m.distance_bits);
        for (std::size_t k = 0; k < m.length; ++k) text += text[text.size() - m.distance];
    }
    hand.sym(b, 256);
    for (int k = 0; k < 32; ++k) hand.sym(b, 'z');  // never read
    const ByteVec model = hand.model().piece();
    const ByteVec block = b.piece();
    const ByteVec record = df::text_record(model, block);
    ASSERT_EQ(text.size(), 256u);

    const auto tables = qf::reader::decode_table(model);
    ASSERT_TRUE(tables.has_value());
    for (std::size_t room = 200; room <= 270; ++room) {
        SCOPED_TRACE(room);
        // The window is exactly as large as the room: a write past it is an overflow.
        ByteVec window(room);
        const auto n = qf::reader::decode_block(*tables, block, window, "over");
        const auto lenient = df::inflate_text_record(record, room);
        if (room >= text.size()) {
            ASSERT_EQ(n, text.size());
            EXPECT_EQ(std::string(window.begin(), window.begin() + 256), text);
            EXPECT_EQ(lenient, bytes_of(text));
        } else {
            ASSERT_FALSE(n.has_value());
            EXPECT_EQ(n.error(), qf::ReadError::damaged("over"));
            EXPECT_EQ(lenient, std::nullopt);
        }
    }
}
