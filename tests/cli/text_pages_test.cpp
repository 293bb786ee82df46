// Text files under both engines: the legacy engine writes the lines the css engine writes. The
// text of each document is read back as info shows it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

// The text of a written document as info shows it: what follows its "---" line.
std::string text_read_back(const fs::path& pdb) {
    const std::string out = run_cli({"info", pdb.native()}).out;
    const std::size_t rule = out.find("---\n");
    return rule == std::string::npos ? "(no text) " + out : out.substr(rule + 4);
}

// Converts with the arguments into `pdb` (replaced) and answers the document's text.
std::string text_of_conversion(const fs::path& pdb, std::vector<std::string> args) {
    args.insert(args.end(), {"-o", pdb.native(), "-q", "--force"});
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return text_read_back(pdb);
}

}  // namespace

// The legacy engine writes the lines of a text page as the css engine's text converter writes
// them: line ends (CR LF, CR alone, LF) as line feeds, blank lines kept, tabs to stops of 8,
// NULs dropped (read from UTF-8, a NUL is a '?' to both), no line end added after the text.
TEST(TextPages, TheLegacyEngineWritesTheLinesOfTheCssEngine) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } files[] = {
        {"UTF-8", "one caf\xC3\xA9\n\ttab\r\nab\tc\r\rthree\n\nfour\0five\n  end"s,
         "one caf\u00E9\n        tab\nab      c\n\nthree\n\nfour?five\n  end"},
        {"8-bit", "one caf\xE9\n\ttab\r\nab\tc\r\rthree\n\nfour\0five\n  end"s,
         "one caf\u00E9\n        tab\nab      c\n\nthree\n\nfourfive\n  end"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        TempDir t;
        t.write("t.txt", file.bytes);
        const std::string txt = (t / "t.txt").native();
        const std::string css = text_of_conversion(t / "css.pdb", {txt});
        EXPECT_EQ(css, file.text + "\n");
        EXPECT_EQ(text_of_conversion(t / "utf8.pdb", {txt, "--charset", "utf8"}), css);
        EXPECT_EQ(text_of_conversion(t / "legacy.pdb", {txt, "--engine", "legacy"}), css);
    }
}
