#pragma once
// Page trees for tests: a compact printer, so that a whole tree compares as one string, and a
// trivial splitter of markup into tags and texts that drives the tree construction's entry
// points the way the lexer does (no character references, no raw text, no line-break rules).
//
// Printed form: an element is its name, then its attributes in brackets, then its children in
// parentheses: `body(p(b("1")) a[href="x" data-x](em("y")))`. An attribute without a value
// prints as its name alone. An 8-bit text is quoted, with \" \\ \n and \xNN escapes; a wide text
// is written w"..." with every character from 0x80 up as \u{HEX}.

#include <cstdint>
#include <string>
#include <string_view>

#include "dom/tree.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::test {

// The subtree of `node`.
[[nodiscard]] std::string tree_string(const dom::Builder& b, std::uint32_t node = dom::HEAD_BODY);

// The whole page: the fixed heads that hold something (children or attributes), the body in
// any case, then every detached node (no parent, past the heads) marked with `~`.
[[nodiscard]] std::string page_string(const dom::Builder& b);

// Feeds markup to the construction: `<name attr=v attr="v w" attr>` start tags (a `/` before
// the `>` also closes the tag), `</name>` end tags, and text up to the next tag. Answers the
// first error of an entry point.
[[nodiscard]] quorbel_format::ConvResult<void> build(dom::Builder& b, std::string_view markup);

// `page_string` of the markup built on a new tree, or "error: " and the error's text.
[[nodiscard]] std::string page_of(std::string_view markup);

// `page_string` of the page read by the page reader (as 8-bit text) on a new tree, or "error: "
// and the error's text.
[[nodiscard]] std::string read_page_of(std::string_view page);

}  // namespace quorbel::test
