/*
 * Checks reading byte ranges of compressed text from a database file: exact bytes for good input,
 * an exact error string for damaged input. Whole texts are encoded by text_records, while Bits,
 * model and record_of build records where a case needs control of single bits. Both kinds pass
 * through database and document to range, which gives text or error message as one string, so both
 * compare alike. A block is 4096 bytes of text and a full record eight blocks, so boundaries lie
 * at multiples of 4096 and 32768. The cache tests tell a cached block from a decoded one by
 * records_decoded, so their call order matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/text_record.hpp"
#include "format/read_fixture.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
using quorbel::test::database;
using quorbel::test::document;
using quorbel::test::mixed_text;
using quorbel::test::range;
using quorbel::test::text_records;
using quorbel::test::bytes_of;
using quorbel::test::hex;

namespace {

// Bits in the order of a text record's stream: each 32-bit word filled from its least
// significant bit, stored big-endian.
class Bits {
public:
    // A number of n bits, least significant bit first (extra bits, fields).
    Bits& put(std::uint32_t value, unsigned n) {
        // The bit order is what separates this from code(): put(6, 3) appends 0, 1, 1, while
        // code(6, 3) appends 1, 1, 0.
        for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1);
        return *this;
    }
    // A Huffman code of n bits, most significant bit first.
    Bits& code(std::uint32_t value, unsigned n) {
        // The test compares before it decrements, so i runs from n - 1 down to 0 and the unsigned
        // counter never wraps inside the body.
        for (unsigned i = n; i-- > 0;) bit((value >> i) & 1);
        return *this;
    }
    // Gives whole words only. Unused high bits of the last word stay 0, so the size is a multiple
    // of 4 bytes, which the segment ends in record_of rely on.
    [[nodiscard]] qf::Bytes bytes() const {
        qf::Bytes out;
        for (const std::uint32_t w : words_) qf::put_u32be(out, w);
        return out;
    }

private:
    void bit(std::uint32_t b) {
        // A zero word is added before its first bit, so back() exists and the OR sets nothing but
        // the new bit. The bits 1, 0, 0 give the word 1, stored as 00 00 00 01.
        if (count_ % 32 == 0) words_.push_back(0);
        words_.back() |= b << (count_ % 32);
        ++count_;
    }
    std::vector<std::uint32_t> words_;
    // Bits appended so far; words_ holds count_ / 32 words, rounded up.
    std::size_t count_ = 0;
};

// The code of these tests: END (256) "0", 'a' "10", 'b' "110", length 3 (257) "111"; one
// distance code, distance 1 "0".
Bits& end_code(Bits& b) { return b.code(0, 1); }
Bits& a_code(Bits& b) { return b.code(2, 2); }
Bits& b_code(Bits& b) { return b.code(6, 3); }
// Copies the previous byte three times, so it needs a byte before it in the block: 'a' and one
// match give "aaaa".
Bits& match3(Bits& b) { return b.code(7, 3).code(0, 1); }

// Its description: 258 literal/length and 1 distance lengths, written with the code-length
// code 1 "00", 2 "01", 3 "10", 18 "11".
qf::Bytes model() {
    Bits b;
    // The fields hold their counts less a base: 1 + 257 = 258, 0 + 1 = 1 and 14 + 4 = 18.
    b.put(1, 5).put(0, 5).put(14, 4);  // HLIT 258, HDIST 1, HCLEN 18
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    for (const unsigned l : {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 2}) b.put(l, 3);
    // Symbol 18 stands for 11 zeros plus a 7-bit number: 11 + 86 = 97. One repeat reaches 11 + 127
    // = 138 at most, so the 157 zeros from 99 to 255 take two.
    b.code(3, 2).put(86, 7);   // 0-96: 97 zeros
    b.code(1, 2);              // 97 'a': 2
    b.code(2, 2);              // 98 'b': 3
    b.code(3, 2).put(127, 7);  // 99-236: 138 zeros
    b.code(3, 2).put(8, 7);    // 237-255: 19 zeros
    b.code(0, 2);              // 256 end: 1
    b.code(2, 2);              // 257 length 3: 3
    b.code(0, 2);              // distance 0: 1
    // The lengths must add up to what the counts announce: 97 + 1 + 1 + 138 + 19 + 1 + 1 = 258,
    // and 1 for the distance. The 105 bits fill four words, 16 bytes.
    return b.bytes();
}

// A text record of head length `words`: 04 00, check, 02 00, the length, the segment ends in
// 4-byte units, one flag byte per segment, zeros to the end of the head, then the segments.
qf::Bytes record_of(std::uint16_t words, const std::vector<qf::Bytes>& segments, const std::vector<std::uint8_t>& flags) {
    // After the 8 fixed bytes, each segment takes 3 bytes of head, 2 for its end and 1 for its
    // flag. 9 words give 28 / 3 = 9 segments, the model and eight blocks; 4 words give 2, and 3
    // words the model alone. Fewer than 2 words would wrap the unsigned subtraction.
    const std::size_t k = (4u * words - 8) / 3;
    qf::Bytes r = hex("04 00 00 00 02 00");
    qf::put_u16be(r, words);
    std::size_t end = 4u * words;
    for (std::size_t j = 0; j < k; ++j) {
        // Places without a segment repeat the last end and so describe empty segments. With words
        // = 9, a 16-byte model and one 4-byte block, the ends are 52 / 4 = 13, then 14 eight
        // times. Segment sizes must be multiples of 4, or the division loses bytes.
        if (j < segments.size()) end += segments[j].size();
        qf::put_u16be(r, static_cast<std::uint16_t>(end / 4));
    }
    for (std::size_t j = 0; j < k; ++j) r.push_back(j < flags.size() ? flags[j] : 0);
    // For 9 words the fields end at byte 35, and one zero fills the head to 36, where the first
    // segment starts.
    r.resize(4u * words, 0);
    for (const auto& s : segments) qf::put_bytes(r, s);
    return r;
}

}  // namespace

TEST(TextRange, WrittenTextReadsBack) {
    const std::string text = mixed_text(100000);  // four records, the last one partly filled
    const qf::Document doc = document(database(static_cast<std::uint32_t>(text.size()), text_records(text)));
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
    };
    // Record boundaries lie at 32768, 65536 and 98304, so 30000 to 70000 draws on three records,
    // and the last byte comes from the short fourth one.
    const std::vector<Case> cases = {
        {"inside a block", 100, 900},
        {"across a block", 4000, 4200},
        {"across a record", 32700, 32800},
        {"across two records", 30000, 70000},
        {"the last byte", 99999, 100000},
        {"the whole text", 0, 100000},
        {"a stored block", 10000, 15000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(range(doc, c.start, c.end), text.substr(c.start, c.end - c.start));
    }
    // An empty range is valid even at the very end of the text; one byte further, or with start
    // after end, it is an error.
    EXPECT_EQ(range(doc, 100000, 100000), "");
    EXPECT_EQ(range(doc, 5, 5), "");
    EXPECT_EQ(range(doc, 0, 100001), "damaged file: text range past the end of the text");
    EXPECT_EQ(range(doc, 6, 5), "damaged file: text range past the end of the text");
    EXPECT_EQ(range(doc, 100001, 100001), "damaged file: text range past the end of the text");
}

TEST(TextRange, EachRecordDecodesOnce) {
    const std::string text = mixed_text(70000);
    const qf::Document doc = document(database(static_cast<std::uint32_t>(text.size()), text_records(text)));
    EXPECT_EQ(range(doc, 4000, 4200), text.substr(4000, 200));
    // 4000 to 4200 touches blocks 0 and 1, but both lie in record 0, so one decode serves them.
    EXPECT_EQ(doc.records_decoded(), 1u);
    // Block 7 comes from the cache, block 8 from record 1.
    EXPECT_EQ(range(doc, 32700, 32800), text.substr(32700, 100));
    EXPECT_EQ(doc.records_decoded(), 2u);
    EXPECT_EQ(range(doc, 32700, 32800), text.substr(32700, 100));
    // 65536 bytes are exactly records 0 and 1, both decoded by now, so the count must stay at 2.
    EXPECT_EQ(range(doc, 0, 65536), text.substr(0, 65536));
    EXPECT_EQ(doc.records_decoded(), 2u);
}

TEST(TextRange, HandMadeRecords) {
    const qf::Bytes m = model();
    const auto block = [](const std::function<void(Bits&)>& fill) {
        Bits b;
        fill(b);
        return b.bytes();
    };
    // 2 + 3 + 1 = 6 bits, padded to one 4-byte word.
    const qf::Bytes ab = block([](Bits& b) { end_code(b_code(a_code(b))); });
    const qf::Bytes aaaa = block([](Bits& b) { end_code(match3(a_code(b))); });
    // Gives 1 + 3 * matches + tail_a bytes of 'a', which lets the cases land on either side of the
    // 4096 limit: (1365, 0) gives 4096, (1365, 1) gives 4097 and (1364, 2) gives 4095.
    const auto a_then_matches = [](std::size_t matches, std::size_t tail_a) {
        Bits b;
        a_code(b);
        for (std::size_t i = 0; i < matches; ++i) match3(b);
        for (std::size_t i = 0; i < tail_a; ++i) a_code(b);
        end_code(b);
        return b.bytes();
    };
    struct Case {
        const char* name;
        qf::Bytes record;
        // Must reach at least to the end of the range, or the range check would answer before the
        // record is looked at.
        std::uint32_t text_length;
        std::uint32_t start;
        std::uint32_t end;
        std::string expected;
    };
    const std::string a4096(4096, 'a');
    // A short block is an error only when a missing byte is asked for, so the two-byte block 0
    // does not disturb a range from 4096. In the flags, 0x04 goes with a stored block and the low
    // two bits with the bytes dropped from its end: 0x05 turns "xyz!" into "xyz", and 0x07 leaves
    // 4097 of 4100 bytes, one too many. Sixteen 'a' codes fill a word exactly, so zeros supplied
    // after it would read as the end code "0"; the expected answer is still a truncation.
    const std::vector<Case> cases = {
        {"two coded blocks", record_of(9, {m, ab, aaaa}, {}), 4100, 4096, 4100, "aaaa"},
        {"a coded block", record_of(9, {m, ab, aaaa}, {}), 4100, 0, 2, "ab"},
        {"a stored block with its pad", record_of(4, {m, bytes_of("xyz!")}, {0, 0x05}), 3, 0, 3, "xyz"},
        {"a stored block of 4 bytes less 3", record_of(4, {m, bytes_of("wxyz")}, {0, 0x07}), 1, 0, 1, "w"},
        {"a stored block of 4100 bytes less 3", record_of(4, {m, qf::Bytes(4100, 'x')}, {0, 0x07}), 4096, 0, 1,
         "damaged file: text record stored block"},
        {"a stored block of 4100 bytes", record_of(4, {m, qf::Bytes(4100, 'x')}, {0, 0x04}), 4096, 0, 1,
         "damaged file: text record stored block"},
        {"head of 3 words: no block", record_of(3, {m}, {}), 10, 0, 1, "truncated file: text block"},
        {"an empty segment", record_of(9, {m, {}, aaaa}, {}), 4100, 0, 1, "truncated file: text block"},
        {"a block cut short", record_of(9, {m, ab, aaaa}, {}), 4100, 1, 3, "truncated file: text block"},
        {"a match first", record_of(9, {m, block([](Bits& b) { end_code(match3(b)); })}, {}), 3, 0, 3,
         "damaged file: text record match distance"},
        // The distance code "1" has no symbol; met deep in a long block.
        {"a distance without a code after a long run",
         record_of(9, {m, block([](Bits& b) {
                        a_code(b);
                        for (int i = 0; i < 100; ++i) match3(b);
                        b.code(7, 3).code(1, 1);
                        // Another 200 bits follow the bad code, so the failure cannot come from
                        // running out of input.
                        for (int i = 0; i < 100; ++i) a_code(b);
                    })},
                   {}),
         4096, 0, 1, "damaged file: text record Huffman code"},
        {"4096 bytes", record_of(9, {m, a_then_matches(1365, 0)}, {}), 4096, 0, 4096, a4096},
        {"4097 bytes", record_of(9, {m, a_then_matches(1365, 1)}, {}), 4096, 0, 4096,
         "damaged file: text record block longer than 4 KB"},
        {"4095 bytes: the range needing byte 4095", record_of(9, {m, a_then_matches(1364, 2)}, {}), 8192, 4094, 4096,
         "truncated file: text block"},
        {"4095 bytes: a range inside them", record_of(9, {m, a_then_matches(1364, 2)}, {}), 8192, 4000, 4095,
         std::string(95, 'a')},
        {"the end in the supplied zero bits", record_of(9, {m, block([](Bits& b) { for (int i = 0; i < 16; ++i) a_code(b); })}, {}),
         16, 0, 16, "truncated file: text record block"},
        {"record of 7 bytes", hex("04 00 00 00 02 00 00"), 1, 0, 1, "truncated file: text record header"},
        {"not a text record", hex("04 01 00 00 02 00 00 09"), 1, 0, 1, "damaged file: text record header"},
        {"head of 10 words", hex("04 00 00 00 02 00 00 0A"), 1, 0, 1, "damaged file: text record header"},
        {"head of 2 words", hex("04 00 00 00 02 00 00 02"), 1, 0, 1, "damaged file: text record header"},
        {"flags past the record",
         [] {
             auto r = record_of(9, {}, {});
             // Cuts the last flag byte; the record has no segments, so its head is all there is.
             r.resize(34);  // 8 + 2 * 9 + 9 bytes needed
             return r;
         }(),
         1, 0, 1, "truncated file: text record header"},
        {"last segment past the record",
         [&] {
             auto r = record_of(9, {m, ab}, {});
             // Removes the four bytes of the block while the ends in the head still count them.
             r.resize(r.size() - 4);
             return r;
         }(),
         2, 0, 2, "truncated file: text record"},
        {"model ending inside the head",
         [&] {
             auto r = record_of(9, {m, ab}, {});
             // Bytes 8 and 9 hold the end of the model. 8 units are byte 32, before the end of the
             // 36-byte head.
             qf::set_u16be(r, 8, 8);
             return r;
         }(),
         2, 0, 2, "damaged file: text record segment offsets"},
        {"decreasing ends",
         [&] {
             auto r = record_of(9, {m, ab, ab}, {});
             // The ends of blocks 0 and 1 sit at bytes 10 and 12. They become 14 and 13, and this
             // fails the read of block 0 too, although its own end is unchanged.
             qf::set_u16be(r, 12, static_cast<std::uint16_t>(qf::get_u16be(r, 10) - 1));
             return r;
         }(),
         2, 0, 2, "damaged file: text record segment offsets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qf::Document doc = document(database(c.text_length, {c.record}));
        EXPECT_EQ(range(doc, c.start, c.end), c.expected);
    }
}

TEST(TextRange, FaultsOfTheCodeDescription) {
    // Builds a description with four code-length lengths, given in cl in the order 16, 17, 18, 0;
    // rest then writes the coded lengths. cl must hold exactly four values to agree with HCLEN.
    const auto description = [](std::initializer_list<unsigned> cl, const std::function<void(Bits&)>& rest) {
        Bits b;
        b.put(0, 5).put(0, 5).put(0, 4);  // HLIT 257, HDIST 1, HCLEN 4: lengths of 16, 17, 18, 0
        for (const unsigned l : cl) b.put(l, 3);
        rest(b);
        return b.bytes();
    };
    const qf::Bytes stored = bytes_of("data");
    struct Case {
        const char* name;
        qf::Bytes model;
        std::string expected;
    };
    // The empty segment at the end of the list fails like the empty code: read as zero bits, it
    // announces four lengths of 0, so no symbol has a code.
    const std::vector<Case> cases = {
        {"an over-subscribed code-length code", description({1, 1, 1, 1}, [](Bits&) {}),
         "damaged file: text record Huffman code"},
        // 0 "0", 16 "1".
        {"a repeat before any length", description({1, 0, 0, 1}, [](Bits& b) { b.code(1, 1).put(0, 2); }),
         "damaged file: text record model"},
        // 0 "0", 18 "1": 138 zeros twice pass the 258 lengths.
        {"a repeat past the lengths",
         description({0, 0, 1, 1}, [](Bits& b) { b.code(1, 1).put(127, 7).code(1, 1).put(127, 7); }),
         "damaged file: text record model"},
        // 0 "0" alone: 258 zero lengths read one bit each, past the two zero words.
        {"lengths past the supplied words", description({0, 0, 0, 1}, [](Bits&) {}),
         "truncated file: text record model"},
        // No code-length code: the first length has no code.
        {"an empty code-length code", description({0, 0, 0, 0}, [](Bits&) {}),
         "damaged file: text record Huffman code"},
        {"an empty segment", {}, "damaged file: text record Huffman code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A coded block beside a stored one: the bad description spoils the coded block only.
        const qf::Bytes record = record_of(9, {c.model, bytes_of("abcd"), stored}, {0, 0, 0x04});
        const qf::Document doc = document(database(8192, {record}));
        EXPECT_EQ(range(doc, 0, 1), c.expected);
        // Asked after the failure on the same document, so an error in one block must not stop a
        // later read of another block of that record.
        EXPECT_EQ(range(doc, 4096, 4100), "data");
    }
}

TEST(TextRange, RecordsOfSection0) {
    const std::string text = mixed_text(40000);
    const auto records = text_records(text);
    struct Case {
        const char* name;
        std::uint16_t first;
        std::uint16_t count;
        std::uint32_t start;
        std::string expected;
    };
    // The first text record is the base for every offset: when it is record 2, offset 0 yields the
    // text written for offset 32768. The count limits the blocks, so with one record only blocks 0
    // to 7 exist and offset 32768, block 8, is refused despite a text length of 40000.
    const std::vector<Case> cases = {
        {"both records", 1, 2, 32768, text.substr(32768, 10)},
        {"one record counted", 1, 1, 32768, "damaged file: text block past the records of section 0"},
        {"past the last record", 4, 2, 32768, "damaged file: text record past the last record"},
        {"records starting at record 2", 2, 2, 0, text.substr(32768, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qf::Document doc = document(database(40000, records, c.first, c.count));
        EXPECT_EQ(range(doc, c.start, c.start + 10), c.expected);
    }
}

TEST(TextBlockCache, LeastRecentlyUsedIsReplaced) {
    // 66 records: 528 blocks of text.
    const std::string text = mixed_text(66 * 32768);
    const qf::Document doc = document(database(static_cast<std::uint32_t>(text.size()), text_records(text)));
    // Blocks 0-511 (records 0-63), then block 0 again: all cached.
    EXPECT_EQ(range(doc, 0, 512 * 4096), text.substr(0, 512 * 4096));
    EXPECT_EQ(doc.records_decoded(), 64u);
    // This read makes block 0 the most recently used, which leaves block 1 as the oldest.
    EXPECT_EQ(range(doc, 0, 1), text.substr(0, 1));
    EXPECT_EQ(doc.records_decoded(), 64u);
    // Block 512 (record 64) takes the place of block 1, the least recently used.
    EXPECT_EQ(range(doc, 512 * 4096, 512 * 4096 + 1), text.substr(512 * 4096, 1));
    EXPECT_EQ(doc.records_decoded(), 65u);
    EXPECT_EQ(range(doc, 0, 1), text.substr(0, 1));
    EXPECT_EQ(doc.records_decoded(), 65u);
    // Block 1 comes last because reading it decodes record 0 again and changes what the cache
    // holds; the count rising to 66 shows that it had been replaced.
    EXPECT_EQ(range(doc, 4096, 4097), text.substr(4096, 1));
    EXPECT_EQ(doc.records_decoded(), 66u);
}

TEST(TextBlockCache, InsertKeepsThePresentBytesAndEvictsByLastUse) {
    qf::TextBlockCache cache;
    std::vector<qf::TextBlockCache::Insert> first(qf::TextBlockCache::CAPACITY);
    // Fills the cache to the brim with blocks 0 upwards, so block 0 starts as the oldest.
    for (std::uint32_t i = 0; i < first.size(); ++i) first[i] = {i, bytes_of("old " + std::to_string(i))};
    cache.insert(first);
    std::vector<qf::TextBlockCache::Insert> again = {{5, bytes_of("new")}};
    cache.insert(again);
    qf::Bytes out;
    EXPECT_EQ(cache.append(5, 0, 5, out), qf::TextBlockCache::Found::Appended);
    // The second insert of block 5 did not replace its bytes: the cache keeps "old 5" and drops
    // "new".
    EXPECT_EQ(std::string(out.begin(), out.end()), "old 5");
    EXPECT_EQ(cache.append(0, 0, 99, out), qf::TextBlockCache::Found::TooShort);  // used all the same
    // Both numbers must be absent from the first fill, so that each needs a place and two blocks
    // have to go.
    std::vector<qf::TextBlockCache::Insert> more = {{1000, bytes_of("x")}, {1001, bytes_of("y")}};
    cache.insert(more);
    EXPECT_EQ(cache.size(), qf::TextBlockCache::CAPACITY);
    // Blocks 1 and 2 were the least recently used; 0 and 5 stay.
    for (const std::uint32_t b : {1u, 2u}) EXPECT_EQ(cache.append(b, 0, 0, out), qf::TextBlockCache::Found::Missing) << b;
    // An empty range tells presence from absence without depending on the bytes held. Block 3 is
    // the next oldest and marks where the eviction stopped.
    for (const std::uint32_t b : {0u, 3u, 5u, 1000u, 1001u}) {
        EXPECT_EQ(cache.append(b, 0, 0, out), qf::TextBlockCache::Found::Appended) << b;
    }
}

TEST(ReadSweep, TruncationsAndFlippedBytes) {
    std::string text;
    for (int i = 0; text.size() < 6000; ++i) text += "Line " + std::to_string(i) + " of a small document.\n";
    const qf::Bytes file = database(static_cast<std::uint32_t>(text.size()), text_records(text));
    // Every variant answers an error or a text of the length record 0 gives.
    const auto check = [](const qf::Bytes& bytes) {
        // A refusal to open the file is an accepted answer, so only documents that open go on.
        const auto doc = qf::read(bytes);
        if (!doc) return;
        qf::Bytes out;
        // Taken from the damaged file itself, since a changed byte may alter the length. The
        // content is not compared for the same reason: a changed byte may yield other text of the
        // right size.
        const std::uint32_t length = doc->fields().text_length;
        if (reader::text_range(*doc, 0, length, out)) {
            EXPECT_EQ(out.size(), length);
        }
    };
    quorbel::test::sweep(file, check);
}
