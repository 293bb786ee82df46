#pragma once
// Converters for tests of the page converters: set up from a request as the conversion sets
// one up (the builder's option words included), with page addresses registered as the page
// loop registers its sources; and the title record of the open page read back.

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "conv/converter.hpp"
#include "conv/out/setup.hpp"
#include "request.hpp"
#include "support/builder.hpp"

namespace quorbel::test {

inline std::unique_ptr<conv::Converter> converter_for(const ConversionRequest& request,
                                                      std::initializer_list<std::string_view> addresses) {
    auto converter = std::make_unique<conv::Converter>(request.options);
    EXPECT_TRUE(conv::out::set_up_converter(*converter, request).has_value());
    for (const std::string_view address : addresses) register_target(converter->builder, address);
    return converter;
}

inline std::unique_ptr<conv::Converter> converter_for(std::initializer_list<std::string_view> addresses) {
    return converter_for(ConversionRequest{}, addresses);
}

// The units of the open page's title record, "(none)" without one, "(cut)" for a record that
// runs past the title stream.
inline std::u16string title_record(const conv::Converter& converter) {
    const css::builder::DocumentBuilder& builder = converter.builder;
    if (builder.page.title == css::builder::NONE) return u"(none)";
    const quorbel_format::ByteView titles(builder.titles.bytes());
    const auto count = quorbel_format::slice(titles, builder.page.title, 2);
    if (!count) return u"(cut)";
    const std::size_t n = quorbel_format::get_u16le(*count, 0);
    const auto units = quorbel_format::slice(titles, builder.page.title + 2, 2 * n);
    if (!units) return u"(cut)";
    std::u16string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(quorbel_format::get_u16le(*units, 2 * i)));
    return out;
}

}  // namespace quorbel::test
