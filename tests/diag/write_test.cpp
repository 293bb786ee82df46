/*
 * One table of output paths is run against a temporary folder, first through output_refusal(),
 * which only answers, and then through create_output_file(), which must agree and really writes.
 * The rows share that folder, so files written by one row are seen by the next. The end of the
 * test checks that refused targets were left alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "diag/write.hpp"
#include "files/place.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/temp_dir.hpp"

namespace diag = quorbel::diag;
namespace fs = std::filesystem;
using quorbel::test::read_file;
using quorbel::test::TempDir;
using quorbel_format::as_bytes;

TEST(OutputRefusal, ChecksInOrder) {
    TempDir dir;
    dir.write("page.htm", "<p>x");
    dir.write("other.pdb", "old");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A hard link has another name but the same inode, so comparing path texts would not recognise
    // it as the input.
    fs::create_hard_link(dir / "page.htm", dir / "hard.pdb");
    fs::create_symlink("page.htm", dir / "soft.pdb");
    quorbel::files::InputFiles inputs;
    inputs.add_path(dir / "page.htm", quorbel::files::InputRole::StyleSheet);
    diag::OutputChecks checks;
    // The checks hold a pointer, so `inputs` has to outlive them.
    checks.inputs = &inputs;
    checks.fix = "go elsewhere";
    checks.folder_fix = "name a file in it";
    checks.referenced_by = "here";
    // Builds the expected text for refusals that carry the caller's referrer and fix. The refusal
    // for an existing output does not use it, because that one has its own fix and no referrer
    // line.
    const auto refusal = [&](const std::string& message, const std::string& name, const std::string& fix) {
        return "error: " + message + "\n  file: " + (dir / name).string() + "\n  referenced by: here\n  fix: " + fix;
    };
    // The message names the input as it was registered, while the `file:` line names the output.
    // For `hard.pdb` the two paths therefore differ.
    const std::string as_input = "cannot write the output: it is the same file as the style sheet " +
                                 (dir / "page.htm").string();
    // The order of rows matters. `new.pdb` is created by the first row, so the second one succeeds
    // only through force. `other.pdb` is replaced with force and still exists when the next row is
    // refused. The FIFO row runs without force and still reports the kind of file, so that check
    // comes before the one for an existing output.
    const struct {
        const char* name;
        bool force;
        std::optional<std::string> error;
    } cases[] = {
        {"new.pdb", false, std::nullopt},
        {"new.pdb", true, std::nullopt},
        {"other.pdb", true, std::nullopt},
        {"other.pdb", false,
         "error: output file already exists (it is never replaced without --force)\n  file: " +
             (dir / "other.pdb").string() + "\n  fix: add --force to replace it, or give another output path with -o"},
        {"folder", true, refusal("cannot write the output: it names a folder, not a file", "folder", "name a file in it")},
        {"fifo", false, refusal("cannot write the output: it is a FIFO (named pipe), not a regular file", "fifo",
                                "go elsewhere")},
        // The input itself, a hard link of it and a link to it: before the existing output, and
        // with --force too.
        {"page.htm", false, refusal(as_input, "page.htm", "go elsewhere")},
        {"page.htm", true, refusal(as_input, "page.htm", "go elsewhere")},
        {"hard.pdb", true, refusal(as_input, "hard.pdb", "go elsewhere")},
        {"soft.pdb", true, refusal(as_input, "soft.pdb", "go elsewhere")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.force ? " --force" : ""));
        // The question comes before the write, since a successful write would change its answer.
        EXPECT_EQ(diag::output_refusal(dir / c.name, c.force, checks), c.error);
        const auto written = diag::create_output_file(dir / c.name, c.force, as_bytes("new"), checks);
        EXPECT_EQ(written.has_value(), !c.error);
        if (!written) {
            EXPECT_EQ(written.error().text, *c.error);
        }
    }
    // A write through the hard link or the symbolic link would have changed this content.
    EXPECT_EQ(read_file(dir / "page.htm"), "<p>x");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}
