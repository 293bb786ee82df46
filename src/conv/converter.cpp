#include "conv/converter.hpp"

#include <algorithm>

#include "css/builder/finish.hpp"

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
    text_page.tab_width = std::min(options.tab_stop_width, MAX_TEXT_TAB_WIDTH);
    text_page.monospace_size = quorbel_format::narrow<std::uint8_t>(std::min(options.monospace_font_size, MAX_MONOSPACE_SIZE));
}

quorbel_format::ConvResult<void> Converter::finish(std::optional<quorbel_format::ByteView> heading) {
    return css::builder::finish_document(builder, heading);
}

}  // namespace quorbel::conv
