// Every stored seed and reproducer of every fuzz target, run through the target as an
// ordinary test (under the sanitizers of the test build): one test per file, named for its
// target and its file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/targets.hpp"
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
        const fs::path dir = fs::path(QUORBEL_SOURCE_DIR) / "tests" / "data" / "fuzz" / std::string(target.name);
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

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzReplay, ::testing::ValuesIn(all_seeds()),
                         [](const auto& param_info) { return case_name(param_info.param); });

}  // namespace
