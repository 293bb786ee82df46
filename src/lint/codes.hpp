#pragma once
// The severities of a diagnostic and the catalogue of diagnostic codes: every code the program
// gives, with its fixed severity.
// Codes are never renumbered or reused; a withdrawn code stays in the table.
//
// Families: E command, inputs, outputs and .ixl lists; P engine; H HTML (H00xx DOCTYPE and
// lexical, H01xx elements, H02xx nesting, H03xx attributes, H04xx encoding and entities);
// C CSS (C00xx syntax, C01xx properties and values); L links (L00xx), images (L01xx), style
// sheets (L02xx), ExternalDocuments (L03xx); X places where the reference converter departs
// from the standard. E0000 is an error that has no code yet.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorbel::lint {

enum class Severity : std::uint8_t {
    Error = 0,    // the document is not written
    Warning = 1,  // a departure from the standard or lost content; the conversion goes on
    Note = 2,     // information
};

}  // namespace quorbel::lint

namespace quorbel::lint::codes {

struct CodeRow {
    std::string_view code;
    Severity severity;
};

namespace detail {
inline constexpr Severity E = Severity::Error;
inline constexpr Severity W = Severity::Warning;
inline constexpr Severity N = Severity::Note;
}  // namespace detail

inline constexpr std::array<CodeRow, 128> CATALOGUE = {{
    // E: command, inputs, outputs and lists
    {"E0000", detail::E}, {"E0001", detail::E}, {"E0002", detail::E}, {"E0003", detail::E},
    {"E0004", detail::E}, {"E0005", detail::E}, {"E0006", detail::E}, {"E0007", detail::E},
    {"E0008", detail::E}, {"E0009", detail::E}, {"E0010", detail::E}, {"E0011", detail::E},
    {"E0012", detail::E}, {"E0013", detail::E}, {"E0014", detail::E}, {"E0015", detail::W},
    {"E0016", detail::E}, {"E0017", detail::E}, {"E0018", detail::E}, {"E0019", detail::W},
    // P: engine
    {"P0001", detail::E}, {"P0002", detail::E}, {"P0003", detail::W}, {"P0004", detail::W},
    {"P0005", detail::W}, {"P0006", detail::E}, {"P0007", detail::W}, {"P0008", detail::N},
    {"P0009", detail::N},
    // H: HTML
    {"H0001", detail::W}, {"H0002", detail::W}, {"H0003", detail::W},
    {"H0010", detail::W}, {"H0011", detail::W}, {"H0012", detail::W}, {"H0013", detail::W},
    {"H0014", detail::W}, {"H0015", detail::W}, {"H0016", detail::W}, {"H0017", detail::W},
    {"H0101", detail::W}, {"H0102", detail::W}, {"H0103", detail::N},
    {"H0201", detail::W}, {"H0202", detail::W}, {"H0203", detail::W}, {"H0204", detail::W},
    {"H0210", detail::W}, {"H0211", detail::W}, {"H0212", detail::W}, {"H0213", detail::W},
    {"H0301", detail::W}, {"H0302", detail::W}, {"H0303", detail::W}, {"H0304", detail::W},
    {"H0305", detail::N}, {"H0310", detail::W},
    {"H0320", detail::W}, {"H0321", detail::W}, {"H0322", detail::W}, {"H0323", detail::W},
    {"H0401", detail::W}, {"H0402", detail::W}, {"H0403", detail::W}, {"H0404", detail::W},
    {"H0405", detail::W}, {"H0410", detail::W}, {"H0411", detail::W}, {"H0412", detail::W},
    {"H0413", detail::N},
    // C: CSS
    {"C0001", detail::W}, {"C0002", detail::W}, {"C0003", detail::W}, {"C0004", detail::W},
    {"C0005", detail::W}, {"C0006", detail::W}, {"C0007", detail::W}, {"C0008", detail::W},
    {"C0009", detail::W}, {"C0010", detail::W}, {"C0011", detail::W}, {"C0012", detail::W},
    {"C0013", detail::W}, {"C0014", detail::W}, {"C0015", detail::W}, {"C0016", detail::W},
    {"C0017", detail::W}, {"C0018", detail::W}, {"C0019", detail::W}, {"C0020", detail::W},
    {"C0021", detail::W}, {"C0022", detail::W}, {"C0023", detail::W}, {"C0024", detail::W},
    {"C0025", detail::W}, {"C0026", detail::W}, {"C0027", detail::W}, {"C0028", detail::W},
    {"C0029", detail::W}, {"C0030", detail::W}, {"C0031", detail::W},
    {"C0040", detail::W}, {"C0041", detail::W}, {"C0101", detail::W}, {"C0102", detail::W},
    // L: links, images, style sheets, ExternalDocuments
    {"L0001", detail::W}, {"L0002", detail::W}, {"L0003", detail::W}, {"L0004", detail::N},
    {"L0005", detail::W}, {"L0101", detail::W}, {"L0102", detail::W}, {"L0103", detail::W},
    {"L0201", detail::W}, {"L0301", detail::N}, {"L0302", detail::W}, {"L0303", detail::W},
    {"L0304", detail::W}, {"L0305", detail::N}, {"L0306", detail::W},
    // X: departures of the reference converter from the standard
    {"X0001", detail::N}, {"X0002", detail::N}, {"X0003", detail::N}, {"X0101", detail::N},
    {"X0102", detail::N}, {"X0103", detail::N}, {"X0104", detail::N}, {"X0105", detail::N},
}};

namespace detail {

// Every code of the catalogue is a letter and four digits.
inline constexpr std::size_t CODE_LENGTH = 5;

// A code of CODE_LENGTH bytes as one number, its first byte highest, so that numbers order as
// the codes do.
[[nodiscard]] constexpr std::uint64_t code_key(std::string_view code) {
    std::uint64_t key = 0;
    for (const char c : code) key = key << 8 | static_cast<unsigned char>(c);
    return key;
}

struct KeyedRow {
    std::uint64_t key;
    Severity severity;
};

// The catalogue by the numbers of its codes: a lookup compares numbers, never texts.
inline constexpr std::array<KeyedRow, CATALOGUE.size()> KEYED = [] {
    std::array<KeyedRow, CATALOGUE.size()> keyed{};
    for (std::size_t i = 0; i < CATALOGUE.size(); ++i) keyed[i] = {code_key(CATALOGUE[i].code), CATALOGUE[i].severity};
    std::sort(keyed.begin(), keyed.end(), [](const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; });
    return keyed;
}();

static_assert(std::all_of(CATALOGUE.begin(), CATALOGUE.end(),
                          [](const CodeRow& row) { return row.code.size() == CODE_LENGTH; }),
              "every code is a letter and four digits");
static_assert(std::adjacent_find(KEYED.begin(), KEYED.end(),
                                 [](const KeyedRow& a, const KeyedRow& b) { return a.key == b.key; }) == KEYED.end(),
              "no code twice");

}  // namespace detail

// The severity of the row whose code equals `code` (same length, same bytes); a code that is in
// no row is an error.
[[nodiscard]] constexpr Severity severity_of(std::string_view code) {
    if (code.size() != detail::CODE_LENGTH) return Severity::Error;
    const std::uint64_t key = detail::code_key(code);
    const auto* row = std::lower_bound(detail::KEYED.begin(), detail::KEYED.end(), key,
                                       [](const detail::KeyedRow& r, std::uint64_t k) { return r.key < k; });
    return row != detail::KEYED.end() && row->key == key ? row->severity : Severity::Error;
}

}  // namespace quorbel::lint::codes
