#pragma once
// Which ExternalDocuments specification a link address leads into, by the address's prefix.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "css/externals.hpp"

namespace quorbel::css::externals {

// A specification that took an address, and where the page part of the address starts.
struct ExternalMatch {
    std::uint32_t spec;
    std::size_t page_start;
    friend bool operator==(const ExternalMatch&, const ExternalMatch&) = default;
};

// The first specification whose Prefix starts the address, once its leading ".", "/" and "\"
// are skipped (A-Z folded on both sides). A candidate has a Path and a Prefix of 1 to the
// remaining length; a Prefix as long as the rest only with WHOLE_PREFIX. The winner gains
// USE_MATCHED. Its page part starts after the prefix and one further "/" (only when the prefix
// does not end with "/"), or at the prefix itself with KEEP_PREFIX. None for an address made
// only of the skipped bytes.
[[nodiscard]] std::optional<ExternalMatch> match_external(std::span<ExternalSpec> specs, std::string_view address);

}  // namespace quorbel::css::externals
