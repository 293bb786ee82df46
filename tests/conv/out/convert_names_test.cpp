// Whole conversions whose list asks for a bookmarks file or exports its names.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "conv/out/convert.hpp"
#include "format/name_record_reader.hpp"
#include "quorbel_format/pdb.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace conv = quorbel::conv;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
using quorbel::ConversionRequest;
using quorbel::test::error_of;
using quorbel::test::TempDir;
using quorbel::test::to_hex;

// Converts and returns the records of the database as raw bytes. Any failure is noted on the
// running test and gives an empty list, so a caller must check for that before it takes the first
// or last record.
std::vector<qf::Bytes> convert_for_names(const ConversionRequest& request) {
    bool text_page = false;
    quorbel::conv::RefusalPlace current;
    conv::NullSink sink;
    auto converted = out::convert_to_pdb(request, text_page, current, sink);
    EXPECT_TRUE(converted) << error_of(converted);
    if (!converted) return {};
    auto parsed = qf::pdb::parse(converted->bytes);
    EXPECT_TRUE(parsed);
    return parsed ? parsed->records : std::vector<qf::Bytes>{};
}

// Picks the records whose first byte is 0x04 and whose second is the kind, in database order. The
// size is tested before the bytes are read, so short records are passed over.
std::vector<qf::Bytes> sealed(const std::vector<qf::Bytes>& records, std::uint8_t kind) {
    std::vector<qf::Bytes> found;
    for (const auto& r : records) {
        if (r.size() >= 4 && r[0] == 0x04 && r[1] == kind) found.push_back(r);
    }
    return found;
}

// Keeps the folder and the request together: the sources are paths into the folder, so it has to
// last as long as the request is used.
struct TwoPages {
    TempDir dir;
    ConversionRequest request;
    TwoPages() {
        dir.write("a.txt", "first page");
        dir.write("b.txt", "second page");
        // The order matters to the tests: a.txt is the first page, so its position in the text is
        // 0 and that of b.txt is greater.
        request.sources = {(dir / "a.txt").native(), (dir / "b.txt").native()};
        request.title = "Two";
    }
};

TEST(ConvertNames, ExportAllWritesOneExportedNamesRecord) {
    TwoPages doc;
    // The option bits and the export_all flag must agree, and the lookup must be by name; the
    // conversion refuses any other mix that asks for export.
    doc.request.options.targets = quorbel::TARGETS_EXPORT_ALL | quorbel::TARGETS_LOOKUP_BY_NAME;
    doc.request.export_all = true;
    const auto records = convert_for_names(doc.request);
    const auto exported = sealed(records, 0x0F);
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_TRUE(sealed(records, 0x10).empty());
    // This kind has a 10-byte header and two levels, pages and anchors, where the records of kind
    // 0x10 have 12 bytes and three.
    const auto read = quorbel::test::read_name_record(exported[0], 10, 2);
    ASSERT_TRUE(read);
    // "a.txt" has the key 0x0845, "b.txt" 0x7295; each page has its top anchor alone.
    EXPECT_EQ(to_hex(read->header), "0C 00 08 45 72 95 FF FF FF FF");
    ASSERT_EQ(read->levels[0].size(), 1u);
    const auto pages = quorbel::test::read_chunk(read->levels[0][0], quorbel::test::ChunkForm::Keyed);
    EXPECT_EQ(pages.names, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(pages.numbers, (std::vector<std::uint32_t>{1, 1}));
    ASSERT_EQ(read->levels[1].size(), 1u);
    const auto anchors = quorbel::test::read_chunk(read->levels[1][0], quorbel::test::ChunkForm::Anchors);
    EXPECT_EQ(anchors.names, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(anchors.numbers[0], 0u);  // the first page starts the text
    // Only a lower bound is checked, since the exact position depends on how much text the first
    // page writes.
    EXPECT_GT(anchors.numbers[1], 0u);
}

TEST(ConvertNames, WithoutExportAllNoExportedNamesRecord) {
    TwoPages doc;
    // A failed conversion would give an empty list as well, but the helper has then already failed
    // the test.
    EXPECT_TRUE(sealed(convert_for_names(doc.request), 0x0F).empty());
}

TEST(ConvertNames, TheBookmarksFileGivesTheBookmarkRecord) {
    TwoPages doc;
    // The links stand in another order than the pages, and the record must keep the order of the
    // file: Second, First, Gone.
    doc.dir.write("marks.htm", R"(<a href="b.txt">Second</a> <a href="a.txt">First</a> <a href="gone.txt">Gone</a>)");
    doc.request.options.use_file = true;
    doc.request.options.bookmarks_file = (doc.dir / "marks.htm").native();
    const auto records = convert_for_names(doc.request);
    // Stops the test on an empty list, on which back() would be undefined.
    ASSERT_FALSE(records.empty());
    const qf::Bytes& last = records.back();
    // 00 08 00 00, three bookmarks, 18 bytes of names, the names, the destinations.
    ASSERT_EQ(last.size(), 8u + 18 + 12);
    // The two counts are big-endian: 00 03 bookmarks and 00 12 = 18 bytes of names, from 7 + 6 + 5
    // with each closing zero.
    EXPECT_EQ(to_hex(qf::Bytes(last.begin(), last.begin() + 8)), "00 08 00 00 00 03 00 12");
    // The length 18 is given explicitly because the text holds zeros; without it the string would
    // end after "Second".
    EXPECT_EQ(std::string(last.begin() + 8, last.begin() + 26), std::string("Second\0First\0Gone\0", 18));
    // The destinations follow the names at 8 + 18 = 26, four bytes each, in the order of the
    // names.
    const std::uint32_t second = qf::get_u32be(last, 26);
    EXPECT_GT(second, 0u);
    EXPECT_NE(second, 0xFFFFFFFFu);
    EXPECT_EQ(qf::get_u32be(last, 30), 0u);  // the first page starts the text
    // A page not in the document: its line on the Unresolved Links page, after the pages.
    const std::uint32_t gone = qf::get_u32be(last, 34);
    EXPECT_GT(gone, second);
    EXPECT_NE(gone, 0xFFFFFFFFu);
}

TEST(ConvertNames, AMissingBookmarksFileLeavesNoBookmarkRecord) {
    TwoPages doc;
    doc.request.options.use_file = true;
    doc.request.options.bookmarks_file = (doc.dir / "none.htm").native();
    const auto records = convert_for_names(doc.request);
    ASSERT_FALSE(records.empty());
    // The conversion still succeeds and ends with the same 8 bytes, with both counts 0, as one
    // that asks for no bookmarks.
    EXPECT_EQ(to_hex(records.back()), "00 08 00 00 00 00 00 00");
}

}  // namespace
