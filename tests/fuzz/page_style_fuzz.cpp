// Any bytes as a page read by the page reader and styled under html40.css, with a <style> sheet
// in force (the bytes before the first NUL byte, or all of them without one, the page after
// it): styling ends with nothing or a refusal or result code; on success every element reached
// from the body has a style whose handle names an entry, and styling the page again gives the
// same handles. Styling without the rule index (every rule of every chain tried) gives the same
// outcome and the same handles. A page nested deeper than the document builder keeps groups is
// styled once only. The bytes also go through the reader of HTML lengths, which answers a
// length, nothing, or its refusal.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css/builder.hpp"
#include "css/engine.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "engine.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

namespace {

// Calls `each` with every node under the body head (itself included) and its depth below it,
// depth first over the child links, each node once.
template <class Each>
void for_each_under_body(const dom::Builder& page, Each each) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> open{{dom::HEAD_BODY, 0}};
    std::size_t visited = 0;
    while (!open.empty()) {
        const auto [n, depth] = open.back();
        open.pop_back();
        require(++visited <= page.nodes.size(), "the tree under the body head is a tree");
        each(n, depth);
        for (std::uint32_t c = page.nodes[n].first_child; c != dom::NONE; c = page.nodes[c].next_sibling)
            open.emplace_back(c, depth + 1);
    }
}

// The page's sheets in force: html40.css and the <style> sheet.
void add_sheets(css::RuleEngine& engine, quorbel_format::ByteView sheet) {
    engine.start_page();
    const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
    if ((engine.sheets()[html40].flags & css::SHEET_PARSED) == 0)
        require(engine.parse_sheet(html40, quorbel_format::as_bytes(css::HTML40_CSS)) == 0, "html40.css parses");
    const std::uint32_t own = engine.add_sheet(as_text(sheet), true);
    (void)engine.parse_sheet(own, sheet);
}

std::vector<css::NodeStyle> style(css::RuleEngine& engine, quorbel_format::ByteView sheet, const dom::Builder& page,
                                  bool& ok, std::string* outcome = nullptr) {
    add_sheets(engine, sheet);
    std::vector<css::NodeStyle> records(page.nodes.size());
    ok = false;
    const auto r = engine.style_page(page, records);
    if (outcome != nullptr) *outcome = r ? "ok" : quorbel_format::to_text(r.error());
    if (!r) return records;
    ok = true;
    // Every element under the body head has a style; no text node has one. The nodes under it
    // are visited once each, depth first over the child links.
    for_each_under_body(page, [&](std::uint32_t n, std::uint32_t) {
        const bool element = page.nodes[n].payload.is_element();
        require(records[n].styled == (element ? 1u : 0u), "an element's style and no text's");
        if (element) require(engine.styles.find(records[n].handle) != nullptr, "a handle names an entry");
    });
    return records;
}

// How deep the tree under the body head nests.
std::uint32_t depth_under_body(const dom::Builder& page) {
    std::uint32_t deepest = 0;
    for_each_under_body(page, [&](std::uint32_t, std::uint32_t depth) { deepest = std::max(deepest, depth); });
    return deepest;
}

// The bytes through the reader of HTML lengths: a length, nothing, or its refusal.
void lengths(quorbel_format::ByteView data) {
    for (const bool multi : {false, true}) {
        const auto length = engine::parse_length(as_text(data), multi);
        if (!length)
            require(quorbel_format::to_text(length.error()) ==
                        "FUN_10075c30: a length with a unit, read by the string service slot +0x48",
                    "the refusal of a length with a unit");
        else if (*length)
            require(!((*length)->percent && (*length)->relative), "at most one kind of length");
    }
}

}  // namespace

void page_style(quorbel_format::ByteView data) {
    css::RuleEngine engine;
    engine.install_initial_style();
    const std::size_t nul = as_text(data).find('\0');
    const quorbel_format::ByteView sheet = nul == std::string_view::npos ? data : data.first(nul);
    const quorbel_format::ByteView page_bytes = nul == std::string_view::npos ? data : data.subspan(nul + 1);
    // The page is read once and styled three times: the tree does not change.
    const auto read = dom::parse_observed(page_bytes, nullptr);
    bool ok = false;
    std::string outcome;
    if (!read) {
        // A page that is not read is never styled; the sheets still parse.
        add_sheets(engine, sheet);
        lengths(data);
        return;
    }
    const dom::Builder& page = *read;
    const auto first = style(engine, sheet, page, ok, &outcome);
    // Past the depth down to which the document builder keeps groups (the conversion refuses a
    // page of blocks nested deeper once it is styled), a page is styled once, as the
    // conversion does, and neither compared nor styled again: that would cost the fuzzer several
    // times what the program spends on the page, and shallower pages take the same steps.
    if (depth_under_body(page) > css::builder::MAX_GROUP_DEPTH) {
        lengths(data);
        return;
    }
    {
        css::RuleEngine plain;
        plain.install_initial_style();
        plain.set_rule_index(false);
        bool plain_ok = false;
        std::string plain_outcome;
        const auto records = style(plain, sheet, page, plain_ok, &plain_outcome);
        require(plain_ok == ok && plain_outcome == outcome, "the same outcome without the rule index");
        require(records.size() == first.size(), "the same records without the rule index");
        for (std::size_t i = 0; i < first.size(); ++i)
            require(records[i].styled == first[i].styled && records[i].handle == first[i].handle,
                    "the same styles without the rule index");
    }
    if (ok) {
        // The page again: the buckets were emptied, so equal styles get new entries, but the
        // same elements share a style exactly when they did before.
        const std::size_t entries = engine.styles.entries().size();
        bool again = false;
        const auto second = style(engine, sheet, page, again);
        require(again && second.size() == first.size(), "the same page styles again");
        for (std::size_t i = 0; i < first.size(); ++i)
            for (std::size_t j = i + 1; j < first.size() && j < i + 8; ++j)
                require((first[i].handle == first[j].handle) == (second[i].handle == second[j].handle),
                        "equal styles stay equal");
        require(engine.styles.entries().size() <= 2 * entries, "a page adds at most its own styles");
    }

    lengths(data);
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_style)
