/*
 * Checks the steps an address passes through: cleaning the written value, splitting it into parts,
 * joining it to a base, and from these the resolved links, image addresses and lookup keys.
 * Cleaning works in place and returns a new length, splitting gives offsets into the string, and
 * joining returns a new address together with its own offsets. Links may first be matched against
 * a list of external documents, which replaces the joining and marks the entry used. Many rows sit
 * right at a length limit, because each step has its own limit and error code.
 */
#include <gtest/gtest.h>

#include <string>

#include "conv/link/url.hpp"
#include "css/externals.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"

namespace {

namespace link = quorbel::conv::link;

using quorbel::test::error_of;

// Each part that is present (start or length not 0) as "name@start=text", in field order.
std::string describe(std::string_view url, const link::UrlParts& u) {
    std::string out;
    // The scheme can start only at offset 0, so its length alone shows whether it is there.
    if (u.scheme_len != 0) out += "scheme=" + std::string(url.substr(0, u.scheme_len));
    const struct {
        const char* name;
        // Offsets and lengths are 16 bits wide, which is why addresses longer than 65535 bytes
        // have to be refused.
        std::uint16_t start;
        std::uint16_t len;
    } parts[] = {{"user", u.user_start, u.user_len},    {"password", u.password_start, u.password_len},
                 {"host", u.host_start, u.host_len},    {"port", u.port_start, u.port_len},
                 {"path", u.path_start, u.path_len},    {"query", u.query_start, u.query_len},
                 {"fragment", u.fragment_start, u.fragment_len}};
    for (const auto& p : parts) {
        // A part that is there but empty has a start other than 0 and is printed, as in "host@7=";
        // this is how "a?#" is told from "a".
        if (p.start == 0 && p.len == 0) continue;
        if (!out.empty()) out += ' ';
        out += std::string(p.name) + '@' + std::to_string(p.start) + '=' + std::string(url.substr(p.start, p.len));
    }
    return out;
}

// White space goes at the front and around line breaks, but spaces at the very end stay unless a
// break follows. A tab between letters is removed like a break. Backslashes become slashes up to a
// "?", with two exceptions: a backslash as the first byte stays, and a "?" at the very start or
// right after a removed break does not end the change, so "a \n ?b\\c" gives "a?b/c".
TEST(Clean, WhiteSpaceLineBreaksAndBackslashes) {
    const struct {
        const char* value;
        const char* cleaned;
    } cases[] = {
        {"  a b.htm", "a b.htm"},
        {"a.htm  ", "a.htm  "},
        {"a.htm  \r\n  ", "a.htm"},
        {"ab\r\n  cd", "abcd"},
        {"a\tb", "ab"},
        {"a\\b?c\\d", "a/b?c\\d"},
        {"\\a\\b", "\\a/b"},
        {"?a\\b", "?a/b"},
        {" \t\r\n", ""},
        {"a  \nb", "ab"},
        {"a \n ?b\\c", "a?b/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A copy, because clean rewrites its argument.
        std::string value = c.value;
        const std::size_t n = link::clean(value);
        // clean returns the new length but does not shorten the string, so callers have to cut it
        // themselves.
        EXPECT_EQ(value.substr(0, n), c.cleaned);
    }
}

TEST(Clean, LeavesTheBytesPastTheNewLength) {
    std::string value = "  ab\r\ncd";
    ASSERT_EQ(link::clean(value), 4u);
    // The four cleaned bytes were moved to the front and bytes 4 to 7 still hold the old "\r\ncd".
    // The row "bytes left by the cleaning" in HrefWith depends on this.
    EXPECT_EQ(value, "abcd\r\ncd");
}

TEST(Crack, Parts) {
    const struct {
        const char* url;
        const char* parts;
    } cases[] = {
        {"", ""},
        {"ftp://host?x", "scheme=ftp host@6=host?x path@12="},
        {"a?b#c#d", "path@0=a query@2=b#c fragment@6=d"},
        {"C:\\pages\\a.htm", "scheme=C path@2=\\pages\\a.htm"},
        {"ftp://u@h:80/p?q", "scheme=ftp user@6=u host@8=h port@10=80 path@12=/p query@15=q"},
        {"ftp://u:w@h/p", "scheme=ftp user@6=u password@8=w host@10=h path@11=/p"},
        {"file:///a.htm", "scheme=file host@7= path@7=/a.htm"},
        {"ftp://", "scheme=ftp path@4=//"},
        {":x", "path@0=:x"},
        {"#x", "fragment@1=x"},
        {"#", "fragment@1="},
        {"a?#", "path@0=a query@2= fragment@3="},
        {"mailto:", "scheme=mailto path@7="},
        {"x:#f", "scheme=x path@2= fragment@3=f"},
        {"x-y:z", "scheme=x-y path@4=z"},
        {"a b:c", "path@0=a b:c"},
        {"ftp://u:p@h:1:2/x", "scheme=ftp user@6=u password@8=p host@10=h:1 port@14=2 path@15=/x"},
        {"ftp://u@h:1:2/", "scheme=ftp user@6=u host@8=h port@10=1:2 path@13=/"},
        {"ftp://a@b@c/", "scheme=ftp user@6=a@b host@10=c path@11=/"},
        {"ftp://u:w@h", "scheme=ftp user@6=u password@8=w host@10=h path@11="},
        {"//h/p?a?b", "host@2=h path@3=/p query@6=a?b"},
        {"a/b?c/d", "path@0=a/b query@4=c/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto parts = link::crack(c.url);
        // The parts are dereferenced next, so a failed split has to end the test here.
        ASSERT_TRUE(parts) << error_of(parts);
        EXPECT_EQ(describe(c.url, *parts), c.parts);
    }
}

TEST(Crack, LengthBound) {
    std::string url(65535, 'a');
    auto parts = link::crack(url);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->path_len, 65535);
    url.back() = '#';
    parts = link::crack(url);
    ASSERT_TRUE(parts);
    // The "#" is at offset 65534, so the empty fragment starts at 65535, the largest value 16 bits
    // can hold. One more byte and the offsets could no longer express the length.
    EXPECT_EQ(parts->fragment_start, 65535);
    EXPECT_EQ(parts->path_len, 65534);
    url.push_back('a');
    EXPECT_EQ(error_of(link::crack(url)), "0x800c0001");
}

// A number needs a colon behind the complete name: "http" without one and "te:" both give 0, while
// "tel" and "telnet" stay distinct. 0 also stands for schemes that can be split off but are not
// known, such as "x-y" or the drive letter "C".
TEST(SchemeOf, Numbers) {
    const struct {
        const char* url;
        std::uint32_t number;
    } cases[] = {
        {"HTTP://x", 8}, {"x-y:z", 0},  {":x", 0},         {"a b:", 0},       {"http", 0},     {"", 0},
        {"file:", 5},    {"FiLe:///", 5}, {"https:", 9},   {"derev:x", 10},   {"tel:1", 17},   {"telnet:", 18},
        {"te:", 0},      {"wais:", 19},  {"mailto:a", 12}, {"javascript:", 11}, {"C:\\x", 0},  {"file#:", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(link::scheme_of(c.url), c.number);
    }
}

// Dot segments are resolved only when a path is merged with the base's folder; "/x/../y" and
// addresses with a scheme stay as written. A ".." with nothing left to cancel is kept:
// "/d/../../x.htm" becomes "/../x.htm". An empty segment counts as a folder, so "../../x" against
// "/a//b/c" cancels "b" and the empty one and gives "/a/x". An empty relative address keeps the
// base's query but drops its fragment. A base without a scheme still gets "//", and a user without
// a password gets a colon.
TEST(Combine, Resolutions) {
    const struct {
        const char* base;
        const char* relative;
        const char* result;
    } cases[] = {
        {"file:///d/a.htm", "b.htm", "file:///d/b.htm"},
        {"file:///d/a.htm", "./x/../c.htm", "file:///d/c.htm"},
        {"file:///d/a.htm", "../x.htm", "file:///x.htm"},
        {"file:///d/a.htm", "../../x.htm", "file:///../x.htm"},
        {"file:///d/a.htm", "#f", "file:///d/a.htm#f"},
        {"file:///d/a.htm?q#g", "", "file:///d/a.htm?q"},
        {"file:///d/a.htm", "//h/x", "file://h/x"},
        {"file:///d/a.htm", "/x/../y", "file:///x/../y"},
        {"ftp://h", "a/../b", "ftp://h/a/../b"},
        {"ftp://u@h/", "x", "ftp://u:@h/x"},
        {"d/a.htm", "b.htm", "//d/b.htm"},
        {"file:///d/a.htm", "mailto:x", "mailto:x"},
        // More of the merged path: dot segments at the end, empty segments, a deep climb.
        {"file:///d/a.htm", ".", "file:///d/"},
        {"file:///d/a.htm", "x/..", "file:///d/"},
        {"file:///d/a.htm", "x/", "file:///d/x/"},
        {"file:///d/e/a.htm", "../../../../x", "file:///../../x"},
        {"http://h/a//b/c", "../../x", "http://h/a/x"},
        {"http://h/a//b/c", "../x", "http://h/a//x"},
        {"http://h//c", "../x", "http://h/x"},
        {"a.htm", "b.htm", "//b.htm"},
        // Queries and fragments, user information and ports.
        {"file:///d/a.htm?q", "?r", "file:///d/a.htm?r"},
        {"file:///d/a.htm?q", "#f", "file:///d/a.htm?q#f"},
        {"file:///d/a.htm?q", "b?r#s", "file:///d/b?r#s"},
        {"ftp://u:w@h:21/d/a", "b", "ftp://u:w@h:21/d/b"},
        {"ftp://u:w@h:21/d/a", "//v@g/c", "ftp://v:@g/c"},
        {"file:///d/a.htm", "//h", "file://h"},
        {"", "x", "x"},
        {"#", "x/../y", "x/../y"},
        {"file:///d/a.htm", "?", "file:///d/a.htm"},
        {"file:///d/a.htm#f", "#", "file:///d/a.htm"},
    };
    for (const auto& c : cases) {
        // The trace shows both inputs, since many rows share the same base.
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        auto r = link::combine(c.base, c.relative);
        ASSERT_TRUE(r) << error_of(r);
        EXPECT_EQ(r->url, c.result);
    }
}

TEST(Combine, TheResultCarriesItsOwnParts) {
    auto r = link::combine("file:///d/a.htm", "b.htm?q#f");
    ASSERT_TRUE(r);
    EXPECT_EQ(describe(r->url, r->parts), "scheme=file host@7= path@7=/d/b.htm query@16=q fragment@18=f");
}

TEST(Combine, Failures) {
    const std::string long_url(65536, 'a');
    // An input too long to split gets its own code here, one for the base and another for the
    // relative address, instead of the single code that crack gives.
    EXPECT_EQ(error_of(link::combine(long_url, "x")), "0x800c0003");
    EXPECT_EQ(error_of(link::combine("file:///a", long_url)), "0x800c0005");

    // A relative address with a scheme is the result itself, up to 2048 bytes.
    const std::string with_scheme = "mailto:" + std::string(2041, 'a');
    // "mailto:" and 2041 bytes make exactly 2048; error_of reports success as "ok".
    EXPECT_EQ(error_of(link::combine("file:///a", with_scheme)), "ok");
    EXPECT_EQ(error_of(link::combine("file:///a", with_scheme + "a")), "0x800c0006");

    // "ftp://h/" and the relative path: 2048 bytes at most, measured before writing.
    EXPECT_EQ(link::combine("ftp://h", std::string(2040, 'a'))->url.size(), 2048u);
    EXPECT_EQ(error_of(link::combine("ftp://h", std::string(2041, 'a'))), "0x800c0006");
    EXPECT_EQ(error_of(link::combine("file:///d/a.htm", std::string(2040, 'a'))), "0x800c0006");

    // The base rebuilt for an empty relative address is checked after it is written.
    const std::string long_base = "ftp://h/" + std::string(2041, 'a');
    EXPECT_EQ(error_of(link::combine(long_base, "")),
              "FUN_10036b00: a written URL longer than the capacity checked against FUN_100364e0");
    // The fragment is not carried over, so its bytes do not count: 2048 remain and fit.
    EXPECT_EQ(error_of(link::combine(long_base.substr(0, 2048) + "#" + std::string(100, 'f'), "")), "ok");
}

TEST(Href, Resolutions) {
    const std::string base = "file:///d/a.htm";
    const struct {
        const char* name;
        const char* value;
        // The address of the page that holds the link. Without it no link can be recognised as
        // pointing into the same page.
        std::optional<std::string_view> page;
        link::ResolvedHref expected;
    } cases[] = {
        {"fragment only", "#top", std::nullopt, {"#top", 1, 0, 3, -1}},
        {"empty", " \r\n ", std::nullopt, {"", std::nullopt, 0, 0, -1}},
        {"other page", " b.htm#s", "file:///d/a.htm", {"file:///d/b.htm#s", 16, 15, 1, -1}},
        {"same page", "a.htm#s", "file:///d/a.htm", {"file:///d/a.htm#s", 16, 0, 1, -1}},
        {"same page, no page given", "a.htm#s", std::nullopt, {"file:///d/a.htm#s", 16, 15, 1, -1}},
        {"no fragment", "../x.htm", "file:///d/a.htm", {"file:///x.htm", std::nullopt, 13, 0, -1}},
        {"empty fragment", "mailto:x#", std::nullopt, {"mailto:x#", 9, 8, 0, -1}},
        {"trailing spaces stay", "b.htm  ", std::nullopt, {"file:///d/b.htm  ", std::nullopt, 17, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = link::href(c.value, base, c.page);
        ASSERT_TRUE(r) << error_of(r);
        EXPECT_EQ(*r, c.expected);
    }
}

TEST(Href, Refusals) {
    // A link that is only a fragment is still refused when there is no base, although nothing
    // would have to be joined.
    EXPECT_EQ(error_of(link::href("#top", std::nullopt, std::nullopt)),
              "FUN_1001ebe0: an href without the page start of FUN_1000bd60 (conv+0xcc0 not written)");
    EXPECT_EQ(error_of(link::href(std::string(2041, 'a'), "ftp://h", std::nullopt)),
              "FUN_1001ebe0: a failed URL resolution: the length reported is the capacity word of FUN_10036b00");
}

// One ExternalDocuments specification.
quorbel::css::externals::ExternalSpec external(std::string_view prefix, std::uint32_t flags = 0) {
    quorbel::css::externals::ExternalSpec s;
    // The path is the same for each specification and does not appear in the rewritten addresses,
    // which are made from the value and the prefix.
    s.path = quorbel::test::bytes_of("Other");
    s.prefix = quorbel::test::bytes_of(prefix);
    s.flags = flags;
    return s;
}

// A match ignores letter case and a leading "./". The prefix and its slash are dropped unless
// KEEP_PREFIX is set, the page part is lowered, and query and fragment keep their case:
// "Docs/Page.HTM#Sec" becomes "page.htm#Sec". The length then covers the whole text, 12 bytes
// here, and no fragment start is given. A value that is only a fragment is not compared with the
// prefixes, and one that matches none is resolved against the base.
TEST(HrefWith, ExternalDocumentsRewrite) {
    namespace ext = quorbel::css::externals;
    // The rows hold string_views of this string, so it has to outlive them.
    const std::string base = "file:///d/a.htm";
    const struct {
        const char* name;
        std::string value;
        std::vector<ext::ExternalSpec> specs;
        std::optional<std::string_view> base;
        link::ResolvedHref expected;
    } cases[] = {
        {"path lowered, fragment kept", "Docs/Page.HTM#Sec", {external("docs")}, base, {"page.htm#Sec", std::nullopt, 12, 0, 0}},
        {"# always written", "docs/a.htm", {external("docs")}, base, {"a.htm#", std::nullopt, 6, 0, 0}},
        {"query kept", "docs/A.htm?Q=1#F", {external("docs")}, base, {"a.htm?Q=1#F", std::nullopt, 11, 0, 0}},
        {"empty query dropped", "docs/a.htm?#", {external("docs")}, base, {"a.htm#", std::nullopt, 6, 0, 0}},
        {"second specification", "api/x.htm", {external("docs"), external("API/")}, base, {"x.htm#", std::nullopt, 6, 0, 1}},
        {"prefix kept", "./Docs/X.htm", {external("docs", ext::KEEP_PREFIX)}, base, {"docs/x.htm#", std::nullopt, 11, 0, 0}},
        // The page part runs to the value's length before cleaning: the byte the cleaning
        // left past its new length is read as well.
        {"bytes left by the cleaning", " docs/a.htm", {external("docs")}, base, {"a.htmm#", std::nullopt, 7, 0, 0}},
        {"no base needed", "docs/a.htm", {external("docs")}, std::nullopt, {"a.htm#", std::nullopt, 6, 0, 0}},
        {"fragment only: not matched", "#docs", {external("#")}, base, {"#docs", 1, 0, 4, -1}},
        {"no match: resolved", "b.htm", {external("docs")}, base, {"file:///d/b.htm", std::nullopt, 15, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each row, because href_with marks the matched specification in the vector it
        // is given.
        auto specs = c.specs;
        auto r = link::href_with(c.value, c.base, std::nullopt, specs);
        ASSERT_TRUE(r) << error_of(r);
        EXPECT_EQ(*r, c.expected);
        // -1 means that nothing matched, so the index may be used only from 0 on.
        if (c.expected.external >= 0) {
            EXPECT_EQ(specs[static_cast<std::size_t>(c.expected.external)].use_flags, ext::USE_MATCHED);
        }
    }
}

TEST(HrefWith, RewriteRefusals) {
    namespace ext = quorbel::css::externals;
    // With KEEP_PREFIX the five bytes of "docs/" count in the result: 5, 2042 and the "#" make
    // 2048.
    std::vector<ext::ExternalSpec> specs = {external("docs", ext::KEEP_PREFIX)};
    // With the "#" it writes, the rewrite may fill 2048 bytes but not one more.
    EXPECT_EQ(link::href_with("docs/" + std::string(2042, 'a'), "file:///", std::nullopt, specs)->url.size(), 2048u);
    EXPECT_EQ(error_of(link::href_with("docs/" + std::string(2043, 'a'), "file:///", std::nullopt, specs)),
              "FUN_1001d630: the rewrite of a matched value past the 0x800 bytes of its buffer");
    // 5 and 65531 bytes make 65536, one more than crack can split, so this fails before the
    // buffer's size matters.
    EXPECT_EQ(error_of(link::href_with("docs/" + std::string(65531, 'a'), "file:///", std::nullopt, specs)),
              "FUN_1001d630: a failed parse of the matched value (1001d760): its length is not written");
}

TEST(ImageUrl, CleansAndCombines) {
    // The value has to be cleaned before it is joined: the blank and the line break go, and the
    // backslash becomes a slash that separates folders.
    auto r = link::image_url(" img\\b.gif\r\n", "file:///d/a.htm");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "file:///d/img/b.gif");
}

// Letters are lowered, including the digits of escapes already there, and backslashes become
// slashes. Escaping starts after the two bytes behind the colon, where "//" normally stands: in "A
// B:x y z" the blank after "x" is one of these and stays, while the next becomes "%20". A "%" is
// not escaped again, so "%3A" becomes "%3a".
TEST(NormaliseFileName, Keys) {
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"FILE:///C%3A/A B.htm", "file:///c%3a/a%20b.htm"},
        {"A B:x y z", "a b:x y%20z"},
        {"file:\\\\x\\Y", "file://x/y"},
        {"file:///\xC3\xA9?#&+,;<=>@[]^`{|}\x7F\"$", "file:///%c3%a9%3f%23%26%2b%2c%3b%3c%3d%3e%40%5b%5d%5e%60%7b%7c%7d%7f%22%24"},
        {"file:///a!'()*-._~Z", "file:///a!'()*-._~z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto key = link::normalise_file_name(c.url);
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, c.key);
    }
}

TEST(NormaliseFileName, LengthBound) {
    EXPECT_EQ(link::normalise_file_name("file:///" + std::string(2040, 'a'))->size(), 2048u);
    EXPECT_EQ(error_of(link::normalise_file_name("file:///" + std::string(2041, 'a'))), "0x80000000");
    // The limit applies to the written key: each blank takes three bytes, so 8 and 680 times 3
    // make 2048. One more blank fails although the address itself has only 689 bytes.
    EXPECT_EQ(link::normalise_file_name("file:///" + std::string(680, ' '))->size(), 2048u);
    EXPECT_EQ(error_of(link::normalise_file_name("file:///" + std::string(681, ' '))), "0x80000000");
}

}  // namespace
