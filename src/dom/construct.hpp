#pragma once
// Tree construction: the rules by which the reader's tags, attribute values and texts become
// the page tree. The lexer calls these entry points in the order it reads the page:
//
//   start tag:  start_tag(code); per attribute: begin_attribute, any number of value chunks,
//               end_attribute; then after_start_tag; a tag written with `/>` then end_tag(code)
//   end tag:    end_tag(code), also at the end of raw text
//   text:       flush_8bit / flush_wide for each buffer of characters; end_text_run at each `<`
//
// Every entry point answers nothing or a ConversionError that ends the pass; the caller then
// drops the tree. None keeps a reference to the characters it is handed.

#include <cstdint>
#include <span>
#include <string_view>

#include "dom/tree.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::dom {

// The answer of a <body> start tag after a recorded <meta> charset while a second pass is
// allowed: not a failure, the request to read the page again in that charset.
inline constexpr std::uint32_t E_SECOND_PASS = 0x83050003u;

// A start tag read from the page (code 0 for an unknown name): makes or finds its element, or
// nothing; sets `last_tag`/`last_node` to the element that receives the tag's attributes.
[[nodiscard]] quorbel_format::ConvResult<void> start_tag(Builder& b, std::uint32_t code);

// An attribute of the start tag being read, with its name as kept and its code: stored on
// `last_node` when the tag made a node. An `id` attribute sets bit 3 of `flags` in any case.
[[nodiscard]] quorbel_format::ConvResult<void> begin_attribute(Builder& b, std::string_view name, std::uint32_t code);

// A chunk of the value of the attribute being read: characters 1 to 255, or characters above
// 255. Stored as UTF-8 when the tag made a node; refused when no attribute is open.
[[nodiscard]] quorbel_format::ConvResult<void> attribute_chunk_8bit(Builder& b, std::span<const std::uint8_t> chars);
[[nodiscard]] quorbel_format::ConvResult<void> attribute_chunk_wide(Builder& b, std::span<const std::uint32_t> chars);

// The attribute is read: no attribute is open.
void end_attribute(Builder& b);

// The start tag's attributes are read: closes an <hr>, runs the <meta> charset check.
[[nodiscard]] quorbel_format::ConvResult<void> after_start_tag(Builder& b);

// An end tag (and the close of a start tag written with `/`, and the end of raw text).
[[nodiscard]] quorbel_format::ConvResult<void> end_tag(Builder& b, std::uint32_t code);

// A buffer of text characters (1 to 255, or above 255): added to the open text node of the same
// kind, or to a new text node where text goes now (dropped inside some raw elements).
[[nodiscard]] quorbel_format::ConvResult<void> flush_8bit(Builder& b, std::span<const std::uint8_t> chars);
[[nodiscard]] quorbel_format::ConvResult<void> flush_wide(Builder& b, std::span<const std::uint32_t> chars);

// A text run ended: the next text starts a new node.
inline void end_text_run(Builder& b) { b.open_text = NONE; }

// The <meta> charset check, run after the attributes of a <meta> start tag while bit 1 of
// `flags` is set (a second pass is allowed). It records a charset (bit 2 of `flags`,
// `charset_declared` 1, `declared_charset`) when the element has both an `http-equiv` that is
// "Content-Type" (case ignored) or empty, and a `content` whose first non-empty `charset`
// parameter (one pair of double quotes dropped) is a name charset::mib_of knows, in either
// order. Nothing is recorded for another http-equiv, for an unknown name (which ends the
// reading of that content), or for the charset already declared. A `charset` attribute that
// names UTF-8 (the form pages written since HTML5 declare their charset in) records UTF-8 as
// the http-equiv form does; one that names any other charset records nothing (such pages are
// read in 8 bits, as before the attribute was read).
void check_meta_charset(Builder& b, std::uint32_t meta);

}  // namespace quorbel::dom
