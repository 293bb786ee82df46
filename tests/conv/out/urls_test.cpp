/*
 * Checks the way from a source path to a file URL and back, and the test of whether a link leaves
 * the site of a queued page. source_url escapes the path and limits the length of the result;
 * file_path and read_file must undo that escaping, or a page could not be opened by its own
 * address. is_offsite compares a link with the page name stored in the builder under a given
 * index.
 */
#include <gtest/gtest.h>

#include <string>

#include "conv/link/files.hpp"
#include "conv/out/urls.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace link = quorbel::conv::link;
namespace out = quorbel::conv::out;
using quorbel::test::TempDir;

using quorbel::test::error_of;

TEST(SourceUrl, Urls) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"a.htm", "file:///a.htm"},
        {"sub\\my page.htm", "file:///sub/my%20page.htm"},
        {"C:\\x\\a.htm", "file:///C%3A/x/a.htm"},
        {"\\\\srv\\share\\a.htm", "file://srv/share/a.htm"},
        {"\\\\", "file://///"},
        {"\\\\x", "file://x"},
        {"\\a.htm", "file:////a.htm"},
        {"/home/u/a.htm", "file:////home/u/a.htm"},
        {"x/a%b.htm", "file:///x/a%25b.htm"},
        {"\xC3\xA9 #?.htm", "file:///%C3%A9%20%23%3F.htm"},
        {"", "file:///"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto url = quorbel::conv::link::source_url(c.path);
        ASSERT_TRUE(url) << error_of(url);
        EXPECT_EQ(*url, c.url);
    }
}

TEST(SourceUrl, Failures) {
    EXPECT_EQ(error_of(quorbel::conv::link::source_url("a\xFF.htm")),
              "FUN_10037bd0: a source path that is not UTF-8: the bytes the host gives are not established");
    EXPECT_EQ(quorbel::conv::link::source_url(std::string(2040, 'a'))->size(), 2048u);
    EXPECT_EQ(error_of(quorbel::conv::link::source_url(std::string(2041, 'a'))), "0x800c0006");
    // Escaping counts too: 680 spaces become 2040 bytes of %20, and with the "a" and the prefix
    // that makes 2049.
    EXPECT_EQ(error_of(quorbel::conv::link::source_url(std::string(680, ' ') + "a")), "0x800c0006");
}

TEST(SourceUrl, RoundTripsThroughTheFileReaders) {
    EXPECT_EQ(link::file_path(*quorbel::conv::link::source_url("x/a%b.htm")), "x/a%b.htm");
    EXPECT_EQ(link::file_path(*quorbel::conv::link::source_url("/home/u/a b.htm")), "/home/u/a b.htm");

    TempDir dir;
    dir.write("sub/a b%c.htm", "page");
    auto url = quorbel::conv::link::source_url((dir / "sub/a b%c.htm").native());
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("file:////"));
    auto bytes = link::read_file(*url);
    ASSERT_TRUE(bytes) << error_of(bytes);
    EXPECT_EQ(*bytes, "page");
}

TEST(IsOffsite, AgainstAPageOfTheQueue) {
    quorbel::css::builder::DocumentBuilder builder;
    // Five names, so index 5 is the first one past the queue; entries 3 and 4 stand on either side
    // of the length limit for a name.
    builder.target_names = {quorbel::test::bytes_of("ftp://h/y"), quorbel::test::bytes_of("file:///d/a.htm"),
                            quorbel::test::bytes_of("a.htm"), quorbel::test::bytes_of(std::string(2048, 'p')),
                            quorbel::test::bytes_of(std::string(2047, 'p'))};
    const std::uint32_t none = quorbel::css::builder::NONE;
    const struct {
        const char* name;
        std::uint32_t page;
        std::string url;
        bool offsite;
    } cases[] = {
        {"no page", none, "http://elsewhere/", false},
        {"past the queue", 5, "ftp://h/y", true},
        {"hosts without case", 0, "ftp://H/x", false},
        {"schemes with case", 0, "FTP://h/x", true},
        {"another host", 0, "ftp://g/y", true},
        {"another scheme", 0, "http://h/y", true},
        {"a link that does not crack", 0, std::string(65536, 'x'), true},
        {"local files", 1, "file:///x/b.htm", false},
        {"a file of a host", 1, "file://srv/b.htm", true},
        {"no scheme, no host", 2, "b.htm", false},
        {"a page address of 2047 bytes", 4, "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = out::is_offsite(builder, c.page, c.url);
        ASSERT_TRUE(r) << error_of(r);
        EXPECT_EQ(*r, c.offsite);
    }
    // Entry 3 has 2048 bytes and is refused with an error, not answered as offsite or local.
    EXPECT_EQ(error_of(out::is_offsite(builder, 3, "x")),
              "FUN_1001be00: a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
}

}  // namespace
