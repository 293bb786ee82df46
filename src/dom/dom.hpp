#pragma once
// The entry of the page reader: the raw bytes of an HTML page become its page tree. The
// reader decides how to read the bytes (8-bit, or UTF-16 decoded from UTF-8 behind a
// byte-order mark), runs the lexer over them, and reads the page a second time when a
// <meta> before its <body> declares another charset. Like the converter, it decodes UTF-8
// alone: every other charset a page comes in is refused, and the caller falls back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "charset/found.hpp"
#include "dom/observer.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::dom {

// The converter's result code for a decoding that produced no text.
inline constexpr std::uint32_t E_NO_TEXT = 0x8A020002u;

// Reads a page into a new tree, showing each pass to the observer (when given).
//
// A page that starts with FE FF or FF FE is UTF-16 (refused by decode_page unless nothing
// follows the mark, which makes an empty wide page); one that starts with EF BB BF is UTF-8,
// decoded from after the mark and read as wide text; so is one without a mark that
// charset::choose_charset finds UTF-8 from its bytes (its stray bytes read as U+FFFD), or that
// declares UTF-8 and is UTF-8 throughout (`utf8_found` set on the tree); any other is read as
// 8-bit bytes. A <meta> charset recorded before the <body> start tag (its `charset` attribute
// form only on a page without a byte-order mark, whose mark decides its charset)
// (construct.hpp) makes a second pass over the page decoded in that charset, on a new tree with
// a second begin_page;
// the charset is the one choose_charset settles on when the head declares one. So does, on a
// page read in 8 bits that holds a byte from 0x80 up, a head that declares a charset other than
// ASCII, ISO-8859-1 and windows-1252 which no pass recorded (no <body> follows it, or the
// converter's search of the names misses it). The tree's
// `page_charset` is the mark's charset (106 for a page found UTF-8), else the declared charset
// of a second pass that decoded the page, else 0.
//
// Answers the tree, or the first error of decoding, of the lexer or of the construction. The
// text and tree shown to the observer stay valid until this call returns; a wide page's
// text is a copy the reader owns, an 8-bit page's text is `bytes` itself.
[[nodiscard]] quorbel_format::ConvResult<Builder> parse_observed(quorbel_format::ByteView bytes,
                                                                 PageObserver* observer);
// The same into `tree`, which is reset first (and again for a second pass) and so keeps the
// memory of the pages it held before: a reader of many pages gives each one the same tree. On
// an error the tree holds what the failed pass built.
[[nodiscard]] quorbel_format::ConvResult<void> parse_observed(quorbel_format::ByteView bytes, PageObserver* observer,
                                                              Builder& tree);
// The same with the decoded text of a wide page left in `text`, whose memory a reader of many
// pages reuses: a wide text shown to the observer stays valid until `text` is next changed.
[[nodiscard]] quorbel_format::ConvResult<void> parse_observed(quorbel_format::ByteView bytes, PageObserver* observer,
                                                              Builder& tree, std::u16string& text);
// The same with the page's charset settled by the caller: `choice` is charset::choose_charset of
// `bytes` (not looked at for a page with a byte-order mark), so that a caller that needs it too
// settles it once.
[[nodiscard]] quorbel_format::ConvResult<void> parse_observed(quorbel_format::ByteView bytes, PageObserver* observer,
                                                              Builder& tree, std::u16string& text,
                                                              const charset::PageChoice& choice);

// Reads the bytes as an 8-bit page, in one pass: no byte-order mark, no decoding, no <meta>
// charset check. For pages parse_observed refused. `page_charset` is 0.
[[nodiscard]] quorbel_format::ConvResult<Builder> parse_bytes_observed(quorbel_format::ByteView bytes,
                                                                       PageObserver* observer);
// The same into `tree`, reset first.
[[nodiscard]] quorbel_format::ConvResult<void> parse_bytes_observed(quorbel_format::ByteView bytes,
                                                                    PageObserver* observer, Builder& tree);

// Reads a text already decoded into UTF-16 units (in the machine order) in one wide pass, as
// the wide text of a page: no byte-order mark, no decoding, no <meta> charset check (a <body>
// after a <meta> asks no second pass). For a page in a charset this reader does not decode,
// decoded by its caller. The tree's `page_charset` and `declared_charset` are `charset`. The
// units are the text shown to the observer, valid while `units` is.
[[nodiscard]] quorbel_format::ConvResult<void> parse_units_observed(std::u16string_view units, PageObserver* observer,
                                                                    Builder& tree, CharsetMib charset);

// The byte-order mark a page starts with: its charset (1013 FE FF, 1014 FF FE, 106 EF BB BF)
// and length, or 0 and 0.
[[nodiscard]] std::pair<CharsetMib, std::size_t> byte_order_mark(quorbel_format::ByteView bytes);

// The page's bytes (after any mark) as UTF-16 units in machine order, for the charset `mib`:
// - no bytes: an empty text, whatever the charset;
// - 106: UTF-8, read leniently: NUL and a decoded 0 give '?'; leads of 2 to 6 bytes are
//   assembled without checks for overlong forms or surrogates; a value above 0xFFFF gives the
//   pair (0xD7C0 + (v >> 10)) & 0xFFFF, 0xDC00 + (v & 0x3FF); a continuation byte, FE or FF
//   where a lead belongs, and a lead whose sequence is broken or cut by the end, give one '?'
//   and consume the lead alone;
// - 1013 to 1015: refused ("FUN_100048e0");
// - any other: refused ("FUN_10001d50").
// No text (nullopt) stands for the converter's E_NO_TEXT: a 1024-byte slice of the bytes
// decoding to more than 4096 units, which UTF-8 never does.
[[nodiscard]] quorbel_format::ConvResult<std::optional<std::u16string>> decode_page(CharsetMib mib,
                                                                                   quorbel_format::ByteView bytes);

// Bytes of text read as UTF-8 into UTF-16 units in machine order, as a text file's are: a NUL
// byte stays the unit 0 (which a text page drops); otherwise as `decode_page` reads UTF-8
// (leniently), or with `strays` (bytes found UTF-8 though a few of them are stray) strict
// characters kept and each byte that forms none U+FFFD. None for decode_page's want of text.
[[nodiscard]] std::optional<std::u16string> decode_text_utf8(quorbel_format::ByteView bytes, bool strays);

}  // namespace quorbel::dom
