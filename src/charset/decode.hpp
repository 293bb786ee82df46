#pragma once
// Files turned into text outside the css engine (the legacy engine, link following, lists and
// the site tools read pages and text files through them; the command line names them as
// `cli::decode_page_bytes` and `cli::decode_text`): an HTML page read with the auto charset rule
// (UTF-8 for a UTF-8 or UTF-16 byte-order mark, a <meta> that declares UTF-8, or bytes that are
// UTF-8 throughout, else 8-bit), and a text file of unknown charset (UTF-16 by its mark, else
// UTF-8 when it is valid UTF-8, else windows-1252). Both answer valid UTF-8 for any bytes and
// never fail.

#include <cstddef>
#include <string>

#include "charset/found.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace quorbel::charset {

// A page's text and the charset it was read in: Utf8 or Latin1, never another value.
struct PageText {
    std::string text;
    cli::PageCharset charset = cli::PageCharset::Latin1;
    friend bool operator==(const PageText&, const PageText&) = default;
};

// The text of an HTML page, by the first rule that applies:
// - EF BB BF: the bytes after it, invalid UTF-8 as U+FFFD; Utf8.
// - FF FE or FE FF: `decode_text` of the bytes; Utf8.
// - Within the first META_WINDOW bytes (read as UTF-8 with invalid sequences replaced, a
//   sequence cut at the window's end included, and ASCII letters lower-cased) a "<meta" tag,
//   running to its first ">" or to the end of the window, holds "http-equiv", "content-type"
//   and "charset=utf-8", or a <meta> there has a `charset` attribute that names UTF-8
//   (`utf8_charset_attribute`): the whole page as UTF-8, invalid sequences replaced; Utf8.
// - The bytes are UTF-8 throughout and the head names no other charset (`found_utf8`): the
//   bytes as they are; Utf8.
// - Otherwise 8-bit: 0x00-0x7F as they are, 0x80-0x9F as their windows-1252 characters (the
//   five bytes it leaves undefined, 0x81, 0x8D, 0x8F, 0x90 and 0x9D, as "?"), 0xA0-0xFF as
//   U+00A0-U+00FF; Latin1 (the charset named for the page stays latin1: browsers read such a
//   page as windows-1252, and the same characters written as references are kept).
[[nodiscard]] PageText decode_page_bytes(quorbel_format::ByteView bytes);

// The text of a file of unknown charset: a leading EF BB BF is dropped; then FF FE or FE FF
// reads the rest as UTF-16 in that byte order (a last odd byte ignored, an unpaired surrogate
// as U+FFFD); else valid UTF-8 is taken as it is; else the bytes are windows-1252 (its five
// undefined bytes as the C1 controls of the same value).
[[nodiscard]] std::string decode_text(quorbel_format::ByteView bytes);

}  // namespace quorbel::charset
