// The sample site of examples/ converted as `make run` converts it, so a page of it that stops
// converting fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/page.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace qf = quorbel_format;
using quorbel::test::read_file;
using quorbel::test::run_binary;
using quorbel::test::TempDir;

namespace {

// The arguments `make run` passes without ARGS: its SAMPLE_ARGS, split at blanks.
std::vector<std::string> sample_args() {
    std::istringstream makefile(read_file(quorbel::test::source_dir() / "Makefile"));
    const std::string key = "SAMPLE_ARGS := ";
    for (std::string line; std::getline(makefile, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream words(line.substr(key.size()));
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
        return args;
    }
    ADD_FAILURE() << "no SAMPLE_ARGS line in the Makefile";
    return {};
}

}  // namespace

// In a copy of the repository's examples/ and build/release/ folders, the command of `make run`
// writes the document of the whole site with its four images; with --report json its report
// line counts its four pages, the pantry's table and images, and no read error.
TEST(SampleSite, ConvertsAsMakeRunConvertsIt) {
    TempDir dir;
    fs::copy(quorbel::test::source_dir() / "examples", dir / "examples", fs::copy_options::recursive);
    fs::create_directories(dir / "build" / "release");
    const auto args = sample_args();
    ASSERT_EQ(args, (std::vector<std::string>{"examples/index.html", "--follow", "--force", "-o",
                                              "build/release/sample.pdb"}));

    const auto run = run_binary(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Title: index\nWrote build/release/sample.pdb: ", 0), 0u) << run.out;
    const std::string file = read_file(dir / "build" / "release" / "sample.pdb");
    auto document = qf::read(qf::Bytes(file.begin(), file.end()));
    ASSERT_TRUE(document.has_value()) << qf::to_text(document.error());
    // The pantry's pictures in the order of the page: the jar, the leaf, the flour at their
    // natural sizes and the bread at 48 pixels of its 64 x 48.
    const qf::ImageTable& images = qf::reader::image_table(*document);
    EXPECT_FALSE(images.stop.has_value());
    std::vector<std::pair<int, int>> sizes;
    for (const auto& item : images.items) sizes.emplace_back(item.a, item.b);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{48, 48}, {48, 48}, {56, 52}, {48, 36}}));

    // The pantry's table: its caption, three columns, eleven cells, the top shelf two rows high.
    std::vector<qf::Table> tables;
    for (std::uint32_t n = 0; n < 4; ++n) {
        const auto page = qf::reader::page(*document, n);
        ASSERT_TRUE(page.has_value()) << qf::to_text(page.error());
        EXPECT_TRUE(page->errors.empty()) << n;
        for (const auto& t : page->tree.tables) tables.push_back(t.table);
    }
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].has_caption, 1u);
    EXPECT_EQ(tables[0].columns, 3);
    std::vector<std::uint16_t> row_spans;
    for (const auto& cell : tables[0].cells) row_spans.push_back(cell.row_span);
    EXPECT_EQ(row_spans, (std::vector<std::uint16_t>{1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1}));

    auto report = args;
    report.emplace_back("--report");
    report.emplace_back("json");
    const auto again = run_binary(report, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    for (const char* field : {"\"pages\":4,", "\"tables\":1,", "\"images\":4,", "\"read_errors\":[],"}) {
        EXPECT_NE(again.out.find(field), std::string::npos) << field << " in " << again.out;
    }
}
