/*
 * Runs the folder walk, its sort order and the folder filter against small trees built on disk.
 * The tests of the walk fill a `root` folder inside a temporary one, walk it with a filter and
 * compare the entries with a list that is in order. In the filter tests one vector is first filled
 * by the filter during the walk and then given to the function that words the note, so the note
 * has to come last. Sort keys, notes, warnings and build folder names are also checked alone,
 * without files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dir.hpp"
#include "dir/walk.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace dir = quorbel::dir;
using quorbel::test::TempDir;

// The entries as "folder/name" (the name alone at the root), in walk order.
std::vector<std::string> shown(const std::vector<dir::FolderEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.folder.empty() ? e.name : e.folder + "/" + e.name);
    return out;
}

const dir::FolderFilter KEEP_ALL = [](std::string_view, std::string_view, bool) { return true; };

// The walk of a tree that holds no folder whose path is too long to open.
quorbel::diag::RunResult<std::vector<dir::FolderEntry>> walk(const fs::path& root, const dir::FolderFilter& filter) {
    // The list is new for each call, so a folder noted by one walk can't fail the next. The check
    // has to be an EXPECT: gtest's ASSERT macros return without a value, which does not compile in
    // a function that returns one.
    std::vector<fs::path> too_long;
    auto walked = dir::walk_folder(root, filter, too_long);
    EXPECT_TRUE(too_long.empty());
    return walked;
}

TEST(WalkFolder, OrderAndKinds) {
    const struct {
        const char* name;
        std::vector<std::string> files;    // created, with their folders
        std::vector<std::string> folders;  // created empty
        // Order counts here, not just content. Plain text order would put "a-c/3.txt" before
        // "a/b/2.txt", as '-' (0x2D) is below '/' (0x2F); by component, "a" is a prefix of "a-c"
        // and goes first. In the Unicode row U+00C9 folds to U+00E9, so 'a' against 't' decides;
        // by raw bytes 0x89 would come before 0xA9.
        std::vector<std::string> expected;
    } cases[] = {
        {"an empty root", {}, {}, {}},
        {"root files first, case ignored", {"b.txt", "A.txt", "a/z.txt"}, {}, {"A.txt", "b.txt", "a/z.txt"}},
        {"by component, not by text", {"a-c/3.txt", "a/b/2.txt", "a/1.txt"}, {}, {"a/1.txt", "a/b/2.txt", "a-c/3.txt"}},
        {"a folder before a longer name it starts", {"ab/3.txt", "a/b/2.txt", "a!/4.txt"}, {},
         {"a/b/2.txt", "a!/4.txt", "ab/3.txt"}},
        {"same name in two cases: bytes decide", {"read.txt", "Read.txt"}, {}, {"Read.txt", "read.txt"}},
        {"folder names in two cases: the name decides first", {"X/2.txt", "x/1.txt"}, {}, {"x/1.txt", "X/2.txt"}},
        {"Unicode lower case", {"\xC3\x89t\xC3\xA9.txt", "f.txt", "\xC3\xA9" "a.txt"},
         {}, {"f.txt", "\xC3\xA9" "a.txt", "\xC3\x89t\xC3\xA9.txt"}},
        {"empty folders give nothing", {"k/x.txt"}, {"e", "k/e2"}, {"k/x.txt"}},
        {"names that differ only in bytes that are not UTF-8", {"n\xFE", "n\xFF", "N\xFD"}, {},
         {"N\xEF\xBF\xBD", "n\xEF\xBF\xBD", "n\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        // Made explicitly because the first case writes no file, and a missing root is an error,
        // not an empty result.
        fs::create_directories(tmp / "root");
        for (const auto& f : c.files) tmp.write("root/" + f, "x");
        for (const auto& f : c.folders) fs::create_directories(tmp / ("root/" + f));
        const auto walked = walk(tmp / "root", KEEP_ALL);
        ASSERT_TRUE(walked) << walked.error().text;
        EXPECT_EQ(shown(*walked), c.expected);
        // Sorting a reversed copy has to restore the walk's order, so the outcome may not depend
        // on the order in which entries come in.
        auto resorted = *walked;
        std::reverse(resorted.begin(), resorted.end());
        dir::sort_entries(resorted);
        EXPECT_EQ(resorted, *walked);
    }
}

TEST(WalkFolder, PathsKeepTheirBytes) {
    TempDir tmp;
    tmp.write("root/sub/bad\xFF.txt", "real");
    const auto walked = walk(tmp / "root", KEEP_ALL);
    ASSERT_TRUE(walked);
    ASSERT_EQ(walked->size(), 1u);
    const dir::FolderEntry& e = walked->front();
    EXPECT_EQ(e.name, "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(e.folder, "sub");
    EXPECT_EQ(e.path, tmp / "root/sub/bad\xFF.txt");
    // Opening the file shows why `path` keeps the raw 0xFF: a path put together from `folder` and
    // `name` holds U+FFFD instead and names no file in this tree.
    EXPECT_EQ(quorbel::test::read_file(e.path), "real");
}

TEST(WalkFolder, LinksAreAskedAboutButNeverListedOrFollowed) {
    TempDir tmp;
    tmp.write("root/page.txt", "x");
    tmp.write("elsewhere/far.txt", "x");
    fs::create_symlink(tmp / "root/page.txt", tmp / "root/link.txt");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "root/linked");
    // Points back to the folder that holds it: a walk that followed it would meet the same tree
    // again one level down, and so on.
    fs::create_directory_symlink(tmp / "root", tmp / "root/loop");
    std::vector<std::string> asked;
    // The views are copied into strings because the list is read after the walk has returned. It
    // accepts everything, so the links are kept out by the walk itself.
    const dir::FolderFilter recording = [&](std::string_view parent, std::string_view name, bool is_folder) {
        asked.push_back(std::string(parent) + "|" + std::string(name) + (is_folder ? "|folder" : "|other"));
        return true;
    };
    const auto walked = walk(tmp / "root", recording);
    ASSERT_TRUE(walked);
    EXPECT_EQ(shown(*walked), std::vector<std::string>{"page.txt"});
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"|link.txt|other", "|linked|other", "|loop|other", "|page.txt|other"}));
}

// Refusing a folder also spares its content the question: "a/skip" is missing from the parents,
// although no.txt lies in it. The five calls are one with parent "" for "a", three with parent "a"
// (b, skip, drop.txt) and one with "a/b" for deep.txt.
TEST(WalkFolder, FilterDecidesAndParentIsRelative) {
    TempDir tmp;
    tmp.write("root/a/b/deep.txt", "x");
    tmp.write("root/a/skip/no.txt", "x");
    tmp.write("root/a/drop.txt", "x");
    std::vector<std::string> parents;
    const dir::FolderFilter filter = [&](std::string_view parent, std::string_view name, bool) {
        parents.emplace_back(parent);
        return name != "skip" && name != "drop.txt";
    };
    const auto walked = walk(tmp / "root", filter);
    ASSERT_TRUE(walked);
    EXPECT_EQ(shown(*walked), std::vector<std::string>{"a/b/deep.txt"});
    std::sort(parents.begin(), parents.end());
    EXPECT_EQ(parents, (std::vector<std::string>{"", "a", "a", "a", "a/b"}));
}

TEST(WalkFolder, UnreadableFolderEndsTheWalk) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempDir tmp;
    tmp.write("root/ok.txt", "x");
    tmp.write("root/locked/x.txt", "x");
    ASSERT_EQ(::chmod((tmp / "root/locked").c_str(), 0), 0);
    // The result is stored and the mode put back before the ASSERT below, which can leave the test
    // early and would leave the folder locked.
    const auto walked = walk(tmp / "root", KEEP_ALL);
    ::chmod((tmp / "root/locked").c_str(), 0755);
    // One unreadable subfolder costs the whole result, the readable ok.txt included.
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().text, "error: cannot read folder (Permission denied (os error 13))\n  file: " +
                                       (tmp / "root/locked").native() +
                                       "\n  fix: check that the folder of the start page and its subfolders are readable");
}

// A subfolder whose path is longer than the system opens (PATH_MAX) is left out, with what lies
// below it, and named to the caller; the rest of the tree is walked.
TEST(WalkFolder, AFolderWhosePathIsTooLongIsLeftOut) {
    TempDir tmp;
    tmp.write("root/a.txt", "x");
    tmp.write("root/z/b.txt", "x");
    const std::vector<std::string> nested = quorbel::test::nest_folders(tmp / "root", PATH_MAX + 300);
    // PATH_MAX counts the closing NUL, so a path of PATH_MAX bytes is already one byte too long,
    // hence `>=`.
    const auto first_long =
        std::find_if(nested.begin(), nested.end(), [](const std::string& path) { return path.size() >= PATH_MAX; });
    ASSERT_NE(first_long, nested.end());
    // Calls `walk_folder` directly, as the `walk` helper expects this list to stay empty.
    std::vector<fs::path> too_long;
    const auto walked = dir::walk_folder(tmp / "root", KEEP_ALL, too_long);
    ASSERT_TRUE(walked) << walked.error().text;
    EXPECT_EQ(shown(*walked), (std::vector<std::string>{"a.txt", "z/b.txt"}));
    EXPECT_EQ(too_long, std::vector<fs::path>{fs::path(*first_long)});
    EXPECT_EQ(dir::too_long_warning(*first_long),
              "warning: " + *first_long + ": folder left out, its path is longer than the 4096 bytes the system opens");
}

// The warning shows the folder as the other warnings of dir do: made absolute, each byte that is
// not UTF-8 as U+FFFD and each control character (which could drive the terminal) escaped.
TEST(WalkFolder, TheTooLongWarningShowsAPathFitForTheTerminal) {
    const std::string here = fs::current_path().native();
    struct Case {
        const char* name;
        std::string folder;
        std::string shown;
    };
    // The first literal is split before "c" because a hex escape takes in the hex digits that
    // follow it, and 'c' is one. In the last row "." drops out and "deep/.." cancels, which leaves
    // "site/x".
    const Case cases[] = {
        {"an escape and a C1 control", "/site/a\x1B[31m/b\xC2\x9B" "c", "/site/a\\u001b[31m/b\\u009bc"},
        {"a line feed and a tab", "/site/a\nb\tc", "/site/a\\nb\\tc"},
        {"a byte that is not UTF-8", "/site/caf\xE9", "/site/caf\xEF\xBF\xBD"},
        {"a relative path", "site/./deep/../x", here + "/site/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dir::too_long_warning(c.folder),
                  "warning: " + c.shown + ": folder left out, its path is longer than the 4096 bytes the system opens");
    }
}

TEST(WalkFolder, MissingRootIsAFolderError) {
    TempDir tmp;
    const auto walked = walk(tmp / "none", KEEP_ALL);
    ASSERT_FALSE(walked);
    EXPECT_TRUE(walked.error().text.starts_with("error: cannot read folder (No such file or directory (os error 2))"))
        << walked.error().text;
}

// The sort key: components first, a prefix first, then the name, then the exact bytes.
TEST(WalkFolder, SortKeyOrder) {
    // The first field stays empty, so folder and name alone decide. Folders "B" and "b" fold to
    // the same component and both hold "x"; what remains is the byte order, 'B' (0x42) before 'b'
    // (0x62).
    const std::vector<dir::FolderEntry> in_order = {
        {"", "", "A.txt"}, {"", "", "a.txt"}, {"", "", "b"}, {"", "a", "z"}, {"", "a/b", "a"},
        {"", "a-c", "a"},  {"", "B", "x"},    {"", "b", "x"},
    };
    // The 64 pairs include both directions and the diagonal, where an entry must not be less than
    // itself: the strict order that std::sort relies on.
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        for (std::size_t j = 0; j < in_order.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " vs " + std::to_string(j));
            EXPECT_EQ(dir::key_less(dir::sort_key(in_order[i]), dir::sort_key(in_order[j])), i < j);
        }
    }
}

// The filter of dir and its note, walked over one tree.
struct FilterCase {
    const char* name;
    std::vector<std::string> exclude;
    bool include_build;
    std::vector<std::string> expected;
    std::optional<std::string> note;
};

TEST(DirFilter, HiddenBuildAndExcludedFolders) {
    TempDir tmp;
    for (const char* f : {"top.txt", ".notes.txt", ".git/config.txt", "bin/b.txt", "Obj/o.txt", "docs/Target/t.txt",
                          "docs/d.txt", "archive/a.txt", "docs/ARCHIVE/a.txt", "node_modules/m.txt"})
        tmp.write(std::string("root/") + f, "x");
    // The hidden ".notes.txt" and ".git" are in no expected list and in no note: they go without
    // being counted. The hint about --include-build ends the note just when that option is off. In
    // the last case the excluded names include build folders, and exclusion wins over
    // `include_build`.
    const FilterCase cases[] = {
        {"build folders left out", {}, false, {"top.txt", "archive/a.txt", "docs/d.txt", "docs/ARCHIVE/a.txt"},
         "note: 4 folders left out (bin, docs/Target, node_modules, Obj); --include-build reads the build folders"},
        {"--include-build reads them", {}, true,
         {"top.txt", "archive/a.txt", "bin/b.txt", "docs/d.txt", "docs/ARCHIVE/a.txt", "docs/Target/t.txt",
          "node_modules/m.txt", "Obj/o.txt"},
         std::nullopt},
        {"--exclude in any case, at any depth, also with --include-build", {"archive"}, true,
         {"top.txt", "bin/b.txt", "docs/d.txt", "docs/Target/t.txt", "node_modules/m.txt", "Obj/o.txt"},
         "note: 2 folders left out (archive, docs/ARCHIVE)"},
        {"six names, no ellipsis", {"ARCHIVE", "bin", "obj", "target", "node_modules"}, true, {"top.txt", "docs/d.txt"},
         "note: 6 folders left out (archive, bin, docs/ARCHIVE, docs/Target, node_modules, Obj)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir::DirOptions options;
        options.exclude = c.exclude;
        options.include_build = c.include_build;
        // Has to be new for each case: the filter adds to it, and names left from the case before
        // would raise the count in the note.
        std::vector<std::string> left_out;
        const auto walked = walk(tmp / "root", [&](std::string_view p, std::string_view n, bool f) {
            return dir::dir_filter(options, left_out, p, n, f);
        });
        ASSERT_TRUE(walked);
        EXPECT_EQ(shown(*walked), c.expected);
        EXPECT_EQ(dir::left_out_note(left_out, c.include_build), c.note);
    }
}

TEST(DirFilter, Note) {
    EXPECT_EQ(dir::left_out_note({}, false), std::nullopt);
    EXPECT_EQ(dir::left_out_note({"bin"}, false), "note: 1 folder left out (bin); --include-build reads the build folders");
    // The count stays 7 while the list stops after six names and ends with U+2026 (E2 80 A6 in
    // UTF-8). The sort ignores case; by bytes "B", "D" and "F" would lead.
    EXPECT_EQ(dir::left_out_note({"g", "F", "e", "D", "c", "B", "a"}, true),
              "note: 7 folders left out (a, B, c, D, e, F, \xE2\x80\xA6)");
    // Folded, '_' (0x5F) sorts before every letter; unfolded it would follow Y (0x59).
    EXPECT_EQ(dir::left_out_note({"Y", "bin/a", "_x", "bin"}, true), "note: 4 folders left out (_x, bin, bin/a, Y)");
}

TEST(DirFilter, BuildNamesAsciiCaseOnly) {
    dir::DirOptions options;
    for (const char* name : {"bin", "BIN", "testresults", "TestResults", "Packages", "NODE_MODULES", "tArGeT", "obj"})
        EXPECT_TRUE(dir::is_left_out_folder(options, name)) << name;
    // The whole name has to match: a longer or shorter one, a hyphen for the underscore or a
    // trailing blank makes it another folder.
    for (const char* name : {"bins", "ob", "node-modules", "target "}) EXPECT_FALSE(dir::is_left_out_folder(options, name)) << name;
}

}  // namespace
