// The judging half of the markup checker: the recorded tokens of a page against HTML 4.01.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "lint/checkers.hpp"
#include "lint/dtd.hpp"
#include "lint/nest.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

// Where the text after a token begins: past a raw-text element's end tag when it was found.
std::uint64_t end_of(const HtmlToken& token) {
    return token.kind == TokenKind::RawTextEnd && token.end_tag_found() ? token.end_tag_end() : token.end;
}

// The element a tag names, by its name as written: element_index, with names of up to eight
// bytes (all but one element's) taken as one number with its ASCII letters lowered, found in a
// table of those numbers. Every tag of a page is looked up.
class ShortNames {
public:
    static constexpr std::size_t MOST = 8;

    constexpr ShortNames() {
        for (std::size_t row = 0; row < HTML401_ELEMENTS.size(); ++row) {
            const std::string_view name = HTML401_ELEMENTS[row].name;
            if (name.size() > MOST) continue;
            std::uint64_t key = 0;
            for (std::size_t i = 0; i < name.size(); ++i) {
                key |= static_cast<std::uint64_t>(static_cast<unsigned char>(text::ascii_lower(name[i]))) << (8 * i);
            }
            std::size_t slot = slot_of(key);
            while (rows_[slot] != 0) slot = (slot + 1) % SLOTS;
            keys_[slot] = key;
            rows_[slot] = static_cast<std::uint8_t>(row + 1);
        }
    }

    [[nodiscard]] constexpr std::optional<std::size_t> find(std::string_view name) const {
        if (name.size() > MOST || name.empty()) return element_index(name);
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < name.size(); ++i) {
            key |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
        }
        constexpr std::uint64_t HIGH = 0x8080808080808080u;
        // No element's name holds a byte outside ASCII.
        if ((key & HIGH) != 0) return std::nullopt;
        // Each byte below 0x80: its high bit after adding 0x3F says ">= 'A'", after adding 0x25
        // "> 'Z'"; the letters between get 0x20.
        const std::uint64_t upper = (key + 0x3F3F3F3F3F3F3F3Fu) & ~(key + 0x2525252525252525u) & HIGH;
        key |= upper >> 2;
        for (std::size_t slot = slot_of(key); rows_[slot] != 0; slot = (slot + 1) % SLOTS) {
            const std::size_t row = rows_[slot] - 1u;
            if (keys_[slot] == key && HTML401_ELEMENTS[row].name.size() == name.size()) return row;
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t SLOTS = 256;
    [[nodiscard]] static constexpr std::size_t slot_of(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 56);
    }
    std::array<std::uint64_t, SLOTS> keys_{};
    std::array<std::uint8_t, SLOTS> rows_{};  // 1-based row, 0 for an empty slot
};
constexpr ShortNames SHORT_NAMES{};

// The table answers as element_index does: every element by its name in both cases, and names
// that are none (a prefix, a name with a NUL after it, '@' and '[' beside the letters).
static_assert([] {
    for (std::size_t row = 0; row < HTML401_ELEMENTS.size(); ++row) {
        const std::string_view name = HTML401_ELEMENTS[row].name;
        std::array<char, 16> upper{};
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (SHORT_NAMES.find(name) != row) return false;
        if (SHORT_NAMES.find(std::string_view(upper.data(), name.size())) != row) return false;
    }
    using namespace std::string_view_literals;
    for (const std::string_view other : {""sv, "bl"sv, "b\0"sv, "@"sv, "["sv, "b@"sv, "B["sv, "tablex"sv, "blockquot"sv}) {
        if (SHORT_NAMES.find(other) != element_index(other)) return false;
    }
    return true;
}());

bool is_ascii_letter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A value that may stand without quotes: letters, digits, '-', '.', '_' and ':'.
bool bare_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return is_ascii_letter(u) || (u >= '0' && u <= '9') || c == '-' || c == '.' || c == '_' || c == ':';
    });
}

// The state of one judging of the page.
class Judge {
public:
    Judge(const HtmlChecker& checker, PageReport& report, DtdKind dtd)
        : page_(*checker.index),
          checker_(checker),
          report_(report),
          dtd_(dtd),
          nesting_(dtd, report, page_),
          unit_(page_.wide() ? 2 : 1) {}

    void run(const HtmlChecker& checker) {
        // In page order, ties in recording order. Pages mostly come in order already: then the
        // tokens are judged as recorded, else through (start, recording index) pairs sorted.
        const std::vector<HtmlToken>& tokens = checker.tokens;
        std::vector<std::pair<std::uint64_t, std::size_t>> order;
        if (!std::is_sorted(tokens.begin(), tokens.end(),
                            [](const HtmlToken& a, const HtmlToken& b) { return a.start < b.start; })) {
            order.reserve(tokens.size());
            for (std::size_t i = 0; i < tokens.size(); ++i) order.emplace_back(tokens[i].start, i);
            std::sort(order.begin(), order.end());
        }
        std::uint64_t mark = 0;
        for (std::size_t k = 0; k < tokens.size(); ++k) judge(tokens[order.empty() ? k : order[k].second], mark);
        if (checker.stopped) return;
        const std::uint64_t end = page_.text().size();
        if (mark < end) text(mark, end);
        nesting_.end_of_page(end);
    }

private:
    // One token, after the text since `mark` (the end of the text judged so far).
    void judge(const HtmlToken& token, std::uint64_t& mark) {
        if (mark < token.start) text(mark, token.start);
        switch (token.kind) {
            case TokenKind::StartTag:
            case TokenKind::EndTag:
                on_tag(token);
                break;
            case TokenKind::Declaration:
                on_declaration(token);
                break;
            case TokenKind::Comment:
                on_comment(token);
                break;
            case TokenKind::RawTextEnd:
                on_raw_text_end(token);
                break;
        }
        mark = std::max(mark, end_of(token));
    }

    void text(std::uint64_t start, std::uint64_t end) {
        if (const auto content = HtmlChecker::stray_lt(report_, page_, start, end, false)) {
            content_seen_ = true;
            nesting_.text(*content);
        }
    }

    void on_declaration(const HtmlToken& token) {
        const std::uint8_t code = dtd::identify_doctype(lint_pos::decode_span(page_, token.start, token.end));
        if (code != dtd::NOT_A_DOCTYPE) {
            if (content_seen_ || doctypes_ > 0) {
                Diagnostic& d = report_.report("H0003", token.start, "the DOCTYPE is not the first thing in the page");
                d.cause = NoteText::fixed(doctypes_ == 0 ? "markup or text comes before it" : "the page already has a DOCTYPE");
                d.fix = NoteText::fixed("keep one DOCTYPE, before everything but comments");
            }
            ++doctypes_;
        }
        if (token.end_kind() == 0) {
            Diagnostic& d = report_.report("H0010", token.start, "the declaration <!\u2026 is not closed by '>'");
            d.cause = NoteText::fixed("the page ends inside it");
        }
    }

    void on_comment(const HtmlToken& token) {
        if (token.end_kind() == 0 || report_.counted_past_cap("H0012")) return;
        Diagnostic& d = report_.report("H0012", token.start, "the comment is not closed by '-->'");
        if (token.end_kind() == 1) {
            const std::uint64_t close = token.end >= unit_ ? token.end - unit_ : 0;
            // Room for the position's two numbers taken with the text's own.
            constexpr std::string_view ENDS_AT = "it ends at the first '>', at ";
            std::string& cause = d.cause.emplace();
            cause.reserve(ENDS_AT.size() + 21);
            cause.append(ENDS_AT);
            lint_pos::append_position(cause, page_, close);
        } else {
            d.cause = NoteText::fixed("it runs to the end of the page");
        }
        d.fix = NoteText::fixed("end the comment with -->");
    }

    void on_raw_text_end(const HtmlToken& token) {
        content_seen_ = true;
        if (token.rcdata()) (void)HtmlChecker::stray_lt(report_, page_, token.start, token.end, true);
        if (token.end_tag_found() || report_.counted_past_cap("H0013")) return;
        const std::string name = HtmlChecker::lower_name(checker_.name(token));
        Diagnostic& d =
            report_.report("H0013", token.start, "the content of <" + name + "> is not closed by </" + name + ">");
        d.fields.emplace_back("element", name);
        d.cause = NoteText::fixed("it runs to the end of the page");
        d.fix = "add </" + name + "> where the content ends";
    }

    void on_tag(const HtmlToken& tag) {
        const std::string_view written = checker_.name(tag);
        if (written.starts_with('?')) return;
        content_seen_ = true;
        written_ = written;
        shown_ready_ = false;
        if (tag.is_start()) {
            start_tag(tag);
        } else {
            end_tag(tag);
        }
    }

    // The name of the tag being judged as diagnostics show it, worked out when one needs it.
    // The element is looked up by the name as written: the look-up ignores ASCII case, and a
    // name that is not ASCII names no element either way.
    const std::string& shown() {
        if (!shown_ready_) {
            shown_ = HtmlChecker::lower_name(written_);
            shown_ready_ = true;
        }
        return shown_;
    }

    void unclosed_tag(const HtmlToken& tag) {
        if (report_.counted_past_cap("H0010")) return;
        const std::string& name = shown();
        Diagnostic& d =
            report_.report("H0010", tag.start,
                           std::string(tag.is_start() ? "the tag <" : "the tag </") + name + "> is not closed by '>'");
        d.fields.emplace_back("element", name);
        d.cause = NoteText::fixed("the page ends inside the tag");
        d.fix = NoteText::fixed("add '>' at the end of the tag");
    }

    // Whether the attribute at `at` may repeat an earlier one of the tag: duplicate_attribute
    // decides. A tag of a few attributes is looked at here, so that most tags need no shown name.
    bool may_repeat(std::span<const TokenAttribute> attributes, std::size_t at) const {
        if (attributes.size() > HtmlChecker::FEW_ATTRIBUTES) return true;
        const std::string_view written = checker_.name(attributes[at]);
        for (std::size_t i = 0; i < at; ++i) {
            if (text::equal_ascii_folded(checker_.name(attributes[i]), written)) return true;
        }
        return false;
    }

    void start_tag(const HtmlToken& tag) {
        bool unclosed_value = false;
        const std::span<const TokenAttribute> attributes = checker_.attributes_of(tag);
        if (attributes.size() > HtmlChecker::FEW_ATTRIBUTES) seen_.clear();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const TokenAttribute& a = attributes[i];
            if (a.closed != 2) {
                if (a.quote == 0) {
                    unquoted_value(a);
                } else if (a.closed == 0) {
                    const std::string& name = shown();
                    const std::string attribute = HtmlChecker::lower_name(checker_.name(a));
                    const std::string quote(1, static_cast<char>(a.quote));
                    const std::uint64_t at = a.value_start >= unit_ ? a.value_start - unit_ : 0;
                    Diagnostic& d = report_.report(
                        "H0011", at, "the value of attribute '" + attribute + "' is not closed by its " + quote);
                    d.fields.reserve(2);
                    d.fields.emplace_back("element", name);
                    d.fields.emplace_back("attribute", attribute);
                    d.cause = NoteText::fixed("the page ends inside the value");
                    d.fix = "close the value with " + quote;
                    unclosed_value = true;
                }
            }
            if (may_repeat(attributes, i)) checker_.duplicate_attribute(report_, shown(), attributes, i, seen_);
        }
        if (tag.unterminated() && !unclosed_value) unclosed_tag(tag);

        const std::optional<std::size_t> element = SHORT_NAMES.find(written_);
        if (!element) {
            if (report_.counted_past_cap("H0101")) return;
            const std::string& name = shown();
            Diagnostic& d = report_.report("H0101", tag.start, "<" + name + "> is not an element of HTML 4.01");
            d.fields.emplace_back("element", name);
            d.fix = NoteText::fixed("use an element of HTML 4.01, or remove the tag");
            return;
        }
        const ElementRow& row = HTML401_ELEMENTS[*element];
        const bool frameset_only = row.dtd == DtdKind::Frameset;
        bool refused = false;
        if (dtd_ == DtdKind::Strict && row.dtd != DtdKind::Strict) {
            refused = true;
            if (!report_.counted_past_cap("H0102")) {
                const std::string& name = shown();
                Diagnostic& d =
                    report_.report("H0102", tag.start, "<" + name + "> is not allowed by the HTML 4.01 Strict DTD");
                d.fields.reserve(2);
                d.fields.emplace_back("element", name);
                d.fields.emplace_back("dtd", "HTML 4.01 Strict");
                d.fix = NoteText::fixed(frameset_only ? "declare the Frameset DTD, or remove the element"
                                                      : "use CSS or an element of the Strict DTD, or declare the "
                                                        "Transitional DTD");
            }
        } else if (dtd_ == DtdKind::Transitional && frameset_only && row.name != "noframes") {
            refused = true;
            if (!report_.counted_past_cap("H0102")) {
                const std::string& name = shown();
                Diagnostic& d = report_.report("H0102", tag.start,
                                               "<" + name + "> is not allowed by the HTML 4.01 Transitional DTD");
                d.fields.reserve(2);
                d.fields.emplace_back("element", name);
                d.fields.emplace_back("dtd", "HTML 4.01 Transitional");
                d.fix = NoteText::fixed("declare the Frameset DTD, or remove the element");
            }
        }
        if (!refused && row.deprecated != 0 && !report_.counted_past_cap("H0103")) {
            const std::string& name = shown();
            Diagnostic& d = report_.report("H0103", tag.start, "<" + name + "> is deprecated in HTML 4.01");
            d.fields.emplace_back("element", name);
            d.fix = NoteText::fixed("use CSS or an element of the Strict DTD instead");
        }
        if (!tag.unterminated()) nesting_.start_tag(*element, tag.start, tag.slash());
    }

    void unquoted_value(const TokenAttribute& a) {
        const std::string value = lint_pos::decode_span(page_, a.value_start, a.value_end);
        if ((!value.empty() && bare_value(value)) || report_.counted_past_cap("H0016")) return;
        const std::string& element = shown();
        const std::string attribute = HtmlChecker::lower_name(checker_.name(a));
        if (value.empty()) {
            Diagnostic& d =
                report_.report("H0016", a.value_start, "attribute '" + attribute + "' has no value after '='");
            d.fields.reserve(2);
            d.fields.emplace_back("element", element);
            d.fields.emplace_back("attribute", attribute);
            d.fix = "write " + attribute + "=\"\u2026\", or remove the '='";
        } else {
            Diagnostic& d =
                report_.report("H0016", a.value_start, "the value of attribute '" + attribute + "' needs quotes");
            d.fields.reserve(2);
            d.fields.emplace_back("element", element);
            d.fields.emplace_back("attribute", attribute);
            d.cause = NoteText::fixed("a value without quotes holds only letters, digits, '-', '.', '_' and ':'");
            d.fix = "write " + attribute + "=\"" + value + "\"";
        }
    }

    void end_tag(const HtmlToken& tag) {
        if (tag.attribute_count() > 0 && !report_.counted_past_cap("H0017")) {
            const std::string& name = shown();
            Diagnostic& d = report_.report("H0017", checker_.attributes_of(tag).front().position,
                                           "the end tag </" + name + "> has attributes");
            d.fields.emplace_back("element", name);
            d.fix = "remove them: write </" + name + ">";
        }
        if (tag.unterminated()) {
            unclosed_tag(tag);
            return;
        }
        if (const std::optional<std::size_t> element = SHORT_NAMES.find(written_)) nesting_.end_tag(*element, tag.start);
    }

    const lint_pos::LineIndex& page_;
    const HtmlChecker& checker_;
    PageReport& report_;
    DtdKind dtd_;
    nest::Nesting nesting_;
    std::uint64_t unit_;
    bool content_seen_ = false;
    std::uint32_t doctypes_ = 0;
    // The tag being judged: its name as written, and as shown once worked out.
    std::string_view written_;
    std::string shown_;
    bool shown_ready_ = false;
    HtmlChecker::NamesSeen seen_;  // of a tag of many attributes
};

}  // namespace

std::string HtmlChecker::lower_name(std::string_view name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return text::ascii_lowered(ascii ? name : std::string_view(qf::utf8::lossy(name)));
}

DeclaredDtd HtmlChecker::declared_dtd() const {
    if (index != nullptr) {
        for (const HtmlToken& token : tokens) {
            if (token.kind != TokenKind::Declaration) continue;
            const std::uint8_t code = dtd::identify_doctype(lint_pos::decode_span(*index, token.start, token.end));
            if (code == dtd::NOT_A_DOCTYPE) continue;
            const DtdKind kind = code == dtd::OTHER_DOCTYPE ? DtdKind::Transitional : static_cast<DtdKind>(code);
            return {kind, token.start, code};
        }
    }
    return {DtdKind::Transitional, 0, dtd::NO_DOCTYPE};
}

std::optional<std::uint64_t> HtmlChecker::stray_lt(PageReport& report, const lint_pos::LineIndex& page,
                                                   std::uint64_t start, std::uint64_t end, bool raw) {
    const std::uint64_t size = page.text().size();
    const std::uint64_t unit = page.wide() ? 2 : 1;
    end = std::min(end, size);
    const auto unit_at = [&page, unit](std::uint64_t at) -> std::uint32_t {
        return unit == 2 ? page.unit_at(static_cast<std::size_t>(at)) : page.text()[static_cast<std::size_t>(at)];
    };
    std::uint64_t at = start;
    for (; at + unit <= end; at += unit) {
        const std::uint32_t c = unit_at(at);
        if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ' && c != 0xFEFF) break;
    }
    if (at + unit > end) return std::nullopt;
    const std::uint64_t content = at;
    const std::uint8_t* bytes = page.text().data();
    for (; at + unit <= end; at += unit) {
        const void* lt = std::memchr(bytes + at, '<', static_cast<std::size_t>(end - at));
        if (lt == nullptr) break;
        at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(lt) - bytes);
        if (unit == 2) {
            // The byte found may be the high half of a unit, or the low half of a unit other than '<'.
            if ((at - content) % 2 != 0) {
                --at;
                continue;
            }
            if (at + 2 > end) break;
            if (bytes[at + 1] != 0) continue;
        }
        if (raw && at + 2 * unit <= size) {
            const std::uint32_t next = unit_at(at + unit);
            if (is_ascii_letter(next) || next == '/' || next == '!' || next == '?') continue;
        }
        Diagnostic& d = report.report("H0014", at, "a '<' that opens no tag");
        d.fix = NoteText::fixed("write it &lt;");
    }
    return content;
}

void HtmlChecker::duplicate_attribute(PageReport& report, std::string_view element,
                                      std::span<const TokenAttribute> of_tag, std::size_t at,
                                      NamesSeen& seen) const {
    const TokenAttribute& attribute = of_tag[at];
    const std::string_view written = name(attribute);
    std::size_t first = at;
    if (of_tag.size() <= FEW_ATTRIBUTES) {
        // A few names are compared directly, without the table.
        for (std::size_t i = 0; i < at && first == at; ++i) {
            if (text::equal_ascii_folded(name(of_tag[i]), written)) first = i;
        }
        if (first == at) return;
    } else {
        const auto [entry, added] = seen.try_emplace(text::ascii_lowered(written), at);
        if (added) return;
        first = entry->second;
    }
    // Shown as every other name of a diagnostic is: bytes that are not UTF-8 as U+FFFD.
    std::string shown = lower_name(written);
    Diagnostic& d = report.report("H0015", attribute.position, "attribute '" + shown + "' is given twice");
    d.fields.reserve(2);
    d.fields.emplace_back("element", std::string(element));
    d.fields.emplace_back("attribute", std::move(shown));
    d.cause = "first given at " + lint_pos::position_text(*index, of_tag[first].position);
    d.fix = NoteText::fixed("keep one of them");
}

void HtmlChecker::check_page(std::vector<Diagnostic>& list) const {
    if (index == nullptr) return;
    PageReport report(page_path, index);
    const DeclaredDtd declared = declared_dtd();
    if (declared.code == dtd::NO_DOCTYPE) {
        Diagnostic& d = report.report("H0001", 0, "the page has no DOCTYPE: it is read as HTML 4.01 Transitional");
        d.fix = "begin the page with " + std::string(dtd::STRICT_DOCTYPE);
    } else if (declared.code == dtd::OTHER_DOCTYPE) {
        Diagnostic& d =
            report.report("H0002", declared.offset,
                          "the DOCTYPE is not one of HTML 4.01: the page is read as HTML 4.01 Transitional");
        const auto declaration = std::find_if(tokens.begin(), tokens.end(), [&declared](const HtmlToken& t) {
            return t.kind == TokenKind::Declaration && t.start == declared.offset;
        });
        if (declaration != tokens.end()) {
            d.fields.emplace_back("doctype", lint_pos::decode_span(*index, declaration->start, declaration->end));
        }
        d.fix = NoteText::fixed("declare the Strict, Transitional or Frameset DTD of HTML 4.01");
    }
    Judge judge(*this, report, declared.kind);
    judge.run(*this);
    std::move(report).finish(list);
}

}  // namespace quorbel::lint
