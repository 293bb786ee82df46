// Every stored seed and reproducer of every fuzz target, run through the target as an
// ordinary test (under the sanitizers of the test build): one test per file, named for its
// target and its file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/targets.hpp"
#include "support/env_guard.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct Seed {
    quorbel::fuzz::NamedTarget target;
    fs::path file;  // empty: the target has no seed
};

// Failures name the seed by its path, not by the bytes of the parameter.
[[maybe_unused]] void PrintTo(const Seed& seed, std::ostream* os) {
    *os << seed.target.name << "/" << seed.file.filename().string();
}

std::vector<Seed> all_seeds() {
    std::vector<Seed> seeds;
    for (const auto& target : quorbel::fuzz::TARGETS) {
        const fs::path dir = quorbel::test::source_dir() / "tests" / "data" / "fuzz" / std::string(target.name);
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) seeds.push_back({target, {}});
        for (auto& file : files) seeds.push_back({target, std::move(file)});
    }
    return seeds;
}

// "{target}_{file}" with every character but letters and digits as '_' (two seed names that
// become one stop the test run at its start).
std::string case_name(const Seed& seed) {
    std::string name = std::string(seed.target.name) + "_" + (seed.file.empty() ? "none" : seed.file.filename().string());
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class FuzzReplay : public ::testing::TestWithParam<Seed> {};

TEST_P(FuzzReplay, Runs) {
    const Seed& seed = GetParam();
    ASSERT_FALSE(seed.file.empty()) << "no seed for the fuzz target " << seed.target.name;
    const std::string bytes = quorbel::test::read_file(seed.file);
    const quorbel_format::ByteView data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    try {
        seed.target.run(data);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

// The command-line target converts and writes only in a temporary folder of its own, which it
// removes: with the temporary folders in `t/` and the current folder `sub/`, paths that climb
// out or start at the root leave both empty and nothing beside them.
TEST(CommandLineTarget, WritesOnlyInAFolderOfItsOwn) {
    const quorbel::test::TempDir dir;
    const fs::path temp = dir / "t";
    const fs::path sub = dir / "sub";
    fs::create_directory(temp);
    fs::create_directory(sub);
    const quorbel::test::EnvGuard tmpdir("TMPDIR", temp.c_str());
    std::error_code ec;
    const fs::path before = fs::current_path(ec);
    fs::current_path(sub, ec);
    ASSERT_FALSE(ec);
    using namespace std::string_view_literals;
    for (const std::string_view args : {"page.htm\0-o\0../up.pdb\0--follow"sv, "page.htm\0-o\0../../up/page.pdb"sv,
                                        "page.htm"sv, "crawl\0page.htm\0-o\0/../up.ixl"sv}) {
        SCOPED_TRACE(args);
        const std::string text(args);
        quorbel::fuzz::command_line(
            quorbel_format::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        EXPECT_EQ(fs::current_path(ec), sub);
    }
    fs::current_path(before, ec);
    EXPECT_TRUE(fs::is_empty(temp, ec));
    EXPECT_TRUE(fs::is_empty(sub, ec));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzReplay, ::testing::ValuesIn(all_seeds()),
                         [](const auto& param_info) { return case_name(param_info.param); });

}  // namespace
