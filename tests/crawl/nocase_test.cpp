/*
 * Tests for finding an existing path whose letter case differs from the one asked for, and for the
 * lexical helpers around it. Lookups run against real files in a temporary folder, while the form
 * and normalising tests work on strings alone. The file system must keep names that differ only in
 * case apart, since the fixture writes such pairs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "crawl/nocase.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace crawl = quorbel::crawl;
using quorbel::test::TempDir;

TEST(FindPathNocase, Lookups) {
    TempDir dir;
    dir.write("s/Pages/Index.HTM", "");
    dir.write("s/b.htm", "");
    dir.write("s/Readme", "");
    dir.write("s/README", "");
    dir.write("s/both", "");
    dir.write("s/BOTH", "");
    dir.write("s/\xC3\x89t\xC3\xA9.txt", "");   // Été.txt
    dir.write("s/bad\xFF.txt", "");
    const std::string s = (dir / "s").native();
    // "/readme" matches both README and Readme, and README wins because 'E' sorts before 'e' in
    // byte order. An exact name beats that order: "both" is found although BOTH sorts first. The
    // folder "a" does not exist, so "/a/../B.htm" is found only because dots are folded before the
    // disk is read.
    const struct {
        const char* name;
        std::string asked;
        std::optional<std::string> found;
    } cases[] = {
        {"names in another case", s + "/pages/index.htm", s + "/Pages/Index.HTM"},
        {"missing file", s + "/pages/x.htm", std::nullopt},
        {"missing folder", s + "/nothing/index.htm", std::nullopt},
        {"first in byte order", s + "/readme", s + "/README"},
        {"exact name wins", s + "/both", s + "/both"},
        {"normalised first", s + "/a/../B.htm", s + "/b.htm"},
        {"dot components", s + "/./Pages/./INDEX.htm", s + "/Pages/Index.HTM"},
        {"Unicode lower case", s + "/\xC3\xA9T\xC3\x89.TXT", s + "/\xC3\x89t\xC3\xA9.txt"},
        {"invalid UTF-8 as U+FFFD", s + "/BAD\xFE.TXT", s + "/bad\xFF.txt"},
        {"existing folder", s + "/PAGES", s + "/Pages"},
        // A path of a folder's form answers a path that names only a folder.
        {"a final / names a folder", s + "/pages/", s + "/Pages/"},
        {"a file's name and a final /", s + "/B.HTM/", s + "/b.htm/"},
        {"a final /.", s + "/pages/index.htm/.", s + "/Pages/Index.HTM/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = crawl::find_path_nocase(c.asked);
        // Compares the native text, so a missing or additional final slash fails the row.
        EXPECT_EQ(found ? std::optional<std::string>(found->native()) : std::nullopt, c.found);
    }
}

TEST(FindPathNocase, RelativePathsJoinTheCurrentFolder) {
    const std::string here = crawl::current_folder();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(crawl::find_path_nocase("."), std::filesystem::path(here + "/"));
    EXPECT_EQ(crawl::find_path_nocase("./"), std::filesystem::path(here + "/"));
}

TEST(NamesFolder, ByTheFormAlone) {
    // Nothing is looked up on disk: a final slash, or a last component of "." or "..", is enough,
    // even after "page.html".
    for (const char* folder : {"/", "page.html/", ".", "..", "a/.", "a/..", "a//"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(crawl::names_folder(folder));
    }
    for (const char* other : {"", "page.html", "a/b", ".x", "a/..b", "a/.b", "...x"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(crawl::names_folder(other));
    }
}

TEST(FindPathNocase, ThreadsKeepTheirOwnListings) {
    TempDir dir;
    dir.write("Data/Page.HTM", "");
    const std::string asked = (dir / "data/page.htm").native();
    const std::string expected = (dir / "Data/Page.HTM").native();
    std::optional<std::filesystem::path> found[4];
    {
        // The inner scope joins the threads before the results are read. Each thread writes only
        // its own slot, so no lock is needed.
        std::vector<std::jthread> threads;
        for (auto& slot : found) {
            threads.emplace_back([&slot, &asked] {
                for (int i = 0; i < 20; ++i) slot = crawl::find_path_nocase(asked);
            });
        }
    }
    for (const auto& f : found) EXPECT_EQ(f, std::filesystem::path(expected));
}

// The second argument is the folder put before a relative path. With an empty one, a leading ".."
// has nothing to fold into and stays, whereas at the root it is dropped.
TEST(NormalisePath, LexicalOnly) {
    EXPECT_EQ(crawl::normalise_path("/s/a/../B.htm", ""), "/s/B.htm");
    EXPECT_EQ(crawl::normalise_path("/../x", ""), "/x");
    EXPECT_EQ(crawl::normalise_path("../x", ""), "../x");
    EXPECT_EQ(crawl::normalise_path("x/./y//z", "/w"), "/w/x/y/z");
}

}  // namespace
