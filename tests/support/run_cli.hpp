#pragma once
// The command line run in-process: cli::run with its two output streams captured, answered
// in the form of a run of the real binary (status, standard output, standard error).
// Header-only: it needs the core, which the test support library does not link.
//
// Also the text of a document written by such a run, as info shows it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "support/temp_dir.hpp"

namespace quorbel::test {

inline RunOutput run_cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    RunOutput r;
    r.status = cli::run(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The text of a written document as info shows it: what follows its "---" line.
inline std::string text_read_back(const std::filesystem::path& pdb) {
    const std::string out = run_cli({"info", pdb.native()}).out;
    const std::size_t rule = out.find("---\n");
    return rule == std::string::npos ? "(no text) " + out : out.substr(rule + 4);
}

// Converts with the arguments into `pdb` (replaced), quietly and without a message, and
// answers the document's text.
inline std::string text_of_conversion(const std::filesystem::path& pdb, std::vector<std::string> args) {
    args.insert(args.end(), {"-o", pdb.native(), "-q", "--force"});
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return text_read_back(pdb);
}

}  // namespace quorbel::test
