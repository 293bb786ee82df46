#pragma once
// Where a run's events go: the diagnostics sink counts them and answers their lines, which go
// to standard output as JSON lines or to the progress line as messages. The jobs of a run never
// write output themselves: they hand each event to an event target (a run sink, or a feed that
// several closures share), all on the run's own thread.

#include <functional>
#include <iosfwd>
#include <utility>

#include "lint/diagnostic.hpp"
#include "lint/emit.hpp"
#include "lint/run_event.hpp"
#include "progress.hpp"

namespace quorbel::cli {

// Handles one event of the run (the sink's event handler):
// - DocumentStart and ExternalsStep close the open document and open the next (an
//   ExternalsStep names the part "externals"); the closing lines are the event's lines;
// - a Diagnostic is emitted; in JSON mode a Message is read back into a diagnostic and emitted
//   (in text mode it is not counted); the emitted line, if any, is the event's line;
// - a CodeCount is counted (DiagnosticSink::count_hidden) and has no line.
// In JSON mode the event's lines go to `out`, each followed by a line feed, and the progress
// line shows nothing. In text mode each line is shown on the progress line as a message, then
// the event itself (a Diagnostic only through its line).
void event(progress::ProgressLine& line, lint::emit::DiagnosticSink& sink, std::ostream& out,
           const lint::RunEvent& e);

// The receiver of a run's events: its progress line, its diagnostics sink and the standard
// output that JSON lines go to. Borrowed for the run.
struct RunSink {
    progress::ProgressLine& line;
    lint::emit::DiagnosticSink& sink;
    std::ostream& out;
};

// An event target: what a job is given to report its events.
using EventTarget = std::function<void(const lint::RunEvent&)>;

// Hands the event to the run sink's handler.
void forward_event(RunSink& run, const lint::RunEvent& e);

// A feed that several closures share (the runners of a list). It is taken for the time of each
// call: a handler that sends an event from inside the feed is a program fault.
class SharedFeed {
public:
    explicit SharedFeed(EventTarget target) : target_(std::move(target)) {}

    // Hands the event to the feed. Raises an internal error when the feed is already in use.
    friend void shared_feed(SharedFeed& feed, const lint::RunEvent& e);

private:
    EventTarget target_;
    bool busy_ = false;
};

void shared_feed(SharedFeed& feed, const lint::RunEvent& e);

// Passes a diagnostic drained from a check session to the feed as a Diagnostic event when its
// code begins with "C" or "H" or is "P0008"; drops any other. Used where a page was read by the
// legacy engine, which is judged only for its markup, encodings, style sheets and faults.
void session_code_filter(SharedFeed& feed, const lint::Diagnostic& d);

}  // namespace quorbel::cli
