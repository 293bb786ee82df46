#pragma once
// The page reader's lexer: one pass over the text of a page, character by character, driving
// the tree construction (construct.hpp) and showing each token to an optional PageObserver.
//
// It reads HTML as the reference converter does, limits and departures included: one line feed
// dropped after a start tag outside <pre>, one before an end tag, line breaks dropped from
// attribute values, comments that end at their first `>` when no `-->` follows, a first `<!--`
// dropped inside scripts and style sheets, character references read leniently in text and
// strictly (`;` needed) in the values of known attributes.

#include <cstdint>

#include "dom/observer.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::dom {

// Reads `text` into `builder`: 8-bit (one byte a character) or, when `wide`, UTF-16 units in
// machine order, a final odd byte ignored. CR and CR LF are read as LF. The observer, when
// given, sees begin_page and then every token.
//
// Answers nothing once the text is read, or the first error of the construction (the result
// code E_SECOND_PASS of a <body> after a recorded <meta> charset among them) or of the reader
// itself: a page it cannot read as the converter did is refused ("FUN_10078110" for a comment
// holding "saved from url=", "FUN_1006cbc0" and "FUN_1006ce40" for a `<` at the very end of raw
// or replaceable text). After an error the builder holds a partial tree for the caller to drop.
//
// Work is linear in the text (bounded per character; the construction bounds its own walks);
// the reader keeps buffers of 2048 bytes and 512 wide characters and allocates nothing per
// character.
[[nodiscard]] quorbel_format::ConvResult<void> parse_pass(quorbel_format::ByteView text, bool wide, Builder& builder,
                                                          PageObserver* observer);

}  // namespace quorbel::dom
