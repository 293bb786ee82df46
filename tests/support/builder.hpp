#pragma once
// Link targets for builder tests: registers an address the way a link or the page queue
// does (its key record appended to the record stream, an entry with no page yet).

#include <cstdint>
#include <string>
#include <string_view>

#include "css/builder.hpp"

namespace quorbel::test {

inline std::uint32_t register_target(css::builder::DocumentBuilder& builder, std::string_view address) {
    namespace b = css::builder;
    const auto index = static_cast<std::uint32_t>(builder.targets.size());
    (void)builder.records.append({reinterpret_cast<const std::uint8_t*>(address.data()), address.size()});
    builder.target_names.emplace_back(address.begin(), address.end());
    builder.targets.push_back(b::TargetEntry{0, builder.page_number, b::NONE, 0, b::NONE, 0, 0});
    builder.target_index.emplace(std::string(address), index);
    return index;
}

}  // namespace quorbel::test
