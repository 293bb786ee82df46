/*
 * Checks the directory record, which tells for each kind of record where its run starts and how
 * long it is, and the sort that puts its entries in order. The expected bytes are written as
 * payloads and sealed as kind 0x06. directory_record is given lists already in order, and
 * sort_directory is tested apart from it on plain entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/directory.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

std::string sealed_directory(const char* payload) { return to_hex(qf::seal_record(0x06, hex(payload))); }

}  // namespace

TEST(Directory, PropertyKindsAndImageTable) {
    // Property kinds 0 (record 20) and 5 (record 21), the image table (3 records from 40).
    const std::vector<sdoc::DirectoryEntry> entries = {{20, 0, 1}, {21, 5, 1}, {40, 9, 3}};
    // The payload opens with 04 00, the number of entries and 08. An entry then has its kind, a
    // byte n, a size byte and a zero, the first record and the record count in two bytes each, and
    // n + 1 more bytes. An odd number of those takes a closing zero: kind 5 has n = 2, so 04 08 06
    // and 00.
    EXPECT_EQ(to_hex(sdoc::directory_record(entries)),
              sealed_directory("04 00 03 08"
                               "| 00 00 08 00 00 14 00 01 02 00"
                               "| 05 02 04 00 00 15 00 01 04 08 06 00"
                               "| 09 02 02 00 00 28 00 03 08 04 04 00"));
}

TEST(Directory, EmptyList) { EXPECT_EQ(to_hex(sdoc::directory_record({})), sealed_directory("04 00 00 08")); }

TEST(Directory, EveryKindLayout) {
    struct Case {
        std::uint8_t kind;
        const char* entry;
    };
    const std::vector<Case> cases = {
        {0, "00 00 08 00 01 02 00 03 02 00"},       {1, "01 00 04 00 01 02 00 03 04 00"},
        {2, "02 02 08 00 01 02 00 03 02 02 01 00"}, {3, "03 02 04 00 01 02 00 03 02 04 04 00"},
        {4, "04 02 08 00 01 02 00 03 02 01 02 00"}, {5, "05 02 04 00 01 02 00 03 04 08 06 00"},
        {6, "06 03 04 00 01 02 00 03 04 04 04 04"}, {7, "07 02 04 00 01 02 00 03 04 04 04 00"},
        {8, "08 02 08 00 01 02 00 03 02 04 04 00"}, {9, "09 02 02 00 01 02 00 03 08 04 04 00"},
        {10, "0A 01 04 00 01 02 00 03 04 02"},      {11, "0B 01 02 00 01 02 00 03 06 06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.kind});
        // The first record 0x0102 has two different bytes, so a swapped byte order would show.
        const std::vector<sdoc::DirectoryEntry> one = {{0x0102, c.kind, 3}};
        EXPECT_EQ(to_hex(sdoc::directory_record(one)), sealed_directory((std::string("04 00 01 08 ") + c.entry).c_str()));
    }
    qf::SilentInternalErrors silent;
    // Kind 12 is one past the last kind with a layout.
    const std::vector<sdoc::DirectoryEntry> bad = {{1, 12, 1}};
    EXPECT_THROW((void)sdoc::directory_record(bad), qf::InternalError);
}

TEST(Directory, SortIsStableByKind) {
    // Within kinds 0 and 7 the higher first record comes first, so a sort that also compared
    // record numbers would give 2 before 10 and 3 before 5.
    std::vector<sdoc::DirectoryEntry> entries = {{50, 11, 1}, {10, 0, 1}, {40, 9, 2}, {5, 7, 1}, {2, 0, 1}, {3, 7, 1}};
    sdoc::sort_directory(entries);
    const std::vector<sdoc::DirectoryEntry> expected = {{10, 0, 1}, {2, 0, 1}, {5, 7, 1}, {3, 7, 1}, {40, 9, 2}, {50, 11, 1}};
    EXPECT_EQ(entries, expected);

    // More than twenty entries, as a longer document collects them.
    std::vector<sdoc::DirectoryEntry> many;
    // The kinds run 0, 1, 2, 0 and so on while the first records ascend, so a stable sort must
    // leave them ascending within each kind. Short lists prove less, as common std::sort
    // implementations use insertion sort on them and keep equal entries in order by chance.
    for (std::uint16_t i = 0; i < 40; ++i) many.push_back({i, static_cast<std::uint8_t>((i * 7) % 3), 1});
    sdoc::sort_directory(many);
    for (std::size_t i = 1; i < many.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(many[i - 1].kind < many[i].kind ||
                    (many[i - 1].kind == many[i].kind && many[i - 1].first < many[i].first));
    }
}
