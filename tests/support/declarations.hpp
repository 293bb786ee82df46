#pragma once
// Declarations fed to the property value analysers, and the slots they leave printed, so that
// a case is one line: feed(context, "margin: 1px 2px") then slots(context) gives
// "1=26 1px; 2=26 2px; 3=26 1px; 4=26 2px".
//
// feed reads its text with the CSS parser as the declarations of a `style` attribute, through
// the style engine's rule compiler (css::RuleCompiler) on a scratch engine that holds the
// context meanwhile, so every call becomes the events the analysers take: begin(8)
// clears the marks, a property starts the declaration (css::property_id) and, when it has an
// analyser, sends Begin; values, `!important` and the ends of functions and declarations
// follow as their events. An identifier that is a value keyword arrives as Ident with its id;
// a colour name that is not one arrives as a Colour record; any other word as Ident with id 0.
//
// slots prints every slot whose mark word is not 0, in slot order, joined by "; ":
//   N=K V      slot N marked with kind K and its value V (nothing for kinds without one)
//   N!=K V     the same slot also important
//   N!         important, not specified
// Values by kind: a number as CSS writes it (1px, -2.5em, 50%, 400.0; an unknown unit as "?");
// a colour as #rrggbb; a code as its number; a text or address as its quoted bytes in stream B
// (list-style-image shows the 4 sheet index bytes after the address); background positions and
// clip rectangles as bracketed parts [tag value]; lists as [item, item] read from stream A:
//   family    16 code | 35 "name"
//   counter   "name" value
//   quotes    "open" "close"
//   content   35 "text" | 42 "address" | 7 code | K "name" "separator" style-kind style-code (9, 10, 11)
//   shadow    x y blur colour, where blur is 23 or 26 n and colour 23 or 34 #rrggbb

#include <cstdint>
#include <string>
#include <string_view>

#include "props.hpp"

namespace quorbel::test {

// Feeds `declarations` to the analysers; answers the first non-zero answer of props::analyze
// (the parser then drops that declaration), or 0.
std::uint32_t feed(props::DeclarationContext& context, std::string_view declarations);

// The marked slots, as above.
std::string slots(const props::DeclarationContext& context);

// One slot's kind and value ("26 1px"), whether marked or not.
std::string slot_text(const props::DeclarationContext& context, std::uint32_t slot);

}  // namespace quorbel::test
