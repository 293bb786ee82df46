#pragma once
// The diagnostic record: one remark of the run about its inputs, outputs or pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/codes.hpp"  // Severity

namespace quorbel::lint {

// "error", "warning" or "note".
[[nodiscard]] std::string_view severity_word(Severity severity);

// A position in a file, both counted from 1.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// What names the file of a diagnostic: the list or the page that refers to it.
struct ReferencedBy {
    std::string file;
    std::optional<Position> position;
    friend bool operator==(const ReferencedBy&, const ReferencedBy&) = default;
};

// A named field; the key refers to a static text.
using Field = std::pair<std::string_view, std::string>;

struct Diagnostic {
    // One of the catalogue's codes (a static text of 5 characters).
    std::string_view code;
    Severity severity = Severity::Error;
    // Without code, severity or position.
    std::string message;
    // In their order; no key twice.
    std::vector<Field> fields;
    std::optional<std::string> file;
    // Present only together with `file`.
    std::optional<Position> position;
    std::optional<std::string> excerpt;
    std::optional<std::string> cause;
    std::optional<std::string> fix;
    std::optional<ReferencedBy> referenced_by;
    // The complete text of a message written before the catalogue existed; when present it
    // is the text form of the record, unchanged.
    std::optional<std::string> historic_text;

    // A diagnostic at a position of a file, with its catalogue severity and an excerpt; no
    // named field, cause, fix, referenced-by or historic text.
    [[nodiscard]] static Diagnostic make(std::string_view file, std::string_view code, std::string message,
                                         std::uint32_t line, std::uint32_t column, std::string excerpt);

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace quorbel::lint
