// The structure report of documents built here: the records and what names them, the links,
// names and bookmarks counted, the parts that cannot be read, and the exact report lines.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/pdb.hpp"
#include "report.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace names = quorbel_format::names;
namespace report = quorbel::report;
using quorbel::test::bytes_of;
using quorbel::test::hex;
using quorbel::test::key_rows;

namespace {

std::string line_of(bool enabled, std::string_view title, std::optional<qf::ByteView> bytes,
                    const report::ConversionFacts& facts) {
    std::ostringstream out;
    report::report_line(out, enabled, title, bytes, facts);
    return out.str();
}

// The sections part of a line whose 18 sections are all (0, 0).
std::string empty_sections() {
    std::string s;
    for (int i = 0; i < 18; ++i) {
        if (i > 0) s += ",";
        s += "{\"section\":" + std::to_string(i) + ",\"first\":0,\"records\":0}";
    }
    return s;
}

// Facts of a conversion: the engine, and the four page counts when given.
report::ConversionFacts facts(bool css, std::optional<std::array<std::uint32_t, 4>> counts = std::nullopt) {
    report::ConversionFacts f;
    f.css = css;
    if (counts) {
        f.pages = report::PageCounts{(*counts)[0], (*counts)[1], (*counts)[2], (*counts)[3]};
    }
    return f;
}

report::Report report_of(const qf::Bytes& file) {
    auto r = report::of(file);
    if (!r) {
        ADD_FAILURE() << r.error();
        return {};
    }
    return std::move(*r);
}

std::string kinds_text(const std::map<std::string, std::uint32_t>& counts) {
    std::string s;
    for (const auto& [name, count] : counts) s += name + "=" + std::to_string(count) + " ";
    return s;
}

}  // namespace

TEST(ReportLine, WithoutBytes) {
    const auto css = facts(true, {{1, 1, 0, 0}});
    EXPECT_EQ(line_of(true, "t", std::nullopt, css),
              "{\"type\":\"report\",\"title\":\"t\",\"kind\":\"\",\"records\":0,\"records_by_kind\":[],\"sections\":[],"
              "\"pages\":0,\"text_bytes\":0,\"charset\":null,\"charset_mib\":0,\"tables\":0,\"images\":0,"
              "\"internal_links\":0,\"unresolved_links\":0,\"object_links\":0,\"external_links\":0,"
              "\"external_targets\":[],\"exported_pages\":0,\"exported_anchors\":0,\"bookmarks\":0,"
              "\"unresolved_bookmarks\":0,\"read_errors\":[],\"engine\":\"css\",\"fallback_reason\":null,"
              "\"refusal\":null,\"pages_seen\":1,\"pages_converted\":1,\"pages_skipped\":0,\"pages_unopened\":0,"
              "\"refusal_page\":null,\"refusal_file\":null,\"refusal_line\":null}\n");
    EXPECT_EQ(line_of(false, "t", std::nullopt, css), "");

    // A document that css refused under check: no bytes, the refusal, its page and the page counts
    // kept.
    auto refused = facts(true, {{3, 2, 1, 0}});
    refused.refusal = "FUN_10077b80: a \"table\"\tcell";
    refused.refusal_page = "/site/t\xC3\xA9.html";
    const std::string line = line_of(true, "t\xC3\xA9", std::nullopt, refused);
    EXPECT_EQ(line.substr(line.find(",\"engine\"")),
              ",\"engine\":\"css\",\"fallback_reason\":null,\"refusal\":\"FUN_10077b80: a \\\"table\\\"\\tcell\","
              "\"pages_seen\":3,\"pages_converted\":2,\"pages_skipped\":1,\"pages_unopened\":0,"
              "\"refusal_page\":\"/site/t\xC3\xA9.html\",\"refusal_file\":null,\"refusal_line\":null}\n");
    EXPECT_EQ(line.rfind("{\"type\":\"report\",\"title\":\"t\xC3\xA9\",\"kind\":\"\",", 0), 0u);

    auto legacy = facts(false);
    legacy.fallback_reason = "--charset is not ported to the css engine";
    EXPECT_NE(line_of(true, "t", std::nullopt, legacy)
                  .find(",\"engine\":\"legacy\",\"fallback_reason\":\"--charset is not ported to the css engine\","
                        "\"refusal\":null,\"pages_seen\":null,\"pages_converted\":null,\"pages_skipped\":null,"
                        "\"pages_unopened\":null,\"refusal_page\":null,\"refusal_file\":null,\"refusal_line\":null}\n"),
              std::string::npos);
}

TEST(ReportLine, UnreadableBytesGiveTheEmptyReportWithTheReadersError) {
    const qf::Bytes empty;
    const auto file = quorbel::test::derev_database({});
    const qf::Bytes cut(file.begin(), file.begin() + 40);
    for (const auto* bytes : {&empty, &cut}) {
        const std::string line = line_of(true, "given", qf::ByteView(*bytes), {});
        EXPECT_EQ(line,
                  "{\"type\":\"report\",\"title\":\"given\",\"kind\":\"\",\"records\":0,\"records_by_kind\":[],"
                  "\"sections\":[],\"pages\":0,\"text_bytes\":0,\"charset\":null,\"charset_mib\":0,\"tables\":0,"
                  "\"images\":0,\"internal_links\":0,\"unresolved_links\":0,\"object_links\":0,\"external_links\":0,"
                  "\"external_targets\":[],\"exported_pages\":0,\"exported_anchors\":0,\"bookmarks\":0,"
                  "\"unresolved_bookmarks\":0,\"read_errors\":[\"truncated file: PDB header\"],\"engine\":\"legacy\","
                  "\"fallback_reason\":null,\"refusal\":null,\"pages_seen\":null,\"pages_converted\":null,"
                  "\"pages_skipped\":null,\"pages_unopened\":null,\"refusal_page\":null,\"refusal_file\":null,"
                  "\"refusal_line\":null}\n");
    }
}

TEST(ReportLine, PalmDocDocument) {
    const auto file = qf::pdb::write(qf::palmdoc::database("doc", bytes_of("hello world"), 0));
    ASSERT_TRUE(file);
    EXPECT_EQ(line_of(true, "ignored", qf::ByteView(*file), {}),
              "{\"type\":\"report\",\"title\":\"doc\",\"kind\":\"palmdoc\",\"records\":2,\"records_by_kind\":"
              "[{\"kind\":\"header\",\"count\":1},{\"kind\":\"other\",\"count\":1}],\"sections\":[" +
                  empty_sections() +
                  "],\"pages\":1,\"text_bytes\":11,\"charset\":\"cp1252\",\"charset_mib\":2252,\"tables\":0,"
                  "\"images\":0,\"internal_links\":0,\"unresolved_links\":0,\"object_links\":0,\"external_links\":0,"
                  "\"external_targets\":[],\"exported_pages\":0,\"exported_anchors\":0,\"bookmarks\":0,"
                  "\"unresolved_bookmarks\":0,\"read_errors\":[],\"engine\":\"legacy\",\"fallback_reason\":null,"
                  "\"refusal\":null,\"pages_seen\":null,\"pages_converted\":null,\"pages_skipped\":null,"
                  "\"pages_unopened\":null,\"refusal_page\":null,\"refusal_file\":null,\"refusal_line\":null}\n");
}

// Records named by sections, record 0, the directory, the image table and the closing fields:
// image and image table win over sealed and over closing, and names sort by their bytes.
TEST(Report, RecordNames) {
    const std::vector<qf::Bytes> records = {
        hex("04 06 00 00 04 00 01 08 | 09 02 00 00 00 02 00 02 08 04 04 00"),  // 1: directory, images in 2-3
        hex("04 05 00 00 06 00 | 00 00 00 03 | 00 20 00 20"                    // 2: images 0-3
            "00 00 00 00 00 04 00 01"                                          //    kind 0: record 4
            "01 00 00 00 00 05 00 02"                                          //    kind 0, a run: 5 and 6
            "00 02 00 00 00 07 00 09"                                          //    kind 2: record 7
            "00 03 00 00 00 08 00 01"),                                        //    kind 3: none
        qf::Bytes(8, 0),          // 3: the first closing record, also in the image table's run
        hex("04 00 00 00"),       // 4: section 2 and an image
        hex("00"), hex("00"), hex("00"),  // 5-7
        hex("04 0F 00 00"),       // 8: section 3 from here
        hex("04"),                // 9: too short
        hex("05 00 00"),          // 10: not 04
        hex("04 10 00"),          // 11
        hex("04 00 00 00"),       // 12: named by nothing
    };
    // 13 is the closing record the fixture names first (moved to 3 here), 14 the second, which
    // section 4 names as well.
    const auto file = quorbel::test::derev_database(records, [](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x20, 3);
        qf::set_u16be(r0, 0x82, 1);
        qf::set_u16be(r0, 0x8C + 4, 4);
        qf::set_u16be(r0, 0xB0 + 4, 1);
        qf::set_u16be(r0, 0x8C + 6, 8);
        qf::set_u16be(r0, 0xB0 + 6, 4);
        qf::set_u16be(r0, 0x8C + 8, 14);
        qf::set_u16be(r0, 0xB0 + 8, 1);
    });
    const auto r = report_of(file);
    EXPECT_EQ(r.records, 15u);
    EXPECT_EQ(kinds_text(r.records_by_kind),
              "04 06=1 04 0f=1 04 10=1 closing=1 header=1 image=4 image table=2 other=4 ");
    EXPECT_EQ(r.images, 4u);
    EXPECT_EQ(r.kind, "derev");
    EXPECT_EQ(r.title, "Text");
    ASSERT_EQ(r.sections.size(), 18u);
    EXPECT_EQ(r.sections[3], (std::pair<std::uint16_t, std::uint16_t>{8, 4}));
    // The parts that cannot be read, in the order of the report's steps: the image table's run
    // reaching into the closing record, the one page (the sections hold no key tables), and
    // the closing record read as bookmarks.
    EXPECT_EQ(r.pages, 1u);
    EXPECT_EQ(r.read_errors, (std::vector<std::string>{"record 3: truncated file: 04 05 image table",
                                                       "page 0: unsupported document format: section without 04 02 tables",
                                                       "bookmarks: damaged file: bookmark record"}));
}

// Links page by page, exported names, bookmarks and the charset.
TEST(Report, LinksNamesAndBookmarks) {
    const auto links = key_rows({{10, 2, 200},           // at the text's end: internal
                                 {20, 2, 201},           // past it: unresolved
                                 {30, 2, 0x40000000},    // "a\xFE"
                                 {40, 2, 0x40000001},    // "a\xFF": falls together with the first
                                 {95, 10, 150},          // across pages 0 and 1: once
                                 {140, 2, 0x7FF10005},   // an object
                                 {150, 2, 0x40000005}}); // no such target
    const std::vector<names::ExternalKey> keys = {{"p", "", {names::DocumentRef::Name{"a\xFE"}}},
                                                  {"p", "", {names::DocumentRef::Name{"a\xFF"}}}};
    const auto targets = names::build_tables({}, keys, names::Charset::UTF8);
    ASSERT_EQ(targets.records.size(), 1u);
    const std::vector<names::ExportedPage> first = {{"page", 0, {{"here", 150}, {"top", 0}}}, {"other", 20, {}}};
    const std::vector<names::ExportedPage> second = {{"page", 0, {{"here", 150}}}, {"other", 20, {{"", 30}}}};
    std::vector<qf::Bytes> section16;
    for (const auto* pages : {&first, &second}) {
        for (auto& record : names::write_records(*pages, names::Charset::WINDOWS_1252)) section16.push_back(record);
    }
    section16.push_back(targets.records[0]);
    section16.push_back(hex("00 08 00 00 | 00 03 | 00 05 | 61 00 62 00 63 | 00 | 00 00 00 C8 | 00 00 00 C9 | FF FF FF FF"));
    const auto bookmark_record = [&](qf::Bytes& r0) {
        // The bookmarks are the last record of section 16.
        qf::set_u16be(r0, 0x22, static_cast<std::uint16_t>(qf::get_u16be(r0, 0x8C + 32) + qf::get_u16be(r0, 0xB0 + 32) - 1));
        qf::set_u16be(r0, 0x3A, 106);
    };
    const auto file = quorbel::test::sectioned(
        std::string(200, 'x'), {{1, {key_rows({{0, 0}, {100, 0}})}}, {5, {links}}, {16, section16}}, bookmark_record);
    const auto r = report_of(file);
    EXPECT_EQ(r.pages, 2u);
    EXPECT_EQ(r.text_bytes, 200u);
    EXPECT_EQ(r.internal_links, 2u);
    EXPECT_EQ(r.unresolved_links, 2u);
    EXPECT_EQ(r.object_links, 1u);
    EXPECT_EQ(r.external_links, 2u);
    EXPECT_EQ(r.external_targets, (std::map<std::string, std::uint32_t>{{"a\xEF\xBF\xBD", 2}}));
    EXPECT_EQ(r.exported_pages, 2u);
    EXPECT_EQ(r.exported_anchors, 2u);
    EXPECT_EQ(r.bookmarks, 3u);
    EXPECT_EQ(r.unresolved_bookmarks, 2u);
    EXPECT_EQ(r.charset, "utf-8");
    EXPECT_EQ(r.charset_mib, 106u);
    for (const auto& e : r.read_errors) ADD_FAILURE() << e;
    EXPECT_NE(r.json().find("\"external_targets\":[{\"document\":\"a\xEF\xBF\xBD\",\"links\":2}]"), std::string::npos);
}
