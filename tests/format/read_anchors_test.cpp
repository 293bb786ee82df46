// The anchor index of a read document: names from the exported-names records, targets from
// the links, the same for any number of threads (these tests also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/read/anchors.hpp"
#include "quorbel_format/read/names.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
using quorbel::test::document;
using quorbel::test::hex;
using quorbel::test::key_rows;
using quorbel::test::KeyRow;
using quorbel::test::sectioned;

namespace {

// The exported-names record(s) of one page with the given anchors.
std::vector<qf::Bytes> names_records(const std::vector<qf::names::ExportedAnchor>& anchors) {
    const std::vector<qf::names::ExportedPage> pages = {{"page", 0, anchors}};
    return qf::names::write_records(pages, qf::names::Charset::WINDOWS_1252);
}

// "position:name" of every name, then the targets, then the error.
std::string index_text(const qf::AnchorIndex& index) {
    std::string s;
    for (const auto& n : index.names) {
        const auto name = index.name(n);
        s += std::to_string(n.position) + ":" + std::string(name.begin(), name.end()) + " ";
    }
    s += "|";
    for (const auto t : index.targets) s += " " + std::to_string(t);
    if (index.error) s += " | " + qf::to_text(*index.error);
    return s;
}

std::vector<qf::Bytes> concat(std::vector<std::vector<qf::Bytes>> parts) {
    std::vector<qf::Bytes> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(AnchorIndex, NamesAndTargets) {
    // Section 16: names, a text record and a table record (both skipped), more names.
    const auto names = concat({names_records({{"top", 50}, {"mid", 10}, {"", 7}}), {hex("04 00 00 00 01 02")},
                               {key_rows({{1, 1}})}, names_records({{"again", 10}})});
    const auto links = key_rows({{0, 5, 10},
                                 {20, 3, 10},            // the same target again
                                 {30, 2, 0x40000000},    // not a position
                                 {40, 4, 200},
                                 {60, 0, 90},            // a target even without length
                                 {70, 1, 0x3FFFFFFF}});
    const auto doc = document(sectioned(std::string(300, 'x'), {{5, {links}}, {16, names}}));
    const auto items = reader::read_items(doc);
    ASSERT_EQ(items.size(), names.size() + 1);
    EXPECT_EQ(items.back(), (qf::ReadItem{qf::ReadItem::Kind::Targets, 0, 300}));
    for (const std::size_t threads : {1u, 2u, 16u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(index_text(reader::read_all(doc, threads)), "10:mid 10:again 50:top | 10 90 200 1073741823");
    }
    EXPECT_EQ(index_text(doc.anchor_index()), "10:mid 10:again 50:top | 10 90 200 1073741823");
}

TEST(AnchorIndex, EmptyTextAndNoNames) {
    const auto doc = document(sectioned("", {}));
    EXPECT_EQ(reader::read_items(doc), (std::vector<qf::ReadItem>{{qf::ReadItem::Kind::Targets, 0, 0}}));
    EXPECT_EQ(index_text(reader::read_all(doc, 4)), "|");
}

// Section 16 claiming records past the last one: only the records the file holds are items.
TEST(AnchorIndex, NameItemsStopAtTheLastRecord) {
    const auto names = names_records({{"top", 50}});
    const auto doc = document(sectioned(std::string(300, 'x'), {{16, names}}, [](qf::Bytes& r0) {
        qf::set_u16be(r0, 0xB0 + 2 * 16, 0xFFFF);
    }));
    // Record 0, the text's record, the names' records and the two closing records.
    ASSERT_EQ(doc.record_count(), names.size() + 4);
    const auto items = reader::read_items(doc);
    ASSERT_EQ(items.size(), names.size() + 3);  // to the last closing record, then the text
    EXPECT_EQ(items[0], (qf::ReadItem{qf::ReadItem::Kind::Names, 2, 0}));
    EXPECT_EQ(items[items.size() - 2], (qf::ReadItem{qf::ReadItem::Kind::Names, doc.record_count() - 1, 0}));
    EXPECT_EQ(items.back(), (qf::ReadItem{qf::ReadItem::Kind::Targets, 0, 300}));
    EXPECT_EQ(index_text(reader::read_all(doc, 2)), "50:top |");
}

TEST(AnchorIndex, ItemsCutTheTextIntoMebibytes) {
    const auto doc = document(qf::Bytes(quorbel::test::database(0x200001, {})));
    const auto items = reader::read_items(doc);
    EXPECT_EQ(items, (std::vector<qf::ReadItem>{{qf::ReadItem::Kind::Targets, 0, 0x100000},
                                                {qf::ReadItem::Kind::Targets, 0x100000, 0x200000},
                                                {qf::ReadItem::Kind::Targets, 0x200000, 0x200001}}));
}

// Many items over a text of more than 2 MiB, with names, links in every range and errors: the
// same index, error included, whatever the threads.
TEST(AnchorIndex, SameForAnyNumberOfThreads) {
    const std::string text = quorbel::test::mixed_text(0x240000);
    std::vector<qf::Bytes> names;
    for (std::uint32_t r = 0; r < 40; ++r) {
        auto more = names_records({{"n" + std::to_string(r), (r * 7919) % 5000}, {"m" + std::to_string(r), 100}});
        names.insert(names.end(), more.begin(), more.end());
        if (r == 17) names.push_back(hex("04 0F 00 00 0C"));  // cut short: the first error
        if (r == 23) names.push_back(hex("04 0F 00 00"));
    }
    std::vector<KeyRow> rows;
    for (std::uint32_t key = 0; key < text.size(); key += 997) rows.push_back({key, 3, (key * 31) % 0x300000});
    std::vector<qf::Bytes> links;
    for (std::size_t at = 0; at < rows.size(); at += 500) {
        links.push_back(key_rows({rows.begin() + static_cast<std::ptrdiff_t>(at),
                                  rows.begin() + static_cast<std::ptrdiff_t>(std::min(at + 500, rows.size()))}));
    }
    const auto doc = document(sectioned(text, {{5, links}, {16, names}}));
    const qf::AnchorIndex one = reader::read_all(doc, 1);
    ASSERT_TRUE(one.error);
    EXPECT_EQ(one.names.size(), 80u);
    EXPECT_EQ(one.names[0].position, 0u);
    for (const std::size_t threads : {2u, 16u}) {
        SCOPED_TRACE(threads);
        for (int round = 0; round < 3; ++round) EXPECT_EQ(reader::read_all(doc, threads), one);
    }
    EXPECT_EQ(qf::to_text(*one.error), "truncated file: name record");
}

namespace {

// A document whose section 16 holds three names records, one anchor each: "a" × la at 10,
// "b" × lb at 20 and "c" × lc at 5.
qf::Bytes three_names(std::size_t la, std::size_t lb, std::size_t lc) {
    return sectioned("text", {{16, concat({names_records({{std::string(la, 'a'), 10}}),
                                           names_records({{std::string(lb, 'b'), 20}}),
                                           names_records({{std::string(lc, 'c'), 5}})})}});
}

// The length of b that makes the names add up to the file's length plus `over`.
std::size_t b_for(std::size_t la, std::size_t lc, std::size_t over) {
    std::size_t lb = 100;
    for (int round = 0; round < 50; ++round) {
        const std::size_t want = three_names(la, lb, lc).size() + over - la - lc;
        if (want == lb) return lb;
        lb = want;
    }
    ADD_FAILURE() << "no length found";
    return lb;
}

}  // namespace

TEST(AnchorIndex, NamesWithinTheFileLength) {
    // Exactly the file's length: all kept.
    const std::size_t lb = b_for(40, 30, 0);
    const auto exact = document(three_names(40, lb, 30));
    for (const std::size_t threads : {1u, 3u}) {
        const auto index = reader::read_all(exact, threads);
        EXPECT_EQ(index.names.size(), 3u);
        EXPECT_EQ(index.name_bytes.size(), exact.bytes().size());
        EXPECT_FALSE(index.error);
    }
    // a and b alone one byte more: b is dropped, the later and shorter c still fits.
    const std::size_t lb_over = b_for(40, 1, 2);
    const auto over = document(three_names(40, lb_over, 1));
    ASSERT_EQ(40 + lb_over, over.bytes().size() + 1);
    for (const std::size_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(index_text(reader::read_all(over, threads)),
                  "5:c 10:" + std::string(40, 'a') + " | | damaged file: 04 0f names larger than the file");
    }
}
