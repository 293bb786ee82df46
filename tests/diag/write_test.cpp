#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cerrno>
#include <set>
#include <string>
#include <variant>

#include "diag/paths.hpp"
#include "diag/write.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/temp_dir.hpp"

namespace diag = quorbel::diag;
namespace fs = std::filesystem;
using quorbel::test::read_file;
using quorbel::test::TempDir;
using quorbel_format::as_bytes;

namespace {

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::string temp_name(const std::string& target, std::uint64_t counter) {
    return "." + target + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp";
}

}  // namespace

TEST(WriteNoClobber, NewFileExactAndAlone) {
    TempDir dir;
    const auto target = dir / "site.pdb";
    ASSERT_TRUE(diag::write_no_clobber(target, false, as_bytes(std::string("a\0b", 3))));
    EXPECT_EQ(read_file(target), std::string("a\0b", 3));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"site.pdb"});

    ASSERT_TRUE(diag::write_no_clobber(dir / "empty.pdb", false, {}));
    EXPECT_TRUE(fs::exists(dir / "empty.pdb"));
    EXPECT_EQ(fs::file_size(dir / "empty.pdb"), 0u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"empty.pdb", "site.pdb"}));
}

TEST(WriteNoClobber, ExistingFileIsKeptWithoutForce) {
    TempDir dir;
    dir.write("site.pdb", "old");
    const auto target = dir / "site.pdb";
    auto r = diag::write_no_clobber(target, false, as_bytes("new"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<diag::write_error::Exists>(r.error()));
    EXPECT_EQ(diag::to_text(r.error()),
              "error: output file already exists (it is never replaced without --force)\n"
              "  file: " + diag::absolute_path_text(target) + "\n"
              "  fix: add --force to replace it, or give another output path with -o");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"site.pdb"});
}

TEST(WriteNoClobber, ForceReplaces) {
    TempDir dir;
    dir.write("site.pdb", "old and longer");
    ASSERT_TRUE(diag::write_no_clobber(dir / "site.pdb", true, as_bytes("new")));
    EXPECT_EQ(read_file(dir / "site.pdb"), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"site.pdb"});
}

TEST(WriteNoClobber, StaleTemporaryFileIsPassedOver) {
    TempDir dir;
    const std::uint64_t next = diag::peek_temp_counter();
    dir.write(temp_name("site.pdb", next), "stale");
    ASSERT_TRUE(diag::write_no_clobber(dir / "site.pdb", false, as_bytes("fresh")));
    EXPECT_EQ(diag::peek_temp_counter(), next + 2);
    EXPECT_EQ(read_file(dir / "site.pdb"), "fresh");
    EXPECT_EQ(read_file(dir / temp_name("site.pdb", next)), "stale");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"site.pdb", temp_name("site.pdb", next)}));
}

TEST(WriteNoClobber, GivesUpAfterSixteenStaleTemporaryFiles) {
    TempDir dir;
    const std::uint64_t next = diag::peek_temp_counter();
    for (std::uint64_t i = 0; i < 16; ++i) dir.write(temp_name("site.pdb", next + i), "stale");
    const auto target = dir / "site.pdb";
    auto r = diag::write_no_clobber(target, false, as_bytes("x"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<diag::write_error::TemporaryTaken>(r.error()));
    EXPECT_EQ(diag::to_text(r.error()), "cannot write " + target.string() + ": temporary file " +
                             (dir / temp_name("site.pdb", next + 15)).string() +
                             " already exists (left by an interrupted run?); remove it and retry");
    EXPECT_FALSE(fs::exists(target));
}

TEST(WriteNoClobber, TargetMustBeAFileName) {
    TempDir dir;
    for (const std::string& path : {std::string("/"), dir.path().string() + "/x/..", dir.path().string() + "/.",
                                   dir.path().string() + "/new/", std::string()}) {
        SCOPED_TRACE(path);
        auto r = diag::write_no_clobber(path, false, as_bytes("x"));
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::holds_alternative<diag::write_error::NotAFileName>(r.error()));
        EXPECT_EQ(diag::to_text(r.error()), "cannot write " + path + ": invalid input parameter");
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WriteNoClobber, SystemErrorsCarryTheirNumber) {
    TempDir dir;
    const auto target = dir / "missing" / "site.pdb";
    auto r = diag::write_no_clobber(target, false, as_bytes("x"));
    ASSERT_FALSE(r);
    const auto* system = std::get_if<diag::write_error::System>(&r.error());
    ASSERT_TRUE(system);
    EXPECT_EQ(system->number, ENOENT);
    EXPECT_EQ(diag::to_text(r.error()), "cannot write " + target.string() + ": No such file or directory (os error 2)");

    // A folder in the way of a forced rename.
    fs::create_directory(dir / "taken");
    dir.write("taken/inner", "x");
    r = diag::write_no_clobber(dir / "taken", true, as_bytes("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(diag::to_text(r.error()), "cannot write " + (dir / "taken").string() + ": Is a directory (os error 21)");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"taken"});
}

TEST(WriteNoClobber, ErrorTextsOfTheFailuresNoTestCanProvoke) {
    using namespace diag::write_error;
    EXPECT_EQ(diag::to_text(System{"/d/site.pdb", 0, false}), "cannot write /d/site.pdb: failed to write whole buffer");
    EXPECT_EQ(diag::to_text(System{"/d/site.pdb", 13, true}),
              "cannot write /d/site.pdb: Permission denied (os error 13) (the file may be open in another program)");
    EXPECT_EQ(diag::to_text(System{"/d/\xFF.pdb", 28, false}),
              "cannot write /d/\xEF\xBF\xBD.pdb: No space left on device (os error 28)");
}
