// Every stored seed and reproducer of every fuzz target, run through the target as an
// ordinary test (under the sanitizers of the test build).

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/targets.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

class FuzzReplay : public ::testing::TestWithParam<quorbel::fuzz::NamedTarget> {};

TEST_P(FuzzReplay, SeedsAndReproducers) {
    const auto& target = GetParam();
    const fs::path dir = fs::path(QUORBEL_SOURCE_DIR) / "tests" / "data" / "fuzz" / std::string(target.name);
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    ASSERT_FALSE(ec) << dir << ": " << ec.message();
    ASSERT_FALSE(files.empty()) << "no seed in " << dir;
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = quorbel::test::read_file(file);
        const quorbel_format::ByteView data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        try {
            target.run(data);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(quorbel::fuzz::TARGETS),
                         [](const auto& target_info) { return std::string(target_info.param.name); });

}  // namespace
