/*
 * Checks how file addresses become paths, and how files are then found, opened and read through
 * them. Results come in two layers: an outer one that holds a value or an error code, and for
 * reading an inner optional that is empty when there is no such file to read. Most reading tests
 * build a real folder with TempDir, turn its path into an address with url_of, and compare the
 * bytes that come back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "conv/link/files.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace link = quorbel::conv::link;
using quorbel::test::TempDir;

using quorbel::test::error_of;

// Slashes of the address turn into backslashes, but a slash written as %2F stays "/", so the two
// are told apart before decoding. Incomplete or wrong escapes are kept as they stand: "%41%" gives
// "A%". A host gets two leading backslashes, and a query or fragment stays in the path at this
// level. Without "//" after the scheme, the address fails with the same code as one of another
// scheme.
TEST(FileUrlToPath, Paths) {
    const struct {
        const char* url;
        const char* path;  // or the error
    } cases[] = {
        {"file:///a/b%20c.htm", "a\\b c.htm"},
        {"FILE:///C%3A/x.htm", "C:\\x.htm"},
        {"file://srv/share/a.htm", "\\\\srv\\share\\a.htm"},
        {"file://", ""},
        {"file:///", ""},
        {"file:////home/u/a.htm", "\\home\\u\\a.htm"},
        {"file:///a%2Fb%2fc", "a/b/c"},
        {"file:///a%2", "a%2"},
        {"file:///%zz%4", "%zz%4"},
        {"file:///%41%", "A%"},
        {"file:///a.htm?q#f", "a.htm?q#f"},
        {"file:/a", "0x800c000e"},
        {"file:", "0x800c000e"},
        {"http://x/a", "0x800c000e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto path = link::file_url_to_path(c.url, link::LONG_PATH_CAPACITY);
        // One column serves for paths and errors, since error_of gives the code as text; `path` is
        // dereferenced only on success.
        EXPECT_EQ(path ? *path : error_of(path), c.path);
    }
}

TEST(FileUrlToPath, CapacityCountsTheDecodedPath) {
    const std::string a259(259, 'a');
    // The capacity is the longest length allowed, not one past it: 259 bytes fit into 259, and one
    // more is an error instead of a shortened path.
    EXPECT_EQ(link::file_url_to_path("file:///" + a259, 259)->size(), 259u);
    EXPECT_EQ(error_of(link::file_url_to_path("file:///" + a259 + "a", 259)), "0x800c0006");
    // Escapes count once decoded; a host counts its two leading "\".
    EXPECT_EQ(link::file_url_to_path("file:///" + std::string(258, 'a') + "%41", 259)->size(), 259u);
    // 257 bytes of host and the two backslashes make 259; the next line's 258 make 260 and fail.
    EXPECT_EQ(link::file_url_to_path("file://" + std::string(257, 'h'), 259)->size(), 259u);
    EXPECT_EQ(error_of(link::file_url_to_path("file://" + std::string(258, 'h'), 259)), "0x800c0006");
}

// Unlike file_url_to_path, this form cuts the query, keeps forward slashes and replaces bytes that
// are not UTF-8: the lone %E9 becomes U+FFFD. A fragment still stays in the name. An address that
// is no file address gives nullopt, not an error.
TEST(FilePath, LocalFilesAsText) {
    const struct {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///a.htm?q", "a.htm"},
        {"file:///a.htm?", "a.htm"},
        {"file:///a.htm#x", "a.htm#x"},
        {"file:///x/a%25b.htm", "x/a%b.htm"},
        {"file://srv/s/a.htm", "//srv/s/a.htm"},
        {"file:///C%3A/%E9.htm", "C:/\xEF\xBF\xBD.htm"},
        {"http://x/a.htm", std::nullopt},
        {"a.htm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(link::file_path(c.url), c.path);
    }
    EXPECT_EQ(link::file_path("file:///" + std::string(2048, 'a'))->size(), 2048u);
    EXPECT_EQ(link::file_path("file:///" + std::string(2049, 'a')), std::nullopt);
    EXPECT_EQ(link::file_path_or_link("file:///a%20b.htm"), "a b.htm");
    // Where there is no file path, the link itself is returned, but its stray bytes are still
    // replaced so that the text is valid UTF-8.
    EXPECT_EQ(link::file_path_or_link("mailto:\xE9"), "mailto:\xEF\xBF\xBD");
}

TEST(WindowsPath, FormOrErrorCode) {
    EXPECT_EQ(*link::windows_path("file:///C%3A/x.htm?q"), "C:\\x.htm");
    // The three codes keep the causes apart: an address of 65536 bytes, one without a file scheme,
    // and a path over the capacity.
    EXPECT_EQ(error_of(link::windows_path(std::string(65536, 'a'))), "0x800c0001");
    EXPECT_EQ(error_of(link::windows_path("x.htm")), "0x800c000e");
    EXPECT_EQ(error_of(link::windows_path("file:///" + std::string(260, 'a'))), "0x800c0006");
}

// Dereferences the result unchecked, so it may be given only paths that source_url accepts.
std::string url_of(const std::filesystem::path& path) { return *quorbel::conv::link::source_url(path.native()); }

TEST(ReadFile, FindsFilesWithoutLetterCase) {
    TempDir dir;
    dir.write("Sub/Page.HTM", "upper");
    dir.write("caf?.htm", "stray byte");
    // The "?" is really in the name on disk; the addresses below reach it through a byte that is
    // replaced by "?".
    dir.write("a?b.htm", "nul");
    dir.write("\xF0\x9F\x98\x80.txt", "four bytes");

    EXPECT_EQ(*link::read_file(url_of(dir / "sub/page.htm")), "upper");
    EXPECT_EQ(*link::read_file(url_of(dir / "Sub/Page.HTM") + "?query"), "upper");
    // The lenient UTF-8 reading of the path: a stray byte and a NUL become "?", a sequence of
    // four bytes is one character.
    EXPECT_EQ(*link::read_file(url_of(dir.path()) + "/caf%E9.htm"), "stray byte");
    EXPECT_EQ(*link::read_file(url_of(dir.path()) + "/a%00b.htm"), "nul");
    EXPECT_EQ(*link::read_file(url_of(dir.path()) + "/%F0%9F%98%80.TXT"), "four bytes");

    // A file that does not exist is a success with an empty optional. The fragment in the next
    // line is taken as part of the name, so that file is not found either, while a query is cut.
    EXPECT_EQ(*link::read_file(url_of(dir / "missing.htm")), std::nullopt);
    EXPECT_EQ(*link::read_file(url_of(dir / "Sub/Page.HTM") + "#frag"), std::nullopt);
    EXPECT_EQ(*link::read_file("http://example.org/a.htm"), std::nullopt);
}

TEST(ReadFile, AFileOverTheBoundIsNotRead) {
    // A style sheet or bookmarks file is held whole: one past the bound is refused before any
    // byte is read (the file is sparse, nothing is stored); a small one reads.
    TempDir dir;
    dir.write("huge.css", "");
    const auto path = dir / "huge.css";
    // Growing an empty file with truncate sets its size without writing data, one byte over the
    // bound.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(link::MAX_FILE_BYTES + 1)), 0);
    EXPECT_EQ(quorbel::test::error_of(link::read_file(url_of(path))), "0x8007000e");
    ASSERT_EQ(::truncate(path.c_str(), 3), 0);
    // The bytes that truncate added read as zeros, so three NULs are expected.
    EXPECT_EQ(*link::read_file(url_of(path)), std::string(3, '\0'));
}

TEST(ReadFile, OnlyRegularFilesOpen) {
    TempDir dir;
    dir.write("docs/a.htm", "x");
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // the test here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"folder", url_of(dir / "docs")},
        {"folder with a slash", url_of(dir / "docs") + "/"},
        {"folder in another case", url_of(dir / "DOCS")},
        {"FIFO", url_of(dir / "fifo")},
        {"FIFO in another case", url_of(dir / "FIFO")},
        {"endless device", "file:////dev/zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = link::read_file(c.url);
        // Folders, FIFOs and devices count as no file, not as errors, so the outer result must be
        // a success.
        ASSERT_TRUE(r) << error_of(r);
        EXPECT_EQ(*r, std::nullopt);
    }
    // Nothing above waited for a writer or read an endless file.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Once a file is open, a failed read is an error and not an empty optional; otherwise a caller
// would take it for a file that does not exist.
TEST(ReadFile, AFileThatOpensButCannotBeReadIsRefused) {
    // The memory of a process is a regular file whose first page cannot be read.
    EXPECT_EQ(error_of(link::read_file("file:////proc/self/mem")),
              "FUN_1000ff80: a sheet opened by DAT_10132148 +8 but not readable to its end");
}

TEST(OpenFileUrl, SizeFirstThenTheBytesNeeded) {
    TempDir dir;
    dir.write("Big.PDB", "0123456789");
    auto file = link::open_file_url(url_of(dir / "big.pdb"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 10u);
    // The path is the one found on disk, with its own letter case, not the one asked for.
    EXPECT_EQ(file->path(), (dir / "Big.PDB").native());
    // The reads share one position: 4 bytes, then the remaining 6 of 10, and at the end an empty
    // string instead of an error.
    EXPECT_EQ(*file->read_some(4), "0123");
    EXPECT_EQ(*file->read_rest(link::MAX_FILE_BYTES), "456789");
    EXPECT_EQ(*file->read_some(4), "");
}

TEST(OpenFileUrl, PathCapacity) {
    TempDir dir;
    const std::string folder = url_of(dir.path()) + "/";
    // The decoded path counts from after "file:///", so the folder's own bytes count too.
    const std::size_t prefix = (dir.path().native() + "/").size();
    // Keeps the unsigned subtractions below from wrapping. With a prefix of 20 bytes, for example,
    // the names get 239 and 240 bytes.
    ASSERT_LT(prefix, 200u);
    const std::string name259(259 - prefix, 'n');
    const std::string name260(260 - prefix, 'm');
    dir.write(name259, "fits");
    // This file exists too, so the empty result for it comes from the length of 260 and not from a
    // name that is not there.
    dir.write(name260, "too long");
    EXPECT_EQ(*link::read_file(folder + name259), "fits");
    EXPECT_EQ(*link::read_file(folder + name260), std::nullopt);
}

}  // namespace
