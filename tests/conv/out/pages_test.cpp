#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conv/link/files.hpp"
#include "conv/out/pages.hpp"
#include "support/builder.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace conv = quorbel::conv;
namespace kind = quorbel::conv::kind;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
using quorbel::test::error_of;
using quorbel::test::TempDir;

// Registers each address as a target referred by the page given (NONE for a source).
struct PageSite {
    b::DocumentBuilder builder;
    std::uint32_t add(std::string_view address, std::uint32_t referrer, std::uint32_t depth = 0) {
        builder.page_number = referrer;
        const std::uint32_t n = quorbel::test::register_target(builder, address);
        builder.targets[n].depth = depth;
        return n;
    }
    conv::PendingPage pending(std::uint32_t n) const {
        const b::TargetEntry& t = builder.targets[n];
        return {builder.target_names[n], n, t.depth, t.referrer};
    }
};

std::string kind_text(const kind::ContentKind& k) {
    if (std::holds_alternative<kind::Html>(k)) return "Html";
    if (std::holds_alternative<kind::Text>(k)) return "Text";
    if (std::holds_alternative<kind::Untyped>(k)) return "Untyped";
    return std::string(std::get<kind::Refused>(k).converter);
}

TEST(NextPage, TakesThePagesNeitherConvertedNorExcluded) {
    PageSite site;
    site.add("http://a/0", b::NONE);
    site.add("http://a/1", 0, 1);
    site.add("http://a/2", 0, 1);
    site.add("http://a/3", 2, 2);
    site.builder.targets[0].page_slot = 0;                    // converted
    site.builder.targets[2].flags = b::TARGET_EXCLUDED;       // excluded by the link patterns

    auto first = out::next_page(site.builder, 0);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (conv::PendingPage{qf::Bytes{'h', 't', 't', 'p', ':', '/', '/', 'a', '/', '1'}, 1, 1, 0}));
    auto later = out::next_page(site.builder, 2);
    ASSERT_TRUE(later && *later);
    EXPECT_EQ((*later)->page_number, 3u);
    EXPECT_EQ((*later)->referrer, 2u);
    auto end = out::next_page(site.builder, 4);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
}

TEST(NextPage, AnAddressOf2048BytesStopsTheConversion) {
    PageSite site;
    site.add("http://a/" + std::string(2038, 'x'), b::NONE);
    EXPECT_EQ(error_of(out::next_page(site.builder, 0)), "ok");
    site.add("http://a/" + std::string(2039, 'x'), b::NONE);
    EXPECT_EQ(error_of(out::next_page(site.builder, 1)), "0xffffffff");
}

struct SkipCase {
    const char* name;
    std::uint32_t link_options;
    std::uint32_t max_offsite;
    const char* answer;  // "skip", "keep" or the error
};

std::string skip_text(const qf::ConvResult<bool>& r) { return r ? (*r ? "skip" : "keep") : error_of(r); }

// page_skipped with nothing learnt of the chains before.
qf::ConvResult<bool> skipped(const b::DocumentBuilder& builder, const conv::FilterLimits& limits,
                             const conv::PendingPage& page) {
    out::ReferrerChains chains;
    return out::page_skipped(builder, limits, page, chains);
}

TEST(PageSkipped, DepthAndSubDirOnly) {
    PageSite site;
    site.add("ftp://h/Site/index.htm", b::NONE);                   // source 0
    const auto sub = site.add("ftp://h/site/SUB/b.htm", 0, 1);   // its folder, in another case
    const auto other = site.add("ftp://h/other/c.htm", 0, 1);
    const auto deep = site.add("ftp://h/site/d.htm", 0, 2);
    const conv::FilterLimits limits{1, 1, conv::LINK_SUBDIR_ONLY, 1};
    EXPECT_EQ(skip_text(skipped(site.builder, limits, site.pending(sub))), "keep");
    EXPECT_EQ(skip_text(skipped(site.builder, limits, site.pending(other))), "skip");
    EXPECT_EQ(skip_text(skipped(site.builder, limits, site.pending(deep))), "skip");
    EXPECT_EQ(skip_text(skipped(site.builder, {1, 1, 0, 1}, site.pending(other))), "keep");
    // A source without '/' is the empty folder, which every address starts with.
    PageSite bare;
    bare.add("index.htm", b::NONE);
    const auto any = bare.add("ftp://h/x", 0, 1);
    EXPECT_EQ(skip_text(skipped(bare.builder, {1, 1, conv::LINK_SUBDIR_ONLY | conv::LINK_FOLLOW_OFFSITE, 1},
                                          bare.pending(any))),
              "keep");
}

TEST(PageSkipped, SubDirOnlyWithFileUrls) {
    PageSite site;
    site.add(*quorbel::conv::link::source_url("/site/index.htm"), b::NONE);
    const auto sub = site.add("file:////site/sub/b.htm", 0, 1);
    const auto upper = site.add("file:////SITE/Sub/e.htm", 0, 1);
    const auto other = site.add("file:////other/c.htm", 0, 1);
    const conv::FilterLimits limits{1, 1, conv::LINK_SUBDIR_ONLY, 1};
    EXPECT_EQ(skip_text(skipped(site.builder, limits, site.pending(sub))), "keep");
    EXPECT_EQ(skip_text(skipped(site.builder, limits, site.pending(upper))), "keep");
    EXPECT_EQ(skip_text(skipped(site.builder, limits, site.pending(other))), "skip");
}

TEST(PageSkipped, ASourceAddressOf2048BytesIsRefused) {
    PageSite site;
    site.add("ftp://h/" + std::string(2040, 'x'), b::NONE);
    const auto page = site.add("ftp://h/a", 0, 1);
    EXPECT_EQ(error_of(skipped(site.builder, {1, 1, conv::LINK_SUBDIR_ONLY, 1}, site.pending(page))),
              "FUN_1001be00: a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
    // Without SubDirOnly only the referrer is read.
    EXPECT_EQ(error_of(skipped(site.builder, {1, 1, 0, 1}, site.pending(page))),
              "FUN_1001be00: a name of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
}

TEST(PageSkipped, Offsite) {
    // a -> b -> c: page 1 is one offsite step from its root, page 2 two.
    PageSite site;
    site.add("http://a/", b::NONE);
    const auto one = site.add("http://b/1", 0, 1);
    const auto two = site.add("http://c/2", one, 2);
    const auto data = site.add("vErazO://DS/x", 0, 1);
    const SkipCase cases[] = {
        {"follow off", 0, 1, "skip"},
        {"follow with depth 0 acts as off", conv::LINK_FOLLOW_OFFSITE, 0, "skip"},
        {"one step allowed", conv::LINK_FOLLOW_OFFSITE, 1, "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skip_text(skipped(site.builder, {5, c.max_offsite, c.link_options, 1}, site.pending(one))),
                  c.answer);
    }
    const conv::FilterLimits follow1{5, 1, conv::LINK_FOLLOW_OFFSITE, 1};
    const conv::FilterLimits follow2{5, 2, conv::LINK_FOLLOW_OFFSITE, 1};
    EXPECT_EQ(skip_text(skipped(site.builder, follow1, site.pending(two))), "skip");
    EXPECT_EQ(skip_text(skipped(site.builder, follow2, site.pending(two))), "keep");
    // A maximum offsite depth not below the maximum depth keeps every page.
    EXPECT_EQ(skip_text(skipped(site.builder, {2, 2, conv::LINK_FOLLOW_OFFSITE, 1}, site.pending(two))),
              "keep");
    // A data-source address passes the offsite test and is then judged by the chain.
    EXPECT_EQ(skip_text(skipped(site.builder, {5, 1, 0, 1}, site.pending(data))), "keep");
    EXPECT_EQ(skip_text(skipped(site.builder, {5, 0, 0, 1}, site.pending(data))), "skip");
}

TEST(PageSkipped, TheChainComparesHostsWithCase) {
    // The offsite test folds the case of hosts; the chain does not: "A" and "a" are two sites
    // there, and page 2 counts two offsite steps.
    PageSite site;
    site.add("http://A/", b::NONE);
    const auto one = site.add("http://a/1", 0, 1);
    const auto two = site.add("http://a/2", one, 2);
    EXPECT_EQ(skip_text(skipped(site.builder, {5, 1, 0, 1}, site.pending(two))), "skip");
    PageSite lower;
    lower.add("http://a/", b::NONE);
    const auto one_l = lower.add("http://a/1", 0, 1);
    const auto two_l = lower.add("http://a/2", one_l, 2);
    EXPECT_EQ(skip_text(skipped(lower.builder, {5, 1, 0, 1}, lower.pending(two_l))), "keep");
}

TEST(PageSkipped, AChainOutOfTheTablesKeepsThePage) {
    PageSite site;
    site.add("http://a/", b::NONE);
    const auto page = site.add("http://b/1", 0, 1);
    site.builder.targets[0].referrer = 99;
    EXPECT_EQ(skip_text(skipped(site.builder, {5, 1, conv::LINK_FOLLOW_OFFSITE, 1}, site.pending(page))),
              "keep");
    // A cycle of referrers ends at the page before the referrer again.
    PageSite loop;
    loop.add("http://a/", b::NONE);
    const auto x = loop.add("http://b/x", 0, 1);
    loop.builder.targets[0].referrer = x;
    EXPECT_EQ(skip_text(skipped(loop.builder, {5, 1, conv::LINK_FOLLOW_OFFSITE, 1}, loop.pending(x))),
              "keep");
}

// One loop's pages judged in turn with what the chains learnt from the pages before: the same
// answers as each page judged alone, the pages off the root's site counted up to the first on
// it, and the walk's limit of MAX_CHAIN_STEPS steps, past which a page is kept. A walk to the
// root per page would take some 2.4 billion steps over these 70,000 pages.
TEST(PageSkipped, ChainsLearntAsTheLoopGoes) {
    PageSite site;
    site.add("http://a/", b::NONE);
    site.add("http://b/1", 0, 1);  // off the root's site
    site.add("http://a/2", 1, 2);  // on it
    site.add("http://c/3", 2, 3);
    site.add("http://c/4", 3, 4);
    site.add("http://c/5", 4, 5);
    site.add("http://a/6", 0, 1);
    const conv::FilterLimits limits{200000, 2, conv::LINK_FOLLOW_OFFSITE, 1};
    // Page n counts 1, plus its referrer and the pages above it off the site of a, up to page 2.
    const char* const answers[] = {"keep", "keep", "keep", "keep", "keep", "skip", "keep"};
    out::ReferrerChains chains;
    for (std::uint32_t n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(skip_text(out::page_skipped(site.builder, limits, site.pending(n), chains)), answers[n]);
        EXPECT_EQ(skip_text(skipped(site.builder, limits, site.pending(n))), answers[n]);
    }

    // 70,000 pages in one chain, each referred by the one before, all off the site of the root.
    PageSite line;
    line.add("http://a/", b::NONE);
    for (std::uint32_t n = 1; n < 70000; ++n) line.add("http://b/" + std::to_string(n), n - 1, n);
    const conv::FilterLimits deep{200000, 100, conv::LINK_FOLLOW_OFFSITE, 1};
    out::ReferrerChains learnt;
    std::string answers_seen;
    for (std::uint32_t n = 1; n < 70000; ++n) {
        const std::string answer = skip_text(out::page_skipped(line.builder, deep, line.pending(n), learnt));
        // Page n is n offsite steps away; its referrer is n - 1 steps below the root.
        const char* expected = n <= 100 ? "keep" : n - 1 < out::MAX_CHAIN_STEPS ? "skip" : "keep";
        if (answer != expected) answers_seen += std::to_string(n) + " " + answer + "\n";
    }
    EXPECT_EQ(answers_seen, "");
    // Each answer as the page judged alone gets it.
    for (const std::uint32_t n : {1u, 100u, 101u, 65536u, 65537u, 69999u})
        EXPECT_EQ(skip_text(out::page_skipped(line.builder, deep, line.pending(n), learnt)),
                  skip_text(skipped(line.builder, deep, line.pending(n))))
            << n;
}

TEST(SameSite, SchemeAndHostByteForByte) {
    const auto same = [](std::string_view a, std::string_view b) {
        return out::same_site(a, *quorbel::conv::link::crack(a), b, *quorbel::conv::link::crack(b));
    };
    EXPECT_TRUE(same("http://h/a", "http://h/b?q"));
    EXPECT_FALSE(same("http://h/a", "http://H/a"));
    EXPECT_FALSE(same("http://h/a", "HTTP://h/a"));
    EXPECT_FALSE(same("http://h/a", "https://h/a"));
    EXPECT_TRUE(same("file:///a", "file:///b"));
}

TEST(Fetch, BySchemeAndFile) {
    TempDir dir;
    dir.write("a.htm", "<p>x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    const auto url = [&](std::string_view name) { return *quorbel::conv::link::source_url((dir / name).native()); };

    const struct {
        std::string address;
        const char* answer;  // the bytes, "none" or the error
    } cases[] = {
        {url("a.htm"), "<p>x"},
        {url("A.HTM"), "<p>x"},
        {url("missing.htm"), "none"},
        {url("folder"), "none"},
        {url("fifo"), "none"},
        {"http://h/a", "FUN_100102b0: a page over http: the result of the fetch is the one of the network, not ported (B12)"},
        {"HTTPS://h/a", "FUN_100102b0: a page over http: the result of the fetch is the one of the network, not ported (B12)"},
        {"vErazO://DS", "FUN_1000fe10: a page of an vErazO://DS url: the data source fetch is not ported"},
        {"verazo://DS/a", "none"},
        {"vErazO://D", "none"},
        {"mailto:a@b", "none"},
        {"a.htm", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto fetched = out::fetch(c.address);
        const std::string answer = !fetched ? error_of(fetched) : *fetched ? **fetched : std::string("none");
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(Fetch, APageOverTheBoundIsNotRead) {
    TempDir dir;
    const auto path = dir / "huge.htm";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Sparse: no byte is stored.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(out::MAX_PAGE_BYTES + 1)), 0);
    EXPECT_EQ(error_of(out::fetch(*quorbel::conv::link::source_url(path.native()))), "0x8007000e");
    ASSERT_EQ(::truncate(path.c_str(), 3), 0);
    EXPECT_EQ(*out::fetch(*quorbel::conv::link::source_url(path.native())), std::string(3, '\0'));
}

TEST(PageKind, ByAddressAndDatabaseHead) {
    const auto database = [](std::string_view type, std::string_view creator, std::size_t size = 78) {
        std::string bytes(size, '\0');
        bytes.replace(60, 4, type);
        bytes.replace(64, 4, creator);
        return bytes;
    };
    const struct {
        const char* address;
        std::string bytes;
        std::uint32_t page;
        const char* kind;
    } cases[] = {
        {"file:///a.htm", "", 0, "Html"},
        {"file:///a.txt", "", 1, "Text"},
        {"file:///a.xyz", "", 0, "Untyped"},
        {"file:///a.pdf", "", 0, "Untyped"},
        {"file:///a.gif", "", 0, "FUN_10009500"},
        {"file:///a.pdb", std::string(77, 'x'), 0, "FUN_100082e0"},
        {"file:///a.pdb", database("TEXt", "REAd"), 3, "FUN_10008370"},
        {"file:///a.pdb", database("SDoc", "VorI"), 0, "FUN_1000f240"},
        {"file:///a.pdb", database("ToGo", "ToGo"), 0, "FUN_1000f240"},
        {"file:///a.pdb", database("SDoc", "VorI"), 1, "Untyped"},
        {"file:///a.pdb", database("ToGo", "VorI"), 0, "Untyped"},
        {"file:///a.pdb", database("sdoc", "VorI", 200), 0, "Untyped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " page " + std::to_string(c.page));
        EXPECT_EQ(kind_text(out::page_kind(c.address, qf::as_bytes(c.bytes), c.page)), c.kind);
    }
}

// Whether UTF-8 decides the charset of a text file: tests/dom/text_file_test.cpp.
TEST(TextTests, LooksLikeText) {
    const struct {
        std::string bytes;
        bool text;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"caf\xE9", true},
        {"\xC3", true},
        // The NULs of UTF-16 text are expected behind its mark.
        {std::string("\xFF\xFE" "a\0", 4), true},
        {std::string("\xFE\xFF\0" "a", 4), true},
        {"\xFF", true},
        {std::string("a\0b", 3), false},
        {std::string("\xEF\xBB\xBF" "a\0", 5), false},
        {std::string(8191, 'a') + '\0', false},
        {std::string(8192, 'a') + '\0', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 16));
        EXPECT_EQ(out::looks_like_text(qf::as_bytes(c.bytes)), c.text);
    }
}

TEST(DocumentCharset, FixedByTheFirstPageWithACharset) {
    const struct {
        std::uint32_t so_far, page, builder;
        std::optional<std::uint32_t> fixed;
    } cases[] = {
        {0, 0, 0, std::nullopt},  {0, 5, 0, 2252},    {0, 106, 0, 106},    {0, 2250, 0, 2250}, {0, 2258, 0, 2258},
        {0, 2259, 0, 2252},       {0, 8000, 0, 8000}, {0, 17, 0, 17},      {0, 1015, 0, 2252}, {2252, 106, 0, std::nullopt},
        {106, 5, 0, std::nullopt}, {0, 106, 106, 106},
        // The builder kept windows-1252 after 8-bit text from 0x80 up: the page's text is in it.
        {0, 106, 2252, 2252},     {0, 0, 2252, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.so_far) + " " + std::to_string(c.page) + " " + std::to_string(c.builder));
        EXPECT_EQ(out::document_charset(c.so_far, c.page, c.builder), c.fixed);
    }
}

TEST(AddSource, RegistersOnceAsASourcePage) {
    b::DocumentBuilder builder;
    builder.page_number = b::NONE;
    EXPECT_EQ(out::add_source(builder, "file:///a.htm"), 0u);
    EXPECT_EQ(out::add_source(builder, "file:///b.htm"), 1u);
    EXPECT_EQ(out::add_source(builder, "FILE:///A.htm"), 0u);
    EXPECT_EQ(builder.targets[1], (b::TargetEntry{0, b::NONE, b::NONE, 0, b::NONE, 0, 0}));
    // A file address whose key is over 2048 bytes cannot be registered.
    EXPECT_EQ(out::add_source(builder, "file:///" + std::string(2041, 'a')), std::nullopt);
    EXPECT_EQ(builder.targets.size(), 2u);
}

// Messages name a page by the path a Linux user can paste, never by its Windows form.
TEST(PageName, PathWithSlashesElseTheAddress) {
    const struct {
        const char* address;
        const char* name;
    } cases[] = {
        {"file:///site/a%20b.htm", "site/a b.htm"},
        {"file:////home/u/a.htm?q", "/home/u/a.htm"},
        {"file:///%E9.htm", "\xEF\xBF\xBD.htm"},
        {"file://host/share/a.htm", "//host/share/a.htm"},
        {"http://h/a", "http://h/a"},
        {"mailto:\xFF", "mailto:\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(out::page_name(qf::as_bytes(std::string_view(c.address))), c.name);
    }
    // A path longer than the converter's 259 bytes is still named as a path.
    EXPECT_EQ(out::page_name(qf::as_bytes("file:////" + std::string(300, 'a'))), "/" + std::string(300, 'a'));
}

// The page is named as the disk writes its file, whatever letter case its address has: the
// converter keys a page's address in lower case unless that opens another file.
TEST(PageName, AsTheDiskWritesIt) {
    const quorbel::test::TempDir dir;
    dir.write("Site/APIchunk7.html", "");
    dir.write("Site/Page.html", "");
    dir.write("Site/page.html", "");
    const std::string d = dir.path().native();
    const struct {
        std::string address;
        std::string name;
    } cases[] = {
        {"file:///" + d + "/site/apichunk7.html", d + "/Site/APIchunk7.html"},
        {"file:///" + d + "/site/Page.html", d + "/Site/Page.html"},
        {"file:///" + d + "/site/page.html", d + "/Site/page.html"},
        {"file:///" + d + "/site/gone%20too.html", d + "/Site/gone too.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(out::page_name(qf::as_bytes(std::string_view(c.address))), c.name);
    }
}

}  // namespace
