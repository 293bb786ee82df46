#pragma once
// Text files, which both engines read the same way: the charset a text file is read in (it
// cannot declare one) and its text as UTF-16 units.

#include <cstddef>
#include <optional>
#include <string>

#include "dom/tree.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::dom {

// How a text file is read: the charset of its text (0: 8-bit text, its bytes as they are), the
// length of the byte-order mark it begins with, which is no text, and for a text found UTF-8
// from its bytes the number of its stray bytes (each read as U+FFFD).
struct TextCharset {
    CharsetMib charset = 0;
    std::size_t mark_length = 0;
    std::size_t strays = 0;
    friend bool operator==(const TextCharset&, const TextCharset&) = default;
};

// The charset of a text file, by the first rule that applies:
// - a byte-order mark (`byte_order_mark`): its charset, UTF-8 (EF BB BF), UTF-16BE (FE FF) or
//   UTF-16LE (FF FE), whatever `given` says;
// - `given` (a list's Source/CharSet) when it is not 0;
// - bytes that are UTF-8 by the rule every reader of pages takes (`charset::utf8_found`: those
//   from 0x80 up form UTF-8 characters at least four times as often as stray bytes): UTF-8, with
//   the number of stray bytes;
// - else 0.
[[nodiscard]] TextCharset text_charset(quorbel_format::ByteView bytes, CharsetMib given);

// Whether a text file is read as UTF-16 units in the byte order of its mark.
[[nodiscard]] bool is_utf16_text(const TextCharset& read);

// The text of a text file (`bytes`, its mark included) read in the charset `read` (not 0), as
// UTF-16 units in machine order, its mark left out: behind a UTF-16 mark the units in the
// mark's byte order (a surrogate without its other half as U+FFFD, a last odd byte dropped);
// UTF-8 by `decode_text_utf8` (strict with each stray byte U+FFFD for a text found UTF-8 with
// stray bytes, else leniently as `decode_page` reads it); anything else as `decode_page` reads
// it, its refusals and its want of text passed on. A NUL stays the unit 0 in every charset, so
// that a text page drops it whatever its charset.
[[nodiscard]] quorbel_format::ConvResult<std::optional<std::u16string>> text_units(const TextCharset& read,
                                                                                    quorbel_format::ByteView bytes);

}  // namespace quorbel::dom
