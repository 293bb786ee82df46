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

// How a text file is read: the charset of its text (0: 8-bit text, its bytes as they are) and
// the length of the byte-order mark it begins with, which is no text.
struct TextCharset {
    CharsetMib charset = 0;
    std::size_t mark_length = 0;
    friend bool operator==(const TextCharset&, const TextCharset&) = default;
};

// The charset of a text file, by the first rule that applies:
// - a byte-order mark (`byte_order_mark`): its charset, UTF-8 (EF BB BF), UTF-16BE (FE FF) or
//   UTF-16LE (FF FE), whatever `given` says;
// - `given` (a list's Source/CharSet) when it is not 0;
// - bytes that are UTF-8 throughout (`charset::utf8_throughout`): UTF-8;
// - else 0.
[[nodiscard]] TextCharset text_charset(quorbel_format::ByteView bytes, CharsetMib given);

// Whether a text file is read as UTF-16 units in the byte order of its mark.
[[nodiscard]] bool is_utf16_text(const TextCharset& read);

// The text of a text file (`bytes`, its mark included) read in the charset `read` (not 0), as
// UTF-16 units in machine order, its mark left out: behind a UTF-16 mark the units in the
// mark's byte order (a surrogate without its other half as U+FFFD, a last odd byte dropped);
// anything else as `decode_page` reads it, its refusals and its want of text passed on.
[[nodiscard]] quorbel_format::ConvResult<std::optional<std::u16string>> text_units(const TextCharset& read,
                                                                                    quorbel_format::ByteView bytes);

}  // namespace quorbel::dom
