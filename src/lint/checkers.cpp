#include "lint/checkers.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conv/link/url.hpp"
#include "dom/names.hpp"
#include "quorbel_format/internal_error.hpp"
#include "lint/css_checker.hpp"
#include "lint/links.hpp"
#include "text.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

constexpr std::uint32_t TAG_TEXTAREA = dom::tag_of("textarea");

using Attributes = std::span<const dom::LexAttribute>;

// A known attribute name and its attribute code, found when compiled.
struct AttributeName {
    std::uint32_t code;
    std::string_view text;
    consteval AttributeName(const char* name) : code(dom::attribute_of(name)), text(name) {}  // NOLINT: implicit
};

// Whether an attribute is named `name`, ASCII case ignored. The reader's code of the attribute
// answers at once when it is known: the code of another name is of a name that differs.
bool named(const dom::LexAttribute& a, const AttributeName& name) {
    return a.code == name.code || (a.code == 0 && text::equal_ascii_folded(a.name, name.text));
}

const dom::LexAttribute* first_named(Attributes attributes, const AttributeName& name) {
    const auto it = std::find_if(attributes.begin(), attributes.end(),
                                 [name](const dom::LexAttribute& a) { return named(a, name); });
    return it == attributes.end() ? nullptr : &*it;
}

const dom::LexAttribute* last_named(Attributes attributes, const AttributeName& name) {
    const auto it = std::find_if(attributes.rbegin(), attributes.rend(),
                                 [name](const dom::LexAttribute& a) { return named(a, name); });
    return it == attributes.rend() ? nullptr : &*it;
}

// The codes of RecordedLink's element and attribute names, found when compiled.
template <std::size_t N>
consteval std::uint8_t code_in(const std::string_view (&table)[N], std::string_view name) {
    std::size_t at = 0;
    while (table[at] != name) ++at;  // a name outside the table does not compile
    return static_cast<std::uint8_t>(at);
}
consteval std::uint8_t element_code(std::string_view name) { return code_in(LINK_ELEMENTS, name); }
consteval std::uint8_t attribute_code(std::string_view name) { return code_in(LINK_ATTRIBUTES, name); }

bool has_value(const dom::LexAttribute* a) { return a != nullptr && a->closed != 2; }

// The value of an attribute that has one, as the engine keeps it.
std::string value_of(const lint_pos::LineIndex& page, const dom::LexAttribute& a,
                     std::span<const ReferenceSpan> references) {
    return links::engine_value(page.text(), page.wide(), a.value_start, a.value_end, references);
}

// Whether an attribute is absent, or has a value equal (ASCII case ignored, whole value) to
// one of `allowed`. No value, or an empty one, fails.
bool absent_or_one_of(const lint_pos::LineIndex& page, const dom::LexAttribute* a,
                      std::span<const ReferenceSpan> references, std::initializer_list<std::string_view> allowed) {
    if (a == nullptr) return true;
    if (a->closed == 2) return false;
    const std::string value = value_of(page, *a, references);
    if (value.empty()) return false;
    return std::any_of(allowed.begin(), allowed.end(),
                       [&value](std::string_view v) { return text::equal_ascii_folded(value, v); });
}

bool value_is(const lint_pos::LineIndex& page, const dom::LexAttribute* a, std::span<const ReferenceSpan> references,
              std::string_view expected) {
    return has_value(a) && text::equal_ascii_folded(value_of(page, *a, references), expected);
}

// The room to make for the tokens a read of the text records: every token but the end of a
// raw text begins with '<' and a letter, '/', '!' or '?' (16-bit units, little-endian, for a
// wide text). At most one token per 4 units: text that only looks like markup (in a script, a
// comment) makes no token, and the record of a page of shorter tags grows beyond the room.
// Past this room the record grows as it goes, holding the old record and the new one while it
// is copied: the room takes the tokens of a page of tags of 20 MB or more, while a page of text
// that only looks like markup (one comment of a quarter of a gigabyte) makes no more room than
// 4 Mi tokens, 96 MiB.
constexpr std::size_t MOST_RESERVED_TOKENS = std::size_t{1} << 22;

// Whether a unit after '<' opens a token: a letter, '/', '!' or '?'.
bool opens_token(std::uint16_t unit) {
    const unsigned folded = unit | 0x20u;
    return (folded >= 'a' && folded <= 'z') || unit == '/' || unit == '!' || unit == '?';
}

std::size_t token_bound(const std::uint8_t* text, std::size_t length, bool wide) {
    const std::size_t units = wide ? length / 2 : length;
    const auto unit_at = [text, wide](std::size_t k) -> std::uint16_t {
        return wide ? static_cast<std::uint16_t>(text[2 * k] | (text[2 * k + 1] << 8)) : text[k];
    };
    // Each '<' with a unit after it.
    std::size_t count = 0;
    std::size_t k = 0;
#if defined(__SSE2__)
    // Sixteen units at a time, the '<' found together (a unit from 256 up packs to 0 or 255),
    // while a unit follows the sixteenth.
    const __m128i lt = _mm_set1_epi8('<');
    for (; units - k > 16; k += 16) {
        __m128i block;
        if (wide) {
            const auto* at = reinterpret_cast<const __m128i*>(text + 2 * k);
            block = _mm_packus_epi16(_mm_loadu_si128(at), _mm_loadu_si128(at + 1));
        } else {
            block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
        }
        for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt))); hits != 0;
             hits &= hits - 1) {
            count += opens_token(unit_at(k + static_cast<std::size_t>(__builtin_ctz(hits)) + 1)) ? 1 : 0;
        }
    }
#endif
    for (; k + 1 < units; ++k) {
        if (unit_at(k) == '<' && opens_token(unit_at(k + 1))) ++count;
    }
    return std::min({count, length / (4 * (wide ? 2 : 1)), MOST_RESERVED_TOKENS});
}

}  // namespace

// --- HtmlChecker ---

void HtmlChecker::begin_page(std::shared_ptr<const lint_pos::LineIndex> page) {
    if (page->text().size() > MAX_CHECKED_TEXT) qf::internal_error("a page text too long for the markup checker");
    index = std::move(page);
    text_ = reinterpret_cast<const char*>(index->text().data());
    text_size_ = index->text().size();
    wide_ = index->wide();
    tokens.clear();
    attributes.clear();
    kept_names.clear();
    kept_tags_.fill({});
    kept_attributes_.fill({});
    last_start_code = 0;
    last_start_name_offset = 0;
    last_start_name_size = 0;
    last_start_name_kept = 0;
    stopped = false;
}

void HtmlChecker::record(const dom::LexEvent& event) {
    switch (event.kind) {
        case dom::LexKind::StartTag:
        case dom::LexKind::EndTag: {
            const bool is_start = event.kind == dom::LexKind::StartTag;
            const auto [name_offset, name_kept] =
                keep_name(event.name, event.name_start, slot_of(kept_tags_, event.tag_code));
            HtmlToken tag{.start = static_cast<std::uint32_t>(event.tag_start),
                          .end = static_cast<std::uint32_t>(event.tag_end),
                          .first = static_cast<std::uint32_t>(attributes.size()),
                          .second = static_cast<std::uint32_t>(event.attributes.size()),
                          .name_offset = name_offset,
                          .name_size = static_cast<std::uint8_t>(event.name.size()),
                          .name_kept = name_kept,
                          .kind = is_start ? TokenKind::StartTag : TokenKind::EndTag,
                          .flags = static_cast<std::uint8_t>((event.unterminated ? HtmlToken::UNTERMINATED : 0) |
                                                             (event.slash ? HtmlToken::SLASH : 0))};
            for (const dom::LexAttribute& a : event.attributes) {
                const auto [offset, kept] = keep_name(a.name, a.name_start, slot_of(kept_attributes_, a.code));
                attributes.push_back({.position = static_cast<std::uint32_t>(a.name_start),
                                      .value_start = static_cast<std::uint32_t>(a.value_start),
                                      .value_end = static_cast<std::uint32_t>(a.value_end),
                                      .name_offset = offset,
                                      .name_size = static_cast<std::uint8_t>(a.name.size()),
                                      .name_kept = kept,
                                      .quote = a.quote,
                                      .closed = a.closed});
            }
            if (is_start) {
                last_start_code = event.tag_code;
                last_start_name_offset = tag.name_offset;
                last_start_name_size = tag.name_size;
                last_start_name_kept = tag.name_kept;
            }
            tokens.push_back(tag);
            break;
        }
        case dom::LexKind::Declaration:
            tokens.push_back({.start = static_cast<std::uint32_t>(event.start),
                              .end = static_cast<std::uint32_t>(event.end),
                              .kind = TokenKind::Declaration,
                              .flags = static_cast<std::uint8_t>(event.closed)});
            break;
        case dom::LexKind::Comment:
            tokens.push_back({.start = static_cast<std::uint32_t>(event.start),
                              .end = static_cast<std::uint32_t>(event.end),
                              .kind = TokenKind::Comment,
                              .flags = static_cast<std::uint8_t>(event.closed)});
            break;
        case dom::LexKind::RawTextEnd: {
            const bool named = last_start_code == event.tag_code;
            const bool rcdata = event.tag_code == dom::TAG_TITLE || event.tag_code == TAG_TEXTAREA;
            tokens.push_back({.start = static_cast<std::uint32_t>(event.text_start),
                              .end = static_cast<std::uint32_t>(event.text_end),
                              .first = static_cast<std::uint32_t>(event.end_tag_start),
                              .second = static_cast<std::uint32_t>(event.end_tag_end),
                              .name_offset = named ? last_start_name_offset : 0,
                              .name_size = named ? last_start_name_size : std::uint8_t{0},
                              .name_kept = named ? last_start_name_kept : std::uint8_t{0},
                              .kind = TokenKind::RawTextEnd,
                              .flags = static_cast<std::uint8_t>((rcdata ? HtmlToken::RCDATA : 0) |
                                                                 (event.closed == 1 ? HtmlToken::END_TAG_FOUND : 0))});
            break;
        }
        case dom::LexKind::Reference:
            break;
    }
}

// --- StyleRecorder ---

void StyleRecorder::begin_page(std::shared_ptr<const lint_pos::LineIndex> page) {
    index = std::move(page);
    texts.clear();
    sheets.clear();
    references.clear();
    style_state = STYLE_NONE_OPEN;
}

namespace {

// What a start tag gives the style recorder: a <style> opened, a linked sheet, a style attribute.
void record_style_start(StyleRecorder& style, const dom::LexEvent& event) {
    const Attributes attributes = event.attributes;
    const std::span<const ReferenceSpan> references = style.references;
    if (event.tag_code == dom::TAG_STYLE || event.tag_code == dom::TAG_LINK) {
        const lint_pos::LineIndex& page = *style.index;
        const auto applies = [&](const dom::LexAttribute* type, const dom::LexAttribute* media) {
            return absent_or_one_of(page, type, references, {"text/css"}) &&
                   absent_or_one_of(page, media, references, {"all", "handheld", "screen"});
        };
        if (event.tag_code == dom::TAG_STYLE) {
            style.style_state = applies(first_named(attributes, "type"), first_named(attributes, "media"))
                                    ? STYLE_OPEN_JUDGED
                                    : STYLE_OPEN_SKIPPED;
        } else {
            const dom::LexAttribute* href = first_named(attributes, "href");
            if (value_is(page, first_named(attributes, "rel"), references, "stylesheet") &&
                applies(first_named(attributes, "type"), first_named(attributes, "media")) && has_value(href)) {
                style.sheets.push_back({value_of(page, *href, references), href->value_start});
            }
        }
    }
    // The first style attribute of every start tag, looked for here in one plain loop.
    static constexpr AttributeName STYLE = "style";
    for (const dom::LexAttribute& a : attributes) {
        if (a.code != STYLE.code && (a.code != 0 || !text::equal_ascii_folded(a.name, STYLE.text))) continue;
        if (has_value(&a) && a.value_start < a.value_end) {
            style.texts.push_back(CssChecker::inline_css(style, a.value_start, a.value_end, STYLE_ATTRIBUTE));
        }
        break;
    }
}

}  // namespace

void StyleRecorder::record(const dom::LexEvent& event) {
    switch (event.kind) {
        case dom::LexKind::Reference:
            references.push_back({event.start, event.end, event.value});
            return;
        case dom::LexKind::StartTag:
            record_style_start(*this, event);
            break;
        case dom::LexKind::RawTextEnd:
            if (event.tag_code == dom::TAG_STYLE) {
                if (style_state == STYLE_OPEN_JUDGED && event.text_start < event.text_end) {
                    texts.push_back(CssChecker::inline_css(*this, event.text_start, event.text_end, STYLE_ELEMENT));
                }
                style_state = STYLE_NONE_OPEN;
            }
            break;
        default:
            break;
    }
    references.clear();
}

// --- LinkChecker ---

void LinkChecker::begin_page(std::shared_ptr<const lint_pos::LineIndex> page) {
    if (page->text().size() > MAX_CHECKED_TEXT) qf::internal_error("a page text too long for the link checker");
    index = std::move(page);
    links.clear();
    kept_values.clear();
    anchor_names.clear();
    anchor_ends.clear();
    references.clear();
}

void LinkChecker::record(const dom::LexEvent& event) {
    switch (event.kind) {
        case dom::LexKind::Reference:
            references.push_back({event.start, event.end, event.value});
            return;
        case dom::LexKind::EndTag:
            references.clear();
            return;
        case dom::LexKind::StartTag:
            break;
        default:
            return;
    }
    const lint_pos::LineIndex& page = *index;
    const Attributes attributes = event.attributes;
    const auto link = [&](const dom::LexAttribute* a, std::uint8_t element, std::uint8_t attribute,
                          std::uint8_t kind) {
        if (!has_value(a)) return;
        const std::string value = value_of(page, *a, references);
        RecordedLink recorded;
        // Offsets within the page text fit in 32 bits (begin_page).
        recorded.offset = static_cast<std::uint32_t>(a->value_start);
        recorded.value_size = qf::narrow<std::uint32_t>(value.size());
        recorded.element = element;
        recorded.attribute = attribute;
        recorded.kind = kind;
        // Most values stand in the text as read: only the others are kept apart.
        const qf::ByteView text = page.text();
        if (a->value_start <= text.size() && value.size() <= text.size() - a->value_start &&
            std::memcmp(text.data() + a->value_start, value.data(), value.size()) == 0) {
            recorded.value_at = recorded.offset;
        } else {
            recorded.value_at = qf::narrow<std::uint32_t>(kept_values.size());
            recorded.value_kept = 1;
            kept_values.append(value);
        }
        links.push_back(recorded);
    };
    const auto anchor = [&](const dom::LexAttribute* a) {
        if (!has_value(a)) return;
        std::string name = value_of(page, *a, references);
        if (!name.empty() && name.front() == '#') name.erase(0, 1);
        if (name.empty()) return;
        name.resize(conv::link::clean(name));
        anchor_names.append(name);
        anchor_ends.push_back(qf::narrow<std::uint32_t>(anchor_names.size()));
    };
    // The same for the element name and its tag code.
    const auto is = [&event](std::uint32_t code, std::string_view name) {
        return event.tag_code == code || (event.tag_code == 0 && text::equal_ascii_folded(event.name, name));
    };

    if (is(dom::tag_of("a"), "a")) {
        link(first_named(attributes, "href"), element_code("a"), attribute_code("href"), LINK_FOLLOWED);
        anchor(first_named(attributes, "name"));
    } else if (is(dom::tag_of("img"), "img")) {
        link(last_named(attributes, "src"), element_code("img"), attribute_code("src"), LINK_IMAGE);
    } else if (is(dom::tag_of("link"), "link")) {
        if (!value_is(page, first_named(attributes, "rel"), references, "stylesheet")) {
            link(first_named(attributes, "href"), element_code("link"), attribute_code("href"), LINK_OTHER);
        }
    } else if (is(dom::tag_of("area"), "area")) {
        link(first_named(attributes, "href"), element_code("area"), attribute_code("href"), LINK_OTHER);
    } else if (is(dom::tag_of("input"), "input")) {
        if (value_is(page, first_named(attributes, "type"), references, "image")) {
            link(last_named(attributes, "src"), element_code("input"), attribute_code("src"), LINK_IMAGE);
        }
    } else if (is(dom::tag_of("frame"), "frame")) {
        link(first_named(attributes, "src"), element_code("frame"), attribute_code("src"), LINK_OTHER);
    } else if (is(dom::tag_of("iframe"), "iframe")) {
        link(first_named(attributes, "src"), element_code("iframe"), attribute_code("src"), LINK_OTHER);
    }
    anchor(first_named(attributes, "id"));
    references.clear();
}

void LinkChecker::malformed_link(PageReport& report, const RecordedLink& link, std::string_view link_text,
                                 std::string_view reason, std::string cause, std::string fix) {
    std::string message = "malformed link '";
    message.append(link_text).append("': ").append(reason);
    Diagnostic& d = report.report("L0005", link.offset, std::move(message));
    d.fields.emplace_back("element", std::string(link.element_name()));
    d.fields.emplace_back("attribute", std::string(link.attribute_name()));
    d.fields.emplace_back("link", std::string(link_text));
    d.cause = std::move(cause);
    d.fix = std::move(fix);
}

// --- PageCheckers ---

void PageCheckers::begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& /*builder*/) {
    // One line table over one copy of the text (or the text itself) serves the five recorders
    // that read it.
    auto page = borrow_ ? std::make_shared<const lint_pos::LineIndex>(qf::ByteView(text, length), wide,
                                                                      lint_pos::LineIndex::Borrowed{})
                        : std::make_shared<const lint_pos::LineIndex>(qf::Bytes(text, text + length), wide);
    html_.begin_page(page);
    // Room for the tokens at once, so that the record of a large page is not copied as it grows
    // (the ends of raw texts, which this leaves out, are few).
    html_.tokens.reserve(token_bound(text, length, wide));
    encoding_.begin_page(page, wide);
    style_.begin_page(page);
    if (links_ != nullptr) links_->begin_page(page);
    if (verazo_ != nullptr) verazo_->begin_page(std::move(page));
}

void PageCheckers::token(const dom::LexEvent& event) {
    html_.record(event);
    // The encoding checker judges the references alone.
    if (event.kind == dom::LexKind::Reference) encoding_.token(event);
    // The style recorder reads start tags, references and the ends of raw texts; any other
    // token only ends the references before it.
    if (event.kind == dom::LexKind::StartTag || event.kind == dom::LexKind::Reference ||
        event.kind == dom::LexKind::RawTextEnd) {
        style_.record(event);
    } else {
        style_.references.clear();
    }
    if (links_ != nullptr) links_->record(event);
    if (verazo_ != nullptr) verazo_->record(event);
}

}  // namespace quorbel::lint
