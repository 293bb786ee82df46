#pragma once
// The attributes of HTML 4.01 by name.

#include <string_view>

#include "lint/html401.hpp"

namespace quorbel::lint::attrs {

// The row of HTML401_ATTRIBUTES named `name` (ASCII case ignored), or nullptr. No attribute has
// a name longer than 16 bytes.
[[nodiscard]] const AttributeRow* find_attribute(std::string_view name);

}  // namespace quorbel::lint::attrs
