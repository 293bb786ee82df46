// Any bytes as a page read by the page reader and styled under html40.css, with a <style> sheet
// in force (the bytes before the first NUL byte, or all of them without one, the page after it): styling ends with nothing or a refusal or result
// code; on success every element reached from the body has a style whose handle names an entry,
// and styling the page again gives the same handles. Styling without the rule index (every rule
// of every chain tried) gives the same outcome and the same handles. The bytes also go through the reader of
// HTML lengths, which answers a length, nothing, or its refusal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "css/engine.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "engine.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

namespace {

std::vector<css::NodeStyle> style(css::RuleEngine& engine, quorbel_format::ByteView sheet,
                                  quorbel_format::ByteView data, bool& ok, std::string* outcome = nullptr) {
    engine.start_page();
    const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
    if ((engine.sheets()[html40].flags & css::SHEET_PARSED) == 0)
        require(engine.parse_sheet(html40, quorbel_format::as_bytes(css::HTML40_CSS)) == 0, "html40.css parses");
    const std::uint32_t own = engine.add_sheet(as_text(sheet), true);
    (void)engine.parse_sheet(own, sheet);

    std::vector<css::NodeStyle> records;
    ok = false;
    auto read = dom::parse_observed(data, nullptr);
    if (!read) return records;
    const dom::Builder& page = *read;
    records.assign(page.nodes.size(), {});
    const auto r = engine.style_page(page, records);
    if (outcome != nullptr) *outcome = r ? "ok" : quorbel_format::to_text(r.error());
    if (!r) return records;
    ok = true;
    // Every element under the body head has a style; no text node has one.
    for (std::uint32_t n = dom::HEAD_BODY; n < page.nodes.size(); ++n) {
        std::uint32_t at = n;
        while (at != dom::NONE && at != dom::HEAD_BODY) at = page.nodes[at].parent;
        if (at != dom::HEAD_BODY) continue;
        const bool element = page.nodes[n].payload.is_element();
        require(records[n].styled == (element ? 1u : 0u), "an element's style and no text's");
        if (element) require(engine.styles.find(records[n].handle) != nullptr, "a handle names an entry");
    }
    return records;
}

}  // namespace

void page_style(quorbel_format::ByteView data) {
    css::RuleEngine engine;
    engine.install_initial_style();
    const std::size_t nul = as_text(data).find('\0');
    const quorbel_format::ByteView sheet = nul == std::string_view::npos ? data : data.first(nul);
    const quorbel_format::ByteView page = nul == std::string_view::npos ? data : data.subspan(nul + 1);
    bool ok = false;
    std::string outcome;
    const auto first = style(engine, sheet, page, ok, &outcome);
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

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(page_style)
