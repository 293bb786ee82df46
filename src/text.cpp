/*
 * Maps the case of UTF-8 text, replaces or escapes its control characters, trims white space and
 * tells whether two words differ by one small edit. Case mapping walks the text character by
 * character, looks first for a mapping to several characters and then searches a table of code
 * point runs. Those searches rely on sorted tables, which is checked at compile time.
 */
#include "text.hpp"

#include <algorithm>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "text/lower_table.hpp"
#include "text/upper_table.hpp"

namespace quorbel::text {

namespace {

// Each run must end before the next one starts, because the lookup examines a single run and would
// miss a mapping held by an overlapping one.
constexpr bool runs_sorted() {
    for (std::size_t i = 0; i < LOWER_RUNS.size(); ++i) {
        if (LOWER_RUNS[i].first > LOWER_RUNS[i].last) return false;
        if (i > 0 && LOWER_RUNS[i - 1].last >= LOWER_RUNS[i].first) return false;
    }
    return true;
}
static_assert(runs_sorted(), "the lower-case runs are sorted and do not overlap");

constexpr bool upper_sorted() {
    for (std::size_t i = 0; i < UPPER_RUNS.size(); ++i) {
        if (UPPER_RUNS[i].first > UPPER_RUNS[i].last) return false;
        if (i > 0 && UPPER_RUNS[i - 1].last >= UPPER_RUNS[i].first) return false;
    }
    // to_upper finds the longer mappings by binary search, so they must ascend without duplicates.
    // to_lower scans its own list from the start and needs no such order.
    for (std::size_t i = 1; i < UPPER_MULTI.size(); ++i)
        if (UPPER_MULTI[i - 1].code_point >= UPPER_MULTI[i].code_point) return false;
    return true;
}
static_assert(upper_sorted(), "the upper-case runs are sorted and do not overlap, the longer mappings sorted");

// The upper case of one code point that maps to one code point (itself when it has none).
char32_t upper_one(char32_t c) {
    // The search finds the first run that starts after c, so the run before it is the only one
    // that can hold c; at the first run there is none before it.
    auto it = std::upper_bound(UPPER_RUNS.begin(), UPPER_RUNS.end(), c,
                               [](char32_t value, const UpperRun& run) { return value < run.first; });
    if (it == UPPER_RUNS.begin()) return c;
    const UpperRun& run = *std::prev(it);
    // A stride above 1 maps only some code points of a run: with the stride 2 from 0x101, 0x103 is
    // mapped and 0x102 stays as it is.
    if (c > run.last || (c - run.first) % run.stride != 0) return c;
    // The delta can be negative, so the sum is formed in a signed type wide enough for both.
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

}  // namespace

char32_t to_lower(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    // The last run that starts at or before c.
    auto it = std::upper_bound(LOWER_RUNS.begin(), LOWER_RUNS.end(), c,
                               [](char32_t value, const LowerRun& run) { return value < run.first; });
    if (it == LOWER_RUNS.begin()) return c;
    const LowerRun& run = *std::prev(it);
    if (c > run.last || (c - run.first) % run.stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

namespace {

// The text mapped character by character: ASCII bytes by `ascii`, any other character by
// `other` (which appends its mapping); bytes that are not UTF-8 each as U+FFFD.
template <class Ascii, class Other>
std::string map_characters(std::string_view text, Ascii ascii, Other other) {
    std::string out;
    // The size is only a first estimate, since a mapping can take more or fewer bytes than its
    // source.
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out.push_back(ascii(static_cast<char>(byte)));
            ++at;
            continue;
        }
        const quorbel_format::utf8::Decoded d = quorbel_format::utf8::decode_one(text, at);
        // The loop advances by the decoded length alone, so it relies on that being at least 1 for
        // malformed bytes too.
        at += d.length;
        other(out, d.value);
    }
    return out;
}

}  // namespace

std::string controls_replaced(std::string_view text, bool keep_lines) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto b = static_cast<unsigned char>(text[at]);
        // A carriage return is not among the kept characters and is replaced even when lines are
        // kept.
        const bool kept = keep_lines && (b == '\n' || b == '\t');
        if ((b < 0x20 && !kept) || b == 0x7F) {
            // The text is handled as bytes here without decoding, so malformed UTF-8 that is not a
            // control passes through unchanged.
            out += quorbel_format::utf8::REPLACEMENT_TEXT;
        } else if (b == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
            out += quorbel_format::utf8::REPLACEMENT_TEXT;  // U+0080 to U+009F
            // The second byte belongs to the same character; without this step it would be copied
            // after the replacement as a stray byte.
            ++at;
        } else {
            out.push_back(text[at]);
        }
    }
    return out;
}

std::string controls_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_controls_escaped(out, text);
    return out;
}

void append_controls_escaped(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    const auto escape = [&out](std::uint32_t code) {
        switch (code) {
            case '\t': out += "\\t"; return;
            case '\n': out += "\\n"; return;
            case '\r': out += "\\r"; return;
            default:
                out += "\\u00";
                out.push_back(HEX[code >> 4]);
                out.push_back(HEX[code & 0xF]);
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                escape(b);
            else
                out.push_back(text[at]);
            ++at;
            continue;
        }
        const quorbel_format::utf8::Decoded d = quorbel_format::utf8::decode_one(text, at);
        // Validity is tested first: a malformed byte decodes as U+FFFD, which would pass the range
        // test below and have its raw bytes copied.
        if (!d.valid)
            out += quorbel_format::utf8::REPLACEMENT_TEXT;
        else if (d.value <= 0x9F)
            escape(d.value);  // U+0080 to U+009F
        else
            out.append(text.substr(at, d.length));
        at += d.length;
    }
}

std::string to_lower(std::string_view text) {
    return map_characters(text, ascii_lower, [](std::string& out, char32_t c) {
        // The longer mappings go first because the lookup of a single code point can return only
        // one.
        const auto multi =
            std::find_if(LOWER_MULTI.begin(), LOWER_MULTI.end(), [&](const LowerMulti& m) { return m.code_point == c; });
        if (multi != LOWER_MULTI.end()) {
            out.append(multi->lower);
        } else {
            quorbel_format::mbcs::append_utf8(out, to_lower(c));
        }
    });
}

std::string to_upper(std::string_view text) {
    return map_characters(
        text, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; },
        [](std::string& out, char32_t c) {
            const auto multi = std::lower_bound(UPPER_MULTI.begin(), UPPER_MULTI.end(), c,
                                                [](const UpperMulti& m, char32_t value) { return m.code_point < value; });
            // The search gives the first entry not below c, which may be a later code point, so
            // equality is still to be tested.
            if (multi != UPPER_MULTI.end() && multi->code_point == c) {
                out.append(multi->upper);
            } else {
                quorbel_format::mbcs::append_utf8(out, upper_one(c));
            }
        });
}

// The result is a view into the given text, so it is valid only as long as that text's bytes are;
// it is empty when there is nothing but white space.
std::string_view trim(std::string_view text) {
    namespace utf8 = quorbel_format::utf8;
    // The character at `at` and its length; a byte that is not UTF-8 decodes as U+FFFD.
    auto next = [&](std::size_t at) -> utf8::Decoded {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) return {byte, 1, true};
        return utf8::decode_one(text, at);
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const utf8::Decoded d = next(begin);
        if (!is_white_space(d.value)) break;
        begin += d.length;
    }
    // A text that ends in an ASCII character ends there or in the white space before it: a
    // byte under 0x80 is a character of its own in any bytes.
    std::size_t end = text.size();
    // Going backwards works only over ASCII, as a byte from 0x80 up may be the tail of a longer
    // character. The loop stops there and leaves the rest to the forward walk.
    while (end > begin && static_cast<unsigned char>(text[end - 1]) < 0x80) {
        if (!is_white_space(static_cast<unsigned char>(text[end - 1]))) return text.substr(begin, end - begin);
        --end;
    }
    // Otherwise walk on once, remembering where the last character that is not white space ends.
    end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const utf8::Decoded d = next(at);
        at += d.length;
        // For é followed by two spaces, end is set just after é and the spaces leave it there.
        if (!is_white_space(d.value)) end = at;
    }
    return text.substr(begin, end - begin);
}

// Compares bytes, not characters, so replacing e by é counts as more than one edit. Equal texts
// answer false.
bool one_edit_apart(std::string_view a, std::string_view b) {
    // With the shorter text in a, a removed letter becomes the same case as an added one.
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1 || a == b) return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    if (a.size() == b.size()) {
        if (a.substr(i + 1) == b.substr(i + 1)) return true;  // one letter changed
        // Two neighbouring letters swapped also count as one edit: form and from first differ at
        // index 1, the letters at 1 and 2 match crosswise, and the rest is equal.
        return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
    }
    // Skipping the extra letter of b must make the rests equal: colr and color part at index 3,
    // and both go on with r. When a is a prefix of b, both rests are empty.
    return a.substr(i) == b.substr(i + 1);  // one letter added
}

}  // namespace quorbel::text
