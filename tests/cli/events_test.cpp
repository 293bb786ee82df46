/*
 * Sends run events through forward_event and checks what reaches the sink's totals, standard
 * output and standard error. In text mode the lines go to standard error; in JSON mode they go to
 * standard output, with a summary as each part of a document closes. The later tests cover the
 * shared feed, which takes one call at a time and refuses a call made from inside another, and the
 * filter that lets only some diagnostic codes through to it.
 */
#include "cli/events.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "quorbel_format/internal_error.hpp"

using quorbel::cli::RunSink;
using quorbel::cli::SharedFeed;
using quorbel::lint::Diagnostic;
using quorbel::lint::RunEvent;
using quorbel::lint::emit::DiagnosticSink;

namespace {

// A run sink whose progress line (shown, not a terminal) and standard output are strings.
struct RecordedRun {
    // Members are built in the order they are declared, not in the order of this list: err comes
    // before line, which writes to it, and out, sink and line come before run, which ties them
    // together. Keep that order when adding a field. The clock always returns the same moment, so
    // no output depends on the time the test takes.
    explicit RecordedRun(bool json)
        : sink({.json = json, .group = true, .report = false}),
          line(err, true, false, [] { return quorbel::progress::Clock::time_point{}; }),
          run{line, sink, out} {}
    void send(const RunEvent& e) { quorbel::cli::forward_event(run, e); }
    std::ostringstream out;
    std::ostringstream err;
    DiagnosticSink sink;
    quorbel::progress::ProgressLine line;
    RunSink run;
};

// The two texts differ so that a test can tell which was used: text mode prints historic_text,
// while the JSON line carries the message "m".
Diagnostic historic(std::string text) {
    Diagnostic d;
    d.code = "P0003";
    d.severity = quorbel::lint::Severity::Warning;
    d.message = "m";
    d.historic_text = std::move(text);
    return d;
}

}  // namespace

TEST(RunEvents, CodeCountChangesTheTotalsOnly) {
    struct Case {
        const char* code;
        std::uint64_t count;
        std::uint64_t run_errors;
        std::uint64_t run_warnings;
        std::uint64_t notes;
    };
    // The code alone decides where a count goes. Three of H0201 add 3 warnings to the run and to
    // the document; two of X0101 add 2 notes, which have no run total here.
    const Case cases[] = {
        {"H0201", 3, 0, 3, 0},  // a warning code
        {"X0101", 2, 0, 0, 2},  // a note code: the document's notes only
        {"E0001", 0, 0, 0, 0},  // nothing at all, not even a tally
        {"Z9999", 1, 1, 0, 0},  // not in the catalogue: an error
    };
    for (const bool json : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.code) + (json ? " json" : " text"));
            RecordedRun r(json);
            // A count belongs to the open document, so one has to be started before the document
            // totals can be checked.
            r.send(RunEvent::DocumentStart{1, 1, "Guide"});
            std::string code = c.code;  // the event borrows it for the call only
            r.send(RunEvent::CodeCount{c.count, code});
            // Overwriting the string after the call shows whether the sink kept its own copy: had
            // it kept only a view, the tally checked below would read XXXXX.
            code.assign("XXXXX");
            EXPECT_EQ(r.sink.run_errors(), c.run_errors);
            EXPECT_EQ(r.sink.run_warnings(), c.run_warnings);
            EXPECT_EQ(r.sink.document_errors(), c.run_errors);
            EXPECT_EQ(r.sink.document_warnings(), c.run_warnings);
            EXPECT_EQ(r.sink.document_notes(), c.notes);
            if (c.count == 0) {
                EXPECT_TRUE(r.sink.tallies().empty());
            } else {
                // An assertion that stops the test, because front() on an empty list is undefined.
                ASSERT_EQ(r.sink.tallies().size(), 1u);
                const auto& t = r.sink.tallies().front();
                EXPECT_EQ(t.code, c.code);
                EXPECT_EQ(t.total, c.count);
                EXPECT_EQ(t.shown, c.count);
                // The full count is entered in total, shown and hidden alike: for H0201 all three
                // are 3.
                EXPECT_EQ(t.hidden, c.count);
            }
            EXPECT_EQ(r.out.str(), "");
            EXPECT_EQ(r.err.str(), "");
        }
    }
}

TEST(RunEvents, TextModeShowsLinesThenTheEvent) {
    RecordedRun r(false);
    r.send(RunEvent::DocumentStart{1, 2, "Guide"});
    r.send(RunEvent::Message{"warning: something odd\n  page: a.htm"});
    r.send(RunEvent::Diagnostic{historic("warning: legacy engine chosen")});
    // Nothing is printed for the count at this point. Its line, "2 more diagnostics", appears only
    // when the next DocumentStart closes this document, which is why it comes last in the expected
    // text, after the step.
    r.send(RunEvent::CodeCount{2, "H0201"});
    r.send(RunEvent::Step{"converting"});
    // The closing line of the first document, then the second one's start (drawn only on a
    // terminal).
    r.send(RunEvent::DocumentStart{2, 2, "Other"});
    EXPECT_EQ(r.err.str(),
              "warning: something odd\n"
              "  page: a.htm\n"
              "warning: legacy engine chosen\n"
              "[doc 1/2 Guide]  converting...\n"
              "warning[H0201]: 2 more diagnostics with this code are not shown (the first 100 of the document "
              "are shown above)\n");
    EXPECT_EQ(r.out.str(), "");
    // A message is not counted in text mode; the diagnostic is.
    EXPECT_EQ(r.sink.run_warnings(), 3u);
}

TEST(RunEvents, JsonModeWritesLinesOnStandardOutput) {
    RecordedRun r(true);
    r.send(RunEvent::DocumentStart{1, 2, "Guide"});  // no document open yet: no line
    r.send(RunEvent::Step{"converting"});
    // In JSON mode a message becomes a diagnostic with the code E0000: its "warning: " start gives
    // the severity, and the indented "page: a.htm" line goes into fields.
    r.send(RunEvent::Message{"warning: something odd\n  page: a.htm"});
    r.send(RunEvent::Diagnostic{Diagnostic::make("a.htm", "H0201", "misplaced <p>", 3, 7, "<p>")});
    // The externals close the first part of the document, so its summary is written here with 2
    // warnings, and the tally starts afresh. What follows is summed up apart, as the part
    // "externals".
    r.send(RunEvent::ExternalsStep{1, 2, "Guide"});
    r.send(RunEvent::Diagnostic{historic("warning: x")});
    // The start of the next document closes the last one and writes its second summary. "Other"
    // itself is still open at the end, so it has none.
    r.send(RunEvent::DocumentStart{2, 2, "Other"});
    EXPECT_EQ(r.out.str(),
              R"({"type":"diagnostic","code":"E0000","severity":"warning","message":"something odd",)"
              R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
              R"("referenced_by":null,"document":"Guide","fields":{"page":"a.htm"}})"
              "\n"
              R"({"type":"diagnostic","code":"H0201","severity":"warning","message":"misplaced <p>",)"
              R"("file":"a.htm","line":3,"column":7,"excerpt":"<p>","cause":null,"fix":null,)"
              R"("referenced_by":null,"document":"Guide","fields":{}})"
              "\n"
              R"({"type":"summary","document":"Guide","errors":0,"warnings":2,"notes":0,)"
              R"("codes":{"E0000":1,"H0201":1}})"
              "\n"
              R"({"type":"diagnostic","code":"P0003","severity":"warning","message":"m",)"
              R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
              R"("referenced_by":null,"document":"Guide","fields":{}})"
              "\n"
              R"({"type":"summary","document":"Guide","errors":0,"warnings":1,"notes":0,)"
              R"("codes":{"P0003":1},"part":"externals"})"
              "\n");
    EXPECT_EQ(r.err.str(), "");
    // The message counts here, unlike in text mode: E0000, H0201 and P0003 make 3.
    EXPECT_EQ(r.sink.run_warnings(), 3u);
}

TEST(RunEvents, SharedFeedIsTakenForEachCall) {
    std::vector<std::string> seen;
    // The function needs the feed's address before the feed exists, so it goes through a pointer
    // that is set before the first call.
    SharedFeed* self = nullptr;
    SharedFeed feed([&](const RunEvent& e) {
        const auto* step = std::get_if<RunEvent::Step>(&e.value);
        if (step == nullptr) return;
        seen.emplace_back(step->label);
        // Calls the feed while it is still busy with "again". The feed refuses the inner call with
        // an InternalError, which passes out through the outer call too.
        if (step->label == "again") quorbel::cli::shared_feed(*self, RunEvent::Step{"inside"});
    });
    self = &feed;
    quorbel::cli::shared_feed(feed, RunEvent::Step{"one"});
    {
        const quorbel_format::SilentInternalErrors silent;
        EXPECT_THROW(quorbel::cli::shared_feed(feed, RunEvent::Step{"again"}), quorbel_format::InternalError);
    }
    // The feed is free again after the fault.
    quorbel::cli::shared_feed(feed, RunEvent::Step{"two"});
    // "again" was noted before the inner call was tried, and "inside" never reached the function.
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "again", "two"}));
}

// The filter sends a diagnostic on to the feed or drops it by its code. The letter does not settle
// it: P0008 passes and P0009 does not. The empty code is dropped.
TEST(RunEvents, SessionCodeFilter) {
    std::vector<std::string> passed;
    SharedFeed feed([&](const RunEvent& e) {
        if (const auto* d = std::get_if<RunEvent::Diagnostic>(&e.value)) passed.emplace_back(d->diagnostic.code);
    });
    for (const char* code : {"H0201", "L0001", "C0001", "X0101", "P0008", "P0009", "E0001", ""}) {
        Diagnostic d;
        d.code = code;
        quorbel::cli::session_code_filter(feed, d);
    }
    EXPECT_EQ(passed, (std::vector<std::string>{"H0201", "C0001", "P0008"}));
}
