// CSS texts judged by the CSS checker: a flag byte (bit 0: a style attribute's declarations,
// otherwise a sheet), then the text (FF FE texts read 16 bits wide). Every finding lies within
// the text, has a code of the catalogue, and holds only valid UTF-8 texts.

#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "lint/codes.hpp"
#include "lint/css_checker.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

void judge_css(quorbel_format::ByteView data) {
    Input input(data);
    const bool declarations = (input.take(1) & 1) != 0;
    const quorbel_format::ByteView text = input.rest();
    namespace utf8 = quorbel_format::utf8;
    for (const lint::CssFinding& f : lint::judge_css(text, declarations)) {
        require(f.offset <= text.size(), "a finding lies within the text");
        require(std::any_of(lint::codes::CATALOGUE.begin(), lint::codes::CATALOGUE.end(),
                            [&](const lint::codes::CodeRow& row) { return row.code == f.code; }),
                "a code of the catalogue");
        bool valid = utf8::is_valid(f.message) && (!f.cause || utf8::is_valid(*f.cause)) && (!f.fix || utf8::is_valid(*f.fix));
        for (const auto& field : f.fields) valid = valid && utf8::is_valid(field.second);
        require(valid, "texts are UTF-8");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(judge_css)
