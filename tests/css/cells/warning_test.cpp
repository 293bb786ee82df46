// The warning of a document with more table instances than the reader tells apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/warning.hpp"
#include "diag.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
using b::NONE;

// Sets what the cases vary and fills the rest. target is an index into the builder's target_names,
// so a number past that list gives a page without a file; start is what table_limit_warning weighs
// against its last argument to choose a page.
b::PageEntry page(std::uint32_t target, std::uint32_t start) {
    return b::PageEntry{target, target, 0, 0, 0, 0, NONE, 0, NONE, 0, NONE, 0, 0, 0, start, start + 1, 0, NONE};
}

const char* const FIX = "\n  fix: split the document with 'quorbel-builder init', or use fewer tables";

TEST(TableLimitWarning, PageAndFile) {
    b::DocumentBuilder builder;
    // The push order fixes the target numbers used below: 0 is the escaped drive path, 1 the web
    // address, 2 the file address with a fragment, 3 the name with an invalid byte, 4 the absolute
    // Linux path.
    for (const char* name : {"file:///c%3a/site/a.htm", "http://example.org/b.htm#frag", "file:///C:/Site/c.htm#part",
                             "http://x/\xFF.htm", "file:////tmp/site/a%20b.htm"}) {
        builder.target_names.push_back(quorbel::test::bytes_of(name));
    }
    // The page named is the last one whose start is not past the given position: 150 gives page 2,
    // 250 gives page 3, and 10, equal to the first start, gives page 1.
    const std::vector<b::PageEntry> pages = {page(0, 10), page(1, 100), page(2, 200)};
    struct Case {
        const char* name;
        std::vector<b::PageEntry> pages;
        std::uint64_t count;
        std::uint32_t start;
        // Empty when the count is within the limit and no warning is due.
        std::optional<std::string> text;
    };
    const std::string more = "warning: the document has 65537 table instances, more than the 65536 dErev.exe reads";
    // In the signed case 0x80000000 is negative, so it is not past 7 and page 2 is named; an
    // unsigned comparison would name page 1.
    const std::vector<Case> cases = {
        {"65536 instances: none", pages, 65536, 150, std::nullopt},
        {"a web address keeps its fragment", pages, 65537, 150,
         more + "\n  page: 2\n  file: http://example.org/b.htm#frag" + FIX},
        {"a file address becomes its path, with '/' as a Linux user pastes it",
         pages, 70000, 250,
         "warning: the document has 70000 table instances, more than the 65536 dErev.exe reads\n  page: 3\n"
         "  file: C:/Site/c.htm" + std::string(FIX)},
        {"an escaped file address", pages, 65537, 10, more + "\n  page: 1\n  file: c:/site/a.htm" + FIX},
        {"before the first page: page 1", pages, 65537, 5, more + "\n  page: 1\n  file: c:/site/a.htm" + FIX},
        {"starts compare as signed", {page(0, 0), page(1, 0x80000000)}, 65537, 7,
         more + "\n  page: 2\n  file: http://example.org/b.htm#frag" + FIX},
        {"an absolute Linux path", {page(4, 0)}, 65537, 0, more + "\n  page: 1\n  file: /tmp/site/a b.htm" + FIX},
        {"invalid UTF-8 becomes U+FFFD", {page(3, 0)}, 65537, 0, more + "\n  page: 1\n  file: http://x/\xEF\xBF\xBD.htm" + FIX},
        {"a page without a target has no file", {page(9, 0)}, 65537, 0, more + "\n  page: 1" + FIX},
        {"no pages", {}, 65537, 0, more + "\n  page: 1" + FIX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cells::table_limit_warning(c.pages, builder, c.count, c.start), c.text);
    }
    // The run reads the warning back under its code.
    EXPECT_EQ(quorbel::diag::code_of("the document has 65537 table instances, more than the 65536 dErev.exe reads"),
              "E0019");
}

// The file is named as the disk writes it: the converter keys a page's address in lower case.
TEST(TableLimitWarning, FileAsTheDiskWritesIt) {
    const quorbel::test::TempDir dir;
    dir.write("Tables/Big.htm", "");
    const std::string d = dir.path().native();
    b::DocumentBuilder builder;
    // Below the directory this address differs from the disk in case only, so the expected
    // spelling can come only from looking the names up on the disk.
    builder.target_names.push_back(quorbel::test::bytes_of("file:///" + d + "/tables/big.htm"));
    EXPECT_EQ(cells::table_limit_warning(std::vector<b::PageEntry>{page(0, 0)}, builder, 65537, 0),
              "warning: the document has 65537 table instances, more than the 65536 dErev.exe reads\n  page: 1\n"
              "  file: " + d + "/Tables/Big.htm" + FIX);
}

}  // namespace
