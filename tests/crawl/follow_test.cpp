#include "crawl/follow.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "crawl/links.hpp"
#include "files/lookup.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace crawl = quorbel::crawl;
using quorbel::lint::RunEvent;
using quorbel::test::TempDir;

// What a walk answered, with its events and its output written as text.
struct Walked {
    crawl::FollowResult result;
    std::vector<std::string> events;
    std::string out;
};

Walked walk(const std::vector<std::string>& start, std::uint32_t depth, const std::vector<std::string>& excludes = {},
            const std::vector<std::string>& prefixes = {}, bool silent = false) {
    std::vector<quorbel::cli::ExternalPair> externals;
    for (const std::string& prefix : prefixes) externals.push_back({prefix, "other.pdb"});
    auto settings = crawl::follow_settings(depth, excludes, externals);
    EXPECT_TRUE(settings.has_value());
    Walked walked;
    std::ostringstream out;
    const crawl::EventTarget target = [&walked](const RunEvent& e) {
        if (const auto* read = std::get_if<RunEvent::LinksRead>(&e.value))
            walked.events.push_back("read " + std::to_string(read->read) + " waiting " + std::to_string(read->waiting));
        else if (const auto* found = std::get_if<RunEvent::LinksFound>(&e.value))
            walked.events.push_back("found " + std::to_string(found->found));
        else
            walked.events.push_back("other");
    };
    walked.result = crawl::follow_links(start, *settings, silent, target, out);
    walked.out = out.str();
    return walked;
}

// The pages' paths relative to the folder.
std::vector<std::string> names(const std::vector<std::string>& paths, const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& path : paths) out.push_back(crawl::relative_path(dir.path().native(), path));
    return out;
}

std::string summary(int pages, int others, int excluded, int missing) {
    return "Followed links: " + std::to_string(pages) + " pages, " + std::to_string(others) +
           " links to other documents, " + std::to_string(excluded) + " links excluded, " + std::to_string(missing) +
           " missing files\n";
}

TEST(FollowLinks, BreadthFirstToTheDepth) {
    TempDir dir;
    dir.write("index.htm", "<a href='a.htm'>a</a> <a href='b.htm#top'>b</a>");
    dir.write("a.htm", "<frame src='sub/c.htm'>");
    dir.write("b.htm", "<iframe src='sub/c.htm'></iframe><a href='index.htm'>");
    dir.write("sub/c.htm", "<a href='../d.htm'>");
    dir.write("d.htm", "");
    const std::string index = (dir / "index.htm").native();

    const Walked zero = walk({index}, 0);
    EXPECT_EQ(names(zero.result.pages, dir), (std::vector<std::string>{"index.htm"}));
    EXPECT_EQ(zero.out, summary(1, 0, 0, 0));
    EXPECT_EQ(zero.events, (std::vector<std::string>{"read 1 waiting 0", "found 1"}));

    const Walked one = walk({index}, 1);
    EXPECT_EQ(names(one.result.pages, dir), (std::vector<std::string>{"index.htm", "a.htm", "b.htm"}));
    EXPECT_EQ(one.events, (std::vector<std::string>{"read 1 waiting 0", "read 2 waiting 1", "read 3 waiting 0",
                                                    "found 3"}));

    // c.htm is linked from a.htm and b.htm and read once, after both; d.htm is one level below.
    const Walked two = walk({index}, 2);
    EXPECT_EQ(names(two.result.pages, dir), (std::vector<std::string>{"index.htm", "a.htm", "b.htm", "sub/c.htm"}));
    const Walked all = walk({index}, 99);
    EXPECT_EQ(names(all.result.pages, dir),
              (std::vector<std::string>{"index.htm", "a.htm", "b.htm", "sub/c.htm", "d.htm"}));
    EXPECT_EQ(all.out, summary(5, 0, 0, 0));
    const std::string key = crawl::page_key(dir / "sub/c.htm");
    ASSERT_TRUE(all.result.page_keys.contains(key));
    EXPECT_EQ(all.result.page_keys.at(key), "sub/c.htm");
    EXPECT_EQ(all.result.page_keys.size(), 5u);
}

TEST(FollowLinks, OnePagePerKey) {
    TempDir dir;
    dir.write("index.htm", "<a href='A.HTM'><a href='./x/../a.htm'><a href='a.htm'><a href='INDEX.htm'>");
    dir.write("other.htm", "<a href='a.htm'>");
    dir.write("a.htm", "");
    const std::string index = (dir / "index.htm").native();
    // Two start pages that are one file are read once; the start pages come first.
    const Walked walked = walk({index, (dir / "Index.HTM").native(), (dir / "other.htm").native()}, 5);
    EXPECT_EQ(names(walked.result.pages, dir), (std::vector<std::string>{"index.htm", "other.htm", "A.HTM"}));
    EXPECT_TRUE(walked.result.unreadable.empty());
}

TEST(FollowLinks, LinksLeftOutAndCounted) {
    TempDir dir;
    dir.write("site/index.htm",
              "<a href='#top'><a href='mailto:a@b'><a href='http://host/x.htm'><a href='//host/y.htm'>"
              "<a href='notes.txt'><a href='NOTES.TXT#x'><a href='img/a.gif'><a href='notes.txt'>"
              "<a href='secret.htm'><a href='SECRET.htm'><a href='private/p.htm'><a href='private/notes.txt'>"
              "<a href='../part2/index.htm'><a href='Part2/b.htm'><a href='kept.htm'>");
    // A text page is a page of the walk, and the walk never searches it for links.
    dir.write("site/notes.txt", "text <a href='hidden.htm'>");
    dir.write("site/hidden.htm", "");
    dir.write("site/kept.htm", "<a href='notes.txt'>");
    const std::string index = (dir / "site/index.htm").native();
    const std::vector<std::string> patterns = {"*secret*", "re::file:///.*/private/.*"};

    const Walked walked = walk({index}, 9, patterns, {"part2/"});
    EXPECT_EQ(names(walked.result.pages, dir),
              (std::vector<std::string>{"site/index.htm", "site/notes.txt", "site/kept.htm"}));
    // Two links to one excluded page count twice; a pattern leaves a text page out too.
    EXPECT_EQ(walked.result.links_excluded, 4u);
    EXPECT_EQ(walked.result.links_to_other_documents, 2u);
    EXPECT_EQ(walked.out, summary(3, 2, 4, 0));

    // A prefix compares with the link's text relative to the start folder, lower-cased and
    // without its leading "../"; an empty prefix takes every local HTML or text link.
    const Walked empty_prefix = walk({index}, 9, {}, {""});
    EXPECT_EQ(names(empty_prefix.result.pages, dir), (std::vector<std::string>{"site/index.htm"}));
    EXPECT_EQ(empty_prefix.result.links_to_other_documents, 10u);
    // Below no prefix, the pages linked are tried and missing.
    const Walked no_prefix = walk({index}, 1);
    EXPECT_EQ(no_prefix.result.unreadable.size(), 5u);
    EXPECT_EQ(no_prefix.out, summary(3, 0, 0, 5));
}

TEST(FollowLinks, StartPagesWhateverTheirNameAndPatterns) {
    TempDir dir;
    dir.write("a.php", "<a href='b.htm'>");
    dir.write("b.htm", "");
    // A text page given as a start page is a page too, searched for no link.
    dir.write("notes.txt", "<a href='c.htm'>");
    dir.write("c.htm", "");
    const Walked walked =
        walk({(dir / "a.php").native(), (dir / "notes.txt").native(), "missing.htm"}, 1, {"*.php", "*.txt"});
    EXPECT_EQ(names(walked.result.pages, dir), (std::vector<std::string>{"a.php", "notes.txt", "b.htm"}));
    ASSERT_EQ(walked.result.unreadable.size(), 1u);
    EXPECT_TRUE(walked.result.unreadable[0].ends_with("/missing.htm"));
}

TEST(FollowLinks, MissingStartPageAndSilence) {
    TempDir dir;
    const Walked walked = walk({(dir / "nothing.htm").native()}, 3);
    EXPECT_TRUE(walked.result.pages.empty());
    EXPECT_EQ(walked.out, "Followed links: 0 pages, 0 links to other documents, 0 links excluded, 1 missing files\n");
    EXPECT_EQ(walked.events, (std::vector<std::string>{"found 0"}));
    EXPECT_EQ(walk({(dir / "nothing.htm").native()}, 3, {}, {}, true).out, "");
    EXPECT_EQ(walk({}, 3).out, summary(0, 0, 0, 0));
}

TEST(FollowLinks, FoldersAndFifosAreMissingFiles) {
    TempDir dir;
    dir.write("index.htm", "<a href='folder.htm'><a href='fifo.htm'><a href='/dev/zero/x.htm'>");
    std::filesystem::create_directory(dir / "folder.htm");
    ASSERT_EQ(::mkfifo((dir / "fifo.htm").c_str(), 0600), 0);
    const Walked walked = walk({(dir / "index.htm").native()}, 1);
    EXPECT_EQ(walked.result.pages.size(), 1u);
    EXPECT_EQ(walked.out, summary(1, 0, 0, 3));
}

TEST(FollowLinks, OneFileOnePageWhateverThePath) {
    // Two links to the folder itself make every level twice as many paths: each is the start
    // page's file, read once, however deep the walk goes.
    TempDir dir;
    dir.write("loop/index.html", "<p><a href=\"l1/index.html\">one</a> <a href=\"l2/index.html\">two</a> "
                                 "<a href=\".//index.html\">me</a> <a href=\"b.html\">b</a></p>");
    dir.write("loop/b.html", "<a href='l1/l2/b.html'>again</a> <a href='hard.html'>hard</a>");
    std::filesystem::create_symlink(".", dir / "loop/l1");
    std::filesystem::create_symlink(".", dir / "loop/l2");
    std::filesystem::create_hard_link(dir / "loop/b.html", dir / "loop/hard.html");
    const std::string index = (dir / "loop/index.html").native();

    // Each page's other paths, in the order met (what leaves the page out leaves them out too).
    const auto other_paths = [&dir](const crawl::FollowResult& result) {
        std::map<std::string, std::vector<std::string>> other;
        for (const auto& [page, paths] : result.other_paths) other[names({page}, dir).front()] = names(paths, dir);
        return other;
    };
    using OtherPaths = std::map<std::string, std::vector<std::string>>;

    const Walked walked = walk({index}, 99);
    EXPECT_EQ(names(walked.result.pages, dir), (std::vector<std::string>{"loop/index.html", "loop/b.html"}));
    EXPECT_TRUE(walked.result.unreadable.empty());
    EXPECT_EQ(walked.out, summary(2, 0, 0, 0));
    EXPECT_EQ(other_paths(walked.result),
              (OtherPaths{{"loop/index.html", {"loop/l1/index.html", "loop/l2/index.html"}},
                          {"loop/b.html", {"loop/l1/l2/b.html", "loop/hard.html"}}}));

    // Start pages that are one file under two paths: read once.
    const Walked twice = walk({index, (dir / "loop/l2/l1/index.html").native()}, 0);
    EXPECT_EQ(names(twice.result.pages, dir), (std::vector<std::string>{"loop/index.html"}));
    EXPECT_EQ(other_paths(twice.result), (OtherPaths{{"loop/index.html", {"loop/l2/l1/index.html"}}}));
}

// A page linked by its name in other letter case (found without regard to case, so the same
// page) is read once; those other names are kept with its other paths, each once, after the
// other paths to its file. Two files whose names differ only in letter case are two pages.
TEST(FollowLinks, OtherNamesOfAPage) {
    TempDir dir;
    dir.write("site/index.htm", "<a href='a.htm'>a</a> <a href='A.HTM'>A</a> <a href='sub/../A.htm'>A again</a> "
                                "<a href='b.htm'>b</a> <a href='c.htm'>c</a> <a href='C.htm'>C</a> <a href='A.HTM'>A</a>");
    dir.write("site/a.htm", "<p>a</p>");
    dir.write("site/b.htm", "<a href='B.HTM'>me</a> <a href='hard.htm'>hard</a> <a href='HARD.HTM'>HARD</a>");
    dir.write("site/c.htm", "<p>c</p>");
    dir.write("site/C.htm", "<p>C</p>");
    std::filesystem::create_hard_link(dir / "site/b.htm", dir / "site/hard.htm");

    const Walked walked = walk({(dir / "site/index.htm").native()}, 99);
    EXPECT_EQ(names(walked.result.pages, dir),
              (std::vector<std::string>{"site/index.htm", "site/a.htm", "site/b.htm", "site/c.htm", "site/C.htm"}));
    std::map<std::string, std::vector<std::string>> other;
    for (const auto& [page, paths] : walked.result.other_paths) other[names({page}, dir).front()] = names(paths, dir);
    EXPECT_EQ(other, (std::map<std::string, std::vector<std::string>>{
                         {"site/a.htm", {"site/A.HTM", "site/A.htm"}},
                         {"site/b.htm", {"site/hard.htm", "site/B.HTM", "site/HARD.HTM"}}}));
}

TEST(FollowLinks, NoLinkLeadsOutOfTheSite) {
    // A page linked from the start page that a symbolic link leads out of the start page's
    // folder (a link to a file or to a folder elsewhere) is left out as a missing file and named
    // with where it leads. A link that stays in the site is read, so is the whole site reached
    // through a link to its folder, and so is a path that names a file elsewhere by itself.
    TempDir dir;
    dir.write("home/any-file", "secret");
    dir.write("home/other.html", "<p>other</p>");
    dir.write("site/index.html", "<a href='notes.html'>n</a> <a href='../home/other.html'>o</a> "
                                 "<a href='sub/in.html'>in</a> <a href='inside.html'>inside</a>");
    dir.write("real/in.html", "<p>in</p>");
    dir.write("site/b.html", "<p>b</p>");
    std::filesystem::create_symlink(dir / "home/any-file", dir / "site/notes.html");
    std::filesystem::create_symlink(dir / "real", dir / "site/sub");
    std::filesystem::create_symlink("b.html", dir / "site/inside.html");
    std::filesystem::create_symlink(dir / "site", dir / "linked");
    const std::string real = std::filesystem::canonical(dir.path()).native();

    const Walked walked = walk({(dir / "site/index.html").native()}, 1);
    EXPECT_EQ(names(walked.result.pages, dir),
              (std::vector<std::string>{"site/index.html", "home/other.html", "site/inside.html"}));
    EXPECT_EQ(names(walked.result.unreadable, dir), (std::vector<std::string>{"site/notes.html", "site/sub/in.html"}));
    ASSERT_EQ(walked.result.outside.size(), 2u);
    EXPECT_EQ(walked.result.outside[0].path, (dir / "site/notes.html").native());
    EXPECT_EQ(walked.result.outside[0].real_path, real + "/home/any-file");
    EXPECT_EQ(walked.result.outside[1].real_path, real + "/real/in.html");
    EXPECT_EQ(walked.out, summary(3, 0, 0, 2));

    std::vector<std::string> warnings;
    crawl::warn_outside(walked.result, [&warnings](const RunEvent& e) {
        if (const auto* d = std::get_if<RunEvent::Diagnostic>(&e.value))
            warnings.push_back(std::string(d->diagnostic.code) + " " + d->diagnostic.fields.at(0).second + " -> " +
                               d->diagnostic.fields.at(1).second);
    });
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "P0007 " + (dir / "site/notes.html").native() + " -> " + real + "/home/any-file",
                            "P0007 " + (dir / "site/sub/in.html").native() + " -> " + real + "/real/in.html"}));

    const Walked through = walk({(dir / "linked/index.html").native()}, 1);
    EXPECT_EQ(names(through.result.pages, dir),
              (std::vector<std::string>{"linked/index.html", "home/other.html", "linked/inside.html"}));
}

TEST(FollowSettings, PatternsAndPrefixes) {
    const auto settings = crawl::follow_settings(7, {"*.gif", "re:c:a+"}, {{"Part2/", "p2.pdb"}, {"", "x.pdb"}});
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->depth, 7u);
    ASSERT_EQ(settings->patterns.size(), 2u);
    EXPECT_EQ(settings->patterns[1].expression(), "^(?:a+)$");
    EXPECT_EQ(settings->prefixes, (std::vector<std::string>{"Part2/", ""}));

    const auto bad = crawl::follow_settings(1, {"*.gif", "re::(", "re::)"}, {});
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().text.starts_with("bad pattern 're::(': ")) << bad.error().text;
}

TEST(ReadPageText, DecodedOrTheMessage) {
    TempDir dir;
    dir.write("Page.htm", "caf\xE9 \x93q\x94");
    EXPECT_EQ(crawl::read_page_text((dir / "page.HTM").native()), "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D");
    dir.write("u16.htm", std::string("\xFF\xFE" "a\0", 4));
    EXPECT_EQ(crawl::read_page_text((dir / "u16.htm").native()), "a");
    const std::string missing = (dir / "no\xFF.htm").native();
    const auto failed = crawl::read_page_text(missing);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "cannot read " + (dir / "no\xEF\xBF\xBD.htm").native() +
                                  ": No such file or directory (os error 2)");
}

}  // namespace
