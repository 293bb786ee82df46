/*
 * Checks how files are told apart and how their real paths are found, on small trees built in a
 * temporary folder. One group compares identities taken from a path, from a directory entry and
 * from an open descriptor, and the other compares resolved paths. Expected real paths are built on
 * the resolved root of the temporary folder, not on the path it was created with. Each test makes
 * its own folder, so none depends on what another left behind.
 */
#include "files/identity.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = quorbel::files;
using quorbel::test::TempDir;

// The real path of the temporary folder itself (the system's temporary folder may lie behind
// a link).
std::string real_root(const TempDir& dir) { return files::real_path(dir.path()).value_or(std::string()); }

TEST(FileId, PathsToOneFileShareTheIdentity) {
    TempDir dir;
    dir.write("site/a.htm", "a");
    dir.write("site/b.htm", "b");
    // The link leads back to its own folder, so site/loop/loop/a.htm is site/a.htm. It also makes
    // ".." depend on the link: site/loop/.. is the parent of site, where dropping the names
    // textually would leave site itself and then look for site/site/a.htm.
    fs::create_directory_symlink(".", dir / "site/loop");
    fs::create_symlink("a.htm", dir / "site/link.htm");
    fs::create_hard_link(dir / "site/a.htm", dir / "site/hard.htm");
    const std::optional<files::FileId> a = files::of_path(dir / "site/a.htm");
    // Stops here on failure, since every case below dereferences this identity.
    ASSERT_TRUE(a);
    const struct {
        const char* name;
        std::string path;
        bool same;
    } cases[] = {
        {"the same path", "site/a.htm", true},
        {"a folder link on the way", "site/loop/loop/a.htm", true},
        {"dot and dot-dot components", "site/./loop/../site/a.htm", true},
        {"an empty component", "site//a.htm", true},
        {"a symbolic link to it", "site/link.htm", true},
        {"a hard link", "site/hard.htm", true},
        {"another file", "site/b.htm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<files::FileId> id = files::of_path(dir / c.path);
        ASSERT_TRUE(id);
        EXPECT_EQ(*id == *a, c.same);
    }
    // A missing file yields no identity rather than some default value, which could make two
    // missing files look equal.
    EXPECT_FALSE(files::of_path(dir / "site/missing.htm"));
}

// An entry's identity is that of the link itself, while a path's identity is that of the link's
// target; for a plain file the two agree.
TEST(FileId, AnEntryIsNotFollowed) {
    TempDir dir;
    dir.write("a.htm", "a");
    fs::create_symlink("a.htm", dir / "link.htm");
    fs::create_symlink("nowhere.htm", dir / "dangling.htm");
    EXPECT_NE(files::of_entry(dir / "link.htm"), files::of_path(dir / "link.htm"));
    EXPECT_EQ(files::of_entry(dir / "a.htm"), files::of_path(dir / "a.htm"));
    // The link exists even though its target does not, so only the look-up that follows it fails.
    EXPECT_TRUE(files::of_entry(dir / "dangling.htm"));
    EXPECT_FALSE(files::of_path(dir / "dangling.htm"));
}

TEST(FileId, OpenFile) {
    TempDir dir;
    dir.write("a.htm", "a");
    const int fd = ::open((dir / "a.htm").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(files::of_descriptor(fd), files::of_path(dir / "a.htm"));
    ::close(fd);
    // The number is closed and nothing has opened another file since, so it refers to no file.
    EXPECT_FALSE(files::of_descriptor(fd));
}

TEST(RealPath, LinksAndComponentsResolved) {
    TempDir dir;
    dir.write("site/pages/a.htm", "a");
    dir.write("outside/notes.txt", "n");
    fs::create_symlink(dir / "outside/notes.txt", dir / "site/notes.html");
    fs::create_directory_symlink("pages", dir / "site/p");
    const std::string root = real_root(dir);
    // With an empty root the expected paths would start at /site and the failures below would
    // mislead.
    ASSERT_FALSE(root.empty());
    const struct {
        const char* name;
        std::string path;
        std::optional<std::string> real;
    } cases[] = {
        {"a plain file", "site/pages/a.htm", root + "/site/pages/a.htm"},
        {"a link to a file elsewhere", "site/notes.html", root + "/outside/notes.txt"},
        {"a folder link", "site/p/a.htm", root + "/site/pages/a.htm"},
        {"dot, dot-dot and empty components", "site/.//pages/../p/./a.htm", root + "/site/pages/a.htm"},
        {"a folder", "site/p", root + "/site/pages"},
        {"nothing there", "site/missing.htm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files::real_path(dir / c.path), c.real);
    }
}

// The path handed in has changed its meaning by the time of the call, so the answer must come from
// the descriptor: resolving link.htm again would give outside/b.htm.
TEST(RealPath, OfAnOpenFileStaysWithTheFile) {
    TempDir dir;
    dir.write("site/a.htm", "a");
    dir.write("outside/b.htm", "b");
    fs::create_symlink(dir / "site/a.htm", dir / "site/link.htm");
    const std::string root = real_root(dir);
    // Opening follows the link, so the descriptor holds site/a.htm from here on.
    const int fd = ::open((dir / "site/link.htm").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The link is turned elsewhere after the open: the open file is still the one it was.
    fs::remove(dir / "site/link.htm");
    fs::create_symlink(dir / "outside/b.htm", dir / "site/link.htm");
    EXPECT_EQ(files::real_path_of(fd, dir / "site/link.htm"), root + "/site/a.htm");
    ::close(fd);
}

}  // namespace
