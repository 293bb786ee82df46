/*
 * Maps the outcome of a command to printed lines and an exit status, with one function for each
 * kind of ending. JSON endings go to the output stream and text endings to the error stream.
 * end_output takes the status the others computed, so it has to come last, after everything has
 * been written. Faults take a separate path: guarded turns exceptions from a command into a
 * status, and the terminate handler reports what escapes a thread and aborts.
 */
#include "cli/end.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <ostream>
#include <vector>

#include "diag.hpp"
#include "quorbel_format/internal_error.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

constexpr std::string_view ERROR_PREFIX = "error: ";

[[noreturn]] void report_escaped_exception() {
    std::string what;
    // Rethrowing is how the type of the current exception is found. The pointer is null when
    // std::terminate was called with no exception being handled, for example by destroying a
    // std::thread that is still joinable.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const quorbel_format::InternalError&) {
            std::abort();  // reported where it arose
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "an exception of unknown type";
        }
    } else {
        what = "the program was ended without an exception";
    }
    const std::string report = "internal error: " + what + "\n  at: the top of a thread, where nothing caught it\n";
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::string error_line(std::string_view text) {
    if (text.starts_with(ERROR_PREFIX)) return std::string(text);
    std::string line(ERROR_PREFIX);
    line += text;
    return line;
}

int end_conversion(bool check, const Outcome& outcome, lint::emit::DiagnosticSink& sink, std::ostream& out,
                   std::ostream& err) {
    if (sink.flags().json) {
        std::vector<std::string> lines;
        if (!outcome) {
            // The error has to be emitted before end_lines is called, since those lines close the
            // document it belongs to. Emitting also feeds the counts that the check status reads
            // further down.
            if (auto line = sink.emit(diag::from_message(error_line(outcome.error().text))))
                lines.push_back(std::move(*line));
        }
        for (std::string& line : sink.end_lines()) lines.push_back(std::move(line));
        for (const std::string& line : lines) out << line << '\n';
        out.flush();
    } else {
        // As the progress line shows its messages: controls of pages and names as U+FFFD.
        for (const std::string& line : sink.end_lines()) err << text::controls_replaced(line, true) << '\n';
        if (!outcome) err << text::controls_replaced(error_line(outcome.error().text), true) << '\n';
        err.flush();
    }
    if (check) {
        // The outcome is tested beside the count because text mode prints the error without
        // emitting it, which leaves run_errors unchanged by it.
        if (!outcome || sink.run_errors() > 0) return 2;
        return sink.run_warnings() > 0 ? 1 : 0;
    }
    return outcome ? 0 : 1;
}

int end_plain(const Outcome& outcome, std::ostream& err) {
    if (outcome) return 0;
    err << text::controls_replaced(error_line(outcome.error().text), true) << '\n';
    err.flush();
    return 1;
}

int end_not_utf8(std::string_view message, bool json, std::ostream& out, std::ostream& err) {
    if (json) {
        lint::emit::DiagnosticSink sink({.json = true, .group = true, .report = false});
        if (auto line = sink.emit(diag::from_message(message))) out << *line << '\n';
        out.flush();
    } else {
        err << message << '\n';
        err.flush();
    }
    return 1;
}

int end_output(int status, int failure_status, std::ostream& out, std::ostream& err) {
    // The flush comes before the test because buffered text may fail only when it is pushed out.
    // The larger status wins: with a failure_status of 1, a status of 0 becomes 1 and a status of
    // 2 stays 2.
    out.flush();
    if (out) return status;
    err << "error: standard output could not be written\n";
    err.flush();
    return std::max(status, failure_status);
}

void install_internal_error_report() {
    static std::once_flag installed;
    // The terminate handler is shared by all threads of the process, and call_once lets concurrent
    // callers install it a single time.
    std::call_once(installed, [] { std::set_terminate(report_escaped_exception); });
}

int guarded(const std::function<int()>& command, std::ostream& err) {
    try {
        return command();
    } catch (const quorbel_format::InternalError&) {
        return 1;  // its report was printed where it arose
    } catch (const std::exception& e) {
        err << "internal error: " << e.what() << '\n';
        err.flush();
        return 1;
    }
}

}  // namespace quorbel::cli
