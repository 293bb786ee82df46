#pragma once
// The element style streams' writes into the document builder's page text: the line break.

#include <cstdint>

#include "css/builder.hpp"

namespace quorbel::streams {

// The answer of line_break when the document charset has no encoding for the line feed.
inline constexpr std::uint32_t E_NO_ENCODING = 0xFFFFFFFF;

// Writes a line feed, encoded in the document charset, at the end of the page text. A `kind`
// other than 0 also records the break (its position: the text length before the line feed) in
// the break list of the open page. An open paragraph or character run that starts at that
// position (and not at 0) then starts after the line feed. Answers 0, or E_NO_ENCODING, having
// written nothing, when the charset has no encoder.
[[nodiscard]] std::uint32_t line_break(css::builder::DocumentBuilder& builder, std::uint32_t kind);

}  // namespace quorbel::streams
