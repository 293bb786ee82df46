#pragma once
// Pages that time the cascade by the shape of their rules: one <style> of `rules` rules of one
// shape, then a body of `elements` elements, element k carrying the class or attribute value of
// rule k mod `rules`, so that each element matches its rule and has to pass over the others (in
// the shapes TITLE, UNNAMED and SIX_OF_FORTY every element matches every rule).
// scripts/selector_pages.py writes the same pages as files, for timing the program itself.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel::bench {

enum class SelectorShape : std::uint8_t {
    DASH,               // p[lang|="xI"]          over <p lang="xK-a">
    EQUALS_DESCENDANT,  // div[title="vI"] p      over <div title="vK"><p>
    ADJACENT,           // h2.cI + p              over <h2 class=cK></h2><p>
    EQUALS,             // p[title="vI"]          over <p title="vK">
    EQUALS_ANY,         // [title="vI"]           over <p title="vK">
    CHILD,              // div.cI > p             over <div class=cK><p>
    DESCENDANT,         // div.cI p               over <div class=cK><p>
    INCLUDES,           // p[title~="wI"]         over <p title="u wK">
    PRESENT,            // p[aI]                  over <p aK>
    ID,                 // p#xI                   over <p id=xK>
    CLASSES,            // p.cA.cB...             over <p class="cA cB ...">, 40 of 1,000 classes each
    TITLE,              // p[title], every rule   over <p title="vK">
    UNNAMED,            // * * * *, every rule    over <div><div><p>
    SIX_OF_FORTY,       // p.cA...cF, 6 of 40     over <p class="..."> of all 40 classes
};

struct SelectorShapeRow {
    SelectorShape shape;
    std::string_view name;
    std::string_view rule;     // {} stands for the rule's number
    std::string_view element;  // {} stands for the element's rule number
};

// CLASSES and SIX_OF_FORTY have no row: their rules and elements are lists of classes.
inline constexpr std::array<SelectorShapeRow, 12> SELECTOR_SHAPES = {{
    {SelectorShape::DASH, "dash", "p[lang|=\"x{}\"] { color: red }\n", "<p lang=\"x{}-a\">t</p>\n"},
    {SelectorShape::EQUALS_DESCENDANT, "equals_descendant", "div[title=\"v{}\"] p { color: red }\n",
     "<div title=\"v{}\"><p>t</p></div>\n"},
    {SelectorShape::ADJACENT, "adjacent", "h2.c{} + p { color: red }\n", "<h2 class=c{}>h</h2><p>t</p>\n"},
    {SelectorShape::EQUALS, "equals", "p[title=\"v{}\"] { color: red }\n", "<p title=\"v{}\">t</p>\n"},
    {SelectorShape::EQUALS_ANY, "equals_any", "[title=\"v{}\"] { color: red }\n", "<p title=\"v{}\">t</p>\n"},
    {SelectorShape::CHILD, "child", "div.c{} > p { color: red }\n", "<div class=c{}><p>t</p></div>\n"},
    {SelectorShape::DESCENDANT, "descendant", "div.c{} p { color: red }\n", "<div class=c{}><p>t</p></div>\n"},
    {SelectorShape::INCLUDES, "includes", "p[title~=\"w{}\"] { color: red }\n", "<p title=\"u w{}\">t</p>\n"},
    {SelectorShape::PRESENT, "present", "p[a{}] { color: red }\n", "<p a{}>t</p>\n"},
    {SelectorShape::ID, "id", "p#x{} { color: red }\n", "<p id=x{}>t</p>\n"},
    {SelectorShape::TITLE, "title", "p[title] { color: red }\n", "<p title=\"v{}\">t</p>\n"},
    {SelectorShape::UNNAMED, "unnamed", "* * * * { color: red }\n", "<div><div><p>t</p></div></div>\n"},
}};

inline constexpr std::uint32_t SHAPE_CLASS_COUNT = 40;
inline constexpr std::uint64_t SHAPE_CLASS_POOL = 1000;
// SIX_OF_FORTY: each rule 6 classes of 40, each element all 40 (so that every rule matches every
// element), written from a place that moves with the element.
inline constexpr std::uint32_t SHAPE_RULE_CLASSES = 6;
inline constexpr std::uint64_t SHAPE_SMALL_POOL = 40;

// `form` with each {} replaced by `n`.
inline void append_numbered(std::string& out, std::string_view form, std::uint64_t n) {
    const std::string number = std::to_string(n);
    for (std::size_t at = 0; at < form.size();) {
        const std::size_t mark = form.find("{}", at);
        if (mark == std::string_view::npos) {
            out += form.substr(at);
            break;
        }
        out += form.substr(at, mark - at);
        out += number;
        at = mark + 2;
    }
}

// The page of `rules` rules of `shape` over `elements` elements (rules at least 1).
inline std::string selector_shape_page(SelectorShape shape, std::uint64_t rules, std::uint64_t elements) {
    std::string page = "<html><head><title>t</title><style>\n";
    const SelectorShapeRow* row = nullptr;
    for (const SelectorShapeRow& r : SELECTOR_SHAPES)
        if (r.shape == shape) row = &r;
    // The 40 classes of rule n: from c(37 n) on in steps of 1 + n mod 23, modulo 1,000, so that
    // they are distinct and each class is shared by many rules.
    const auto classes = [&](std::uint64_t n, std::string_view before, std::string_view between) {
        for (std::uint64_t j = 0; j < SHAPE_CLASS_COUNT; ++j) {
            page += j == 0 ? before : between;
            page += "c" + std::to_string((n * 37 + j * (1 + n % 23)) % SHAPE_CLASS_POOL);
        }
    };
    // Rule n of SIX_OF_FORTY: from c(37 n mod 40) on in steps of 1 + n mod 23; element k: all 40
    // classes from c(k mod 40) on.
    const auto six = [&](std::uint64_t n) {
        for (std::uint64_t j = 0; j < SHAPE_RULE_CLASSES; ++j)
            page += (j == 0 ? "p.c" : ".c") + std::to_string((n * 37 + j * (1 + n % 23)) % SHAPE_SMALL_POOL);
        page += " { color: red }\n";
    };
    const auto forty = [&](std::uint64_t k) {
        for (std::uint64_t j = 0; j < SHAPE_SMALL_POOL; ++j)
            page += (j == 0 ? "<p class=\"c" : " c") + std::to_string((k + j) % SHAPE_SMALL_POOL);
        page += "\">t</p>\n";
    };
    for (std::uint64_t i = 0; i < rules; ++i) {
        if (row != nullptr) {
            append_numbered(page, row->rule, i);
        } else if (shape == SelectorShape::SIX_OF_FORTY) {
            six(i);
        } else {
            classes(i, "p.", ".");
            page += " { color: red }\n";
        }
    }
    page += "</style></head><body>\n";
    for (std::uint64_t k = 0; k < elements; ++k) {
        if (row != nullptr) {
            append_numbered(page, row->element, k % rules);
        } else if (shape == SelectorShape::SIX_OF_FORTY) {
            forty(k);
        } else {
            classes(k % rules, "<p class=\"", " ");
            page += "\">t</p>\n";
        }
    }
    return page + "</body></html>\n";
}

}  // namespace quorbel::bench
