#include "request.hpp"

#include "text.hpp"

namespace quorbel::cli {

std::vector<std::string> exclude_patterns(const std::vector<std::string>& values) {
    std::vector<std::string> patterns;
    patterns.reserve(values.size());
    for (const std::string& value : values) {
        const std::string_view kind = std::string_view(value).substr(0, value.find(':'));
        if (text::equal_ascii_folded(kind, "re") || text::equal_ascii_folded(kind, "wc"))
            patterns.push_back(value);
        else
            patterns.push_back("WC::" + value);
    }
    return patterns;
}

}  // namespace quorbel::cli
