#include "crawl/patterns.hpp"

#include <re2/re2.h>

#include <optional>
#include <string>

#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::crawl {

namespace {

// The characters a wildcard writes with a backslash before them.
constexpr std::string_view ESCAPED = "\\.+*?()|[]{}^$#&-~";

// The kind of a "kind:options:body" text ("wc" or "re", lower-cased), its options and body;
// nothing for a text of the other form.
struct Parts {
    std::string kind;
    std::string_view options;
    std::string_view body;
};

std::optional<Parts> split_kind(std::string_view text) {
    if (text.find(':') != 2) return std::nullopt;
    const std::size_t second = text.find(':', 3);
    if (second == std::string_view::npos) return std::nullopt;
    std::string kind = text::ascii_lowered(text.substr(0, 2));
    if (kind != "wc" && kind != "re") return std::nullopt;
    return Parts{std::move(kind), text.substr(3, second - 3), text.substr(second + 1)};
}

}  // namespace

bool Pattern::matches(std::string_view text) const {
    // The engine matches no byte outside UTF-8, not even with ".": such a link is matched as
    // its text with U+FFFD in place of those bytes, as the wildcards write them.
    if (!quorbel_format::utf8::is_valid(text)) return RE2::FullMatch(quorbel_format::utf8::lossy(text), *regex_);
    return RE2::FullMatch(text, *regex_);
}

tl::expected<Pattern, std::string> compile_pattern(std::string_view text) {
    std::string expression;
    if (const auto parts = split_kind(text)) {
        if (parts->options.find_first_of("cC") == std::string_view::npos) expression = "(?i)";
        expression += "^(?:";
        expression += parts->kind == "re" ? std::string(parts->body) : wildcard_regex(parts->body);
        expression += ")$";
    } else {
        expression = "(?i)^" + wildcard_regex(text) + "$";
    }
    RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingUTF8);
    auto regex = std::make_shared<const re2::RE2>(expression, options);
    if (!regex->ok()) {
        return tl::unexpected("bad pattern '" + quorbel_format::utf8::lossy(text) + "': " + regex->error());
    }
    return Pattern(std::move(expression), std::move(regex));
}

std::string wildcard_regex(std::string_view wildcard) {
    std::string out;
    out.reserve(wildcard.size() * 2);
    for (std::size_t at = 0; at < wildcard.size();) {
        const auto one = quorbel_format::utf8::decode_one(wildcard, at);
        if (!one.valid) {
            out += quorbel_format::utf8::REPLACEMENT_TEXT;
        } else if (one.value == '*') {
            out += ".*";
        } else if (one.value == '?') {
            out += '.';
        } else {
            if (one.length == 1 && ESCAPED.find(wildcard[at]) != std::string_view::npos) out += '\\';
            out.append(wildcard.substr(at, one.length));
        }
        at += one.length;
    }
    return out;
}

}  // namespace quorbel::crawl
