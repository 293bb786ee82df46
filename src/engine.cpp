/*
 * Turns the text of an HTML attribute into a colour, a keyword number, a length or a plain number.
 * The readers share first_word, so blanks and the size cap are treated alike, and each then checks
 * the word by its own rules. No state is kept between calls. Unusable text gives an empty
 * optional, except that parse_length refuses a word it cannot read.
 */
#include "engine.hpp"

#include <algorithm>

#include "css/syntax/colours.hpp"
#include "lex.hpp"
#include "text.hpp"

namespace quorbel::engine {

static_assert(text::is_sorted_ascii_folded(ATTRIBUTE_VALUE_KEYWORDS));
// A keyword's index is its number less one: CENTER is 13 and sits at index 12. A row inserted in
// sorted order shifts the numbers after it, and these checks stop the build if a constant they
// cover was not moved too.
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::CENTER - 1].name == "center");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::SQUARE - 1].name == "square");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::CIRCLE - 1].name == "circle");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::DEFAULT - 1].name == "default");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::POLY - 1].name == "poly");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::RECT - 1].name == "rect");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::VSIDES - 1].name == "vsides");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::ALL - 1].name == "all");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::COLS - 1].name == "cols");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::GROUPS - 1].name == "groups");
static_assert(ATTRIBUTE_VALUE_KEYWORDS[word::ROWS - 1].name == "rows");

namespace {

bool blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::string_view first_word(std::string_view value) {
    std::size_t start = 0;
    while (start < value.size() && blank(value[start])) ++start;
    std::size_t end = start;
    while (end < value.size() && !blank(value[end])) ++end;
    // A value of blanks alone leaves start at the size, where substr gives an empty view instead
    // of throwing.
    return value.substr(start, std::min(end - start, ATTRIBUTE_WORD_MOST));
}

std::optional<std::uint32_t> attribute_colour(std::string_view value) {
    std::string_view word = first_word(value);
    if (const auto named = css::colour_name(word))
        return std::uint32_t{named->red} | std::uint32_t{named->green} << 8 | std::uint32_t{named->blue} << 16;
    if (word.size() < 6) return std::nullopt;
    // The loop needs six bytes, so a six-byte word keeps its `#`, which then fails as a digit.
    if (word.size() >= 7 && word[0] == '#') word.remove_prefix(1);
    std::uint32_t colour = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = lex::hex_digit(static_cast<unsigned char>(word[2 * i]));
        const int low = lex::hex_digit(static_cast<unsigned char>(word[2 * i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        // The first pair lands in the low byte: `#FF8000` gives 255, then 128 << 8, then 0, in all
        // 33023.
        colour |= static_cast<std::uint32_t>(high * 16 + low) << (8 * i);
    }
    return colour;
}

std::optional<std::uint32_t> attribute_keyword(std::string_view value) {
    const std::string_view w = first_word(value);
    if (w.empty()) return std::nullopt;
    const std::size_t i = text::index_ascii_folded(ATTRIBUTE_VALUE_KEYWORDS, w);
    if (i == ATTRIBUTE_VALUE_KEYWORDS.size()) return std::nullopt;
    return static_cast<std::uint32_t>(i + 1);
}

quorbel_format::ConvResult<std::optional<AttributeLength>> parse_length(std::string_view value, bool multi_lengths) {
    std::string_view w = first_word(value);
    if (w.empty()) return std::optional<AttributeLength>{};
    AttributeLength length;
    if (w.back() == '%') {
        length.percent = true;
        w.remove_suffix(1);
    } else if (w.back() == '*' && multi_lengths) {
        length.relative = true;
        w.remove_suffix(1);
    }
    // An empty rest passes, so `%` alone is a percentage; only one mark was removed, so `5%%` is
    // refused.
    if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return quorbel_format::refuse("FUN_10075c30", "a length with a unit, read by the string service slot +0x48");
    // An overflow reads as 4294967295, which parse_u32 leaves in the number.
    (void)lex::parse_u32(w, length.number);
    return length;
}

}  // namespace quorbel::engine

namespace quorbel::conv::image {

std::optional<std::uint32_t> attr_number(std::string_view value) {
    const std::string_view w = engine::first_word(value);
    // all_of is true for no characters, so the empty word needs its own test.
    if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t n = 0;
    (void)lex::parse_u32(w, n);
    return n;
}

}  // namespace quorbel::conv::image
