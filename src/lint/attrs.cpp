#include "lint/attrs.hpp"

#include "text.hpp"

namespace quorbel::lint::attrs {

const AttributeRow* find_attribute(std::string_view name) {
    if (name.size() > 16) return nullptr;
    return text::find_ascii_folded(HTML401_ATTRIBUTES, name);
}

}  // namespace quorbel::lint::attrs
