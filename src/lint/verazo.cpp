#include "lint/verazo.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "charset.hpp"
#include "dom/names.hpp"
#include "lint/page_report.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

// The elements the reference reader makes no node for.
constexpr std::array<std::string_view, 13> NODELESS_ELEMENTS = {
    "applet", "button", "fieldset", "form", "iframe", "isindex", "label",
    "legend", "noscript", "object", "optgroup", "param", "textarea",
};
// A name's first byte with bit 0x20 set is a lower-case letter only when the byte is that letter
// in either case: a start tag whose first byte gives another is none of these elements.
static_assert(std::all_of(NODELESS_ELEMENTS.begin(), NODELESS_ELEMENTS.end(),
                          [](std::string_view name) { return !name.empty() && name[0] >= 'a' && name[0] <= 'z'; }),
              "every element the reader makes no node for starts with a lower-case letter");

// The cause of an X0102 note names the element; for each element the reader makes no node for
// it is a fixed text, all of them one after the other in KEPT_NOWHERE_CAUSES.
constexpr std::string_view KEPT_NOWHERE_HEAD = "FUN_10077b10 stores an attribute on the node of its tag: <";
constexpr std::string_view KEPT_NOWHERE_TAIL = "> has none, so the attribute code (+0x860) stays 0";
constexpr std::size_t kept_nowhere_size(std::string_view element) {
    return KEPT_NOWHERE_HEAD.size() + element.size() + KEPT_NOWHERE_TAIL.size();
}
constexpr std::size_t KEPT_NOWHERE_BYTES = [] {
    std::size_t size = 0;
    for (const std::string_view element : NODELESS_ELEMENTS) size += kept_nowhere_size(element);
    return size;
}();
constexpr std::array<char, KEPT_NOWHERE_BYTES> KEPT_NOWHERE_CAUSES = [] {
    std::array<char, KEPT_NOWHERE_BYTES> out{};
    std::size_t at = 0;
    for (const std::string_view element : NODELESS_ELEMENTS) {
        for (const std::string_view part : {KEPT_NOWHERE_HEAD, element, KEPT_NOWHERE_TAIL}) {
            for (const char c : part) out[at++] = c;
        }
    }
    return out;
}();

// The cause of an X0102 note on an attribute of `element`: a fixed text for an element the
// reader makes no node for, else a text of its own.
NoteText kept_nowhere_cause(std::string_view element) {
    std::size_t at = 0;
    for (const std::string_view nodeless : NODELESS_ELEMENTS) {
        if (nodeless == element) {
            return NoteText::fixed(std::string_view(KEPT_NOWHERE_CAUSES.data() + at, kept_nowhere_size(element)));
        }
        at += kept_nowhere_size(nodeless);
    }
    return joined({KEPT_NOWHERE_HEAD, element, KEPT_NOWHERE_TAIL});
}

// The bytes of a span of the page text, one per unit: the low byte of each unit of a wide
// text. References are not decoded.
std::string raw_value(const lint_pos::LineIndex& page, std::uint64_t start, std::uint64_t end) {
    const qf::ByteView text = page.text();
    const std::size_t unit = page.wide() ? 2 : 1;
    const std::size_t to = std::min<std::uint64_t>(end, text.size());
    std::string out;
    for (auto at = static_cast<std::size_t>(start); at < to && to - at >= unit; at += unit) {
        out.push_back(static_cast<char>(text[at]));  // little-endian units: the low byte first
    }
    return out;
}

std::string raw_value(const lint_pos::LineIndex& page, const dom::LexAttribute& a) {
    if (a.closed == 2) return {};
    return raw_value(page, a.value_start, a.value_end);
}

// Every known attribute name is lower-case ASCII: a name the reader knows (whose bytes equal
// its row's in any ASCII case) written as text with its ASCII letters lowered is its row's name.
constexpr bool lower_ascii_names() {
    for (const std::string_view name : dom::ATTRIBUTE_NAMES) {
        for (const char c : name) {
            if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
        }
    }
    return true;
}
static_assert(lower_ascii_names(), "the known attribute names are lower-case ASCII");

// The name of a known attribute, lower-cased: its row's name, a static text.
std::string_view known_attribute(const dom::LexAttribute& a) { return dom::ATTRIBUTE_NAMES[a.code - 1]; }

// The entity the reference reader decodes that HTML 4.01 does not define.
constexpr std::string_view APOS = "apos";

// Whether the bytes of a span of the page text, one per unit as raw_value takes them, are
// `name`, or `name` and a ';'.
bool raw_name_is(const lint_pos::LineIndex& page, std::uint64_t start, std::uint64_t end, std::string_view name) {
    const qf::ByteView text = page.text();
    const std::size_t unit = page.wide() ? 2 : 1;
    const std::size_t to = std::min<std::uint64_t>(end, text.size());
    std::size_t count = 0;
    for (auto at = static_cast<std::size_t>(start); at < to && to - at >= unit; at += unit) {
        const auto c = static_cast<char>(text[at]);
        if (count < name.size() ? c != name[count] : count > name.size() || c != ';') return false;
        ++count;
    }
    return count == name.size() || count == name.size() + 1;
}

const dom::LexAttribute* first_with_code(std::span<const dom::LexAttribute> attributes, std::uint32_t code) {
    const auto it = std::find_if(attributes.begin(), attributes.end(),
                                 [code](const dom::LexAttribute& a) { return a.code == code; });
    return it == attributes.end() ? nullptr : &*it;
}

constexpr bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Whether the value assigns a charset outside a parameter: the word charset in any case,
// blanks, '=', blanks, then a value up to the next blank, ',' or ';' that is neither empty nor a
// single double quote.
bool assigns_charset(std::string_view raw) {
    constexpr std::string_view WORD = "charset";
    for (std::size_t at = 0; at + WORD.size() <= raw.size(); ++at) {
        if (!text::equal_ascii_folded(raw.substr(at, WORD.size()), WORD)) continue;
        std::size_t p = at + WORD.size();
        while (p < raw.size() && is_blank(raw[p])) ++p;
        if (p == raw.size() || raw[p] != '=') continue;
        ++p;
        while (p < raw.size() && is_blank(raw[p])) ++p;
        std::size_t q = p;
        while (q < raw.size() && !is_blank(raw[q]) && raw[q] != ',' && raw[q] != ';') ++q;
        const std::string_view value = raw.substr(p, q - p);
        if (!value.empty() && value != "\"") return true;
    }
    return false;
}

// The charset analysis of a <meta> start tag.
void analyse_meta(const lint_pos::LineIndex& page, std::span<const dom::LexAttribute> attributes,
                  std::vector<VerazoFact>& facts) {
    const dom::LexAttribute* h = first_with_code(attributes, dom::ATTRIBUTE_HTTP_EQUIV);
    const dom::LexAttribute* c = first_with_code(attributes, dom::ATTRIBUTE_CONTENT);
    const dom::LexAttribute* charset_attribute = first_with_code(attributes, dom::ATTRIBUTE_CHARSET);

    // The reader reads a `charset` attribute that names UTF-8 (and no other).
    const bool attribute_read = charset_attribute != nullptr &&
                                charset::mib_of(raw_value(page, *charset_attribute)) == charset::mib::UTF_8;
    if (attribute_read) return;  // the page is read in the charset it names, whatever else the <meta> holds
    const auto charset_attribute_unread = [&] {
        if (charset_attribute != nullptr) {
            facts.emplace_back(verazo::MetaCharsetUnread{verazo::META_CHARSET_ATTRIBUTE, "charset",
                                                         charset_attribute->name_start});
        }
    };
    if (c == nullptr) return charset_attribute_unread();

    const std::string content = raw_value(page, *c);
    const std::optional<std::string_view> name = verazo::meta_charset(content);
    if (h != nullptr) {
        const std::string equiv = raw_value(page, *h);
        const bool passes = equiv.empty() || text::equal_ascii_folded(equiv, "Content-Type");
        if (passes && name) {
            if (!charset::mib_of(*name)) {
                facts.emplace_back(verazo::MetaCharsetUnread{verazo::META_UNKNOWN_NAME, "content", c->name_start});
            }
            return;
        }
    }
    // The content is present and its charset is not read.
    if (charset_attribute != nullptr) return charset_attribute_unread();
    if (name) {
        const std::string_view cause = h == nullptr ? verazo::META_NO_HTTP_EQUIV : verazo::META_OTHER_HTTP_EQUIV;
        facts.emplace_back(verazo::MetaCharsetUnread{cause, "content", c->name_start});
    } else if (assigns_charset(content)) {
        facts.emplace_back(verazo::MetaCharsetUnread{verazo::META_NOT_AFTER_SEMICOLON, "content", c->name_start});
    }
}

}  // namespace

void VerazoNotes::begin_page(std::shared_ptr<const lint_pos::LineIndex> page) {
    index = std::move(page);
    facts.clear();
}

void VerazoNotes::record(const dom::LexEvent& event) {
    switch (event.kind) {
        case dom::LexKind::StartTag: {
            // The name matches in any ASCII case, or not at all: no other byte lowers to a
            // letter of these names. Only a match is written out. A name of another length, or
            // whose first byte is no case of the element's first letter, is passed over at once.
            const std::string_view tag = event.name;
            const auto nodeless = std::find_if(NODELESS_ELEMENTS.begin(), NODELESS_ELEMENTS.end(),
                                               [tag](std::string_view name) {
                                                   return tag.size() == name.size() &&
                                                          (static_cast<unsigned char>(tag[0]) | 0x20u) ==
                                                                  static_cast<unsigned char>(name[0]) &&
                                                          text::equal_ascii_folded(tag, name);
                                               });
            if (nodeless != NODELESS_ELEMENTS.end()) {
                const std::string_view element = *nodeless;
                facts.emplace_back(verazo::TagWithoutNode{element, event.tag_start});
                for (const dom::LexAttribute& a : event.attributes) {
                    if (a.code == 0) continue;
                    facts.emplace_back(verazo::AttributeKeptNowhere{known_attribute(a), element, a.name_start});
                }
            }
            if (event.tag_code == dom::TAG_META) analyse_meta(*index, event.attributes, facts);
            break;
        }
        case dom::LexKind::Comment:
            if (event.closed == 1) facts.emplace_back(verazo::CommentEndsAtGt{event.start});
            break;
        case dom::LexKind::Reference: {
            if (!event.decoded) break;
            const std::size_t unit = index->wide() ? 2 : 1;
            if (raw_name_is(*index, event.start + unit, event.end, APOS)) {
                facts.emplace_back(verazo::EntityOutsideHtml401{APOS, event.start});
            }
            break;
        }
        default:
            break;
    }
}

namespace verazo {

std::optional<std::string_view> meta_charset(std::string_view raw_content) {
    charset::ParameterCursor cursor{.remaining = raw_content.size()};
    while (charset::next_parameter(raw_content, cursor) == charset::PARAMETER_FOUND) {
        const std::string_view name = raw_content.substr(cursor.name_start, cursor.name_length);
        std::string_view value = raw_content.substr(cursor.value_start, cursor.value_length);
        if (!text::equal_ascii_folded(name, "charset") || value.empty()) continue;
        if (value.front() == '"') value.remove_prefix(1);
        if (!value.empty() && value.back() == '"') value.remove_suffix(1);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

void notes(const VerazoNotes& notes, std::vector<Diagnostic>& page_list) {
    if (notes.facts.empty()) return;
    PageReport report(notes.page_path, notes.index);
    // Each kind of fact makes the notes of one code: as many as its facts up to the cap, and a
    // count line past it.
    std::array<std::size_t, std::variant_size_v<VerazoFact>> per_code{};
    for (const VerazoFact& fact : notes.facts) ++per_code[fact.index()];
    std::size_t expected = 0;
    for (const std::size_t n : per_code) expected += n > PAGE_CODE_CAP ? PAGE_CODE_CAP + 1 : n;
    report.expect(expected);
    // Past the cap of its code a fact is only counted: no text is made for it.
    for (const VerazoFact& fact : notes.facts) {
        std::visit(
            [&report](const auto& f) {
                using Fact = std::decay_t<decltype(f)>;
                if constexpr (std::is_same_v<Fact, TagWithoutNode>) {
                    if (report.counted_past_cap("X0101")) return;
                    Diagnostic& d = report.report(
                        "X0101", f.offset,
                        joined({"vErazO makes no node for <", f.element,
                                ">: its content is read as if the tag were not there"}));
                    d.fields.reserve(2);
                    d.fields.emplace_back("element", f.element);
                    d.fields.emplace_back("function", "FUN_10077110");
                    d.cause = NoteText::fixed(
                        f.element == "noscript"
                                  ? "a noscript is transparent: its content is written as if the browser ran no script"
                              : f.element == "form"
                                  ? "a form is only its content: action, method, enctype, accept-charset and target "
                                    "are lost"
                                  : "the element is transparent: its content is written, the element and its "
                                    "attributes are lost");
                    d.fix = NoteText::fixed("remove the tag if the document does not depend on what it means");
                } else if constexpr (std::is_same_v<Fact, AttributeKeptNowhere>) {
                    if (report.counted_past_cap("X0102")) return;
                    Diagnostic& d = report.report(
                        "X0102", f.offset,
                        joined({"vErazO reads the attribute '", f.attribute, "' of <", f.element,
                                "> and keeps it nowhere"}));
                    d.fields.reserve(3);
                    d.fields.emplace_back("element", f.element);
                    d.fields.emplace_back("attribute", f.attribute);
                    d.fields.emplace_back("function", "FUN_10077b10");
                    d.cause = kept_nowhere_cause(f.element);
                    d.fix = NoteText::fixed("remove the attribute: vErazO does not keep it");
                } else if constexpr (std::is_same_v<Fact, MetaCharsetUnread>) {
                    if (report.counted_past_cap("X0103")) return;
                    Diagnostic& d = report.report(
                        "X0103", f.offset,
                        "vErazO does not read the charset this <meta> declares: the page keeps the charset of its "
                        "byte order mark, or is read in 8 bits");
                    d.fields.reserve(3);
                    d.fields.emplace_back("element", "meta");
                    d.fields.emplace_back("attribute", std::string(f.attribute));
                    d.fields.emplace_back("function", "FUN_10076dc0");
                    d.cause = NoteText::fixed(f.cause);  // one of the META_* causes
                    d.fix = NoteText::fixed("declare it as <meta http-equiv=\"Content-Type\" content=\"text/html; charset=\u2026\">");
                } else if constexpr (std::is_same_v<Fact, CommentEndsAtGt>) {
                    if (report.counted_past_cap("X0104")) return;
                    Diagnostic& d = report.report(
                        "X0104", f.offset, "vErazO ends this comment at its first '>': what follows is read as markup");
                    d.fields.emplace_back("function", "FUN_1006c0d0");
                    d.cause = NoteText::fixed(
                        "HTML 4.01 keeps a comment open until '-->': here the text after '>' is text of the page, "
                        "not a comment");
                    d.fix = NoteText::fixed("close the comment with --> before the first '>'");
                } else {
                    if (report.counted_past_cap("X0105")) return;
                    Diagnostic& d = report.report(
                        "X0105", f.offset,
                        joined({"vErazO decodes &", f.name, ";: HTML 4.01 defines no entity of that name"}));
                    d.fields.reserve(2);
                    d.fields.emplace_back("entity", joined({"&", f.name, ";"}));
                    d.fields.emplace_back("function", "FUN_1006bc80");
                    d.cause = NoteText::fixed("a reader of HTML 4.01 leaves it as text: the character is not the one the author meant");
                    d.fix = NoteText::fixed("write the character itself, or its numeric reference &#N;");
                }
            },
            fact);
    }
    std::move(report).finish(page_list);
}

}  // namespace verazo

}  // namespace quorbel::lint
