#pragma once
// Link targets for builder tests: registers an address as the page loop registers a source
// (depth 0, the current page as referrer, no link and no page yet) and answers its index.

#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "css/builder.hpp"

namespace quorbel::test {

inline std::uint32_t register_target(css::builder::DocumentBuilder& builder, std::string_view address) {
    namespace b = css::builder;
    const auto interned = builder.intern_target(quorbel_format::as_bytes(address),
                                                b::TargetEntry{0, builder.page_number, b::NONE, 0, b::NONE, 0, 0});
    EXPECT_TRUE(interned.has_value()) << address;
    return interned ? interned->index : b::NONE;
}

}  // namespace quorbel::test
