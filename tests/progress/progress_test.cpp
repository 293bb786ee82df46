/*
 * Drives a progress line with run events and compares the exact text it writes, using a string as
 * the output and a clock that moves only by hand. On a terminal one status line is redrawn in
 * place after a carriage return, and page and link counts are limited in rate; elsewhere progress
 * is written as whole lines, thinned out by percentage or by thousands. The steps inside a test
 * depend on their order, because the document label, last percentage, drawn width and time of the
 * last draw carry over from one event to the next.
 */
#include "progress.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lint/diagnostic.hpp"

namespace pr = quorbel::progress;
using quorbel::lint::RunEvent;
using namespace std::chrono_literals;

namespace {

// A progress line on a string, with a clock the test moves by hand.
struct Fixture {
    // The clock lambda reads `now` through `this`, so a fixture has to stay where it was built.
    explicit Fixture(bool terminal, bool shown = true)
        : line(out, shown, terminal, [this] { return now; }) {}
    std::string take() {
        std::string s = out.str();
        // Emptying the stream makes each expectation cover only what was written since the
        // previous take().
        out.str("");
        return s;
    }
    std::ostringstream out;
    pr::Clock::time_point now{};
    // Declared last because it is built from `out` and its clock reads `now`: both exist before it
    // and outlive it.
    pr::ProgressLine line;
};

std::size_t count_lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

TEST(Progress, OffTerminalOneLinePerPercentage) {
    Fixture f(false);
    f.line.show(RunEvent::DocumentStart{1, 2, "Site"});
    EXPECT_EQ(f.take(), "");
    for (std::uint64_t page = 1; page <= 200; ++page) f.line.show(RunEvent::PageProgress{page, 200, "p.htm"});
    const std::string out = f.take();
    // Percentages are rounded down and only a change writes a line: page 1 of 200 gives 0, pages 2
    // and 3 both give 1, page 200 gives 100, so 101 different values.
    EXPECT_EQ(count_lines(out), 101u);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "[doc 1/2 Site]    0 %  page 1/200  p.htm\n");
    EXPECT_TRUE(out.ends_with("[doc 1/2 Site]  100 %  page 200/200  p.htm\n"));

    // Off a terminal only nonzero multiples of 1000 are written, so 0, 999 and 1500 leave no
    // trace.
    for (std::uint64_t read : {0u, 999u, 1000u, 1500u, 2000u}) f.line.show(RunEvent::LinksRead{read, 7});
    EXPECT_EQ(f.take(), "[doc 1/2 Site]  exploring links... 1000 pages read, 7 waiting\n"
                        "[doc 1/2 Site]  exploring links... 2000 pages read, 7 waiting\n");

    f.line.show(RunEvent::LinksFound{12});
    f.line.show(RunEvent::Step{"writing out.pdb"});
    f.line.show(RunEvent::Done{4096, "out.pdb"});
    // A code count writes nothing here, and a message comes out without the document label.
    f.line.show(RunEvent::CodeCount{3, "H0102"});
    f.line.show(RunEvent::Message{"warning: m"});
    EXPECT_EQ(f.take(), "[doc 1/2 Site]  exploring links... 12 pages found\n"
                        "[doc 1/2 Site]  writing out.pdb...\n"
                        "[doc 1/2 Site]  done, 4096 bytes  out.pdb\n"
                        "warning: m\n");

    // A new document forgets the last percentage; a count of 0 is taken as 1.
    f.line.show(RunEvent::ExternalsStep{2, 2, "Next"});
    f.line.show(RunEvent::PageProgress{0, 0, "a"});
    EXPECT_EQ(f.take(), "[doc 2/2 Next]    0 %  page 0/0  a\n");
}

TEST(Progress, FittingThePageName) {
    const std::string head40(40, 'h');
    std::string name;
    for (int k = 0; k < 100; ++k) name.push_back(static_cast<char>('A' + k % 26));
    // The full line is 79 characters: 40 of head leave 39, the dots take 3, and the other 36 are
    // split into 12 from the start of the name and 24 from its end.
    EXPECT_EQ(pr::fit_page_line(head40, name), head40 + name.substr(0, 12) + "..." + name.substr(76));
    EXPECT_EQ(pr::fit_page_line(head40, name.substr(0, 39)), head40 + name.substr(0, 39));

    const std::string head77 = std::string(75, 'h') + "  ";
    // Only 2 characters are left after the head, so the name is dropped and the head loses its
    // trailing blanks.
    EXPECT_EQ(pr::fit_page_line(head77, "name"), std::string(75, 'h'));
    // A head that is already too long is not cut.
    EXPECT_EQ(pr::fit_page_line(std::string(90, 'h'), ""), std::string(90, 'h'));

    // Characters, not bytes.
    std::string accented;
    for (int k = 0; k < 50; ++k) accented += "\u00E9";
    EXPECT_EQ(pr::fit_page_line(head40, accented.substr(0, 2 * 39)), head40 + accented.substr(0, 2 * 39));
    EXPECT_EQ(pr::fit_page_line(head40, accented), head40 + accented.substr(0, 2 * 12) + "..." + accented.substr(0, 2 * 24));
    EXPECT_EQ(pr::truncate_chars("h\u00E9llo", 2), "h\u00E9");
    EXPECT_EQ(pr::truncate_chars("ab", 5), "ab");
}

TEST(Progress, TerminalRedrawsInPlace) {
    Fixture f(true);
    f.line.draw("0123456789");
    EXPECT_EQ(f.take(), "\r0123456789");
    f.line.draw("abc");
    // Seven blanks cover what is left of the ten characters drawn before.
    EXPECT_EQ(f.take(), "\rabc       ");
    f.line.draw("");
    EXPECT_EQ(f.take(), "\r   ");
    // An empty text still counts as width 1; width 0 is kept for a line on which nothing stands,
    // where a message erases nothing and close() writes nothing.
    EXPECT_EQ(f.line.drawn_width(), 1u);

    const std::string sixty(60, 'x');
    f.line.draw(sixty);
    f.take();
    f.line.show(RunEvent::Message{"error: m"});
    // The status is blanked over its full width first, so that no part of it stays behind the
    // shorter message.
    EXPECT_EQ(f.take(), "\r" + std::string(60, ' ') + "\rerror: m\n");
    EXPECT_EQ(f.line.drawn_width(), 0u);
    f.line.show(RunEvent::Message{"note: n"});  // nothing drawn: nothing to erase
    EXPECT_EQ(f.take(), "note: n\n");

    f.line.finish("end");
    EXPECT_EQ(f.take(), "\rend\n");
    EXPECT_EQ(f.line.drawn_width(), 0u);

    // Closing ends a status line left standing, once.
    f.line.close();
    EXPECT_EQ(f.take(), "");
    f.line.draw("writing...");
    f.take();
    f.line.close();
    EXPECT_EQ(f.take(), "\n");
    f.line.close();
    EXPECT_EQ(f.take(), "");
}

TEST(Progress, TerminalRateLimit) {
    Fixture f(true);
    f.line.show(RunEvent::DocumentStart{1, 1, "S"});
    EXPECT_EQ(f.take(), "\r[doc 1/1 S]  starting");
    f.line.show(RunEvent::PageProgress{1, 3, "a"});
    // Drawn although the clock has not moved since the document start, which does not count
    // towards the rate limit.
    EXPECT_EQ(f.take(), "\r[doc 1/1 S]   33 %  page 1/3  a" + std::string(0, ' '));
    f.now += 10ms;
    f.line.show(RunEvent::PageProgress{2, 3, "b"});
    EXPECT_EQ(f.take(), "");  // drawn 10 ms ago
    f.line.show(RunEvent::PageProgress{3, 3, "c"});
    EXPECT_EQ(f.take(), "\r[doc 1/1 S]  100 %  page 3/3  c");  // the last page always
    f.now += 90ms;  // 100 ms after the last rate-limited draw: the last page did not move it
    f.line.show(RunEvent::LinksRead{5, 1});
    EXPECT_EQ(f.take(), "\r[doc 1/1 S]  exploring links... 5 pages read, 1 waiting");
    f.now += 99ms;
    f.line.show(RunEvent::LinksRead{6, 1});
    // One millisecond short of the 100 ms that must pass since the draw before it.
    EXPECT_EQ(f.take(), "");
    f.line.show(RunEvent::Message{"m"});  // forgets the last draw
    f.take();
    f.line.show(RunEvent::LinksRead{7, 1});
    EXPECT_EQ(f.take(), "\r[doc 1/1 S]  exploring links... 7 pages read, 1 waiting");
    f.line.show(RunEvent::Step{"converting"});
    // A step is drawn whatever the time since the last draw; its 26 characters are padded to the
    // 55 of the links line.
    EXPECT_EQ(f.take(), "\r[doc 1/1 S]  converting...                             ");
}

TEST(Progress, DiagnosticsAreShownInTextForm) {
    Fixture f(false);
    quorbel::lint::Diagnostic d;
    d.code = "E0001";
    d.message = "input file not found";
    d.fix = "f";
    f.line.show(RunEvent::Diagnostic{d});
    // With neither file nor position set, the text starts at the severity, with no location before
    // it.
    EXPECT_EQ(f.take(), "error[E0001]: input file not found\n  fix: f\n");
}

TEST(Progress, ControlsOfPagesAndNamesNeverReachTheTerminal) {
    // ESC, BEL, CR, DEL and a C1 control (CSI) from a page's text are shown as U+FFFD, a
    // message keeping its line feeds and tabs; in a name (a title, a page, a path) they are
    // escaped as every message writes names.
    const std::string bad = "a\x1B[2Jb\x07" "c\rd\x7F" "e\xC2\x9B" "f";
    const std::string shown = "a\xEF\xBF\xBD[2Jb\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d\xEF\xBF\xBD" "e\xEF\xBF\xBD" "f";
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "off terminal");
        Fixture f(terminal);
        f.line.show(RunEvent::Message{"warning: " + bad + "\n  excerpt: x\ty"});
        EXPECT_EQ(f.take(), "warning: " + shown + "\n  excerpt: x\ty\n");

        quorbel::lint::Diagnostic d;
        d.code = "H0201";
        d.message = "element <b> is not closed";
        d.file = "p.htm";
        d.position = quorbel::lint::Position{1, 2};
        d.excerpt = bad;  // its CR becomes the two characters backslash and n first
        f.line.show(RunEvent::Diagnostic{d});
        EXPECT_EQ(f.take(), "p.htm:1:2: error[H0201]: element <b> is not closed\n  excerpt: a\xEF\xBF\xBD[2Jb"
                            "\xEF\xBF\xBD" "c\\nd\xEF\xBF\xBD" "e\xEF\xBF\xBD" "f\n");

        const std::string escaped = "a\\u001b[2Jb\\u0007c\\rd\\u007fe\\u009bf";
        f.line.show(RunEvent::DocumentStart{1, 1, bad});
        f.line.show(RunEvent::Step{"writing " + bad});
        std::string out = f.take();
        EXPECT_EQ(out.find('\x1B'), std::string::npos);
        EXPECT_EQ(out.find('\x07'), std::string::npos);
        // Searched for rather than compared whole, since a terminal also gets the starting line,
        // carriage returns and padding.
        EXPECT_NE(out.find("[doc 1/1 " + escaped + "]  writing " + escaped + "..."), std::string::npos) << out;
        f.line.show(RunEvent::PageProgress{1, 1, bad});
        f.line.show(RunEvent::Done{1, bad});
        out = f.take();
        EXPECT_EQ(out.find('\x1B'), std::string::npos);
        // On a terminal the name is fitted to the line.
        EXPECT_NE(out.find("100 %  page 1/1  " + (terminal ? escaped.substr(0, 4) : escaped)), std::string::npos)
            << out;
        // The closing line is not fitted: the path appears whole even where the line passes 79
        // characters.
        EXPECT_NE(out.find("]  done, 1 bytes  " + escaped), std::string::npos) << out;
    }
}

// With output switched off, even error messages and direct calls to draw() and finish() stay
// silent, on a terminal or not.
TEST(Progress, ShownOffWritesNothing) {
    for (const bool terminal : {true, false}) {
        Fixture f(terminal, false);
        f.line.show(RunEvent::DocumentStart{1, 1, "S"});
        f.line.show(RunEvent::PageProgress{1, 1, "a"});
        f.line.show(RunEvent::Message{"error: m"});
        f.line.show(RunEvent::Done{1, "x"});
        f.line.draw("x");
        f.line.finish("y");
        EXPECT_EQ(f.take(), "");
    }
}
