/*
 * Checks how links in an HTML bookmark file become bookmarks in a document builder. Most tests
 * write a small file through the Bookmarks fixture, convert it, and read back the names, link
 * entries and targets the builder now holds; the last fills a BookmarkState by hand and calls
 * add_bookmark directly, to reach buffer states and charsets one at a time. Outcomes are compared
 * as text: "ok", or the whole error message, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "conv/bookmarks.hpp"
#include "conv/converter.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace bm = quorbel::conv::bookmarks;
namespace qf = quorbel_format;
using quorbel::test::error_of;
using quorbel::test::TempDir;

// The AddBookmark cases keep pointers into this string and the next, so both must outlive that
// table and stay unchanged.
const std::string FUN_10023FC0 =
    "FUN_10023fc0: a bookmark text read from +0x814 past the bytes ever written there (a 16-bit text whose first "
    "unit is 0)";
const std::string FUN_1001BE90 =
    "FUN_1001be90: a bookmark text in a code page FUN_10016940/FUN_10016c60 do not establish, or a target "
    "FUN_10015440 does not follow";

// Entries pile up in the builder, so each table case makes its own fixture; offsets and counts
// then start from zero.
struct Bookmarks {
    TempDir dir;
    quorbel::conv::Converter converter{quorbel::ListOptions::defaults()};
    // Must stay declared after converter: members are initialised in declaration order, and this
    // one refers into it.
    b::DocumentBuilder& builder = converter.builder;

    std::string read(std::string_view html, std::uint32_t charset = 0) {
        dir.write("bm.htm", html);
        return error_of(bm::convert_file(converter, (dir / "bm.htm").string(), charset));
    }

    // Names lie end to end in one buffer without separators, so a name is cut out by offset and
    // length: in "ABC", offset 1 and length 1 give "B".
    std::string name(std::size_t i) const {
        const b::BookmarkEntry& e = builder.bookmarks.at(i);
        return {builder.bookmark_text.begin() + e.name_offset,
                builder.bookmark_text.begin() + e.name_offset + e.name_length};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < builder.bookmarks.size(); ++i) out.push_back(name(i));
        return out;
    }
    // A bookmark holds its link as a byte offset, not an index: with links of 28 bytes, offset 56
    // is link 2.
    const b::LinkEntry& link(std::size_t i) const { return builder.links.at(builder.bookmarks.at(i).link / b::LINK_SIZE); }
    // The file name the bookmark's link leads to (the last part of its target's address).
    std::string target(std::size_t i) const {
        const qf::Bytes& t = builder.target_names.at(link(i).target);
        const std::string s(t.begin(), t.end());
        // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole address is
        // returned.
        return s.substr(s.rfind('/') + 1);
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < builder.bookmarks.size(); ++i) out.push_back(target(i));
        return out;
    }
};

TEST(BookmarksFile, EachLinkIsABookmarkNamedByItsText) {
    struct Case {
        const char* what;
        std::string html;
        std::vector<std::string> names;
        std::vector<std::string> targets;
    };
    // White space is replaced one for one and not collapsed, so a tab and a newline give two
    // spaces. Text outside a link joins no name, and a link with an empty href or no text gives no
    // bookmark. A nested link closes the outer one, whose name keeps only the text before it,
    // trailing space included.
    const Case cases[] = {
        {"three links in order",
         R"(<p><a href="one.htm">One</a> <a href="sub/two.htm">Two</a><a href="../three.htm">Three</a></p>)",
         {"One", "Two", "Three"},
         {"one.htm", "two.htm", "three.htm"}},
        {"line breaks and tabs each one space", "<a href=\"a.htm\">x\t\ny\rz \tw</a>", {"x  y z  w"}, {"a.htm"}},
        {"300 characters keep 256", "<a href=\"a.htm\">" + std::string(300, 'n') + "</a>", {std::string(256, 'n')},
         {"a.htm"}},
        {"text of the elements inside", R"(<a href="a.htm"><b>Bold</b> text</a>)", {"Bold text"}, {"a.htm"}},
        {"no href, no content, text after", R"(<a name="n">Named</a><a href="e.htm"></a><a href="x.htm">X</a> tail)",
         {"X"},
         {"x.htm"}},
        {"an empty href", R"(<a href="">Nowhere</a>)", {}, {}},
        {"text after an empty link", R"(<a href="e.htm"></a>stray<a href="y.htm">Y</a>)", {"Y"}, {"y.htm"}},
        {"a nested link ends the outer", R"(<a href="o.htm">Outer <a href="i.htm">Inner</a> after</a>)",
         {"Outer ", "Inner"},
         {"o.htm", "i.htm"}},
        {"the same page twice", R"(<a href="s.htm">1</a><a href="s.htm#x">2</a>)", {"1", "2"}, {"s.htm", "s.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bookmarks f;
        EXPECT_EQ(f.read(c.html), "ok");
        EXPECT_EQ(f.names(), c.names);
        EXPECT_EQ(f.targets(), c.targets);
    }
}

TEST(BookmarksFile, LinksWithoutAPageLeftOpenAsTheyWere) {
    Bookmarks f;
    // An arbitrary value planted in the builder's current link state; reading bookmarks must leave
    // it untouched.
    f.builder.link.marker = 1234;
    ASSERT_EQ(f.read(R"(<a href="a.htm#top">A</a><a href="b.htm">B</a><a href="a.htm">C</a>)"), "ok");
    EXPECT_EQ(f.builder.link.marker, 1234u);
    ASSERT_EQ(f.builder.links.size(), 3u);
    // The total is in bytes, not links: 3 * 28 = 84.
    EXPECT_EQ(f.builder.link_total, 3 * 28u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const b::BookmarkEntry& e = f.builder.bookmarks[i];
        EXPECT_EQ(e.link, 28 * i);
        EXPECT_EQ(e.name_offset, i);
        EXPECT_EQ(e.name_length, 1u);
        EXPECT_EQ(e.destination, b::NONE);
        const b::LinkEntry& l = f.link(i);
        EXPECT_EQ(l.page, b::NONE);
        // Start advances by 16 for each bookmark (0, 16, 32), while the bookmark's own link offset
        // advances by 28 (0, 28, 56).
        EXPECT_EQ(l.start, 16 * i);
        EXPECT_EQ(l.end, b::LINK_BOOKMARK);
        EXPECT_EQ(l.destination, b::NONE);
    }
    EXPECT_EQ(std::string(f.builder.bookmark_text.begin(), f.builder.bookmark_text.end()), "ABC");
    // The fragment is kept apart from the address; the third link follows the first.
    const auto fragment = f.builder.records.read(f.link(0).fragment);
    // Stops the test here if the record cannot be read, since the next line dereferences it.
    ASSERT_TRUE(fragment);
    EXPECT_EQ(std::string(fragment->begin(), fragment->end()), "top");
    EXPECT_EQ(f.link(1).fragment, b::NONE);
    // Links 0 and 2 differ only in the fragment, so they share one target, which counts both, and
    // the later link points back to the earlier one.
    EXPECT_EQ(f.link(2).target, f.link(0).target);
    EXPECT_EQ(f.link(2).previous, 0u);
    EXPECT_EQ(f.builder.targets[f.link(0).target].link_count, 2u);
}

TEST(BookmarksFile, MissingFileIsNoBookmarkAndNoError) {
    Bookmarks f;
    EXPECT_EQ(error_of(bm::convert_file(f.converter, (f.dir / "none.htm").string(), 0)), "ok");
    EXPECT_EQ(error_of(bm::convert_file(f.converter, f.dir.path().string(), 0)), "ok");  // a folder
    EXPECT_TRUE(f.builder.bookmarks.empty());
}

TEST(BookmarksFile, Refusals) {
    struct Case {
        const char* what;
        std::string html;
        const char* error;
    };
    // The two long hrefs hold the limit from both sides: 2049 bytes exceed 0x800 and fail the
    // length check, while exactly 2048 pass it and fail later, when the address is resolved.
    const Case cases[] = {
        {"a <base>", R"(<head><base href="http://h/"></head><a href="a.htm">A</a>)",
         "FUN_10023e70: a <base> in the bookmark file: the visitor of vtable 0x1011f508 (FUN_10023060) is not ported"},
        {"an href over 2048 bytes", "<a href=\"" + std::string(2049, 'h') + "\">A</a>",
         "FUN_100232c0: a bookmark href longer than the 0x800 bytes read by reader slot +0x64"},
        {"an href that does not resolve", "<a href=\"" + std::string(2048, 'h') + "\">A</a>",
         "FUN_100232c0: a failed URL resolution of a bookmark href: +0x1318 is the capacity word of FUN_10036b00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bookmarks f;
        EXPECT_EQ(f.read(c.html), c.error);
    }
}

TEST(BookmarksFile, DocumentCharsetZeroReadsTheFileAs8Bit) {
    const std::string html =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><body><a href=\"e.htm\">\xC3\xA9</a>";
    struct Case {
        std::uint32_t charset;
        std::string name;
    };
    // In a windows-1252 document: the two bytes as two characters, or the one character decoded.
    const Case cases[] = {{0, "\xC3\xA9"}, {106, "\xE9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        Bookmarks f;
        // This field sets how names are stored, while the charset given to read sets how the file
        // is decoded. With 106, C3 A9 decodes to U+00E9 and is stored as E9; with 0 both bytes
        // come through, although the file declares utf-8.
        f.builder.document_charset = 2252;
        EXPECT_EQ(f.read(html, c.charset), "ok");
        EXPECT_EQ(f.names(), std::vector<std::string>{c.name});
    }
}

TEST(BookmarksFile, WideText) {
    Bookmarks f;
    f.builder.document_charset = 106;
    // The byte order mark adds nothing to the name, and the tab becomes a space here too.
    EXPECT_EQ(f.read("\xEF\xBB\xBF<a href=\"w.htm\">W\xC3\xA9\tx</a>", 106), "ok");
    EXPECT_EQ(f.names(), std::vector<std::string>{"W\xC3\xA9 x"});
}

TEST(AddBookmark, NameBuffersAndFailures) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one alters
        // a state that already has a valid address.
        void (*make)(bm::BookmarkState&, b::DocumentBuilder&);
        const char* error;
        const char* name;  // the bookmark text afterwards
    };
    // A name of length 3 is accepted with 4 bytes written and refused with 2. An empty name or a
    // missing address is no error, but adds neither text nor bookmark.
    const Case cases[] = {
        {"an 8-bit name", [](bm::BookmarkState& s, b::DocumentBuilder&) {
             s.bytes = {'a', 'b', 'c', 'd'};
             s.bytes_written = 4;
             s.length = 3;
         },
         "ok", "abc"},
        {"an 8-bit name past the bytes written", [](bm::BookmarkState& s, b::DocumentBuilder&) {
             s.bytes_written = 2;
             s.length = 3;
         },
         FUN_10023FC0.c_str(), ""},
        {"a wide name", [](bm::BookmarkState& s, b::DocumentBuilder& d) {
             s.units = {u'\u00E9', u'x'};
             s.length = 2;
             d.document_charset = 106;
         },
         "ok", "\xC3\xA9x"},
        {"a wide name in a charset that cannot take it", [](bm::BookmarkState& s, b::DocumentBuilder& d) {
             s.units = {u'w'};
             s.length = 1;
             d.document_charset = 1013;
         },
         FUN_1001BE90.c_str(), ""},
        {"an 8-bit name in a charset without an encoder", [](bm::BookmarkState& s, b::DocumentBuilder& d) {
             s.bytes = {'n'};
             s.bytes_written = 1;
             s.length = 1;
             d.document_charset = 17;
         },
         FUN_1001BE90.c_str(), ""},
        {"an empty name", [](bm::BookmarkState&, b::DocumentBuilder&) {}, "ok", ""},
        {"no address", [](bm::BookmarkState& s, b::DocumentBuilder&) {
             s.bytes = {'n'};
             s.bytes_written = 1;
             s.length = 1;
             s.address.clear();
         },
         "ok", ""},
        {"an address the builder cannot key", [](bm::BookmarkState& s, b::DocumentBuilder&) {
             s.bytes = {'n'};
             s.bytes_written = 1;
             s.length = 1;
             s.address = "file:///" + std::string(2100, 'k');
         },
         "0x80000000", "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b::DocumentBuilder builder;
        bm::BookmarkState state;
        state.address = "http://h/a.htm";
        // Runs after the default address is set, so that a case can clear or replace it.
        c.make(state, builder);
        EXPECT_EQ(error_of(bm::add_bookmark(state, builder)), c.error);
        EXPECT_EQ(std::string(builder.bookmark_text.begin(), builder.bookmark_text.end()), c.name);
        // Both conditions are needed: an empty name reports "ok" yet adds nothing, and the address
        // that cannot be keyed fails after "n" has entered the text, which stays there without a
        // bookmark.
        const bool added = std::string_view(c.error) == "ok" && *c.name != 0;
        EXPECT_EQ(builder.bookmarks.size(), added ? 1u : 0u);
    }
}

}  // namespace
