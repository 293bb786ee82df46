/*
 * Turns a broken internal assumption into an exception: a report with the source position goes to
 * stderr, unless the calling thread has silenced it, and the InternalError thrown carries the bare
 * message alone.
 */
#include "quorbel_format/internal_error.hpp"

#include <cstdio>

namespace quorbel_format {

namespace {
// One flag per thread, so silencing one thread leaves the others printing.
thread_local bool silent_reports = false;
}

std::string internal_error_report(std::string_view message, const std::source_location& where) {
    std::string text = "internal error: ";
    text += message;
    text += "\n  at: ";
    text += where.file_name();
    text += ':';
    text += std::to_string(where.line());
    text += " (";
    text += where.function_name();
    text += ')';
    return text;
}

void internal_error(std::string_view message, std::source_location where) {
    std::string report = internal_error_report(message, where);
    if (!silent_reports) {
        std::fputs(report.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    throw InternalError(std::string(message));
}

bool internal_errors_silent() { return silent_reports; }
void set_internal_errors_silent(bool silent) { silent_reports = silent; }

}  // namespace quorbel_format
