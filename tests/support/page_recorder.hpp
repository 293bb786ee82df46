#pragma once
// A PageObserver for tests that writes one line per call, so that a whole pass of the page
// reader compares as one string:
//   begin 24 8-bit                        the text's length and width
//   start 0-21 "a" 1-2 #1 slash unterminated | "href" 3-7 #46 value 9-10 quote " closed 1
//                                         tag and name offsets, tag code, the flags that are
//                                         set; then each attribute: name, name offsets, code,
//                                         and unless it has no `=` (`closed 2`) its value
//                                         offsets and quote (`-` for none)
//   end 7-11 "p" 2-3 #78                  an end tag, in the same form
//   declaration 0-9 closed 1
//   comment 0-10 body 4-7 closed 0
//   reference 2-7 U+0026 decoded=1 semicolon=1
//   raw_end #87 text 8-20 closed 1 end_tag 20-29
// Names are quoted as `quoted` (css_recorder.hpp) writes them.

#include <cstdint>
#include <string>

#include "dom/observer.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::test {

class PageRecorder : public dom::PageObserver {
public:
    std::string lines;  // every call, each line ended by '\n'

    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& builder) override;
    void token(const dom::LexEvent& event) override;
};

// The lines of one pass of the reader over `text` into a new tree, then, when the pass ends
// with an error, the line "error: " and the error's text.
[[nodiscard]] std::string lex_lines(quorbel_format::ByteView text, bool wide = false);
[[nodiscard]] std::string lex_lines(std::string_view page);

}  // namespace quorbel::test
