/*
 * Matches a page's DOCTYPE against the public identifiers of HTML 4.01 and answers which
 * attributes an element may or must carry. The declaration is read word by word through a view
 * that shrinks from the front, so nothing is copied until the identifier is rebuilt with single
 * spaces for the comparison. The required attributes are worked out once from the element and
 * attribute tables, one list per element row; later queries filter by DTD and then index the lists
 * by the row's place.
 */
#include "lint/dtd.hpp"

#include <functional>
#include <string>

#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::lint::dtd {

namespace qf = quorbel_format;

namespace {

// The length of the white space character at the start of `text`, 0 when there is none.
std::size_t white_space_at(std::string_view text) {
    if (text.empty()) return 0;
    const qf::utf8::Decoded d = qf::utf8::decode_one(text, 0);
    return d.valid && text::is_white_space(d.value) ? d.length : 0;
}

std::string_view skip_white_space(std::string_view text) {
    while (const std::size_t n = white_space_at(text)) text.remove_prefix(n);
    return text;
}

// The length of the word at the start of `text`: up to white space or the end.
std::size_t word_length(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && white_space_at(text.substr(at)) == 0) {
        at += qf::utf8::decode_one(text, at).length;
    }
    return at;
}

}  // namespace

// `rest` must not begin with white space, or the word comes back empty. It is empty at the end of
// the text too: for `<!DOCTYPE html>` the third call in `identify_doctype` yields "" instead of
// PUBLIC, and the answer is OTHER_DOCTYPE.
std::string_view take_keyword(std::string_view& rest) {
    const std::string_view word = rest.substr(0, word_length(rest));
    rest = skip_white_space(rest.substr(word.size()));
    return word;
}

std::uint8_t identify_doctype(std::string_view declaration) {
    std::string_view rest = declaration;
    if (rest.starts_with("<!")) rest.remove_prefix(2);
    if (rest.ends_with('>')) rest.remove_suffix(1);
    rest = skip_white_space(rest);
    if (!text::equal_ascii_folded(take_keyword(rest), "DOCTYPE")) return NOT_A_DOCTYPE;
    if (!text::equal_ascii_folded(take_keyword(rest), "HTML")) return OTHER_DOCTYPE;
    // The emptiness test runs after the word is taken and guards `rest.front()` below.
    if (!text::equal_ascii_folded(take_keyword(rest), "PUBLIC") || rest.empty()) return OTHER_DOCTYPE;
    const char quote = rest.front();
    if (quote != '"' && quote != '\'') return OTHER_DOCTYPE;
    rest.remove_prefix(1);
    // Only the same quote closes the identifier, so the other kind may stand inside it. What
    // follows, such as a system identifier, is not read.
    const std::size_t close = rest.find(quote);
    if (close == std::string_view::npos) return OTHER_DOCTYPE;
    std::string_view identifier = rest.substr(0, close);

    std::string joined;
    for (identifier = skip_white_space(identifier); !identifier.empty();) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(take_keyword(identifier));
    }
    for (const DoctypeRow& row : HTML401_DOCTYPES) {
        if (text::equal_ascii_folded(joined, row.identifier)) return static_cast<std::uint8_t>(row.dtd);
    }
    return OTHER_DOCTYPE;
}

std::uint8_t attribute_level(std::span<const AttributeUse> uses, std::string_view element) {
    // 255 is both the start value and the answer when no use applies; matching uses of levels 2
    // and 1 give 1.
    std::uint8_t level = 255;
    for (const AttributeUse& use : uses) {
        if (use.applies_to(element) && use.level < level) level = use.level;
    }
    return level;
}

const RequiredLists& init_required_attributes() {
    static const RequiredLists lists = [] {
        RequiredLists built;
        for (std::size_t e = 0; e < HTML401_ELEMENTS.size(); ++e) {
            const std::string_view element = HTML401_ELEMENTS[e].name;
            for (const AttributeRow& attribute : HTML401_ATTRIBUTES) {
                for (const AttributeUse& use : attribute.uses()) {
                    if (use.required != 0 && use.applies_to(element)) {
                        built[e].push_back(attribute.name);
                        // One matching use is enough: without the break, an attribute with two of
                        // them would be listed twice.
                        break;
                    }
                }
            }
        }
        return built;
    }();
    return lists;
}

std::span<const std::string_view> required_attributes(const ElementRow& element, DtdKind dtd) {
    if (dtd == DtdKind::Strict && element.dtd != DtdKind::Strict) return {};
    if (dtd == DtdKind::Transitional && element.dtd == DtdKind::Frameset && element.name != "noframes") return {};
    // A row of the table is its own index; another is looked for by its name.
    const ElementRow* const rows = HTML401_ELEMENTS.data();
    // `std::less` orders even pointers to unrelated objects consistently, which the built-in `<`
    // does not promise. The subtraction below is done only for a row inside the table, where it is
    // defined.
    const bool in_table = std::less_equal<>()(rows, &element) && std::less<>()(&element, rows + HTML401_ELEMENTS.size());
    const std::optional<std::size_t> index =
        in_table ? std::optional<std::size_t>(static_cast<std::size_t>(&element - rows)) : element_index(element.name);
    if (!index) return {};
    // The span views a list with static lifetime, so it outlives the call.
    return init_required_attributes()[*index];
}

}  // namespace quorbel::lint::dtd
