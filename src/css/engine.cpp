/*
 * Keeps the style sheets used over a run of pages, chains those the current page uses, and fills
 * one shared rule store from their text. A page begins with start_page, which takes back the
 * previous inline sheet where it can and empties the chain; add_sheet or sheet_index then
 * registers or relinks sheets by name, and parse_sheet reads a sheet's text through a RuleCompiler
 * or copies the ready-made built-in sheet. Sheets and store records are numbered by position, so
 * they can only be taken back from the end.
 */
#include "css/engine.hpp"

#include <algorithm>
#include <charconv>

#include "css/compiler.hpp"
#include "css/html40.hpp"
#include "css/syntax/parser.hpp"

namespace quorbel::css {

namespace {

std::uint32_t size32(std::size_t n) { return quorbel_format::narrow<std::uint32_t>(n); }

// Such a sheet is not linked again: if sheet 2 links to 1, and 1 were put at the head with a link
// to 2, the chain would never end.
bool chained_or_inline(const Sheet& s) { return (s.flags & (SHEET_ACTIVE | SHEET_INLINE)) != 0; }

}  // namespace

Sheet& RuleEngine::sheet(std::uint32_t index) {
    if (index >= sheets_.size()) quorbel_format::internal_error("no sheet of that index");
    return sheets_[index];
}

std::uint32_t RuleEngine::append_sheet(std::string_view name, std::uint32_t flags, std::uint32_t link) {
    const std::uint32_t index = names_.intern(name);
    // The number of a name in names_ is also its sheet's index, so both lists must grow and shrink
    // together.
    if (index != sheets_.size()) quorbel_format::internal_error("a sheet name registered twice");
    Sheet s;
    s.flags = flags;
    s.link = link;
    sheets_.push_back(s);
    return index;
}

std::uint32_t RuleEngine::add_sheet(std::string_view name_or_text, bool is_inline) {
    // An inline sheet's name: the counter in a field of 8 characters, then the start of its text.
    std::string inline_name;
    std::string_view name = name_or_text;
    if (is_inline) {
        char digits[10];
        const auto written = std::to_chars(digits, digits + sizeof digits, inline_counter_).ptr - digits;
        // The number is right-aligned: 12 gives six spaces and two digits, and eight digits or
        // more get no padding.
        inline_name.assign(written < 8 ? static_cast<std::size_t>(8 - written) : 0, ' ');
        inline_name.append(digits, static_cast<std::size_t>(written));
        inline_name.append(name_or_text.substr(0, INLINE_NAME_TEXT));
        name = inline_name;
    } else if (inline_open_) {
        linked_after_inline_ = true;
    }
    const std::uint32_t known = names_.find(name);
    if (known != NO_INDEX) {
        Sheet& s = sheets_[known];
        if (chained_or_inline(s)) return known;
        s.flags |= SHEET_ACTIVE;
        s.link = current_sheet_;
        current_sheet_ = known;
        // The relinked sheet may lie anywhere in the list, so the count covers the whole list and
        // start_page reaches the sheet when it clears the flags.
        sheets_in_use_ = size32(sheets_.size());
        return known;
    }
    // The index and the store mark are taken before the sheet is appended or read, so that
    // drop_page_sheet can return to this state.
    if (is_inline) page_sheet_ = PageSheet{size32(sheets_.size()), store.mark()};
    const std::uint32_t index = append_sheet(name, is_inline ? SHEET_ACTIVE | SHEET_INLINE : SHEET_ACTIVE, current_sheet_);
    current_sheet_ = index;
    sheets_in_use_ = index + 1;
    if (is_inline) ++inline_counter_;
    return index;
}

std::uint32_t RuleEngine::sheet_index(std::string_view name, bool for_import, std::uint32_t importing) {
    if (for_import) (void)sheet(importing);  // an importing sheet must exist
    const std::uint32_t known = names_.find(name);
    if (known != NO_INDEX) {
        Sheet& s = sheets_[known];
        if (chained_or_inline(s)) return known;
        s.flags |= SHEET_ACTIVE;
        if (for_import)
            sheets_[importing].link = known;
        else
            current_sheet_ = known;
        return known;
    }
    if (for_import) {
        // The new sheet goes between the importing sheet and its former successor: if 2 linked to
        // 1, importing a new sheet 3 gives the order 2, 3, 1.
        const std::uint32_t index = append_sheet(name, SHEET_ACTIVE, sheets_[importing].link);
        sheets_[importing].link = index;
        return index;
    }
    const std::uint32_t index = append_sheet(name, SHEET_ACTIVE, current_sheet_);
    current_sheet_ = index;
    return index;
}

void RuleEngine::begin_sheet(std::uint32_t index) {
    Sheet& s = sheet(index);
    parsing_sheet_ = index;
    context.sheet = index;
    s.first_rule = size32(store.rules.size());
    s.rule_count = 0;
    s.universal = NO_INDEX;
    // The sheet's chain heads are a new run at the end of the list: with 40 heads and 12 known
    // names it covers 40 to 51, and the next new name, number 12, gets head 52 from
    // add_chain_head.
    s.chain_base = size32(store.chain_heads.size());
    s.name_count = store.elements.size();
    store.chain_heads.resize(store.chain_heads.size() + s.name_count, NO_INDEX);
}

void RuleEngine::add_chain_head() {
    // The block of the sheet being parsed is the last one, so it grows at the end.
    store.chain_heads.push_back(NO_INDEX);
    if (parsing_sheet_ != NO_INDEX) ++sheets_[parsing_sheet_].name_count;
}

void RuleEngine::read_sheet(std::uint32_t index, quorbel_format::ByteView text) {
    begin_sheet(index);
    store.reserve_for_sheet(text.size());
    RuleCompiler compiler(*this);
    Parser parser(text, compiler);
    parser.open();
}

const RuleEngine::BuiltinSheet& RuleEngine::builtin_sheet() {
    static const BuiltinSheet made = [] {
        RuleEngine engine;
        engine.start_page();
        const std::uint32_t index = engine.add_sheet(HTML40_CSS_NAME, false);
        // read_sheet is called directly, because parse_sheet on this untouched engine would come
        // back to builtin_sheet while its static is still being initialised.
        engine.read_sheet(index, quorbel_format::as_bytes(HTML40_CSS));
        engine.sheets_[index].flags |= SHEET_PARSED;
        const std::uint32_t numbers[] = {index};
        engine.rule_index_.prepare_page(engine.store, numbers, engine.sheets_);
        return BuiltinSheet{std::move(engine.store), engine.context, engine.sheets_[index], std::move(engine.rule_index_)};
    }();
    return made;
}

bool RuleEngine::untouched() const {
    const RuleStore& s = store;
    if (s.elements.size() != 0 || s.attributes.size() != 0 || s.values.size() != 0 || !s.simples.empty() ||
        !s.conditions.empty() || !s.rules.empty() || !s.declarations.empty() || !s.entries.empty() ||
        !s.value_bytes.empty() || !s.chain_heads.empty() || s.named_end != 0)
        return false;
    props::DeclarationContext fresh;
    // The sheet number is kept out of the comparison, as parse_sheet sets it itself.
    fresh.sheet = context.sheet;
    return context == fresh;
}

std::uint32_t RuleEngine::parse_sheet(std::uint32_t index, std::optional<quorbel_format::ByteView> text) {
    if (!text) return PARSE_NO_TEXT;
    const std::string_view chars = quorbel_format::as_chars(*text);
    if (chars == HTML40_CSS && untouched()) {
        // The store and context were empty, so the records keep the numbers a reading gives
        // them; only the sheet's number is this engine's.
        const BuiltinSheet& built = builtin_sheet();
        begin_sheet(index);
        // The room a reading takes first, so that the sheets after it grow the lists as after
        // a reading.
        store.reserve_for_sheet(text->size());
        store = built.store;
        context = built.context;
        context.sheet = index;
        Sheet& s = sheets_[index];
        // Flags and link stay as they are: they belong to this engine's chain and are no result of
        // a reading.
        s.first_rule = built.sheet.first_rule;
        s.rule_count = built.sheet.rule_count;
        s.universal = built.sheet.universal;
        s.chain_base = built.sheet.chain_base;
        s.name_count = built.sheet.name_count;
        builtin_copy_ = index;
    } else {
        if (index == builtin_copy_) builtin_copy_ = NO_INDEX;
        read_sheet(index, *text);
    }
    sheets_[index].flags |= SHEET_PARSED;
    return 0;
}

void RuleEngine::drop_page_sheet() {
    if (!page_sheet_) return;
    const PageSheet page = *page_sheet_;
    page_sheet_.reset();
    // No later page chains the sheet again, so its index goes even when its records stay.
    rule_index_.forget(page.sheet);
    if (builtin_copy_ == page.sheet) builtin_copy_ = NO_INDEX;
    if (page.sheet + 1 != sheets_.size()) return;                 // a sheet registered after it
    // If the mark holds 4 records but a named_end of 5, a rule from before this sheet already
    // names record 4, the first one this sheet could store, so its records stay.
    if (page.store.named_end > page.store.declarations) return;  // its first record is named
    sheets_.pop_back();
    names_.truncate(page.sheet);
    store.go_back(page.store);
    // Whatever still refers to the removed index is pulled back, since the next sheet to be
    // registered takes the same number.
    sheets_in_use_ = std::min(sheets_in_use_, page.sheet);
    next_to_parse_ = std::min(next_to_parse_, page.sheet);
    if (current_sheet_ == page.sheet) current_sheet_ = NO_INDEX;
    if (parsing_sheet_ == page.sheet) parsing_sheet_ = NO_INDEX;
}

void RuleEngine::start_page() {
    drop_page_sheet();
    for (std::uint32_t i = 0; i < sheets_in_use_ && i < sheets_.size(); ++i) {
        // Only the active flag goes: a sheet parsed for an earlier page keeps its rules and is
        // merely relinked when add_sheet meets its name again.
        sheets_[i].flags &= ~SHEET_ACTIVE;
        sheets_[i].link = NO_INDEX;
    }
    current_sheet_ = NO_INDEX;
    // The style the element streams took last is the one stored style a later page may still
    // read (through parent_style) before it takes its own.
    if (parent_taken_ != 0) {
        if (const StyleEntry* taken = styles.find(parent_taken_)) parent_area.style = taken->style;
        parent_taken_ = 0;
    }
    styles.start_page();
    inline_open_ = false;
    linked_after_inline_ = false;
}

std::vector<std::uint32_t> RuleEngine::chain() const {
    std::vector<std::uint32_t> out;
    for_each_in_chain([&](std::uint32_t at) { out.push_back(at); });
    return out;
}

}  // namespace quorbel::css
