#pragma once
// The index of the rule chains of a sheet by what each rule requires of an element, of its
// previous sibling or of its ancestors: an id, a word of an attribute's `~=` test (a class word
// is one), the value of an `=` test, the part before the first hyphen of a `|=` test, an
// attribute it has, or an element name. The cascade tries the rules of a chain in chain order;
// with the index it tries only the rules whose key the element (or its previous element
// sibling, or one of its ancestors) has, plus those that require none, still in chain order. A
// rule left out is one that would fail on a test with no match (never with a result code), so
// the styles, the order in which rules apply and every refusal stay those of trying the whole
// chain.
//
// The tests of a rule are followed in the order the cascade makes them (its subject's
// conditions, then each compound leftwards), up to the first test that may answer a result
// code (an empty `~=` value, an unknown kind or operator, an attribute name past the store's).
// Each test before it gives its key, on the node the test lands on:
//   an id of 1 to 511 bytes (the id test passes on exactly that id, or on an empty `id` or
//     `name`, which passes every id);
//   the attribute of an attribute test (every attribute test fails on an element without it);
//   the word of a `~=` test, ASCII letters folded;
//   the value of an `=` test of 1 to 511 bytes, folded (the test passes on exactly that value,
//     or on an empty one, which passes every `=` test of its attribute);
//   the part before the first hyphen of a `|=` value of fewer than 512 bytes, folded, when it is
//     not empty (the test wants the value and a hyphen at the start of the attribute's, so the
//     attribute's part before its first hyphen is the same);
//   the element name of a compound left of the subject.
// The subject's tests land on the element; a compound that a descendant combinator joins lands
// on an ancestor (of the subject, or of a sibling or ancestor it reached, which is an ancestor
// of the subject too); one that an adjacent combinator joins to the subject lands on the
// subject's previous element sibling; one adjacent to any other compound gives no key, and the
// keys left of it go on. A rule whose tests reach one that fails on every element (a child
// combinator, which the cascade never matches; an adjacent compound without element name; a
// pseudo-element, or a pseudo-class other than :first-child) before any that may answer a
// result code never applies and never refuses: it is no candidate at all. Of the keys of a
// rule, it is filed under the one the fewest rules of the chain use, the subject's first among
// equals; the others are tested as ever when the rule is tried, so a rule of many keys costs
// one entry. A chain of few keyed rules (below KEYED_CHAIN_FROM), none of them keyed on an
// ancestor, is filed under no key at all: every element tries each of its rules that may apply,
// which costs less than finding the element's keys and the candidates.
//
// The index of a sheet is built when a page first uses it and kept while the sheet's rule range
// and chain heads, and the fewest keyed rules of a chain that it keys, stay those it was built
// from (a sheet parsed again gets a new range). A page's <style> sheet is built after the page's
// other sheets, so that the words it added to the index's word table are the last, and go with
// it when the sheet goes (forget).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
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

// A key: where it must be found in bits 62-63 (the element itself, its previous element
// sibling, an ancestor), its kind in bits 59-61, an attribute's id (attribute_key_id) in bits
// 32-58 and a number in bits 0-31.
//   ID_KEY: an id by its number among the store's values (exact bytes).
//   WORD_KEY: a `~=` word of an attribute, by its number among the index's words (ASCII letters
//     folded).
//   ATTRIBUTE_KEY: an attribute.
//   ELEMENT_KEY: an element name number.
//   VALUE_KEY: an `=` value of an attribute, by its number among the index's words.
//   DASH_KEY: the part before the first hyphen of a `|=` value of an attribute, likewise.
// Elements also offer two keys that no rule is filed under: ANY_ID_KEY (an empty `id` or `name`,
// which passes every id test) and ANY_VALUE_KEY (an attribute with an empty value, which passes
// every `=` test of it); each finds every rule of the keys it stands for.
using RuleKey = std::uint64_t;
inline constexpr RuleKey ID_KEY = 0;
inline constexpr RuleKey WORD_KEY = RuleKey{1} << 59;
inline constexpr RuleKey ATTRIBUTE_KEY = RuleKey{2} << 59;
inline constexpr RuleKey ELEMENT_KEY = RuleKey{3} << 59;
inline constexpr RuleKey VALUE_KEY = RuleKey{4} << 59;
inline constexpr RuleKey DASH_KEY = RuleKey{5} << 59;
inline constexpr RuleKey ANY_ID_KEY = RuleKey{6} << 59;
inline constexpr RuleKey ANY_VALUE_KEY = RuleKey{7} << 59;
inline constexpr RuleKey KEY_KIND = RuleKey{7} << 59;
inline constexpr RuleKey SIBLING_KEY = RuleKey{1} << 62;
inline constexpr RuleKey ANCESTOR_KEY = RuleKey{2} << 62;
inline constexpr RuleKey KEY_PLACE = RuleKey{3} << 62;
// The id of an attribute in keys: its attribute code, or for a name without code
// ATTRIBUTE_NAME_ID plus its number among the rule store's attribute names (names numbered
// from ATTRIBUTE_NAME_ID on have no id and key nothing).
inline constexpr std::uint32_t ATTRIBUTE_NAME_ID = std::uint32_t{1} << 25;

// The attribute id of a key (27 bits).
[[nodiscard]] constexpr std::uint32_t key_attribute(RuleKey key) {
    return static_cast<std::uint32_t>(key >> 32) & ((std::uint32_t{1} << 27) - 1);
}

// A run of rules of one selector among the rules an element matched (RuleGate::run): this bit
// and a number of the styler's, where a rule's own number stands otherwise. A store of this
// many rules or more makes no runs.
inline constexpr std::uint32_t RUN_MARK = std::uint32_t{1} << 31;

// The bit of a key in the 64-bit summaries of key sets (KeyBits).
[[nodiscard]] constexpr std::uint64_t key_bit(RuleKey key) {
    return std::uint64_t{1} << ((key * 0x9E3779B97F4A7C15u) >> 58);
}

// One chain: its rules in chain order, the positions of those without key and the positions of
// the others by key: those of the element's own keys, then from `sibling_from` on those its
// previous element sibling must have, then from `ancestors_from` on those an ancestor must have.
// A rule that never applies nor refuses is in neither list, nor is a rule of the same selector
// as the rule before it in the chain (its run's first rule stands for it). Beside each keyed
// rule, `needs` holds the key_bit of each of its word, attribute and `|=` keys on the element
// itself, and `need_keys` those keys themselves: a rule of many classes is passed over, without
// being tried, by an element that lacks one of them, found by the summary or else by the keys.
struct ChainIndex {
    // The rules, then the positions without key (ascending), in one list.
    std::vector<std::uint32_t> lists;
    std::size_t rule_count = 0;
    [[nodiscard]] std::span<const std::uint32_t> rules() const {
        return std::span<const std::uint32_t>(lists).first(rule_count);
    }
    [[nodiscard]] std::span<const std::uint32_t> open() const {
        return std::span<const std::uint32_t>(lists).subspan(rule_count);
    }
    std::vector<std::pair<RuleKey, std::uint32_t>> keyed;  // by key, then position
    std::vector<std::uint64_t> needs;                      // per entry of `keyed`
    // The keys of entry i of `keyed` that `needs` sums up: need_keys[need_from[i] ..
    // need_from[i + 1]).
    std::vector<std::uint32_t> need_from;
    std::vector<RuleKey> need_keys;
    std::size_t sibling_from = 0;
    std::size_t ancestors_from = 0;
    std::size_t ancestor_keys = 0;  // distinct keys from ancestors_from on
    // Whether the element's own keys are asked for: some rule is filed under one, or needs one.
    bool own_keys = false;
    // Whether the element's own keys alone answer which of its rules match: every rule it
    // lists is keyed on the element and answered by its keys (gate KEYS), or matches every
    // element (gate ALWAYS). Elements of the same keys then match the same rules.
    bool keys_answer = false;
    // Per position, what trying the rule takes first: ALWAYS, a rule of one compound without
    // conditions (it matches every element of its chain); KEYS, a keyed rule of one compound
    // whose conditions test only that attributes are there and hold words (the element's keys
    // answer them: it matches every element the candidates keep); ATTRIBUTE, one whose
    // subject's first condition tests attribute name `name` (it fails on an element without
    // it); TRY, the others.
    // A rule followed in the chain by rules of the same selector heads a run of `run` rules:
    // they match where it does, and are tested no more. Their declarations weigh the same, so
    // that once the first of them has written a slot, a later one's normal value of that slot
    // writes nothing: applying the run is applying the entries effective[effective_from ..
    // effective_from + effective_count) (of the store's declaration entries) in order, at the
    // weight of its first rule.
    enum class Gate : std::uint8_t { TRY, ALWAYS, ATTRIBUTE, KEYS };
    struct RuleGate {
        std::uint32_t name = 0;
        Gate gate = Gate::TRY;
        std::uint32_t run = 1;
        std::uint32_t effective_from = 0;
        std::uint32_t effective_count = 0;
    };
    std::vector<RuleGate> gates;
    std::vector<std::uint32_t> effective;
};

// What an element offers the keys: its ids, attribute words, values and attributes that some
// key of the page's sheets names, ANY_ID_KEY and ANY_VALUE_KEY where they hold, and, where it
// is asked for (a previous sibling's), its element key; sorted, each once, without place; and
// the key_bit of each.
struct ElementKeys {
    std::vector<RuleKey> keys;
    std::uint64_t bits = 0;
    // The keys again, in a table of open addressing (a power of two in size, at least twice
    // their number; NO_KEY where empty), to answer has() at once.
    static constexpr RuleKey NO_KEY = ~RuleKey{0};
    [[nodiscard]] static std::size_t slot_of(RuleKey key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32);
    }
    std::vector<RuleKey> table;
    void make_table();
    [[nodiscard]] bool has(RuleKey key) const {
        if (table.empty()) return false;
        const std::size_t mask = table.size() - 1;
        for (std::size_t at = slot_of(key) & mask;; at = (at + 1) & mask) {
            if (table[at] == key) return true;
            if (table[at] == NO_KEY) return false;
        }
    }
};

// The keys the ancestors of the element being styled have, pushed and popped as the walk enters
// and leaves elements: each distinct key once in active().
class AncestorKeys {
public:
    void clear();
    // An element is entered: its keys and element key (NO_INDEX: none) join the set.
    void push(const ElementKeys& keys, std::uint32_t element);
    // An element is entered whose only key is its element key (NO_INDEX: none).
    void push_element(std::uint32_t element);
    // The element entered last is left.
    void pop();
    [[nodiscard]] bool has(RuleKey key) const {
        if (const std::uint64_t e = element_of(key); e < elements_.size()) return elements_[e].count != 0;
        return element_of(key) == NOT_ELEMENT && counts_.find(key) != counts_.end();
    }
    [[nodiscard]] const std::vector<RuleKey>& active() const { return active_; }

private:
    struct Count {
        std::uint32_t count = 0;
        std::uint32_t slot = 0;  // in active_
    };
    // The element number of an element key (kept in elements_, by number), or NOT_ELEMENT.
    static constexpr std::uint64_t NOT_ELEMENT = ~std::uint64_t{0};
    [[nodiscard]] static std::uint64_t element_of(RuleKey key) {
        return (key & ~RuleKey{0xFFFFFFFFu}) == ELEMENT_KEY ? key & 0xFFFFFFFFu : NOT_ELEMENT;
    }
    // The count of a key, made when `make`; nullptr for a key not counted.
    Count* count_of(RuleKey key, bool make);
    void add(RuleKey key);
    void remove(RuleKey key);
    std::vector<Count> elements_;
    std::unordered_map<RuleKey, Count> counts_;
    std::vector<RuleKey> active_;
    // What each entered element added: its keys in `pushed_` from `frames_[i]` on.
    std::vector<RuleKey> pushed_;
    std::vector<std::size_t> frames_;
};

class RuleIndex {
public:
    // Makes sure the index of each sheet of the page (`numbers`, indices into `sheets`) is that
    // of its present rules, building those that are new or were parsed again since (a <style>
    // sheet last), and gathers what the page's elements are asked for.
    // Sheet `copied`, when its records are those that sheet 0 of the engine of `from` was
    // indexed over and no word was added yet, reads that index instead of a build of its own
    // (a build over the same records from the same empty word table gives the same) and takes
    // its words; `from` must outlive this index and stay as it is.
    void prepare_page(const RuleStore& store, std::span<const std::uint32_t> numbers, std::span<const Sheet> sheets,
                      std::uint32_t copied = NO_INDEX, const RuleIndex* from = nullptr);
    // Forgets the index of sheet `number`, which is gone: a later sheet of that number is
    // indexed afresh. The words that its build added go too when no build came after it.
    void forget(std::uint32_t number);
    // The index of a chain of a prepared sheet: of element number `element` (below the
    // sheet's name count), or its universal chain for NO_INDEX.
    [[nodiscard]] const ChainIndex& chain(std::uint32_t number, std::uint32_t element) const {
        if (number >= sheets_.size()) return EMPTY;
        const SheetIndex& s = view(sheets_[number]);
        if (element == NO_INDEX) return s.universal;
        if (element >= s.name_slots.size() || s.name_slots[element] == NO_INDEX) return EMPTY;
        return s.chains[s.name_slots[element]];
    }
    // Whether a sheet of the page has a rule keyed on what an ancestor has.
    [[nodiscard]] bool any_ancestor_keys() const { return page_.ancestor_keys; }
    // Whether every such key is an element name: then the ancestors' keys_of are not wanted.
    [[nodiscard]] bool ancestor_element_keys_only() const { return !page_.ancestor_other_keys; }

    // The keys of element `node` for the page's sheets: its last `id` and last `name` (as the id
    // test reads them), and of the first attribute of each name that keys use (as the attribute
    // tests find it) the attribute, its words, its value and the part of its value before the
    // first hyphen, each as the keys of that attribute ask. `attribute_codes` holds the
    // attribute code of each attribute name number of the store.
    void keys_of(const RuleStore& store, std::span<const std::uint32_t> attribute_codes, const dom::Builder& page,
                 std::uint32_t node, ElementKeys& out) const;

    // The positions in `chain` of the rules the element may match, ascending: the open ones,
    // those of its own keys, those of the keys of its previous element sibling (`sibling`, none
    // for an element without one) and those of its ancestors' keys, less those whose needs the
    // element lacks. `marks` is room for putting many positions in order.
    static void candidates(const ChainIndex& chain, const ElementKeys& keys, const ElementKeys* sibling,
                           const AncestorKeys& ancestors, std::vector<std::uint32_t>& out,
                           std::vector<std::uint64_t>& marks);

    // The number of words of the index's word table (for the tests of its memory).
    [[nodiscard]] std::uint32_t word_count() const { return words_.size(); }

    // The fewest keyed rules of a chain that the index keys (KEYED_CHAIN_FROM by default, 0 for
    // every chain): a chain of fewer has all its rules open. Sheets indexed otherwise are
    // indexed again at the next page.
    static constexpr std::uint32_t KEYED_CHAIN_FROM = 4;
    void set_keyed_chain_from(std::uint32_t rules) { keyed_from_ = rules; }

private:
    // Bits of the attribute uses: which keys of an attribute a page's elements are asked for.
    static constexpr std::uint8_t USE_PRESENT = 1;
    static constexpr std::uint8_t USE_WORDS = 2;
    static constexpr std::uint8_t USE_VALUE = 4;
    static constexpr std::uint8_t USE_DASH = 8;

    struct SheetIndex {
        // What it was built from.
        std::uint32_t first_rule = NO_INDEX;
        std::uint32_t rule_count = 0;
        std::uint32_t universal_head = NO_INDEX;
        std::uint32_t chain_base = 0;
        std::uint32_t name_count = 0;
        std::uint32_t keyed_from = 0;  // the fewest keyed rules of a chain that it keys
        bool built = false;
        std::uint32_t words_from = 0;  // the size of the word table before its build
        // The chains of element names that have rules: name_slots[element] indexes `chains`
        // (NO_INDEX for an empty chain).
        std::vector<std::uint32_t> name_slots;
        std::vector<ChainIndex> chains;
        ChainIndex universal;
        // The attributes its keys use (attribute id, USE_* bits), each once, and whether a rule
        // is keyed on an ancestor, and on an ancestor's key other than an element name.
        std::vector<std::pair<std::uint32_t, std::uint8_t>> attributes;
        bool ancestor_keys = false;
        bool ancestor_other_keys = false;
        // The index of another RuleIndex to read in place of the fields after words_from (that
        // one outlives this, and stays as it is), or nothing.
        const SheetIndex* same_as = nullptr;
    };
    // The index of a sheet as it is read: its own, or the one it reads in place of it.
    [[nodiscard]] static const SheetIndex& view(const SheetIndex& s) { return s.same_as != nullptr ? *s.same_as : s; }
    // What the current page's sheets ask of its elements: the union of their SheetIndex's.
    struct PageUses {
        std::unordered_map<std::uint32_t, std::uint8_t> attributes;
        bool ancestor_keys = false;
        bool ancestor_other_keys = false;
    };

    void build(const RuleStore& store, SheetIndex& s);
    // The keys a rule may be found by (its subject's first, then those of the other nodes);
    // false when it never applies nor refuses.
    bool keys_of_rule(const RuleStore& store, const Rule& rule, std::vector<RuleKey>& out);
    // Where the keys of a rule's tests stop after one compound: they go on leftwards (ON), stop
    // at a test that may answer a result code (STOP), or a test fails on every node (NEVER).
    enum class Reach : std::uint8_t { ON, STOP, NEVER };
    // The keys of one compound's conditions up to the first that may answer a result code, at
    // `place` (none kept when not `keyed`).
    Reach keys_of_compound(const RuleStore& store, const SimpleSelector& compound, bool keyed, RuleKey place,
                           std::vector<RuleKey>& out);

    // The chain of no rules.
    static const ChainIndex EMPTY;

    std::vector<SheetIndex> sheets_;
    std::uint32_t keyed_from_ = KEYED_CHAIN_FROM;
    std::uint32_t last_built_ = NO_INDEX;  // the sheet built last, while its words are the last
    NameTable words_{true};  // the words, values and value parts of keys
    PageUses page_;
    // Working list of keys_of: each attribute of the element that a key names.
    struct NamedAttribute {
        std::uint32_t id = 0;
        std::uint32_t order = 0;  // its place among the element's attributes
        std::uint32_t record = 0;
        std::uint8_t uses = 0;
    };
    mutable std::vector<NamedAttribute> named_attributes_;
};

// The id of an attribute name in keys (see ATTRIBUTE_NAME_ID): `code` is its attribute code.
[[nodiscard]] constexpr std::uint32_t attribute_key_id(std::uint32_t code, std::uint32_t name) {
    if (code != 0) return code;
    return name < ATTRIBUTE_NAME_ID ? ATTRIBUTE_NAME_ID + name : NO_INDEX;
}

}  // namespace quorbel::css
