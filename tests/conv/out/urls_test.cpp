#include <gtest/gtest.h>

#include <string>

#include "conv/link/files.hpp"
#include "conv/out/urls.hpp"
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
        auto url = out::source_url(c.path);
        ASSERT_TRUE(url) << error_of(url);
        EXPECT_EQ(*url, c.url);
    }
}

TEST(SourceUrl, Failures) {
    EXPECT_EQ(error_of(out::source_url("a\xFF.htm")),
              "FUN_10037bd0: a source path that is not UTF-8: the bytes the host gives are not established");
    EXPECT_EQ(out::source_url(std::string(2040, 'a'))->size(), 2048u);
    EXPECT_EQ(error_of(out::source_url(std::string(2041, 'a'))), "0x800c0006");
    EXPECT_EQ(error_of(out::source_url(std::string(680, ' ') + "a")), "0x800c0006");
}

TEST(SourceUrl, RoundTripsThroughTheFileReaders) {
    EXPECT_EQ(link::file_path(*out::source_url("x/a%b.htm")), "x/a%b.htm");
    EXPECT_EQ(link::file_path(*out::source_url("/home/u/a b.htm")), "/home/u/a b.htm");

    TempDir dir;
    dir.write("sub/a b%c.htm", "page");
    auto url = out::source_url((dir / "sub/a b%c.htm").native());
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("file:////"));
    auto bytes = link::read_file(*url);
    ASSERT_TRUE(bytes) << error_of(bytes);
    EXPECT_EQ(*bytes, "page");
}

}  // namespace
