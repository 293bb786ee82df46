#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/lookup.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace crawl = quorbel::crawl;
using quorbel::test::TempDir;

std::string as_string(const quorbel_format::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The bytes read, or "error {number}: {text}".
std::string outcome(const crawl::FileResult<quorbel_format::Bytes>& read) {
    if (read) return as_string(*read);
    return "error " + std::to_string(read.error().number) + ": " + read.error().text;
}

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
    const struct {
        const char* name;
        std::string asked;
        std::optional<std::string> found;
    } cases[] = {
        {"names in another case", s + "/pages/index.htm", s + "/Pages/Index.HTM"},
        {"missing file", s + "/pages/x.htm", std::nullopt},
        {"missing folder", s + "/nothing/index.htm", std::nullopt},
        // Two names that differ only in case: a third spelling tells neither.
        {"two files in other cases", s + "/readme", std::nullopt},
        {"two files in other cases, further down", s + "/readme/x", std::nullopt},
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
        EXPECT_EQ(found ? std::optional<std::string>(found->native()) : std::nullopt, c.found);
    }
}

// Where the look-up stops at a name that several entries of its folder have in other letter
// cases, it names them all, in byte order, each in its folder as found so far; a name that
// stands as written, or that one entry alone has in another case, names none.
TEST(MatchPathNocase, NamesEveryFileANameCouldBe) {
    TempDir dir;
    dir.write("s/Readme", "");
    dir.write("s/README", "");
    dir.write("s/readMe", "");
    dir.write("s/Site.ixl", "");
    dir.write("s/site.ixl", "");
    dir.write("s/Pages/a.htm", "");
    dir.write("s/PAGES/a.htm", "");
    dir.write("s/Docs/Index.htm", "");
    dir.write("s/one.htm", "");
    const std::string s = (dir / "s").native();
    const struct {
        const char* name;
        std::string asked;
        std::optional<std::string> found;
        std::vector<std::string> candidates;
    } cases[] = {
        {"two files", s + "/SITE.ixl", std::nullopt, {s + "/Site.ixl", s + "/site.ixl"}},
        {"three files", s + "/readme", std::nullopt, {s + "/README", s + "/Readme", s + "/readMe"}},
        {"as written among them", s + "/Site.ixl", s + "/Site.ixl", {}},
        {"two folders on the way", s + "/pages/a.htm", std::nullopt, {s + "/PAGES", s + "/Pages"}},
        {"a folder as written", s + "/Pages/A.HTM", s + "/Pages/a.htm", {}},
        {"one file in another case", s + "/docs/index.HTM", s + "/Docs/Index.htm", {}},
        {"no file", s + "/two.htm", std::nullopt, {}},
        {"no file below two folders", s + "/Docs/none.htm", std::nullopt, {}},
        {"normalised first", s + "/x/../site.IXL", std::nullopt, {s + "/Site.ixl", s + "/site.ixl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const crawl::NocaseMatch match = crawl::match_path_nocase(c.asked);
        EXPECT_EQ(match.path ? std::optional<std::string>(match.path->native()) : std::nullopt, c.found);
        EXPECT_EQ(match.candidates, c.candidates);
        EXPECT_EQ(crawl::find_path_nocase(c.asked), match.path);
    }
    EXPECT_EQ(crawl::ambiguity_text({"/s/Site.ixl", "/s/site.ixl"}),
              "it matches 2 files in other letter cases, /s/Site.ixl and /s/site.ixl");
    EXPECT_EQ(crawl::ambiguity_text({"/s/README", "/s/Readme", "/s/readMe"}),
              "it matches 3 files in other letter cases, /s/README, /s/Readme and /s/readMe");
    EXPECT_EQ(outcome(crawl::read_file_nocase(s + "/SITE.ixl")),
              "error 2: No such file or directory (os error 2); it matches 2 files in other letter cases, " + s +
                  "/Site.ixl and " + s + "/site.ixl");
    const auto known = crawl::read_known_file_nocase(s + "/pages/a.htm");
    ASSERT_FALSE(known);
    EXPECT_EQ(known.error().text, "No such file or directory (os error 2); it matches 2 files in other letter cases, " +
                                      s + "/PAGES and " + s + "/Pages");
}

TEST(FindPathNocase, RelativePathsJoinTheCurrentFolder) {
    const std::string here = crawl::current_folder();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(crawl::find_path_nocase("."), std::filesystem::path(here + "/"));
    EXPECT_EQ(crawl::find_path_nocase("./"), std::filesystem::path(here + "/"));
}

TEST(NamesFolder, ByTheFormAlone) {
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
        std::vector<std::jthread> threads;
        for (auto& slot : found) {
            threads.emplace_back([&slot, &asked] {
                for (int i = 0; i < 20; ++i) slot = crawl::find_path_nocase(asked);
            });
        }
    }
    for (const auto& f : found) EXPECT_EQ(f, std::filesystem::path(expected));
}

// A listing is kept until the thread forgets it: a file renamed in a listed folder is still
// found under its old name, and under its new one once the listings are forgotten.
TEST(FindPathNocase, ForgottenListingsAreReadAgain) {
    TempDir dir;
    dir.write("Data/Page.HTM", "");
    const std::string asked = (dir / "data/page.htm").native();
    ASSERT_EQ(crawl::find_path_nocase(asked), dir / "Data/Page.HTM");
    std::filesystem::rename(dir / "Data/Page.HTM", dir / "Data/PAGE.htm");
    EXPECT_EQ(crawl::find_path_nocase(asked), dir / "Data/Page.HTM");
    crawl::forget_listings();
    EXPECT_EQ(crawl::find_path_nocase(asked), dir / "Data/PAGE.htm");
}

TEST(NormalisePath, LexicalOnly) {
    EXPECT_EQ(crawl::normalise_path("/s/a/../B.htm", ""), "/s/B.htm");
    EXPECT_EQ(crawl::normalise_path("/../x", ""), "/x");
    EXPECT_EQ(crawl::normalise_path("../x", ""), "../x");
    EXPECT_EQ(crawl::normalise_path("x/./y//z", "/w"), "/w/x/y/z");
}

// A path as the disk writes it, in the form it was given: what stands there as written keeps
// its path; else the names found without regard to case, relative when given relative (the
// leading ".." of the path given, then the names found after them) and normalised; a missing
// file in a folder found keeps its own name; a path found nowhere, or of a folder's form, stays.
TEST(PathAsFound, TheDisksSpellingInTheFormGiven) {
    TempDir dir;
    dir.write("Site/Sub/Page.htm", "");
    dir.write("Site/both", "");
    dir.write("Site/BOTH", "");
    const std::string d = dir.path().native();
    const std::string here = crawl::current_folder();
    ASSERT_FALSE(here.empty());
    const std::string rel = std::filesystem::relative(dir.path(), here).native();
    ASSERT_FALSE(rel.starts_with('/'));
    const struct {
        const char* name;
        std::string given;
        std::string shown;
    } cases[] = {
        {"there as written", d + "/Site/Sub/Page.htm", d + "/Site/Sub/Page.htm"},
        {"there as written, not normalised", d + "/Site/Sub/../Sub/Page.htm", d + "/Site/Sub/../Sub/Page.htm"},
        {"names in another case", d + "/site/sub/page.htm", d + "/Site/Sub/Page.htm"},
        {"normalised when found", d + "/site/./x/../SUB/PAGE.HTM", d + "/Site/Sub/Page.htm"},
        {"an exact name among names found", d + "/site/BOTH", d + "/Site/BOTH"},
        {"a missing file in a folder found", d + "/site/sub/Gone.htm", d + "/Site/Sub/Gone.htm"},
        {"a missing folder", d + "/site/nothing/Gone.htm", d + "/site/nothing/Gone.htm"},
        {"a folder's form", d + "/site/sub/", d + "/site/sub/"},
        {"relative, there as written", rel + "/Site/Sub/Page.htm", rel + "/Site/Sub/Page.htm"},
        {"relative, found", rel + "/site/sub/page.htm", rel + "/Site/Sub/Page.htm"},
        {"relative from here", "./" + rel + "/SITE/Sub/x/../page.htm", rel + "/Site/Sub/Page.htm"},
        {"relative, a missing file in a folder found", rel + "/site/SUB/Gone.htm", rel + "/Site/Sub/Gone.htm"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crawl::path_as_found(c.given), c.shown);
    }
}

// Only regular files are read; nothing waits on a FIFO or reads a device without end.
TEST(ReadFile, RegularFilesOnlyAndBounded) {
    TempDir dir;
    dir.write("ten.txt", "0123456789");
    dir.write("empty.txt", "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    const struct {
        const char* name;
        std::filesystem::path path;
        std::uint64_t limit;
        std::string expected;
    } cases[] = {
        {"whole file", dir / "ten.txt", 100, "0123456789"},
        {"exactly at the bound", dir / "ten.txt", 10, "0123456789"},
        {"over the bound", dir / "ten.txt", 9, "error 27: File too large (os error 27)"},
        {"empty file", dir / "empty.txt", 0, ""},
        {"missing", dir / "none.txt", 100, "error 2: No such file or directory (os error 2)"},
        {"other letter case not looked up", dir / "TEN.txt", 100, "error 2: No such file or directory (os error 2)"},
        {"folder", dir / "folder", 100, "error 21: Is a directory (os error 21)"},
        {"FIFO without a writer", dir / "fifo", 100, "error 0: not a regular file"},
        {"endless device", "/dev/zero", 100, "error 0: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(crawl::read_file(c.path, c.limit)), c.expected);
    }
}

// Parts of a file read where they lie, in any order, and a file cut short after its open.
TEST(OpenFile, ReadsPartsAtTheirPlace) {
    TempDir dir;
    dir.write("ten.txt", "0123456789");
    auto file = quorbel::files::OpenFile::open_regular(dir / "ten.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 10U);
    EXPECT_EQ(outcome(file->read_at(6, 4)), "6789");
    EXPECT_EQ(outcome(file->read_at(0, 3)), "012");
    EXPECT_EQ(outcome(file->read_at(0, 0)), "");
    EXPECT_EQ(outcome(file->read_at(8, 3)), "error 0: the file is shorter than when it was opened");
    ASSERT_EQ(::truncate((dir / "ten.txt").c_str(), 4), 0);
    EXPECT_EQ(file->size(), 10U);
    EXPECT_EQ(outcome(file->read_at(2, 4)), "error 0: the file is shorter than when it was opened");
    EXPECT_EQ(outcome(file->read_at(1, 3)), "123");
    EXPECT_EQ(outcome(quorbel::crawl::FileResult<quorbel_format::Bytes>(
                  tl::unexpected(quorbel::files::OpenFile::open_regular(dir / "none.txt").error()))),
              "error 2: No such file or directory (os error 2)");
}

TEST(ReadFileNocase, FallsBackOnlyWhenNotFound) {
    TempDir dir;
    dir.write("Site/Page.HTM", "page");
    dir.write("big.htm", "");
    ASSERT_EQ(::mkfifo((dir / "Pipe").c_str(), 0600), 0);
    ASSERT_EQ(::truncate((dir / "big.htm").c_str(), static_cast<off_t>(crawl::MAX_PAGE_BYTES + 1)), 0);
    const struct {
        const char* name;
        std::filesystem::path path;
        std::string expected;
    } cases[] = {
        {"as written", dir / "Site/Page.HTM", "page"},
        {"in another case", dir / "site/page.htm", "page"},
        {"found by neither", dir / "site/other.htm", "error 2: No such file or directory (os error 2)"},
        {"a FIFO found in another case", dir / "pipe", "error 0: not a regular file"},
        {"a folder is not looked up again", dir / "Site", "error 21: Is a directory (os error 21)"},
        {"over 256 MiB, before any byte is held", dir / "big.htm", "error 27: File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(crawl::read_file_nocase(c.path)), c.expected);
    }
}

TEST(ReadFileNocase, PermissionErrorAsIs) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files of mode 000";
    TempDir dir;
    dir.write("locked.htm", "x");
    ASSERT_EQ(::chmod((dir / "locked.htm").c_str(), 0), 0);
    EXPECT_EQ(outcome(crawl::read_file_nocase(dir / "locked.htm")), "error 13: Permission denied (os error 13)");
}

TEST(ForwardSlashes, PageKeys) {
    EXPECT_EQ(crawl::forward_slashes("/S/A/../Index.HTM"), "/s/index.htm");
    EXPECT_EQ(crawl::forward_slashes("/s/./x\\Y.htm"), "/s/x/y.htm");
    EXPECT_EQ(crawl::forward_slashes("/\xC3\x89T\xC3\x89/bad\xFF"), "/\xC3\xA9t\xC3\xA9/bad\xEF\xBF\xBD");
    const std::string here = crawl::current_folder();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(crawl::forward_slashes("Page.HTM"), crawl::forward_slashes(here) + "/page.htm");
}

// A name is looked up as written first, and without regard to case only when no file has it:
// two files whose names differ only in case have two keys; a spelling of neither tells neither
// and is keyed as a missing page; a spelling of a file alone in its case has its key; every
// spelling of a missing page has one key.
TEST(PageKey, ExactNameFirst) {
    TempDir dir;
    dir.write("Page.htm", "upper");
    dir.write("page.htm", "lower");
    dir.write("Only.htm", "only");
    const std::string folder = dir.path().native();
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Page.htm", "page.htm", false},
        {"PAGE.HTM", "Page.htm", false},
        {"PAGE.HTM", "Page.HTM", true},
        {"only.htm", "ONLY.HTM", true},
        {"only.htm", "./x/../Only.htm", true},
        {"Missing.htm", "MISSING.htm", true},
        {"Missing.htm", "page.htm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(crawl::page_key(folder + "/" + c.a) == crawl::page_key(folder + "/" + c.b), c.same);
    }
    crawl::PageKeys keys;
    EXPECT_EQ(keys.key(folder + "/page.htm"), crawl::page_key(folder + "/page.htm"));
    EXPECT_EQ(crawl::page_key(folder + "/Missing.htm"), crawl::forward_slashes(folder + "/missing.htm"));
}

}  // namespace
