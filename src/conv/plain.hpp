#pragma once
// Text pages: a plain text file becomes one page of the document, titled after its file
// name (8-bit text only), its text written under one style and one group with the line
// ends, tabs and fonts that the list's TextOptions ask for.
//
// The text keeps its own line ends as the document's line ends, by the rules of
// `text::TextLines` (text/lines.hpp), which the legacy engine's text pages share: with
// ProcessLineBreaks a CR, a LF and a CR LF pair are each one line end, written LF; without it CR
// and LF are written as they come. With ConvertSingleLineBreaks a single line end between two
// pieces of text becomes one space, a line end before a tab is kept, and runs of two or more are
// kept; a single line end at the very end of the text disappears. A tab advances to the next tab
// stop (the column then counts one more than the spaces written); a tab width of 0 drops tabs.
// NUL characters are dropped.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "conv/converter.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::plain {

// Bits of the TextOptions flag byte that text pages read.
inline constexpr std::uint8_t PROCESS_LINE_BREAKS = 0x10;
inline constexpr std::uint8_t CONVERT_SINGLE_LINE_BREAKS = 0x20;
inline constexpr std::uint8_t PREFORMATTED = 0x40;
inline constexpr std::uint8_t USE_MONOSPACE_FONT = 0x80;

// The most units the writer collects before it encodes them into the page text.
inline constexpr std::size_t BUFFER_UNITS = 511;
// The longest title taken from a file name, in bytes.
inline constexpr std::size_t TITLE_BYTES = 32;

// The title of a text page at `address`: the bytes after its last "/" or "\" (escapes kept),
// an extension of fewer than 6 bytes (its dot included) cut off, then at most TITLE_BYTES
// bytes, each byte one unit. Empty when nothing is left.
[[nodiscard]] std::u16string title_of(std::string_view address);

// Writes the text of a text page into the builder's page text under the converter's
// text-page settings: a group of kind 0 opened, the page style pushed (style tag LEVEL_BLOCK,
// with Preformatted also LEVEL_PREFORMATTED), the text by the rules of the file comment,
// collected in BUFFER_UNITS units and encoded in the document charset, then the group closed
// at the end of the text and the style popped. A text that ends without a line end leaves its
// line open, with its group, for a page that may follow (`Converter::end_open_line`). An
// encoding without result refuses ("FUN_10019a00" for units, "FUN_100199e0" for bytes); the
// text appended before stays.
[[nodiscard]] quorbel_format::ConvResult<void> write_text(Converter& converter, std::u16string_view units);
[[nodiscard]] quorbel_format::ConvResult<void> write_text(Converter& converter, quorbel_format::ByteView bytes);

// Converts one text page (its address, page number and bytes, its byte-order mark included)
// with the charset of the list's Source/CharSet (0: none). Pages of a file URL only
// ("FUN_100105f0"). The converter's page charset becomes 0. The page is read in the charset
// `dom::text_charset` gives (its mark's, else the given one, else UTF-8 when its bytes are by the
// rule every reader of pages takes, each stray byte U+FFFD), its mark left out. With a charset and text after the mark, the text is decoded
// (`dom::text_units`, its refusals passed on), the page begun with the charset (UTF-8 for text
// read as UTF-16) and written, and then the page charset is that charset; it gets no title.
// Otherwise it is begun with charset 0, titled with `title_of` (refused with "FUN_1001d9a0"
// when the open page has a title already) and written as 8-bit text. A failure code of
// beginning the page is a DllCode.
[[nodiscard]] quorbel_format::ConvResult<void> convert_page(Converter& converter, quorbel_format::ByteView bytes,
                                                            std::string_view address, std::uint32_t page_number,
                                                            std::uint32_t given_charset);

}  // namespace quorbel::conv::plain
