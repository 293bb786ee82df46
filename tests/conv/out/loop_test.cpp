/*
 * Runs the page loop on real files in temporary folders and compares the text lines a recording
 * sink collects with expected transcripts. A test fills a Loop with a request, link targets and
 * the folder key, then calls run, which builds a new converter, seeds page 0 from the first
 * source, registers the links and hands everything to the loop. The transcripts pin page numbers,
 * depth, referring page and the kind chosen for the page. The loop's two out-parameters, its
 * warnings or its error are checked beside them. Page numbers follow the order of registration, so
 * reordering links or sources changes the expected text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conv/converter.hpp"
#include "conv/link/files.hpp"
#include "conv/out/loop.hpp"
#include "conv/out/pages.hpp"
#include "conv/out/setup.hpp"
#include "support/bytes.hpp"
#include "support/page_sink_recorder.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace conv = quorbel::conv;
namespace css = quorbel::css::builder;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
using quorbel::ConversionRequest;
using quorbel::test::error_of;
using quorbel::test::folder_key;
using quorbel::test::SinkRecorder;
using quorbel::test::TempDir;

// A page loop over a converter whose builder already holds page 0 (the first source) and the
// pages its links registered, as the HTML converter registers them.
struct Loop {
    ConversionRequest request;
    std::vector<std::string> links;  // file URLs or addresses, each of depth 1 referred by page 0
    // Key of the temporary folder, given to the sink; paths below it appear in the transcript as
    // DIR, which keeps the expected text independent of where the folder lies.
    std::string folder;

    // What one pass leaves behind. The sink and converter die with run, so the transcript is
    // copied here.
    struct Run {
        qf::ConvResult<out::PageLoopResult> result;
        bool text_page = false;
        // Starts with a page name no test uses: finding nullopt after a run proves that the loop
        // cleared it, not that it was never touched.
        quorbel::conv::RefusalPlace place{std::string("stale"), std::nullopt};
        std::string seen;
    };

    Run run() {
        // The result begins as an error, so it cannot pass for a success before the loop has
        // assigned it.
        Run run{tl::unexpected(qf::ConversionError{}), false, {std::string("stale"), std::nullopt}, {}};
        conv::Converter converter(request.options);
        EXPECT_TRUE(out::set_up_converter(converter, request));
        auto& builder = converter.builder;
        // With no current page, the source gets no referrer, which the transcript shows as "from
        // -".
        builder.page_number = css::NONE;
        // Needs at least one source, since front() is taken unchecked. Only the first is added
        // here; further sources are reached by the loop itself, as SourcesAndMemoryPages shows.
        EXPECT_EQ(out::add_source(builder, *quorbel::conv::link::source_url(request.sources.front())), 0u);
        for (const std::string& l : links) {
            // Makes page 0 the current page while its links are registered. They take the numbers
            // after it in order, so links[0] becomes page #1.
            builder.page_number = 0;
            EXPECT_TRUE(builder.intern_target(qf::as_bytes(l), css::TargetEntry{1, 0, css::NONE, 0, css::NONE, 0, 0}));
        }
        SinkRecorder sink(folder);
        run.result = out::run_page_loop(converter, request, sink, run.text_page, run.place);
        run.seen = sink.lines;
        return run;
    }
};

TEST(PageLoop, LinkedPagesByWhatTheyAre) {
    TempDir dir;
    dir.write("a.txt", "plain");
    dir.write("b.txt", "more");
    // The explicit length of 7 keeps the NUL and what follows; without it the string would end
    // after "bin".
    dir.write("x.xyz", std::string("bin\0ary", 7));
    std::filesystem::create_directory(dir / "folder");
    // A plain blocking open of a fifo for reading waits for a writer, so a loop that opened it
    // that way would hang this test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto url = [&](std::string_view name) { return *quorbel::conv::link::source_url((dir / name).native()); };

    Loop loop;
    loop.folder = folder_key(dir);
    loop.request.sources = {(dir / "a.txt").native()};
    loop.request.depth = 1;
    // Sniffing is on, yet the linked x.xyz below stays Untyped: it turns an unknown kind into text
    // for a source, not for a linked page.
    loop.request.sniff_text = true;
    // An untyped page is never read: reading /proc/self/mem from its start fails (an absolute
    // path is taken as written). A file a link in the source's folder leads out of it is not
    // even opened for its kind. A file converted already is that page under its other addresses.
    TempDir elsewhere;
    elsewhere.write("c.txt", "not of the site");
    std::filesystem::create_symlink(elsewhere / "c.txt", dir / "c.txt");
    // A link to the folder itself gives each file a second address: l/b.txt is b.txt. In the list
    // below b.txt must come before l/b.txt, so that it is already converted when the second
    // address is met.
    std::filesystem::create_symlink(".", dir / "l");
    // An e-mail address or a news group is no page to open.
    loop.links = {url("missing.htm"), url("folder"), url("fifo"),    url("x.xyz"), "file:////proc/self/mem",
                  url("b.txt"),       url("c.txt"),  url("l/b.txt"), url("l/a.txt"), "mailto:ann@example.org",
                  "news:comp.lang.c"};
    const Loop::Run run = loop.run();
    ASSERT_TRUE(run.result) << error_of(run.result);
    // The sink prints the resolved target, which lies outside the folder and so is not shortened
    // to DIR. It is made canonical because the temporary folder may itself be reached through a
    // symbolic link.
    const std::string elsewhere_real = std::filesystem::canonical(elsewhere / "c.txt").native();
    EXPECT_EQ(run.seen,
              "Text #0 depth 0 from - DIR/a.txt 5 bytes\n"
              "Unopened #1 depth 1 from 0 DIR/missing.htm\n"
              "Unopened #2 depth 1 from 0 DIR/folder\n"
              "Unopened #3 depth 1 from 0 DIR/fifo\n"
              "Untyped #4 depth 1 from 0 DIR/x.xyz\n"
              "Untyped #5 depth 1 from 0 file:////proc/self/mem\n"
              "Text #6 depth 1 from 0 DIR/b.txt 4 bytes\n"
              "Unopened #7 depth 1 from 0 DIR/c.txt outside at " + elsewhere_real + "\n"
              "SameFile #8 depth 1 from 0 DIR/l/b.txt same as DIR/b.txt\n"
              "SameFile #9 depth 1 from 0 DIR/l/a.txt same as DIR/a.txt\n"
              "Elsewhere #10 depth 1 from 0 mailto:ann@example.org\n"
              "Elsewhere #11 depth 1 from 0 news:comp.lang.c\n");
    // Linked pages that cannot be opened or typed give no warning, unlike a source of unknown
    // kind.
    EXPECT_TRUE(run.result->warnings.empty());
    EXPECT_TRUE(run.text_page);
    EXPECT_EQ(run.place.page, std::nullopt);

    // At depth 0 the linked pages are skipped, unread.
    loop.request.depth = 0;
    // The same Loop can be run again, as run builds its converter and sink anew. Page numbers
    // match the first pass, but no kind is worked out, not even that c.txt leads outside.
    const Loop::Run shallow = loop.run();
    ASSERT_TRUE(shallow.result) << error_of(shallow.result);
    EXPECT_EQ(shallow.seen,
              "Text #0 depth 0 from - DIR/a.txt 5 bytes\n"
              "Skipped #1 depth 1 from 0 DIR/missing.htm\n"
              "Skipped #2 depth 1 from 0 DIR/folder\n"
              "Skipped #3 depth 1 from 0 DIR/fifo\n"
              "Skipped #4 depth 1 from 0 DIR/x.xyz\n"
              "Skipped #5 depth 1 from 0 file:////proc/self/mem\n"
              "Skipped #6 depth 1 from 0 DIR/b.txt\n"
              "Skipped #7 depth 1 from 0 DIR/c.txt\n"
              "Skipped #8 depth 1 from 0 DIR/l/b.txt\n"
              "Skipped #9 depth 1 from 0 DIR/l/a.txt\n"
              "Skipped #10 depth 1 from 0 mailto:ann@example.org\n"
              "Skipped #11 depth 1 from 0 news:comp.lang.c\n");
}

// Each case must stop with an error, and the place handed back must name the page being handled at
// that moment, be it a source or a linked page.
TEST(PageLoop, RefusalsNameTheirPage) {
    TempDir dir;
    dir.write("a.txt", "plain");
    std::string palm_doc(78, '\0');
    // Replaces eight bytes by eight, so the file stays 78 bytes long with the mark in bytes 60 to
    // 67, where a Palm database header holds its type and creator.
    palm_doc.replace(60, 8, "TEXtREAd");
    dir.write("doc.pdb", palm_doc);
    // Differs from the first file in those eight bytes alone. Both names end in .pdb, so the
    // differing errors expected below come from the content.
    std::string derev = palm_doc;
    derev.replace(60, 8, "SDocVorI");
    dir.write("other.pdb", derev);
    const struct {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::string> links;
        std::uint32_t link_options;
        bool sniff;
        const char* seen;
        const char* error;
        // The page the loop must name when it stops.
        std::string current;
    } cases[] = {
        {"an http page the filters keep", {"a.txt"}, {"http://h/a"}, 5, false,
         "Text #0 depth 0 from - DIR/a.txt 5 bytes\n",
         "FUN_100102b0: a page over http: the result of the fetch is the one of the network, not ported (B12)",
         "http://h/a"},
        {"a Palm Doc source", {"doc.pdb"}, {}, 5, false, "",
         "FUN_10008370: a page whose content type a converter not ported accepts (conv::kind)",
         (dir / "doc.pdb").native()},
        {"a dErev document as page 0", {"other.pdb"}, {}, 5, false, "",
         "FUN_1000f240: a page whose content type a converter not ported accepts (conv::kind)",
         (dir / "other.pdb").native()},
        {"a source that cannot be read, sniffed", {"/proc/self/mem"}, {}, 5, true, "",
         "FUN_1000ff80: a sheet opened by DAT_10132148 +8 but not readable to its end", "/proc/self/mem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        loop.folder = folder_key(dir);
        // A name starting with '/' is taken as it stands; others are put in the temporary folder.
        for (const std::string& s : c.sources) loop.request.sources.push_back(s.starts_with('/') ? s : (dir / s).native());
        loop.links = c.links;
        loop.request.depth = 1;
        loop.request.options.link_options = c.link_options;
        loop.request.sniff_text = c.sniff;
        const Loop::Run run = loop.run();
        EXPECT_EQ(error_of(run.result), c.error);
        // Pages finished before the refusal keep their lines: the http case still shows page #0,
        // while a refused page 0 leaves the transcript empty.
        EXPECT_EQ(run.seen, c.seen);
        // The page is named by its path as given (here absolute), with '/' separators.
        EXPECT_EQ(run.place.page, c.current);
    }
}

// The same kind of document that stops the run as page 0 in RefusalsNameTheirPage is merely
// Untyped when a page links to it, and the run succeeds.
TEST(PageLoop, ADocumentLinkedPageIsUntyped) {
    TempDir dir;
    dir.write("a.txt", "plain");
    std::string derev(78, '\0');
    derev.replace(60, 8, "SDocVorI");
    dir.write("other.pdb", derev);
    Loop loop;
    loop.folder = folder_key(dir);
    loop.request.sources = {(dir / "a.txt").native()};
    loop.request.depth = 1;
    loop.links = {*quorbel::conv::link::source_url((dir / "other.pdb").native())};
    const Loop::Run run = loop.run();
    ASSERT_TRUE(run.result) << error_of(run.result);
    EXPECT_EQ(run.seen,
              "Text #0 depth 0 from - DIR/a.txt 5 bytes\n"
              "Untyped #1 depth 1 from 0 DIR/other.pdb\n");
}

TEST(PageLoop, SourcesAndMemoryPages) {
    TempDir dir;
    dir.write("a.txt", "plain");
    // Five bytes: three ASCII letters and one two-byte UTF-8 character, hence the "5 bytes" once
    // it is read as text.
    dir.write("notes.xyz", "caf\xC3\xA9");
    Loop loop;
    loop.folder = folder_key(dir);
    // a.txt twice, a memory page (matched as a path, component by component) for a file that
    // does not exist, a source of unknown kind.
    loop.request.sources = {(dir / "a.txt").native(), (dir / "a.txt").native(), (dir / "mem.txt").native(),
                            (dir / "notes.xyz").native()};
    // The first entry must not match mem.txt, since ".." is not resolved; the second must, since a
    // doubled slash adds no component. The 11 bytes in the transcript are the length of "from
    // memory", which tells the two apart.
    loop.request.memory_pages = {{(dir / "sub" / ".." / "mem.txt").native(), quorbel::test::bytes_of("no")},
                                 {(dir.path().native() + "//mem.txt"), quorbel::test::bytes_of("from memory")}};
    const Loop::Run plain = loop.run();
    ASSERT_TRUE(plain.result) << error_of(plain.result);
    EXPECT_EQ(plain.seen,
              "Text #0 depth 0 from - DIR/a.txt 5 bytes\n"
              "Text #1 depth 0 from - DIR/mem.txt 11 bytes\n"
              "Untyped #2 depth 0 from - DIR/notes.xyz\n");
    ASSERT_EQ(plain.result->warnings.size(), 1u);
    EXPECT_EQ(plain.result->warnings[0],
              "warning: Unsupported content type: the source is not converted\n  url: " + loop.folder + "/notes.xyz");
    // Four sources were given, but the repeated a.txt counts once, so mem.txt is page #1 and
    // notes.xyz page #2.
    EXPECT_EQ(plain.result->source_count, 3u);
    EXPECT_EQ(plain.result->document_charset, 0u);

    // Sniffed, the unknown source is text, and UTF-8.
    loop.request.sniff_text = true;
    const Loop::Run sniffed = loop.run();
    ASSERT_TRUE(sniffed.result) << error_of(sniffed.result);
    EXPECT_NE(sniffed.seen.find("Text #2 depth 0 from - DIR/notes.xyz 5 bytes\n"), std::string::npos) << sniffed.seen;
    EXPECT_EQ(sniffed.result->document_charset, 106u);
}

}  // namespace

// HTML pages: the pages their links register are reached in turn; a linked sheet's error,
// deferred while its page is converted, is answered before the page's own error.
TEST(PageLoop, HtmlPages) {
    TempDir dir;
    const std::string a = "<p><a href=\"b.html\">b</a></p>";
    const std::string b = "<p>x</p>";
    dir.write("a.html", a);
    dir.write("b.html", b);
    // Holds two causes of failure, the sheet over http and the input tag. The next file has the
    // tag alone and gives the tag's error, which shows that here the sheet's error took
    // precedence.
    dir.write("sheet.html", "<link rel=\"stylesheet\" href=\"http://h/s.css\"><p>x<input></p>");
    dir.write("input.html", "<p>x<input></p>");
    const struct {
        // Unlike the refused documents above, an HTML page that fails during conversion has
        // already been reported to the sink, so its line is expected beside the error.
        const char* source;
        const char* seen;
        const char* error;
    } cases[] = {
        {"a.html",
         "Html #0 depth 0 from - DIR/a.html 29 bytes\n"
         "Html #1 depth 1 from 0 DIR/b.html 8 bytes\n",
         "ok"},
        {"sheet.html", "Html #0 depth 0 from - DIR/sheet.html 60 bytes\n",
         "FUN_100102b0: a linked sheet over http: the fetch of the session (and session +0x24) is not ported"},
        {"input.html", "Html #0 depth 0 from - DIR/input.html 15 bytes\n",
         "FUN_1001f5f0: tag handler of tag 0x35: not ported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Loop loop;
        loop.folder = folder_key(dir);
        loop.request.sources = {(dir / c.source).native()};
        loop.request.depth = 1;
        // No links are set by hand here, so page #1 of the first case can only come from the href
        // in a.html.
        const Loop::Run run = loop.run();
        // Success is written as "ok", so one column of the table serves both outcomes.
        EXPECT_EQ(run.result ? std::string("ok") : qf::to_text(run.result.error()), c.error);
        EXPECT_EQ(run.seen, c.seen);
    }
}
