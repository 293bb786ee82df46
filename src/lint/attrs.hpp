#pragma once
// The attributes of HTML 4.01: their lookup by name, the judging of one start tag's attribute
// values against the value types of the DTDs (`check_values`, H0310 and H0320 to H0323), and
// the two passes of a page over the start tags the markup checker recorded: the names of the
// attributes against the DTDs (H0301 to H0305), then their values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lint/checkers.hpp"
#include "lint/html401.hpp"
#include "lint/page_report.hpp"
#include "lint_pos.hpp"

namespace quorbel::lint::attrs {

// The row of HTML401_ATTRIBUTES named `name` (ASCII case ignored), or nullptr. No attribute has
// a name longer than 16 bytes.
[[nodiscard]] const AttributeRow* find_attribute(std::string_view name);

// The name of a DTD in diagnostics: "HTML 4.01 Strict", "HTML 4.01 Transitional" or
// "HTML 4.01 Frameset".
[[nodiscard]] std::string_view dtd_name(DtdKind dtd);

// A value without the TAB, LF, FF, CR and space characters at both ends.
[[nodiscard]] std::string_view trim_value(std::string_view value);

// A value as messages show it: whole up to 40 characters (of UTF-8 text), else its first 40
// characters and "…".
[[nodiscard]] std::string shown_value(std::string_view value);

// The number types of attribute values.
enum class NumberType : std::uint8_t { Number, Pixels, Length, MultiLength, MultiLengths };

// Whether a value has the form of a number type: NUMBER and pixels one or more ASCII digits; a
// length the same with one '%' allowed at the end; a multi-length also digits (or none) and
// '*'; a list of multi-lengths those separated by commas, each piece trimmed and none empty.
[[nodiscard]] bool number_form(NumberType type, std::string_view value);

// Whether a text is an ID or NAME token: an ASCII letter, then ASCII letters, digits, '-',
// '_', ':' or '.'.
[[nodiscard]] bool is_name_token(std::string_view text);

// Where the ids and anchor names of a page were first given, by their value with ASCII letters
// lowered. Ids and the names of `a` elements share the one table.
struct AnchorEntry {
    std::uint64_t offset = 0;     // the value's start
    bool is_id = true;            // given by `id`, else by the `name` of an `a`
    std::string_view element;     // the element's name, as HTML401_ELEMENTS writes it
    std::string value;            // trimmed, as written
    std::uint64_t tag_offset = 0;  // the '<' of its tag
};
using Anchors = std::unordered_map<std::string, AnchorEntry>;

// What `check_values` judges one start tag with.
struct ValueContext {
    const ElementRow* element;  // its row of HTML401_ELEMENTS
    DtdKind dtd;
    const lint_pos::LineIndex& page;  // the values are decoded from this text
    PageReport& report;
    Anchors& anchors;  // kept from tag to tag for the whole page
    // The id or anchor name (lowered) this tag was already reported for; reset for each tag.
    std::optional<std::string> tag_value;
    std::uint64_t tag_offset = 0;  // the '<' of the tag
};

// Judges the values of one start tag's attributes: each name judged once (its first
// occurrence), attributes unknown to HTML 4.01 or not declared on the element under the DTD
// skipped, as are values missing, unclosed, empty without quotes or holding '&'. Reports into
// the context's report, notes the tag's id and anchor name in its anchors table. The names are
// read from `html`, the checker that recorded the attributes.
void check_values(const HtmlChecker& html, std::span<const TokenAttribute> attributes, ValueContext& context);

// The first occurrence of each attribute name of a tag (ASCII case ignored): a few names are
// compared one with another, more go through a table of the lowered names. Give the names of
// one tag in order, from the first.
class RepeatedNames {
public:
    static constexpr std::size_t FEW = 16;

    // Starts a tag of `count` attributes.
    void start(std::size_t count) {
        count_ = count;
        seen_.clear();
    }
    // Whether attribute `index` of the tag, recorded by `html`, is the first of its name.
    [[nodiscard]] bool first(const HtmlChecker& html, std::span<const TokenAttribute> attributes, std::size_t index);

private:
    std::size_t count_ = 0;
    std::unordered_set<std::string> seen_;
};

// The attribute pass over the start tags the markup checker recorded on its page: the names
// against the tables and the declared DTD (H0301 to H0305), appended to `list` in the order of
// their positions. Nothing when no text was read.
void attribute_pass(const HtmlChecker& html, std::vector<Diagnostic>& list);

// The value pass over the same tags: `check_values` on each, with one anchors table for the
// page, appended to `list` in the order of their positions.
void value_pass(const HtmlChecker& html, std::vector<Diagnostic>& list);

// `attribute_pass` and then `value_pass`, the attributes of each tag looked up once for both.
void attribute_passes(const HtmlChecker& html, std::vector<Diagnostic>& list);

}  // namespace quorbel::lint::attrs
