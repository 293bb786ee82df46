#pragma once
// What a page's own bytes say of its charset: one choice that every reader of pages makes the
// same way (the css engine's page reader, the legacy engine, link following, crawl, init and the
// checks). In this order:
// 1. a byte-order mark (UTF-8, UTF-16 little- or big-endian);
// 2. else the first declaration in the page's head, by either <meta> form (a `charset`
//    attribute, or `http-equiv="Content-Type"` with a `charset` parameter in its `content`),
//    its value trimmed of blanks and matched against the charset names with ASCII case ignored
//    ("utf8" taken for UTF-8, as browsers take it), of a charset the program reads (UTF-8,
//    ISO-8859-1, windows-1252, ASCII, or a charset it has a decoding table for); a declaration
//    of a charset it cannot read is passed over, the first such kept aside so that the reader
//    can say so; a page without a declaration it reads is read as one that declares nothing;
// 3. else the page is UTF-8 when its bytes from 0x80 up form strict UTF-8 characters, at least
//    one, and at least four times as often as bytes that form none (stray bytes, each read as
//    U+FFFD);
// 4. else it is 8-bit.
// The head runs from the start of the page to the first <body> start tag or </head> end tag,
// or to the first start tag of an element that has no place in a head, or to the first text
// outside a tag; comments, declarations and the content of <title>, <style> and <script> are
// skipped. So a "charset=" in a comment, in another <meta> (a description), or in a <meta>
// after the head declares nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "charset/names.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::charset {

// How a page's charset was settled.
enum class Settled : unsigned char {
    Mark,      // a byte-order mark
    Declared,  // the head's first declaration, of a charset the program reads
    Found,     // no usable declaration: UTF-8 from its bytes
    EightBit,  // no usable declaration: 8 bits
};

// The charset a page is read in.
struct PageChoice {
    Settled settled = Settled::EightBit;
    // Mark: 106, 1013 or 1014; Declared: the charset declared; Found: 106; EightBit: 0.
    CharsetMib mib = 0;
    std::size_t mark_length = 0;  // bytes of the byte-order mark
    // When no declaration of the head names a charset the program reads: the first that names
    // another (as written, trimmed), if any.
    std::optional<std::string> unreadable;
    // Found: the bytes from 0x80 up that form no strict UTF-8 character.
    std::size_t strays = 0;
    friend bool operator==(const PageChoice&, const PageChoice&) = default;
};

// The charset of a page, by the rules above.
[[nodiscard]] PageChoice choose_charset(quorbel_format::ByteView page);

// Whether a page without a byte-order mark is read by the css engine's page reader as if it had
// a UTF-8 one: found UTF-8 from its bytes, or declaring UTF-8 and UTF-8 throughout.
[[nodiscard]] bool read_as_utf8(const PageChoice& choice, quorbel_format::ByteView page);

// The charset a declared value names: blanks around it trimmed, one pair of double quotes
// around it dropped, "utf8" read as UTF-8, else the charset names matched with ASCII case
// ignored (KS_C_5601-1987 read as EUC-KR and Windows-31J as Shift_JIS, as browsers read them);
// none for an empty value or a name the table does not hold.
[[nodiscard]] std::optional<CharsetMib> declared_charset(std::string_view value);

// Whether the program reads pages in this charset: UTF-8, the 8-bit charsets (ASCII,
// ISO-8859-1, windows-1252), and the charsets it has a decoding table for.
[[nodiscard]] bool readable_charset(CharsetMib mib);

// Whether a charset is read as 8-bit bytes, as a page that declares nothing and is no UTF-8:
// ASCII, ISO-8859-1 or windows-1252.
[[nodiscard]] bool eight_bit_charset(CharsetMib mib);

// Whether the bytes are strict UTF-8 (no overlong form, surrogate or value past U+10FFFF)
// holding at least one character of two bytes or more.
[[nodiscard]] bool utf8_throughout(quorbel_format::ByteView bytes);

// Rule 3 above alone, for bytes that declare nothing (a text file cannot): when the bytes are
// UTF-8 by it, the number of their stray bytes (0 for bytes UTF-8 throughout); none otherwise.
[[nodiscard]] std::optional<std::size_t> utf8_found(quorbel_format::ByteView bytes);

// The bytes of a page found UTF-8 as text: strict characters kept, each stray byte U+FFFD.
[[nodiscard]] std::string utf8_with_strays(quorbel_format::ByteView bytes);

}  // namespace quorbel::charset
