#pragma once
// The check command: the conversion of --engine css run in memory, page by page under the
// check session, for the pages given or for each document of an .ixl list, with what it finds
// reported as coded diagnostics. It never falls back to the legacy engine and never writes or
// creates a file or a folder: -o and a list's destinations only shape the paths under which
// the other documents of ExternalDocuments links are looked for, and the documents of a list
// are held in memory for those checks. A refused document is an error of the run and a list
// goes on with its next document; the exit status comes from the sink's totals at the end of
// the run.
//
// Two lines on standard error: the progress line (shown unless -q or JSON) and the message
// line, always shown, through which a quiet run still prints its diagnostics.

#include <iosfwd>
#include <string_view>

#include "cli/end.hpp"
#include "cli/events.hpp"
#include "lint/emit.hpp"
#include "lint/run_event.hpp"
#include "progress.hpp"
#include "request.hpp"

namespace quorbel::cli {

// Where the events of a check run go, borrowed for the run.
struct CheckFeed {
    bool progress_shown = false;  // neither -q nor JSON
    bool text = true;             // the sink's JSON flag off
    progress::ProgressLine& progress;
    progress::ProgressLine& messages;  // always shown
    lint::emit::DiagnosticSink& sink;
    std::ostream& out;  // JSON lines
};

// Routes one event of a check run. With the progress shown, or in JSON mode, the event goes to
// the sink's handler (`cli::event`) with the progress line. Otherwise (a quiet text run):
// Message, Diagnostic and CodeCount go to the handler with the message line; DocumentStart
// closes the open document and shows its closing lines as messages on the message line;
// ExternalsStep does the same, then names the sink's part "externals"; the progress events
// (LinksRead, LinksFound, PageProgress, Step, Done) are dropped.
void check_feed(CheckFeed& feed, const lint::RunEvent& e);

// Reports an error text of the run as a coded diagnostic (its code from the start of its
// message; "error: " put in front unless the text begins with it), sent as a Diagnostic
// event, so that it counts as an error.
void report_error(const EventTarget& target, std::string_view text);

// Runs the check command with the parsed options (its engine set to css as given, its quiet
// flag turned off once the progress line is settled). Diagnostics and report lines go to `out`
// or `err` by the sink's mode, the progress and message lines to `err`. Ends with an error
// text only without input, with an input that is no regular file, or with a list that cannot
// be read; everything else is reported and counted, and the run goes on.
[[nodiscard]] Outcome run_check(ConvertOptions& options, lint::emit::DiagnosticSink& sink, std::ostream& out,
                                std::ostream& err);

}  // namespace quorbel::cli
