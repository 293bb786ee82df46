#include "css/rule_index.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "css/engine.hpp"
#include "css/syntax/sink.hpp"
#include "dom/match.hpp"
#include "dom/names.hpp"

namespace quorbel::css {

namespace {

const ChainIndex EMPTY_CHAIN{};

std::uint32_t size32(std::size_t n) { return quorbel_format::narrow<std::uint32_t>(n); }

[[nodiscard]] std::string_view value_named(const RuleStore& store, std::uint32_t value) {
    return value < store.values.size() ? store.values.name(value) : std::string_view{};
}

}  // namespace

// ---- The keys of the ancestors

void AncestorKeys::clear() {
    counts_.clear();
    active_.clear();
    pushed_.clear();
    frames_.clear();
    any_id_ = 0;
}

void AncestorKeys::add(RuleKey key) {
    const auto [at, added] = counts_.try_emplace(key);
    if (added) {
        at->second.slot = size32(active_.size());
        active_.push_back(key);
    }
    ++at->second.count;
}

void AncestorKeys::remove(RuleKey key) {
    const auto at = counts_.find(key);
    if (at == counts_.end() || --at->second.count != 0) return;
    const std::uint32_t slot = at->second.slot;
    counts_.erase(at);
    if (slot + 1 != active_.size()) {
        active_[slot] = active_.back();
        counts_[active_[slot]].slot = slot;
    }
    active_.pop_back();
}

void AncestorKeys::push(const ElementKeys& keys, std::uint32_t element) {
    frames_.emplace_back(pushed_.size(), keys.any_id);
    for (const RuleKey key : keys.keys) pushed_.push_back(key);
    if (element != NO_INDEX) pushed_.push_back(ELEMENT_KEY | element);
    for (std::size_t i = frames_.back().first; i < pushed_.size(); ++i) add(pushed_[i]);
    if (keys.any_id) ++any_id_;
}

void AncestorKeys::push_element(std::uint32_t element) {
    frames_.emplace_back(pushed_.size(), false);
    if (element == NO_INDEX) return;
    pushed_.push_back(ELEMENT_KEY | element);
    add(pushed_.back());
}

void AncestorKeys::pop() {
    if (frames_.empty()) return;
    const auto [from, any_id] = frames_.back();
    frames_.pop_back();
    for (std::size_t i = from; i < pushed_.size(); ++i) remove(pushed_[i]);
    pushed_.resize(from);
    if (any_id) --any_id_;
}

// ---- The keys of rules

std::uint32_t RuleIndex::attribute_id(const RuleStore& store, std::uint32_t name) {
    if (name >= store.attributes.size()) return NO_INDEX;
    return attribute_key_id(dom::attribute_code(store.attributes.name(name)), name);
}

bool RuleIndex::keys_of_compound(const RuleStore& store, const SimpleSelector& compound, RuleKey ancestor,
                                 std::vector<RuleKey>& out) {
    for (std::uint32_t i = 0; i < compound.condition_count; ++i) {
        const std::uint64_t at = std::uint64_t{compound.first_condition} + i;
        if (at >= store.conditions.size()) return false;
        const Condition& c = store.conditions[static_cast<std::size_t>(at)];
        switch (c.kind) {
        case CONDITION_PSEUDO_CLASS:
        case CONDITION_PSEUDO_ELEMENT:
            break;
        case CONDITION_ID: {
            const std::string_view id = value_named(store, c.value);
            if (!id.empty() && id.size() < dom::MATCH_PIECE) out.push_back(ancestor | ID_KEY | c.value);
            break;
        }
        case CONDITION_ATTRIBUTE: {
            // Every attribute test fails on an element without the attribute, whatever its
            // operator: the attribute is a key even where the test may answer a result code.
            const std::uint32_t id = attribute_id(store, c.name);
            if (c.name >= store.attributes.size()) return false;
            if (id != NO_INDEX) out.push_back(ancestor | ATTRIBUTE_KEY | RuleKey{id} << 32);
            if (c.code == ATTRIBUTE_PRESENT || c.code == ATTRIBUTE_EQUALS || c.code == ATTRIBUTE_DASH) break;
            if (c.code != ATTRIBUTE_INCLUDES) return false;
            const std::string_view word = value_named(store, c.value);
            if (word.empty()) return false;  // the test may answer E_MATCH_UNSET
            if (id != NO_INDEX) out.push_back(ancestor | WORD_KEY | RuleKey{id} << 32 | words_.intern(word));
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

void RuleIndex::keys_of_rule(const RuleStore& store, const Rule& rule, std::vector<RuleKey>& out) {
    if (rule.simple_count == 0 || rule.last_simple >= store.simples.size() || rule.last_simple + 1 < rule.simple_count)
        return;
    if (!keys_of_compound(store, store.simples[rule.last_simple], 0, out)) return;
    // Leftwards in the order the cascade tests the compounds: a compound that a descendant
    // combinator joins lands on an ancestor of the subject, one that an adjacent combinator
    // joins on a sibling of the node to its right.
    const std::uint32_t first = rule.last_simple + 1 - rule.simple_count;
    for (std::uint32_t s = rule.last_simple; s > first; --s) {
        const std::uint32_t combinator = store.simples[s].combinator;
        if (combinator != COMBINE_DESCENDANT && combinator != COMBINE_ADJACENT) return;
        const SimpleSelector& left = store.simples[s - 1];
        const RuleKey ancestor = combinator == COMBINE_DESCENDANT ? ANCESTOR_KEY : 0;
        std::vector<RuleKey> sibling;
        if (ancestor != 0 && left.element != ANY_ELEMENT) out.push_back(ANCESTOR_KEY | ELEMENT_KEY | left.element);
        if (!keys_of_compound(store, left, ancestor, ancestor != 0 ? out : sibling)) return;
    }
}

void RuleIndex::build_chain(const RuleStore& store, std::uint32_t head, ChainIndex& out) {
    out = ChainIndex{};
    // The chain as the cascade walks it, at most one step per rule.
    std::uint32_t limit = size32(store.rules.size());
    for (std::uint32_t r = head; r < store.rules.size() && limit-- > 0; r = store.rules[r].next) out.rules.push_back(r);

    first_key_.clear();
    rule_keys_.clear();
    for (const std::uint32_t r : out.rules) {
        first_key_.push_back(size32(rule_keys_.size()));
        keys_of_rule(store, store.rules[r], rule_keys_);
    }
    first_key_.push_back(size32(rule_keys_.size()));

    // Each rule under the key the fewest rules share (the first of its equals), or open: the
    // keys with their rules, sorted once, give each key's use count as the length of its run.
    uses_.clear();
    for (std::uint32_t p = 0; p < out.rules.size(); ++p)
        for (std::uint32_t k = first_key_[p]; k < first_key_[p + 1]; ++k)
            uses_.push_back({rule_keys_[k], p, k - first_key_[p]});
    std::sort(uses_.begin(), uses_.end(), [](const KeyUse& a, const KeyUse& b) { return a.key < b.key; });
    struct Best {
        std::size_t count = SIZE_MAX;
        std::uint32_t order = NO_INDEX;
        RuleKey key = 0;
    };
    std::vector<Best> best(out.rules.size());
    for (std::size_t from = 0; from < uses_.size();) {
        std::size_t to = from + 1;
        while (to < uses_.size() && uses_[to].key == uses_[from].key) ++to;
        const std::size_t count = to - from;
        for (std::size_t u = from; u < to; ++u) {
            Best& b = best[uses_[u].rule];
            if (count < b.count || (count == b.count && uses_[u].order < b.order)) b = {count, uses_[u].order, uses_[u].key};
        }
        from = to;
    }
    for (std::uint32_t p = 0; p < out.rules.size(); ++p) {
        if (best[p].count == SIZE_MAX) {
            out.open.push_back(p);
            continue;
        }
        const RuleKey key = best[p].key;
        out.keyed.emplace_back(key, p);
        if ((key & KEY_KIND) == ID_KEY) ((key & ANCESTOR_KEY) != 0 ? out.has_ancestor_id_keys : out.has_id_keys) = true;
        if ((key & ANCESTOR_KEY) != 0 && (key & KEY_KIND) != ELEMENT_KEY) ancestor_keys_of_elements_ = true;
        // The attributes whose keys an element offers: those of the keys chosen.
        const auto attribute = static_cast<std::uint32_t>(key >> 32) & (ATTRIBUTE_NAME_ID * 2 - 1);
        if ((key & KEY_KIND) == WORD_KEY) word_attributes_.insert(attribute);
        if ((key & KEY_KIND) == WORD_KEY || (key & KEY_KIND) == ATTRIBUTE_KEY) key_attributes_.insert(attribute);
    }
    std::sort(out.keyed.begin(), out.keyed.end());
    const auto ancestors = std::partition_point(out.keyed.begin(), out.keyed.end(),
                                                [](const auto& k) { return (k.first & ANCESTOR_KEY) == 0; });
    out.ancestors_from = static_cast<std::size_t>(ancestors - out.keyed.begin());
    for (auto at = ancestors; at != out.keyed.end(); ++at)
        if (at == ancestors || at->first != (at - 1)->first) ++out.ancestor_keys;
    if (!out.keyed.empty()) any_keys_ = true;
    if (out.ancestor_keys != 0) any_ancestor_keys_ = true;
}

void RuleIndex::prepare(const RuleStore& store, std::uint32_t number, const Sheet& sheet) {
    if (number >= sheets_.size()) sheets_.resize(std::size_t{number} + 1);
    SheetIndex& s = sheets_[number];
    if (s.built && s.first_rule == sheet.first_rule && s.rule_count == sheet.rule_count &&
        s.universal_head == sheet.universal && s.chain_base == sheet.chain_base && s.name_count == sheet.name_count) {
        return;
    }
    // The words of an earlier build of this sheet that no other build followed stay its own.
    const std::uint32_t words_from = s.built && last_built_ == number && s.words_to == words_.size() ? s.words_from
                                                                                                      : words_.size();
    s = SheetIndex{};
    s.words_from = words_from;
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
    s.words_to = words_.size();
    s.built = true;
    last_built_ = number;
}

void RuleIndex::forget(std::uint32_t number) {
    if (number >= sheets_.size()) return;
    SheetIndex& s = sheets_[number];
    // Its words are the last ones, and no later index found one of them.
    if (s.built && last_built_ == number && s.words_to == words_.size()) {
        words_.truncate(s.words_from);
        last_built_ = NO_INDEX;
    }
    s = SheetIndex{};
}

const ChainIndex& RuleIndex::chain(std::uint32_t number, std::uint32_t element) const {
    if (number >= sheets_.size()) return EMPTY_CHAIN;
    const SheetIndex& s = sheets_[number];
    if (element == NO_INDEX) return s.universal;
    if (element >= s.name_slots.size() || s.name_slots[element] == NO_INDEX) return EMPTY_CHAIN;
    return s.chains[s.name_slots[element]];
}

void RuleIndex::keys_of(const RuleStore& store, std::span<const std::uint32_t> attribute_codes, const dom::Builder& page,
                        std::uint32_t node, ElementKeys& out) const {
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
    if (!key_attributes_.empty()) {
        // The attributes that keys name, by id as the attribute tests find them (by code, or
        // by exact name), in the element's order; the first of each id gives its words, as the
        // `~=` test reads only that one.
        std::vector<NamedAttribute>& named = named_attributes_;
        named.clear();
        std::uint32_t order = 0;
        const dom::AttributeRange list = dom::attributes_of(page, node);
        for (auto it = list.begin(); it != list.end(); ++it, ++order) {
            std::uint32_t id = it->code;
            if (id == 0) {
                const std::uint32_t n = store.attributes.find(quorbel_format::as_chars(page.bytes(it->name)));
                if (n >= attribute_codes.size() || attribute_codes[n] != 0) continue;
                id = attribute_key_id(0, n);
            }
            if (id != NO_INDEX && key_attributes_.contains(id)) named.push_back({id, order, it.record()});
        }
        std::sort(named.begin(), named.end(), [](const NamedAttribute& a, const NamedAttribute& b) {
            return a.id != b.id ? a.id < b.id : a.order < b.order;
        });
        for (std::size_t i = 0; i < named.size(); ++i) {
            if (i != 0 && named[i].id == named[i - 1].id) continue;
            const RuleKey attribute = RuleKey{named[i].id} << 32;
            out.keys.push_back(ATTRIBUTE_KEY | attribute);
            if (!word_attributes_.contains(named[i].id)) continue;
            const dom::Attribute& a = page.attributes[named[i].record];
            for_each_word(quorbel_format::as_chars(page.bytes(a.value)), [&](std::string_view word) {
                const std::uint32_t n = words_.find(word);
                if (n != NO_INDEX) out.keys.push_back(WORD_KEY | attribute | n);
            });
        }
    }
    std::sort(out.keys.begin(), out.keys.end());
    out.keys.erase(std::unique(out.keys.begin(), out.keys.end()), out.keys.end());
}

bool RuleIndex::candidates(const ChainIndex& chain, const ElementKeys& keys, const AncestorKeys& ancestors,
                           std::vector<std::uint32_t>& out) {
    if (chain.keyed.empty() || (keys.any_id && chain.has_id_keys) ||
        (ancestors.any_id() && chain.has_ancestor_id_keys))
        return false;
    out.clear();
    std::size_t ranges = 0;
    const auto own_end = chain.keyed.begin() + static_cast<std::ptrdiff_t>(chain.ancestors_from);
    const auto take = [&](auto from, auto end, RuleKey key) {
        from = std::lower_bound(from, end, std::pair<RuleKey, std::uint32_t>{key, 0});
        if (from == end || from->first != key) return;
        ++ranges;
        for (auto at = from; at != end && at->first == key; ++at) out.push_back(at->second);
    };
    if (own_end != chain.keyed.begin())
        for (const RuleKey key : keys.keys) take(chain.keyed.begin(), own_end, key);
    if (chain.ancestor_keys != 0) {
        // The fewer of the ancestors' keys and the chain's.
        if (ancestors.active().size() <= chain.ancestor_keys) {
            for (const RuleKey key : ancestors.active()) take(own_end, chain.keyed.end(), key | ANCESTOR_KEY);
        } else {
            for (auto at = own_end; at != chain.keyed.end();) {
                const RuleKey key = at->first;
                const bool has = ancestors.has(key & ~ANCESTOR_KEY);
                if (has) ++ranges;
                for (; at != chain.keyed.end() && at->first == key; ++at)
                    if (has) out.push_back(at->second);
            }
        }
    }
    // Each rule has one key and the keys are distinct, so no position comes twice.
    if (ranges > 1) std::sort(out.begin(), out.end());
    const auto hits = static_cast<std::ptrdiff_t>(out.size());
    out.insert(out.end(), chain.open.begin(), chain.open.end());
    std::inplace_merge(out.begin(), out.begin() + hits, out.end());
    return true;
}

}  // namespace quorbel::css
