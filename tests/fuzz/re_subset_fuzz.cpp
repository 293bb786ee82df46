// Link-pattern expressions searched in addresses: never a fault, the same answer from the
// cache on a second use, and answers that agree with two plain matchers written here:
// - a set-of-states walk that knows nothing of limits, for every answer that is not refused;
// - a plain recursive backtracker that counts its calls, under small limits, for the exact
//   answer, refusals included (the search stores failed states and must not change a thing).
//
// Input: a flag byte (bit 0 the C letter, bit 1 the O letter, bit 2 not-empty for the plain
// matchers), a byte of call limit (x 16) and one of depth limit for the second check, two
// bytes of pattern length, the pattern, then the address.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "css/pcre.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "text.hpp"

namespace quorbel::fuzz {

namespace {

namespace pcre = quorbel::css::pcre;

struct Plain {
    const pcre::Program& program;
    std::string_view address;
    bool not_empty;

    [[nodiscard]] std::uint8_t at(std::size_t k) const {
        const char c = address[k];
        return static_cast<std::uint8_t>((program.options & pcre::CASELESS) != 0 ? text::ascii_lower(c) : c);
    }
    [[nodiscard]] bool repeats_at(const pcre::Item& item, std::size_t k) const {
        if (k >= address.size()) return false;
        if (item.kind == pcre::ItemKind::StarAny || item.kind == pcre::ItemKind::QueryAny ||
            item.kind == pcre::ItemKind::Any) {
            return (program.options & pcre::DOTALL) != 0 || address[k] != '\n';
        }
        return at(k) == item.byte;
    }
    // The position after item i matched at k, or none.
    [[nodiscard]] std::optional<std::size_t> fixed(const pcre::Item& item, std::size_t k) const {
        if (item.kind == pcre::ItemKind::Any) return repeats_at(item, k) ? std::optional(k + 1) : std::nullopt;
        if (item.length > address.size() - k) return std::nullopt;
        for (std::size_t j = 0; j < item.length; ++j) {
            if (at(k + j) != static_cast<std::uint8_t>(program.literals[item.offset + j])) return std::nullopt;
        }
        return k + item.length;
    }

    // Whether some start has a match: every (item, position) state reachable from the start.
    [[nodiscard]] bool matches() const {
        const std::size_t n = address.size();
        const std::size_t items = program.items.size();
        const std::size_t last = (program.options & pcre::ANCHORED) != 0 ? 0 : n;
        for (std::size_t start = 0; start <= last; ++start) {
            std::vector<bool> seen((items + 1) * (n + 1), false);
            std::vector<std::pair<std::size_t, std::size_t>> todo = {{0, start}};
            seen[start] = true;
            auto reach = [&](std::size_t i, std::size_t k) {
                if (!seen[i * (n + 1) + k]) {
                    seen[i * (n + 1) + k] = true;
                    todo.emplace_back(i, k);
                }
            };
            while (!todo.empty()) {
                const auto [i, k] = todo.back();
                todo.pop_back();
                if (i == items) {
                    if (!(not_empty && k == start)) return true;
                    continue;
                }
                const pcre::Item& item = program.items[i];
                switch (item.kind) {
                case pcre::ItemKind::Literal:
                case pcre::ItemKind::Any:
                    if (const auto next = fixed(item, k)) reach(i + 1, *next);
                    break;
                case pcre::ItemKind::StarByte:
                case pcre::ItemKind::StarAny:
                    if (repeats_at(item, k)) reach(i, k + 1);
                    reach(i + 1, k);
                    break;
                default:
                    if (repeats_at(item, k)) reach(i + 1, k + 1);
                    reach(i + 1, k);
                    break;
                }
            }
        }
        return false;
    }

    // The backtracking search as the limits describe it, without stored states, trying the
    // start positions the program's facts leave; `most` is the most calls of one start.
    enum class Result : std::uint8_t { Match, Failed, Refused };
    [[nodiscard]] pcre::Answer search(pcre::Limits limits, std::uint32_t& most) const {
        most = 0;
        const std::size_t n = address.size();
        const std::size_t last = program.anchored ? 0 : n;
        for (std::size_t start = 0; start <= last; ++start) {
            if (!program.anchored && program.first_byte) {
                while (start < n && at(start) != *program.first_byte) ++start;
            } else if (!program.anchored && program.start_of_line && start > 0) {
                while (start < n && address[start - 1] != '\n') ++start;
            }
            if (program.required_byte) {
                std::size_t k = start + (program.first_byte ? 1 : 0);
                while (k < n && at(k) != *program.required_byte) ++k;
                if (k >= n) return pcre::Answer::NoMatch;
            }
            std::uint32_t calls = 0;
            const Result result = call(0, start, start, 1, calls, limits);
            most = std::max(most, calls);
            switch (result) {
            case Result::Match: return pcre::Answer::Match;
            case Result::Refused: return pcre::Answer::Refused;
            case Result::Failed: break;
            }
        }
        return pcre::Answer::NoMatch;
    }
    // Recursion bounded by the depth limit.
    [[nodiscard]] Result call(std::size_t i, std::size_t k, std::size_t start, std::uint32_t depth,
                              std::uint32_t& calls, pcre::Limits limits) const {
        if (++calls > limits.calls || depth >= limits.depth) return Result::Refused;
        for (; i < program.items.size(); ++i) {
            const pcre::Item& item = program.items[i];
            if (item.kind == pcre::ItemKind::Literal || item.kind == pcre::ItemKind::Any) {
                const auto next = fixed(item, k);
                if (!next) return Result::Failed;
                k = *next;
                continue;
            }
            std::size_t most = 0;
            const bool star = item.kind == pcre::ItemKind::StarByte || item.kind == pcre::ItemKind::StarAny;
            while ((star || most == 0) && repeats_at(item, k + most)) ++most;
            for (std::size_t count = most + 1; count-- > 0;) {
                const Result r = call(i + 1, k + count, start, depth + 1, calls, limits);
                if (r != Result::Failed) return r;
            }
            return Result::Failed;
        }
        return not_empty && k == start ? Result::Failed : Result::Match;
    }
};

}  // namespace

void re_subset(quorbel_format::ByteView data) {
    Input in(data);
    const auto flags = in.take(1);
    const auto calls = static_cast<std::uint32_t>(in.take(1) * 16 + 1);
    const auto depth = static_cast<std::uint32_t>(in.take(1) % 24 + 1);
    const auto length = static_cast<std::size_t>(in.take(2));
    const quorbel_format::ByteView rest = in.rest();
    const quorbel_format::ByteView pattern_bytes = rest.first(std::min(length, rest.size()));
    const quorbel_format::ByteView address_bytes = rest.subspan(pattern_bytes.size());
    const std::string_view pattern = as_text(pattern_bytes);
    const std::string_view address = as_text(address_bytes);
    const bool c_flag = (flags & 1) != 0;
    const bool o_flag = (flags & 2) != 0;

    pcre::PatternCache cache;
    const pcre::Answer first = pcre::exec_cached(cache, pattern_bytes, c_flag, o_flag, address_bytes);
    require(cache.compilations() == 1, "one expression compiled");
    require(pcre::exec_cached(cache, pattern_bytes, c_flag, o_flag, address_bytes) == first,
            "the same answer from the cache");
    require(cache.compilations() == 1, "a second use compiles nothing");

    const pcre::Expression expression = pcre::read_expression(pattern, c_flag, o_flag);
    const pcre::Compiled& compiled = cache.entry(expression.text, expression.compile_options);
    const auto* program = std::get_if<pcre::Program>(&compiled);
    if (program == nullptr) {
        const bool refused = std::holds_alternative<pcre::Refusal>(compiled);
        require(first == (refused ? pcre::Answer::Refused : pcre::Answer::NoMatch),
                "a refusal refuses, a standard error never matches");
        return;
    }
    require(program->size <= pcre::MAX_PROGRAM_SIZE, "a program within its size");

    const Plain plain{*program, address, (flags & 4) != 0};
    const std::uint32_t search_options = plain.not_empty ? pcre::NOTEMPTY : 0;
    const std::size_t work = (program->items.size() + 1) * (address.size() + 1) * (address.size() + 1);
    if (work <= 4'000'000) {
        const pcre::Answer full = pcre::search(*program, address, search_options, cache.scratch());
        require(full == pcre::Answer::Refused || (full == pcre::Answer::Match) == plain.matches(),
                "the answer of the set-of-states walk");
    }
    // Under the limits given, then, when the plain search ended within them, under a call limit
    // of exactly the calls it needed and of one call less.
    std::uint32_t most = 0;
    const pcre::Answer expected = plain.search({calls, depth}, most);
    require(pcre::search(*program, address, search_options, cache.scratch(), {calls, depth}) == expected,
            "the answer of the plain backtracker under the same limits");
    if (expected != pcre::Answer::Refused && most > 0) {
        require(pcre::search(*program, address, search_options, cache.scratch(), {most, depth}) == expected,
                "the same answer with just the calls needed");
        require(pcre::search(*program, address, search_options, cache.scratch(), {most - 1, depth}) ==
                    pcre::Answer::Refused,
                "refused with one call less than needed");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(re_subset)
