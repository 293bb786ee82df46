#include "lint/encoding_checker.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "dom/entity_table.hpp"
#include "lint/codes.hpp"
#include "lint/encoding.hpp"
#include "lint/page_report.hpp"
#include "quorbel_format/mbcs.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

constexpr std::uint64_t VALUE_CEILING = std::uint64_t{1} << 32;
constexpr std::size_t MOST_NAME_CHARS = 32;
// The room a list of diagnostics takes first.
constexpr std::size_t FIRST_ROOM = 4;
// The room past a code's cap that a list takes with it: for the count lines the merge appends,
// and a few findings of other codes, so that a page that passes one cap is merged in place.
constexpr std::size_t SPARE_ROOM = 12;

// At least four upper-case hexadecimal digits.
std::string hex4(std::uint64_t value) {
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%04llX", static_cast<unsigned long long>(value));
    return std::string(text, static_cast<std::size_t>(n));
}

int digit_value(std::uint16_t unit, unsigned base) {
    if (unit >= '0' && unit <= '9') return unit - '0';
    if (base == 16 && unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
    if (base == 16 && unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
    return -1;
}

bool is_ascii_letter(std::uint16_t u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }
bool is_ascii_alnum(std::uint16_t u) { return is_ascii_letter(u) || (u >= '0' && u <= '9'); }

bool is_entity_name(std::string_view name) {
    const auto& table = dom::ENTITIES;
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const dom::Entity& e, std::string_view n) { return e.name < n; });
    return it != table.end() && it->name == name;
}

// A value from 0x80 to 0x9F that windows-1252 defines: its character, else none.
std::optional<char32_t> windows_1252_reading(std::uint64_t value) {
    if (value < 0x80 || value > 0x9F) return std::nullopt;
    const char32_t c = qf::mbcs::cp1252_char(static_cast<std::uint8_t>(value));
    if (c == value) return std::nullopt;  // undefined there: the C1 control itself
    return c;
}

bool is_invalid_value(std::uint64_t v) {
    if (v == 9 || v == 10 || v == 13) return false;
    return v <= 31 || (v >= 127 && v <= 159) || (v >= 0xD800 && v <= 0xDFFF) || v >= 0x110000;
}

// The codes of the catalogue as numbers (codes::detail::code_key), each with its row, in the
// order of the numbers.
struct KeyedRow {
    std::uint64_t key;
    std::size_t row;
};
constexpr std::array<KeyedRow, codes::CATALOGUE.size()> ROWS_BY_KEY = [] {
    std::array<KeyedRow, codes::CATALOGUE.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {codes::detail::code_key(codes::CATALOGUE[i].code), i};
    std::sort(rows.begin(), rows.end(), [](const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; });
    return rows;
}();

// The row of the catalogue whose code is `code`, if any.
std::optional<std::size_t> catalogue_row(std::string_view code) {
    if (code.size() != codes::detail::CODE_LENGTH) return std::nullopt;
    const std::uint64_t key = codes::detail::code_key(code);
    const auto* it = std::lower_bound(ROWS_BY_KEY.begin(), ROWS_BY_KEY.end(), key,
                                      [](const KeyedRow& r, std::uint64_t k) { return r.key < k; });
    if (it == ROWS_BY_KEY.end() || it->key != key) return std::nullopt;
    return it->row;
}

}  // namespace

bool CodeCounts::admit(std::string_view code) {
    for (auto& [c, n] : counts_) {
        if (c == code) return ++n <= PAGE_CODE_CAP;
    }
    counts_.emplace_back(code, 1);
    return true;
}

void CodeCounts::add(std::string_view code, std::uint64_t n) {
    for (auto& [c, count] : counts_) {
        if (c == code) {
            count += n;
            return;
        }
    }
    counts_.emplace_back(code, n);
}

void EncodingChecker::begin_page(const std::uint8_t* text, std::size_t length, bool wide,
                                 const dom::Builder& /*builder*/) {
    begin_page(std::make_shared<const lint_pos::LineIndex>(quorbel_format::Bytes(text, text + length), wide), wide);
}

void EncodingChecker::begin_page(std::shared_ptr<const lint_pos::LineIndex> page, bool wide) {
    index_ = std::move(page);
    wide_ = wide;
    excerpts_ = encoding::LineExcerpts();
    diagnostics_.clear();
    counts_.clear();
}

Diagnostic& EncodingChecker::keep(std::vector<Diagnostic>& list, Diagnostic d) {
    if (list.size() == list.capacity()) {
        list.reserve(list.size() < FIRST_ROOM       ? FIRST_ROOM
                     : list.size() < PAGE_CODE_CAP ? PAGE_CODE_CAP + SPARE_ROOM
                                                   : 2 * list.size());
    }
    return list.emplace_back(std::move(d));
}

Diagnostic* EncodingChecker::report(std::string_view code, std::size_t amp) {
    if (!counts_.admit(code)) return nullptr;
    // As lint_pos::diagnostic_at makes it, the excerpt taken from the line the last one read
    // when it is the same.
    const qf::ByteView text = index_->text();
    const Position p = index_->position(amp);
    const auto kind = wide_ ? encoding::Kind::Utf16Le : encoding::Kind::Windows1252;
    return &keep(diagnostics_, Diagnostic::make(page_path_, code, {}, p.line, p.column,
                                                excerpts_.line_chars(text, text.size(), kind, amp)));
}

void EncodingChecker::token(const dom::LexEvent& event) {
    if (event.kind != dom::LexKind::Reference || !index_) return;
    const qf::ByteView text = index_->text();
    const std::size_t unit = wide_ ? 2 : 1;
    const std::size_t amp = event.start;
    if (amp >= text.size() || text.size() - amp < 2 * unit) return;  // nothing follows the '&'
    const std::uint16_t next = index_->unit_at(amp + unit);
    if (next == '#') {
        numeric_reference(amp, amp + 2 * unit);
    } else if (is_ascii_letter(next)) {
        named_reference(event, amp + unit);
    }
}

void EncodingChecker::numeric_reference(std::size_t amp, std::size_t at) {
    const qf::ByteView text = index_->text();
    const std::size_t unit = wide_ ? 2 : 1;
    const auto has_unit = [&](std::size_t p) { return p < text.size() && text.size() - p >= unit; };
    unsigned base = 10;
    if (has_unit(at) && (index_->unit_at(at) == 'x' || index_->unit_at(at) == 'X')) {
        base = 16;
        at += unit;
    }
    std::uint64_t value = 0;
    bool any_digit = false;
    while (has_unit(at)) {
        const int d = digit_value(index_->unit_at(at), base);
        if (d < 0) break;
        value = std::min(value * base + static_cast<unsigned>(d), VALUE_CEILING);
        any_digit = true;
        at += unit;
    }
    const bool semicolon = has_unit(at) && index_->unit_at(at) == ';';
    const std::size_t end = semicolon ? at + unit : at;
    // The reference as written, made only for a diagnostic that is built.
    const auto ref = [&] { return encoding::reference_text(text, wide_, amp, end); };

    const auto invalid = [&](std::string cause) {
        if (Diagnostic* d = report("H0412", amp)) {
            d->message = "invalid numeric character reference " + ref();
            d->fields.emplace_back("entity", ref());
            d->cause = std::move(cause);
            d->fix = NoteText::fixed("write the character itself, or its Unicode number &#N;");
        }
    };
    const auto missing_semicolon = [&] {
        if (Diagnostic* d = report("H0411", amp)) {
            d->message = "numeric character reference " + ref() + " has no ;";
            d->fields.emplace_back("entity", ref());
            d->fix = "write " + ref() + ";";
        }
    };

    if (!any_digit) return invalid("&# is not followed by digits: the lexer keeps it as text");
    if (const auto c = windows_1252_reading(value)) {
        if (Diagnostic* d = report("H0413", amp)) {
            std::string shown;
            qf::mbcs::append_utf8(shown, *c);
            d->message = "numeric character reference " + ref() + " is read as windows-1252 by vErazO: " + shown +
                         " (U+" + hex4(*c) + ")";
            d->fields.emplace_back("entity", ref());
            d->cause = "U+" + hex4(value) +
                       " is a C1 control in HTML 4; vErazO (FUN_1006be60, FUN_1006be40) reads 0x80 to 0x9F as "
                       "windows-1252, other browsers may not";
            d->fix = "write &#" + std::to_string(static_cast<std::uint32_t>(*c)) + ";";
        }
        if (!semicolon) missing_semicolon();
        return;
    }
    if (is_invalid_value(value)) {
        if (value == 0) return invalid("0 is no character: the lexer keeps the reference as text");
        const std::string what = value > 0x10FFFF ? "the value is past 0x10FFFF and" : "U+" + hex4(value);
        return invalid(what +
                       " is not a character of HTML 4 (a C0 control other than tab, LF and CR, 0x7F, the C1 "
                       "controls 0x81, 0x8D, 0x8F, 0x90 and 0x9D, a surrogate, or past 0x10FFFF)");
    }
    if (!semicolon) missing_semicolon();
}

void EncodingChecker::named_reference(const dom::LexEvent& event, std::size_t at) {
    const qf::ByteView text = index_->text();
    const std::size_t unit = wide_ ? 2 : 1;
    // The name is made only for a diagnostic that is built.
    const auto no_semicolon = [&](const auto& name_of, std::optional<std::string_view> cause) {
        if (Diagnostic* d = report("H0411", event.start)) {
            const std::string name = name_of();
            d->message = "entity &" + name + " has no ;";
            d->fields.emplace_back("entity", "&" + name);
            if (cause) d->cause = std::string(*cause);
            d->fix = "write &" + name + ";";
        }
    };
    if (event.decoded) {
        if (!event.semicolon) {
            no_semicolon([&] { return encoding::reference_text(text, wide_, at, event.end); }, std::nullopt);
        }
        return;
    }
    const std::size_t name_start = at;
    while (at - name_start < MOST_NAME_CHARS * unit && at < text.size() && text.size() - at >= unit &&
           is_ascii_alnum(index_->unit_at(at))) {
        at += unit;
    }
    // The name's units are ASCII: as written, they are its text.
    const auto name = [&] { return encoding::reference_text(text, wide_, name_start, at); };
    const bool semicolon = at < text.size() && text.size() - at >= unit && index_->unit_at(at) == ';';
    const auto unknown = [&](bool with_semicolon) {
        if (Diagnostic* d = report("H0410", event.start)) {
            const std::string entity = "&" + name() + (with_semicolon ? ";" : "");
            d->message = "unknown entity " + entity;
            d->fields.emplace_back("entity", entity);
            d->cause = NoteText::fixed("no entity of HTML 4 has this name: the & and the name are kept as text");
            d->fix = NoteText::fixed("correct the name (names are case-sensitive), use a numeric reference &#N;, or write & as &amp;");
        }
    };
    if (semicolon) return unknown(true);
    // A known name must be looked up: only then does it tell H0411 from H0410.
    if (!is_entity_name(name())) return unknown(false);
    no_semicolon(name, "in an attribute value the lexer needs the ;: the & and the name are kept as text");
}

std::vector<Diagnostic> EncodingChecker::take_merged() {
    // The byte walks' diagnostics, then the references', sorted by line and column (equal
    // positions in that order), each moved once at most.
    const auto place = [](const Diagnostic& d) {
        const Position p = d.position.value_or(Position{});
        return (std::uint64_t{p.line} << 32) | p.column;
    };
    const auto by_place = [&place](const Diagnostic& a, const Diagnostic& b) { return place(a) < place(b); };
    std::size_t count_lines = 0;
    for (const auto* counts : {&byte_counts_.list(), &counts_.list()}) {
        for (const auto& entry : *counts) count_lines += entry.second > PAGE_CODE_CAP ? 1 : 0;
    }
    const std::size_t bytes_found = byte_diagnostics_.size();
    const std::size_t total = bytes_found + diagnostics_.size() + count_lines;
    std::vector<Diagnostic> list;
    if (std::is_sorted(byte_diagnostics_.begin(), byte_diagnostics_.end(), by_place) &&
        std::is_sorted(diagnostics_.begin(), diagnostics_.end(), by_place) &&
        (byte_diagnostics_.empty() || diagnostics_.empty() ||
         place(byte_diagnostics_.back()) <= place(diagnostics_.front()))) {
        // In order already, as the walks and the read find them on most pages: one list taken
        // whole, the other moved after it.
        list = std::move(byte_diagnostics_.empty() ? diagnostics_ : byte_diagnostics_);
        list.reserve(total);
        if (bytes_found != 0) std::move(diagnostics_.begin(), diagnostics_.end(), std::back_inserter(list));
    } else {
        struct Key {
            std::uint64_t place;  // line and column
            std::size_t at;       // in the two lists, one after the other
        };
        std::vector<Key> keys;
        keys.reserve(bytes_found + diagnostics_.size());
        for (const auto* from : {&byte_diagnostics_, &diagnostics_}) {
            for (const Diagnostic& d : *from) keys.push_back({place(d), keys.size()});
        }
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.place < b.place; });
        list.reserve(total);
        for (const Key& key : keys) {
            list.push_back(
                std::move(key.at < bytes_found ? byte_diagnostics_[key.at] : diagnostics_[key.at - bytes_found]));
        }
    }
    byte_diagnostics_.clear();
    diagnostics_.clear();
    // One count line per code past its cap, in catalogue order: the few codes the page counted
    // are looked up in the catalogue, rather than every row among them. Each list counts a code
    // once; a code counted in both lists takes its count from the byte list.
    struct Past {
        std::size_t row;  // in the catalogue
        std::uint64_t n;
    };
    const auto& byte_list = byte_counts_.list();
    const auto counted_in_bytes = [&byte_list](std::string_view code) {
        return std::any_of(byte_list.begin(), byte_list.end(), [code](const auto& entry) { return entry.first == code; });
    };
    std::vector<Past> past;
    const auto take = [&past](const std::pair<std::string_view, std::uint64_t>& entry) {
        if (entry.second <= PAGE_CODE_CAP) return;
        if (const std::optional<std::size_t> row = catalogue_row(entry.first)) past.push_back({*row, entry.second});
    };
    for (const auto& entry : byte_list) take(entry);
    for (const auto& entry : counts_.list()) {
        if (!counted_in_bytes(entry.first)) take(entry);
    }
    std::sort(past.begin(), past.end(), [](const Past& a, const Past& b) { return a.row < b.row; });
    for (const Past& one : past) {
        const codes::CodeRow& row = codes::CATALOGUE[one.row];
        const std::string hidden = std::to_string(one.n - PAGE_CODE_CAP);
        Diagnostic& d = list.emplace_back();
        d.code = row.code;
        d.severity = row.severity;
        d.message = hidden + " more " + std::string(row.code) + " diagnostics in this page are not shown";
        d.file = page_path_;
        d.fields.emplace_back("hidden", hidden);
    }
    byte_counts_.clear();
    counts_.clear();
    return list;
}

}  // namespace quorbel::lint
