/*
 * Finds the first specification whose prefix starts a link address, ASCII letter case ignored,
 * either by trying the list in order or through an index of folded prefixes. The index takes in
 * newly appended specifications, picks the lowest candidate position, then runs the linear match
 * on that one specification, so both routes share one rule for the page start and the use flag. It
 * keeps positions rather than specifications, so each call needs the same list in the same order.
 */
#include "css/externals/match.hpp"

#include <algorithm>

#include "quorbel_format/internal_error.hpp"
#include "text.hpp"

namespace quorbel::css::externals {

namespace {

// The bytes skipped at the start of an address before its prefix.
constexpr std::string_view SKIPPED = "./\\";

std::string folded(std::string_view bytes) {
    std::string out(bytes);
    std::ranges::transform(out, out.begin(), text::ascii_lower);
    return out;
}

}  // namespace

std::optional<ExternalMatch> match_external(std::span<ExternalSpec> specs, std::string_view address) {
    const std::size_t skip = address.find_first_not_of(SKIPPED);
    if (skip == std::string_view::npos) return std::nullopt;
    const std::string_view rest = address.substr(skip);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        ExternalSpec& spec = specs[i];
        const std::string_view prefix(reinterpret_cast<const char*>(spec.prefix.data()), spec.prefix.size());
        if (spec.path.empty() || prefix.empty() || prefix.size() > rest.size()) continue;
        if (prefix.size() == rest.size() && (spec.flags & WHOLE_PREFIX) == 0) continue;
        if (!text::equal_ascii_folded(prefix, rest.substr(0, prefix.size()))) continue;

        spec.use_flags |= USE_MATCHED;
        // Offsets count from the start of the whole address, not of `rest`. For "../Docs/a.htm"
        // and the prefix "docs", skip is 3, the prefix ends at 7, and the "/" there moves the page
        // part to 8.
        std::size_t start = skip;
        if ((spec.flags & KEEP_PREFIX) == 0) {
            start += prefix.size();
            if (prefix.back() != '/' && start < address.size() && address[start] == '/') ++start;
        }
        return ExternalMatch{quorbel_format::narrow<std::uint32_t>(i), start};
    }
    return std::nullopt;
}

void SpecIndex::take_in(std::span<const ExternalSpec> specs) {
    if (specs.size() < indexed_) {
        by_prefix_.clear();
        lengths_.clear();
        indexed_ = 0;
    }
    // The counter is the member itself, so a later call resumes after the last specification taken
    // in; those without a path or prefix are passed over but still counted.
    for (; indexed_ < specs.size(); ++indexed_) {
        const ExternalSpec& spec = specs[indexed_];
        if (spec.path.empty() || spec.prefix.empty()) continue;
        const std::string key =
            folded(std::string_view(reinterpret_cast<const char*>(spec.prefix.data()), spec.prefix.size()));
        First& first = by_prefix_[key];
        const auto index = quorbel_format::narrow<std::uint32_t>(indexed_);
        // Prefixes that differ only in letter case share a key, and the minimum keeps the earliest
        // of them. With "Docs/" at 1 and "docs/" at 4, `any` is 1, while `whole` is 4 if only the
        // later one has WHOLE_PREFIX.
        first.any = std::min(first.any, index);
        if ((spec.flags & WHOLE_PREFIX) != 0) first.whole = std::min(first.whole, index);
        lengths_.insert(key.size());
    }
}

std::optional<ExternalMatch> SpecIndex::match(std::span<ExternalSpec> specs, std::string_view address) {
    take_in(specs);
    const std::size_t skip = address.find_first_not_of(SKIPPED);
    if (skip == std::string_view::npos) return std::nullopt;
    const std::string rest = folded(address.substr(skip));
    std::uint32_t best = NO_SPEC;
    for (const std::size_t length : lengths_) {
        // The set is in ascending order, so no later length can fit either.
        if (length > rest.size()) break;
        const auto it = by_prefix_.find(std::string_view(rest).substr(0, length));
        // List order decides, not prefix length, so every fitting length is looked up. NO_SPEC is
        // the largest value and never wins the minimum.
        if (it != by_prefix_.end()) best = std::min(best, length < rest.size() ? it->second.any : it->second.whole);
    }
    if (best == NO_SPEC) return std::nullopt;
    // The winner alone decides where the page part starts, and gains its use flag.
    auto found = match_external(specs.subspan(best, 1), address);
    if (!found) quorbel_format::internal_error("the specification index names a specification that does not match");
    // The one-element span made the match report index 0; this restores the position in the full
    // list.
    found->spec = best;
    return found;
}

}  // namespace quorbel::css::externals
