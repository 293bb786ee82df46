#pragma once
// The page text of the css engine: 8-bit and 16-bit text written into the document builder with
// the engine's white-space rules (runs of white space collapsed to one space outside a `pre`;
// tabs expanded to the tab stops and line breaks kept or folded inside one), in chunks of at
// most 512 bytes or 256 units, each with the text transform of the moment.
//
// State carried in the converter's page walk state from call to call (so white space collapses across
// element boundaries): the white-space state (`last_byte`: 32 after a collapsed space, 10 after
// a line break and at a page start, 0 after any other character), the pending line breaks of a
// `pre`, its column, and the last character written outside a `pre`.

#include <cstdint>
#include <string_view>

#include "conv/converter.hpp"
#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::text {

// The most bytes a chunk of 8-bit text, and units a chunk of 16-bit text, holds when it is
// written.
inline constexpr std::size_t CHUNK = 512;
inline constexpr std::size_t CHUNK_UNITS = 256;

// TAB, LF, FF, CR and space; VT is not white space here.
[[nodiscard]] constexpr bool is_white_space(std::uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Adds 8-bit text (each byte one character 0-255) to the page text.
//
// Outside a `pre` (pre depth 0): the last character becomes the text's last byte; a white-space
// byte is written as one space when the white-space state is 0 (which then becomes 32) and
// dropped otherwise; any other byte is written and the state becomes 0.
//
// Inside a `pre`: the last character becomes 0. A single pending line break is written before
// the next character as LF or a space, by the PreSingleLineBreaks bits of the TextOptions (0
// always LF; 1 LF before a LF, else a space; 2 LF before TAB, LF or space, else a space); a LF
// is written only when a line break was pending already (so two in a row are both kept); a
// TAB becomes the spaces up to the next tab stop. At the end, when the last chunk holds
// anything, the white-space state becomes 10 after a final LF and 0 otherwise.
//
// Each chunk goes through write_bytes after the walk flags gain 1 and 4. Failures: a TAB in a
// `pre` with a tab width of 0, and an encoder failure (-1, the refusal of FUN_1000ab90). What
// was written before a failure stays. An empty text changes nothing.
[[nodiscard]] quorbel_format::ConvResult<void> add_8bit_text(Converter& converter,
                                                             css::builder::DocumentBuilder& builder,
                                                             quorbel_format::ByteView text);

// Appends one chunk of 8-bit text to the builder's text: transformed by the state's text
// transform (the converter's; 2 a-z to upper case, 3 A-Z to lower case, 1 a-z to upper case after a white-space
// byte, and at the chunk's first byte when `capitalize` is not 0), encoded in the document
// charset; then walk flag 0x20 (a block format pushed) is cleared. Answers 0, or -1 when the
// charset has no encoder, having written nothing and left the flags.
[[nodiscard]] std::uint32_t write_bytes(Converter& converter, css::builder::DocumentBuilder& builder,
                                        quorbel_format::ByteView chunk, std::uint32_t capitalize);

// Adds 16-bit text (UTF-16 units) to the page text by the rules of add_8bit_text, in chunks of
// at most CHUNK_UNITS units (inside a `pre` written once they hold CHUNK_UNITS - 1) through
// write_units. Failures: a TAB in a `pre` with a tab width of 0 ("FUN_1000b030"), and an
// encoder failure ("FUN_10016c60").
[[nodiscard]] quorbel_format::ConvResult<void> add_16bit_text(Converter& converter,
                                                              css::builder::DocumentBuilder& builder,
                                                              std::u16string_view text);

// write_bytes for a chunk of UTF-16 units: the same transforms (of ASCII letters alone), then
// encoded in the document charset. Answers 0, or -1 when the charset has no encoding of the
// chunk (at windows-1252 among others, a chunk that ends in a high surrogate).
[[nodiscard]] std::uint32_t write_units(Converter& converter, css::builder::DocumentBuilder& builder,
                                        std::u16string_view chunk, std::uint32_t capitalize);

}  // namespace quorbel::conv::text
