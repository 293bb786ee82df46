#include "cli/list.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ixl/list.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/names.hpp"
#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace cli = quorbel::cli;
namespace qf = quorbel_format;
using quorbel::test::read_file;
using quorbel::test::lines_starting;
using quorbel::test::list_of;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

using Doc = quorbel::test::ListDoc;

std::string page(std::string_view body) { return quorbel::test::valid_page(body); }

bool reads_back(const fs::path& path) {
    const std::string file = read_file(path);
    return !file.empty() && qf::read(qf::Bytes(file.begin(), file.end())).has_value();
}

// A page the css engine refuses (an <input> element), with a link to a page that is not there.
const std::string REFUSED_PAGE = page("<p>x<input>\n<p><a href=\"gone.htm\">gone</a>\n");
const std::string INPUT_REFUSAL = "--engine css: FUN_1001f5f0: tag handler of tag 0x35: not ported";

// P0003 of a refusal met at the page `file`.
std::string p0003(const std::string& reason, const std::string& file) {
    return "warning: legacy engine chosen: the css engine does not port this document\n  reason: " + reason +
           "\n  file: " + file +
           "\n  output: not identical to vErazO's\n  fix: pass --engine legacy to keep this engine without this "
           "warning, or --engine css to make it an error\n";
}

}  // namespace

TEST(StartPage, IndexElseTheLast) {
    struct Case {
        std::vector<std::string> pages;
        std::optional<fs::path> start;
    };
    const std::vector<Case> cases = {
        {{"a.htm", "Index.HTM", "b.htm"}, fs::path("Index.HTM")},
        {{"a.htm", "b.htm"}, fs::path("b.htm")},
        {{"x/INDEX.html", "index.htm"}, fs::path("x/INDEX.html")},
        {{"index.html.bak", "my-index.htm", "c.htm"}, fs::path("c.htm")},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.empty() ? "none" : c.pages.front());
        EXPECT_EQ(cli::start_page(c.pages), c.start);
    }
}

// The targets of a written document's links into other documents: each triple once, in the
// order of the records (the writer's, not the page's), without the mail, telephone and web
// documents.
TEST(CollectLinkTargets, ReadsTheWrittenTargets) {
    const TempDir dir;
    dir.write("links.htm",
              "<p><a href=\"http://a/x.htm#s\">1</a><a href=\"http://a/x.htm#s\">2</a><a href=\"http://a/y.htm\">3</a>"
              "<a href=\"http://m/p.htm\">4</a><a href=\"http://t/p.htm\">5</a><a href=\"http://f/p.htm\">6</a>"
              "<a href=\"http://a/x.htm\">7</a>\n");
    dir.write("links.ixl",
              list_of({{{"links.htm"},
                        "L",
                        "<LinkOptions><ExternalDocuments>"
                        "<Specification><Prefix>http://a/</Prefix><Path>other</Path></Specification>"
                        "<Specification><Prefix>http://m/</Prefix><Path>mailto:me</Path></Specification>"
                        "<Specification><Prefix>http://t/</Prefix><Path>Tel:1</Path></Specification>"
                        "<Specification><Prefix>http://f/</Prefix><Path>FTP://x/y.pdb</Path></Specification>"
                        "</ExternalDocuments></LinkOptions>"}}));
    const auto r = run_cli({(dir / "links.ixl").string(), "-o", (dir / "out").string() + "/", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = read_file(dir / "out/L.pdb");
    const auto targets = cli::collect_link_targets(qf::Bytes(file.begin(), file.end()));
    ASSERT_TRUE(targets.has_value()) << targets.error();
    EXPECT_EQ(*targets, (std::vector<cli::ExternalLinkTarget>{
                            {"other", "y.htm", ""}, {"other", "x.htm", ""}, {"other", "x.htm", "s"}}));

    // The payload of the 04 10 record overwritten: it does not parse, nothing is collected.
    qf::Bytes damaged(file.begin(), file.end());
    const auto document = qf::read(damaged);
    ASSERT_TRUE(document.has_value());
    const qf::Section names = document->fields().sections[qf::reader::NAME_SECTION];
    ASSERT_EQ(names.count, 1u);
    const auto record = document->record(names.first);
    ASSERT_TRUE(record.has_value());
    const auto offset = static_cast<std::size_t>(record->data() - document->bytes().data());
    for (std::size_t k = 4; k < record->size(); ++k) damaged[offset + k] = 0xFF;
    const auto broken = cli::collect_link_targets(std::move(damaged));
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("04 10 record " + std::to_string(names.first) + ": ")) << broken.error();

    const auto not_a_document = cli::collect_link_targets(qf::Bytes{1, 2, 3});
    EXPECT_FALSE(not_a_document.has_value());
}

// Where the documents go: -o a file for a one-document list, else a folder of {title}.pdb;
// without -o, the list's destination under --force.
TEST(ListDriver, OutputPaths) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::string> args;  // after the list; "@" stands for the temporary folder
        std::vector<std::string> written;
    };
    const std::vector<Case> cases = {
        {"-o a file", {"One"}, {"-o", "@/out.pdb"}, {"out.pdb"}},
        {"-o a folder by its final /", {"One"}, {"-o", "@/out/"}, {"out/One.pdb"}},
        {"-o an existing folder", {"One"}, {"-o", "@/there"}, {"there/One.pdb"}},
        {"two documents -o out.pdb", {"T1", "T2"}, {"-o", "@/out.pdb"}, {"out.pdb/T1.pdb", "out.pdb/T2.pdb"}},
        {"--force without destination", {"Site", ""}, {"--force"}, {"lists/Site.pdb", "lists/Untitled.pdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        fs::create_directory(dir / "there");
        std::vector<Doc> docs;
        for (const std::string& title : c.titles) docs.push_back({{"../page.htm"}, title, ""});
        dir.write("page.htm", page("<p>x\n"));
        dir.write("lists/site.ixl", list_of(docs));
        std::vector<std::string> args{(dir / "lists/site.ixl").string(), "-q"};
        for (std::string arg : c.args) {
            if (arg.starts_with('@')) arg = dir.path().string() + arg.substr(1);
            args.push_back(arg);
        }
        const auto r = run_cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        for (const std::string& written : c.written) EXPECT_TRUE(reads_back(dir / written)) << written;
    }
}

// A list named in another letter case than the disk's is the file on disk, as a page is: its
// messages name it so, and its documents and the list crawl writes go into its own folder, not
// a folder of the case it was named in. The fix of the first run, followed as written, converts.
TEST(ListDriver, AListNamedInAnotherLetterCaseIsTheFileOnDisk) {
    const TempDir dir;
    dir.write("page.htm", page("<p>x\n"));
    dir.write("Lists/Site.ixl", list_of({{{"../page.htm"}, "One", ""}}));
    const auto first = quorbel::test::run_binary({"lists/SITE.IXL", "-q"}, dir.path());
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, "error: no output folder given: the list's own destination, Lists/One.pdb, is used only "
                         "with --force\n  file: " + (dir / "Lists/Site.ixl").string() +
                             "\n  referenced by: command line\n  fix: add -o <folder> to write the documents there, "
                             "or --force to write them to the list's destination\n");
    const auto forced = quorbel::test::run_binary({"lists/SITE.IXL", "-q", "--force"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(reads_back(dir / "Lists/One.pdb"));

    const auto crawled = quorbel::test::run_binary({"crawl", "LISTS/site.ixl", "-q"}, dir.path());
    EXPECT_EQ(crawled.status, 0) << crawled.err;
    const auto again = quorbel::test::run_binary({"Lists/Site_pages.ixl", "-o", "out/", "-q"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(reads_back(dir / "out/One.pdb"));

    const auto checked = quorbel::test::run_binary({"check", "lists/site.ixl", "-q"}, dir.path());
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_FALSE(fs::exists(dir / "lists"));
    EXPECT_FALSE(fs::exists(dir / "LISTS"));
}

// Each document: "== {title}", then the writer's lines; with --report json its report line.
// Without ExternalDocuments specifications nothing is checked after the last document.
TEST(ListDriver, TwoDocumentsInOrder) {
    const TempDir dir;
    dir.write("a.htm", page("<p>a\n"));
    dir.write("b.htm", page("<p>b\n"));
    dir.write("site.ixl", list_of({{{"a.htm"}, "First", ""}, {{"b.htm"}, "Second", ""}}));
    const std::string out = dir.path().string() + "/out/";
    const auto r = run_cli({(dir / "site.ixl").string(), "-o", out, "--report", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> heads;
    for (const std::string& line : lines_starting(r.out, "")) heads.push_back(line.substr(0, 40));
    ASSERT_EQ(heads.size(), 8u) << r.out;
    EXPECT_EQ(heads[0], "== First");
    EXPECT_EQ(heads[1], "Title: First");
    EXPECT_EQ(heads[2], ("Wrote " + out + "First.pdb: ").substr(0, 40));
    EXPECT_EQ(heads[3], "{\"type\":\"report\",\"title\":\"First\",\"kind\":");
    EXPECT_EQ(heads[4], "== Second");
    EXPECT_EQ(heads[5], "Title: Second");
    EXPECT_EQ(heads[7], "{\"type\":\"report\",\"title\":\"Second\",\"kind\"");
    EXPECT_TRUE(reads_back(dir / "out/First.pdb"));
    EXPECT_TRUE(reads_back(dir / "out/Second.pdb"));
    EXPECT_EQ(r.err, "[doc 1/2 First]  converting...\n[doc 1/2 First]  writing " + out + "First.pdb...\n" +
                         "[doc 1/2 First]  done, " + std::to_string(fs::file_size(dir / "out/First.pdb")) + " bytes  " +
                         out + "First.pdb\n[doc 2/2 Second]  converting...\n[doc 2/2 Second]  writing " + out +
                         "Second.pdb...\n[doc 2/2 Second]  done, " +
                         std::to_string(fs::file_size(dir / "out/Second.pdb")) + " bytes  " + out + "Second.pdb\n");

    // -q: no title line, no session, the same document.
    const auto quiet = run_cli({(dir / "site.ixl").string(), "-o", dir.path().string() + "/quiet/", "-q",
                                "--report", "json"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(lines_starting(quiet.out, "{\"type\":\"report\""), lines_starting(r.out, "{\"type\":\"report\""));
    EXPECT_EQ(lines_starting(quiet.out, "== "), std::vector<std::string>{});
}

// A list's title may hold a C1 control (U+009B starts a terminal sequence): its heading line
// shows it escaped, as the title line does. Such a title cannot name a file, so the list names
// its destination file.
TEST(ListDriver, HeadingShowsNoControl) {
    const TempDir dir;
    dir.write("a.htm", page("<p>a\n"));
    dir.write("site.ixl", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList><vErazODocument>"
                          "<Source><Sources><Path>a.htm</Path></Sources></Source><Destination><Title>ix\xC2\x9B"
                          "31mred</Title><Files><Path>" + (dir / "x.pdb").string() +
                              "</Path></Files></Destination></vErazODocument></vErazODocumentList>\n");
    const auto r = run_cli({(dir / "site.ixl").string(), "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(r.out, "== "), std::vector<std::string>{"== ix\\u009b31mred"});
    EXPECT_EQ(lines_starting(r.out, "Title: "), std::vector<std::string>{"Title: ix\\u009b31mred"});
}

// The errors that end a run, each after what came before it and before anything of its own
// is converted or written.
TEST(ListDriver, ErrorsEndTheRun) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p>a\n"));
    dir.write("c.htm", REFUSED_PAGE);
    dir.write("site.ixl", list_of({{{"a.htm"}, "A", ""}, {{"a.htm"}, "B", ""}}));
    dir.write("cases.ixl", list_of({{{"a.htm"}, "Site", ""}, {{"a.htm"}, "site", ""}}));
    dir.write("refused.ixl", list_of({{{"c.htm"}, "C", ""}, {{"a.htm"}, "After", ""}}));
    dir.write("taken/A.pdb", "old");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no -o and no --force: E0011 for the first document",
         {d + "/site.ixl"},
         "== A\n",
         "error: no output folder given: the list's own destination, " + d +
             "/A.pdb, is used only with --force\n  file: " + d +
             "/site.ixl\n  referenced by: command line\n  fix: add -o <folder> to write the documents there, or "
             "--force to write them to the list's destination\n"},
        {"two titles of one file: E0012 after the first is written",
         {d + "/cases.ixl", "-o", d + "/e12", "-q"},
         "",
         "error: document 'site' would replace the file of document 'Site' written in this run\n  file: " + d +
             "/e12/site.pdb\n  referenced by: " + d +
             "/cases.ixl:9\n  fix: give the documents titles that differ by more than letter case, or different "
             "destinations\n"},
        {"an existing output: E0005 before converting",
         {d + "/site.ixl", "-o", d + "/taken"},
         "== A\n",
         "error: output file already exists (it is never replaced without --force)\n  file: " + d +
             "/taken/A.pdb\n  fix: add --force to replace it, or give another output path with -o\n"},
        {"a refusal under --engine css ends the run",
         {d + "/refused.ixl", "-o", d + "/css", "--engine", "css"},
         "== C\n",
         "[doc 1/2 C]  converting...\nerror: " + INPUT_REFUSAL + "\n  file: " + d +
             "/c.htm\n  fix: convert the document without --engine css (check converts as --engine css does): the "
             "legacy engine then takes over a document the css engine refuses, with the warning P0003\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "A.pdb"));
    EXPECT_TRUE(reads_back(dir / "e12/Site.pdb"));
    EXPECT_EQ(read_file(dir / "taken/A.pdb"), "old");
    EXPECT_FALSE(fs::exists(dir / "taken/B.pdb"));
    EXPECT_FALSE(fs::exists(dir / "css"));
}

// Two destinations that reach one file through a symbolic link are one output: the second
// document is refused (E0012) and the first one's file is kept.
TEST(ListDriver, DestinationsThroughLinksAreOneOutput) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p>a\n"));
    dir.write("b.htm", page("<p>b\n"));
    fs::create_directories(dir / "real/inner");
    fs::create_directory_symlink(dir / "real", dir / "sym");
    fs::create_directory_symlink(dir / "real/inner", dir / "deep");
    const auto list = [](const std::string& first, const std::string& second) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n";
        for (const auto& [source, title, path] : {std::tuple{"a.htm", "A", first}, std::tuple{"b.htm", "B", second}})
            text += std::string("<vErazODocument><Source><Sources><Path>") + source +
                    "</Path></Sources></Source>\n<Destination><Title>" + title + "</Title><Files><Path>" + path +
                    "</Path></Files></Destination></vErazODocument>\n";
        return text + "</vErazODocumentList>\n";
    };
    const struct {
        const char* name;
        std::string second;  // the first is real/x.pdb
        std::string shown;
    } cases[] = {
        {"a folder reached through a link", d + "/sym/x.pdb", d + "/sym/x.pdb"},
        {"'..' after a link", d + "/deep/../x.pdb", d + "/x.pdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "real/x.pdb");
        dir.write("l.ixl", list(d + "/real/x.pdb", c.second));
        const auto r = run_cli({d + "/l.ixl", "--force", "-q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: document 'B' would replace the file of document 'A' written in this run\n  file: " +
                             c.shown + "\n  referenced by: " + d +
                             "/l.ixl:6\n  fix: give the documents titles that differ by more than letter case, or "
                             "different destinations\n");
        const auto info = run_cli({"info", d + "/real/x.pdb"});
        EXPECT_NE(info.out.find("Title:    A\n"), std::string::npos) << info.out;
    }
}

// A document the css engine refuses goes to the legacy engine after P0003; what the css run
// held about the conversion (the broken link) is dropped with it.
TEST(ListDriver, ARefusalFallsBackToLegacy) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("c.htm", REFUSED_PAGE);
    dir.write("a.htm", page("<p>a\n"));
    dir.write("refused.ixl", list_of({{{"c.htm"}, "C", ""}, {{"a.htm"}, "After", ""}}));

    const auto r = run_cli({d + "/refused.ixl", "-o", d + "/out"});
    const auto quiet = run_cli({d + "/refused.ixl", "-o", d + "/quiet", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(r.out, "== "), (std::vector<std::string>{"== C", "== After"}));
    EXPECT_TRUE(r.err.starts_with("[doc 1/2 C]  converting...\n" + p0003(INPUT_REFUSAL, d + "/c.htm"))) << r.err;
    // The legacy engine reports the broken link itself; the css run's L0001 was dropped.
    EXPECT_EQ(r.err.find("L0001"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("warning: broken link in c.htm:4\n"), std::string::npos) << r.err;
    EXPECT_TRUE(reads_back(dir / "out/C.pdb"));
    EXPECT_TRUE(reads_back(dir / "out/After.pdb"));
    // The fall-back is said after the document's Wrote line; the css engine wrote the other.
    const std::string fell_back = "Written by the legacy engine, no image left out: the css engine does not port "
                                  "this document (P0003)\n";
    const std::size_t said = r.out.find(fell_back);
    ASSERT_NE(said, std::string::npos) << r.out;
    ASSERT_GE(said, 2u);
    const std::size_t wrote = r.out.rfind('\n', said - 2) + 1;  // the line before it
    EXPECT_TRUE(r.out.substr(wrote).starts_with("Wrote " + d + "/out/C.pdb: ")) << r.out;
    EXPECT_TRUE(r.out.substr(said + fell_back.size()).starts_with("== After\n")) << r.out;
    EXPECT_EQ(r.out.find("Written by", said + 1), std::string::npos) << r.out;
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    const auto report = run_cli({d + "/refused.ixl", "-o", d + "/report", "-q", "--report", "json"});
    const auto lines = lines_starting(report.out, "{\"type\":\"report\",\"title\":\"C\"");
    ASSERT_EQ(lines.size(), 1u) << report.out;
    EXPECT_NE(lines[0].find("\"engine\":\"legacy\",\"fallback_reason\":\"the css engine does not port this "
                            "document\",\"refusal\":\"FUN_1001f5f0: tag handler of tag 0x35: not ported\""),
              std::string::npos)
        << lines[0];
}

// The legacy engine's documents: the sources are checked before anything else of the
// document; the title given to the engine.
TEST(ListDriver, LegacySourcesAndTitle) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p>a\n"));
    dir.write("c.htm", page("<p>c\n"));
    dir.write("depth2.ixl",
              list_of({{{"a.htm", "b.htm", "c.htm"}, "T", "<LinkOptions><MaximumDepth value=\"2\"/></LinkOptions>"}}));
    dir.write("depth0.ixl", list_of({{{"a.htm", "b.htm", "c.htm"}, "T", ""}}));
    const std::string fix = "\n  fix: correct the <Path> under <Sources> in the list, or restore the file\n";

    const auto strict = run_cli({d + "/depth0.ixl", "-o", d + "/out0", "--engine", "legacy"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "== T\n");
    EXPECT_EQ(strict.err, "error: source file of document 'T' not found\n  file: " + d + "/b.htm\n  referenced by: " +
                              d + "/depth0.ixl:4" + fix);

    const auto lenient = run_cli({d + "/depth2.ixl", "-o", d + "/out2", "--engine", "legacy", "-t", "X"});
    const std::string e0015 = "warning: source file of the list not found: skipped, the other sources are "
                              "converted\n  file: " + d + "/b.htm\n  referenced by: " + d + "/depth2.ixl:4" + fix;
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_TRUE(lenient.err.starts_with(e0015)) << lenient.err;
    const std::string file = read_file(dir / "out2");  // -o names no folder: the file itself
    const auto document = qf::read(qf::Bytes(file.begin(), file.end()));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->fields().name, "X");
}

// The links of a document into another document of the list are checked after the last
// document, against the written file of the other: the anchor it does not export is L0304 at
// the link, in a second block of the linking document.
TEST(ListDriver, LinksIntoALaterDocument) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p>x\n<p><a href=\"http://b/b.htm#missing\">to b</a>\n"));
    dir.write("b.htm", page("<p><a name=\"here\">b</a>\n"));
    const std::string specs = "<LinkOptions><ExternalDocuments>"
                              "<Specification><Prefix>http://b/</Prefix><Path>B</Path></Specification>"
                              "<Specification><Prefix>http://b/</Prefix><Path>B</Path></Specification>"
                              "</ExternalDocuments></LinkOptions>";
    dir.write("site.ixl", list_of({{{"a.htm"}, "A", specs}, {{"b.htm"}, "B", "<Targets><Export value=\"all\"/></Targets>"}}));

    const auto r = run_cli({d + "/site.ixl", "-o", d + "/out/", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_starting(r.out, "{");
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "{\"type\":\"summary\",\"document\":\"A\",\"errors\":0,\"warnings\":0,\"notes\":0,\"codes\":{}}");
    EXPECT_EQ(lines[1], "{\"type\":\"summary\",\"document\":\"B\",\"errors\":0,\"warnings\":0,\"notes\":0,\"codes\":{}}");
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_TRUE(lines[2].starts_with("{\"type\":\"diagnostic\",\"code\":\"L0301\"")) << lines[2];
    EXPECT_NE(lines[2].find("\"specification\":\"2\""), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3],
              "{\"type\":\"diagnostic\",\"code\":\"L0304\",\"severity\":\"warning\",\"message\":\"the anchor '#missing' of "
              "the page 'b.htm' is not exported by 'B'\",\"file\":\"" + d + "/a.htm\",\"line\":4,\"column\":13,"
              "\"excerpt\":\"<p><a href=\\\"http://b/b.htm#missing\\\">to b</a>\",\"cause\":\"" + d + "/out/B.pdb exports "
              "the page b.htm but no anchor 'missing' in it (names compared byte for byte, letter case included): the "
              "link reaches the top of the page at best\",\"fix\":\"add id=\\\"missing\\\" (or <a name=\\\"missing\\\">) "
              "to the page of 'B' the link must reach and convert it again, or correct the fragment of the link\","
              "\"referenced_by\":null,\"document\":\"A\",\"fields\":{\"link\":\"http://b/b.htm#missing\",\"document\":"
              "\"A\",\"other\":\"" + d + "/out/B.pdb\",\"page\":\"b.htm\",\"anchor\":\"missing\"}}");
    EXPECT_EQ(lines[4], "{\"type\":\"summary\",\"document\":\"A\",\"errors\":0,\"warnings\":1,\"notes\":1,\"codes\":"
                        "{\"L0301\":1,\"L0304\":1},\"part\":\"externals\"}");
}

// An other document is read only as far as the names it exports need: one of 5 GiB (a large last
// record) is judged as the small one it was; a file of 5 GiB that is not a database is found
// not to be one from its header (L0306 with the reader's error, not the file's size).
TEST(ListDriver, OtherDocumentsAreReadOnlyAsFarAsTheirNamesNeed) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p><a href=\"http://b/b.htm#here\">to b</a> <a href=\"http://c/c.htm\">to c</a>\n"));
    dir.write("b.htm", page("<p><a name=\"here\">b</a>\n"));
    dir.write("b.ixl", list_of({{{"b.htm"}, "B", "<Targets><Export value=\"all\"/></Targets>"}}));
    ASSERT_EQ(run_cli({d + "/b.ixl", "-o", d + "/out/", "-q"}).status, 0);
    const std::uint64_t five_gib = std::uint64_t{5} << 30;
    fs::resize_file(dir / "out/B.pdb", five_gib);  // sparse: nothing of it is written
    dir.write("out/C.pdb", "");
    fs::resize_file(dir / "out/C.pdb", five_gib);
    const std::string specs = "<LinkOptions><ExternalDocuments>"
                              "<Specification><Prefix>http://b/</Prefix><Path>B</Path></Specification>"
                              "<Specification><Prefix>http://c/</Prefix><Path>C</Path></Specification>"
                              "</ExternalDocuments></LinkOptions>";
    dir.write("a.ixl", list_of({{{"a.htm"}, "A", specs}}));

    const auto r = run_cli({d + "/a.ixl", "-o", d + "/out/", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_starting(r.out, "{\"type\":\"diagnostic\"");
    ASSERT_EQ(lines.size(), 1u) << r.out;  // nothing about B: its link reaches its anchor
    EXPECT_TRUE(lines[0].starts_with("{\"type\":\"diagnostic\",\"code\":\"L0306\",\"severity\":\"warning\","
                                     "\"message\":\"the other document 'C' that 'A' links to cannot be read: its "
                                     "targets are not checked\",\"file\":\"" + d + "/a.ixl\",\"line\":null,"
                                     "\"column\":null,\"excerpt\":null,\"cause\":\"not an dErev document"))
        << lines[0];
}

// After a refusal the legacy engine takes the pages the walk finds to the list's depth, a linked
// text page among them, read under the list's TextOptions; --exclude '*.txt' leaves the text
// page out.
TEST(ListDriver, ALinkedTextPageAfterARefusal) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("c.htm", page("<p>x<input>\n<p><a href=\"notes.txt\">notes</a>\n"));
    dir.write("notes.txt", "a\tb\nnotes\n");
    dir.write("site.ixl", list_of({{{"c.htm"}, "C",
                                    "<LinkOptions><MaximumDepth value=\"1\"/></LinkOptions>"
                                    "<TextOptions><TabStopWidth value=\"4\"/></TextOptions>"}}));
    auto r = run_cli({d + "/site.ixl", "-o", d + "/C.pdb", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run_cli({"info", d + "/C.pdb"});
    EXPECT_TRUE(r.out.ends_with("---\nx\nnotes\na   b\nnotes\n\n")) << r.out;

    r = run_cli({d + "/site.ixl", "-o", d + "/X.pdb", "-q", "--exclude", "*.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(reads_back(dir / "X.pdb"));
    r = run_cli({"info", d + "/X.pdb"});
    EXPECT_TRUE(r.out.ends_with("---\nx\nnotes\n\n")) << r.out;
}

namespace {

// A site of two documents for crawl: the first follows the links of index.htm two deep, the
// second keeps its sources (the second named in another letter case than on disk).
const std::string SITE_LIST = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!-- two documents -->\n"
                              "<vErazODocumentList>\n"
                              "  <vErazODocument>\n"
                              "    <Source><Sources><Path>index.htm</Path></Sources></Source>\n"
                              "    <Destination><Title>One</Title></Destination>\n"
                              "    <LinkOptions><MaximumDepth value=\"2\"/></LinkOptions>\n"
                              "  </vErazODocument>\n"
                              "  <vErazODocument>\n"
                              "    <Source><Sources><Path>x.htm</Path><Path>Y.HTM</Path></Sources></Source>\n"
                              "    <Destination><Title>Two</Title></Destination>\n"
                              "    <LinkOptions><MaximumDepth value=\"0\"/><Exclude><Pattern>WC::*.gif</Pattern>"
                              "</Exclude></LinkOptions>\n"
                              "  </vErazODocument>\n"
                              "</vErazODocumentList>\n";

// The same list crawled: the pages the walk found in reading order (absolute paths under
// `site`), the sources of the document at depth 0 after `sources` (as the list reader made them,
// or as the list wrote them when that is the new list's own folder).
std::string site_pages(const std::string& site, const std::string& sources) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- two documents -->\n"
           "<vErazODocumentList>\n"
           "  <vErazODocument>\n"
           "    <Source><Sources>\n"
           "        <Path>" + site + "/index.htm</Path>\n"
           "        <Path>" + site + "/a.htm</Path>\n"
           "        <Path>" + site + "/sub/b.htm</Path>\n"
           "      </Sources></Source>\n"
           "    <Destination><Title>One</Title></Destination>\n"
           "    <LinkOptions><MaximumDepth value=\"0\"/></LinkOptions>\n"
           "  </vErazODocument>\n"
           "  <vErazODocument>\n"
           "    <Source><Sources>\n"
           "        <Path>" + sources + "x.htm</Path>\n"
           "        <Path>" + sources + "Y.HTM</Path>\n"
           "      </Sources></Source>\n"
           "    <Destination><Title>Two</Title></Destination>\n"
           "    <LinkOptions><MaximumDepth value=\"0\"/><Exclude><Pattern>WC::*.gif</Pattern>"
           "</Exclude></LinkOptions>\n"
           "  </vErazODocument>\n"
           "</vErazODocumentList>\n";
}

void write_site(const TempDir& dir) {
    dir.write("site/index.htm", page("<p><a href=\"a.htm\">a</a> <a href=\"sub/b.htm\">b</a> <a href=\"gone.htm\">g</a>\n"));
    dir.write("site/a.htm", page("<p><a href=\"index.htm\">back</a>\n"));
    dir.write("site/sub/b.htm", page("<p>b\n"));
    dir.write("site/x.htm", page("<p>x\n"));
    dir.write("site/y.htm", page("<p>y\n"));
    dir.write("site/site.ixl", SITE_LIST);
}

}  // namespace

// crawl given a list writes {stem}_pages.ixl beside it: each document's sources replaced by
// the pages found (its own sources at depth 0, not looked up), its MaximumDepth 0, every
// other byte kept; never over an existing file without --force; -q prints nothing.
TEST(ListCrawl, WritesThePagesOfEachDocument) {
    const TempDir dir;
    const std::string d = dir.path().string();
    write_site(dir);
    const std::string list = d + "/site/site.ixl";
    const fs::path pages = dir / "site/site_pages.ixl";
    const std::string walked = "== One\nFollowed links: 3 pages, 0 links to other documents, 0 links excluded, 1 "
                               "missing files\n== Two\n";

    const std::string progress = "[doc 1/2 One]  exploring links... 3 pages found\n";

    const auto r = run_cli({"crawl", list});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, walked + "Wrote " + pages.string() + " (5 pages in 2 documents)\n");
    EXPECT_EQ(r.err, progress);
    EXPECT_EQ(read_file(pages), site_pages(d + "/site", d + "/site/"));

    const auto again = run_cli({"crawl", list});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, walked);
    EXPECT_EQ(again.err, progress + "error: output file already exists (it is never replaced without --force)\n  "
                                    "file: " + pages.string() +
                             "\n  fix: add --force to replace it, or give another output path with -o\n");

    dir.write("site/site_pages.ixl", "old");
    const auto quiet = run_cli({"crawl", list, "-q", "--force"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read_file(pages), site_pages(d + "/site", d + "/site/"));

    // Elsewhere with -o (the sources at depth 0 outside its folder named by their absolute
    // paths); the list written reads back and converts.
    dir.write("lists/other.txt", "");
    const fs::path other = dir / "lists/new.ixl";
    const auto json = run_cli({"crawl", list, "-o", other.string(), "--diagnostics", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.find("Wrote"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("== "), std::string::npos) << json.out;
    const auto read = quorbel::ixl::read_list(other);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->documents.size(), 2u);
    EXPECT_EQ(read->documents[0].sources,
              (std::vector<std::string>{d + "/site/index.htm", d + "/site/a.htm", d + "/site/sub/b.htm"}));
    EXPECT_EQ(read->documents[1].sources, (std::vector<std::string>{d + "/site/x.htm", d + "/site/Y.HTM"}));
    const auto converted = run_cli({other.string(), "-o", d + "/out/", "-q"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(reads_back(dir / "out/One.pdb"));
    EXPECT_TRUE(reads_back(dir / "out/Two.pdb"));
}

// Run from the folder above the list, the sources of a document at depth 0 are still written as
// the list wrote them (the list's folder is not written into them), so the new list converts.
TEST(ListCrawl, RelativePathsStayTheListsOwn) {
    const TempDir dir;
    write_site(dir);
    const auto r = quorbel::test::run_binary({"crawl", "site/site.ixl", "-q"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "site/site_pages.ixl"), site_pages(dir.path().string() + "/site", ""));
    const auto converted = quorbel::test::run_binary({"site/site_pages.ixl", "-o", "out/", "-q"}, dir.path());
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(reads_back(dir / "out/One.pdb"));
    EXPECT_TRUE(reads_back(dir / "out/Two.pdb"));
}

// The crawl of a list leaves out of the new list the pages no list can name (a control
// character, a name that is not UTF-8), with a warning each; the new list reads back.
TEST(ListCrawl, PagesNoListCanNameAreLeftOut) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("site/index.htm", page("<p><a href=\"s.htm\">s</a> <a href=\"c\x01.htm\">c</a> <a href=\"b%FF.htm\">b</a>\n"));
    dir.write("site/s.htm", page("<p>s\n"));
    dir.write("site/c\x01.htm", page("<p>c\n"));
    dir.write("site/b\xFF.htm", page("<p>b\n"));
    dir.write("site/site.ixl", list_of({{{"index.htm"}, "One", "<LinkOptions><MaximumDepth value=\"1\"/></LinkOptions>"}}));

    const auto r = run_cli({"crawl", d + "/site/site.ixl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(" (2 pages in 1 documents)\n")) << r.out;
    EXPECT_EQ(quorbel::test::lines_starting(r.err, "warning: page left out of the list: ").size(), 2u) << r.err;
    const auto read = quorbel::ixl::read_list(dir / "site/site_pages.ixl");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->documents.front().sources, (std::vector<std::string>{d + "/site/index.htm", d + "/site/s.htm"}));
}

// A document whose links are followed needs one of its sources (E0014), one at depth 0 does
// not look them up; a pattern that does not compile ends the run. Nothing is written then.
TEST(ListCrawl, ErrorsLeaveNoList) {
    const TempDir dir;
    const std::string d = dir.path().string();
    dir.write("a.htm", page("<p>a\n"));
    dir.write("missing.ixl", list_of({{{"gone0.htm"}, "A", ""},
                                      {{"gone1.htm"}, "B", "<LinkOptions><MaximumDepth value=\"1\"/></LinkOptions>"}}));
    dir.write("pattern.ixl",
              list_of({{{"a.htm"}, "P", "<LinkOptions><MaximumDepth value=\"1\"/><Exclude><Pattern>RE::(</Pattern>"
                                        "</Exclude></LinkOptions>"}}));

    const auto missing = run_cli({"crawl", d + "/missing.ixl"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "== A\n== B\n");
    EXPECT_EQ(missing.err, "error: source file of document 'B' not found\n  file: " + d + "/gone1.htm\n  referenced by: " +
                               d + "/missing.ixl:8\n  fix: correct the <Path> under <Sources> in the list, or restore "
                               "the file\n");
    EXPECT_FALSE(fs::exists(dir / "missing_pages.ixl"));

    const auto pattern = run_cli({"crawl", d + "/pattern.ixl", "-q"});
    EXPECT_EQ(pattern.status, 1);
    EXPECT_TRUE(pattern.err.starts_with("error: bad pattern 'RE::(': ")) << pattern.err;
    EXPECT_FALSE(fs::exists(dir / "pattern_pages.ixl"));

    // -o names the list's file: a folder is refused before anything is read.
    const auto folder = run_cli({"crawl", d + "/missing.ixl", "-o", d + "/out/"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err, "error: cannot write the output: it names a folder, not a file\n  file: " + d +
                              "/out\n  referenced by: command line\n  fix: give the file's name too, for example -o " +
                              d + "/out/missing.ixl\n");

    // --depth 0 takes every document's sources as they are.
    const auto flat = run_cli({"crawl", d + "/missing.ixl", "--depth", "0", "-q"});
    EXPECT_EQ(flat.status, 0) << flat.err;
    const auto read = quorbel::ixl::read_list(dir / "missing_pages.ixl");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->documents.size(), 2u);
    EXPECT_EQ(read->documents[1].sources, std::vector<std::string>{d + "/gone1.htm"});
    EXPECT_EQ(read->documents[1].depth_value, 0u);
}
