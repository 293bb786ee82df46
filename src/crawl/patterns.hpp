#pragma once
// The Exclude patterns of a walk: a pattern text compiled into a regular expression that must
// match a whole link, and the translation of the wildcard form.
//
// A pattern text is either "kind:options:body", where the kind is "wc" (a wildcard) or "re" (a
// regular expression) in any letter case and the first ":" is the third character, or a
// wildcard as a whole. A "c" or "C" among the options makes the pattern case-sensitive; every
// other option is ignored; without it letter case is ignored.
//
// Matching runs in time linear in the link (no backtracking), whatever the expression. A
// compiled pattern is immutable, cheap to copy (its copies share the expression) and safe to
// match on several threads at once.

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace re2 {
class RE2;
}

namespace quorbel::crawl {

// A compiled Exclude pattern.
class Pattern {
public:
    // Whether the expression matches the whole text (read as UTF-8, each byte that is not part
    // of a UTF-8 character as U+FFFD).
    [[nodiscard]] bool matches(std::string_view text) const;

    // The expression compiled ("(?i)^(?:.*\.gif)$").
    [[nodiscard]] const std::string& expression() const { return expression_; }

private:
    friend tl::expected<Pattern, std::string> compile_pattern(std::string_view text);
    Pattern(std::string expression, std::shared_ptr<const re2::RE2> regex)
        : expression_(std::move(expression)), regex_(std::move(regex)) {}

    std::string expression_;
    std::shared_ptr<const re2::RE2> regex_;
};

// The pattern text compiled, or the error "bad pattern '{text}': {the engine's message}".
// A wildcard text: "(?i)^" + wildcard_regex(text) + "$". A kind: "(?i)" unless the options
// hold "c" or "C", then "^(?:" + body + ")$", the body translated for "wc".
[[nodiscard]] tl::expected<Pattern, std::string> compile_pattern(std::string_view text);

// A wildcard as a regular expression, character by character: "*" is ".*", "?" is ".", each of
// \ . + ( ) | [ ] { } ^ $ # & - ~ takes a backslash before it, every other character is written
// as it is. A byte that is not part of a UTF-8 character is written U+FFFD, so the answer is
// always valid UTF-8 and always compiles.
[[nodiscard]] std::string wildcard_regex(std::string_view wildcard);

}  // namespace quorbel::crawl
