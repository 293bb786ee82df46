#pragma once
// Link patterns, the texts of a list's Exclude entries: "kind:letters:pattern", where the kind
// is WC (a wildcard, matched here) or RE (an expression of the supported regular-expression
// subset, css::pcre), both compared without ASCII case, and the letters C (keep case) and O
// (an RE pattern may be written /expression/letters), any case, other letters ignored.
//
// Matching holds no state but the expression cache the caller passes in; an answer is match,
// no match, or a failure code.

#include <cstdint>

#include <tl/expected.hpp>

#include "css/pcre.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css::builder {

// Failures of a pattern text.
inline constexpr std::uint32_t E_PATTERN_KIND = 0x80180002;  // the first ":" is not the third
                                                             // byte, or the kind is not WC or RE
inline constexpr std::uint32_t E_PATTERN_UNENDED = 0x80180003;  // no second ":"
// -2: an RE expression, or its search of an address, outside the supported subset.
inline constexpr std::uint32_t E_PATTERN_REFUSED = 0xFFFFFFFE;

// The refusal that a conversion ends with when a pattern answers E_PATTERN_REFUSED.
[[nodiscard]] quorbel_format::PortRefusal pattern_refusal();

// Whether the pattern text matches the address, or E_PATTERN_KIND, E_PATTERN_UNENDED or
// E_PATTERN_REFUSED. An empty text, and an empty pattern after the second ":", never match.
// An RE expression that the full engine would reject with a compile error (a standard error,
// carried as 0x80180001 by the converter) never matches.
[[nodiscard]] tl::expected<bool, std::uint32_t> match_link_pattern(quorbel_format::ByteView text,
                                                                   quorbel_format::ByteView address,
                                                                   pcre::PatternCache& cache);

// Whether the wildcard matches somewhere in the address: its segments between "*" occur in
// the address in order without overlapping, nothing tying the first to the start or the last
// to the end; "?" matches any one byte, other bytes match themselves, A-Z and a-z together
// unless `keep_case`. A pattern without segments ("", "*", "***") matches every address.
[[nodiscard]] bool match_wildcard(quorbel_format::ByteView pattern, bool keep_case, quorbel_format::ByteView address);

// What the link filter answers for an address: it passes, or the Exclude list leaves it out.
enum class LinkFilter : std::uint8_t { Pass, Excluded };
using FilterAnswer = tl::expected<LinkFilter, std::uint32_t>;

// The filter's answer as one number, where a caller keeps it so: pass 0, excluded
// FILTER_EXCLUDED, a failure its code.
inline constexpr std::uint32_t FILTER_EXCLUDED = 256;
[[nodiscard]] inline std::uint32_t filter_code(const FilterAnswer& answer) {
    if (!answer) return answer.error();
    return *answer == LinkFilter::Excluded ? FILTER_EXCLUDED : 0;
}

}  // namespace quorbel::css::builder
