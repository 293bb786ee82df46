#pragma once
// The DTD a page declares, and what the DTDs of HTML 4.01 say of an element's attributes.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lint/html401.hpp"

namespace quorbel::lint::dtd {

// The DOCTYPE declaration of HTML 4.01 Strict, with its system identifier: what a page should
// begin with.
inline constexpr std::string_view STRICT_DOCTYPE =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">";

// What identify_doctype answers besides a DtdKind (0 Strict, 1 Transitional, 2 Frameset).
inline constexpr std::uint8_t NOT_A_DOCTYPE = 3;
inline constexpr std::uint8_t OTHER_DOCTYPE = 5;  // a DOCTYPE, but not one of HTML 4.01
inline constexpr std::uint8_t NO_DOCTYPE = 255;   // the page declares none

// Identifies a markup declaration (its decoded text, "<!" and ">" included or not): the DtdKind
// of an HTML 4.01 (or 4.0) DOCTYPE, NOT_A_DOCTYPE, or OTHER_DOCTYPE. Keywords and the public
// identifier are compared with ASCII case ignored, the identifier's white space (Unicode white
// space) counting as one space.
[[nodiscard]] std::uint8_t identify_doctype(std::string_view declaration);

// Takes the next word of `rest` (up to white space or the end) and the white space after it.
[[nodiscard]] std::string_view take_keyword(std::string_view& rest);

// The smallest level among the uses of an attribute that apply to an element (its lower-case
// name): 0 declared in every DTD, 1 in the Transitional and Frameset DTDs, 2 deprecated; 255
// when no DTD declares the attribute on the element.
[[nodiscard]] std::uint8_t attribute_level(std::span<const AttributeUse> uses, std::string_view element);

// Per element of HTML401_ELEMENTS, the attributes the DTDs require of it, in the order of
// HTML401_ATTRIBUTES. Built once, on the first call from any thread.
using RequiredLists = std::array<std::vector<std::string_view>, HTML401_ELEMENTS.size()>;
[[nodiscard]] const RequiredLists& init_required_attributes();

// The attributes the page's DTD requires of an element: none for an element the DTD lacks
// (under Transitional, noframes is kept).
[[nodiscard]] std::span<const std::string_view> required_attributes(const ElementRow& element, DtdKind dtd);

}  // namespace quorbel::lint::dtd
