/*
 * Turns a captured exception into text by throwing it again and matching its type, then builds the
 * internal-error diagnostic around that text.
 */
#include "lint/fault.hpp"

#include "lint/codes.hpp"

namespace quorbel::lint::session {

std::string fault_text(const std::exception_ptr& fault) {
    // Rethrowing a null exception_ptr is undefined, so that case returns before the try.
    if (!fault) return {};
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        return text == nullptr ? std::string() : std::string(text);
    } catch (const std::string& text) {
        return text;
    } catch (...) {
        return {};
    }
}

Diagnostic internal_error(std::string file, const std::exception_ptr& fault) {
    Diagnostic d;
    d.code = "P0008";
    d.severity = codes::severity_of(d.code);
    d.message = "the diagnostics of the page stopped on an internal error";
    d.file = std::move(file);
    d.cause = fault_text(fault);
    return d;
}

}  // namespace quorbel::lint::session
