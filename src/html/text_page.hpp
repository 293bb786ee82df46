#pragma once
// Text pages of the legacy engine: a text file becomes a page of one preformatted text block
// whose text is what the css engine's text converter writes for the same file. The file is read
// as that converter reads it (`dom::text_charset` with no charset given: its byte-order mark's,
// else UTF-8 when its bytes are by the rule every reader takes, else 8 bits; `dom::text_units`),
// and its line ends, tabs and NULs go through the same `text::TextLines`. Each line end written
// (LF) is a line break of the block, and the block does not end in a block element, so the
// writer adds no line end of its own: the document's text is the css engine's, line for line.
// A page that another page follows ends its last line (`end_open_line`), as the css engine's
// text pages do.

#include "html/page.hpp"
#include "quorbel_format/bytes.hpp"
#include "text/lines.hpp"

namespace quorbel::html {

// A text file read as a page: the page (no title; no block when the text writes nothing but
// blanks), and whether it was read as Unicode (UTF-8 or UTF-16) rather than in 8 bits, whose
// bytes are their windows-1252 characters (the five it leaves undefined as the C1 controls of
// their value, which the writer writes "?" and counts).
struct TextPage {
    LegacyPage page;
    bool unicode = false;
};

// The page of a text file, its byte-order mark included in `bytes`. The block is of kind
// Preformatted, ends in no block, and holds the text written under `rules` as plain text runs
// (valid UTF-8, a surrogate without its other half as U+FFFD) with a line break for each LF.
[[nodiscard]] TextPage read_text_page(quorbel_format::ByteView bytes, const text::LineRules& rules);

// Ends the last line of a text page that another page follows, so that the next page starts on
// a line of its own: a line break after its text when the text ends without one (nothing for a
// page without a block).
void end_open_line(TextPage& page);

}  // namespace quorbel::html
