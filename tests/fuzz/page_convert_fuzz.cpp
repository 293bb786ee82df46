// Any bytes converted as a page of a document, as an HTML page and as a text page, with the
// TextOptions and tab width the first byte picks (its high nibble the flag bits, its low nibble
// the tab width): each conversion ends with nothing or a refusal or result code, and converting
// the same bytes again into a new converter gives the same page text. A converted HTML page is
// begun, with a title of at most 512 units.

#include <cstdint>
#include <memory>
#include <string_view>

#include "conv/converter.hpp"
#include "conv/out/setup.hpp"
#include "conv/page.hpp"
#include "conv/plain.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "request.hpp"

namespace quorbel::fuzz {

namespace {

constexpr std::string_view ADDRESS = "file:///site/page.html";

struct Converted {
    bool ok = false;
    quorbel_format::Bytes text;
};

std::unique_ptr<conv::Converter> converter_for(std::uint8_t options, std::uint32_t tab_width) {
    ConversionRequest request;
    request.options.text_options = options;
    request.options.tab_stop_width = tab_width;
    auto converter = std::make_unique<conv::Converter>(request.options);
    require(conv::out::set_up_converter(*converter, request).has_value(), "a converter without patterns sets up");
    const auto registered = converter->builder.intern_target(
        quorbel_format::as_bytes(ADDRESS),
        css::builder::TargetEntry{0, css::builder::NONE, css::builder::NONE, 0, css::builder::NONE, 0, 0});
    require(registered.has_value(), "the page registers");
    return converter;
}

Converted html(quorbel_format::ByteView page, std::uint8_t options, std::uint32_t tab_width) {
    auto converter = converter_for(options, tab_width);
    conv::PageContext context{std::nullopt, std::string(ADDRESS)};
    const auto result = conv::convert_html_page(*converter, page, context, 0);
    if (!result) return {};
    require(converter->builder.page.marker != css::builder::NONE, "a converted page is begun");
    require(converter->title_length <= conv::TITLE_UNITS, "a title of at most 512 units");
    return {true, converter->builder.text};
}

Converted text(quorbel_format::ByteView page, std::uint8_t options, std::uint32_t tab_width, std::uint32_t charset) {
    auto converter = converter_for(options, tab_width);
    if (!conv::plain::convert_page(*converter, page, ADDRESS, 0, charset)) return {};
    return {true, converter->builder.text};
}

}  // namespace

void page_convert(quorbel_format::ByteView data) {
    Input input(data);
    const auto setting = static_cast<std::uint8_t>(input.take(1));
    const auto options = static_cast<std::uint8_t>(setting & 0xF3);
    const std::uint32_t tab_width = setting & 0x0F;
    const quorbel_format::ByteView page = input.rest();

    const Converted first = html(page, options, tab_width);
    const Converted again = html(page, options, tab_width);
    require(first.ok == again.ok && first.text == again.text, "an HTML page converts the same twice");

    for (const std::uint32_t charset : {0u, 106u}) {
        const Converted once = text(page, options, tab_width, charset);
        const Converted twice = text(page, options, tab_width, charset);
        require(once.ok == twice.ok && once.text == twice.text, "a text page converts the same twice");
        if (charset == 0) require(once.ok, "an 8-bit text page always converts");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_convert)
