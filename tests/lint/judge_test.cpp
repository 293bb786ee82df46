// Judging the pages a conversion shows, the page identities by which each page is judged once,
// and the runners with the program's session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/engine.hpp"
#include "dom/dom.hpp"
#include "dom/tape.hpp"
#include "cli/events.hpp"
#include "lint/runner.hpp"
#include "lint/session.hpp"
#include "quorbel_format/internal_error.hpp"
#include "support/build_paths.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

namespace lint = quorbel::lint;
namespace session = quorbel::lint::session;
namespace conv = quorbel::conv;
namespace qf = quorbel_format;
using lint::Diagnostic;
using lint::Severity;
using quorbel::test::bytes_of;

namespace {

// Owns the bytes that the ObservedPage made by page() refers to, so a Shown must live at least
// until the call that takes the page returns.
struct Shown {
    std::vector<std::uint8_t> url;
    std::vector<std::uint8_t> bytes;
    conv::PageOutcome outcome;
    // Judging depends on it: an Untyped page at depth 0 gives no diagnostic in the first test
    // below, while one at depth 1 gives a P0005.
    std::uint32_t depth = 0;

    [[nodiscard]] conv::ObservedPage page() const {
        conv::ObservedPage page;
        page.outcome = outcome;
        page.address = url;
        // Sets the bytes for the two outcomes that have been read; for the others the field keeps
        // its default, whatever the Shown holds.
        if (outcome == conv::PageOutcome::Html || outcome == conv::PageOutcome::Text) page.bytes = qf::ByteView(bytes);
        page.depth = depth;
        return page;
    }
};

// Copies both texts into the result, so callers may pass temporary strings. The braces follow the
// order of the members of Shown.
Shown shown(std::string_view url, conv::PageOutcome outcome, std::uint32_t depth = 0, std::string_view bytes = {}) {
    return {bytes_of(url), bytes_of(bytes), outcome, depth};
}

// The complete record expected for an Unopened page, for comparison field by field. It has no
// position, as the fault belongs to no line.
Diagnostic unopened(std::string file) {
    Diagnostic d;
    d.code = "P0007";
    d.severity = Severity::Warning;
    d.message = "the page cannot be opened: it is not in the document";
    d.file = std::move(file);
    d.fix = "restore the file, or correct the link to it";
    return d;
}

Diagnostic untyped(std::string file, std::string url) {
    Diagnostic d;
    d.code = "P0005";
    d.severity = Severity::Warning;
    d.message = "Unsupported content type: the linked page is not converted";
    d.fields = {{"url", std::move(url)}};
    d.file = std::move(file);
    return d;
}

// A placeholder finding for tests of order: the message is fixed, and code, file and position are
// what summary() shows.
Diagnostic at(std::string_view code, std::string file, std::uint32_t line, std::uint32_t column) {
    Diagnostic d;
    d.code = code;
    d.severity = Severity::Warning;
    d.message = "at";
    d.file = std::move(file);
    d.position = lint::Position{line, column};
    return d;
}

// Reduces each diagnostic to code, file and position, as in "H0001 site/p.htm:3:1", with "-" for a
// missing file and no numbers for a missing position. Differences in message, fields, cause or fix
// do not show, so tests that care about them compare whole records.
std::vector<std::string> summary(const std::vector<Diagnostic>& list) {
    std::vector<std::string> lines;
    for (const Diagnostic& d : list) {
        std::string line(d.code);
        line += " " + d.file.value_or("-");
        if (d.position) line += ":" + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

TEST(JudgePage, OutcomesAndThePageTable) {
    session::Session s;
    const std::vector<Shown> pages = {
        shown("file:///site/a.txt", conv::PageOutcome::Text, 0, "&apos; <a href='a b'>"),
        shown("file:///site/gone.htm", conv::PageOutcome::Unopened, 0),
        shown("file:///site/gone2.htm", conv::PageOutcome::Unopened, 3),
        shown("file:///site/pic.xyz", conv::PageOutcome::Untyped, 0),
        shown("file:///site/linked.xyz", conv::PageOutcome::Untyped, 1),
        shown("http://h/\xFF.xyz", conv::PageOutcome::Untyped, 2),
        shown("file:///site/far.htm", conv::PageOutcome::Skipped, 4),
        // Shown again with another outcome: the first index and outcome stay.
        shown("file:///site/gone.htm", conv::PageOutcome::Html, 1,
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>"),
    };
    for (const Shown& page : pages) s.judge_page(page.page());
    // Four of the eight pages speak. The text page gives nothing although its bytes hold an entity
    // and a link, and neither do the untyped page at depth 0 and the skipped one. The byte FF,
    // invalid in UTF-8, appears as U+FFFD in both the file and the url.
    EXPECT_EQ(s.take_ready(), (std::vector<Diagnostic>{unopened("site/gone.htm"), unopened("site/gone2.htm"),
                                                       untyped("site/linked.xyz", "file:///site/linked.xyz"),
                                                       untyped("http://h/\uFFFD.xyz", "http://h/\uFFFD.xyz")}));
    const lint::links::Book& book = s.book();
    // Eight pages were shown and gone.htm came twice, so the table has seven entries, those
    // without a diagnostic included.
    ASSERT_EQ(book.page_paths.size(), 7u);
    EXPECT_EQ(book.page_paths[0], "site/a.txt");
    // The index is keyed by the full URL, whereas page_paths holds the shorter path shown to the
    // reader.
    EXPECT_EQ(book.page_index.at("file:///site/gone.htm"), 1u);
    EXPECT_EQ(book.page_outcomes[1], conv::PageOutcome::Unopened);
    EXPECT_EQ(book.page_outcomes[6], conv::PageOutcome::Skipped);
}

TEST(JudgePage, PageOrderThenCountLinesThenSheets) {
    session::Session s;
    s.set_page_checks([](const std::string& path, const session::Session::PageRecords&, std::vector<Diagnostic>& list,
                          std::vector<Diagnostic>& sheets) {
        list.push_back(at("H0001", path, 3, 1));
        Diagnostic count = at("H0002", path, 0, 0);
        // Without a position the finding has no place among the lines; it must come after those
        // that have one, and 0:0 would sort it first.
        count.position.reset();
        list.push_back(count);
        list.push_back(at("H0401", path, 2, 7));
        list.push_back(at("H0003", path, 2, 7));  // equal positions keep the order of the checks
        // (the notes of the reader's departures come before these)
        sheets.push_back(at("C0001", "site/s.css", 1, 1));
    });
    const Shown page = shown("file:///site/p.htm", conv::PageOutcome::Html, 0, "<p>\n\n&apos;");
    s.judge_page(page.page());
    EXPECT_EQ(summary(s.take_ready()),
              (std::vector<std::string>{"H0001 site/p.htm:1:1", "H0401 site/p.htm:2:7", "H0003 site/p.htm:2:7",
                                        "X0105 site/p.htm:3:1", "H0001 site/p.htm:3:1", "H0002 site/p.htm",
                                        "C0001 site/s.css:1:1"}));
}

// A session that judges the markup and styles alone says on the same pages what the filter of
// a legacy run shows of a session that judges everything, and notes nothing in its book.
TEST(JudgePage, MarkupAndStylesSaysWhatALegacyRunShows) {
    const std::vector<Shown> pages = {
        shown("file:///site/gone.htm", conv::PageOutcome::Unopened, 1),
        shown("file:///site/x.xyz", conv::PageOutcome::Untyped, 1),
        shown("file:///site/p.htm", conv::PageOutcome::Html, 0,
              "<p style='colour: red'>&apos;<a href='a b.htm'>x</a>\n<a href='gone.htm#x'>y</a>\n"
              "<a href='later.htm'>z</a><img src='nothing.png'><style>p { colour: blue }</style>"),
    };
    std::vector<std::string> all;
    std::vector<std::string> markup;
    // Each mode gets a new session, so pages known to the first cannot change what the second
    // says.
    for (const session::Judging judging : {session::Judging::Everything, session::Judging::MarkupAndStyles}) {
        session::Session s;
        s.set_judging(judging);
        for (const Shown& page : pages) s.judge_page(page.page());
        // Read before the book is judged, so that it tells what judging the pages alone noted.
        const bool noted = !s.book().noted.empty();
        // Links are judged after the last page, because a link may point to a page shown later.
        // With markup and styles alone the book is empty and this must add nothing.
        lint::links::Book::judge(s);
        (judging == session::Judging::Everything ? all : markup) = summary(s.take_ready());
        EXPECT_EQ(noted, judging == session::Judging::Everything);
    }
    std::vector<std::string> shown_by_legacy;
    for (const std::string& line : all) {
        // The filter of a legacy run written out by hand: markup, styles and internal faults stay,
        // while the other P codes and the L and X codes go.
        if (line.starts_with('H') || line.starts_with('C') || line.starts_with("P0008")) shown_by_legacy.push_back(line);
    }
    EXPECT_EQ(markup, shown_by_legacy);
    // The pages give something of every kind the legacy run drops.
    for (const std::string_view code : {"P0007", "P0005", "L0005", "L0004", "L0101", "X0105"}) {
        // Keeps the comparison above from passing for want of input: each dropped kind must occur
        // in the full run.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.starts_with(code); }))
            << code;
    }
    // The same guard for the other side: at least one finding about styles must be in the short
    // run.
    EXPECT_TRUE(std::any_of(markup.begin(), markup.end(), [](const std::string& line) { return line.starts_with('C'); }));
}

// A page shown with the conversion's read of it is judged from that read, not read again: the
// same diagnostics, and the same links noted for the link book, as a page judged from its bytes.
TEST(JudgePage, APageWithItsReadIsJudgedAsAPageReadAgain) {
    // The position in this list names the page, p0.htm, p1.htm and so on, and the links rely on
    // it: page 0 links to an anchor page 1 lacks, page 1 to one page 0 lacks, and page 2 to
    // "here", which page 0 has. Reordering the entries changes the link findings. The others vary
    // the encoding: a byte order mark, a declared charset with a stray byte, windows-1251.
    std::vector<std::string> pages = {
        "<p style='colour: red'>&apos;<a href='a b.htm'>x</a>\n<a href='gone.htm#x'>y</a>\n"
        "<a href='p1.htm#missing'>z</a><img src='nothing.png'><style>p { colour: blue }</style><a name=here>",
        "\xEF\xBB\xBF<p title=\"caf\xC3\xA9\">\xE2\x82\xAC<a href=\"p0.htm#nowhere\">x</a><B>x</B>",
        "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
        "<body>caf\xC3\xA9\xA0 &#150; &bogus<a href=p0.htm#here>h</a></body>",
        "<head><meta charset=\"windows-1251\"></head><body>\xC0\xC1</body>",
        "<p>a<!-- saved from url=(0014)about:internet --><p>b &#0;",
    };
    for (const char* target : {"page_checkers", "markup_check", "page_encoding"}) {
        const std::filesystem::path dir = quorbel::test::source_dir() / "tests" / "data" / "fuzz" / target;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
        // Directory order is unspecified; sorting gives each file the same page number, and so the
        // same URL and trace, on every run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) pages.push_back(quorbel::test::read_file(file));
    }
    // Both sessions live across all the pages, so that their books gather the links for the
    // comparison at the end.
    session::Session read_again;
    session::Session replayed;
    std::size_t taped = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const Shown page = shown("file:///site/p" + std::to_string(i) + ".htm", conv::PageOutcome::Html, 0, pages[i]);
        read_again.judge_page(page.page());
        // The conversion's read, as the converter makes it.
        quorbel::dom::TokenTape tape(qf::ByteView(page.bytes));
        quorbel::dom::Builder tree;
        // The parse records its tokens on the tape while it builds the tree; end() then closes the
        // recording with the parse's result and the tree. A tape must be ended before it is used
        // for judging.
        tape.end(quorbel::dom::parse_observed(qf::ByteView(page.bytes), &tape, tree), tree);
        EXPECT_TRUE(tape.replays(page.bytes));
        conv::ObservedPage with_read = page.page();
        // The page borrows the tape, a local of this round, so the session may use it during the
        // call but must not keep the pointer.
        with_read.tape = &tape;
        replayed.judge_page(with_read);
        // Comparing after each page lets the trace name the page where the two ways part.
        EXPECT_EQ(replayed.take_ready(), read_again.take_ready());
        ++taped;
    }
    // Five pages are written above, so at least six must come from the folders; if these were
    // empty the test would otherwise pass on very little.
    EXPECT_GT(taped, 10u);
    lint::links::Book::judge(read_again);
    lint::links::Book::judge(replayed);
    // Kept in a variable because it is used twice: first to show that there are link findings at
    // all, then as the expected value.
    const std::vector<Diagnostic> links = read_again.take_ready();
    EXPECT_TRUE(std::any_of(links.begin(), links.end(), [](const Diagnostic& d) { return d.code.starts_with('L'); }));
    EXPECT_EQ(replayed.take_ready(), links);
}

TEST(JudgePage, AFaultIsOneP0008ForThatPageAlone) {
    session::Session s;
    int calls = 0;
    // The counter tells the pages apart: the second call throws a standard exception, the third
    // raises an internal error, and the first and fourth add nothing. Both kinds of fault must end
    // in the same kind of diagnostic.
    s.set_page_checks([&calls](const std::string&, const session::Session::PageRecords&, std::vector<Diagnostic>&,
                               std::vector<Diagnostic>&) {
        if (++calls == 2) throw std::runtime_error("the checks of page 2 broke");
        if (calls == 3) qf::internal_error("an internal error of page 3");
    });
    const std::vector<Shown> pages = {
        shown("file:///site/1.htm", conv::PageOutcome::Html, 0, "&apos;"),
        shown("file:///site/2.htm", conv::PageOutcome::Html, 0, "&apos;<a name=x>"),
        shown("file:///site/3.htm", conv::PageOutcome::Html, 0, "&apos;"),
        shown("file:///site/4.htm", conv::PageOutcome::Html, 0, "&apos;"),
    };
    // An internal error inside judging must reach the user as a diagnostic and not also as text on
    // stderr, so the capture has to start before the pages are judged.
    testing::internal::CaptureStderr();
    for (const Shown& page : pages) s.judge_page(page.page());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<Diagnostic> ready = s.take_ready();
    // Pages 2 and 3 begin with the same entity as the others, yet show no H0001 or X0105: a fault
    // discards what the page had given so far and leaves its P0008 alone. Page 4 is judged as
    // usual afterwards.
    EXPECT_EQ(summary(ready), (std::vector<std::string>{"H0001 site/1.htm:1:1", "X0105 site/1.htm:1:1",
                                                        "P0008 site/2.htm", "P0008 site/3.htm", "H0001 site/4.htm:1:1",
                                                        "X0105 site/4.htm:1:1"}));
    // Index 2 is the fault of page 2, after the two findings of page 1. The whole record is
    // compared, so the exception's text must be carried into it.
    EXPECT_EQ(ready[2], session::internal_error("site/2.htm", std::make_exception_ptr(
                                                                    std::runtime_error("the checks of page 2 broke"))));
    // For the internal error the wording of the cause is not fixed here, just that there is one.
    EXPECT_FALSE(ready[3].cause->empty());
    EXPECT_EQ(s.book().page_paths.size(), 4u);  // entries made before the fault stay
    // The silence that judging sets must be undone even when a page ends in a fault, or later
    // internal errors would go unprinted.
    EXPECT_FALSE(qf::internal_errors_silent());
}

TEST(PageIdentity, OnePagePerFileHoweverItIsWritten) {
    struct Case {
        std::string_view url;
        std::string_view folder;
        std::string_view identity;
    };
    const std::vector<Case> cases = {
        {"file:///A.HTM", "/site", "/site/a.htm"},
        {"file:////site/a.htm", "/site", "/site/a.htm"},
        {"file:///./a.htm", "/site", "/site/a.htm"},
        {"file:///sub/../a.htm", "/site", "/site/sub/../a.htm"},
        {"file:///a/./b//c.htm", "/site", "/site/a/b/c.htm"},
        {"file:///dir/", "/site", "/site/dir/"},
        {"file:///a%5Cb.htm", "/site", "/site/a/b.htm"},
        {"file:///%C3%89T%C3%89.HTM", "/site", "/site/\u00e9t\u00e9.htm"},
        {"file://Host/Share/X.htm", "/site", "//host/share/x.htm"},
        {"file://///x/./y", "/site", "//x/y"},
        // In the root folder a relative path is the same page as its absolute form.
        {"file:///A.HTM", "/", "/a.htm"},
        {"file:///./a.htm", "/", "/a.htm"},
        {"file:///.", "/", "/"},
        {"file:///./", "/site/", "/site/"},
        // No file path: the URL as text.
        {"http://Example.com/A\\B.htm", "/site", "http://example.com/a/b.htm"},
        {"file:///%FF.htm", "/site", "file:///%ff.htm"},
        {"http://h/\xFF", "/site", "http://h/\uFFFD"},
        // No current folder for a relative path.
        {"file:///A.htm", "", "file:///a.htm"},
        {"file:////A.htm", "", "/a.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(session::page_identity(bytes_of(c.url), c.folder), c.identity);
    }
}

namespace {

// Records what reaches it.
struct Recorder final : conv::PageSink {
    std::vector<std::string> pages;
    int images = 0;
    void page(const conv::ObservedPage& page) override {
        // Copies the address, because the page refers to bytes that may be gone when the test
        // looks at the list.
        pages.emplace_back(qf::as_chars(page.address));
    }
    void image_unloaded(qf::ByteView, std::int32_t) override { ++images; }
};

// A session body that answers one H0001 per page judged, with the page's URL as its file.
struct NamingServe {
    // A pointer to the test's counter, since operator() is const and the body may be copied on its
    // way to the thread. It is atomic as the session's thread adds to it, and must outlive the
    // run.
    std::atomic<int>* starts;
    session::SessionResult operator()(session::PageChannel& pages, session::DiagnosticChannel& diagnostics) const {
        ++*starts;
        // Ends when receive() gives nothing, which is how the body learns that no more input will
        // come.
        while (auto input = pages.receive()) {
            // Images come through the same channel and are passed over.
            if (const auto* page = std::get_if<session::PageInput>(&*input)) {
                Diagnostic d;
                d.code = "H0001";
                d.file = std::string(qf::as_chars(page->address));
                (void)diagnostics.send(std::move(d));
            }
        }
        return {};
    }
};

}  // namespace

TEST(Once, HtmlAndTextPagesPassOncePerDocument) {
    Recorder inner;
    session::PageIdentities identities;
    session::Once once(inner, identities);
    // A.HTM has the identity of a.htm and is dropped, although one is Html and the other Text.
    // Unopened and Untyped pages pass each time. d.htm passes as Html because its Skipped showing
    // did not count as judged.
    for (const Shown& page : {shown("file:///a.htm", conv::PageOutcome::Html, 0, "x"),
                              shown("file:///A.HTM", conv::PageOutcome::Text, 0, "x"),
                              shown("file:///b.htm", conv::PageOutcome::Unopened),
                              shown("file:///b.htm", conv::PageOutcome::Unopened),
                              shown("file:///c.xyz", conv::PageOutcome::Untyped, 1),
                              shown("file:///c.xyz", conv::PageOutcome::Untyped, 1),
                              shown("file:///d.htm", conv::PageOutcome::Skipped, 5),
                              shown("file:///d.htm", conv::PageOutcome::Html, 0, "x")}) {
        once.page(page.page());
    }
    once.image_unloaded(bytes_of("i.png"), -1);
    EXPECT_EQ(inner.pages, (std::vector<std::string>{"file:///a.htm", "file:///b.htm", "file:///b.htm", "file:///c.xyz",
                                                     "file:///c.xyz", "file:///d.htm", "file:///d.htm"}));
    EXPECT_EQ(inner.images, 1);
    // Just a.htm and d.htm are recorded, the two that passed as Html; the pages that may repeat
    // leave no identity.
    EXPECT_EQ(identities.size(), 2u);
}

// A page's identity is its file: two files whose names differ only in letter case are two pages
// that both pass, and a name of one file alone in another case passes only for a file not judged
// yet. A name that no file has keeps the identity of its lower-cased path, and so does a name of
// neither of two files (it tells neither), which passes once as a page of its own.
TEST(Once, EachFilePassesOnce) {
    // Two names that differ in case alone need a file system that tells them apart; elsewhere the
    // second write would replace the first file.
    const quorbel::test::TempDir dir;
    dir.write("Page.htm", "upper");
    dir.write("page.htm", "lower");
    dir.write("Only.htm", "only");
    // The folder's path begins with a slash, so the URL has four and is read as an absolute path.
    const auto url = [&dir](std::string_view name) {
        return "file:///" + (dir / name).string();
    };
    Recorder inner;
    session::PageIdentities identities;
    session::Once once(inner, identities);
    // In order: Page.htm and page.htm are two files and pass, PAGE.HTM matches neither exactly and
    // passes on its own, only.htm finds the single file Only.htm and passes, ONLY.HTM and Only.htm
    // are that file again and stop, Gone.htm passes by its lower-cased path, and gone.htm repeats
    // it.
    for (const char* name : {"Page.htm", "page.htm", "PAGE.HTM", "only.htm", "ONLY.HTM", "Only.htm", "Gone.htm",
                             "gone.htm"}) {
        once.page(shown(url(name), conv::PageOutcome::Html, 0, "x").page());
    }
    EXPECT_EQ(inner.pages, (std::vector<std::string>{url("Page.htm"), url("page.htm"), url("PAGE.HTM"), url("only.htm"),
                                                     url("Gone.htm")}));
    // One identity for each of the five pages that passed; the three dropped ones add none.
    EXPECT_EQ(identities.size(), 5u);
}

// An Html page waits for its read before it joins the batch: it goes with the tape of that read
// when the read was recorded and ended, without one when no read came or a page followed first.
TEST(SessionRunner, AnHtmlPageGoesWithTheReadOfItRecordedRightAfterIt) {
    // No session thread runs here: the test works the sink by hand and later empties the channel
    // itself.
    session::PageChannel pages;
    session::DiagnosticChannel diagnostics;
    const session::DiagnosticHandler handler = [](Diagnostic) {};
    session::SessionSink sink(pages, diagnostics, handler);
    const std::vector<std::uint8_t> html = bytes_of("<p><a href=x>y</a>");
    // The page refers to the caller's address and to html, both of which outlive the sink's use of
    // them.
    const auto page_of = [&html](std::string_view url, conv::PageOutcome outcome) {
        conv::ObservedPage page;
        page.outcome = outcome;
        page.address = qf::as_bytes(url);
        page.bytes = qf::ByteView(html);
        return page;
    };
    const auto text_of = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };

    EXPECT_EQ(sink.page_tape(), nullptr);  // no page shown yet
    sink.page(page_of("a.htm", conv::PageOutcome::Html));
    quorbel::dom::TokenTape* tape = sink.page_tape();
    ASSERT_NE(tape, nullptr);
    quorbel::dom::Builder tree;
    // Plays the converter's part: record the parse on the sink's tape and end it. The call to
    // page_read() after it tells the sink that the read is over, so the order matters.
    tape->end(quorbel::dom::parse_observed(qf::ByteView(html), tape, tree), tree);
    sink.page_read();
    EXPECT_EQ(sink.page_tape(), nullptr);  // handed on once its read is over
    // An image sent after a page keeps its place in the batch, between a.htm and b.htm.
    sink.image_unloaded(bytes_of("i.png"), -1);
    EXPECT_EQ(sink.page_tape(), nullptr);  // only right after the page
    sink.page(page_of("b.htm", conv::PageOutcome::Html));  // its read never comes
    // The arrival of another page is what makes the sink give up waiting for the read of b.htm,
    // which then goes on without a tape.
    sink.page(page_of("c.txt", conv::PageOutcome::Text));
    EXPECT_EQ(sink.page_tape(), nullptr);  // none for a text page
    // Sends what the sink has batched; before this, inputs may still be waiting in it and not in
    // the channel.
    sink.flush();

    const std::vector<session::SessionInput> sent = pages.take_all();
    ASSERT_EQ(sent.size(), 4u);
    const auto& first = std::get<session::PageInput>(sent[0]);
    EXPECT_EQ(text_of(first.address), "a.htm");
    ASSERT_NE(first.tape, nullptr);
    // The input carries the page's bytes along with the tape, and the tape must fit those bytes,
    // not just the buffer that was parsed.
    EXPECT_TRUE(first.tape->replays(*first.bytes));
    // The view lends the tape that the input owns, so it is valid no longer than the input.
    EXPECT_EQ(first.view().tape, first.tape.get());
    EXPECT_EQ(text_of(std::get<session::ImageInput>(sent[1]).address), "i.png");
    const auto& second = std::get<session::PageInput>(sent[2]);
    EXPECT_EQ(text_of(second.address), "b.htm");
    EXPECT_EQ(second.tape, nullptr);
    EXPECT_EQ(second.view().tape, nullptr);
    EXPECT_EQ(std::get<session::PageInput>(sent[3]).tape, nullptr);
}

TEST(SessionRunner, QuietWithoutJsonStartsNoThread) {
    // A session is needed when its findings can be shown, as text or as JSON. Quiet without JSON
    // is the one combination of the three with no use for it.
    for (const auto& [quiet, json, threads] : {std::tuple{true, false, 0}, std::tuple{true, true, 1},
                                               std::tuple{false, false, 1}}) {
        std::atomic<int> starts = 0;
        std::vector<Diagnostic> given;
        const auto page = shown("file:///a.htm", conv::PageOutcome::Html, 0, "x");
        auto ran = session::run_with(NamingServe{&starts}, quiet, json,
                                     [&given](Diagnostic d) { given.push_back(std::move(d)); },
                                     [&](conv::PageSink& sink) {
                                         sink.page(page.page());
                                         // The same page again, to show that run_with drops
                                         // repeats itself, without a Once made by the caller.
                                         sink.page(page.page());
                                         return tl::expected<int, quorbel::diag::RunError>(5);
                                     });
        EXPECT_EQ(starts, threads);
        EXPECT_EQ(ran.result, 5);
        // One finding per page that passed and one session at most, so the count equals that of
        // the threads. It also requires that run_with hands on what is left before it returns.
        EXPECT_EQ(given.size(), static_cast<std::size_t>(threads));  // the page passed once
        EXPECT_EQ(ran.held.identities.size(), 1u);                   // filled without a session too
    }
}

TEST(SessionRunner, ALegacyRunAfterARefusalJudgesOnlyTheOtherPages) {
    std::atomic<int> starts = 0;
    std::vector<Diagnostic> given;
    const session::DiagnosticHandler handler = [&given](Diagnostic d) { given.push_back(std::move(d)); };
    std::vector<Shown> pages;
    for (int i = 1; i <= 5; ++i) pages.push_back(shown("file:///" + std::to_string(i) + ".htm", conv::PageOutcome::Html, 0, "x"));
    // The first run judges pages 1 to 3 and then refuses, so its result is an error while the
    // identities it gathered stay in held.
    auto css = session::run_with(NamingServe{&starts}, false, false, handler, [&](conv::PageSink& sink) {
        for (int i = 0; i < 3; ++i) sink.page(pages[i].page());
        return tl::expected<int, quorbel::cli::CssJobError>(tl::unexpect, quorbel::cli::CssJobError{false, "refused"});
    });
    ASSERT_FALSE(css.result);
    // The identities go in by reference, so the second run knows what the first one judged and
    // adds to the same set.
    auto legacy = session::run_legacy_with(NamingServe{&starts}, false, true, handler, css.held.identities,
                                           [&](conv::PageSink& sink, session::PageIdentities& identities) {
                                               // With run_legacy_with the callback puts Once around
                                               // the sink itself, using the identities it is
                                               // handed. Of the five pages shown, 1 to 3 stop here
                                               // and 4 and 5 go through.
                                               session::Once once(sink, identities);
                                               for (const Shown& page : pages) once.page(page.page());
                                               return tl::expected<int, quorbel::diag::RunError>(2);
                                           });
    EXPECT_EQ(legacy, 2);
    // Three findings from the first run and two from the second, with no page named twice.
    EXPECT_EQ(summary(given), (std::vector<std::string>{"H0001 file:///1.htm", "H0001 file:///2.htm",
                                                        "H0001 file:///3.htm", "H0001 file:///4.htm",
                                                        "H0001 file:///5.htm"}));
    // Three identities from the refused run and two added by the legacy one, in the set that
    // belongs to css.
    EXPECT_EQ(css.held.identities.size(), 5u);
}

TEST(SessionRunner, TheLegacyRunShowsMarkupStylesAndFaultsOnly) {
    std::vector<std::string> events;
    quorbel::cli::SharedFeed feed([&events](const lint::RunEvent& e) {
        // Run events come in several kinds; those that carry no diagnostic are passed over.
        if (const auto* d = std::get_if<lint::RunEvent::Diagnostic>(&e.value)) events.emplace_back(d->diagnostic.code);
    });
    const session::DiagnosticHandler filter = [&feed](Diagnostic d) { quorbel::cli::session_code_filter(feed, d); };
    const auto serve = [](session::PageChannel& pages, session::DiagnosticChannel& diagnostics) {
        // Waits for the end of the input before it sends anything, so the findings reach the
        // filter after the last page.
        while (pages.receive()) {
        }
        // One code of each family plus two P codes, since the filter must tell P0008, which
        // passes, from P0005, which does not.
        for (const std::string_view code : {"X0101", "H0001", "L0005", "C0001", "P0008", "L0001", "P0005"}) {
            Diagnostic d;
            d.code = code;
            (void)diagnostics.send(std::move(d));
        }
        return session::SessionResult{};
    };
    session::PageIdentities identities;
    auto result = session::run_legacy_with(serve, false, false, filter, identities,
                                           [](conv::PageSink&, session::PageIdentities&) {
                                               return tl::expected<int, quorbel::diag::RunError>(1);
                                           });
    EXPECT_EQ(result, 1);
    // Three of the seven remain, in the order sent: the filter drops findings but does not reorder
    // them.
    EXPECT_EQ(events, (std::vector<std::string>{"H0001", "C0001", "P0008"}));
}

TEST(SessionRunner, ConversionDiagnosticsAreHeldUntilTheDocumentIsKept) {
    std::vector<std::string> events;
    const quorbel::cli::EventTarget target = [&events](const lint::RunEvent& e) {
        if (const auto* d = std::get_if<lint::RunEvent::Diagnostic>(&e.value)) events.emplace_back(d->diagnostic.code);
    };
    lint::held::Findings held;
    // Splits the findings as they arrive: those about the page's own markup go on to target at
    // once, while those that depend on the conversion, the P and L codes here, wait in held.
    const quorbel::cli::HoldingSink holding(held, target);
    const session::DiagnosticHandler handler = [&holding](const Diagnostic& d) { holding.receive(d); };
    const quorbel::test::TempDir dir;
    const std::string folder = "file:///" + dir.path().string();
    const std::string text = "<p>&apos;</p><a href=\"missing.htm\">m</a>";
    // The page is on disk as well as in memory, and missing.htm is never written, so the link to
    // it leads to no file.
    dir.write("p.htm", text);
    const Shown linked = shown(folder + "/x.xyz", conv::PageOutcome::Untyped, 1);
    const Shown page = shown(folder + "/p.htm", conv::PageOutcome::Html, 0, text);
    std::size_t during = 0;
    auto ran = session::run(false, true, handler, {}, [&](conv::PageSink& sink) {
        sink.page(linked.page());
        sink.page(page.page());
        sink.page(shown(folder + "/missing.htm", conv::PageOutcome::Unopened, 1).page());
        // Taken while the conversion is still running, to compare with the final count.
        during = events.size();
        return tl::expected<int, quorbel::cli::CssJobError>(3);
    });
    EXPECT_EQ(ran.result, 3);
    // An upper bound and not an exact number: how many findings have arrived by then depends on
    // the session's thread.
    EXPECT_LE(during, 2u);
    // The two findings of p.htm. None of the three held ones may appear here, even after the run
    // has ended.
    EXPECT_EQ(events, (std::vector<std::string>{"H0001", "X0105"}));
    std::vector<std::string> held_codes;
    held.for_each([&held_codes](const Diagnostic& d) { held_codes.emplace_back(d.code); });
    // x.xyz gives the P0005, missing.htm the P0007, and the link to it the L0001; they wait in
    // held for whoever decides that the document is kept.
    EXPECT_EQ(held_codes, (std::vector<std::string>{"P0005", "P0007", "L0001"}));
    EXPECT_EQ(ran.session, session::SessionResult{});
}
