#pragma once
// What a page's own bytes say of its charset when it has no byte-order mark: the charsets the
// <meta> tags at its head name (either form: `http-equiv` with a `content` parameter, or the
// `charset` attribute), and whether its bytes are UTF-8 throughout. Every reader of pages (the
// css engine's page reader, the legacy engine, link following, init and the checks) reads a
// page as UTF-8 when its bytes are UTF-8 holding at least one multi-byte character and its head
// names no other charset: a page of 8-bit text almost never forms valid multi-byte UTF-8, and a
// page of ASCII alone reads the same either way.

#include <cstddef>

#include "quorbel_format/bytes.hpp"

namespace quorbel::charset {

// How many leading bytes of a page are searched for a <meta> declaration.
inline constexpr std::size_t META_WINDOW = 4096;

// What the <meta> tags within the first META_WINDOW bytes declare.
enum class HeadCharset : unsigned char {
    None,   // no known charset named
    Utf8,   // UTF-8, and no other known charset
    Other,  // some known charset other than UTF-8 (whatever else is named)
};

// The charsets named by the <meta> tags in the page's first META_WINDOW bytes, letter case
// ignored: in each tag (from "<meta" to its first '>' or the window's end), every "charset"
// followed by blanks, '=', blanks and an optional quote, then a name (letters, digits and
// - _ . : + ( )). A name the charset table does not know is no declaration, as for the readers.
[[nodiscard]] HeadCharset head_charset(quorbel_format::ByteView page);

// Whether a <meta> tag in the page's first META_WINDOW bytes has a `charset` attribute (the
// word outside any quoted value, after a blank) whose value names UTF-8: the form pages written
// since HTML5 declare their charset in.
[[nodiscard]] bool utf8_charset_attribute(quorbel_format::ByteView page);

// Whether the bytes are strict UTF-8 (no overlong form, surrogate or value past U+10FFFF)
// holding at least one character of two bytes or more.
[[nodiscard]] bool utf8_throughout(quorbel_format::ByteView bytes);

// Whether a page without a byte-order mark is read as UTF-8 for its bytes:
// utf8_throughout, and its head names no charset other than UTF-8.
[[nodiscard]] bool found_utf8(quorbel_format::ByteView page);

}  // namespace quorbel::charset
