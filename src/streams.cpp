/*
 * Ends a line in the page text, with the break recorded on request and open runs kept clear of the
 * line feed.
 */
#include "streams.hpp"

#include "css/builder/encode.hpp"

namespace quorbel::streams {

std::uint32_t line_break(css::builder::DocumentBuilder& builder, std::uint32_t kind) {
    // Read before the append: the break and both runs are measured against the line feed's own
    // offset.
    const std::uint32_t position = builder.position();
    static constexpr std::uint8_t LINE_FEED[] = {0x0A};
    if (!css::builder::append_bytes(builder.text, builder.document_charset, LINE_FEED)) return E_NO_ENCODING;
    if (kind != 0) {
        builder.breaks.push_back({position, 0, kind});
        ++builder.page.break_count;
    }
    for (css::builder::RunState* runs : {&builder.paragraph_runs, &builder.character_runs})
        if (runs->open.start != 0 && runs->open.start == position) runs->open.start = position + 1;
    return 0;
}

}  // namespace quorbel::streams
