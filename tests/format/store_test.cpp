/*
 * Checks a paged record store, both by calling its operations directly and by replaying traces,
 * which are lists of the same operations as data. A record is created at a length, opened into a
 * handle or a numbered slot, written or reserved, sealed and closed; closing is what hands the
 * pages back to the store. Records take 4096-byte pages from one shared pool, so the page numbers
 * expected here depend on the exact order of earlier calls. Sealed results are compared with
 * seal_record, which builds the same bytes without a store. Failures the store answers come back
 * as codes, while reads outside its bounds throw InternalError.
 */
#include <gtest/gtest.h>


#include "quorbel_format/store.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace st = quorbel_format::store;
using quorbel::test::hex;
using quorbel::test::random_bytes;
using quorbel::test::to_hex;

namespace {

// The get throws std::bad_variant_access if the error holds another alternative, so a refusal in
// place of a code fails the test.
std::uint32_t code_of(const qf::ConversionError& e) { return std::get<qf::DllCode>(e).code; }

}  // namespace

// Page 0 of a chunk is never handed out, so a chunk of 1024 pages serves 1023. A record of length
// 0 still takes one page, which lets the test count pages by creating empty records.
TEST(Store, PagesComeFromChunksSkippingTheFirstPageOfEach) {
    st::Store store;
    auto r0 = store.create(0);
    ASSERT_TRUE(r0);
    EXPECT_EQ(*r0, 0);
    EXPECT_EQ(store.record_pages(0), std::vector<std::uint32_t>{1});
    EXPECT_EQ(store.record_length(0), 0u);

    // Pages 2 .. 1023 go to 1022 more records; the 1024th page taken comes from a second chunk.
    for (int i = 0; i < 1022; ++i) ASSERT_TRUE(store.create(0));
    // The count includes the skipped page: 1023 records hold pages 1 to 1023, and page 0 makes
    // 1024. The next create skips page 1024, the first of the second chunk, and gets 1025.
    EXPECT_EQ(store.page_count(), 1024u);
    EXPECT_EQ(store.record_pages(1022), std::vector<std::uint32_t>{1023});
    auto r = store.create(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(store.record_pages(*r), std::vector<std::uint32_t>{1025});
    EXPECT_EQ(store.page_count(), 2048u);
}

TEST(Store, CreateTraceMakesZeroFilledRecord) {
    st::Store store;
    auto made = store.replay({st::Create{212}});
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, std::vector<std::uint16_t>{0});
    EXPECT_EQ(store.record_bytes(0), qf::Bytes(212, 0));
    EXPECT_EQ(store.record_pages(0).size(), 1u);

    // 9000 bytes need three pages of 4096, and page 1 already belongs to record 0.
    auto big = store.create(9000);
    ASSERT_TRUE(big);
    EXPECT_EQ(store.record_pages(*big), (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(store.record_bytes(*big), qf::Bytes(9000, 0));
}

// Record numbers are 16-bit and run from 0 to 0xFFFE. The create after those is refused and leaves
// the count as it was.
TEST(Store, StoreIsFullAt0xFFFFRecords) {
    st::Store store;
    for (std::size_t i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(store.create(0)) << i;
    auto full = store.create(0);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), qf::ConversionError(qf::DllCode{0x86010008u}));
    EXPECT_EQ(store.record_count(), 0xFFFFu);
}

// The write at 10 lies inside the 100 bytes, so the length stays. Reopening into another slot and
// closing without a write must leave the committed bytes alone.
TEST(Store, OpenedAndClosedWithoutWriteStaysCommitted) {
    st::Store store;
    ASSERT_TRUE(store.replay({st::CreateOpen{100, 0}, st::Write{hex("AA BB"), 10, 0}, st::Close{0}}));
    const qf::Bytes before = store.record_bytes(0);
    ASSERT_TRUE(store.replay({st::Reopen{0, 3}, st::Close{3}}));
    EXPECT_EQ(store.record_bytes(0), before);
    EXPECT_EQ(before[10], 0xAA);
    EXPECT_EQ(before.size(), 100u);
}

// Each trace fails for one reason in a store of its own, so no case depends on what another left
// behind. The open slot is found only at the end of the trace, since each of its steps is valid by
// itself.
TEST(Store, ReplayCodes) {
    struct Case {
        const char* name;
        st::Trace trace;
        std::uint32_t code;
    };
    // Argument order matters when adding cases: CreateOpen is length, slot; Write is bytes,
    // offset, slot; Zero is offset, count, slot; Seal is slot, kind, length; Reopen is record,
    // slot.
    const std::vector<Case> cases = {
        {"write at length + 1", {st::CreateOpen{4, 0}, st::Write{hex("01"), 5, 0}, st::Close{0}}, 0x8007000Bu},
        {"zero at length + 1", {st::CreateOpen{4, 0}, st::Zero{5, 1, 0}, st::Close{0}}, 0x8007000Bu},
        {"write to an empty slot", {st::Write{hex("01"), 0, 0}}, 0x80000000u},
        {"zero in an empty slot", {st::Zero{0, 1, 1}}, 0x80000000u},
        {"seal an empty slot", {st::Seal{0, 2, 4}}, 0x80000000u},
        {"close an empty slot", {st::Close{2}}, 0x80000000u},
        {"create into an open slot", {st::CreateOpen{4, 0}, st::CreateOpen{4, 0}}, 0x80000000u},
        {"reopen into an open slot", {st::CreateOpen{4, 0}, st::Reopen{0, 0}}, 0x80000000u},
        {"reopen past the count", {st::Create{4}, st::Reopen{1, 0}}, 0x86010003u},
        {"slot left open", {st::CreateOpen{4, 0}, st::Write{hex("01"), 0, 0}}, 0x80000000u},
        {"seal at 2^31", {st::CreateOpen{4, 0}, st::Seal{0, 2, 0x80000000u}, st::Close{0}}, 0x80000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        st::Store store;
        auto made = store.replay(c.trace);
        ASSERT_FALSE(made);
        EXPECT_EQ(code_of(made.error()), c.code);
    }
}

// Offset 4 is the end of a 4-byte record, the last offset a write may start at; the record grows
// to 6 bytes. Offset 5 would leave a gap and is refused in ReplayCodes.
TEST(Store, WriteAtLengthAppends) {
    st::Store store;
    auto made = store.replay({st::CreateOpen{4, 0}, st::Write{hex("01 02"), 4, 0}, st::Close{0}});
    ASSERT_TRUE(made);
    EXPECT_EQ(to_hex(store.record_bytes(0)), "00 00 00 00 01 02");
}

// Closing the empty slot fails at the third step. Replay does not roll back the two records before
// it and does not go on to the create after it.
TEST(Store, FailedReplayKeepsWhatWasDone) {
    st::Store store;
    auto made = store.replay({st::Create{8}, st::Create{8}, st::Close{0}, st::Create{8}});
    ASSERT_FALSE(made);
    EXPECT_EQ(store.record_count(), 2u);
}

// A reservation that adds pages marks the record written even though no byte was stored; 8192
// bytes make exactly two pages. A reservation of 2^31 bytes is refused.
TEST(Store, WriteAndReserveLimits) {
    st::Store store;
    auto rec = store.open(*store.create(0));
    ASSERT_TRUE(rec);
    EXPECT_FALSE(store.reserve(*rec, 0x80000000u));
    EXPECT_TRUE(store.reserve(*rec, 8192));
    EXPECT_EQ(rec->pages.size(), 2u);
    EXPECT_TRUE(rec->written);
    const qf::Bytes two = hex("01 02");
    // The end, 0xFFFFFFFF + 2, would wrap to 1 in 32 bits and look like a small write, so it has
    // to be refused. With no bytes the same offset is accepted.
    auto past = store.write_at(*rec, 0xFFFFFFFFu, two);
    ASSERT_FALSE(past);
    EXPECT_EQ(code_of(past.error()), 0x80000000u);
    EXPECT_TRUE(store.write_at(*rec, 0xFFFFFFFFu, {}));  // nothing to write
}

// The payload goes in at offset 4, leaving room for the head that sealing fills in. The lengths
// fall on and around page edges: 4096 fits one page, 4097 needs two, 10000 and 12288 need three of
// the four first taken.
TEST(Store, SealMatchesTheSealedRecordAcrossPages) {
    for (std::uint32_t len : {5u, 4096u, 4097u, 10000u, 12288u}) {
        SCOPED_TRACE(len);
        st::Store store;
        const qf::Bytes payload = random_bytes(len - 4, len);
        auto made = store.replay({st::CreateOpen{0x4000, 0}, st::Write{payload, 4, 0}, st::Seal{0, 0x02, len},
                                  st::Close{0}});
        ASSERT_TRUE(made);
        EXPECT_EQ(store.record_bytes(0), qf::seal_record(0x02, payload));
        // A sealed length shorter than what was written keeps only the pages it needs.
        EXPECT_EQ(store.record_pages(0).size(), (len + 4095) / 4096);
    }
}

// A sealed length that covers no payload, even one shorter than the head, still gives the whole
// 4-byte head, with FF FF as the check of an empty payload.
TEST(Store, SealOfFourBytesOrFewer) {
    for (std::uint32_t len : {0u, 2u, 4u}) {
        SCOPED_TRACE(len);
        st::Store store;
        ASSERT_TRUE(store.replay({st::CreateOpen{0, 0}, st::Seal{0, 0x07, len}, st::Close{0}}));
        EXPECT_EQ(to_hex(store.record_bytes(0)), "04 07 FF FF");
    }
}

TEST(Store, SurplusPagesReturnLastFirst) {
    st::Store store;
    // Record 0 takes pages 1 .. 4, then keeps only page 1; 2, 3, 4 go back with 2 on top.
    ASSERT_TRUE(store.replay({st::CreateOpen{0x4000, 0}, st::Seal{0, 0x02, 100}, st::Close{0}}));
    EXPECT_EQ(store.record_pages(0), std::vector<std::uint32_t>{1});
    // 5000 bytes need two pages. They come off the returned ones, 2 and then 3, before any fresh
    // page is used, and the next record gets 4.
    ASSERT_TRUE(store.replay({st::Create{5000}}));
    EXPECT_EQ(store.record_pages(1), (std::vector<std::uint32_t>{2, 3}));
    ASSERT_TRUE(store.replay({st::Create{1}}));
    EXPECT_EQ(store.record_pages(2), std::vector<std::uint32_t>{4});
}

// Close on a record not marked written still answers its number, but commits nothing, so the
// stored length remains 10.
TEST(Store, NeverWrittenRecordIsDropped) {
    st::Store store;
    auto rec = store.open(*store.create(10));
    ASSERT_TRUE(rec);
    ASSERT_TRUE(store.reserve(*rec, 0));  // covered already: not marked written
    EXPECT_FALSE(rec->written);
    EXPECT_EQ(store.close(std::move(*rec)), 0);
    EXPECT_EQ(store.record_length(0), 10u);
}

TEST(Store, ByteAtReadsZeroFromUnwrittenPages) {
    st::Store store;
    auto rec = store.open(*store.create(0));
    ASSERT_TRUE(rec);
    ASSERT_TRUE(store.reserve(*rec, 3 * 4096));
    ASSERT_TRUE(store.write_at(*rec, 4096 + 7, hex("5A")));
    EXPECT_EQ(store.byte_at(rec->pages, 4096 + 7), 0x5A);
    EXPECT_EQ(store.byte_at(rec->pages, 2 * 4096 + 1), 0);
    qf::SilentInternalErrors quiet;
    // Three pages cover offsets 0 to 12287, so 3 * 4096 is the first offset outside them.
    EXPECT_THROW((void)store.byte_at(rec->pages, 3 * 4096), qf::InternalError);
}

// The checked records get numbers 5 and 6 and are then dropped from the store. Their numbers are
// not reused: the next create answers 7, and asking for 5 or 6 throws.
TEST(Store, CheckTraceForgetsAndNumberingGoesOn) {
    st::Store store;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.create(0));
    const std::vector<qf::SealedRecord> emitted = {qf::seal_record(0x02, hex("10 20 30")),
                                                   qf::seal_record(0x03, hex("01"))};
    st::Trace trace = {st::CreateOpen{0x100, 0}};
    st::append_write(trace, hex("10 20 30"), 4);
    // A sealed length counts the 4-byte head: 4 + 3 payload bytes here, 4 + 1 for the second
    // record.
    trace.push_back(st::Seal{0, 0x02, 7});
    trace.push_back(st::Close{0});
    trace.push_back(st::CreateOpen{8, 0});
    st::append_write(trace, hex("01"), 4);
    trace.push_back(st::Seal{0, 0x03, 5});
    trace.push_back(st::Close{0});
    ASSERT_TRUE(st::check_trace(store, "FUN_100bd1e0", trace, emitted, 5));
    auto next = store.create(0);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 7);

    qf::SilentInternalErrors quiet;
    EXPECT_THROW((void)store.open(5), qf::InternalError);
    EXPECT_THROW((void)store.record_bytes(6), qf::InternalError);
}

TEST(Store, ReplaySettlesEachRecordWhenTheTraceIsDoneWithIt) {
    // Record 0 is never reopened: settled when created. Record 1 is reopened at the end: only
    // its last Close settles it. Record 2 is settled at its Close.
    const st::Trace trace = {st::Create{8}, st::Create{8}, st::CreateOpen{8, 0}, st::Close{0},
                             st::Reopen{1, 0}, st::Write{hex("AA"), 5, 0}, st::Close{0}};
    st::Store store;
    std::vector<std::pair<std::uint16_t, std::size_t>> settled;  // number, records in the store then
    auto made = store.replay(trace, [&](std::uint16_t n) { settled.emplace_back(n, store.record_count()); });
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, (std::vector<std::uint16_t>{0, 1, 2}));
    // The order is that of settling, not of numbers. Record 0 is reported while it is the only
    // record, so the callback runs during the replay; record 1 has to wait because a later step
    // reopens it.
    EXPECT_EQ(settled, (std::vector<std::pair<std::uint16_t, std::size_t>>{{0, 1}, {2, 3}, {1, 3}}));
}

// Emitted records are matched by number, not by the order they are finished in. Comparing record 0
// at its creation would see seven zero bytes and refuse a correct trace.
TEST(Store, CheckTraceComparesAReopenedRecordAfterItsLastWrite) {
    // Record 0 is created as zeros, then reopened and written by the end of the trace.
    const st::Trace trace = {st::Create{7},       st::CreateOpen{5, 0},      st::Write{hex("01"), 4, 0},
                             st::Seal{0, 0x03, 5}, st::Close{0},              st::Reopen{0, 1},
                             st::Write{hex("10 20 30"), 4, 1}, st::Seal{1, 0x02, 7}, st::Close{1}};
    const std::vector<qf::SealedRecord> emitted = {qf::seal_record(0x02, hex("10 20 30")),
                                                   qf::seal_record(0x03, hex("01"))};
    st::Store store;
    EXPECT_TRUE(st::check_trace(store, "FUN_100bd1e0", trace, emitted, 0));
}

TEST(Store, CheckTraceRefusals) {
    const qf::SealedRecord rec = qf::seal_record(0x02, hex("10 20 30"));
    const st::Trace good = {st::CreateOpen{0x100, 0}, st::Write{hex("10 20 30"), 4, 0}, st::Seal{0, 0x02, 7},
                            st::Close{0}};
    st::Trace changed = good;
    // One payload byte goes from 0x30 to 0x31, while the trace still replays without a store
    // error.
    std::get<st::Write>(changed[1]).bytes[2] = 0x31;
    st::Trace two = good;
    two.insert(two.end(), good.begin(), good.end());

    struct Case {
        const char* name;
        st::Trace trace;
        // The number the first emitted record should have. A fresh store gives 0, so expecting 1
        // is a mismatch even with equal bytes.
        std::uint16_t first;
    };
    const std::vector<Case> cases = {
        {"changed byte", changed, 0},
        {"wrong first number", good, 1},
        {"one record too many", two, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        st::Store store;
        auto checked = st::check_trace(store, "FUN_100b9530", c.trace, std::vector<qf::SealedRecord>{rec}, c.first);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(),
                  qf::ConversionError(qf::PortRefusal{
                      "FUN_100b9530",
                      "the store trace of this writer (T027g) does not create the records it emits, under their "
                      "numbers and with their bytes"}));
    }
    // A store failure answers its code, also after a record that did not match.
    st::Trace mismatch_then_failure = changed;
    // Slot 9 was never opened, so this close fails after record 0 has already mismatched. The
    // store's code must win over the refusal, so checking cannot stop at the first mismatch.
    mismatch_then_failure.push_back(st::Close{9});
    for (const st::Trace& trace : {st::Trace{st::CreateOpen{4, 0}}, mismatch_then_failure}) {
        st::Store store;
        auto failed = st::check_trace(store, "FUN_100b9530", trace, std::vector<qf::SealedRecord>{rec}, 0);
        ASSERT_FALSE(failed);
        EXPECT_EQ(code_of(failed.error()), 0x80000000u);
    }
}

// The stream's expected number must equal the one the store gives. On success it moves on by one,
// the number is noted in created, and the position starts at 4, past the head.
TEST(Store, OpenNewRecord) {
    st::Store store;
    ASSERT_TRUE(store.create(0));
    st::WriterStream stream;
    stream.expected = 1;
    ASSERT_TRUE(st::open_new_record(store, stream, 300));
    EXPECT_EQ(stream.position, 4u);
    EXPECT_EQ(stream.expected, 2);
    EXPECT_EQ(stream.created, std::vector<std::uint16_t>{1});
    ASSERT_TRUE(stream.current);
    EXPECT_EQ(stream.current->number, 1);
    EXPECT_EQ(stream.current->length, 300u);
    EXPECT_FALSE(stream.current->written);

    ASSERT_TRUE(store.write_at(*stream.current, 4, hex("AB")));
    // Sealing at 5 cuts the record from 300 bytes to the head and one payload byte.
    ASSERT_TRUE(store.seal(*stream.current, 0x09, 5));
    EXPECT_EQ(store.close(std::move(*stream.current)), 1);
    EXPECT_EQ(store.record_bytes(1), qf::seal_record(0x09, hex("AB")));

    // The store has records 0 and 1, so 7 cannot be the next number; the failed call adds nothing
    // to created.
    stream.expected = 7;
    auto wrong = st::open_new_record(store, stream, 0);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(code_of(wrong.error()), 0x80000000u);
    EXPECT_EQ(stream.created, std::vector<std::uint16_t>{1});
}

// Codes print as 0x and eight lowercase hex digits, padded with zeros, so 5 becomes 0x00000005.
// Function names use the digits without the 0x.
TEST(ConversionError, TextForms) {
    EXPECT_EQ(qf::code_text(0x8007000Bu), "0x8007000b");
    EXPECT_EQ(qf::code_text(0x5u), "0x00000005");
    EXPECT_EQ(qf::function_name(0x100b9530u), "FUN_100b9530");
    EXPECT_EQ(qf::to_text(qf::ConversionError(qf::DllCode{0x86010008u})), "0x86010008");
}
