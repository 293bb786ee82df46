#pragma once
// The info command: a short description of a Palm database for a person, on standard output.
// Its name, type, creator, record count and kind; for a dErev document the other documents
// its links name, the number of page names it exports and the start of its text; for a Palm
// Doc text the start of its text. Bytes from outside: every offset and length is checked
// against its record, a record that cannot be read is a line of the report, and a text is
// counted piece by piece without ever being held whole.

#include <cstddef>
#include <iosfwd>
#include <string_view>

#include "cli/end.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::cli {

// How many characters of a document's text the report shows.
inline constexpr std::size_t TEXT_EXCERPT_CHARS = 400;

// Reads the file at `path` and writes its report on `out`. The errors: the file cannot be read
// (the "cannot read the document (…)" error of the path, made absolute), its bytes are not a
// Palm database ("… is not a Palm database (…)", with the database reader's text), or its
// header is a Palm database's (quorbel_format::pdb::header_facts) but its record list or
// records do not fit in it ("… is damaged or cut short (…)", with the reader's text, and a
// cause naming what the header says). Anything else is a success, unreadable records included.
[[nodiscard]] Outcome info_report(std::string_view path, std::ostream& out);

// The report of a file's bytes, under the path as given; `info_report` once the file is read.
[[nodiscard]] Outcome info_report_of(std::string_view path, quorbel_format::ByteView bytes, std::ostream& out);

}  // namespace quorbel::cli
