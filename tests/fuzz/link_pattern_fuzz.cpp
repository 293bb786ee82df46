// Link patterns read and matched: never a fault, a failure only for a text that is not
// "WC:" or "RE:" (any case), letters and a second ":", the wildcard answer of a WC text that of
// its pattern alone, and every wildcard answer that of a plain table walk written here (the
// pattern with a "*" at both ends matched against the whole address, byte by byte).
//
// Input: a flag byte (bit 0: the wildcard is matched keeping case), two bytes of text length,
// the text, then the address. The text goes through match_link_pattern, and as a bare
// wildcard through match_wildcard.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "css/builder/patterns.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "text.hpp"

namespace quorbel::fuzz {

namespace {

namespace builder = quorbel::css::builder;

// Whether "*" + pattern + "*" matches the whole address: one row of the table of (pattern
// prefix, address prefix) pairs at a time.
[[nodiscard]] bool table_walk(std::string_view pattern, bool keep_case, std::string_view address) {
    auto same = [keep_case](char p, char a) {
        return p == '?' || p == a || (!keep_case && text::ascii_lower(p) == text::ascii_lower(a));
    };
    // Row 0: the leading "*" matches every prefix.
    std::vector<bool> row(address.size() + 1, true);
    for (const char p : pattern) {
        std::vector<bool> next(address.size() + 1, false);
        for (std::size_t j = 0; j <= address.size(); ++j) {
            if (p == '*') {
                next[j] = row[j] || (j > 0 && next[j - 1]);
            } else if (j > 0) {
                next[j] = row[j - 1] && same(p, address[j - 1]);
            }
        }
        row = std::move(next);
    }
    // The trailing "*".
    return std::find(row.begin(), row.end(), true) != row.end();
}

}  // namespace

void link_pattern(quorbel_format::ByteView data) {
    Input in(data);
    const bool keep_case = (in.take(1) & 1) != 0;
    const auto length = static_cast<std::size_t>(in.take(2));
    const quorbel_format::ByteView rest = in.rest();
    const quorbel_format::ByteView text_bytes = rest.first(std::min(length, rest.size()));
    const quorbel_format::ByteView address_bytes = rest.subspan(text_bytes.size());
    const std::string_view pattern_text = as_text(text_bytes);
    const std::string_view address = as_text(address_bytes);

    css::pcre::PatternCache cache;
    const auto answer = builder::match_link_pattern(text_bytes, address_bytes, cache);

    const bool kind_ok = pattern_text.size() >= 3 && pattern_text.find(':') == 2 &&
                         (text::equal_ascii_folded(pattern_text.substr(0, 2), "wc") ||
                          text::equal_ascii_folded(pattern_text.substr(0, 2), "re"));
    const std::size_t second = pattern_text.find(':', 3);
    if (pattern_text.empty()) {
        require(answer && !*answer, "an empty text never matches");
    } else if (!kind_ok) {
        require(!answer && answer.error() == builder::E_PATTERN_KIND, "a bad kind answers 0x80180002");
    } else if (second == std::string_view::npos) {
        require(!answer && answer.error() == builder::E_PATTERN_UNENDED, "no second colon answers 0x80180003");
    } else if (text::equal_ascii_folded(pattern_text.substr(0, 2), "wc")) {
        const std::string_view letters = pattern_text.substr(3, second - 3);
        const bool c = letters.find_first_of("cC") != std::string_view::npos;
        const std::string_view pattern = pattern_text.substr(second + 1);
        require(answer.has_value(), "a wildcard never fails");
        require(*answer == (!pattern.empty() && builder::match_wildcard(quorbel_format::as_bytes(pattern), c,
                                                                         address_bytes)),
                "a WC text answers as its wildcard, an empty one never matches");
    } else {
        require(answer || answer.error() == builder::E_PATTERN_REFUSED, "an RE text fails only as refused");
    }

    const bool matched = builder::match_wildcard(text_bytes, keep_case, address_bytes);
    if ((pattern_text.size() + 1) * (address.size() + 1) <= 4'000'000) {
        require(matched == table_walk(pattern_text, keep_case, address), "the answer of the table walk");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(link_pattern)
