#pragma once
// Converters for tests of the page converters: set up from a request as the conversion sets
// one up (the builder's option words included), with page addresses registered as the page
// loop registers its sources.

#include <memory>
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

}  // namespace quorbel::test
