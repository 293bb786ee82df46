#pragma once
// The one read of a page that feeds every page checker: `PageCheckers`, the observer handed to
// the page reader, and the recorders it writes into on each token (the markup tokens for the
// HTML checker, the CSS texts and linked sheets, the links and anchors), with their records.
//
// Offsets are byte offsets into the page text as the reader reads it (two bytes per unit of a
// wide page). The recorders live for the judgement of one page; `begin_page` empties them at
// the start of every read of the page text, so a page read again in the charset its <meta>
// declares keeps only what the last read recorded.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dom/observer.hpp"
#include "lint/encoding_checker.hpp"
#include "lint/html401.hpp"
#include "lint/page_report.hpp"
#include "lint/verazo.hpp"
#include "lint_pos.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint {

// An attribute of a recorded tag. The attribute code is not kept.
struct TokenAttribute {
    std::string name;  // as written (the reader keeps at most 128 bytes)
    std::uint64_t value_start = 0;
    std::uint64_t value_end = 0;
    // The value's form, as the reader gives it: the quote ('"', '\'' or 0), and `closed` 1 for
    // a value that ended properly, 0 for a quoted value cut by the end of the text, 2 for an
    // attribute without a value.
    std::uint8_t quote = 0;
    std::uint8_t closed = 1;
    std::uint64_t position = 0;  // the offset of the name
    friend bool operator==(const TokenAttribute&, const TokenAttribute&) = default;
};

// A start or end tag.
struct TagToken {
    bool is_start = true;
    bool unterminated = false;  // the text ended inside the tag
    bool slash = false;         // a '/' stood before the closing '>'
    std::uint64_t start = 0;    // the '<'
    std::uint64_t end = 0;      // after the tag
    std::string name;           // as written
    // Its attributes (an end tag's too): `attribute_count` of the checker's `attributes` from
    // `first_attribute` on, all of a page's held in one list rather than one list per tag.
    std::size_t first_attribute = 0;
    std::size_t attribute_count = 0;
    friend bool operator==(const TagToken&, const TagToken&) = default;
};

// A markup declaration or processing instruction; `end_kind` 1 when a '>' closed it.
struct DeclarationToken {
    std::uint8_t end_kind = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const DeclarationToken&, const DeclarationToken&) = default;
};

// A comment; `end_kind` 0 closed by "-->", 1 ended at its first '>', 2 ran to the end of the
// page.
struct CommentToken {
    std::uint8_t end_kind = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const CommentToken&, const CommentToken&) = default;
};

// The end of the content of a raw-text element.
struct RawTextEndToken {
    bool rcdata = false;  // title or textarea
    std::uint64_t text_start = 0;
    std::uint64_t text_end = 0;
    std::string name;  // the last start tag's name when it opened this element, else empty
    bool end_tag_found = false;
    std::uint64_t end_tag_start = 0;
    std::uint64_t end_tag_end = 0;
    friend bool operator==(const RawTextEndToken&, const RawTextEndToken&) = default;
};

using HtmlToken = std::variant<TagToken, DeclarationToken, CommentToken, RawTextEndToken>;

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

// A link or image of the page.
struct RecordedLink {
    std::string value;           // as the engine reads it
    std::string_view element;    // "a", "area", "link", "frame", "iframe", "img" or "input"
    std::string_view attribute;  // "href" or "src"
    std::uint64_t offset = 0;    // where the value starts
    std::uint8_t kind = LINK_FOLLOWED;
    friend bool operator==(const RecordedLink&, const RecordedLink&) = default;
};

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
    // Reports the attribute at `index` when the tag already has one of its name (H0015).
    static void duplicate_attribute(PageReport& report, const lint_pos::LineIndex& page, std::string_view element,
                                    std::span<const TokenAttribute> attributes, std::size_t index, NamesSeen& seen);

    // The attributes of a recorded tag.
    [[nodiscard]] std::span<const TokenAttribute> attributes_of(const TagToken& tag) const {
        return std::span<const TokenAttribute>(attributes).subspan(tag.first_attribute, tag.attribute_count);
    }

    std::string page_path;
    std::shared_ptr<const lint_pos::LineIndex> index;  // shared with LinkChecker and VerazoNotes
    std::vector<HtmlToken> tokens;
    std::vector<TokenAttribute> attributes;  // of the recorded tags, in their order
    std::uint32_t last_start_code = 0;  // the last start tag's tag code, and its name
    std::string last_start_name;
    bool stopped = false;  // set after the read when the reader refused the page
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

    std::string page_path;
    std::shared_ptr<const lint_pos::LineIndex> index;
    std::vector<RecordedLink> links;
    std::vector<std::string> anchors;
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
