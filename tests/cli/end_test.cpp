/*
 * Checks how a finished run is reported: which text goes to which stream and which exit status
 * comes back. An outcome, either success or an error text, is passed with a diagnostic sink to
 * end_conversion, which closes the open document, prints the error and derives the status from the
 * outcome and the sink's counts. Commands without a sink end through end_plain, and guarded turns
 * exceptions into a status. The sink is stateful, so each checked run gets a new one.
 */
#include "cli/end.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quorbel_format/internal_error.hpp"

using quorbel::cli::Outcome;
using quorbel::diag::RunError;
using quorbel::lint::Severity;
using quorbel::lint::emit::DiagnosticSink;

namespace {

// Wraps the text as the error side of an Outcome; a default-built Outcome{} is the success side.
Outcome failed(std::string text) { return tl::unexpected(RunError{std::move(text)}); }

struct Ended {
    int status;
    std::string out;
    std::string err;
};

// Captures both streams in strings, so a test can check where a text went as well as what it says.
// The sink is taken by reference because ending the run changes it, and callers may read its
// counts afterwards.
Ended end(bool check, const Outcome& outcome, DiagnosticSink& sink) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = quorbel::cli::end_conversion(check, outcome, sink, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace

// A prefix counts as present only as the exact text "error: ". A capital letter or a missing blank
// makes the text an ordinary message, which gets the prefix in front.
TEST(EndOfRun, ErrorLineNeverDoublesItsPrefix) {
    EXPECT_EQ(quorbel::cli::error_line("error: x\n  fix: y"), "error: x\n  fix: y");
    EXPECT_EQ(quorbel::cli::error_line("x"), "error: x");
    EXPECT_EQ(quorbel::cli::error_line("Error: x"), "error: Error: x");
    EXPECT_EQ(quorbel::cli::error_line("error:x"), "error: error:x");
    EXPECT_EQ(quorbel::cli::error_line(""), "error: ");
}

TEST(EndOfRun, TextModeClosesTheDocumentThenPrintsTheError) {
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "check" : "convert");
        DiagnosticSink sink({.json = false, .group = true, .report = false});
        (void)sink.next_document("Guide");
        // Stands for two diagnostics beyond the shown ones; closing the document turns them into
        // the "2 more" line, which must precede the run's error.
        sink.count_hidden("H0201", 2);
        const Ended e = end(check, failed("error: cannot write out.pdb: disk full"), sink);
        EXPECT_EQ(e.status, check ? 2 : 1);
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.err,
                  "warning[H0201]: 2 more diagnostics with this code are not shown (the first 100 of the document "
                  "are shown above)\n"
                  "error: cannot write out.pdb: disk full\n");
        // The error is not counted in text mode.
        EXPECT_EQ(sink.run_errors(), 0u);
    }
}

// The error becomes a diagnostic of the still open document, and is counted before the summary is
// written, hence "errors":1. The text is split at its fix line: the first part fills message, the
// rest fills fix. Everything goes to standard output.
TEST(EndOfRun, JsonModeCountsTheErrorBeforeTheClosingLines) {
    DiagnosticSink sink({.json = true, .group = true, .report = false});
    (void)sink.next_document("Guide");
    const Ended e = end(false, failed("cannot write out.pdb: disk full\n  fix: free some room"), sink);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(e.out,
              R"({"type":"diagnostic","code":"E0006","severity":"error","message":"cannot write out.pdb: disk full",)"
              R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":"free some room",)"
              R"("referenced_by":null,"document":"Guide","fields":{}})"
              "\n"
              R"({"type":"summary","document":"Guide","errors":1,"warnings":0,"notes":0,"codes":{"E0006":1}})"
              "\n");
}

TEST(EndOfRun, ExitStatus) {
    // One row gives the state at the end and the status expected in each mode. Checking grades the
    // counts: errors give 2, warnings 1, notes 0. Converting looks at the outcome alone, so an
    // error diagnostic with a successful outcome still gives 0.
    struct Case {
        const char* name;
        bool ok;
        std::uint64_t errors;
        std::uint64_t warnings;
        std::uint64_t notes;
        int check;
        int convert;
    };
    const Case cases[] = {
        {"nothing", true, 0, 0, 0, 0, 0},
        {"notes only", true, 0, 0, 5, 0, 0},
        {"a warning", true, 0, 1, 0, 1, 0},
        {"an error diagnostic", true, 1, 1, 0, 2, 0},
        {"an error outcome", false, 0, 0, 0, 2, 1},
        {"an error outcome and a warning", false, 0, 1, 0, 2, 1},
    };
    for (const bool json : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (json ? " json" : " text"));
            for (const bool check : {true, false}) {
                // Built anew for every combination, since counts left from one ending would change
                // the next status.
                DiagnosticSink sink({.json = json, .group = true, .report = false});
                sink.count(Severity::Error, c.errors);
                sink.count(Severity::Warning, c.warnings);
                sink.count(Severity::Note, c.notes);
                const Outcome outcome = c.ok ? Outcome{} : failed("no input file given");
                EXPECT_EQ(end(check, outcome, sink).status, check ? c.check : c.convert);
            }
        }
    }
}

// The stream is shared by the calls, so the final comparison sees both failures: with or without
// the prefix in the text, the same line is printed.
TEST(EndOfRun, PlainCommands) {
    std::ostringstream err;
    EXPECT_EQ(quorbel::cli::end_plain(Outcome{}, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(quorbel::cli::end_plain(failed("no folder given"), err), 1);
    EXPECT_EQ(quorbel::cli::end_plain(failed("error: no folder given"), err), 1);
    EXPECT_EQ(err.str(), "error: no folder given\nerror: no folder given\n");
}

TEST(EndOfRun, ProgramFaultsEndWithStatusOne) {
    std::ostringstream err;
    // A body that returns normally has its status passed through unchanged.
    EXPECT_EQ(quorbel::cli::guarded([] { return 2; }, err), 2);

    // An internal error reports itself on standard error unless its thread silenced it.
    testing::internal::CaptureStderr();
    // The return type is written out because the body has no return statement and would otherwise
    // be deduced as void.
    EXPECT_EQ(quorbel::cli::guarded([]() -> int { quorbel_format::internal_error("a broken promise"); }, err), 1);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(report.starts_with("internal error: a broken promise\n  at: ")) << report;

    testing::internal::CaptureStderr();
    {
        // The silence lasts for this scope, so the object must outlive the call to guarded.
        const quorbel_format::SilentInternalErrors silent;
        EXPECT_EQ(quorbel::cli::guarded([]() -> int { quorbel_format::internal_error("hushed"); }, err), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Still empty after three runs: internal errors go to the process's standard error and not to
    // the stream passed in.
    EXPECT_EQ(err.str(), "");

    // Any other exception is reported on the run's standard error.
    EXPECT_EQ(quorbel::cli::guarded([]() -> int { throw std::length_error("too long"); }, err), 1);
    EXPECT_EQ(err.str(), "internal error: too long\n");
}
