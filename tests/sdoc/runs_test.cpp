/*
 * Holds the table writers to two accounts of the same work: the records they return, and a trace
 * of store operations that must create those very records under the expected numbers when
 * replayed. The helpers make keys and values whose width changes every 1024 rows, the point at
 * which the writers start a new record. Further tests alter single bytes or the numbering and
 * expect a refusal that names the writer, pin down end keys, and cover empty tables and wrong
 * arguments.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "sdoc/runs.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace st = quorbel_format::store;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

const std::string REASON =
    "the store trace of this writer (T027g) does not create the records it emits, under their numbers and with "
    "their bytes";

// Offsets here and in key_count run from the start of the sealed record, its four head bytes
// included: in the one-link record below, bytes 16 to 19 hold 105 and bytes 10 and 11 hold 1.
std::uint32_t end_key(const qf::SealedRecord& r) { return qf::get_u32be(r, 16); }
std::uint16_t key_count(const qf::SealedRecord& r) { return qf::get_u16be(r, 10); }

// A number of a width class that changes from one piece of 1024 to the next.
std::uint32_t mixed(std::mt19937& engine, std::size_t index, unsigned shift) {
    auto rng = [&] { return static_cast<std::uint32_t>(engine()); };
    // The piece number plus shift picks the width, so under shift 0 piece 0 stays below 60 and
    // piece 3 reaches 169999. Cases 1 and 3 mix small numbers with large ones, so the width has to
    // come from the whole piece and not from its first number.
    switch ((index / 1024 + shift) % 4) {
        case 0: return rng() % 60;                                // class 0
        case 1: return rng() % 6 == 0 ? 200 + rng() % 2000 : rng() % 100;  // class 1
        case 2: return 1000 + rng() % 30000;                      // class 2
        default: return rng() % 2 ? 70000 + rng() % 100000 : rng() % 9;  // class 3
    }
}

// Strictly increasing keys whose differences have mixed width classes.
std::vector<std::uint32_t> mixed_keys(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> keys;
    std::uint32_t key = 5;
    for (std::size_t i = 0; i < n; ++i) {
        keys.push_back(key);
        // The draw may be 0, so the 1 keeps keys strictly increasing. The seed is also the shift:
        // seeds that differ by a multiple of 4 go through the widths in the same order.
        key += mixed(rng, i, seed) + 1;
    }
    return keys;
}

std::vector<std::uint32_t> mixed_values(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed * 7 + 1);
    std::vector<std::uint32_t> values;
    for (std::size_t i = 0; i < n; ++i) values.push_back(mixed(rng, i, seed + 2));
    return values;
}

std::vector<sdoc::Triple> mixed_triples(std::size_t n, unsigned seed) {
    // The offsets give the three columns of a piece different widths: starts use shift seed,
    // lengths seed + 3 and values seed + 5, which modulo 4 are 0, 3 and 1 when seed is a multiple
    // of 4.
    const auto starts = mixed_keys(n, seed);
    const auto lengths = mixed_values(n, seed + 1);
    const auto values = mixed_values(n, seed + 3);
    std::vector<sdoc::Triple> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({starts[i], lengths[i], values[i]});
    return out;
}

std::vector<sdoc::LinkSpan> as_links(const std::vector<sdoc::Triple>& triples) {
    std::vector<sdoc::LinkSpan> out;
    for (const auto& t : triples) out.push_back({t.start, t.length, t.value});
    return out;
}

qf::ConversionError refusal(std::uint32_t function) {
    return qf::PortRefusal{qf::function_name(function), REASON};
}

}  // namespace

// Every table writer's trace, replayed into a store already in use, creates exactly the
// records the writer emits, numbered on from the store's count.
TEST(Runs, TracesReplayToTheDirectRecords) {
    for (const std::size_t n : {1u, 1023u, 1024u, 1025u, 3000u}) {
        SCOPED_TRACE(n);
        const auto seed = static_cast<unsigned>(n);
        const auto keys = mixed_keys(n, seed);
        const auto values = mixed_values(n, seed);
        const auto keys_b = mixed_keys(n, seed + 5);
        const auto values_b = mixed_values(n, seed + 6);
        const auto triples = mixed_triples(n, seed + 9);
        // Rounds up, so 1024 rows make one piece and 1025 make (1025 + 1023) / 1024 = 2.
        const std::size_t pieces = (n + 1023) / 1024;

        st::Store store;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.create(16));
        std::set<int> key_classes;
        // Has to be asked anew for each table: a replay adds its records to the store, and the
        // next table is numbered on from there.
        auto first = [&] { return static_cast<std::uint16_t>(store.record_count()); };
        auto note = [&](const std::vector<qf::SealedRecord>& records) {
            EXPECT_EQ(records.size(), pieces);
            for (const auto& r : records) key_classes.insert(r[6] & 3);
        };

        const auto pages = sdoc::run_tables(4, keys, values, keys.back() + 10, sdoc::ColumnPosition::A);
        note(pages);
        EXPECT_TRUE(st::check_trace(store, qf::function_name(sdoc::PAGE_TABLE_WRITER),
                                    sdoc::run_tables_trace(4, keys, values, keys.back() + 10), pages, first()));

        auto runs = sdoc::run_tables(0, keys, values, 0xFFFFFFFF, sdoc::ColumnPosition::B);
        const auto runs_b = sdoc::run_tables(1, keys_b, values_b, 0xFFFFFFFF, sdoc::ColumnPosition::B);
        // Noted before the two tables are joined, because note expects the record count of a
        // single table.
        note(runs_b);
        runs.insert(runs.end(), runs_b.begin(), runs_b.end());
        // Both run tables are checked as the work of one writer, so their traces are joined in the
        // same order as their records; swapped, the records would come under the wrong numbers.
        st::Trace runs_trace = sdoc::run_tables_trace_b(0, keys, values);
        const st::Trace trace_b = sdoc::run_tables_trace_b(1, keys_b, values_b);
        runs_trace.insert(runs_trace.end(), trace_b.begin(), trace_b.end());
        EXPECT_TRUE(st::check_trace(store, qf::function_name(sdoc::RUN_TABLES_WRITER), runs_trace, runs, first()));

        const auto objects = sdoc::object_table(keys_b, values);
        note(objects);
        EXPECT_TRUE(sdoc::object_table_trace(store, keys_b, values, objects, first()));

        const auto link_spans = as_links(triples);
        const auto links = sdoc::link_table(link_spans);
        note(links);
        EXPECT_TRUE(sdoc::link_table_trace(store, link_spans, links, first()));

        const auto regions = sdoc::region_table(triples, 1024);
        note(regions);
        st::Trace region_trace;
        // The piece size must equal the one given to region_table, or the trace would cut the rows
        // at other places than the records.
        sdoc::triple_tables_trace(region_trace, 0, sdoc::FORM_REGIONS, triples, 1024);
        EXPECT_TRUE(st::check_trace(store, "FUN_00000000", region_trace, regions, first()));

        // Three pieces are needed to reach all four widths: seed 3000 gives key differences of
        // classes 0, 1 and 2, and seeds 3005 and 3009 give 1, 2 and 3.
        if (n == 3000) {
            EXPECT_EQ(key_classes.size(), 4u);
        }
    }
}

TEST(Runs, OneByteChangeIsRefusedNamingTheWriter) {
    // 1500 rows make two records, so the objects block can change a byte in record 1. Each block
    // takes a fresh store, whose numbers start at 0.
    const auto keys = mixed_keys(1500, 3);
    const auto values = mixed_values(1500, 4);
    const auto links = as_links(mixed_triples(1500, 5));

    {
        SCOPED_TRACE("pages: a byte of the trace");
        st::Store store;
        const auto records = sdoc::run_tables(4, keys, values, 0x7FFFFFFF, sdoc::ColumnPosition::A);
        st::Trace trace = sdoc::run_tables_trace(4, keys, values, 0x7FFFFFFF);
        // std::get throws unless operation 2 is a write, so a new order of operations in the trace
        // would stop the test here.
        std::get<st::Write>(trace[2]).bytes[0] ^= 1;  // the first record's key differences
        auto checked = st::check_trace(store, qf::function_name(sdoc::PAGE_TABLE_WRITER), trace, records, 0);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), refusal(sdoc::PAGE_TABLE_WRITER));
    }
    {
        SCOPED_TRACE("runs: a byte of the trace");
        st::Store store;
        const auto records = sdoc::run_tables(1, keys, values, 0xFFFFFFFF, sdoc::ColumnPosition::B);
        st::Trace trace = sdoc::run_tables_trace_b(1, keys, values);
        std::get<st::Write>(trace[2]).bytes.back() ^= 0x40;
        auto checked = st::check_trace(store, qf::function_name(sdoc::RUN_TABLES_WRITER), trace, records, 0);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), refusal(sdoc::RUN_TABLES_WRITER));
    }
    {
        SCOPED_TRACE("objects: a byte of a record");
        st::Store store;
        auto records = sdoc::object_table(keys, values);
        records[1][30] ^= 1;
        auto checked = sdoc::object_table_trace(store, keys, values, records, 0);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), refusal(sdoc::OBJECT_TABLE_WRITER));
    }
    {
        SCOPED_TRACE("links: a byte of a record");
        st::Store store;
        auto records = sdoc::link_table(links);
        records[0].back() ^= 1;
        auto checked = sdoc::link_table_trace(store, links, records, 0);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), refusal(sdoc::LINK_TABLE_WRITER));
    }
    {
        SCOPED_TRACE("links: numbered from the wrong first record");
        st::Store store;
        const auto records = sdoc::link_table(links);
        // Trace and records agree here; the empty store gives out number 0 where 1 is expected, so
        // the numbering alone must cause the refusal.
        auto checked = sdoc::link_table_trace(store, links, records, 1);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), refusal(sdoc::LINK_TABLE_WRITER));
    }
}

TEST(Runs, EndKeys) {
    std::vector<std::uint32_t> keys(2048);
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::uint32_t>(10 * i + 3);
    const std::vector<std::uint32_t> values(2048, 0);
    const std::span<const std::uint32_t> all(keys);

    // Exactly 1024 keys must not open a second, empty record. The value column may be longer than
    // the keys.
    const auto pages_1024 = sdoc::run_tables(4, all.first(1024), values, 50000, sdoc::ColumnPosition::A);
    ASSERT_EQ(pages_1024.size(), 1u);
    EXPECT_EQ(end_key(pages_1024[0]), 50000u);

    const auto pages_1025 = sdoc::run_tables(4, all.first(1025), values, 50000, sdoc::ColumnPosition::A);
    ASSERT_EQ(pages_1025.size(), 2u);
    // A record with a successor ends at the successor's first key, here 10243; the last one ends
    // at the number passed in.
    EXPECT_EQ(end_key(pages_1025[0]), keys[1024]);
    EXPECT_EQ(key_count(pages_1025[0]), 1024);
    EXPECT_EQ(end_key(pages_1025[1]), 50000u);
    EXPECT_EQ(key_count(pages_1025[1]), 1);
    EXPECT_EQ(qf::get_u32be(pages_1025[1], 12), keys[1024]);

    const auto runs = sdoc::run_tables(0, keys, values, 0xFFFFFFFF, sdoc::ColumnPosition::B);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(end_key(runs[0]), keys[1024]);
    EXPECT_EQ(end_key(runs[1]), 0xFFFFFFFFu);
    EXPECT_EQ(key_count(runs[1]), 1024);

    const auto objects_2048 = sdoc::object_table(keys, values);
    ASSERT_EQ(objects_2048.size(), 2u);
    // Object records end one past their own last key, 10233 + 1 = 10234, and not at the next
    // record's first key, 10243.
    EXPECT_EQ(end_key(objects_2048[0]), keys[1023] + 1);
    EXPECT_EQ(end_key(objects_2048[1]), keys[2047] + 1);

    const std::vector<std::uint32_t> object_keys = {10, 20, 30};
    const std::vector<std::uint32_t> object_values = {1, 1, 1};
    const auto objects = sdoc::object_table(object_keys, object_values);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(end_key(objects[0]), 31u);
    EXPECT_EQ(objects[0][5], 3);  // mode
}

TEST(Runs, OneLink) {
    const std::vector<sdoc::LinkSpan> links = {{100, 5, 7}};
    // The end key of a link is its start plus its length, 100 + 5 = 105 or hex 69, and not the
    // start plus 1 as for objects.
    const auto records = sdoc::link_table(links);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(to_hex(records[0]),
              to_hex(qf::seal_record(0x02, hex("10 02 00 00 00 14 00 01 00 00 00 64 00 00 00 69 |"
                                               "04 01 00 08 | 05 00 00 00 | 07"))));
}

TEST(Runs, EmptyTablesWriteNothing) {
    const std::vector<std::uint32_t> none;
    // The document starts with one record, so a section that took the next free number would show
    // a 1; empty tables have to leave it at zeros.
    std::vector<qf::Bytes> document(1);
    sdoc::Section section;
    sdoc::append_section(section, sdoc::run_tables(4, none, none, 0, sdoc::ColumnPosition::A), document);
    sdoc::append_section(section, sdoc::object_table(none, none), document);
    sdoc::append_section(section, sdoc::link_table({}), document);
    sdoc::append_section(section, sdoc::region_table({}, 1024), document);
    EXPECT_EQ(section, (sdoc::Section{0, 0}));
    EXPECT_EQ(document.size(), 1u);
    EXPECT_TRUE(sdoc::run_tables_trace(4, none, none, 0).empty());
    EXPECT_TRUE(sdoc::run_tables_trace_b(0, none, none).empty());
    st::Store store;
    EXPECT_TRUE(sdoc::object_table_trace(store, none, none, {}, 0));
}

TEST(Runs, ShortColumnIsAProgramFault) {
    const std::vector<std::uint32_t> keys = {1, 2, 3};
    const std::vector<std::uint32_t> values = {1, 2};
    // Needs a name so that it lives through both checks; a temporary would be gone before the
    // first throw.
    qf::SilentInternalErrors quiet;
    EXPECT_THROW((void)sdoc::run_tables(4, keys, values, 9, sdoc::ColumnPosition::A), qf::InternalError);
    // A piece size of 0 is a fault even when there are no rows to cut.
    EXPECT_THROW((void)sdoc::region_table({}, 0), qf::InternalError);
}
