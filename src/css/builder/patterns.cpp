#include "css/builder/patterns.hpp"

#include <array>
#include <cstring>
#include <optional>

#include "text.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

namespace {

constexpr std::uint8_t COLON = ':';
constexpr std::uint8_t STAR = '*';
constexpr std::uint8_t ANY = '?';

[[nodiscard]] std::uint8_t fold(std::uint8_t b) {
    return static_cast<std::uint8_t>(text::ascii_lower(static_cast<char>(b)));
}

[[nodiscard]] bool is_letter(std::uint8_t b) { return fold(b) != b || (b >= 'a' && b <= 'z'); }

[[nodiscard]] std::optional<std::size_t> find_byte(qf::ByteView bytes, std::uint8_t byte, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] == byte) return i;
    }
    return std::nullopt;
}

// The positions of one byte in the address, in rising order from a starting position: the
// byte itself, or both cases of a letter when case is folded. Each form's last position found
// is kept while it lies ahead, so a walk over the whole address scans it once per form.
class ByteScan {
public:
    ByteScan(qf::ByteView address, std::uint8_t byte, bool fold_case) : address_(address) {
        forms_[0] = byte;
        if (fold_case && is_letter(byte)) {
            forms_[0] = fold(byte);
            forms_[1] = static_cast<std::uint8_t>(forms_[0] - 0x20);
            count_ = 2;
        }
    }

    // The first position at or after `from` holding one of the forms; none past the end.
    // `from` never goes back between calls.
    [[nodiscard]] std::optional<std::size_t> next(std::size_t from) {
        std::optional<std::size_t> best;
        for (std::size_t f = 0; f < count_; ++f) {
            if (!searched_[f] || (ahead_[f] && *ahead_[f] < from)) {
                ahead_[f] = search(forms_[f], from);
                searched_[f] = true;
            }
            if (ahead_[f] && (!best || *ahead_[f] < *best)) best = ahead_[f];
        }
        return best;
    }

private:
    [[nodiscard]] std::optional<std::size_t> search(std::uint8_t byte, std::size_t from) const {
        if (from >= address_.size()) return std::nullopt;
        const void* hit = std::memchr(address_.data() + from, byte, address_.size() - from);
        if (hit == nullptr) return std::nullopt;
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - address_.data());
    }

    qf::ByteView address_;
    std::array<std::uint8_t, 2> forms_{};
    std::size_t count_ = 1;
    std::array<bool, 2> searched_{};
    std::array<std::optional<std::size_t>, 2> ahead_{};
};

// The earliest position at or after `from` where the segment (no "*" in it) matches.
[[nodiscard]] std::optional<std::size_t> find_segment(qf::ByteView segment, bool keep_case, qf::ByteView address,
                                                      std::size_t from) {
    if (from > address.size() || segment.size() > address.size() - from) return std::nullopt;
    const std::size_t last_start = address.size() - segment.size();
    auto equal = [keep_case](std::uint8_t p, std::uint8_t a) {
        return p == ANY || p == a || (!keep_case && fold(p) == fold(a));
    };

    // Candidates come from the segment's first fixed byte; a segment of "?" alone fits at once.
    std::size_t fixed = 0;
    while (fixed < segment.size() && segment[fixed] == ANY) ++fixed;
    if (fixed == segment.size()) return from;

    ByteScan scan(address, segment[fixed], !keep_case);
    for (std::size_t start = from; start <= last_start;) {
        const auto hit = scan.next(start + fixed);
        if (!hit || *hit - fixed > last_start) return std::nullopt;
        start = *hit - fixed;
        std::size_t i = 0;
        while (i < segment.size() && equal(segment[i], address[start + i])) ++i;
        if (i == segment.size()) return start;
        ++start;
    }
    return std::nullopt;
}

}  // namespace

qf::PortRefusal pattern_refusal() {
    return {"FUN_100303e0",
            "a link pattern RE:: reached by the filter FUN_100150f0 outside the ported PCRE subset (literals, '.', "
            "greedy '?' and '*'; pcre_compile FUN_1003fcd0, pcre_exec FUN_100423d0)"};
}

// Each segment is placed at its earliest match after the end of the one before, and a missing
// segment ends the search. Trying later places for an earlier segment (the backtracking search
// the converter runs) cannot help: it only leaves a shorter rest of the address for the
// segments after it, so the answers are the same. This costs O(address x pattern), where the
// backtracking costs the address length to the power of the number of segments: *a*a*a*a*b
// against a long run of "a" would run for hours.
bool match_wildcard(qf::ByteView pattern, bool keep_case, qf::ByteView address) {
    std::size_t at = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == STAR) {
            ++i;
            continue;
        }
        const std::size_t end = find_byte(pattern, STAR, i).value_or(pattern.size());
        const qf::ByteView segment = pattern.subspan(i, end - i);
        const auto found = find_segment(segment, keep_case, address, at);
        if (!found) return false;
        at = *found + segment.size();
        i = end;
    }
    return true;
}

tl::expected<bool, std::uint32_t> match_link_pattern(qf::ByteView text, qf::ByteView address,
                                                     pcre::PatternCache& cache) {
    if (text.empty()) return false;
    if (find_byte(text, COLON, 0) != std::size_t{2}) return tl::unexpected(E_PATTERN_KIND);
    const std::string_view kind(reinterpret_cast<const char*>(text.data()), 2);
    const bool wildcard = text::equal_ascii_folded(kind, "WC");
    if (!wildcard && !text::equal_ascii_folded(kind, "RE")) return tl::unexpected(E_PATTERN_KIND);

    const auto second = find_byte(text, COLON, 3);
    if (!second) return tl::unexpected(E_PATTERN_UNENDED);
    bool keep_case = false;
    bool slashed = false;
    for (std::size_t i = 3; i < *second; ++i) {
        const std::uint8_t letter = fold(text[i]);
        keep_case = keep_case || letter == 'c';
        slashed = slashed || letter == 'o';
    }

    const qf::ByteView pattern = text.subspan(*second + 1);
    if (pattern.empty()) return false;
    if (wildcard) return match_wildcard(pattern, keep_case, address);
    switch (pcre::exec_cached(cache, pattern, keep_case, slashed, address)) {
    case pcre::Answer::Match: return true;
    case pcre::Answer::NoMatch: return false;
    case pcre::Answer::Refused: break;
    }
    return tl::unexpected(E_PATTERN_REFUSED);
}

}  // namespace quorbel::css::builder
