#pragma once
// The CSS checker: judges one CSS text (a style sheet, or the declarations of a `style`
// attribute) with the same parser the conversion reads it with, and says what the converter
// does with it: parse errors (C0001 to C0031, C0040), declarations dropped or without effect
// (C0041, C0101, C0102), and what the converter ignores (X0001 to X0003). Every event of the
// parser is also passed to a scratch style engine of the checker's own, whose property
// analysers tell which values are read.
//
// It also cuts the CSS texts of <style> elements and style attributes from a page text, with
// the page offset of each byte.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "css/compiler.hpp"
#include "css/engine.hpp"
#include "css/syntax/parser.hpp"
#include "css/syntax/sink.hpp"
#include "files/lookup.hpp"
#include "lint/checkers.hpp"
#include "lint/diagnostic.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::lint {

// One finding of judge_css.
struct CssFinding {
    std::string_view code;  // a static text of the catalogue
    std::string message;
    std::vector<Field> fields;  // in order; texts valid UTF-8
    std::optional<std::string> cause;
    std::optional<std::string> fix;
    std::uint64_t offset = 0;  // a byte offset of the CSS text judged

    friend bool operator==(const CssFinding&, const CssFinding&) = default;
};

// The findings of one CSS text, in the order found. With `declarations` set the text is the
// value of a style attribute (a declaration list); otherwise a style sheet. A text starting
// with FF FE is read as 16-bit little-endian units after that mark; offsets stay byte offsets
// of the text given. Any text is judged: malformed CSS gives findings, never a failure.
[[nodiscard]] std::vector<CssFinding> judge_css(quorbel_format::ByteView text, bool declarations);

// The findings of the CSS texts a document's pages have judged, by text: the pages of a site
// often repeat a <style> text or a style attribute, whose judgement is the same again. The
// texts first met are kept, up to KEPT_BYTES of them in all; a text past that is judged every
// time.
class JudgedCss {
public:
    // What the kept texts and their findings may hold in all.
    static constexpr std::size_t KEPT_BYTES = std::size_t{4} << 20;

    // `judge_css` of the text, judged once while kept.
    [[nodiscard]] std::vector<CssFinding> findings(std::string_view text, bool declarations);

private:
    struct TextHash {
        using is_transparent = void;
        [[nodiscard]] std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Kept = std::unordered_map<std::string, std::vector<CssFinding>, TextHash, std::equal_to<>>;
    Kept sheets_;
    Kept declarations_;
    std::size_t bytes_ = 0;
};

// The style step of a page's judgement. Each CSS text of the page (its <style> elements and
// style attributes, in recorded order) is judged (through `judged`) and its findings placed at
// the page offsets of their bytes, into the page's list. Then each linked sheet is resolved against the page
// URL as the converter resolves it and judged from its own file once per document (`handled`
// holds the resolved URLs already seen): its findings go, sheet by sheet, into `sheet_list`,
// at the sheet's own lines and columns. A sheet that cannot be read gives L0201 at its href,
// and so does one that a symbolic link leads out of the `site` (`crawl::led_out_of_site`: the
// conversion leaves it out), naming where the link leads; neither is judged. An href over
// URL_CAPACITY bytes, or one that cannot be resolved, ends the page's linked sheets, as in a
// conversion; one whose URL is no local file is passed over.
void judge_styles(const StyleRecorder& style, std::string_view page_url, std::unordered_set<std::string>& handled,
                  const std::vector<crawl::SiteFolder>& site, JudgedCss& judged, std::vector<Diagnostic>& page_list,
                  std::vector<Diagnostic>& sheet_list);

class CssChecker final : public css::CssSink {
public:
    // A checker of `text` (kept borrowed) with a fresh scratch engine holding one sheet named
    // "lint"; `declarations` marks a style attribute's text, read as the cascade reads one.
    CssChecker(quorbel_format::ByteView text, bool declarations);
    CssChecker(const CssChecker&) = delete;
    CssChecker& operator=(const CssChecker&) = delete;
    ~CssChecker() override = default;

    // The parser that reports to this checker: how far it has read bounds the token search.
    void watch(const css::Parser& parser) { parser_ = &parser; }
    // Flushes the declaration still pending and answers the findings.
    [[nodiscard]] std::vector<CssFinding> finish() &&;

    std::int32_t error(std::uint32_t code, std::uint32_t line, std::uint32_t column) override;
    std::int32_t begin(std::uint32_t construct) override;
    std::int32_t end(std::uint32_t construct) override;
    std::int32_t charset(std::string_view text) override;
    std::int32_t import(std::string_view address) override;
    std::int32_t import_medium(std::uint32_t code, std::string_view name) override;
    std::int32_t media_medium(std::uint32_t code, std::string_view name) override;
    std::int32_t element(std::string_view name) override;
    std::int32_t attribute(std::string_view name, std::uint32_t op, std::uint32_t value_kind,
                           std::string_view value) override;
    std::int32_t id(std::string_view name) override;
    std::int32_t pseudo(std::uint32_t code, std::string_view name, std::string_view argument) override;
    std::int32_t combinator(std::uint32_t kind) override;
    std::int32_t property(std::string_view name) override;
    std::int32_t number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit, std::uint32_t integer,
                        std::uint32_t fraction, std::uint32_t fraction_digits) override;
    std::int32_t color(std::uint32_t rgb) override;
    std::int32_t string(std::string_view text) override;
    std::int32_t ident(std::string_view text) override;
    std::int32_t url(std::string_view text) override;
    std::int32_t unicode_range(std::uint32_t first, std::uint32_t last) override;
    std::int32_t function(std::uint32_t depth, std::uint32_t sign, std::string_view name) override;
    std::int32_t operator_token(std::uint32_t op) override;
    std::int32_t important() override;

    // The place of a token in the search text: the first place at or after the cursor, before
    // what the parser has read, outside comments and not inside a longer name, where its
    // bytes stand (ASCII letters in any case); the cursor moves past it. Not found: the cursor,
    // which stays.
    std::size_t note_token(std::string_view token);
    // Judges the pending declaration once it has ended: C0101, X0001 or C0102.
    void judge_declaration();
    // The pending declaration is done with: C0041 when it was dropped without a parse error.
    // The marks of the slots saved when it began are added back.
    void skipped_declaration();

    // The CSS text of the page text's span [start, end) (the end clamped to the text) recorded
    // by `recorder`, unit by unit. In a style attribute (kind STYLE_ATTRIBUTE) a '&' whose ';'
    // comes within the next ten units, right after lt, gt, amp, quot, apos, '#' and decimal
    // digits or "#x"/"#X" and hexadecimal digits (one '+' allowed before the digits, the number
    // within 32 bits) stands for its character; any other '&' stays as it is, and nothing is
    // decoded in a <style> element. On an 8-bit page a unit is copied as its byte and a decoded
    // character up to 0x7F is one byte; anything else (a wide page, a decoded character above
    // 0x7F) is written in UTF-8, a surrogate pair of a wide page as its one character, any
    // other value that is no Unicode scalar value as U+FFFD. Every byte written records the
    // page offset of its unit, or of the '&' of the reference it comes from.
    [[nodiscard]] static StyleText inline_css(const StyleRecorder& recorder, std::uint64_t start,
                                              std::uint64_t end, std::uint8_t kind);

private:
    struct Pending {
        std::string property;       // as written (bytes)
        std::size_t at = 0;         // its place in the search text
        std::uint64_t errors = 0;   // parse errors counted when it began
        std::uint32_t id = 0;       // the scratch engine's property id, 0 for none
        std::uint32_t analyser = 0; // its analyser address, 0 for none
        bool judged = false;
    };

    CssFinding& add(std::string_view code, std::size_t search_at, std::string message);
    [[nodiscard]] std::uint64_t text_offset(std::size_t search_at) const;
    [[nodiscard]] std::optional<std::size_t> find(std::string_view token);
    [[nodiscard]] bool in_comment(std::size_t at) const;
    [[nodiscard]] std::size_t error_place(std::uint32_t line, std::uint32_t column);
    [[nodiscard]] std::string value_text(std::size_t property_at) const;

    // The first place at or after a start where one of some bytes stands, kept with its start:
    // a later search from anywhere between the two has the same answer.
    struct ForwardFind {
        std::size_t start = std::string_view::npos;
        std::size_t found = std::string_view::npos;
    };
    [[nodiscard]] std::size_t find_from(ForwardFind& last, std::string_view bytes, std::size_t from) const;
    [[nodiscard]] bool quiet() const { return ignored_depth_ > 0 || compiler_.skipping(); }
    void read_mark();

    quorbel_format::ByteView text_;
    bool wide_ = false;
    std::string narrowed_;               // the low byte of each unit of a wide text
    std::string_view search_;            // the text searched: the text itself or narrowed_
    std::vector<std::pair<std::size_t, std::size_t>> comments_;  // [start, end) in search_
    std::vector<std::size_t> line_starts_;  // in search_ places, made at the first error
    // The last searches of value_text, for the ':' and for the ';' or '}' after it: declarations
    // whose properties are all placed at one spot (a name not found where it is written) ask
    // the same searches again and again.
    mutable ForwardFind value_colon_;
    mutable ForwardFind value_end_;

    css::RuleEngine engine_;
    css::RuleCompiler compiler_{engine_};
    const css::Parser* parser_ = nullptr;

    std::vector<CssFinding> findings_;
    std::size_t cursor_ = 0;
    std::size_t read_to_ = 0;       // the furthest place in search_ the parser has read to
    std::uint64_t search_budget_ = 0;  // comparisons left to the token search
    // Per token text (lower case) the place up to which the search found it nowhere.
    std::unordered_map<std::string, std::size_t> not_before_;
    std::uint64_t errors_ = 0;
    std::optional<Pending> pending_;
    std::array<std::uint32_t, css::SLOT_COUNT> saved_marks_{};
    std::optional<std::size_t> media_at_;  // inside an @media: the place of its keyword
    std::vector<std::string> media_names_;
    std::uint32_t ignored_depth_ = 0;  // @page and @font-face rules open
};

}  // namespace quorbel::lint
