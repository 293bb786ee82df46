// Any bytes as a page's style sheet after html40.css (FF FE texts read 16 bits wide), as a
// `style` attribute, and as an HTML colour attribute: the parse answers 0; html40.css keeps
// its rules; every rule, simple selector, condition and declaration entry refers only to
// records and names that exist; each chain lists rules of its own sheet, each once; and the
// page's chain visits each sheet once.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "css/compiler.hpp"
#include "css/engine.hpp"
#include "css/html40.hpp"
#include "css/syntax/parser.hpp"
#include "engine.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

namespace {

// A rule owns an unbroken, inclusive run of simple selectors: first 4 and last 6 need a count of
// 3. The bound on last_simple is tested before the loop, which then indexes the store without
// further checks.
void check_rule(const css::RuleStore& store, const css::Rule& rule) {
    require(rule.simple_count >= 1 && rule.first_simple <= rule.last_simple &&
                rule.last_simple < store.simples.size() &&
                rule.last_simple - rule.first_simple + 1 == rule.simple_count,
            "a rule's simple selectors are its own");
    for (std::uint32_t i = rule.first_simple; i <= rule.last_simple; ++i) {
        const css::SimpleSelector& s = store.simples[i];
        require(s.element == css::ANY_ELEMENT || s.element < store.elements.size(), "an element name that exists");
        // Comparing the two truth values with == demands both directions at once: the first simple
        // selector has no combinator, and each later one must have one.
        require((s.combinator == css::COMBINE_NONE) == (i == rule.first_simple) &&
                    s.combinator >= css::COMBINE_NONE && s.combinator <= css::COMBINE_ADJACENT,
                "a combinator between simple selectors");
        // Written as a subtraction so that a large count cannot wrap the sum. With 10 conditions,
        // first 8 and count 3 fail, as 3 > 10 - 8. The first half of the test keeps the
        // subtraction itself from going below zero.
        require(s.first_condition <= store.conditions.size() &&
                    s.condition_count <= store.conditions.size() - s.first_condition,
                "conditions that exist");
        for (std::uint32_t c = 0; c < s.condition_count; ++c) {
            const css::Condition& k = store.conditions[s.first_condition + c];
            // NO_INDEX marks a condition without a value, so it is let through before the bound is
            // tried. The name is looked up among the attributes only for CONDITION_ATTRIBUTE; for
            // other kinds it is not checked.
            const bool value_ok = k.value == css::NO_INDEX || k.value < store.values.size();
            const bool name_ok = k.kind != css::CONDITION_ATTRIBUTE || k.name < store.attributes.size();
            require(k.kind <= css::CONDITION_ID && value_ok && name_ok, "a condition's names exist");
        }
    }
}

// Every rule of the sheet's range sits on exactly one of its chains.
void check_chains(const css::RuleEngine& engine, std::uint32_t index) {
    const css::RuleStore& store = engine.store;
    const css::Sheet& sheet = engine.sheets()[index];
    // This makes the most recently parsed sheet the only valid choice for index: its rules must
    // reach exactly to the end of the store.
    require(sheet.first_rule + sheet.rule_count == store.rules.size(), "the last parse's rules are at the end");
    std::vector<bool> seen(sheet.rule_count, false);
    std::uint32_t chained = 0;
    const auto walk = [&](std::uint32_t head) {
        // A chain that loops back cannot hang the walk, because the second visit to a rule fails
        // on its seen flag.
        for (std::uint32_t r = head; r != css::NO_INDEX; r = store.rules[r].next) {
            // The lower bound comes first, as r - first_rule is unsigned and would wrap for a rule
            // of an earlier sheet. With first_rule 40 and 5 rules, r may be 40 to 44, giving flags
            // 0 to 4.
            require(r >= sheet.first_rule && r - sheet.first_rule < sheet.rule_count, "a chain keeps to its sheet");
            require(!seen[r - sheet.first_rule], "a rule is on one chain once");
            seen[r - sheet.first_rule] = true;
            ++chained;
            check_rule(store, store.rules[r]);
        }
    };
    require(sheet.chain_base + sheet.name_count <= store.chain_heads.size(), "the block of chain heads exists");
    // One head for each element name, then the universal chain. A head of NO_INDEX is an empty
    // chain, and the walk ends at once.
    for (std::uint32_t n = 0; n < sheet.name_count; ++n) walk(store.chain_heads[sheet.chain_base + n]);
    walk(sheet.universal);
    // As no rule was counted twice and each lies in the range, an equal count proves that none was
    // left out: 4 chained of 5 would mean one rule no chain can reach.
    require(chained == sheet.rule_count, "every rule is chained");
}

// Goes through the blocks of the whole store, so those of html40.css are checked again after the
// page's sheet was added.
void check_entries(const css::RuleStore& store) {
    for (const css::DeclarationRecord& block : store.declarations) {
        require(block.first_entry <= store.entries.size() &&
                    block.entry_count <= store.entries.size() - block.first_entry,
                "a block's entries exist");
        std::uint32_t previous = 0;
        for (std::uint32_t e = 0; e < block.entry_count; ++e) {
            const css::DeclarationEntry& entry = store.entries[block.first_entry + e];
            // The width may be absent for an unknown kind, so it is tested before it is
            // dereferenced below.
            const auto width = css::kind_width(entry.kind);
            // Slots must strictly rise, which also rules out a slot given twice. The first entry
            // is exempt because previous starts at 0 and slot 0 is itself allowed.
            require(entry.slot < css::SLOT_COUNT && (e == 0 || entry.slot > previous), "entries in slot order");
            require(entry.kind != css::kind::NOTHING && width && entry.length <= *width, "a packable kind");
            require(entry.value <= store.value_bytes.size() && entry.length <= store.value_bytes.size() - entry.value,
                    "an entry's bytes exist");
            previous = entry.slot;
        }
    }
}

}  // namespace

void css_sheet(quorbel_format::ByteView data) {
    css::RuleEngine engine;
    engine.start_page();
    const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
    require(engine.parse_sheet(html40, quorbel_format::as_bytes(css::HTML40_CSS)) == 0, "html40.css parses");
    // Copied rather than referenced: it has to keep the values from before the second parse to be
    // compared with them afterwards.
    const css::Sheet before = engine.sheets()[html40];

    const std::uint32_t page = engine.add_sheet("page.css", false);
    require(engine.parse_sheet(page, data) == 0, "a sheet parses");
    const css::Sheet& after = engine.sheets()[html40];
    require(after.first_rule == before.first_rule && after.rule_count == before.rule_count &&
                after.universal == before.universal && after.chain_base == before.chain_base,
            "html40.css keeps its rules");
    check_chains(engine, page);
    check_entries(engine.store);
    // The page's block of heads must have one for each name in the store, those html40.css brought
    // included, and must end the array: 90 names and a base of 80 need 170 heads.
    require(engine.sheets()[page].name_count == engine.store.elements.size() &&
                engine.sheets()[page].chain_base + engine.store.elements.size() == engine.store.chain_heads.size(),
            "the last sheet's block covers every element name");
    require(engine.chain().size() == engine.sheets().size(), "the page's chain visits each sheet once");

    // The same bytes as a style attribute add no declaration record.
    const std::size_t blocks = engine.store.declarations.size();
    // Set before the parse starts, and after the block count is taken. It stays set, so nothing
    // later in this function may parse a sheet on this engine.
    engine.context.inline_style = true;
    css::RuleCompiler compiler(engine);
    css::Parser attribute(data, compiler);
    (void)attribute.declarations();
    require(engine.store.declarations.size() == blocks, "a style attribute stores no block");

    // An empty answer is a valid outcome for text that gives no colour; only a colour that was
    // returned has to fit in 24 bits.
    const auto colour = engine::attribute_colour(as_text(data));
    require(!colour || *colour <= 0xFFFFFF, "a colour of three bytes");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(css_sheet)
