/*
 * Prints compiled style rules by following index ranges through the flat tables of a rule store. A
 * sheet names a run of rules, a rule names a run of simple selectors and one declaration block,
 * and a simple selector names a run of conditions. Neighbouring rules with the same block index
 * are folded into one line, so the order of the rules in the store decides the text.
 */
#include "support/rules.hpp"

#include "css/syntax/sink.hpp"

namespace quorbel::test {

namespace {

std::string condition_text(const css::RuleStore& store, const css::Condition& c) {
    switch (c.kind) {
    case css::CONDITION_PSEUDO_CLASS: {
        std::string out = ":" + std::to_string(c.code);
        if (c.value != css::NO_INDEX) out += "(" + std::string(store.values.name(c.value)) + ")";
        return out;
    }
    case css::CONDITION_PSEUDO_ELEMENT: return "::" + std::to_string(c.code);
    case css::CONDITION_ATTRIBUTE: {
        static const char* const OPERATORS[] = {"", "", "=", "~=", "|="};
        std::string out = "[" + std::string(store.attributes.name(c.name));
        // A code outside this range prints the name alone, and the test also keeps the lookup to
        // the codes that have an operator.
        if (c.code >= css::ATTRIBUTE_EQUALS && c.code <= css::ATTRIBUTE_DASH)
            out += OPERATORS[c.code] + std::string(store.values.name(c.value));
        return out + "]";
    }
    case css::CONDITION_ID: return "#" + std::string(store.values.name(c.value));
    default: return "?" + std::to_string(c.kind);
    }
}

}  // namespace

std::string selector_text(const css::RuleStore& store, const css::Rule& rule) {
    std::string out;
    // The range includes last_simple, so equal ends mean one simple selector.
    for (std::uint32_t i = rule.first_simple; i <= rule.last_simple; ++i) {
        const css::SimpleSelector& s = store.simples[i];
        switch (s.combinator) {
        case css::COMBINE_NONE: break;
        case css::COMBINE_DESCENDANT: out += " "; break;
        case css::COMBINE_CHILD: out += " > "; break;
        case css::COMBINE_ADJACENT: out += " + "; break;
        default: out += " ? "; break;
        }
        out += s.element < store.elements.size() ? std::string(store.elements.name(s.element)) : "*";
        for (std::uint32_t c = 0; c < s.condition_count; ++c)
            out += condition_text(store, store.conditions[s.first_condition + c]);
    }
    return out;
}

std::string sheet_rules(const css::RuleEngine& engine, std::uint32_t index) {
    const css::RuleStore& store = engine.store;
    const css::Sheet& sheet = engine.sheets()[index];
    std::string out;
    for (std::uint32_t r = sheet.first_rule; r < sheet.first_rule + sheet.rule_count; ++r) {
        const css::Rule& rule = store.rules[r];
        // Rules with blocks 2, 2, 3 give two lines: the first two selectors joined by a comma,
        // then the third. The test for the sheet's first rule comes first, so that r - 1 stays
        // inside the sheet.
        const bool first_of_block = r == sheet.first_rule || store.rules[r - 1].declarations != rule.declarations;
        if (!first_of_block) out += ", ";
        out += selector_text(store, rule);
        // Likewise, the end of the sheet is tested before rule r + 1 is read.
        const bool last_of_block =
            r + 1 == sheet.first_rule + sheet.rule_count || store.rules[r + 1].declarations != rule.declarations;
        if (!last_of_block) continue;
        if (rule.declarations >= store.declarations.size()) {
            out += " { ? }\n";
            continue;
        }
        const css::DeclarationRecord& block = store.declarations[rule.declarations];
        out += " {";
        for (std::uint32_t e = 0; e < block.entry_count; ++e) {
            const css::DeclarationEntry& entry = store.entries[block.first_entry + e];
            out += " " + std::to_string(entry.slot) + "=" + std::to_string(entry.kind);
        }
        out += " }\n";
    }
    return out;
}

}  // namespace quorbel::test
