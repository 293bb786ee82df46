#pragma once
// Files turned into text outside the css engine (the legacy engine, link following, lists and
// the site tools read pages and text files through them; the command line names them as
// `cli::decode_page_bytes` and `cli::decode_text`): an HTML page read in the charset
// `choose_charset` settles (charset/found.hpp), and a text file of unknown charset (UTF-16 by its
// mark, else UTF-8 when it is valid UTF-8, else windows-1252). Both answer valid UTF-8 for any
// bytes and never fail.

#include <cstddef>
#include <string>

#include "charset/found.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace quorbel::charset {

// A page's text, the charset class it counts as for the document (Utf8 for a page read through
// a mark, a UTF-8 declaration or its UTF-8 bytes, Latin1 for any other: 8-bit pages, and pages
// decoded through a table, whose characters the document's charset is then chosen to hold), and
// how its charset was settled.
struct PageText {
    std::string text;
    cli::PageCharset charset = cli::PageCharset::Latin1;
    PageChoice choice;
    friend bool operator==(const PageText&, const PageText&) = default;
};

// The text of an HTML page, in the charset `choose_charset` settles:
// - a UTF-8 mark: the bytes after it, invalid UTF-8 as U+FFFD; a UTF-16 mark: `decode_text`.
// - UTF-8 declared: the page as UTF-8, invalid sequences as U+FFFD.
// - another charset declared: through its decoding table (a character cut short by the end of
//   the page as "?"), or as 8 bits for ASCII, ISO-8859-1 and windows-1252.
// - UTF-8 found from the bytes: the bytes as they are, each stray byte as U+FFFD.
// - Otherwise 8-bit: 0x00-0x7F as they are, 0x80-0x9F as their windows-1252 characters (the
//   five bytes it leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, as the C1 controls of the
//   same value, which the legacy engine writes "?" and counts), 0xA0-0xFF as U+00A0-U+00FF
//   (browsers read such a page as windows-1252).
// A NUL of a page read otherwise than in 8 bits is "?", as the css engine's page reader decodes
// it (in 8 bits, it drops a NUL from text and attribute values: `html::tokenize` does).
[[nodiscard]] PageText decode_page_bytes(quorbel_format::ByteView bytes);

// The text of a file of unknown charset: a leading EF BB BF is dropped; then FF FE or FE FF
// reads the rest as UTF-16 in that byte order (a last odd byte ignored, an unpaired surrogate
// as U+FFFD); else valid UTF-8 is taken as it is; else the bytes are windows-1252 (its five
// undefined bytes as the C1 controls of the same value).
[[nodiscard]] std::string decode_text(quorbel_format::ByteView bytes);

}  // namespace quorbel::charset
