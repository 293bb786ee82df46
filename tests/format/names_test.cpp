#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "format/name_record_reader.hpp"
#include "quorbel_format/deflate.hpp"
#include "quorbel_format/names.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace names = quorbel_format::names;
using quorbel::test::bytes_of;
using quorbel::test::ChunkForm;
using quorbel::test::hex;
using quorbel::test::read_chunk;
using quorbel::test::read_name_record;
using quorbel::test::to_hex;

namespace {

qf::Bytes name_string(const qf::Bytes& name) {
    qf::Bytes out;
    names::push_name(out, name);
    return out;
}

qf::Bytes encode(std::uint8_t charset, std::string_view text) {
    qf::Bytes out;
    names::encode_text(charset, text, out);
    return out;
}

}  // namespace

TEST(NameString, LengthForms) {
    EXPECT_EQ(to_hex(name_string({})), "00 00");
    EXPECT_EQ(to_hex(name_string(bytes_of("ab"))), "02 61 62 00");

    const qf::Bytes n127(127, 'x');
    auto s = name_string(n127);
    ASSERT_EQ(s.size(), 129u);
    EXPECT_EQ(s[0], 127);
    EXPECT_EQ(s.back(), 0);

    const qf::Bytes n128(128, 'x');
    s = name_string(n128);
    ASSERT_EQ(s.size(), 131u);
    EXPECT_EQ(to_hex(qf::Bytes(s.begin(), s.begin() + 3)), "80 80 78");
    EXPECT_EQ(s.back(), 0);

    qf::Bytes n40000(40000, 'x');
    n40000[32766] = 'a';
    n40000[32767] = 'b';  // the first byte past the kept part
    s = name_string(n40000);
    ASSERT_EQ(s.size(), 2u + 32767u + 1u);
    EXPECT_EQ(s[0], 0xFF);
    EXPECT_EQ(s[1], 0xFF);
    EXPECT_EQ(s[2 + 32766], 'a');
    EXPECT_EQ(s.back(), 0);
}

TEST(NameKey, KnownKeys) {
    EXPECT_EQ(names::name_key({}), 0xFFFF);
    EXPECT_EQ(names::name_key(bytes_of("abc")), 0xBE3D);
    EXPECT_EQ(names::name_key(bytes_of("a")), 0x41BC);
}

TEST(Chunks, KeyedPlainLayouts) {
    const std::vector<names::CountedName> two = {{bytes_of("ab"), 2}, {bytes_of("c"), 1}};
    EXPECT_EQ(to_hex(names::keyed_chunk(8, two, std::nullopt)),
              to_hex(hex("08 00 00 02 | 00 03 00 00 | 00 02 00 01 | 02 61 62 00 | 01 63 00")));

    const std::vector<names::CountedName> one = {{bytes_of("x"), 5}};
    EXPECT_EQ(to_hex(names::keyed_chunk(12, one, names::KeyRange{0x1234, 0xABCD})),
              to_hex(hex("0C 00 00 01 | 12 34 AB CD | 00 05 00 00 | 00 05 | 01 78 00")));

    // Counts are written as their low 16 bits, their sum modulo 65536.
    const std::vector<names::CountedName> big = {{bytes_of("a"), 0xFFFF}, {bytes_of("b"), 0x10002}};
    EXPECT_EQ(to_hex(names::keyed_chunk(8, big, std::nullopt)),
              to_hex(hex("08 00 00 02 | 00 01 00 00 | FF FF 00 02 | 01 61 00 | 01 62 00")));

    const std::vector<qf::Bytes> plain = {{}, bytes_of("a")};
    EXPECT_EQ(to_hex(names::plain_chunk(plain)), to_hex(hex("04 00 00 02 | 00 00 | 01 61 00")));
}

TEST(Chunks, TypeAndRangeMustAgree) {
    qf::SilentInternalErrors quiet;
    EXPECT_THROW((void)names::keyed_chunk(12, {}, std::nullopt), qf::InternalError);
    EXPECT_THROW((void)names::keyed_chunk(8, {}, names::KeyRange{}), qf::InternalError);
}

TEST(EncodeText, Charsets) {
    struct Case {
        std::uint8_t charset;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {0, "\xE2\x82\xAC", "3F"},             // euro sign: not in Latin-1
        {1, "\xE2\x82\xAC", "80"},
        {2, "\xE2\x82\xAC", "E2 82 AC"},
        {0, "\xC3\xA9", "E9"},                 // U+00E9
        {1, "\xC3\xA9", "E9"},
        {2, "\xC3\xA9", "C3 A9"},
        {0, "\xC4\x80", "3F"},                 // U+0100
        {1, "\xC4\x80", "3F"},
        {2, "\xC4\x80", "C4 80"},
        {1, "\xC2\x81", "81"},                 // a C1 control windows-1252 keeps
        {1, "\xC2\x80", "3F"},                 // one it does not
        {0, "a\xF0\x9F\x98\x80z", "61 3F 7A"}, // one "?" per character, not per byte
        {0, "a\xFFz", "61 3F 7A"},             // a stray byte
        {2, "a\xFFz", "61 FF 7A"},             // copied as it is
        {7, "\xC3\xA9", "C3 A9"},              // any other charset byte: UTF-8
        {0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.charset) + " " + to_hex(bytes_of(c.text)));
        EXPECT_EQ(to_hex(encode(c.charset, c.text)), c.want);
    }
    qf::Bytes out = bytes_of("x");
    names::encode_text(0, "y", out);
    EXPECT_EQ(to_hex(out), "78 79") << "appends";
}

namespace {

// 256 bytes, every value once: no match, so a code of 8 and 9-bit lengths that cannot
// make the chunk shorter.
qf::Bytes all_byte_values() {
    qf::Bytes out(256);
    std::iota(out.begin(), out.end(), std::uint8_t{0});
    return out;
}

}  // namespace

TEST(NameRecord, StoredAndCodedChunks) {
    const qf::Bytes hard = all_byte_values();
    const qf::Bytes thirteen(hard.begin() + 40, hard.begin() + 53);
    const qf::Bytes repetitive(200, 'a');
    const qf::Bytes header = hex("0C 00 11 11 22 22 33 33 44 44");
    const std::vector<std::vector<qf::Bytes>> levels = {{hard, thirteen}, {repetitive}};
    const auto record = names::write_name_record(0x0F, header, levels);
    const auto read = read_name_record(record, 10, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, 0x0F);
    EXPECT_EQ(read->header, header);
    EXPECT_EQ(read->chunk_counts, (std::vector<std::uint8_t>{2, 1}));
    EXPECT_EQ(read->levels, levels);

    // A raw length that is a multiple of 4 is always coded, here longer than the raw bytes.
    EXPECT_EQ(read->chunk_words[0][0] % 4, 0);
    EXPECT_GT(read->chunk_words[0][0], 256);
    // A chunk that does not shrink is stored: its word is its raw length, it takes 16 bytes,
    // unreversed.
    EXPECT_EQ(read->chunk_words[0][1], 13);
    EXPECT_EQ(read->chunk_offsets[1][0] - read->chunk_offsets[0][1], 16u + read->model_words[1]);
    const std::size_t at = read->chunk_offsets[0][1];
    EXPECT_EQ(qf::Bytes(record.begin() + static_cast<std::ptrdiff_t>(at), record.begin() + static_cast<std::ptrdiff_t>(at + 16)),
              qf::deflate::pad4(thirteen, at).bytes);
    // A chunk that shrinks is coded.
    EXPECT_EQ(read->chunk_words[1][0] % 4, 0);
    EXPECT_LT(read->chunk_words[1][0], 200);
}

TEST(NameRecord, ZeroByteAfterOddCounts) {
    const std::vector<std::vector<qf::Bytes>> three = {{bytes_of("doc")}, {}, {bytes_of("x")}};
    const qf::Bytes h12 = hex("10 00 00 00 00 00 00 01 00 00 00 02");
    const auto targets = names::write_name_record(0x10, h12, three);
    // seal, header, 3 counts, a zero byte, then 3 + 2 length words: the pieces start at 32.
    EXPECT_EQ(to_hex(qf::Bytes(targets.begin() + 16, targets.begin() + 20)), "01 00 01 00");
    ASSERT_TRUE(read_name_record(targets, 12, 3));

    const std::vector<std::vector<qf::Bytes>> two = {{bytes_of("page")}, {bytes_of("x")}};
    const qf::Bytes h10 = hex("0C 00 00 01 00 02 00 03 00 04");
    const auto exports = names::write_name_record(0x0F, h10, two);
    // seal, header, 2 counts, then at once the length word of level 0's description.
    EXPECT_EQ(exports[14], 1);
    EXPECT_EQ(exports[15], 1);
    const auto read = read_name_record(exports, 10, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(qf::get_u16be(exports, 16), read->model_words[0]);
    EXPECT_EQ(read->levels, two);
}

// Name records written one after another in one scratch are the records written alone, and
// the leaves numbered without records are those numbered with them: the second record repeats
// the first one's names (a match into the previous record would be found first), the third
// has fewer and shorter chunks.
TEST(NameRecord, SharedScratchWritesTheSameRecords) {
    const qf::Bytes h10 = hex("0C 00 00 01 00 02 00 03 00 04");
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "chapter-" + std::to_string(i) + "/";
    const qf::Bytes long_name = bytes_of(long_text);
    const std::vector<std::vector<std::vector<qf::Bytes>>> records = {
        {{long_name, bytes_of("index")}, {long_name, long_name}},
        {{long_name, bytes_of("index")}, {long_name, long_name}},
        {{bytes_of("a")}, {}}};
    qf::deflate::RecordScratch shared;
    for (const auto& levels : records) {
        EXPECT_EQ(names::write_name_record(0x0F, h10, levels, shared), names::write_name_record(0x0F, h10, levels));
    }
    std::vector<names::ExternalKey> keys;
    for (int i = 0; i < 3000; ++i) {
        keys.push_back(*names::parse_key(bytes_of("ext:wOther\x01" + long_text +
                                                  std::to_string(i % 200) + "\x01" + "a" + std::to_string(i))));
    }
    const std::vector<std::string> documents;
    const names::NameTables built = names::build_tables(documents, keys, names::Charset::WINDOWS_1252);
    ASSERT_GT(built.records.size(), 1u);
    EXPECT_EQ(names::build_tables(documents, keys, names::Charset::WINDOWS_1252, &shared).records, built.records);
    const names::NameTables leaves = names::build_tables(documents, keys, names::Charset::WINDOWS_1252, nullptr);
    EXPECT_TRUE(leaves.records.empty());
    EXPECT_EQ(leaves.leaves, built.leaves);
}

TEST(NameRecord, EmptyLevelsStillHaveADescription) {
    const std::vector<std::vector<qf::Bytes>> levels = {{}, {}};
    const auto record = names::write_name_record(0x0F, hex("0C 00 00 00 00 00 00 00 00 00"), levels);
    const auto read = read_name_record(record, 10, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chunk_counts, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_GT(read->model_words[0], 0);
}

TEST(NameRecord, ChunksOfRealNamesRoundTrip) {
    std::vector<names::CountedName> pages;
    std::vector<qf::Bytes> anchors;
    for (int i = 0; i < 300; ++i) {
        pages.push_back({bytes_of("docs/chapter-" + std::to_string(i) + ".html"), static_cast<std::uint32_t>(i % 7)});
        anchors.push_back(bytes_of("section" + std::to_string(i * 13)));
    }
    const std::span<const names::CountedName> all(pages);
    const std::vector<std::vector<qf::Bytes>> levels = {
        {names::keyed_chunk(8, all.first(150), std::nullopt), names::keyed_chunk(8, all.subspan(150), std::nullopt)},
        {names::keyed_chunk(8, all.first(1), std::nullopt)},
        {names::plain_chunk(anchors), names::plain_chunk(std::span(anchors).first(3))},
    };
    const auto record = names::write_name_record(0x10, hex("10 00 00 00 00 00 00 00 00 00 01 2B"), levels);
    const auto read = read_name_record(record, 12, 3);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->levels, levels);
    const auto chunk = read_chunk(read->levels[0][1], ChunkForm::Keyed);
    ASSERT_EQ(chunk.names.size(), 150u);
    EXPECT_EQ(chunk.names.front(), "docs/chapter-150.html");
    EXPECT_EQ(chunk.numbers.front(), 150u % 7);
}

TEST(NameRecord, ChunkOfOneVeryLongName) {
    // A chunk longer than 32769 bytes: its matches must stay within reach.
    qf::Bytes name;
    for (int i = 0; name.size() < 40000; ++i) {
        const auto part = bytes_of(std::to_string(i * 7919 % 1000) + "/");
        name.insert(name.end(), part.begin(), part.end());
    }
    const std::vector<qf::Bytes> one = {name};
    const std::vector<std::vector<qf::Bytes>> levels = {{}, {}, {names::plain_chunk(one)}};
    const auto record = names::write_name_record(0x10, hex("10 00 00 00 00 00 00 00 00 00 00 00"), levels);
    const auto read = read_name_record(record, 12, 3);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->levels, levels);
}

TEST(NameRecord, WholeRecordWithAStoredChunk) {
    // Level 0: 30 distinct bytes, "ABC" and "DEFG". The level's code gives each of the 30
    // bytes 5 bits and the end of a chunk 4: "ABC" codes to 19 bits, no shorter than its 3
    // bytes, and is stored; "DEFG" codes to 3 bytes. Level 1 is empty.
    qf::Bytes distinct;
    for (std::uint8_t b = 0x40; b < 0x5E; ++b) distinct.push_back(b);
    const std::vector<std::vector<qf::Bytes>> levels = {{distinct, bytes_of("ABC"), bytes_of("DEFG")}, {}};
    const auto record = names::write_name_record(0x0F, hex("0C 00 00 01 00 02 00 03 00 04"), levels);
    EXPECT_EQ(to_hex(record), to_hex(hex("04 0F 2C 0F "                     // seal
                                         "0C 00 00 01 00 02 00 03 00 04 "  // header
                                         "03 00 "                          // chunks per level
                                         "00 10 00 14 00 03 00 04 "        // level 0: description, chunks
                                         "00 0C "                          // level 1: description
                                         "00 00 "                          // to record offset 28
                                         // level 0: description
                                         "00 20 78 20 00 02 08 00 9B 6D ED 56 06 DC 6B FD "
                                         // the 30 bytes, coded
                                         "B8 CA 13 08 EB 1B 4A 90 97 29 88 7C 6B 98 FA DA 00 3E FB 9F "
                                         "41 42 43 03 "  // "ABC" as it is, pad byte 42 ^ 41
                                         "85 09 0B 8C "  // "DEFG": 8C 0B 09, pad 09 ^ 8C, reversed
                                         // level 1: description
                                         "00 10 38 20 00 00 00 00 20 35 7F C2")));
    const auto read = read_name_record(record, 10, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->levels, levels);
}
