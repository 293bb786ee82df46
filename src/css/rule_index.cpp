#include "css/rule_index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>

#include "css/engine.hpp"
#include "css/syntax/sink.hpp"
#include "dom/match.hpp"
#include "dom/names.hpp"

namespace quorbel::css {

namespace {

std::uint32_t size32(std::size_t n) { return quorbel_format::narrow<std::uint32_t>(n); }

[[nodiscard]] std::string_view value_named(const RuleStore& store, std::uint32_t value) {
    return value < store.values.size() ? store.values.name(value) : std::string_view{};
}

// The part of a `|=` value before its first hyphen.
[[nodiscard]] std::string_view dash_part(std::string_view value) { return value.substr(0, value.find('-')); }

// The id of attribute name number `name` of the store (NO_INDEX when it has none).
[[nodiscard]] std::uint32_t attribute_id(const RuleStore& store, std::uint32_t name) {
    if (name >= store.attributes.size()) return NO_INDEX;
    return attribute_key_id(dom::attribute_code(store.attributes.name(name)), name);
}

// Whether two rules have the same selector: the same compounds, joined the same way, of the
// same conditions (so that each matches where the other does, at the same weight).
[[nodiscard]] bool same_selector(const RuleStore& store, const Rule& a, const Rule& b) {
    if (a.simple_count != b.simple_count || a.simple_count == 0) return false;
    if (a.last_simple >= store.simples.size() || b.last_simple >= store.simples.size()) return false;
    if (a.last_simple + 1 < a.simple_count || b.last_simple + 1 < b.simple_count) return false;
    for (std::uint32_t i = 0; i < a.simple_count; ++i) {
        const SimpleSelector& x = store.simples[a.last_simple - i];
        const SimpleSelector& y = store.simples[b.last_simple - i];
        if (x.combinator != y.combinator || x.element != y.element || x.condition_count != y.condition_count)
            return false;
        for (std::uint32_t c = 0; c < x.condition_count; ++c) {
            const std::uint64_t at = std::uint64_t{x.first_condition} + c;
            const std::uint64_t bt = std::uint64_t{y.first_condition} + c;
            if (at >= store.conditions.size() || bt >= store.conditions.size()) return false;
            if (!(store.conditions[static_cast<std::size_t>(at)] == store.conditions[static_cast<std::size_t>(bt)]))
                return false;
        }
    }
    return true;
}

// Whether a rule is answered by its keys on the element alone: one compound whose conditions
// (one at least) each test that an attribute is there, or that its value holds a word, with no
// test that may answer a result code. An element that has every key of such a rule passes every
// test of it.
[[nodiscard]] bool keys_decide(const RuleStore& store, const Rule& rule) {
    if (rule.simple_count != 1 || rule.last_simple >= store.simples.size()) return false;
    const SimpleSelector& subject = store.simples[rule.last_simple];
    if (subject.condition_count == 0) return false;
    for (std::uint32_t i = 0; i < subject.condition_count; ++i) {
        const std::uint64_t at = std::uint64_t{subject.first_condition} + i;
        if (at >= store.conditions.size()) return false;
        const Condition& c = store.conditions[static_cast<std::size_t>(at)];
        if (c.kind != CONDITION_ATTRIBUTE || attribute_id(store, c.name) == NO_INDEX) return false;
        if (c.code == ATTRIBUTE_INCLUDES ? value_named(store, c.value).empty() : c.code != ATTRIBUTE_PRESENT)
            return false;
    }
    return true;
}

// The keys of the rules of one chain while it is built: where each rule's keys start in
// `keys` (its subject's first), and each key with its rule and its place among the rule's keys.
struct ChainKeys {
    std::vector<std::uint32_t> first_key;
    std::vector<RuleKey> keys;
    std::vector<std::uint8_t> live;
    struct Use {
        RuleKey key = 0;
        std::uint32_t rule = 0;
        std::uint32_t order = 0;
    };
    std::vector<Use> uses;
    // Per rule of the chain: the key fewest rules share; and the keyed rules before sorting.
    struct Best {
        std::size_t count = SIZE_MAX;
        std::uint32_t order = NO_INDEX;
        RuleKey key = 0;
    };
    std::vector<Best> best;
    // The keyed rules before sorting, each with its needs: their summary, and where its keys
    // lie in need_keys.
    struct Needs {
        std::uint64_t bits = 0;
        std::uint32_t from = 0;
        std::uint32_t to = 0;
    };
    std::vector<std::pair<std::pair<RuleKey, std::uint32_t>, Needs>> keyed;
    std::vector<RuleKey> need_keys;
    // Per rule: the rules of the run it heads, 0 for a rule in another's run.
    std::vector<std::uint32_t> run;
};

// The declaration entries that applying a run of rules of one selector (in chain order) writes
// with, as RuleEngine::apply_declarations would over each rule: all of them, but a normal entry
// of a slot an entry before it in the run named (after that entry the slot's origin word is the
// run's weight or more, so that a normal entry of that weight writes nothing). A weight of 0 (a
// selector of unnamed compounds without conditions) leaves the origin word at 0, so that every
// entry of such a run writes: all are kept.
void effective_entries(const RuleStore& store, std::span<const std::uint32_t> run, std::vector<std::uint32_t>& out) {
    const bool unweighted = rule_weight(store, store.rules[run.front()]) == 0;
    std::array<bool, SLOT_COUNT> named{};
    for (const std::uint32_t r : run) {
        const Rule& rule = store.rules[r];
        if (rule.declarations >= store.declarations.size()) continue;
        const DeclarationRecord& record = store.declarations[rule.declarations];
        for (std::uint32_t i = 0; i < record.entry_count; ++i) {
            const std::uint64_t at = std::uint64_t{record.first_entry} + i;
            if (at >= store.entries.size()) break;
            const DeclarationEntry& e = store.entries[static_cast<std::size_t>(at)];
            if (e.slot >= SLOT_COUNT) continue;
            if (!unweighted && named[e.slot] && (e.mark & MARK_IMPORTANT) == 0) continue;
            named[e.slot] = true;
            out.push_back(size32(static_cast<std::size_t>(at)));
        }
    }
}

}  // namespace

const ChainIndex RuleIndex::EMPTY{};

// ---- The keys of the ancestors

void AncestorKeys::clear() {
    elements_.clear();
    counts_.clear();
    active_.clear();
    pushed_.clear();
    frames_.clear();
}

// Element keys (the usual ones) are counted by element number, the others in the map.
AncestorKeys::Count* AncestorKeys::count_of(RuleKey key, bool make) {
    if (const std::uint64_t e = element_of(key); e != NOT_ELEMENT) {
        if (e >= elements_.size()) {
            if (!make) return nullptr;
            elements_.resize(static_cast<std::size_t>(e) + 1);
        }
        return &elements_[static_cast<std::size_t>(e)];
    }
    if (make) return &counts_[key];
    const auto at = counts_.find(key);
    return at == counts_.end() ? nullptr : &at->second;
}

void AncestorKeys::add(RuleKey key) {
    Count& c = *count_of(key, true);
    if (c.count == 0) {
        c.slot = size32(active_.size());
        active_.push_back(key);
    }
    ++c.count;
}

void AncestorKeys::remove(RuleKey key) {
    Count* c = count_of(key, false);
    if (c == nullptr || c->count == 0 || --c->count != 0) return;
    const std::uint32_t slot = c->slot;
    if (element_of(key) == NOT_ELEMENT) counts_.erase(key);
    if (slot + 1 != active_.size()) {
        active_[slot] = active_.back();
        count_of(active_[slot], false)->slot = slot;
    }
    active_.pop_back();
}

void AncestorKeys::push(const ElementKeys& keys, std::uint32_t element) {
    frames_.push_back(pushed_.size());
    for (const RuleKey key : keys.keys) pushed_.push_back(key);
    if (element != NO_INDEX) pushed_.push_back(ELEMENT_KEY | element);
    for (std::size_t i = frames_.back(); i < pushed_.size(); ++i) add(pushed_[i]);
}

void AncestorKeys::push_element(std::uint32_t element) {
    frames_.push_back(pushed_.size());
    if (element == NO_INDEX) return;
    pushed_.push_back(ELEMENT_KEY | element);
    add(pushed_.back());
}

void AncestorKeys::pop() {
    if (frames_.empty()) return;
    const std::size_t from = frames_.back();
    frames_.pop_back();
    for (std::size_t i = from; i < pushed_.size(); ++i) remove(pushed_[i]);
    pushed_.resize(from);
}

// ---- The keys of rules

RuleIndex::Reach RuleIndex::keys_of_compound(const RuleStore& store, const SimpleSelector& compound, bool keyed,
                                             RuleKey place, std::vector<RuleKey>& out) {
    for (std::uint32_t i = 0; i < compound.condition_count; ++i) {
        const std::uint64_t at = std::uint64_t{compound.first_condition} + i;
        if (at >= store.conditions.size()) return Reach::STOP;
        const Condition& c = store.conditions[static_cast<std::size_t>(at)];
        switch (c.kind) {
        case CONDITION_PSEUDO_CLASS:
            if (c.code != 1) return Reach::NEVER;  // only :first-child is ever met
            break;
        case CONDITION_PSEUDO_ELEMENT:
            return Reach::NEVER;
        case CONDITION_ID: {
            const std::string_view id = value_named(store, c.value);
            if (keyed && !id.empty() && id.size() < dom::MATCH_PIECE) out.push_back(place | ID_KEY | c.value);
            break;
        }
        case CONDITION_ATTRIBUTE: {
            if (c.name >= store.attributes.size()) return Reach::STOP;  // E_MATCH_UNKNOWN
            // Every attribute test fails on an element without the attribute, whatever its
            // operator: the attribute is a key even where the test may answer a result code.
            const std::uint32_t id = attribute_id(store, c.name);
            const bool keys = keyed && id != NO_INDEX;
            const RuleKey attribute = place | RuleKey{id} << 32;
            if (keys) out.push_back(ATTRIBUTE_KEY | attribute);
            const std::string_view value = value_named(store, c.value);
            switch (c.code) {
            case ATTRIBUTE_PRESENT:
                break;
            case ATTRIBUTE_EQUALS:
                // An empty value passes on any; one of 512 bytes or more compares by pieces.
                if (keys && !value.empty() && value.size() < dom::MATCH_PIECE)
                    out.push_back(VALUE_KEY | attribute | words_.intern(value));
                break;
            case ATTRIBUTE_DASH:
                // The test wants the value and a hyphen (no hyphen from 512 bytes on).
                if (keys && value.size() < dom::MATCH_PIECE && !dash_part(value).empty())
                    out.push_back(DASH_KEY | attribute | words_.intern(dash_part(value)));
                break;
            case ATTRIBUTE_INCLUDES:
                if (value.empty()) return Reach::STOP;  // the test may answer E_MATCH_UNSET
                if (keys) out.push_back(WORD_KEY | attribute | words_.intern(value));
                break;
            default:
                return Reach::STOP;  // E_MATCH_UNKNOWN
            }
            break;
        }
        default:
            return Reach::STOP;
        }
    }
    return Reach::ON;
}

bool RuleIndex::keys_of_rule(const RuleStore& store, const Rule& rule, std::vector<RuleKey>& out) {
    if (rule.simple_count == 0 || rule.last_simple >= store.simples.size() || rule.last_simple + 1 < rule.simple_count)
        return false;
    Reach reach = keys_of_compound(store, store.simples[rule.last_simple], true, 0, out);
    // Leftwards in the order the cascade tests the compounds, with where each lands: on the
    // subject (place 0), its previous element sibling, an ancestor of the subject, or (none) a
    // sibling of another node than the subject.
    std::optional<RuleKey> place = 0;
    const std::uint32_t first = rule.last_simple + 1 - rule.simple_count;
    for (std::uint32_t s = rule.last_simple; reach == Reach::ON && s > first; --s) {
        const std::uint32_t combinator = store.simples[s].combinator;
        const SimpleSelector& left = store.simples[s - 1];
        if (combinator == COMBINE_DESCENDANT) {
            place = ANCESTOR_KEY;
        } else if (combinator == COMBINE_ADJACENT && left.element != ANY_ELEMENT) {
            place = place == RuleKey{0} ? std::optional<RuleKey>(SIBLING_KEY) : std::nullopt;
        } else {
            return false;  // a child combinator, or an adjacent compound without element name
        }
        if (place && left.element != ANY_ELEMENT) out.push_back(*place | ELEMENT_KEY | left.element);
        reach = keys_of_compound(store, left, place.has_value(), place.value_or(0), out);
    }
    return reach != Reach::NEVER;
}

void RuleIndex::build(const RuleStore& store, SheetIndex& s) {
    ChainKeys lists;
    std::unordered_map<std::uint32_t, std::uint8_t> attributes;
    const auto build_chain = [&](std::uint32_t head, ChainIndex& out) {
        // The chain as the cascade walks it, at most one step per rule.
        std::uint32_t limit = size32(store.rules.size());
        for (std::uint32_t r = head; r < store.rules.size() && limit-- > 0; r = store.rules[r].next)
            out.lists.push_back(r);
        out.rule_count = size32(out.lists.size());
        // Read only until the open positions are pushed after the rules.
        const std::span<const std::uint32_t> rules = out.rules();

        lists.first_key.clear();
        lists.keys.clear();
        lists.live.clear();
        for (const std::uint32_t r : rules) {
            const std::size_t from = lists.keys.size();
            lists.first_key.push_back(size32(from));
            const bool live = keys_of_rule(store, store.rules[r], lists.keys);
            if (!live) lists.keys.resize(from);
            lists.live.push_back(live ? 1 : 0);
        }
        lists.first_key.push_back(size32(lists.keys.size()));
        // A rule of the same selector as the one before it joins that one's run, and is listed
        // nowhere (RUN_MARK stays free while the store's rule numbers are below it).
        lists.run.assign(rules.size(), 1);
        if (store.rules.size() < RUN_MARK) {
            std::uint32_t first = 0;
            for (std::uint32_t p = 1; p < rules.size(); ++p) {
                if (lists.live[first] != 0 && same_selector(store, store.rules[rules[first]], store.rules[rules[p]])) {
                    ++lists.run[first];
                    lists.run[p] = 0;
                    lists.live[p] = 0;
                } else {
                    first = p;
                }
            }
        }
        out.gates.reserve(rules.size());
        for (const std::uint32_t r : rules) {
            const Rule& rule = store.rules[r];
            ChainIndex::RuleGate g;
            if (rule.last_simple < store.simples.size()) {
                const SimpleSelector& subject = store.simples[rule.last_simple];
                if (rule.simple_count == 1 && subject.condition_count == 0) g.gate = ChainIndex::Gate::ALWAYS;
                if (subject.condition_count > 0 && subject.first_condition < store.conditions.size() &&
                    store.conditions[subject.first_condition].kind == CONDITION_ATTRIBUTE) {
                    g.gate = ChainIndex::Gate::ATTRIBUTE;
                    g.name = store.conditions[subject.first_condition].name;
                }
            }
            g.run = lists.run[out.gates.size()];
            if (g.run > 1) {
                g.effective_from = size32(out.effective.size());
                effective_entries(store, rules.subspan(out.gates.size(), g.run), out.effective);
                g.effective_count = size32(out.effective.size()) - g.effective_from;
            }
            out.gates.push_back(g);
        }

        // Each rule under the key the fewest rules share (the first of its equals), or open: the
        // keys with their rules, sorted once, give each key's use count as the length of its run.
        lists.uses.clear();
        for (std::uint32_t p = 0; p < rules.size(); ++p)
            if (lists.live[p] != 0)
                for (std::uint32_t k = lists.first_key[p]; k < lists.first_key[p + 1]; ++k)
                    lists.uses.push_back({lists.keys[k], p, k - lists.first_key[p]});
        std::sort(lists.uses.begin(), lists.uses.end(),
                  [](const ChainKeys::Use& a, const ChainKeys::Use& b) { return a.key < b.key; });
        std::vector<ChainKeys::Best>& best = lists.best;
        best.assign(rules.size(), ChainKeys::Best{});
        for (std::size_t from = 0; from < lists.uses.size();) {
            std::size_t to = from + 1;
            while (to < lists.uses.size() && lists.uses[to].key == lists.uses[from].key) ++to;
            const std::size_t count = to - from;
            for (std::size_t u = from; u < to; ++u) {
                ChainKeys::Best& b = best[lists.uses[u].rule];
                if (count < b.count || (count == b.count && lists.uses[u].order < b.order))
                    b = {count, lists.uses[u].order, lists.uses[u].key};
            }
            from = to;
        }
        auto& keyed = lists.keyed;
        keyed.clear();
        // A chain of few keyed rules keys none (all its rules are open): trying each of them
        // costs less than finding the keys of the element and the candidates.
        // A rule keyed on what an ancestor has keeps the index: the ancestors' keys answer at
        // once where trying the rule walks the ancestors.
        std::size_t keyed_count = 0;
        bool ancestor_keyed = false;
        for (std::uint32_t p = 0; p < out.rule_count; ++p) {
            if (lists.live[p] == 0 || best[p].count == SIZE_MAX) continue;
            ++keyed_count;
            if ((best[p].key & KEY_PLACE) == ANCESTOR_KEY) ancestor_keyed = true;
        }
        const bool whole = keyed_count < s.keyed_from && !ancestor_keyed;
        // The open positions go after the rules.
        for (std::uint32_t p = 0; p < out.rule_count; ++p) {
            if (lists.live[p] == 0) continue;
            if (best[p].count == SIZE_MAX || whole) {
                out.lists.push_back(p);
                continue;
            }
            const RuleKey key = best[p].key;
            // The element's own keys that it must have beside the chosen one, of the kinds that
            // no ANY_ key stands for; the element is then asked for them too.
            std::uint64_t needs = 0;
            const std::size_t needs_from = lists.need_keys.size();
            for (std::uint32_t k = lists.first_key[p]; k < lists.first_key[p + 1]; ++k) {
                const RuleKey own = lists.keys[k];
                const RuleKey kind = own & KEY_KIND;
                if ((own & KEY_PLACE) != 0 || own == key) continue;
                const std::uint8_t use = kind == ATTRIBUTE_KEY ? USE_PRESENT
                                         : kind == WORD_KEY    ? USE_WORDS
                                         : kind == DASH_KEY    ? USE_DASH
                                                               : 0;
                if (use == 0) continue;
                needs |= key_bit(own);
                lists.need_keys.push_back(own);
                attributes[key_attribute(own)] |= use;
            }
            keyed.push_back({{key, p}, {needs, size32(needs_from), size32(lists.need_keys.size())}});
            // Keyed on the element, its keys answer it: the candidates keep it only where the
            // element has them all.
            if ((key & KEY_PLACE) == 0 && keys_decide(store, store.rules[out.lists[p]]))
                out.gates[p].gate = ChainIndex::Gate::KEYS;
            if ((key & KEY_PLACE) == ANCESTOR_KEY) {
                s.ancestor_keys = true;
                if ((key & KEY_KIND) != ELEMENT_KEY) s.ancestor_other_keys = true;
            }
            // The attributes whose keys an element offers: those of the keys chosen.
            const RuleKey kind = key & KEY_KIND;
            const std::uint8_t use = kind == ATTRIBUTE_KEY ? USE_PRESENT
                                     : kind == WORD_KEY    ? USE_WORDS
                                     : kind == VALUE_KEY   ? USE_VALUE
                                     : kind == DASH_KEY    ? USE_DASH
                                                           : 0;
            if (use != 0) attributes[key_attribute(key)] |= use;
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.keyed.reserve(keyed.size());
        out.needs.reserve(keyed.size());
        out.need_from.reserve(keyed.size() + 1);
        for (const auto& [entry, needs] : keyed) {
            out.keyed.push_back(entry);
            out.needs.push_back(needs.bits);
            out.need_from.push_back(size32(out.need_keys.size()));
            out.need_keys.insert(out.need_keys.end(), lists.need_keys.begin() + needs.from,
                                 lists.need_keys.begin() + needs.to);
        }
        out.need_from.push_back(size32(out.need_keys.size()));
        lists.need_keys.clear();
        const auto from_place = [&](RuleKey place) {
            return static_cast<std::size_t>(
                std::partition_point(out.keyed.begin(), out.keyed.end(),
                                     [place](const auto& k) { return (k.first & KEY_PLACE) < place; }) -
                out.keyed.begin());
        };
        out.sibling_from = from_place(SIBLING_KEY);
        out.own_keys = out.sibling_from != 0 ||
                       std::any_of(out.needs.begin(), out.needs.end(), [](std::uint64_t n) { return n != 0; });
        out.ancestors_from = from_place(ANCESTOR_KEY);
        out.keys_answer = out.sibling_from == out.keyed.size();
        for (std::uint32_t p = 0; p < out.rule_count && out.keys_answer; ++p)
            if (lists.live[p] != 0 && out.gates[p].gate != ChainIndex::Gate::KEYS &&
                out.gates[p].gate != ChainIndex::Gate::ALWAYS)
                out.keys_answer = false;
        for (std::size_t at = out.ancestors_from; at < out.keyed.size(); ++at)
            if (at == out.ancestors_from || out.keyed[at].first != out.keyed[at - 1].first) ++out.ancestor_keys;
    };

    s.name_slots.assign(s.name_count, NO_INDEX);
    const auto chain_head = [&](std::uint32_t e) {
        const std::uint64_t at = std::uint64_t{s.chain_base} + e;
        return at < store.chain_heads.size() ? store.chain_heads[static_cast<std::size_t>(at)] : NO_INDEX;
    };
    std::size_t chains = 0;
    for (std::uint32_t e = 0; e < s.name_count; ++e)
        if (chain_head(e) < store.rules.size()) ++chains;
    s.chains.reserve(s.chains.size() + chains);
    for (std::uint32_t e = 0; e < s.name_count; ++e) {
        const std::uint32_t head = chain_head(e);
        if (head >= store.rules.size()) continue;
        s.name_slots[e] = size32(s.chains.size());
        build_chain(head, s.chains.emplace_back());
    }
    build_chain(s.universal_head, s.universal);
    s.attributes.assign(attributes.begin(), attributes.end());
    std::sort(s.attributes.begin(), s.attributes.end());
    s.built = true;
}

void RuleIndex::prepare_page(const RuleStore& store, std::span<const std::uint32_t> numbers,
                             std::span<const Sheet> sheets, std::uint32_t copied, const RuleIndex* from) {
    // A page's <style> sheet last, so that the words of its build are the last of the table.
    for (const bool inline_sheets : {false, true}) {
        for (const std::uint32_t number : numbers) {
            if (number >= sheets.size()) continue;
            const Sheet& sheet = sheets[number];
            if (((sheet.flags & SHEET_INLINE) != 0) != inline_sheets) continue;
            if (number >= sheets_.size()) sheets_.resize(std::size_t{number} + 1);
            SheetIndex& s = sheets_[number];
            if (s.built && s.first_rule == sheet.first_rule && s.rule_count == sheet.rule_count &&
                s.universal_head == sheet.universal && s.chain_base == sheet.chain_base &&
                s.name_count == sheet.name_count && s.keyed_from == keyed_from_)
                continue;
            s = SheetIndex{};
            s.first_rule = sheet.first_rule;
            s.rule_count = sheet.rule_count;
            s.universal_head = sheet.universal;
            s.chain_base = sheet.chain_base;
            s.name_count = sheet.name_count;
            s.words_from = words_.size();
            s.keyed_from = keyed_from_;
            const SheetIndex* same =
                number == copied && from != nullptr && !from->sheets_.empty() ? &view(from->sheets_[0]) : nullptr;
            if (same != nullptr && same->built && words_.size() == 0 && same->words_from == 0 &&
                same->first_rule == s.first_rule && same->rule_count == s.rule_count &&
                same->universal_head == s.universal_head && same->chain_base == s.chain_base &&
                same->name_count == s.name_count && same->keyed_from == s.keyed_from) {
                s.built = true;
                s.same_as = same;
                words_ = from->words_;
            } else {
                build(store, s);
            }
            last_built_ = number;
        }
    }
    page_.attributes.clear();
    page_.ancestor_keys = false;
    page_.ancestor_other_keys = false;
    for (const std::uint32_t number : numbers) {
        if (number >= sheets_.size()) continue;
        const SheetIndex& s = view(sheets_[number]);
        for (const auto& [id, uses] : s.attributes) page_.attributes[id] |= uses;
        page_.ancestor_keys = page_.ancestor_keys || s.ancestor_keys;
        page_.ancestor_other_keys = page_.ancestor_other_keys || s.ancestor_other_keys;
    }
}

void RuleIndex::forget(std::uint32_t number) {
    if (number >= sheets_.size()) return;
    // The words its build added are the last ones while no build came after it.
    if (number == last_built_ && sheets_[number].built) words_.truncate(sheets_[number].words_from);
    if (number == last_built_) last_built_ = NO_INDEX;
    sheets_[number] = SheetIndex{};
}

void RuleIndex::keys_of(const RuleStore& store, std::span<const std::uint32_t> attribute_codes, const dom::Builder& page,
                        std::uint32_t node, ElementKeys& out) const {
    out.keys.clear();
    const dom::IdValues ids = dom::id_values(page, node);
    for (const auto& value : {ids.id, ids.name}) {
        if (!value) continue;
        if (value->empty()) {
            out.keys.push_back(ANY_ID_KEY);
        } else if (value->size() < dom::MATCH_PIECE) {
            const std::uint32_t n = store.values.find(*value);
            if (n != NO_INDEX) out.keys.push_back(ID_KEY | n);
        }
    }
    if (!page_.attributes.empty()) {
        // The attributes that keys name, by id as the attribute tests find them (by code, or
        // by exact name), in the element's order; the tests read the first of each id.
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
            if (id == NO_INDEX) continue;
            const auto uses = page_.attributes.find(id);
            if (uses != page_.attributes.end()) named.push_back({id, order, it.record(), uses->second});
        }
        std::sort(named.begin(), named.end(), [](const NamedAttribute& a, const NamedAttribute& b) {
            return a.id != b.id ? a.id < b.id : a.order < b.order;
        });
        for (std::size_t i = 0; i < named.size(); ++i) {
            if (i != 0 && named[i].id == named[i - 1].id) continue;
            const RuleKey attribute = RuleKey{named[i].id} << 32;
            const std::uint8_t uses = named[i].uses;
            if ((uses & USE_PRESENT) != 0) out.keys.push_back(ATTRIBUTE_KEY | attribute);
            const std::string_view value = quorbel_format::as_chars(page.bytes(page.attributes[named[i].record].value));
            if ((uses & USE_WORDS) != 0) {
                for_each_word(value, [&](std::string_view word) {
                    const std::uint32_t n = words_.find(word);
                    if (n != NO_INDEX) out.keys.push_back(WORD_KEY | attribute | n);
                });
            }
            if ((uses & USE_VALUE) != 0) {
                if (value.empty()) {
                    out.keys.push_back(ANY_VALUE_KEY | attribute);
                } else if (value.size() < dom::MATCH_PIECE) {
                    const std::uint32_t n = words_.find(value);
                    if (n != NO_INDEX) out.keys.push_back(VALUE_KEY | attribute | n);
                }
            }
            if ((uses & USE_DASH) != 0) {
                const std::size_t hyphen = value.find('-');
                if (hyphen != std::string_view::npos && hyphen != 0) {
                    const std::uint32_t n = words_.find(value.substr(0, hyphen));
                    if (n != NO_INDEX) out.keys.push_back(DASH_KEY | attribute | n);
                }
            }
        }
    }
    std::sort(out.keys.begin(), out.keys.end());
    out.keys.erase(std::unique(out.keys.begin(), out.keys.end()), out.keys.end());
    out.bits = 0;
    for (const RuleKey key : out.keys) out.bits |= key_bit(key);
    out.make_table();
}

void ElementKeys::make_table() {
    std::size_t size = 8;
    while (size < 2 * keys.size()) size *= 2;
    table.assign(size, NO_KEY);
    const std::size_t mask = size - 1;
    for (const RuleKey key : keys) {
        std::size_t at = slot_of(key) & mask;
        while (table[at] != NO_KEY) at = (at + 1) & mask;
        table[at] = key;
    }
}

void RuleIndex::candidates(const ChainIndex& chain, const ElementKeys& keys, const ElementKeys* sibling,
                           const AncestorKeys& ancestors, std::vector<std::uint32_t>& out,
                           std::vector<std::uint64_t>& marks) {
    out.clear();
    std::size_t ranges = 0;
    using Keyed = std::pair<RuleKey, std::uint32_t>;
    const auto begin = chain.keyed.begin();
    // Whether the element has the needs of entry `at` of the chain's keyed rules: the summary
    // first, then (where the summary cannot tell, as for an element of many classes) each key.
    const auto has_needs = [&](auto at) {
        const auto i = static_cast<std::size_t>(at - begin);
        const std::uint64_t needs = chain.needs[i];
        if (needs == 0) return true;
        if ((needs & ~keys.bits) != 0) return false;
        for (std::uint32_t k = chain.need_from[i]; k < chain.need_from[i + 1]; ++k)
            if (!keys.has(chain.need_keys[k])) return false;
        return true;
    };
    // The rules of the keys from `low` to `high` within [from, end).
    const auto take = [&](auto from, auto end, RuleKey low, RuleKey high) {
        from = std::lower_bound(from, end, Keyed{low, 0});
        if (from == end || from->first > high) return;
        ranges += low == high ? 1 : 2;  // a range of keys is not in position order
        for (auto at = from; at != end && at->first <= high; ++at)
            if (has_needs(at)) out.push_back(at->second);
    };
    // The rules an offered key finds at `place`: ANY_ID_KEY every id key, ANY_VALUE_KEY every
    // `=` key of its attribute, any other key its own.
    const auto take_key = [&](auto from, auto end, RuleKey place, RuleKey key) {
        const RuleKey kind = key & KEY_KIND;
        if (kind == ANY_ID_KEY) {
            take(from, end, place | ID_KEY, place | ID_KEY | 0xFFFFFFFFu);
        } else if (kind == ANY_VALUE_KEY) {
            const RuleKey low = place | VALUE_KEY | RuleKey{key_attribute(key)} << 32;
            take(from, end, low, low | 0xFFFFFFFFu);
        } else {
            take(from, end, place | key, place | key);
        }
    };
    const auto sibling_from = begin + static_cast<std::ptrdiff_t>(chain.sibling_from);
    const auto ancestors_from = begin + static_cast<std::ptrdiff_t>(chain.ancestors_from);
    if (sibling_from != begin)
        for (const RuleKey key : keys.keys) take_key(begin, sibling_from, RuleKey{0}, key);
    if (sibling != nullptr && ancestors_from != sibling_from)
        for (const RuleKey key : sibling->keys) take_key(sibling_from, ancestors_from, SIBLING_KEY, key);
    if (chain.ancestor_keys != 0) {
        // The fewer of the ancestors' keys and the chain's.
        if (ancestors.active().size() <= chain.ancestor_keys) {
            for (const RuleKey key : ancestors.active()) take_key(ancestors_from, chain.keyed.end(), ANCESTOR_KEY, key);
        } else {
            for (auto at = ancestors_from; at != chain.keyed.end();) {
                const RuleKey key = at->first;
                const RuleKey own = key & ~KEY_PLACE;
                const RuleKey kind = key & KEY_KIND;
                const bool has = ancestors.has(own) || (kind == ID_KEY && ancestors.has(ANY_ID_KEY)) ||
                                 (kind == VALUE_KEY && ancestors.has(ANY_VALUE_KEY | RuleKey{key_attribute(key)} << 32));
                if (has) ++ranges;
                for (; at != chain.keyed.end() && at->first == key; ++at)
                    if (has && has_needs(at)) out.push_back(at->second);
            }
        }
    }
    // Each rule has one key, but a key may be found both by itself and by ANY_ID_KEY or
    // ANY_VALUE_KEY.
    // Many of them are put in order by marks over the chain's positions, in time of the
    // chain's length over 64 and theirs, where a sort would take theirs times its logarithm.
    if (ranges > 1 && out.size() >= 64 && chain.rule_count / 64 <= out.size() * 4) {
        marks.assign(chain.rule_count / 64 + 1, 0);
        for (const std::uint32_t p : out) marks[p / 64] |= std::uint64_t{1} << (p % 64);
        out.clear();
        for (std::size_t w = 0; w < marks.size(); ++w)
            for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1)
                out.push_back(size32(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    } else if (ranges > 1) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    const auto hits = static_cast<std::ptrdiff_t>(out.size());
    const std::span<const std::uint32_t> open = chain.open();
    out.insert(out.end(), open.begin(), open.end());
    std::inplace_merge(out.begin(), out.begin() + hits, out.end());
}

}  // namespace quorbel::css
