// Leaving pages out with --exclude. A pattern of the command line also leaves out the sources
// it matches (the pages given, the sources of a list's documents), each named in a note, on
// every road that converts and by both engines; a list's own Exclude patterns act on its links
// only. And tables the legacy engine cannot hold, on several pages, are named in one run whose
// fix, followed as written, converts the site in the next: from --follow, from the command dir
// prints, from the list init writes and from the list crawl writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using quorbel::test::run_binary;
using quorbel::test::run_cli;
using quorbel::test::run_suggested;
using quorbel::test::TempDir;

namespace {
namespace leaving_out {  // the files of a unity build share their unnamed namespaces

const std::string STRICT = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
                           "<html><head><title>t</title></head><body>";

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The text of a written document, as info shows it.
std::string document_text(const fs::path& pdb) { return run_cli({"info", pdb.native()}).out; }

// A list of one document of `sources` at depth 0, its own Exclude pattern `stored`.
std::string list_of(const std::vector<std::string>& sources, const std::string& stored) {
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n<vErazODocument>\n"
                       "<Source><Sources>\n";
    for (const std::string& source : sources) list += "<Path>" + source + "</Path>\n";
    list += "</Sources></Source>\n<Destination><Title>Doc</Title></Destination>\n"
            "<LinkOptions><MaximumDepth value=\"0\"/><Exclude><Pattern>" + stored +
            "</Pattern></Exclude></LinkOptions>\n</vErazODocument>\n</vErazODocumentList>\n";
    return list;
}

std::string note_of(const std::string& source, const std::string& pattern) {
    return "note: source left out: an --exclude pattern matches it\n  file: " + source + "\n  option: --exclude \"" +
           pattern + "\"\n";
}

// Each road that converts leaves out the sources a pattern of the command line matches, with a
// note each, whichever engine converts; a pattern stored in the list leaves its sources in.
TEST(ExcludeSources, EveryRoadLeavesOutTheSourcesAPatternMatches) {
    TempDir dir;
    const std::string d = dir.path().native();
    dir.write("a.html", STRICT + "<p>alpha <a href=\"sub/c.html\">c</a></p></body></html>");
    dir.write("b.html", STRICT + "<p>beta <blink>b</blink></p></body></html>");  // <blink>: check names b.html
    dir.write("sub/c.html", STRICT + "<p>gamma</p></body></html>");
    dir.write("doc.ixl", list_of({d + "/a.html", d + "/b.html", d + "/sub/c.html"}, "*/sub/c.html"));
    const std::string a = d + "/a.html";
    const std::string b = d + "/b.html";
    const std::string c = d + "/sub/c.html";
    const std::string note = note_of(b, "*/b.html");

    const struct {
        const char* name;
        std::vector<std::string> args;
    } roads[] = {
        {"pages, css engine", {a, b, c}},
        {"pages, legacy engine", {a, b, c, "--engine", "legacy"}},
        {"--follow, css engine", {a, b, "--follow"}},
        {"--follow, legacy engine", {a, b, "--follow", "--engine", "legacy"}},
        {"a list, css engine", {d + "/doc.ixl"}},
        {"a list, legacy engine", {d + "/doc.ixl", "--engine", "legacy"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const fs::path out = dir / "out.pdb";
        fs::remove(out);
        std::vector<std::string> args = road.args;
        for (const char* more : {"-o", out.c_str(), "--exclude", "*/b.html"}) args.emplace_back(more);
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, note)) << r.err;
        const std::string text = document_text(out);
        EXPECT_TRUE(has(text, "alpha")) << text;
        EXPECT_TRUE(has(text, "gamma")) << text;
        EXPECT_FALSE(has(text, "beta")) << text;

        // Quiet: no note.
        fs::remove(out);
        args.emplace_back("-q");
        const auto quiet = run_cli(args);
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
    }

    // check judges the pages left: without b.html it has nothing to say but the note.
    for (const std::vector<std::string>& inputs : {std::vector<std::string>{a, b, c}, {d + "/doc.ixl"}}) {
        SCOPED_TRACE(inputs.front());
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const auto judged = run_cli(args);
        EXPECT_EQ(judged.status, 1) << judged.err;
        EXPECT_TRUE(has(judged.err, "b.html")) << judged.err;
        args.insert(args.end(), {"--exclude", "*/b.html", "-q"});
        const auto left = run_cli(args);
        EXPECT_EQ(left.status, 0) << left.err;
        EXPECT_EQ(left.err, note);
    }
}

// A document whose every source a pattern leaves out is no document: the error E0008 names
// each source with the pattern that left it out, on every road, and nothing is written.
TEST(ExcludeSources, EverySourceLeftOutIsAnError) {
    TempDir dir;
    const std::string d = dir.path().native();
    dir.write("a.html", STRICT + "<p>alpha</p></body></html>");
    dir.write("b.txt", "beta\n");
    dir.write("doc.ixl", list_of({d + "/a.html", d + "/b.txt"}, "*.txt"));
    const std::string fix = "  fix: loosen the --exclude pattern so that it leaves some of them in (a pattern leaves "
                            "out a page whose path as given, or whose file:/// URL, it matches whole)\n";
    const std::string pages = "  file: " + d + "/a.html\n  option: --exclude \"*.html\"\n  file: " + d +
                              "/b.txt\n  option: --exclude \"*/b.txt\"\n";
    const std::string given = "error: no page to convert: the --exclude patterns leave out every page given\n" + pages + fix;
    const std::string listed =
        "error: no page to convert: the --exclude patterns leave out every source of document 'Doc'\n" + pages + fix;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } roads[] = {
        {"pages", {d + "/a.html", d + "/b.txt", "-o", d + "/o.pdb"}, given},
        {"pages, legacy engine", {d + "/a.html", d + "/b.txt", "--engine", "legacy", "-o", d + "/o.pdb"}, given},
        {"--follow", {d + "/a.html", d + "/b.txt", "--follow", "-o", d + "/o.pdb"}, given},
        {"crawl", {"crawl", d + "/a.html", d + "/b.txt", "-o", d + "/o.ixl"}, given},
        {"a list", {d + "/doc.ixl", "-o", d + "/o.pdb"}, listed},
        {"check", {"check", d + "/a.html", d + "/b.txt"}, given},
        {"check of a list", {"check", d + "/doc.ixl"}, listed},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        std::vector<std::string> args = road.args;
        args.insert(args.end(), {"--exclude", "*.html", "--exclude", "*/b.txt", "-q"});
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, road.args.front() == "check" ? 2 : 1);
        EXPECT_TRUE(has(r.err, road.err)) << r.err;
        EXPECT_FALSE(fs::exists(dir / "o.pdb"));
        EXPECT_FALSE(fs::exists(dir / "o.ixl"));

        args.insert(args.end(), {"--diagnostics", "json"});
        const auto json = run_cli(args);
        EXPECT_TRUE(has(json.out, "{\"type\":\"diagnostic\",\"code\":\"E0008\",\"severity\":\"error\",\"message\":\"no "
                                  "page to convert: the --exclude patterns leave out every "))
            << json.out;
    }
}

// The site of a manual: a start page the css engine refuses (a page background), so that the
// legacy engine converts it, a page about it, and a reference page in each of three languages
// whose table has a row of 256 cells, more than a row group of the legacy engine holds.
void write_manual(const TempDir& dir, const std::string& folder) {
    dir.write(folder + "/index.html",
              "<html><head><title>Manual</title></head><body bgcolor=\"white\"><h1>Manual</h1><p>"
              "<a href=\"about.html\">About</a> <a href=\"de/ref.html\">de</a> <a href=\"fr/ref.html\">fr</a> "
              "<a href=\"it/ref.html\">it</a></p></body></html>");
    dir.write(folder + "/about.html", "<html><head><title>About</title></head><body><p>About this manual.</p></body></html>");
    for (const std::string language : {"de", "fr", "it"}) {
        std::string page = "<html><head><title>" + language + "</title></head><body><table><tr><th>Key-" + language +
                           "</th>";
        for (int i = 1; i < 256; ++i) page += "<td>" + language + std::to_string(i) + "</td>";
        dir.write(folder + "/" + language + "/ref.html", page + "</tr></table></body></html>");
    }
}

// The options of a fix as written: the line "  fix: " of an error, from "with " to the next
// way (", or ") or the end of the line.
std::string fix_options(const std::string& err) {
    const std::size_t line = err.find("\n  fix: ");
    if (line == std::string::npos) return {};
    const std::size_t end = err.find('\n', line + 1);
    const std::string fix = err.substr(line + 8, end == std::string::npos ? std::string::npos : end - line - 8);
    const std::size_t with = fix.find(" with ");
    if (with == std::string::npos) return {};
    const std::string options = fix.substr(with + 6);
    return options.substr(0, options.find(", or "));
}

// The line after `head` in `text`, without its leading blanks.
std::string line_after(const std::string& text, const std::string& head) {
    const std::size_t at = text.find(head);
    if (at == std::string::npos) return {};
    std::size_t start = at + head.size();
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start, text.find('\n', start) - start);
}

// Three pages whose tables the legacy engine cannot hold convert in exactly two runs from every
// road: the first names them all and writes nothing, the second, given the options of the
// first's fix as written, writes the document without them.
TEST(TablesTheLegacyEngineCannotHold, EveryRoadConvertsInTwoRuns) {
    TempDir dir;
    const std::string d = dir.path().native();
    for (const char* road : {"follow", "dir", "init", "crawl"}) write_manual(dir, std::string(road) + "/site");

    const auto named_all = [&](const std::string& err, const std::string& folder) {
        for (const char* language : {"de", "fr", "it"}) {
            const std::string page = d + "/" + folder + "/site/" + language + "/ref.html";
            EXPECT_TRUE(has(err, "  file: " + page + "\n  table: Key-" + language + " " + language + "1 ")) << err;
        }
    };
    // The patterns that leave out the three pages of a road's site, and them alone.
    const auto pattern_of = [&d](const std::string& road, const std::string& language) {
        return "--exclude \"WC:C:file://" + d + "/" + road + "/site/" + language + "/ref.html\"";
    };
    const auto options_of = [&pattern_of](const std::string& road) {
        return pattern_of(road, "de") + " " + pattern_of(road, "fr") + " " + pattern_of(road, "it");
    };
    std::string options = options_of("follow");

    // --follow, with the legacy engine: the css engine did not refuse, so the fix offers it too.
    const std::string follow = "quorbel-builder follow/site/index.html --follow --engine legacy -o follow.pdb -q";
    auto first = run_suggested(follow, dir.path());
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err,
              "error: --engine legacy: a table on each of 3 pages does not fit the fields of the legacy engine (on "
              "the first page, the cell count of a row group is 256, over the 255 its 8-bit field holds); split those "
              "tables, or convert with --engine css (the default engine, which splits tables like vErazO) unless that "
              "engine already refused this document\n"
              "  file: " + d + "/follow/site/de/ref.html\n  table: Key-de de1 de2 de3 de4 de5 de6 de7\u2026\n"
              "  file: " + d + "/follow/site/fr/ref.html\n  table: Key-fr fr1 fr2 fr3 fr4 fr5 fr6 fr7\u2026\n"
              "  file: " + d + "/follow/site/it/ref.html\n  table: Key-it it1 it2 it3 it4 it5 it6 it7\u2026\n"
              "  fix: leave those pages out with " + options + ", or convert with --engine css\n");
    EXPECT_FALSE(fs::exists(dir / "follow.pdb"));
    auto second = run_suggested(follow + " " + fix_options(first.err), dir.path());
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string followed = document_text(dir / "follow.pdb");
    EXPECT_TRUE(has(followed, "About this manual.")) << followed;
    EXPECT_FALSE(has(followed, "Key-")) << followed;

    // The command dir prints for the folder it refuses: its pages are sources, and the fix
    // leaves them out of it.
    const auto refused = run_binary({"dir", "dir/site", "-q"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    const std::string printed = line_after(refused.err, "where the legacy engine takes over a document the css engine refuses:");
    ASSERT_TRUE(printed.starts_with("quorbel-builder ")) << refused.err;
    first = run_suggested(printed + " -q", dir.path());
    EXPECT_EQ(first.status, 1);
    named_all(first.err, "dir");
    options = options_of("dir");
    EXPECT_TRUE(has(first.err, "\n  fix: leave those pages out with " + options + "\n")) << first.err;
    EXPECT_FALSE(fs::exists(dir / "dir/site.pdb"));
    second = run_suggested(printed + " " + fix_options(first.err), dir.path());
    EXPECT_EQ(second.status, 0) << second.err;
    for (const char* language : {"de", "fr", "it"}) {
        EXPECT_TRUE(has(second.err, "note: source left out: an --exclude pattern matches it\n  file: " + d +
                                        "/dir/site/" + language + "/ref.html\n  option: " + pattern_of("dir", language) +
                                        "\n"))
            << second.err;
    }
    EXPECT_FALSE(has(document_text(dir / "dir/site.pdb"), "Key-"));

    // The list init writes, with the command it prints.
    const auto planned = run_binary({"init", "init/site/index.html", "--name", "manual", "--author", "Ann"}, dir.path());
    EXPECT_EQ(planned.status, 0) << planned.err;
    const std::string convert = line_after(planned.out, "Convert it with:\n");
    ASSERT_TRUE(convert.starts_with("quorbel-builder ")) << planned.out;
    first = run_suggested(convert + " -q", dir.path());
    EXPECT_EQ(first.status, 1);
    named_all(first.err, "init");
    EXPECT_TRUE(has(first.err, "\n  fix: leave those pages out with " + options_of("init") + "\n")) << first.err;
    EXPECT_FALSE(fs::exists(dir / "init/site/manual.pdb"));
    second = run_suggested(convert + " -q " + fix_options(first.err), dir.path());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(has(document_text(dir / "init/site/manual.pdb"), "Key-"));

    // The list crawl writes: every page a source.
    const auto crawled = run_binary({"crawl", "crawl/site/index.html", "-o", "crawl/pages.ixl", "-q"}, dir.path());
    EXPECT_EQ(crawled.status, 0) << crawled.err;
    const std::string list = "quorbel-builder crawl/pages.ixl -o crawl.pdb -q";
    first = run_suggested(list, dir.path());
    EXPECT_EQ(first.status, 1);
    named_all(first.err, "crawl");
    EXPECT_TRUE(has(first.err, "\n  fix: leave those pages out with " + options_of("crawl") + "\n")) << first.err;
    EXPECT_FALSE(fs::exists(dir / "crawl.pdb"));
    second = run_suggested(list + " " + fix_options(first.err), dir.path());
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string listed = document_text(dir / "crawl.pdb");
    EXPECT_TRUE(has(listed, "About this manual.")) << listed;
    EXPECT_FALSE(has(listed, "Key-")) << listed;
}

// A file reached by several paths (symbolic links to it, hard links, a ".." path) is read
// once, under the first; the error names it once, and its fix leaves out every path the run
// reached it by, so that the next run, given that fix as written, converts the rest instead
// of meeting the file again under its next path: on the command line and through the list
// init writes.
TEST(TablesTheLegacyEngineCannotHold, AFileReachedBySeveralPathsConvertsInTwoRuns) {
    TempDir dir;
    const std::string d = dir.path().native();
    // The start page: the css engine refuses its background, so that the list's conversion
    // falls back to the legacy engine.
    const auto start_page = [](const std::vector<std::string>& links) {
        std::string page = "<html><head><title>Manual</title></head><body bgcolor=\"white\"><p>Start.";
        for (const std::string& link : links) page += " <a href=\"" + link + "\">" + link + "</a>";
        return page + "</p></body></html>";
    };
    std::string big = "<html><head><title>big</title></head><body><table><tr><th>Key-en</th>";
    for (int i = 1; i < 256; ++i) big += "<td>en" + std::to_string(i) + "</td>";
    big += "</tr></table></body></html>";

    // The symbolic links of a manual's language folders to one page.
    dir.write("links/s/index.html", start_page({"da/big.html", "en/big.html", "ru/big.html"}));
    dir.write("links/s/en/big.html", big);
    fs::create_directories(dir / "links/s/da");
    fs::create_directories(dir / "links/s/ru");
    fs::create_symlink("../en/big.html", dir / "links/s/da/big.html");
    fs::create_symlink("../en/big.html", dir / "links/s/ru/big.html");
    // A hard link in the site, and one outside it reached by "..".
    dir.write("hard/s/index.html", start_page({"da/big.html", "../t/big.html", "en/big.html"}));
    dir.write("hard/s/en/big.html", big);
    fs::create_directories(dir / "hard/s/da");
    fs::create_directories(dir / "hard/t");
    fs::create_hard_link(dir / "hard/s/en/big.html", dir / "hard/s/da/big.html");
    fs::create_hard_link(dir / "hard/s/en/big.html", dir / "hard/t/big.html");

    const struct {
        const char* name;
        std::string folder;
        std::string fix;
    } cases[] = {
        {"symbolic links", "links",
         "--exclude \"WC:C:file://" + d + "/links/s/da/big.html\" --exclude \"WC:C:file://" + d +
             "/links/s/en/big.html\" --exclude \"WC:C:file://" + d + "/links/s/ru/big.html\""},
        {"a hard link and a .. path", "hard",
         "--exclude \"WC:C:file://" + d + "/hard/s/da/big.html\" --exclude \"WC:C:file://" + d +
             "/hard/t/big.html\" --exclude \"WC:C:file://" + d + "/hard/s/en/big.html\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error =
            "error: --engine legacy: the cell count of a row group is 256, over the 255 its 8-bit field holds; split "
            "the table, or convert with --engine css (the default engine, which splits tables like vErazO) unless "
            "that engine already refused this document\n"
            "  file: " + d + "/" + c.folder + "/s/da/big.html\n  table: Key-en en1 en2 en3 en4 en5 en6 en7\u2026\n";

        const std::string follow = "quorbel-builder " + c.folder + "/s/index.html --follow --engine legacy -o " +
                                   c.folder + ".pdb -q";
        auto first = run_suggested(follow, dir.path());
        EXPECT_EQ(first.status, 1);
        EXPECT_EQ(first.err, error + "  fix: leave that page out with " + c.fix + ", or convert with --engine css\n");
        EXPECT_FALSE(fs::exists(dir / (c.folder + ".pdb")));
        auto second = run_suggested(follow + " " + fix_options(first.err), dir.path());
        EXPECT_EQ(second.status, 0) << second.err;
        std::string text = document_text(dir / (c.folder + ".pdb"));
        EXPECT_TRUE(has(text, "Start.")) << text;
        EXPECT_FALSE(has(text, "Key-")) << text;

        // The list init writes walks the site as --follow does; the css engine refuses it.
        const auto planned = run_binary({"init", c.folder + "/s/index.html", "--name", "manual", "--no-toc"},
                                        dir.path());
        EXPECT_EQ(planned.status, 0) << planned.err;
        const std::string convert = line_after(planned.out, "Convert it with:\n");
        ASSERT_TRUE(convert.starts_with("quorbel-builder ")) << planned.out;
        first = run_suggested(convert + " -q", dir.path());
        EXPECT_EQ(first.status, 1);
        EXPECT_EQ(first.err, error + "  fix: leave that page out with " + c.fix + "\n");
        second = run_suggested(convert + " -q " + fix_options(first.err), dir.path());
        EXPECT_EQ(second.status, 0) << second.err;
        text = document_text(dir / c.folder / "s/manual.pdb");
        EXPECT_TRUE(has(text, "Start.")) << text;
        EXPECT_FALSE(has(text, "Key-")) << text;
    }
}

// The fix leaves out exactly the pages it names, whatever their letters, folders and
// characters: not a page whose name differs only in letter case, not the same path in a deeper
// folder, not a name its wildcard characters would match; and every name the run reached a
// page by, in any letter case. The fix, printed with its quotes, runs as printed.
TEST(TablesTheLegacyEngineCannotHold, TheFixLeavesOutThePagesItNamesAndNoOther) {
    TempDir dir;
    const std::string d = dir.path().native();
    std::string big = "<html><head><title>big</title></head><body><table><tr><th>Key</th>";
    for (int i = 1; i < 256; ++i) big += "<td>v" + std::to_string(i) + "</td>";
    big += "</tr></table></body></html>";
    const auto small = [](const std::string& text) { return "<html><body><p>" + text + "</p></body></html>"; };
    const std::string odd = "we'ird $dir";
    dir.write("site/en/big.html", big);
    dir.write("site/EN/BIG.HTML", small("upper twin"));
    dir.write("site/x/en/big.html", small("deeper"));
    dir.write("site/" + odd + "/a*b?[c] \"q\".html", big);
    dir.write("site/" + odd + "/aXb?[c] \"q\".html", small("almost"));
    dir.write("site/guide/Ref.html", big);
    dir.write("site/sub/p.html", "<p>sub <a href=\"../GUIDE/REF.HTML\">the guide in capitals</a></p>");
    // The css engine refuses the start page's background: the legacy engine converts the site.
    dir.write("site/index.html",
              "<html><body bgcolor=\"white\"><p>start <a href=\"en/big.html\">1</a> <a href=\"EN/BIG.HTML\">2</a> "
              "<a href=\"x/en/big.html\">3</a> <a href=\"" + odd + "/a*b%3F[c] &quot;q&quot;.html\">4</a> "
              "<a href=\"" + odd + "/aXb%3F[c] &quot;q&quot;.html\">5</a> <a href=\"guide/Ref.html\">6</a> "
              "<a href=\"sub/p.html\">7</a></p></body></html>");

    const std::string follow = "quorbel-builder site/index.html --follow -o out.pdb -q";
    const auto first = run_suggested(follow, dir.path());
    EXPECT_EQ(first.status, 1);
    const std::string fix = "--exclude 'RE:C:file://" + d +
                            "/site(?:/en/big\\.html|/we'\\''ird \\$dir/a\\*b\\?\\[c\\] \"q\"\\.html|"
                            "/guide/Ref\\.html|/GUIDE/REF\\.HTML)'";
    EXPECT_TRUE(first.err.ends_with("  file: " + d + "/site/guide/Ref.html\n  table: Key v1 v2 v3 v4 v5 v6 v7\u2026\n"
                                    "  fix: leave those pages out with " + fix + "\n"))
        << first.err;
    EXPECT_FALSE(fs::exists(dir / "out.pdb"));

    const auto second = run_suggested(follow + " " + fix_options(first.err), dir.path());
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string text = document_text(dir / "out.pdb");
    for (const char* kept : {"start", "upper twin", "deeper", "almost", "sub"}) EXPECT_TRUE(has(text, kept)) << kept;
    EXPECT_FALSE(has(text, "Key")) << text;
}

// A walk leaves out a link whose text as written a pattern matches: a page linked by the file
// URL of the page the fix leaves out ("%20" in that page's name, a blank in its own) goes with
// it, and the fix says so.
TEST(TablesTheLegacyEngineCannotHold, TheFixNamesAPageLinkedByTheFileUrlOfAPageItLeavesOut) {
    TempDir dir;
    const std::string d = dir.path().native();
    std::string big = "<html><head><title>big</title></head><body><table><tr><th>Key</th>";
    for (int i = 1; i < 256; ++i) big += "<td>v" + std::to_string(i) + "</td>";
    big += "</tr></table></body></html>";
    dir.write("site/a%20b.html", big);
    dir.write("site/a b.html", "<html><body><p>blank</p></body></html>");
    dir.write("site/index.html", "<html><body><p>start <a href=\"a%2520b.html\">1</a> <a href=\"file://" + d +
                                     "/site/a%20b.html\">2</a></p></body></html>");

    const std::string follow = "quorbel-builder site/index.html --follow --engine legacy -o out.pdb -q";
    const auto first = run_suggested(follow, dir.path());
    EXPECT_EQ(first.status, 1);
    const std::string option = "--exclude \"WC:C:file://" + d + "/site/a%20b.html\"";
    EXPECT_TRUE(first.err.ends_with("  fix: leave that page out with " + option +
                                    " (the pattern also leaves out 1 other page the run met: " + d +
                                    "/site/a b.html), or convert with --engine css\n"))
        << first.err;
    const auto second = run_suggested(follow + " " + option, dir.path());
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string text = document_text(dir / "out.pdb");
    EXPECT_TRUE(has(text, "start")) << text;
    EXPECT_FALSE(has(text, "Key")) << text;
    EXPECT_FALSE(has(text, "blank")) << text;
}

}  // namespace leaving_out
}  // namespace
