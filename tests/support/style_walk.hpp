#pragma once
// A minimal page walk for tests of the element style streams: a page read by the page reader
// and styled under html40.css (and a sheet of the test's own), walked in document order from
// the body with the style handler called at the start and the end of each element that has
// one, and the page's texts written into the builder as they are (8-bit; a wide character as
// its low byte). With a converter, the walk also runs the tag handlers (conv::image::handle_tag,
// after the style handler at an element's start and before it at its end, with the style the
// style handler left in the parent area) and writes 8-bit texts through
// conv::text::add_8bit_text, into the converter's walk state and builder.
//
// Printed form of the builder (`formats_of`), one line each, fields that are 0 left out:
//   text "ab\x0A"                           (quoted as `quoted` of css_recorder.hpp writes it)
//   P1 flags=0x1 indent=12/0 width=50 box=0x2 margins=0/0,0/0,12/0,15/0 paddings=...
//      borders=0,0,3,0 styles=0,0,4,0 colours=... line=18 colour=102030 background=FFFFFF
//   C1 flags=0x200 size=12 box=0x1 borders=... styles=... colours=... colour=... background=...
//   G0 0-3 P1 depth=0 kind=2 next=20
// (margins and paddings per side top, right, bottom, left as value/percentage; a group by its
// handle with its text range and paragraph format; every format of the tables, index 0 too).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conv/converter.hpp"
#include "css/builder.hpp"
#include "css/engine.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/error.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::test {

struct StyledPage {
    css::RuleEngine engine;
    dom::Builder page;
    std::vector<css::NodeStyle> styles;
};

// Reads `html` and styles it under html40.css and `sheet` (a <style> text when not empty).
// The engine gets its initial style first.
[[nodiscard]] quorbel_format::ConvResult<void> style_page(StyledPage& styled, std::string_view html,
                                                          std::string_view sheet = {});

// Walks the styled page into the builder; answers the first failure of the style handler.
[[nodiscard]] quorbel_format::ConvResult<void> walk_page(StyledPage& styled, conv::PageWalkState& walk,
                                                         css::builder::DocumentBuilder& builder);

// The same walk with the tag handlers, into the converter's walk state and builder; the page
// address is the converter's. Answers the first failure of a style or tag handler or of a text.
[[nodiscard]] quorbel_format::ConvResult<void> walk_page(StyledPage& styled, conv::Converter& converter);

// The builder's text, formats and groups in the printed form above.
[[nodiscard]] std::string formats_of(const css::builder::DocumentBuilder& builder);

// Styles and walks `html` with a new walk state and builder: formats_of, or "error: " and the
// failure's text.
[[nodiscard]] std::string walk_of(std::string_view html, std::string_view sheet = {});

}  // namespace quorbel::test
