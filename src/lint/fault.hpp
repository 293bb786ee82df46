#pragma once
// The P0008 of a fault met while a check session judges: the session, its link book and its
// runner build it alike.

#include <exception>
#include <string>

#include "lint/diagnostic.hpp"

namespace quorbel::lint::session {

// The message of a fault: what() of an exception, the text of a thrown `const char*` or
// `std::string`, empty for anything else (or no fault).
[[nodiscard]] std::string fault_text(const std::exception_ptr& fault);

// The P0008 of a fault met while judging: message "the diagnostics of the page stopped on an
// internal error", the file given, no position, no field, no fix, and the fault's text as its
// cause (present, even when empty). Called inside a handler, it takes the fault being handled.
[[nodiscard]] Diagnostic internal_error(std::string file, const std::exception_ptr& fault = std::current_exception());

}  // namespace quorbel::lint::session
