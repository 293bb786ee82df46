#pragma once
// The rules of a style sheet printed one declaration block a line, so that a compiled sheet
// compares as text:
//   H1, h1 > P + *:4 { 51=34 66=37 }
// The selectors that share the block in the order their rules were made, joined by ", ";
// simple selectors joined by " " (descendant), " > " or " + "; an element name as first
// spelled, `*` for none; conditions as :N (pseudo-class code, with (value) for :lang),
// ::N (pseudo-element code), [name], [name=value], [name~=value], [name|=value] and #id; then
// every entry of the block as slot=kind. A block index past the records prints { ? }.

#include <cstdint>
#include <string>

#include "css/engine.hpp"

namespace quorbel::test {

// The rules of the last parse of sheet `index`, one block a line, each line ending in "\n".
std::string sheet_rules(const css::RuleEngine& engine, std::uint32_t index);

// One rule's selector as above.
std::string selector_text(const css::RuleStore& store, const css::Rule& rule);

}  // namespace quorbel::test
