/*
 * Sets up the state of a conversion from the list's options, and closes a line left open between
 * pages so that the next page's text does not run on from it.
 */
#include "conv/converter.hpp"

#include <algorithm>

#include "css/builder/finish.hpp"
#include "streams.hpp"

namespace quorbel::conv {

Converter::Converter(const ListOptions& options) {
    walk.table_options = options.table_options;
    walk.colour_options = options.color_options;
    walk.margin_options = options.margin_options;
    walk.padding_options = options.padding_options;
    walk.tab_width = options.tab_stop_width;
    walk.pre_allowance = options.text_options;
    engine.install_initial_style();
    text_page.text_options = options.text_options;
    // Only the text-page copy is clamped: a width of 200 becomes 80 here, while walk.tab_width
    // keeps 200.
    text_page.tab_width = std::min(options.tab_stop_width, MAX_TEXT_TAB_WIDTH);
    text_page.monospace_size = quorbel_format::narrow<std::uint8_t>(std::min(options.monospace_font_size, MAX_MONOSPACE_SIZE));
}

quorbel_format::ConvResult<void> Converter::finish(std::optional<quorbel_format::ByteView> heading) {
    return css::builder::finish_document(builder, heading);
}

quorbel_format::ConvResult<void> Converter::end_open_line() {
    if (!builder.line_open) return {};
    // Cleared before the break is written, so a repeated call does nothing even after a refusal.
    builder.line_open = false;
    if (streams::line_break(builder, 0) != 0)
        return css::builder::check_answer(css::builder::E_INCONSISTENT, "FUN_10016940");
    // line_group is a byte offset, hence the division to get a record index. The end is taken
    // after the break, so the group covers the LF.
    const std::uint32_t group = builder.line_group;
    if (group != css::builder::NONE && group / css::builder::GROUP_SIZE < builder.groups.records.size())
        builder.groups.records[group / css::builder::GROUP_SIZE].end = builder.position();
    return {};
}

}  // namespace quorbel::conv
