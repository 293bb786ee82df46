#pragma once
// The index of the rule chains of a sheet by what each rule requires of an element or of its
// ancestors: an id, a word of an attribute's `~=` test (a class word is one), an attribute it
// has, or an ancestor's element name. The cascade tries the rules of a chain in chain order;
// with the index it tries only the rules whose required key the element (or one of its
// ancestors) has, plus those that require none, still in chain order. A rule left out is one
// that would fail on a test with no match (never with a result code), so the styles, the order
// in which rules apply and every refusal stay those of trying the whole chain.
//
// The keys of a rule are taken from its subject's conditions, in their order, up to the first
// condition whose test may answer a result code (an empty `~=` value, an unknown kind or
// operator): an id of 1 to 511 bytes (an id test with such a value passes on exactly that id,
// or on an empty `id` or `name`), the attribute of an attribute test (every attribute test fails
// on an element without it), and the word of a `~=` test, compared with ASCII letters folded.
// Then, while no test tried before it may answer a result code, from each compound that a
// descendant combinator joins (it lands on an ancestor of the subject): its element name and
// the same keys of its conditions, as keys an ancestor must have. Of all these, the key that
// the fewest rules of the chain use, the subject's first among equals.
//
// The index of a sheet is built on its first page and kept while the sheet's rule range and
// chain heads stay those it was built from (a sheet parsed again gets a new range).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "css/rules.hpp"
#include "dom/tree.hpp"

namespace quorbel::css {

struct Sheet;

// The blanks that separate the words of a `~=` value: TAB, LF, FF, CR and space.
[[nodiscard]] constexpr bool word_separator(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Calls `each` with every word of `value`, in order.
template <class Each>
void for_each_word(std::string_view value, Each each) {
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && word_separator(value[at])) ++at;
        std::size_t end = at;
        while (end < value.size() && !word_separator(value[end])) ++end;
        if (end > at) each(value.substr(at, end - at));
        at = end;
    }
}

// A key: its kind in bits 61-62, with ANCESTOR_KEY (bit 63) when an ancestor must have it.
// ID_KEY: an id by its number among the values (exact bytes). WORD_KEY: a word by its number
// among the index's words (ASCII letters folded), with the attribute's id (attribute_key_id)
// in bits 32-60. ATTRIBUTE_KEY: the attribute's id in bits 32-60. ELEMENT_KEY: an element name
// number.
using RuleKey = std::uint64_t;
inline constexpr RuleKey ID_KEY = 0;
inline constexpr RuleKey WORD_KEY = RuleKey{1} << 61;
inline constexpr RuleKey ATTRIBUTE_KEY = RuleKey{2} << 61;
inline constexpr RuleKey ELEMENT_KEY = RuleKey{3} << 61;
inline constexpr RuleKey KEY_KIND = RuleKey{3} << 61;
inline constexpr RuleKey ANCESTOR_KEY = RuleKey{1} << 63;
// The id of an attribute in keys: its attribute code, or for a name without code
// ATTRIBUTE_NAME_ID plus its number among the rule store's attribute names (names numbered
// from ATTRIBUTE_NAME_ID on have no id and key nothing).
inline constexpr std::uint32_t ATTRIBUTE_NAME_ID = std::uint32_t{1} << 28;

// One chain: its rules in chain order, the positions of those without key and the positions of
// the others by key (the keys an ancestor must have last, from `ancestors_from` on).
struct ChainIndex {
    std::vector<std::uint32_t> rules;
    std::vector<std::uint32_t> open;                       // ascending
    std::vector<std::pair<RuleKey, std::uint32_t>> keyed;  // by key, then position
    std::size_t ancestors_from = 0;
    std::size_t ancestor_keys = 0;  // distinct keys from ancestors_from on
    bool has_id_keys = false;
    bool has_ancestor_id_keys = false;
};

// What an element offers the keys: its ids, attribute words and attributes that some key names
// (sorted, each once, without ANCESTOR_KEY), and whether it has an empty `id` or `name`, which
// passes every id test.
struct ElementKeys {
    bool any_id = false;
    std::vector<RuleKey> keys;
};

// The keys the ancestors of the element being styled have, pushed and popped as the walk enters
// and leaves elements: each distinct key once in active(), and how many ancestors have an empty
// `id` or `name`.
class AncestorKeys {
public:
    void clear();
    // An element is entered: its keys and element key (NO_INDEX: none) join the set.
    void push(const ElementKeys& keys, std::uint32_t element);
    // An element is entered whose only key is its element key (NO_INDEX: none).
    void push_element(std::uint32_t element);
    // The element entered last is left.
    void pop();
    [[nodiscard]] bool has(RuleKey key) const { return counts_.find(key) != counts_.end(); }
    [[nodiscard]] const std::vector<RuleKey>& active() const { return active_; }
    [[nodiscard]] bool any_id() const { return any_id_ != 0; }

private:
    void add(RuleKey key);
    void remove(RuleKey key);
    struct Count {
        std::uint32_t count = 0;
        std::uint32_t slot = 0;  // in active_
    };
    std::unordered_map<RuleKey, Count> counts_;
    std::vector<RuleKey> active_;
    // What each entered element added: its keys in `pushed_` from `frames_[i]` on, and whether
    // it had an empty id.
    std::vector<RuleKey> pushed_;
    std::vector<std::pair<std::size_t, bool>> frames_;
    std::uint32_t any_id_ = 0;
};

class RuleIndex {
public:
    // Makes sure the index of sheet `number` is that of its present rules (building it when
    // it is new or the sheet was parsed again since).
    void prepare(const RuleStore& store, std::uint32_t number, const Sheet& sheet);
    // Forgets the index of sheet `number`, which is gone: a later sheet of that number is
    // indexed afresh. The words its index added go with it when no index was built after it
    // (a page's own sheet, prepared last, leaves nothing behind).
    void forget(std::uint32_t number);
    // The index of a chain of a prepared sheet: of element number `element` (below the
    // sheet's name count), or its universal chain for NO_INDEX.
    [[nodiscard]] const ChainIndex& chain(std::uint32_t number, std::uint32_t element) const;
    // Whether any prepared sheet has a keyed rule, and one keyed on what an ancestor has.
    [[nodiscard]] bool any_keys() const { return any_keys_; }
    [[nodiscard]] bool any_ancestor_keys() const { return any_ancestor_keys_; }
    // Whether a rule is indexed by an id, a word or an attribute that an ancestor must have
    // (and not only by an ancestor's element name): then the ancestors' keys_of are wanted.
    [[nodiscard]] bool ancestor_element_keys_only() const { return !ancestor_keys_of_elements_; }
    // The words of word keys the prepared sheets hold.
    [[nodiscard]] std::uint32_t word_count() const { return words_.size(); }

    // The keys of element `node`: its last `id` and last `name` (as the id test reads them),
    // the words of the first attribute of each name that word keys use (as the `~=` test finds
    // it), and its attributes that attribute keys name. `attribute_codes` holds the attribute
    // code of each attribute name number of the store.
    void keys_of(const RuleStore& store, std::span<const std::uint32_t> attribute_codes, const dom::Builder& page,
                 std::uint32_t node, ElementKeys& out) const;

    // The positions in `chain` of the rules the element may match, ascending: the open ones,
    // those of its keys (all of them for an element with an empty id) and those of its
    // ancestors' keys. Answers false when that is every rule of the chain (`out` then unused).
    [[nodiscard]] static bool candidates(const ChainIndex& chain, const ElementKeys& keys, const AncestorKeys& ancestors,
                                         std::vector<std::uint32_t>& out);

private:
    struct SheetIndex {
        // What it was built from.
        std::uint32_t first_rule = NO_INDEX;
        std::uint32_t rule_count = 0;
        std::uint32_t universal_head = NO_INDEX;
        std::uint32_t chain_base = 0;
        std::uint32_t name_count = 0;
        // The words its builds added, numbered from words_from up to words_to.
        std::uint32_t words_from = 0;
        std::uint32_t words_to = 0;
        bool built = false;
        // The chains of element names that have rules: name_slots[element] indexes `chains`
        // (NO_INDEX for an empty chain).
        std::vector<std::uint32_t> name_slots;
        std::vector<ChainIndex> chains;
        ChainIndex universal;
    };
    void build_chain(const RuleStore& store, std::uint32_t head, ChainIndex& out);
    // The keys a rule may be found by, its subject's first, then those of its ancestors.
    void keys_of_rule(const RuleStore& store, const Rule& rule, std::vector<RuleKey>& out);
    // The keys of one compound's conditions up to the first that may answer a result code;
    // false when there is one.
    bool keys_of_compound(const RuleStore& store, const SimpleSelector& compound, RuleKey ancestor,
                          std::vector<RuleKey>& out);
    // The id of attribute name number `name` (NO_INDEX when it has none).
    std::uint32_t attribute_id(const RuleStore& store, std::uint32_t name);

    std::vector<SheetIndex> sheets_;
    NameTable words_{true};  // the words of word keys
    std::uint32_t last_built_ = NO_INDEX;  // the sheet whose index was built last
    // The attribute ids of the word keys chosen for some rule, and those of the word and
    // attribute keys chosen: the attributes an element's keys are looked for in.
    std::unordered_set<std::uint32_t> word_attributes_;
    std::unordered_set<std::uint32_t> key_attributes_;
    bool any_keys_ = false;
    bool any_ancestor_keys_ = false;
    bool ancestor_keys_of_elements_ = false;
    // Working lists of build_chain: where each rule's keys start in rule_keys_, and each key
    // with its rule and its place among the rule's keys.
    std::vector<std::uint32_t> first_key_;
    std::vector<RuleKey> rule_keys_;
    struct KeyUse {
        RuleKey key = 0;
        std::uint32_t rule = 0;
        std::uint32_t order = 0;
    };
    std::vector<KeyUse> uses_;
    // Working list of keys_of: each attribute of the element that a key names.
    struct NamedAttribute {
        std::uint32_t id = 0;
        std::uint32_t order = 0;   // its place among the element's attributes
        std::uint32_t record = 0;
    };
    mutable std::vector<NamedAttribute> named_attributes_;
};

// The id of an attribute name in keys (see ATTRIBUTE_NAME_ID): `code` is its attribute code.
[[nodiscard]] constexpr std::uint32_t attribute_key_id(std::uint32_t code, std::uint32_t name) {
    if (code != 0) return code;
    return name < ATTRIBUTE_NAME_ID ? ATTRIBUTE_NAME_ID + name : NO_INDEX;
}

}  // namespace quorbel::css
