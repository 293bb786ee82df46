#pragma once
// The style engine of one document conversion (RuleEngine): the declaration context of the
// property analysers, the rule store, and the style sheets that the document's pages use.
// A sheet is registered once by its name and parsed once per document; each page chains the
// sheets it uses (from current_sheet along each sheet's link, latest first) and the cascade
// visits them in that order.
//
// How a page's sheets come into force (the conversion driver's part):
//   start_page()                      every sheet of the last page leaves the chain, and the
//                                     last page's own <style> sheet goes (see below);
//   add_sheet(HTML40_CSS_NAME)        the built-in sheet, parsed from HTML40_CSS;
//   add_sheet(address) per linked sheet that counts, in document order;
//   parse_sheet(i, text) for each sheet from next_to_parse() up to sheets_in_use();
//   add_sheet(text, true) for the first <style> text, parsed at once; later <style> texts
//   are parsed into parsing_sheet(), so only the last one's rules stay in force.
// The chain then visits the <style> sheet, the linked sheets in reverse document order and
// html40.css last. A sheet that an @import registers is chained right after the sheet that
// imports it, but registering does not parse it and leaves sheets_in_use unchanged.
//
// Chains are lists of indices that registering can rewire; a reader that walks one stops
// after sheets().size() steps (chain() does).
//
// A page's <style> sheet serves that page alone: its name holds the page's own counter, so no
// later page finds it. The next start_page lets it go with every name and record its parses
// added to the store, so that a page costs the same late in a document as early: the next
// sheet takes its number and its records' places. Every number a later page depends on stays:
// the counter of <style> sheets goes on, and a sheet is kept when a later sheet follows it (an
// @import in it registered one) or when a rule of an earlier sheet names the first record it
// added (a selector without its block, which names whatever block comes next).
//
// The cascade (style_page) gives each element of a page its computed style, stored once in the
// engine's style table; start_page starts the table's next page, so a later page stores its
// styles afresh and the styles of the pages before are dropped. The one stored style that a
// later page can still read, the one the element streams took last, is copied into the parent
// area first.
//
// An engine belongs to one conversion (or one checked text) and one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css/rule_index.hpp"
#include "css/rules.hpp"
#include "dom/tree.hpp"
#include "props.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css {

// Sheet flags.
inline constexpr std::uint32_t SHEET_ACTIVE = 1;  // in the current page's chain
inline constexpr std::uint32_t SHEET_PARSED = 2;
inline constexpr std::uint32_t SHEET_INLINE = 4;  // made from a <style> text

struct Sheet {
    std::uint32_t flags = 0;
    std::uint32_t link = NO_INDEX;  // the next sheet of the chain
    // The rule records its last parse added.
    std::uint32_t first_rule = 0;
    std::uint32_t rule_count = 0;
    std::uint32_t universal = NO_INDEX;  // the head of its chain of rules without element name
    // Its block of chain heads: RuleStore::chain_heads[chain_base + element number] for the
    // element numbers below name_count.
    std::uint32_t chain_base = 0;
    std::uint32_t name_count = 0;

    friend bool operator==(const Sheet&, const Sheet&) = default;
};

// The most bytes of a <style> text that its sheet's name keeps, after the 8-character counter.
inline constexpr std::size_t INLINE_NAME_TEXT = 2040;

// The answer of parse_sheet without a text.
inline constexpr std::uint32_t PARSE_NO_TEXT = 1;

// ---- Computed styles

// The 80 value kinds and the value block of an element's computed style (the form of the
// declaration context's slots).
struct ComputedStyle {
    std::array<std::uint32_t, SLOT_COUNT> kinds{};
    std::array<std::uint8_t, VALUE_BLOCK_SIZE> values{};
    friend bool operator==(const ComputedStyle&, const ComputedStyle&) = default;
};

// A style with the slot count word that follows it (80 once set): the initial style and the
// parent area of the engine.
struct StyleArea {
    ComputedStyle style;
    std::uint32_t slot_count = 0;
};

// The name of a stored style: 8 + 1520 x its entry's index.
using StyleHandle = std::uint32_t;
inline constexpr StyleHandle FIRST_HANDLE = 8;
inline constexpr std::uint32_t HANDLE_STRIDE = 1520;

// One stored style.
struct StyleEntry {
    std::uint32_t next = NO_INDEX;  // the next entry of the same bucket
    std::uint32_t key = 0;
    ComputedStyle style;
    std::uint32_t slot_count = SLOT_COUNT;
};

// The style of one node of a page, as style_page gives it.
struct NodeStyle {
    std::uint32_t styled = 0;  // 1 for an element
    StyleHandle handle = 0;
};

// Result codes of the cascade.
inline constexpr std::uint32_t E_BAD_PARENT_HANDLE = 0x83030001;
inline constexpr std::uint32_t E_BAD_SLOT_COUNT = 0x83030002;
inline constexpr std::uint32_t E_MATCH_UNSET = 0x800000FF;       // `~=` with an empty value
inline constexpr std::uint32_t E_MATCH_UNKNOWN = 0x80000005;     // a condition of unknown kind
// The non-negative answer of a selector that does not match.
inline constexpr std::uint32_t NO_MATCH = 4;

// The key of a style: the checksum register (reflected 0xEDB88320, started at 0xFFFFFFFF, not
// complemented) over the 80 kinds as little-endian words, then the value block.
[[nodiscard]] std::uint32_t style_key(const std::array<std::uint32_t, SLOT_COUNT>& kinds,
                                      const std::array<std::uint8_t, VALUE_BLOCK_SIZE>& values);

// The styles of a document: every distinct style of the current page once, found through 1024
// buckets by key. Handles are numbered over the whole document: a page's first entry takes the
// number after the last entry of the page before, so that a handle is never given twice and the
// end of the handles grows with the document as a whole. The entries themselves live only as long
// as their page: a new page empties the buckets, so no later look-up could find them, and drops
// them, so the table holds one page's styles whatever the size of the document.
class StyleTable {
public:
    StyleTable() { start_page(); }

    // The handle of the style: an equal entry of this page reachable from its bucket, or a new
    // entry. E_FAIL_STATE when the handles would pass 32 bits. `likely` is a handle whose entry
    // the style may well equal (a parent's, say; 0 or a handle of no entry of this page: none):
    // it is compared first, so that such a style costs no hashing. The answer is the same either
    // way, since the page's entries are all different.
    [[nodiscard]] quorbel_format::ConvResult<StyleHandle> store(const std::array<std::uint32_t, SLOT_COUNT>& kinds,
                                                                const std::array<std::uint8_t, VALUE_BLOCK_SIZE>& values,
                                                                StyleHandle likely = 0);
    // The entry of a handle of this page, or nothing for a handle that names none (a handle of
    // an earlier page names none any more).
    [[nodiscard]] const StyleEntry* find(StyleHandle handle) const;
    // A new page: every bucket becomes empty and the entries stored so far are dropped; the
    // numbering of handles goes on from where it was. Memory taken by a page of unusually many
    // styles is given back.
    void start_page();

    // The entries of the current page: entries()[i] has the handle 8 + 1520 x (first_index() + i).
    [[nodiscard]] const std::vector<StyleEntry>& entries() const { return entries_; }
    [[nodiscard]] std::uint32_t first_index() const { return first_; }
    [[nodiscard]] std::uint32_t handle_end() const { return handle_end_; }

    // The most entries whose room a page start keeps for the next page.
    static constexpr std::size_t KEPT_ENTRIES = 256;
    // The room the first entry of an empty table takes.
    static constexpr std::size_t INITIAL_ENTRIES = 8;

private:
    std::vector<StyleEntry> entries_;
    std::uint32_t first_ = 0;  // the document's number of entries_[0]
    // Bucket heads and links are indices into entries_.
    std::array<std::uint32_t, 1024> heads_{};
    std::uint32_t handle_end_ = 0;
    // In front of the buckets, so that a style met before costs no key: by a quick hash of the
    // style, the last entry stored or found since the page started (NO_INDEX: none), taken only
    // when its bytes are equal. The buckets never reach two equal entries, so a hit is the entry
    // their walk would find.
    std::array<std::uint32_t, 256> recent_{};
};

// The nearest-ancestor walks of descendant selectors: a node at a depth that is a multiple of
// ANCESTOR_CHECKPOINT remembers the answer from it while the page is styled, one per compound
// and checkpoint depth, at most MAX_ANCESTOR_ANSWERS of them (12 bytes each; past that the
// walks go on unremembered, with the same answers).
inline constexpr std::uint32_t ANCESTOR_CHECKPOINT = 32;
inline constexpr std::size_t MAX_ANCESTOR_ANSWERS = std::size_t{1} << 22;

// What match_conditions answers: `code` 0 when every condition passed (with the id conditions
// and the other conditions met), NO_MATCH, or a result code (top bit set).
struct ConditionMatch {
    std::uint32_t code = 0;
    std::uint32_t ids = 0;
    std::uint32_t others = 0;
};

class RuleEngine {
public:
    // An empty engine: no sheet, no rule, no name, every slot of the context cleared.
    RuleEngine() = default;
    RuleEngine(const RuleEngine&) = delete;
    RuleEngine& operator=(const RuleEngine&) = delete;

    // Registers a sheet of the current page by its name (a resolved address, or
    // HTML40_CSS_NAME), or a <style> text when `is_inline`, and makes it the head of the
    // page's chain; answers its index. A sheet already active or inline is answered as it is;
    // an inactive one is chained again without being parsed again.
    std::uint32_t add_sheet(std::string_view name_or_text, bool is_inline);
    // Finds or registers a sheet by name without counting it among the page's sheets. With
    // `for_import` it is chained right after `importing` (the latest import first); otherwise
    // at the head of the chain. Answers its index.
    std::uint32_t sheet_index(std::string_view name, bool for_import, std::uint32_t importing);
    // Makes sheet `index` the one being parsed: it gets a new, empty rule range and a fresh
    // block of chain heads.
    void begin_sheet(std::uint32_t index);
    // Parses `text` into sheet `index` (FF FE first: UTF-16LE) and marks it parsed. Answers
    // 0, or PARSE_NO_TEXT without a text. A parse error ends the reading; the sheet keeps the
    // rules read before it.
    // The text of the built-in sheet (HTML40_CSS), in an engine whose store and declaration
    // context nothing has written yet (as every conversion's first page finds them), is not
    // read again: the records, names and context that reading it leaves are made once per
    // process, on the first such call from any thread, kept read-only, and copied in.
    [[nodiscard]] std::uint32_t parse_sheet(std::uint32_t index, std::optional<quorbel_format::ByteView> text);
    // A page starts: the last page's <style> sheet goes (see above), the other sheets of the
    // last page leave the chain (inactive, link NO_INDEX; what they parsed stays), the chain
    // is empty and no <style> sheet is open.
    void start_page();

    // The chain of the current page from its head, at most one step per sheet.
    [[nodiscard]] std::vector<std::uint32_t> chain() const;
    // Calls `each` with every sheet of that chain, in order, without a list.
    template <class Each>
    void for_each_in_chain(Each each) const {
        std::size_t steps = 0;
        for (std::uint32_t at = current_sheet_; at < sheets_.size() && steps < sheets_.size();
             at = sheets_[at].link, ++steps)
            each(at);
    }

    [[nodiscard]] const std::vector<Sheet>& sheets() const { return sheets_; }
    [[nodiscard]] std::string_view sheet_name(std::uint32_t index) const { return names_.name(index); }
    [[nodiscard]] std::uint32_t current_sheet() const { return current_sheet_; }
    [[nodiscard]] std::uint32_t parsing_sheet() const { return parsing_sheet_; }
    [[nodiscard]] std::uint32_t sheets_in_use() const { return sheets_in_use_; }
    [[nodiscard]] std::uint32_t inline_counter() const { return inline_counter_; }
    [[nodiscard]] bool linked_after_inline() const { return linked_after_inline_; }
    // The driver's parse loop: the first sheet it has not handed out yet.
    [[nodiscard]] std::uint32_t next_to_parse() const { return next_to_parse_; }
    void set_next_to_parse(std::uint32_t index) { next_to_parse_ = index; }
    // A <style> sheet exists for the current page.
    [[nodiscard]] bool inline_open() const { return inline_open_; }
    void set_inline_open() { inline_open_ = true; }

    // ---- The cascade

    // Installs the starting style of an element that no rule touches and writes 80 into the
    // slot count words of the initial style and the parent area. The conversion calls it once
    // when it makes the engine.
    void install_initial_style();
    // Computes the style of every element of the page in document order from the body head,
    // under the sheets of the current chain, and stores it: styles[n] becomes (1, handle) for
    // each element n and (0, 0) for every other node (`styles` has a record per node). The
    // first failure ends the page: a refusal of an attribute value or of matching, a result
    // code of matching, or E_BAD_PARENT_HANDLE / E_BAD_SLOT_COUNT.
    [[nodiscard]] quorbel_format::ConvResult<void> style_page(const dom::Builder& page, std::span<NodeStyle> styles);
    // Tests rule `rule` on element `node` and applies its declarations to the context when it
    // matches. Answers 0 (applied), NO_MATCH, or a result code of a condition test. A
    // descendant selector lands on the nearest ancestor that its left compound matches
    // (greedily, and leftwards from there); within style_page the answers of long ancestor
    // walks are remembered for the page, so deep nesting costs no walk to the root per element.
    // Elements are named by the element numbers of the tags of the page styled last (none before
    // the first page): outside style_page, the page given is that page.
    [[nodiscard]] std::uint32_t apply_rule(std::uint32_t rule, const dom::Builder& page, std::uint32_t node);
    // apply_rule's test alone: 0 when rule `rule` matches element `node` (nothing is applied),
    // NO_MATCH, or a result code of a condition test.
    [[nodiscard]] std::uint32_t match_rule(std::uint32_t rule, const dom::Builder& page, std::uint32_t node);
    // apply_rule's second step: the declarations of rule `rule`, which match_rule passed, applied
    // to the context by the rule's weight.
    void apply_declarations(std::uint32_t rule);
    // The declaration entries `entries` (of the store) applied to the context at the weight of
    // rule `first_rule`, as apply_declarations applies a rule's (for a run of rules of one
    // selector, ChainIndex::RuleGate).
    void apply_run(std::uint32_t first_rule, std::span<const std::uint32_t> entries);
    // One entry of a declaration record applied at `weight`.
    void apply_entry(const DeclarationEntry& e, std::uint32_t weight);
    // apply_rule's steps in one: with MATCH the test (answering where it fails), with APPLY
    // the declarations where it passes. Without MATCH, `page` and `node` are not read.
    template <bool MATCH, bool APPLY>
    [[nodiscard]] std::uint32_t test_rule(std::uint32_t rule, const dom::Builder* page, std::uint32_t node);
    // Tests `count` conditions from `first` on one node.
    [[nodiscard]] ConditionMatch match_conditions(std::uint32_t first, std::uint32_t count, const dom::Builder& page,
                                                  std::uint32_t node) const;
    // Whether style_page tries only the rules of each chain that the rule index finds for an
    // element (by its keys and its ancestors'), looks words up in the tables of long values,
    // attributes up in a table of an element of many, and remembers the last ancestor walk of
    // each compound (the default), or tries every rule of each chain and reads the page as it
    // is for every test; the styles and refusals are the same.
    void set_rule_index(bool on) { rule_index_on_ = on; }
    // Whether the rule index keys every chain, however few its keyed rules (for the tests of
    // the index), or, as by default, lets every rule of a chain of few keyed rules be tried.
    void set_index_every_chain(bool every) {
        rule_index_.set_keyed_chain_from(every ? 0 : RuleIndex::KEYED_CHAIN_FROM);
    }
    // The rule index, for the tests of what it keeps.
    [[nodiscard]] const RuleIndex& rule_index() const { return rule_index_; }

    RuleStore store;
    props::DeclarationContext context;
    StyleTable styles;
    StyleArea initial_style;
    StyleArea parent_area;
    // The parent area's style as the tag handlers read it: the stored style the element streams
    // last took (by its handle: stored styles never change, so nothing is copied per element),
    // or the area's own style when none was taken since the last page start (which copies the
    // style taken last into the area before its page's entries go).
    void take_parent_style(StyleHandle handle) { parent_taken_ = handle; }
    [[nodiscard]] const ComputedStyle& parent_style() const;

private:
    friend class RuleCompiler;
    friend class PageStyler;

    [[nodiscard]] Sheet& sheet(std::uint32_t index);
    // parse_sheet's reading of a text, which begins sheet `index` and compiles the text into it.
    void read_sheet(std::uint32_t index, quorbel_format::ByteView text);
    // What reading HTML40_CSS into an untouched engine leaves: made once, then only read.
    struct BuiltinSheet {
        RuleStore store;
        props::DeclarationContext context;
        Sheet sheet;
        RuleIndex index;  // of the sheet as number 0, built before any other
    };
    [[nodiscard]] static const BuiltinSheet& builtin_sheet();
    // Whether the store holds nothing and the declaration context is as an engine starts
    // with it (but for the number of the sheet being read).
    [[nodiscard]] bool untouched() const;
    std::uint32_t append_sheet(std::string_view name, std::uint32_t flags, std::uint32_t link);
    // A new element name: one more chain head for the sheet being parsed.
    void add_chain_head();

    // The current page's <style> sheet and how far the sheet names and the store reached before
    // it was made.
    struct PageSheet {
        std::uint32_t sheet = NO_INDEX;
        StoreMark store;
    };
    std::optional<PageSheet> page_sheet_;
    // The sheet whose records were copied from the built-in form (NO_INDEX: none), whose rule
    // index is then copied too.
    std::uint32_t builtin_copy_ = NO_INDEX;
    // Lets the last page's <style> sheet go, unless a later number depends on it.
    void drop_page_sheet();

    std::vector<Sheet> sheets_;
    NameTable names_{false};
    std::uint32_t current_sheet_ = NO_INDEX;
    std::uint32_t parsing_sheet_ = NO_INDEX;
    std::uint32_t sheets_in_use_ = 0;
    std::uint32_t next_to_parse_ = 0;
    std::uint32_t inline_counter_ = 0;
    bool inline_open_ = false;
    bool linked_after_inline_ = false;
    StyleHandle parent_taken_ = 0;

    // The element number of each tag code of the page being styled (NO_INDEX: no rule names
    // it, or no element of the page has it).
    std::vector<std::uint32_t> tag_elements_;
    [[nodiscard]] std::uint32_t element_number(const dom::Builder& page, std::uint32_t node) const;
    // The attribute code of each attribute name number, for the page being styled.
    std::vector<std::uint32_t> attribute_codes_;
    // The attribute named by name number `name` on `node` (its record), or nothing.
    [[nodiscard]] std::optional<std::uint32_t> attribute_record(const dom::Builder& page, std::uint32_t node,
                                                                std::uint32_t name) const;
    // Within style_page with the rule index on (`styling_`), the first record of each attribute (by attribute_key_id)
    // of the last element of ATTRIBUTE_TABLE_FROM attributes or more that a test looked at, so
    // that many tests of an element of many attributes cost one walk of its list.
    static constexpr std::uint32_t ATTRIBUTE_TABLE_FROM = 16;
    bool styling_ = false;
    mutable std::uint32_t attribute_table_node_ = dom::NONE;
    mutable std::unordered_map<std::uint32_t, std::uint32_t> attribute_table_;
    // The value of the attribute named by name number `name` on `node`, or nothing.
    [[nodiscard]] std::optional<quorbel_format::ByteView> attribute_named(const dom::Builder& page, std::uint32_t node,
                                                                          std::uint32_t name) const;

    // What style_page works in, kept from page to page so that a page costs no memory of its
    // own: the parsed sheets of the chain, head first; per element, whether it has an attribute
    // of a given name number (stamp = element + 1); per element, its keys of the rule index,
    // those of its previous element sibling and the candidates of the chain being visited; the
    // keys of its ancestors; the ancestors of the page's root; the rules that matched the
    // element, in the order they apply (a run of rules of one selector as RUN_MARK and its
    // number in `runs`, the chain and position of its first rule); the styles the page met (see
    // StyleMemo).
    struct PageBuffers {
        std::vector<std::uint32_t> sheets;
        std::vector<std::uint32_t> present_stamp;
        std::vector<std::uint8_t> present;
        ElementKeys keys;
        ElementKeys sibling_keys;
        std::vector<std::uint32_t> candidates;
        std::vector<std::uint64_t> candidate_marks;
        AncestorKeys ancestors;
        std::vector<std::uint32_t> above;
        std::vector<std::uint32_t> matched;
        std::vector<std::pair<const ChainIndex*, std::uint32_t>> runs;
        std::unordered_map<const ChainIndex::RuleGate*, std::uint32_t> run_numbers;
        // An element without presentational attributes whose parent has the style `parent` (0:
        // no styled parent) and that the rules memo_rules[first, first + count) matched, in
        // order, has the style `handle`: everything its style is computed from is the same
        // (while the rule store's records stay as they were). Open addressing by
        // `hash`; an entry of another stamp than memo_stamp is empty.
        struct StyleMemo {
            std::uint32_t stamp = 0;
            std::uint32_t hash = 0;
            StyleHandle parent = 0;
            StyleHandle handle = 0;
            std::uint32_t first = 0;
            std::uint32_t count = 0;
        };
        std::vector<StyleMemo> memos;
        std::vector<std::uint32_t> memo_rules;
        std::size_t memo_count = 0;
        std::uint32_t memo_stamp = 0;
    };
    PageBuffers page_buffers_;

    // The rules of each sheet's chains by what they require of an element, its previous
    // sibling or its ancestors.
    RuleIndex rule_index_;
    bool rule_index_on_ = true;

    // The `~=` test of attribute `record` against `word`: 0, NO_MATCH, or (for an empty word
    // only) E_MATCH_UNSET.
    // Within style_page (with the rule index on) the words of a value of LONG_WORD_VALUE bytes
    // or more are gathered once per page into a table, so that many tests of one long value
    // cost one read of it.
    [[nodiscard]] std::uint32_t includes_word(const dom::Builder& page, std::uint32_t record, std::string_view word) const;
    static constexpr std::size_t LONG_WORD_VALUE = 256;
    bool value_words_on_ = false;
    mutable std::unordered_map<std::uint32_t, NameTable> value_words_;

    // The nearest ancestor walk of descendant selectors. Its answer for a compound (the simple
    // selector `simple`) from a node: the node itself or its nearest ancestor that the
    // compound matches (`node`, dom::NONE for none), or the result code of the first condition
    // test that failed with one (`code`, else 0).
    struct AncestorAnswer {
        std::uint32_t node = dom::NONE;
        std::uint32_t code = 0;
    };
    // The answer for the strict ancestors of `node`. The first ANCESTOR_CHECKPOINT steps are
    // walked; past them, the answer from each checkpoint node (a depth that is a multiple of
    // ANCESTOR_CHECKPOINT) is looked up and, when new, remembered: every query then walks at
    // most about twice ANCESTOR_CHECKPOINT nodes. Outside style_page, and for nodes without a
    // depth, the walk goes to the root.
    [[nodiscard]] AncestorAnswer nearest_ancestor(std::uint32_t simple, const dom::Builder& page, std::uint32_t node);
    // nearest_ancestor, with the answer of the last walk of each compound remembered while
    // `styling_`: the answer depends only on the parent of `node`, so the many children of one
    // element cost one walk per compound.
    [[nodiscard]] AncestorAnswer ancestor_from_parent(std::uint32_t simple, const dom::Builder& page, std::uint32_t node);
    struct LastWalk {
        std::uint32_t page = 0;  // page_stamp_ of the page it was walked on, 0 for none
        std::uint32_t parent = dom::NONE;
        AncestorAnswer answer;
    };
    std::vector<LastWalk> last_walks_;  // by simple selector
    std::uint32_t page_stamp_ = 0;      // counts the pages styled
    // Sets up the walks' memory for a page of `nodes` nodes, and forgets it (style_page does
    // both, the second on every way out).
    void start_ancestor_walks(std::size_t nodes);
    void forget_ancestor_walks();
    // The depth of each node of the page being styled (NO_INDEX: not known). The remembered
    // answers: per compound that has any (`walk_slots_` by simple selector, NO_INDEX for
    // none; the page's end sets back only the slots it used, listed in `remembered_simples_`,
    // so that a page costs nothing for the selectors of the document it did not meet), one per
    // checkpoint depth (by depth / ANCESTOR_CHECKPOINT), with the node it is the answer from. In document order a checkpoint depth holds one open node at a time, so
    // the answers of a node are kept until its subtree is styled, and the memory follows the
    // depth of the page, not its size.
    struct RememberedAnswer {
        std::uint32_t from = dom::NONE;
        AncestorAnswer answer;
    };
    std::vector<std::uint32_t> depths_;
    // The room for depths kept from one page to the next (a page of more nodes gives its room
    // back when styled).
    static constexpr std::size_t KEPT_DEPTHS = std::size_t{1} << 18;
    std::vector<std::uint32_t> walk_slots_;
    std::vector<std::uint32_t> remembered_simples_;
    bool walks_on_ = false;  // within style_page
    std::vector<std::vector<RememberedAnswer>> remembered_;
    std::size_t remembered_count_ = 0;
    std::vector<std::uint32_t> checkpoints_;  // of the walk under way
};

}  // namespace quorbel::css
