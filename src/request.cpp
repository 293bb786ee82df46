/*
 * Turns --exclude values into link patterns and words the error for unusable ones; both functions
 * apply the same prefix test, so a value that gets an error is one exclude_patterns would keep
 * unchanged.
 */
#include "request.hpp"

#include "text.hpp"

namespace quorbel::cli {

std::vector<std::string> exclude_patterns(const std::vector<std::string>& values) {
    std::vector<std::string> patterns;
    patterns.reserve(values.size());
    for (const std::string& value : values) {
        // Without a colon, find gives npos and substr takes the whole value, so a bare "re" is
        // kept, while "a:b" becomes "WC::a:b".
        const std::string_view kind = std::string_view(value).substr(0, value.find(':'));
        if (text::equal_ascii_folded(kind, "re") || text::equal_ascii_folded(kind, "wc"))
            patterns.push_back(value);
        else
            patterns.push_back("WC::" + value);
    }
    return patterns;
}

std::optional<std::string> exclude_error(std::string_view value) {
    const std::size_t colon = value.find(':');
    const std::string_view kind = value.substr(0, colon);
    if (!text::equal_ascii_folded(kind, "re") && !text::equal_ascii_folded(kind, "wc")) return std::nullopt;
    // An empty option part passes: "RE::x" has colons at 2 and 3, but "re:x" has none after 2.
    if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    std::string error = "bad pattern '";
    error.append(value).append("': --exclude takes WC:{options}:{wildcard}, RE:{options}:{regular expression} or a "
                               "wildcard alone, and this value has ");
    // In the else branch colon + 1 is at most the length, so "re:" yields an empty rest and substr
    // cannot throw.
    if (colon == std::string_view::npos)
        error.append("no ':' (as a wildcard of these letters: WC::").append(value).append(")");
    else
        error.append("one ':' (with no option: ").append(kind).append("::").append(value.substr(colon + 1)).append(")");
    return error;
}

}  // namespace quorbel::cli
