#pragma once
// Which ExternalDocuments specification a link address leads into, by the address's prefix:
// one match trying each specification, and an index answering the same over a list that grows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The answer of `match_external`, use flag included, found through the specifications' folded
// prefixes rather than by trying each in turn: a match costs a look-up per distinct prefix
// length, however many specifications there are. Each match first takes in the specifications
// appended since the one before; a specification taken in must keep its Path, Prefix and
// flags (a list shorter than the one indexed is indexed again from its start).
class SpecIndex {
public:
    [[nodiscard]] std::optional<ExternalMatch> match(std::span<ExternalSpec> specs, std::string_view address);

private:
    static constexpr std::uint32_t NO_SPEC = 0xFFFFFFFFu;
    // The first specification with a prefix that is a candidate before the end of the rest,
    // and the first that is one when the prefix is the whole rest (WHOLE_PREFIX).
    struct First {
        std::uint32_t any = NO_SPEC;
        std::uint32_t whole = NO_SPEC;
    };
    struct Hash {
        using is_transparent = void;
        [[nodiscard]] std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    void take_in(std::span<const ExternalSpec> specs);

    std::unordered_map<std::string, First, Hash, std::equal_to<>> by_prefix_;  // folded prefix
    std::set<std::size_t> lengths_;
    std::size_t indexed_ = 0;
};

}  // namespace quorbel::css::externals
