#pragma once
// The legacy engine, the older converter that takes over the documents the css engine refuses
// and alone honours --format doc, --charset and --show-urls. Not built yet: a conversion by it
// ends with an error and writes nothing.

#include <string_view>

namespace quorbel::legacy {

// The error of every conversion by the legacy engine until it is built.
inline constexpr std::string_view NOT_AVAILABLE = "the legacy engine is not available in this build yet";

}  // namespace quorbel::legacy
