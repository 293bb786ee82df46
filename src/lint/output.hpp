#pragma once
// The two written forms of a diagnostic: a few compiler-style lines of text, or one JSON object
// per line. JSON is written by hand: every key always present (`null` when missing), keys in a
// fixed order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lint/diagnostic.hpp"

namespace quorbel::lint {

// The text with CR LF, then LF, then CR each replaced by the two characters `\n`.
[[nodiscard]] std::string one_line(std::string_view text);

// Appends a field line whose value keeps to its line: "\n  {key}: {value}" with the value's
// control characters escaped (text::controls_escaped). The message texts of the run write every
// field through it, the text form of a diagnostic its file and referenced-by file.
void append_field_line(std::string& out, std::string_view key, std::string_view value);

// Appends "\n  {key}: {one_line(value)}".
void write_field_line(std::string& out, std::string_view key, std::string_view value);

// Appends a JSON string literal: `\t \n \r \" \\` escaped, the other C0 controls (below 0x20)
// and the C1 controls (U+0080 to U+009F, whose UTF-8 bytes a terminal may act on) as `\u00xx`,
// everything else (0x7F and the rest of non-ASCII included) as it is.
void write_json_string(std::string& out, std::string_view text);

// Appends the number in decimal, or `null`.
void write_json_opt_u32(std::string& out, std::optional<std::uint32_t> value);

// Appends `,"{key}":` (the key as it is, not escaped) and the number or `null`.
void write_json_field(std::string& out, std::string_view key, std::optional<std::uint32_t> value);

// Appends `"file":…,"line":…,"column":…`: all three `null` without a file, the line and the
// column `null` without a position. The file is a name: the JSON string holds it as the text
// form writes it, its control characters escaped (text::controls_escaped), as the fields of a
// message text hold theirs.
void write_position_json(std::string& out, std::optional<std::string_view> file,
                         std::optional<Position> position);

// "{file}:{line}:{column}", or the file alone without a position.
[[nodiscard]] std::string place_text(std::string_view file, std::optional<Position> position);

// The text form: the historic text when there is one; otherwise the head line
// ("{file}:{line}:{column}: {severity}[{code}]: {message}", or the head and a `file` line, or
// the head alone), then one line per named field, excerpt, cause, fix and referenced-by. The
// file, the referenced-by file and the `target` field (the file a link resolves to) are names:
// their control characters are escaped (text::controls_escaped); the other parts are made one
// line (one_line).
[[nodiscard]] std::string write_diagnostic_text(const Diagnostic& d);

// The JSON line of a diagnostic (no line feed); `document` is the current document's title. The
// names (the files, the document, the `target` field) are held as the text form writes them.
[[nodiscard]] std::string write_diagnostic_json(const Diagnostic& d,
                                                std::optional<std::string_view> document);

// The JSON line of a defect grouped over several pages (no line feed).
[[nodiscard]] std::string write_group_json(std::optional<std::string_view> document, std::string_view code,
                                           std::string_view signature, std::uint64_t pages,
                                           std::uint64_t occurrences, std::string_view first_file,
                                           std::optional<Position> first_position);

// The JSON line that tells how many diagnostics of a code the cap held back in a document (no
// line feed), the counterpart of the text form's count line: keys `type` ("cap"), `document`,
// `code`, `severity`, `shown` (the cap: the first that many were written) and `hidden`.
// {"type":"cap","document":"Site","code":"L0001","severity":"warning","shown":100,"hidden":50}
[[nodiscard]] std::string write_cap_json(std::optional<std::string_view> document, std::string_view code,
                                         Severity severity, std::uint64_t shown, std::uint64_t hidden);

}  // namespace quorbel::lint
