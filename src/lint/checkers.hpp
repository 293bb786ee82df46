#pragma once
// The one read of a page that feeds every page checker: `PageCheckers`, the observer handed to
// the page reader, and the recorders it writes into on each token (the markup tokens for the
// HTML checker, the CSS texts and linked sheets, the links and anchors), with their records.
//
// Offsets are byte offsets into the page text as the reader reads it (two bytes per unit of a
// wide page). The recorders live for the judgement of one page; `begin_page` empties them at
// the start of every read of the page text, so a page read again in the charset its <meta>
// declares keeps only what the last read recorded.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dom/names.hpp"
#include "dom/observer.hpp"
#include "lint/encoding_checker.hpp"
#include "lint/html401.hpp"
#include "lint/page_report.hpp"
#include "lint/verazo.hpp"
#include "lint_pos.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint {

// The records of the markup tokens hold 32-bit offsets: a page the checkers read is at most
// MAX_CHECKED_TEXT bytes (a page file of at most 256 MiB, read in 16-bit units at most twice
// as long).
inline constexpr std::uint64_t MAX_CHECKED_TEXT = 0xFFFFFFFF;

// A name of a recorded tag or attribute as the reader keeps it (at most 128 bytes, the low byte
// of each character) is `name_size` bytes from `name_offset`: in the page text where it stands
// there as kept (`name_kept` 0), else in the checker's `kept_names` (`name_kept` 1: the names
// of a page read in 16-bit units). HtmlChecker::name gives it.

// An attribute of a recorded tag. The attribute code is not kept.
struct TokenAttribute {
    std::uint32_t position = 0;  // the offset of the name
    std::uint32_t value_start = 0;
    std::uint32_t value_end = 0;
    std::uint32_t name_offset = 0;
    std::uint8_t name_size = 0;
    std::uint8_t name_kept = 0;
    // The value's form, as the reader gives it: the quote ('"', '\'' or 0), and `closed` 1 for
    // a value that ended properly, 0 for a quoted value cut by the end of the text, 2 for an
    // attribute without a value.
    std::uint8_t quote = 0;
    std::uint8_t closed = 1;
    friend bool operator==(const TokenAttribute&, const TokenAttribute&) = default;
};
static_assert(sizeof(TokenAttribute) == 20, "an attribute of a page of tags takes 20 bytes");

// The kinds of HtmlToken.
enum class TokenKind : std::uint8_t {
    StartTag,
    EndTag,
    Declaration,  // a markup declaration or processing instruction
    Comment,
    RawTextEnd,   // the end of the content of a raw-text element
};

// A recorded markup token: one record for every kind, its fields read through the accessors of
// its kind.
struct HtmlToken {
    // Tags, declarations and comments: the '<' and the offset after the token. The end of a
    // raw text: its content.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // A tag: its attributes (an end tag's too), `second` of the checker's `attributes` from
    // `first` on, all of a page's held in one list rather than one list per tag. The end of a
    // raw text: the offsets of its end tag, when found.
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    // A tag: its name as written. The end of a raw text: the last start tag's name when it
    // opened this element, else empty.
    std::uint32_t name_offset = 0;
    std::uint8_t name_size = 0;
    std::uint8_t name_kept = 0;
    TokenKind kind = TokenKind::StartTag;
    // A tag: UNTERMINATED and SLASH. A declaration: 1 when a '>' closed it. A comment: 0 closed
    // by "-->", 1 ended at its first '>', 2 ran to the end of the page. The end of a raw text:
    // RCDATA and END_TAG_FOUND.
    std::uint8_t flags = 0;

    static constexpr std::uint8_t UNTERMINATED = 1;  // the text ended inside the tag
    static constexpr std::uint8_t SLASH = 2;         // a '/' stood before the closing '>'
    static constexpr std::uint8_t RCDATA = 1;        // title or textarea
    static constexpr std::uint8_t END_TAG_FOUND = 2;

    [[nodiscard]] bool is_tag() const { return kind == TokenKind::StartTag || kind == TokenKind::EndTag; }
    [[nodiscard]] bool is_start() const { return kind == TokenKind::StartTag; }
    [[nodiscard]] bool unterminated() const { return (flags & UNTERMINATED) != 0; }
    [[nodiscard]] bool slash() const { return (flags & SLASH) != 0; }
    [[nodiscard]] std::uint8_t end_kind() const { return flags; }
    [[nodiscard]] std::uint32_t first_attribute() const { return first; }
    [[nodiscard]] std::uint32_t attribute_count() const { return second; }
    [[nodiscard]] bool rcdata() const { return (flags & RCDATA) != 0; }
    [[nodiscard]] bool end_tag_found() const { return (flags & END_TAG_FOUND) != 0; }
    [[nodiscard]] std::uint32_t end_tag_start() const { return first; }
    [[nodiscard]] std::uint32_t end_tag_end() const { return second; }
    friend bool operator==(const HtmlToken&, const HtmlToken&) = default;
};
static_assert(sizeof(HtmlToken) == 24, "a token of a page of tags takes 24 bytes");

// A character or entity reference met since the last tag: a tag's attribute values are read
// through these.
struct ReferenceSpan {
    std::uint64_t start = 0;  // the '&'
    std::uint64_t end = 0;    // after the reference
    std::uint32_t character = 0;
    friend bool operator==(const ReferenceSpan&, const ReferenceSpan&) = default;
};

// The kinds of StyleText.
inline constexpr std::uint8_t STYLE_ELEMENT = 0;    // a <style> element
inline constexpr std::uint8_t STYLE_ATTRIBUTE = 1;  // a style attribute

// A CSS text of the page, with the page offset of each of its bytes.
struct StyleText {
    std::string css;
    std::vector<std::uint64_t> offsets;  // one per byte of `css`
    std::uint8_t kind = STYLE_ELEMENT;
    friend bool operator==(const StyleText&, const StyleText&) = default;
};

// A <link rel="stylesheet"> to judge.
struct LinkedSheet {
    std::string href;         // the value as the engine reads it
    std::uint64_t offset = 0;  // where the value starts
    friend bool operator==(const LinkedSheet&, const LinkedSheet&) = default;
};

// The kinds of RecordedLink.
inline constexpr std::uint8_t LINK_FOLLOWED = 0;  // an `a` href, which the converter follows
inline constexpr std::uint8_t LINK_OTHER = 1;     // area, link, frame, iframe
inline constexpr std::uint8_t LINK_IMAGE = 2;     // the src of an img or of an image input

// The elements and attributes of RecordedLink, by their codes.
inline constexpr std::string_view LINK_ELEMENTS[] = {"a", "area", "link", "frame", "iframe", "img", "input"};
inline constexpr std::string_view LINK_ATTRIBUTES[] = {"href", "src"};

// A link or image of the page. Its value as the engine reads it is `value_size` bytes from
// `value_at`: in the page text where it stands there as read (`value_kept` 0), else in the
// checker's `kept_values` (`value_kept` 1: values read through references, or from a page
// read in 16-bit units). LinkChecker::value gives it.
struct RecordedLink {
    std::uint32_t offset = 0;  // where the value starts
    std::uint32_t value_at = 0;
    std::uint32_t value_size = 0;
    std::uint8_t element = 0;    // of LINK_ELEMENTS
    std::uint8_t attribute = 0;  // of LINK_ATTRIBUTES
    std::uint8_t kind = LINK_FOLLOWED;
    std::uint8_t value_kept = 0;

    [[nodiscard]] std::string_view element_name() const { return LINK_ELEMENTS[element]; }
    [[nodiscard]] std::string_view attribute_name() const { return LINK_ATTRIBUTES[attribute]; }
    friend bool operator==(const RecordedLink&, const RecordedLink&) = default;
};
static_assert(sizeof(RecordedLink) == 16, "a link of a page of links takes 16 bytes");

// The DTD a page declares: the DTD it is judged under, the offset of its DOCTYPE and the
// identification code (a DtdKind, dtd::OTHER_DOCTYPE or dtd::NO_DOCTYPE).
struct DeclaredDtd {
    DtdKind kind = DtdKind::Transitional;
    std::uint64_t offset = 0;
    std::uint8_t code = 255;
    friend bool operator==(const DeclaredDtd&, const DeclaredDtd&) = default;
};

// The markup checker of a page: records the page's tokens during the read, then judges them
// against HTML 4.01 (the DOCTYPE, lexical defects, the elements and their nesting).
struct HtmlChecker {
    explicit HtmlChecker(std::string path) : page_path(std::move(path)) {}

    // Starts a read over a new shared line table: tokens, their attributes and last start tag
    // emptied, `stopped` cleared.
    void begin_page(std::shared_ptr<const lint_pos::LineIndex> page);
    // Records the tags, declarations, comments and raw-text ends; ignores references.
    void record(const dom::LexEvent& event);

    // Judges the recorded tokens in page order and appends the page's markup diagnostics
    // (H0001 to H0213) to `list`, in the order of their positions. A page whose read was
    // stopped is judged up to where the read stopped, without its end. Nothing when no text
    // was read.
    void check_page(std::vector<Diagnostic>& list) const;
    // The first declaration that is a DOCTYPE decides; Transitional without one.
    [[nodiscard]] DeclaredDtd declared_dtd() const;
    // A name as shown in diagnostics: read as UTF-8 (invalid sequences replaced), ASCII letters
    // lowered.
    [[nodiscard]] static std::string lower_name(std::string_view name);
    // Judges a span of text for '<' that open no tag (H0014), skipping white space and U+FEFF;
    // in a raw span (title, textarea) a '<' before a letter, '/', '!' or '?' is let be. Answers
    // the offset of the first unit that is not white space, none when the span has none.
    [[nodiscard]] static std::optional<std::uint64_t> stray_lt(PageReport& report, const lint_pos::LineIndex& page,
                                                               std::uint64_t start, std::uint64_t end, bool raw);
    // The names a tag's attributes were first given at (lowered name, attribute index), for a
    // tag of more than FEW_ATTRIBUTES attributes; fewer are compared one with another.
    using NamesSeen = std::unordered_map<std::string, std::size_t>;
    static constexpr std::size_t FEW_ATTRIBUTES = 8;
    // Reports the attribute at `at` of a tag's attributes `of_tag` when the tag already has one of
    // its name (H0015).
    void duplicate_attribute(PageReport& report, std::string_view element, std::span<const TokenAttribute> of_tag,
                             std::size_t at, NamesSeen& seen) const;

    // The attributes of a recorded tag.
    [[nodiscard]] std::span<const TokenAttribute> attributes_of(const HtmlToken& tag) const {
        return std::span<const TokenAttribute>(attributes).subspan(tag.first_attribute(), tag.attribute_count());
    }
    // The name of a recorded token or attribute as the reader keeps it; valid while the
    // checker holds the page.
    [[nodiscard]] std::string_view name(const HtmlToken& token) const {
        return name_at(token.name_offset, token.name_size, token.name_kept);
    }
    [[nodiscard]] std::string_view name(const TokenAttribute& attribute) const {
        return name_at(attribute.name_offset, attribute.name_size, attribute.name_kept);
    }

    std::string page_path;
    std::shared_ptr<const lint_pos::LineIndex> index;  // shared with LinkChecker and VerazoNotes
    std::vector<HtmlToken> tokens;
    std::vector<TokenAttribute> attributes;  // of the recorded tags, in their order
    std::string kept_names;  // the names that do not stand in the page text as kept
    std::uint32_t last_start_code = 0;  // the last start tag's tag code, and the place of its name
    std::uint32_t last_start_name_offset = 0;
    std::uint8_t last_start_name_size = 0;
    std::uint8_t last_start_name_kept = 0;
    bool stopped = false;  // set after the read when the reader refused the page

private:
    [[nodiscard]] std::string_view name_at(std::uint32_t offset, std::uint8_t size, std::uint8_t kept) const {
        return {(kept != 0 ? kept_names.data() : text_) + offset, size};
    }
    // A name kept apart before, for one element or attribute code.
    struct KeptName {
        std::uint32_t offset = 0;
        std::uint8_t size = 0;
        bool kept = false;
    };
    // Where `name`, met at `offset` of the page text, is kept: in the text when it stands there
    // as kept, else in `kept_names`, at the copy of the same bytes kept before for its code
    // (`seen`, none for an unknown name) or appended. Answers the offset and whether it is
    // kept apart.
    [[nodiscard]] std::pair<std::uint32_t, std::uint8_t> keep_name(std::string_view name, std::uint64_t offset,
                                                                   KeptName* seen) {
        if (!wide_ && offset <= text_size_ && name.size() <= text_size_ - offset &&
            std::memcmp(text_ + offset, name.data(), name.size()) == 0) {
            return {static_cast<std::uint32_t>(offset), 0};
        }
        // The names of a code differ at most in case: most are the same bytes again.
        if (seen != nullptr && seen->kept && seen->size == name.size()) {
            const char* const copy = kept_names.data() + seen->offset;
            std::size_t at = 0;
            while (at < name.size() && copy[at] == name[at]) ++at;
            if (at == name.size()) return {seen->offset, 1};
        }
        // A name kept apart takes one byte per unit of the text: its offset fits as the text's do.
        const auto at = static_cast<std::uint32_t>(kept_names.size());
        kept_names.append(name);
        if (seen != nullptr) *seen = {at, static_cast<std::uint8_t>(name.size()), true};
        return {at, 1};
    }
    // The slot of a code's kept name in `slots`, none for an unknown name (code 0).
    template <std::size_t N>
    static KeptName* slot_of(std::array<KeptName, N>& slots, std::uint32_t code) {
        return code != 0 && code < N ? &slots[code] : nullptr;
    }

    std::array<KeptName, dom::TAG_NAMES.size() + 1> kept_tags_{};
    std::array<KeptName, dom::ATTRIBUTE_NAMES.size() + 1> kept_attributes_{};
    const char* text_ = nullptr;  // the text of `index`, read as bytes
    std::size_t text_size_ = 0;
    bool wide_ = false;
};

// The states of StyleRecorder::style_state.
inline constexpr std::uint8_t STYLE_OPEN_SKIPPED = 0;  // a <style> the converter does not apply
inline constexpr std::uint8_t STYLE_OPEN_JUDGED = 1;
inline constexpr std::uint8_t STYLE_NONE_OPEN = 2;

// The CSS texts and linked style sheets of the page.
struct StyleRecorder {
    explicit StyleRecorder(std::string path) : page_path(std::move(path)) {}

    void begin_page(std::shared_ptr<const lint_pos::LineIndex> page);
    void record(const dom::LexEvent& event);

    std::string page_path;
    std::shared_ptr<const lint_pos::LineIndex> index;  // the page text the CSS texts are cut from
    std::vector<StyleText> texts;
    std::vector<LinkedSheet> sheets;
    std::vector<ReferenceSpan> references;  // since the last event other than a reference
    std::uint8_t style_state = STYLE_NONE_OPEN;
};

// The links, images and anchors of the page, for the link book.
struct LinkChecker {
    explicit LinkChecker(std::string path) : page_path(std::move(path)) {}

    void begin_page(std::shared_ptr<const lint_pos::LineIndex> page);
    void record(const dom::LexEvent& event);

    // Reports one L0005 "malformed link '{link_text}': {reason}" at the offset of the link's
    // value, with the fields `element`, `attribute` and `link` and the cause and fix given.
    static void malformed_link(PageReport& report, const RecordedLink& link, std::string_view link_text,
                               std::string_view reason, std::string cause, std::string fix);

    // The value of a recorded link; valid while the checker holds the page.
    [[nodiscard]] std::string_view value(const RecordedLink& link) const {
        const char* base = link.value_kept != 0 ? kept_values.data() : reinterpret_cast<const char*>(index->text().data());
        return {base + link.value_at, link.value_size};
    }
    // The anchors in page order, each cleaned and without its leading '#'.
    [[nodiscard]] std::size_t anchor_count() const { return anchor_ends.size(); }
    [[nodiscard]] std::string_view anchor(std::size_t at) const {
        const std::uint32_t start = at == 0 ? 0 : anchor_ends[at - 1];
        return std::string_view(anchor_names).substr(start, anchor_ends[at] - start);
    }

    std::string page_path;
    std::shared_ptr<const lint_pos::LineIndex> index;
    std::vector<RecordedLink> links;
    std::string kept_values;  // the values of links that do not stand in the page text as read
    // The anchors' names one after another, and where each ends.
    std::string anchor_names;
    std::vector<std::uint32_t> anchor_ends;
    std::vector<ReferenceSpan> references;  // since the last tag
};

// The observer of the one read of a page: on every event it writes into the five recorders,
// in this order. It owns nothing and keeps no state of its own.
class PageCheckers final : public dom::PageObserver {
public:
    PageCheckers(HtmlChecker& html, EncodingChecker& encoding, StyleRecorder& style, LinkChecker& links,
                 VerazoNotes& verazo)
        : html_(html), encoding_(encoding), style_(style), links_(&links), verazo_(&verazo) {}
    // The markup, encoding and style recorders alone: no link, anchor or vErazO note is recorded.
    PageCheckers(HtmlChecker& html, EncodingChecker& encoding, StyleRecorder& style)
        : html_(html), encoding_(encoding), style_(style) {}

    // The texts of the reads this observer sees outlive the recorders (the reader of the page
    // keeps them until the checks are done): the line table reads them where they are.
    void borrow_texts() { borrow_ = true; }

    // Empties the five recorders, which take one new line table over a copy of the text (or
    // over the text itself, when borrowed).
    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& builder) override;
    void token(const dom::LexEvent& event) override;

private:
    HtmlChecker& html_;
    EncodingChecker& encoding_;
    StyleRecorder& style_;
    LinkChecker* links_ = nullptr;
    VerazoNotes* verazo_ = nullptr;
    bool borrow_ = false;
};

}  // namespace quorbel::lint
