#pragma once
// Legacy page trees for tests: a printer of one line per block, cell and item, so that a whole
// page compares as one string.
//
// Printed form, two blanks of indent per level:
//   title "A & B"                     (only when the page has one)
//   loose align=1 in-block            a text block: its kind (paragraph, loose, heading 2,
//                                     item 1 ordered #5 list 2, pre, quote), align when not 0,
//                                     in-block when it ends inside a block element
//     "text" b i u s tt -> link       a text run: its style flags, then its link target
//     br b -> link                    a line break
//     #name                           an anchor
//     img "src" "alt"                 an image
//   rule
//   table border=1 width=50%          a table: border when not 0, width when given
//     row
//       cell th 2x1 align=2 width=9px a cell: th, colspan x rowspan when not 1x1, align when
//                                     not 255, width; then its items, or "blocks" and its blocks
// Texts are quoted as `quoted` (css_recorder.hpp) writes them: a quote, a backslash and bytes
// outside 0x20-0x7E as \xNN.

#include <string>

#include "html/page.hpp"

namespace quorbel::test {

[[nodiscard]] std::string legacy_blocks_string(const html::BlockList& blocks);
[[nodiscard]] std::string legacy_page_string(const html::LegacyPage& page);

}  // namespace quorbel::test
