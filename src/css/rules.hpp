#pragma once
// The rule store of the style engine: the name tables (NameTable), the records that compiled
// selectors and declaration blocks become (simple selectors, conditions, rules, declaration
// records) and the chain heads that list each sheet's rules by the element name of their
// subject. The rule compiler (css/compiler.hpp) writes the store while a sheet is parsed; the
// cascade reads it.
//
// Every record refers to others by 32-bit index. A sheet parsed again gets a new rule range
// and a new block of chain heads, and its old records stay. Records are removed only from the
// end, back to a mark (`RuleStore::mark`, `RuleStore::go_back`): the engine lets a page's own
// sheet go that way once the page is done.
// A rule's declaration record index is the number of declaration records when its selector
// ended, so it names the block that the next end of a declaration block appends; when that
// block fails (or the sheet ends first) the index names a later record or none at all, so a
// reader checks it against the number of records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "text.hpp"

namespace quorbel::css {

// -1 in a 32-bit field: no rule, no sheet, no value.
inline constexpr std::uint32_t NO_INDEX = 0xFFFFFFFF;
// The element number of a simple selector without element name (`*`, or one that starts with a
// condition).
inline constexpr std::uint32_t ANY_ELEMENT = 0x7FFFFFFF;

// Names numbered from 0 in the order they were first seen, with a hash index from a name to its
// number. A folding table compares names with A-Z folded to a-z and keeps the spelling first
// seen; the others compare exact bytes.
class NameTable {
public:
    explicit NameTable(bool fold_case) : fold_(fold_case) {}

    // The number of `name`, which is added when it is not known yet.
    std::uint32_t intern(std::string_view name);
    // The number of `name`, or NO_INDEX when it is not known.
    [[nodiscard]] std::uint32_t find(std::string_view name) const;
    // The same for `h` = hash_of(name, fold_case) of this table, so that names known at compile
    // time are not hashed at each look-up.
    [[nodiscard]] std::uint32_t find(std::string_view name, std::size_t h) const;
    // The hash a table keys `name` by: FNV-1a over its bytes, A-Z folded when the table folds case.
    [[nodiscard]] static constexpr std::size_t hash_of(std::string_view name, bool fold_case) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (const char c : name) {
            h ^= static_cast<unsigned char>(fold_case ? text::ascii_lower(c) : c);
            h *= 0x100000001b3ULL;
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
    // The name of number `n` as first seen (n below size()).
    [[nodiscard]] std::string_view name(std::uint32_t n) const;
    [[nodiscard]] std::uint32_t size() const { return static_cast<std::uint32_t>(ends_.size()); }
    // Room for `more` names of about `bytes` bytes in all beyond those held, so that adding
    // them moves nothing and grows the index at most once.
    void reserve_more(std::size_t more, std::size_t bytes);
    // Forgets the names numbered `count` and above, the latest first; the others keep their
    // numbers.
    void truncate(std::uint32_t count);

private:
    [[nodiscard]] std::size_t hash(std::string_view name) const;
    [[nodiscard]] bool same(std::string_view a, std::string_view b) const;
    // The slot of `name` in the index: the one holding its number, or the empty one where it
    // would go.
    [[nodiscard]] std::size_t slot_of(std::string_view name, std::size_t h) const;
    void grow_index();

    bool fold_;
    std::string bytes_;               // every name, one after another
    std::vector<std::size_t> ends_;   // where each name ends in bytes_
    std::vector<std::uint32_t> index_;  // open addressing: a name's number, or NO_INDEX
};

// Combinators of simple selectors.
inline constexpr std::uint32_t COMBINE_NONE = 1;        // the first simple selector of a selector
inline constexpr std::uint32_t COMBINE_DESCENDANT = 2;
inline constexpr std::uint32_t COMBINE_CHILD = 3;       // >
inline constexpr std::uint32_t COMBINE_ADJACENT = 4;    // +

struct SimpleSelector {
    std::uint32_t combinator = COMBINE_NONE;  // how it joins the simple selector before it
    std::uint32_t element = ANY_ELEMENT;      // element name number, or ANY_ELEMENT
    std::uint32_t first_condition = 0;
    std::uint32_t condition_count = 0;

    friend bool operator==(const SimpleSelector&, const SimpleSelector&) = default;
};

// Kinds of conditions.
inline constexpr std::uint32_t CONDITION_PSEUDO_CLASS = 0;    // code 2 to 7; value: the :lang argument
inline constexpr std::uint32_t CONDITION_PSEUDO_ELEMENT = 1;  // code 101 to 104
inline constexpr std::uint32_t CONDITION_ATTRIBUTE = 2;       // code: ATTRIBUTE_* operator; name, value
inline constexpr std::uint32_t CONDITION_ID = 3;              // value: the id

// A condition of a simple selector; fields a kind does not use are NO_INDEX.
struct Condition {
    std::uint32_t kind = 0;
    std::uint32_t code = NO_INDEX;   // pseudo code or attribute operator
    std::uint32_t name = NO_INDEX;   // attribute name number
    std::uint32_t value = NO_INDEX;  // value number (NO_INDEX for [a] and pseudo codes but 7)

    friend bool operator==(const Condition&, const Condition&) = default;
};

struct Rule {
    std::uint32_t next = NO_INDEX;  // the next rule of the same chain
    std::uint32_t first_simple = 0;
    std::uint32_t last_simple = 0;  // the subject
    std::uint32_t simple_count = 0;
    std::uint32_t declarations = 0;  // declaration record index (see above)

    friend bool operator==(const Rule&, const Rule&) = default;
};

// One packed slot of a declaration block.
struct DeclarationEntry {
    std::uint32_t slot = 0;  // 0 to 79
    std::uint32_t kind = 0;  // the slot's value kind
    std::uint32_t mark = 0;  // the slot's mark word
    std::size_t value = 0;   // where its value bytes start in RuleStore::value_bytes
    std::uint32_t length = 0;

    friend bool operator==(const DeclarationEntry&, const DeclarationEntry&) = default;
};

// A declaration block: entries [first_entry, first_entry + entry_count) of RuleStore::entries.
struct DeclarationRecord {
    std::size_t first_entry = 0;
    std::uint32_t entry_count = 0;

    friend bool operator==(const DeclarationRecord&, const DeclarationRecord&) = default;
};

// How far each part of the store reached at one moment.
struct StoreMark {
    std::uint32_t elements = 0;
    std::uint32_t attributes = 0;
    std::uint32_t values = 0;
    std::size_t simples = 0;
    std::size_t conditions = 0;
    std::size_t rules = 0;
    std::size_t declarations = 0;
    std::size_t entries = 0;
    std::size_t value_bytes = 0;
    std::size_t chain_heads = 0;
    std::uint64_t named_end = 0;
};

struct RuleStore {
    NameTable elements{true};
    NameTable attributes{false};
    NameTable values{false};
    std::vector<SimpleSelector> simples;
    std::vector<Condition> conditions;
    std::vector<Rule> rules;
    std::vector<DeclarationRecord> declarations;
    std::vector<DeclarationEntry> entries;
    quorbel_format::Bytes value_bytes;
    // Each sheet's block: one head per element name (from its chain base), NO_INDEX for none.
    std::vector<std::uint32_t> chain_heads;
    // One past the highest declaration record index a rule names (0 without rules): a rule
    // whose block never came names the record the next block appends, maybe another sheet's.
    std::uint64_t named_end = 0;

    [[nodiscard]] StoreMark mark() const;
    // Room for the records that a sheet of `text_bytes` bytes is likely to add, so that parsing
    // it moves the records held few times (each list at least doubles when it grows).
    void reserve_for_sheet(std::size_t text_bytes);
    // Drops every name and record added since `at`, keeping their room.
    void go_back(const StoreMark& at);

    [[nodiscard]] quorbel_format::ByteView value_of(const DeclarationEntry& e) const {
        return quorbel_format::ByteView(value_bytes).subspan(e.value, e.length);
    }
};

// The weight of a rule's declarations, its specificity: the counts of its id conditions (bits
// 20-29), of its attribute conditions and :first-child (bits 10-19) and of its compounds with an
// element name (bits 0-9; 1 for a rule of one compound, whatever it is), each at most 1023.
// `rule` has its compounds in the store.
[[nodiscard]] std::uint32_t rule_weight(const RuleStore& store, const Rule& rule);

}  // namespace quorbel::css
