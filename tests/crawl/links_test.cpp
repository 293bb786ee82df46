/*
 * Table-driven tests pin down how a page's markup and style text become link values, file names
 * and paths. Resolving a value against its page yields a local path, a bare fragment or nothing
 * local, and the relative forms are then measured from a start folder. Most tests loop over rows
 * of input and expected output and add a trace, so that a failing row can be told from the others.
 * The scanning tests instead feed whole markup or CSS and compare what is reported, order
 * included. Rows for relative pages depend on the process's current folder, so it must not change
 * while they run.
 */
#include "crawl/links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "crawl/named.hpp"
#include "files/lookup.hpp"
#include "files/place.hpp"
#include "html/tokenize.hpp"

namespace {

namespace crawl = quorbel::crawl;
using crawl::LinkTarget;

// Builds the expected result for a file target. The path is given as it stands after decoding,
// joining and normalising. A missing fragment and an empty one are different results: "b.htm"
// carries nullopt, "b.htm#" carries "".
LinkTarget local(std::string path, std::optional<std::string> fragment = std::nullopt) {
    return {LinkTarget::Local{std::move(path), std::move(fragment)}};
}
LinkTarget fragment(std::string text) { return {LinkTarget::Fragment{std::move(text)}}; }
const LinkTarget ELSEWHERE{LinkTarget::Elsewhere{}};

// Turns a target into one line of text, so that a failed comparison prints both sides readably. An
// empty fragment still adds " #", which keeps "Local /s/a/b.htm #" apart from "Local /s/a/b.htm".
std::string describe(const LinkTarget& target) {
    if (const auto* l = target.local()) return "Local " + l->path + (l->fragment ? " #" + *l->fragment : "");
    if (const auto* f = target.fragment()) return "Fragment " + f->text;
    return "Elsewhere";
}

TEST(ResolveLinkTarget, Table) {
    const std::string cwd = crawl::current_folder();
    // The rows below build expected paths from this folder. An empty one would turn cwd + "/x.htm"
    // into "/x.htm" and blur the cause of a failure, so the test stops here.
    ASSERT_FALSE(cwd.empty());
    const struct {
        const char* page;
        const char* value;
        LinkTarget expected;
    } cases[] = {
        {"/s/a/index.htm", "  #Sec%20A ", fragment("Sec A")},
        {"/s/a/index.htm", "#", fragment("")},
        {"/s/a/index.htm", "b.htm?x=1#top", local("/s/a/b.htm", "top")},
        {"/s/a/index.htm", "b.htm#x%41%4", local("/s/a/b.htm", "xA%4")},
        {"/s/a/index.htm", "b.htm#", local("/s/a/b.htm", "")},
        {"/s/a/p.htm", "..\\img\\x%20y.gif", local("/s/img/x y.gif")},
        {"/s/a/p.htm", "/abs/../q.htm", local("/q.htm")},
        {"/s/a/p.htm", "../../../../x.htm", local("/x.htm")},
        {"/s/a/p.htm", "%FF.htm", local("/s/a/\xEF\xBF\xBD.htm")},
        {"/s/a/p.htm", "%2e%2e/up.htm", local("/s/up.htm")},
        {"/s/a/p.htm", "\t\xC2\xA0x.htm\xE3\x80\x80", local("/s/a/x.htm")},
        {"/s/a/p.htm", "FILE:///C:/doc/x.htm", local(cwd + "/C:/doc/x.htm")},
        {"/s/a/p.htm", "file:///home/u/x.htm", local("/home/u/x.htm")},
        {"/s/a/p.htm", "file://home/u/./x%20y.htm?q#f%21", local("/home/u/x y.htm", "f!")},
        {"/s/a/p.htm", "file:", ELSEWHERE},
        {"/s/a/p.htm", "news:x", ELSEWHERE},
        {"/s/a/p.htm", "mailto:a", ELSEWHERE},
        {"/s/a/p.htm", "http://h/x.htm", ELSEWHERE},
        {"/s/a/p.htm", "//host/x", ELSEWHERE},
        {"/s/a/p.htm", "?q", ELSEWHERE},
        {"/s/a/p.htm", "?q#frag", fragment("frag")},
        {"/s/a/p.htm", "C:x.htm", local("/s/a/C:x.htm")},
        {"/s/a/p.htm", "a/b:c.htm", local("/s/a/a/b:c.htm")},
        {"p.htm", "x.htm", local(cwd + "/x.htm")},
        {"/", "x.htm", local(cwd + "/x.htm")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " | " + c.value);
        // Both sides go through describe, so kind, path and fragment are all compared, as text.
        EXPECT_EQ(describe(crawl::resolve_link(c.page, c.value)), describe(c.expected));
    }
}

TEST(RelativeLink, Table) {
    // The page's folder places the value and the start folder is then taken off: "..\b\c.htm#top"
    // on /s/a/p.htm means /s/b/c.htm, which from /s is "b/c.htm". Unlike the resolved path, the
    // result keeps escapes as written, so "x%20y.htm" is not decoded. A target outside the start
    // folder is still given, with "../" in front. Values that name no local file give nullopt, not
    // an empty string.
    const struct {
        const char* start;
        const char* page;
        const char* value;
        std::optional<std::string> expected;
    } cases[] = {
        {"/s", "/s/index.htm", "x%20y.htm", "x%20y.htm"},
        {"/s", "/s/a/p.htm", "..\\b\\c.htm#top", "b/c.htm"},
        {"/s", "/s/a/p.htm", "q.htm?x=1", "a/q.htm"},
        {"/s", "/s/index.htm", "../part2/index.htm", "../part2/index.htm"},
        {"/s", "/s/index.htm", "file:///s/d/e.htm", "d/e.htm"},
        {"/s", "/s/index.htm", "  ", std::nullopt},
        {"/s", "/s/index.htm", " #top", std::nullopt},
        {"/s", "/s/index.htm", "?q", std::nullopt},
        {"/s", "/s/index.htm", "mailto:a", std::nullopt},
        {"/s", "/s/index.htm", "//host/a.htm", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " | " + c.value);
        EXPECT_EQ(crawl::relative_link(c.start, c.page, c.value), c.expected);
    }
}

// The part of a value its target depends on: values that share it lead to the same path and
// the same relative target from a page, whatever their fragments, queries and white space.
TEST(LinkPathPart, ValuesOfOnePartLeadToOneTarget) {
    // The cut is made on the text alone, whatever the kind of target, so "mailto:a#b" loses its
    // fragment as well. Escapes stay undecoded. Values holding only a fragment, a query or blanks
    // all share the empty part.
    const struct {
        const char* value;
        const char* part;
    } cases[] = {
        {"a/b.htm", "a/b.htm"},
        {" a/b.htm#x?y ", "a/b.htm"},
        {"a/b.htm?q=1#f", "a/b.htm"},
        {"\u00a0a/b.htm\u3000", "a/b.htm"},
        {"x%20y.htm#top", "x%20y.htm"},
        {"x%20y.htm", "x%20y.htm"},
        {"file:///s/d/e.htm#f", "file:///s/d/e.htm"},
        {"file:///s/d/e.htm?v", "file:///s/d/e.htm"},
        {"#top", ""},
        {" #top", ""},
        {"?q", ""},
        {"", ""},
        {"mailto:a#b", "mailto:a"},
    };
    const std::string page = "/s/a/p.htm";
    // Gives just the path and drops the fragment. "#top" is a fragment and "?q" leads elsewhere,
    // yet both give nullopt here, which lets the rows with an empty part be compared with each
    // other.
    const auto path_of = [&](std::string_view value) -> std::optional<std::string> {
        const crawl::LinkTarget target = crawl::resolve_link(page, value);
        if (const auto* local = target.local()) return local->path;
        return std::nullopt;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(crawl::link_path_part(c.value), c.part);
        // Pairs the row with each row of the same part, itself included. The string_view in the
        // test below makes it compare characters rather than the addresses of two literals.
        for (const auto& other : cases) {
            if (std::string_view(other.part) != c.part) continue;
            SCOPED_TRACE(other.value);
            EXPECT_EQ(path_of(c.value), path_of(other.value));
            EXPECT_EQ(crawl::relative_link("/s", page, c.value), crawl::relative_link("/s", page, other.value));
        }
    }
}

TEST(RelativePath, Table) {
    // Shared leading components are dropped, each one left in the base becomes "../", and the rest
    // of the target follows: from /s/a to /s/c/d.htm, only "a" is left, giving "../c/d.htm".
    // Components match without regard to case and after invalid bytes become U+FFFD, so \xFF and
    // \xFE are equal. "." and doubled slashes vanish, but ".." is kept as a plain component. Where
    // nothing is shared, or the target is the base itself, the last component alone is the answer.
    const struct {
        const char* base;
        const char* target;
        const char* expected;
    } cases[] = {
        {"/s", "/s/a/b.htm", "a/b.htm"},
        {"/s/a", "/s/c/d.htm", "../c/d.htm"},
        {"/S/A", "/s/a/x.htm", "x.htm"},
        {"/s/a", "/s/a", "a"},
        {"/s/a/", "/s//a//x.htm", "x.htm"},
        {"/s/a/b", "/s/x.htm", "../../x.htm"},
        {"/", "/x.htm", "x.htm"},
        {"", "", ""},
        {"", "a/b.htm", "b.htm"},
        {"/s", "a/b.htm", "b.htm"},
        {"/s", "", ""},
        {"a", "b/c.htm", "c.htm"},
        {"a/b", "a/../c.htm", "../../c.htm"},
        {"./a", "./a/b/./c.htm", "b/c.htm"},
        {"/s", "/", "../"},
        {"/s/x", "/s/..", "../.."},
        {"/s", "/s/\xFF.htm", "\xEF\xBF\xBD.htm"},
        {"/s/\xFF", "/s/\xFE/x.htm", "x.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + c.target);
        EXPECT_EQ(crawl::relative_path(c.base, c.target), c.expected);
    }
}

TEST(FileUrl, Table) {
    EXPECT_EQ(crawl::file_url("/home/u/x y.htm"), "file:///home/u/x y.htm");
    EXPECT_EQ(crawl::file_url("C:\\w\\x.htm"), "file:///C:/w/x.htm");
    EXPECT_EQ(crawl::file_url("///a"), "file:///a");
    EXPECT_EQ(crawl::file_url("/"), "file:///");
    EXPECT_EQ(crawl::file_url("rel/\xFF"), "file:///rel/\xEF\xBF\xBD");
}

TEST(IsHtmlPath, Table) {
    // The last extension of the last component decides, in any letter case, and a final slash is
    // ignored. "..htm" passes because a "." stands before its extension.
    for (const char* yes : {"A.HTM", "x.shtml", "a.b.xhtml", "/s/x.html", "/s/x.Htm/", "..htm"}) {
        EXPECT_TRUE(crawl::is_html_path(yes)) << yes;
    }
    // A name that is nothing but ".htm" has no extension, "x.htm.bak" ends in another one, and a
    // stray byte after "htm" makes the extension a different one.
    for (const char* no : {".htm", "x.", "x.php", "x.htm.bak", "", "/", "/s/..", "/s/x.htm/..", "x.htm\xFF", "htm"}) {
        EXPECT_FALSE(crawl::is_html_path(no)) << no;
    }
}

TEST(PageLinks, LastValueOfEachLinkTag) {
    // Each tag tests one rule: a blank or empty value gives no link, a repeated attribute counts
    // by its last value even when that is empty, and frames are read by src, not href. Images,
    // style sheet links, anchors without href and commented markup add nothing.
    const std::string page =
        "<a href=' '>blank</a><frame src='f.htm'><area href='a.htm' href='b.htm'>"
        "<IFRAME SRC=\"i.htm\" HREF=\"no.htm\"></iframe><img src='img.gif'><link href='s.css'>"
        "<a name='x'><A HREF=' &amp;x.htm '>kept as written</A><!-- <a href='c.htm'> -->"
        "<frame href='f2.htm' src=''><a href='last.htm' href=''>";
    const std::vector<crawl::PageLink> links = crawl::page_links(page);
    std::vector<std::string> values;
    for (const crawl::PageLink& link : links) values.push_back(link.value);
    EXPECT_EQ(values, (std::vector<std::string>{"f.htm", "b.htm", "i.htm", " &x.htm "}));
    // Each value's place: where the page writes it, after its quote.
    const std::vector<std::string> written = {"f.htm'>", "b.htm'>", "i.htm\" HREF", " &amp;x.htm '>"};
    // Guards the loop, which indexes both vectors by the same i.
    ASSERT_EQ(links.size(), written.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(written[i]);
        // The place is an offset into the undecoded page, so " &x.htm " is looked up as "
        // &amp;x.htm ". The characters after each value are compared too, which ties the offset to
        // the right tag.
        EXPECT_EQ(page.compare(links[i].at, written[i].size(), written[i]), 0) << links[i].at;
    }
    EXPECT_TRUE(crawl::page_links("").empty());
    // An unquoted value and one after blanks.
    const std::vector<crawl::PageLink> bare = crawl::page_links("<a href=x.htm>x</a>\n<a href =  \"y.htm\">");
    // The first value follows the eight characters of "<a href=". The second tag starts at 20, its
    // opening quote stands at 31, and the value begins at 32.
    EXPECT_EQ(bare, (std::vector<crawl::PageLink>{{"x.htm", 8}, {"y.htm", 32}}));
}

}  // namespace

// The files a start tag names besides its links, as "role value" lines, and its style attribute
// as "style value": href of a link whose rel holds stylesheet, src of img, input and script,
// data of object, any tag's background; in that order whatever the document's, the last of an
// attribute written twice; a style attribute only when it holds a '('.
TEST(NamedFiles, TagNames) {
    const struct {
        const char* name;
        std::string_view tag;
        std::vector<std::string> names;
    } cases[] = {
        {"a style sheet link", "<link rel=\"stylesheet\" href=\"a.css\">", {"sheet a.css"}},
        {"rel in capitals, among other words", "<LINK HREF=b.css REL=\"Alternate StyleSheet\">", {"sheet b.css"}},
        {"a link that is no sheet", "<link rel=\"icon\" href=\"f.ico\">", {}},
        {"a link without rel", "<link href=\"c.css\">", {}},
        {"an anchor's href is a link", "<a href=\"x.htm\" name=\"top\">", {}},
        {"an image", "<img alt=\"\" src=\"i.gif\">", {"image i.gif"}},
        {"an image input", "<input type=\"image\" src=\"b.gif\">", {"image b.gif"}},
        {"a script", "<script type=\"text/javascript\" src=\"s.js\">", {"script s.js"}},
        {"an object", "<object data=\"o.swf\" src=\"no.gif\">", {"object o.swf"}},
        {"a frame's src is a link", "<iframe src=\"f.htm\">", {}},
        {"an embed names nothing", "<embed src=\"e.swf\" data=\"d\">", {}},
        {"a background on any tag", "<td background=\"bg.gif\">", {"image bg.gif"}},
        {"src before background whatever their order", "<img background=\"b.gif\" src=\"a.gif\">",
         {"image a.gif", "image b.gif"}},
        {"the last of a repeated attribute", "<img src=\"1.gif\" src=\"2.gif\">", {"image 2.gif"}},
        {"references decoded", "<img src=\"a&amp;b.gif\">", {"image a&b.gif"}},
        {"a style attribute with a url", "<body background=b.gif style=\"background: url(c.gif)\">",
         {"image b.gif", "style background: url(c.gif)"}},
        {"a style attribute without one", "<p style=\"margin-left: 1em\">", {}},
        {"a tag of no attributes", "<p>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable because the tag pointer taken below points into this vector.
        const std::vector<quorbel::html::LegacyToken> tokens = quorbel::html::tokenize(c.tag);
        ASSERT_EQ(tokens.size(), 1u);
        const auto* tag = std::get_if<quorbel::html::StartTag>(&tokens.front());
        ASSERT_NE(tag, nullptr);
        std::vector<std::string> got;
        // Both callbacks append to the same list, so the comparison also checks that style text
        // comes after the file names.
        crawl::each_tag_name(
            *tag,
            [&got](std::string_view value, quorbel::files::InputRole role) {
                // No row expects "other ", so a role outside these four fails the comparison
                // instead of passing unnoticed.
                const char* kind = role == quorbel::files::InputRole::StyleSheet ? "sheet "
                                   : role == quorbel::files::InputRole::Image    ? "image "
                                   : role == quorbel::files::InputRole::Script   ? "script "
                                   : role == quorbel::files::InputRole::Object   ? "object "
                                                                                 : "other ";
                got.push_back(kind + std::string(value));
            },
            [&got](std::string_view css) { got.push_back("style " + std::string(css)); });
        EXPECT_EQ(got, c.names);
    }
}

// The names a style sheet gives files by: each @import (a string or a url()) and each other
// url(), quoted or not, trimmed; nothing inside a comment; a url() that never closes runs to the
// end.
TEST(NamedFiles, CssNames) {
    // The flag is true for a name given by @import. An @import with a url() is reported once, as
    // an import, and not again as a plain url(). An empty url() reports nothing.
    const struct {
        const char* name;
        std::string_view css;
        std::vector<std::pair<std::string, bool>> names;
    } cases[] = {
        {"an @import string", "@import \"a.css\";", {{"a.css", true}}},
        {"an @import url, upper case, single quotes", "@IMPORT URL( 'b.css' ) screen;", {{"b.css", true}}},
        {"background images", "p { background: url(x.gif) } td{background-image:url( \"y z.png\" )}",
         {{"x.gif", false}, {"y z.png", false}}},
        {"a comment hides", "/* url(no.gif) @import \"no.css\"; */ a { list-style-image: url(yes.gif) }",
         {{"yes.gif", false}}},
        {"a string after a rule is no import", "@import \"a.css\"; p { content: \"b.css\" }", {{"a.css", true}}},
        {"an empty url", "p { background: url() }", {}},
        {"an unclosed url", "p { background: url(end.gif", {{"end.gif", false}}},
        {"an unclosed comment", "p { color: red } /* url(no.gif)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, bool>> got;
        quorbel::crawl::each_css_name(c.css, [&got](std::string_view value, bool imported) {
            got.emplace_back(std::string(value), imported);
        });
        EXPECT_EQ(got, c.names);
    }
}
