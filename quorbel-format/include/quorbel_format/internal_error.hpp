#pragma once
// Program faults. Every "internal error" and "unreachable code" of the program goes
// through `internal_error`: it prints the standard report on standard error (unless the
// calling thread has silenced it) and throws `InternalError`. Bad input is never a
// program fault: it travels as an error value.

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorbel_format {

class InternalError : public std::runtime_error {
public:
    explicit InternalError(const std::string& what) : std::runtime_error(what) {}
};

// The report text: "internal error: {message}" followed by the place.
[[nodiscard]] std::string internal_error_report(std::string_view message, const std::source_location& where);

// Prints the report (unless silenced on this thread) and throws InternalError.
[[noreturn]] void internal_error(std::string_view message,
                                 std::source_location where = std::source_location::current());

// Whether reports are silenced on the calling thread. A thread that judges pages
// silences them: the fault is reported as a diagnostic instead.
[[nodiscard]] bool internal_errors_silent();
void set_internal_errors_silent(bool silent);

// Silences reports on this thread for its lifetime, then restores the previous state.
class SilentInternalErrors {
public:
    SilentInternalErrors() : previous_(internal_errors_silent()) { set_internal_errors_silent(true); }
    ~SilentInternalErrors() { set_internal_errors_silent(previous_); }
    SilentInternalErrors(const SilentInternalErrors&) = delete;
    SilentInternalErrors& operator=(const SilentInternalErrors&) = delete;

private:
    bool previous_;
};

}  // namespace quorbel_format
