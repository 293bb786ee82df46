/*
 * Runs the binary with no arguments in a fresh folder and expects status 0, the usage text plus a
 * newline, and empty standard error.
 */
#include <gtest/gtest.h>

#include "cli.hpp"
#include "support/temp_dir.hpp"

using quorbel::test::run_binary;
using quorbel::test::TempDir;

TEST(Usage, NoArgumentsPrintsUsageAndSucceeds) {
    TempDir dir;
    auto r = run_binary({}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(quorbel::cli::USAGE) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Quorbel Builder - convert HTML into an dErev document (.pdb)\n\nUSAGE:\n", 0), 0u);
}
