/*
 * Turns severities into words, joins text parts, and builds positioned diagnostics whose severity
 * is looked up from their code, not passed in.
 */
#include "lint/diagnostic.hpp"

#include "lint/codes.hpp"

namespace quorbel::lint {

std::string_view severity_word(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Note: return "note";
    }
    // Reached only by a value no case names, which then reads as an error.
    return "error";
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (const std::string_view part : parts) out.append(part);
    return out;
}

Diagnostic Diagnostic::make(std::string_view file, std::string_view code, std::string message, std::uint32_t line,
                            std::uint32_t column, std::string excerpt) {
    Diagnostic d;
    // Stores only the view, so the code's characters must outlive the record; the file name below
    // is copied.
    d.code = code;
    d.severity = codes::severity_of(code);
    d.message = std::move(message);
    d.file = std::string(file);
    d.position = Position{line, column};
    d.excerpt = std::move(excerpt);
    return d;
}

}  // namespace quorbel::lint
