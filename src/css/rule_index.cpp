#include "css/rule_index.hpp"

#include <algorithm>
#include <iterator>

#include "css/engine.hpp"
#include "css/syntax/sink.hpp"
#include "dom/match.hpp"
#include "dom/names.hpp"

namespace quorbel::css {

namespace {

constexpr std::uint32_t CLASS_ATTRIBUTE = dom::attribute_of("class");

const ChainIndex EMPTY_CHAIN{};

std::uint32_t size32(std::size_t n) { return quorbel_format::narrow<std::uint32_t>(n); }

[[nodiscard]] std::string_view value_named(const RuleStore& store, std::uint32_t value) {
    return value < store.values.size() ? store.values.name(value) : std::string_view{};
}

// The keys a rule may be found by: its subject's ids of 1 to 511 bytes and `.word` classes, up
// to the first condition whose test may answer a result code instead of a plain failure.
void keys_of_rule(const RuleStore& store, const Rule& rule, NameTable& words, std::vector<RuleKey>& out) {
    if (rule.simple_count == 0 || rule.last_simple >= store.simples.size()) return;
    const SimpleSelector& subject = store.simples[rule.last_simple];
    for (std::uint32_t i = 0; i < subject.condition_count; ++i) {
        const std::uint64_t at = std::uint64_t{subject.first_condition} + i;
        if (at >= store.conditions.size()) return;
        const Condition& c = store.conditions[static_cast<std::size_t>(at)];
        switch (c.kind) {
        case CONDITION_PSEUDO_CLASS:
        case CONDITION_PSEUDO_ELEMENT:
            break;
        case CONDITION_ID: {
            const std::string_view id = value_named(store, c.value);
            if (!id.empty() && id.size() < dom::MATCH_PIECE) out.push_back(ID_KEY | c.value);
            break;
        }
        case CONDITION_ATTRIBUTE: {
            if (c.name >= store.attributes.size()) return;
            if (c.code == ATTRIBUTE_PRESENT || c.code == ATTRIBUTE_EQUALS || c.code == ATTRIBUTE_DASH) break;
            if (c.code != ATTRIBUTE_INCLUDES) return;
            const std::string_view word = value_named(store, c.value);
            if (word.empty()) return;  // the test may answer E_MATCH_UNSET
            if (dom::attribute_code(store.attributes.name(c.name)) == CLASS_ATTRIBUTE)
                out.push_back(CLASS_KEY | words.intern(word));
            break;
        }
        default:
            return;
        }
    }
}

}  // namespace

void RuleIndex::build_chain(const RuleStore& store, std::uint32_t head, ChainIndex& out) {
    out = ChainIndex{};
    // The chain as the cascade walks it, at most one step per rule.
    std::uint32_t limit = size32(store.rules.size());
    for (std::uint32_t r = head; r < store.rules.size() && limit-- > 0; r = store.rules[r].next) out.rules.push_back(r);

    first_key_.clear();
    rule_keys_.clear();
    for (const std::uint32_t r : out.rules) {
        first_key_.push_back(size32(rule_keys_.size()));
        keys_of_rule(store, store.rules[r], words_, rule_keys_);
    }
    first_key_.push_back(size32(rule_keys_.size()));
    std::vector<RuleKey> all = rule_keys_;
    std::sort(all.begin(), all.end());
    const auto uses = [&all](RuleKey key) {
        const auto [from, to] = std::equal_range(all.begin(), all.end(), key);
        return to - from;
    };

    // Each rule under the key the fewest rules share (the first of equals), or open.
    for (std::uint32_t p = 0; p < out.rules.size(); ++p) {
        const std::uint32_t from = first_key_[p];
        const std::uint32_t to = first_key_[p + 1];
        if (from == to) {
            out.open.push_back(p);
            continue;
        }
        RuleKey best = rule_keys_[from];
        auto best_uses = uses(best);
        for (std::uint32_t k = from + 1; k < to; ++k) {
            const auto n = uses(rule_keys_[k]);
            if (n < best_uses) {
                best = rule_keys_[k];
                best_uses = n;
            }
        }
        out.keyed.emplace_back(best, p);
        if ((best & CLASS_KEY) == 0) out.has_id_keys = true;
    }
    std::sort(out.keyed.begin(), out.keyed.end());
    if (!out.keyed.empty()) any_keys_ = true;
}

void RuleIndex::prepare(const RuleStore& store, std::uint32_t number, const Sheet& sheet) {
    if (number >= sheets_.size()) sheets_.resize(std::size_t{number} + 1);
    SheetIndex& s = sheets_[number];
    if (s.built && s.first_rule == sheet.first_rule && s.rule_count == sheet.rule_count &&
        s.universal_head == sheet.universal && s.chain_base == sheet.chain_base && s.name_count == sheet.name_count) {
        return;
    }
    s = SheetIndex{};
    s.first_rule = sheet.first_rule;
    s.rule_count = sheet.rule_count;
    s.universal_head = sheet.universal;
    s.chain_base = sheet.chain_base;
    s.name_count = sheet.name_count;
    s.name_slots.assign(sheet.name_count, NO_INDEX);
    for (std::uint32_t e = 0; e < sheet.name_count; ++e) {
        const std::uint64_t at = std::uint64_t{sheet.chain_base} + e;
        const std::uint32_t head = at < store.chain_heads.size() ? store.chain_heads[static_cast<std::size_t>(at)] : NO_INDEX;
        if (head >= store.rules.size()) continue;
        s.name_slots[e] = size32(s.chains.size());
        build_chain(store, head, s.chains.emplace_back());
    }
    build_chain(store, sheet.universal, s.universal);
    s.built = true;
}

const ChainIndex& RuleIndex::chain(std::uint32_t number, std::uint32_t element) const {
    if (number >= sheets_.size()) return EMPTY_CHAIN;
    const SheetIndex& s = sheets_[number];
    if (element == NO_INDEX) return s.universal;
    if (element >= s.name_slots.size() || s.name_slots[element] == NO_INDEX) return EMPTY_CHAIN;
    return s.chains[s.name_slots[element]];
}

void RuleIndex::keys_of(const RuleStore& store, const dom::Builder& page, std::uint32_t node, ElementKeys& out) const {
    out.any_id = false;
    out.keys.clear();
    const dom::IdValues ids = dom::id_values(page, node);
    for (const auto& value : {ids.id, ids.name}) {
        if (!value) continue;
        if (value->empty()) {
            out.any_id = true;
        } else if (value->size() < dom::MATCH_PIECE) {
            const std::uint32_t n = store.values.find(*value);
            if (n != NO_INDEX) out.keys.push_back(ID_KEY | n);
        }
    }
    if (words_.size() != 0) {
        if (const auto record = dom::find_attribute(page, node, CLASS_ATTRIBUTE, "class")) {
            for_each_word(quorbel_format::as_chars(page.bytes(page.attributes[*record].value)), [&](std::string_view word) {
                const std::uint32_t n = words_.find(word);
                if (n != NO_INDEX) out.keys.push_back(CLASS_KEY | n);
            });
        }
    }
    std::sort(out.keys.begin(), out.keys.end());
    out.keys.erase(std::unique(out.keys.begin(), out.keys.end()), out.keys.end());
}

bool RuleIndex::candidates(const ChainIndex& chain, const ElementKeys& keys, std::vector<std::uint32_t>& out) {
    if (chain.keyed.empty() || (keys.any_id && chain.has_id_keys)) return false;
    out.clear();
    std::size_t ranges = 0;
    for (const RuleKey key : keys.keys) {
        const auto from = std::lower_bound(chain.keyed.begin(), chain.keyed.end(), std::pair<RuleKey, std::uint32_t>{key, 0});
        if (from == chain.keyed.end() || from->first != key) continue;
        ++ranges;
        for (auto at = from; at != chain.keyed.end() && at->first == key; ++at) out.push_back(at->second);
    }
    // Each rule has one key and the keys are distinct, so no position comes twice.
    if (ranges > 1) std::sort(out.begin(), out.end());
    const auto hits = static_cast<std::ptrdiff_t>(out.size());
    out.insert(out.end(), chain.open.begin(), chain.open.end());
    std::inplace_merge(out.begin(), out.begin() + hits, out.end());
    return true;
}

}  // namespace quorbel::css
