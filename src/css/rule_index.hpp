#pragma once
// The index of the rule chains of a sheet by what each rule's subject requires of an element:
// an id, or a class word. The cascade tries the rules of a chain in chain order; with the index
// it tries only the rules whose required id or class word the element has, plus those that
// require neither, still in chain order. A rule left out is one whose subject would fail on a
// condition with no match (never with a result code), so the styles, the order in which rules
// apply and every refusal stay those of trying the whole chain.
//
// The key of a rule is taken from its subject's conditions, in their order, up to the first
// condition whose test may answer a result code (an empty `~=` value, an unknown kind or
// operator): an id of 1 to 511 bytes (an id test with such a value passes on exactly that id,
// or on an empty `id` or `name`), or the word of a `~=` test on `class` (`.word`), compared
// with ASCII letters folded. Of several, the key that the fewest rules of the chain use.
//
// The index of a sheet is built on its first page and kept while the sheet's rule range and
// chain heads stay those it was built from (a sheet parsed again gets a new range).

#include <cstddef>
#include <cstdint>
#include <string_view>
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

// An id by its number among the values (exact bytes), or a class word by its number among the
// index's words (ASCII letters folded): the kind in the high 32 bits.
using RuleKey = std::uint64_t;
inline constexpr RuleKey ID_KEY = 0;
inline constexpr RuleKey CLASS_KEY = RuleKey{1} << 32;

// One chain: its rules in chain order, the positions of those without key and the positions of
// the others by key.
struct ChainIndex {
    std::vector<std::uint32_t> rules;
    std::vector<std::uint32_t> open;                       // ascending
    std::vector<std::pair<RuleKey, std::uint32_t>> keyed;  // by key, then position
    bool has_id_keys = false;
};

// What an element offers the keys: its ids and class words that some key names (sorted, each
// once), and whether it has an empty `id` or `name`, which passes every id test.
struct ElementKeys {
    bool any_id = false;
    std::vector<RuleKey> keys;
};

class RuleIndex {
public:
    // Makes sure the index of sheet `number` is that of its present rules (building it when
    // it is new or the sheet was parsed again since).
    void prepare(const RuleStore& store, std::uint32_t number, const Sheet& sheet);
    // The index of a chain of a prepared sheet: of element number `element` (below the
    // sheet's name count), or its universal chain for NO_INDEX.
    [[nodiscard]] const ChainIndex& chain(std::uint32_t number, std::uint32_t element) const;
    // Whether any prepared sheet has a keyed rule.
    [[nodiscard]] bool any_keys() const { return any_keys_; }

    // The keys of element `node`: its last `id` and last `name` (as the id test reads them),
    // and the words of its first `class` (as the `~=` test finds it).
    void keys_of(const RuleStore& store, const dom::Builder& page, std::uint32_t node, ElementKeys& out) const;

    // The positions in `chain` of the rules the element may match, ascending: the open ones
    // and those of its keys (all of them for an element with an empty id). Answers false when
    // that is every rule of the chain (`out` then unused).
    [[nodiscard]] static bool candidates(const ChainIndex& chain, const ElementKeys& keys, std::vector<std::uint32_t>& out);

private:
    struct SheetIndex {
        // What it was built from.
        std::uint32_t first_rule = NO_INDEX;
        std::uint32_t rule_count = 0;
        std::uint32_t universal_head = NO_INDEX;
        std::uint32_t chain_base = 0;
        std::uint32_t name_count = 0;
        bool built = false;
        // The chains of element names that have rules: name_slots[element] indexes `chains`
        // (NO_INDEX for an empty chain).
        std::vector<std::uint32_t> name_slots;
        std::vector<ChainIndex> chains;
        ChainIndex universal;
    };
    void build_chain(const RuleStore& store, std::uint32_t head, ChainIndex& out);

    std::vector<SheetIndex> sheets_;
    NameTable words_{true};  // the class words of keys
    bool any_keys_ = false;
    // Working lists of build_chain.
    std::vector<std::uint32_t> first_key_;
    std::vector<RuleKey> rule_keys_;
};

}  // namespace quorbel::css
