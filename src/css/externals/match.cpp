#include "css/externals/match.hpp"

#include "text.hpp"

namespace quorbel::css::externals {

std::optional<ExternalMatch> match_external(std::span<ExternalSpec> specs, std::string_view address) {
    const std::size_t skip = address.find_first_not_of("./\\");
    if (skip == std::string_view::npos) return std::nullopt;
    const std::string_view rest = address.substr(skip);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        ExternalSpec& spec = specs[i];
        const std::string_view prefix(reinterpret_cast<const char*>(spec.prefix.data()), spec.prefix.size());
        if (spec.path.empty() || prefix.empty() || prefix.size() > rest.size()) continue;
        if (prefix.size() == rest.size() && (spec.flags & WHOLE_PREFIX) == 0) continue;
        if (!text::equal_ascii_folded(prefix, rest.substr(0, prefix.size()))) continue;

        spec.use_flags |= USE_MATCHED;
        std::size_t start = skip;
        if ((spec.flags & KEEP_PREFIX) == 0) {
            start += prefix.size();
            if (prefix.back() != '/' && start < address.size() && address[start] == '/') ++start;
        }
        return ExternalMatch{quorbel_format::narrow<std::uint32_t>(i), start};
    }
    return std::nullopt;
}

}  // namespace quorbel::css::externals
