#pragma once
// The end of a run: the outcome of a command printed once (as its error line on standard error,
// or as one JSON diagnostic on standard output), the lines that close the open document, the
// exit status; and the report of program faults, which stands whatever the command was doing.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "diag/run_result.hpp"
#include "lint/emit.hpp"

namespace quorbel::cli {

// The outcome of a command: success, or its error text.
using Outcome = diag::RunResult<void>;

// The error line of an error text: the text itself when its first 7 bytes are "error: ", else
// the text with "error: " in front (the prefix is never doubled).
[[nodiscard]] std::string error_line(std::string_view text);

// Ends a conversion command (convert, crawl, info, check) and answers its exit status.
// JSON mode (the sink's json flag): the error, read back into a diagnostic, is emitted (and so
// counted), then the lines that close the open document follow; all on `out`. Text mode: the
// closing lines, then the error line, on `err`; the error is not counted.
// The status of check: 2 on an error outcome or a run error, else 1 on a run warning, else 0;
// of the others: 1 on an error outcome, else 0.
[[nodiscard]] int end_conversion(bool check, const Outcome& outcome, lint::emit::DiagnosticSink& sink,
                                 std::ostream& out, std::ostream& err);

// Ends a command that never writes JSON (init, dir): the error line on `err` and 1, or 0.
[[nodiscard]] int end_plain(const Outcome& outcome, std::ostream& err);

// Ends a command line with an argument that is not UTF-8 (`message` is the E0004 text), as
// JSON on `out` when `json` (a sink of its own, no closing lines) or as text on `err`. Answers 1.
[[nodiscard]] int end_not_utf8(std::string_view message, bool json, std::ostream& out, std::ostream& err);

// Ends the run once its command is done: standard output is flushed, and when any write to it
// failed (a full disk, a closed stream) the line "error: standard output could not be written"
// goes to `err` and the status is at least `failure_status`, so that a script never takes
// missing output for a success. Otherwise the status stands.
[[nodiscard]] int end_output(int status, int failure_status, std::ostream& out, std::ostream& err);

// Makes the report of program faults stand for the whole process, once whatever the number of
// calls: an internal error reports itself where it arises (unless its thread has silenced the
// reports); anything else that escapes to the top of a thread is reported on standard error
// before the process aborts.
void install_internal_error_report();

// Runs a command and answers its status; a program fault that reaches here ends it with 1: an
// internal error has printed its report already, any other exception is reported on `err`.
[[nodiscard]] int guarded(const std::function<int()>& command, std::ostream& err);

}  // namespace quorbel::cli
