#pragma once
// The style engine of one document conversion (RuleEngine): the declaration context of the
// property analysers, the rule store, and the style sheets that the document's pages use.
// A sheet is registered once by its name and parsed once per document; each page chains the
// sheets it uses (from current_sheet along each sheet's link, latest first) and the cascade
// visits them in that order.
//
// How a page's sheets come into force (the conversion driver's part):
//   start_page()                      every sheet of the last page leaves the chain;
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
// An engine belongs to one conversion (or one checked text) and one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "css/rules.hpp"
#include "props.hpp"
#include "quorbel_format/bytes.hpp"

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
};

// The most bytes of a <style> text that its sheet's name keeps, after the 8-character counter.
inline constexpr std::size_t INLINE_NAME_TEXT = 2040;

// The answer of parse_sheet without a text.
inline constexpr std::uint32_t PARSE_NO_TEXT = 1;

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
    [[nodiscard]] std::uint32_t parse_sheet(std::uint32_t index, std::optional<quorbel_format::ByteView> text);
    // A page starts: the sheets of the last page leave the chain (inactive, link NO_INDEX;
    // what they parsed stays), the chain is empty and no <style> sheet is open.
    void start_page();

    // The chain of the current page from its head, at most one step per sheet.
    [[nodiscard]] std::vector<std::uint32_t> chain() const;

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

    RuleStore store;
    props::DeclarationContext context;

private:
    friend class RuleCompiler;

    [[nodiscard]] Sheet& sheet(std::uint32_t index);
    std::uint32_t append_sheet(std::string_view name, std::uint32_t flags, std::uint32_t link);
    // A new element name: one more chain head for the sheet being parsed.
    void add_chain_head();

    std::vector<Sheet> sheets_;
    NameTable names_{false};
    std::uint32_t current_sheet_ = NO_INDEX;
    std::uint32_t parsing_sheet_ = NO_INDEX;
    std::uint32_t sheets_in_use_ = 0;
    std::uint32_t next_to_parse_ = 0;
    std::uint32_t inline_counter_ = 0;
    bool inline_open_ = false;
    bool linked_after_inline_ = false;
};

}  // namespace quorbel::css
