/*
 * Turns the CSS parser's callbacks into rule, selector, condition and declaration records of the
 * engine's store. The parser sets the order: an element comes before its conditions, a simple
 * selector ends before its selector does, and selectors end before their block, because a rule
 * names the declaration record that is stored next. Values take another path: send passes them to
 * the property analyser, and the results wait in the engine's shared context until the block is
 * packed.
 */
#include "css/compiler.hpp"

#include <algorithm>

#include "css/syntax/properties.hpp"
#include "css/syntax/tokens.hpp"

namespace quorbel::css {

namespace {

using props::Event;

std::uint32_t size32(std::size_t n) { return quorbel_format::narrow<std::uint32_t>(n); }

}  // namespace

bool medium_read(std::uint32_t code) { return code == 1 || code == 5 || code == 8; }

std::int32_t RuleCompiler::error(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

std::int32_t RuleCompiler::begin(std::uint32_t construct) {
    switch (construct) {
    case CONSTRUCT_IMPORT:
        import_address_.clear();
        import_media_ = 0;
        import_accepted_ = false;
        break;
    case CONSTRUCT_MEDIA: skip_ = true; break;
    case CONSTRUCT_BLOCK:
        // Marks left from an earlier block would make pack_block store that block's slots again
        // under this one.
        if (!skip_) engine_.context.clear_marks();
        break;
    case CONSTRUCT_SELECTOR:
        if (skip_) break;
        first_simple_ = last_simple_ = size32(engine_.store.simples.size());
        simple_count_ = 0;
        combinator_ = COMBINE_NONE;
        element_ = NO_INDEX;
        break;
    default: break;
    }
    return 0;
}

std::int32_t RuleCompiler::end(std::uint32_t construct) {
    props::DeclarationContext& c = engine_.context;
    switch (construct) {
    case CONSTRUCT_IMPORT:
        // Without a media list import_media_ stays 0 and the sheet is registered; with a list, one
        // read medium is enough. With no sheet being parsed there is nothing to link the import
        // to.
        if (!import_address_.empty() && (import_media_ == 0 || import_accepted_) &&
            engine_.parsing_sheet_ != NO_INDEX)
            (void)engine_.sheet_index(import_address_, true, engine_.parsing_sheet_);
        return 0;
    case CONSTRUCT_MEDIA: skip_ = false; return 0;
    case CONSTRUCT_BLOCK: return pack_block();
    case CONSTRUCT_SELECTOR: end_selector(); return 0;
    case CONSTRUCT_SIMPLE:
        if (skip_) return 0;
        engine_.store.simples.push_back({combinator_, element_, first_condition_, condition_count_});
        last_simple_ = size32(engine_.store.simples.size() - 1);
        ++simple_count_;
        // Descendant is the default for the next simple selector. For "ul > li", combinator() then
        // replaces it, so li is stored with COMBINE_CHILD, while ul has kept the COMBINE_NONE set
        // by begin().
        combinator_ = COMBINE_DESCENDANT;
        return 0;
    case CONSTRUCT_DECLARATION:
        if (skip_) return 0;
        return send(Event::End, {});
    case CONSTRUCT_FUNCTION:
        if (skip_ || c.analyser == 0) return 0;
        c.end_function();
        return send(Event::FunctionEnd, {});
    default: return 0;
    }
}

// Each specified slot with a value kind becomes one entry, in slot order. A kind that no record
// can hold fails the whole block, and what the block had stored is taken back.
std::int32_t RuleCompiler::pack_block() {
    const props::DeclarationContext& c = engine_.context;
    // An inline style leaves its results in the context and makes no record. A skipped block must
    // store none either, because its selectors made no rules.
    if (skip_ || c.inline_style) return 0;
    RuleStore& store = engine_.store;
    const std::size_t entries_before = store.entries.size();
    const std::size_t bytes_before = store.value_bytes.size();
    // The record is stored even when no slot qualifies: end_selector has already given this
    // block's rules the next record number, and without a record they would name that of a later
    // block.
    DeclarationRecord record{entries_before, 0};
    for (std::uint32_t s = 0; s < SLOT_COUNT; ++s) {
        if ((c.marks[s] & MARK_SPECIFIED) == 0 || c.kinds[s] == kind::NOTHING) continue;
        const auto width = kind_width(c.kinds[s]);
        if (!width) {
            // Nothing of the block stays.
            store.entries.resize(entries_before);
            store.value_bytes.resize(bytes_before);
            return UNPACKABLE_BLOCK;
        }
        // A value wider than its slot takes the bytes after it, up to the end of the block.
        const std::size_t place = SLOT_PLACES[s];
        // For example, a 16-byte kind in a slot that starts 12 bytes before the end of the value
        // block stores 12 bytes, and its entry gives 12 as the length.
        const std::size_t length = std::min<std::size_t>(*width, VALUE_BLOCK_SIZE - place);
        const std::size_t at = store.value_bytes.size();
        store.value_bytes.insert(store.value_bytes.end(), c.values.begin() + static_cast<std::ptrdiff_t>(place),
                                 c.values.begin() + static_cast<std::ptrdiff_t>(place + length));
        store.entries.push_back({s, c.kinds[s], c.marks[s], at, static_cast<std::uint32_t>(length)});
        ++record.entry_count;
    }
    store.declarations.push_back(record);
    return 0;
}

// A selector with at least one simple selector becomes a rule at the head of the chain of its
// subject's element name, or of the universal chain.
void RuleCompiler::end_selector() {
    if (skip_ || simple_count_ == 0 || engine_.parsing_sheet_ == NO_INDEX) return;
    RuleStore& store = engine_.store;
    Sheet& sheet = engine_.sheet(engine_.parsing_sheet_);
    // The last simple selector is the subject. The sheet's chain heads are a run starting at
    // chain_base: with a base of 40, element number 3 uses head 43. A number not below name_count
    // has no head in the run and goes to the universal chain.
    const std::uint32_t subject = store.simples[last_simple_].element;
    std::uint32_t& head = subject < sheet.name_count ? store.chain_heads[sheet.chain_base + subject] : sheet.universal;
    const std::uint32_t number = size32(store.rules.size());
    // The new rule takes the old head as its successor before head is overwritten, so a chain runs
    // from the latest rule to the earliest: rules 5 and then 9 for one name give head 9, which
    // leads to 5. The last field is the number the coming block's record will get, shared by
    // grouped selectors such as "h1, h2".
    store.rules.push_back({head, first_simple_, last_simple_, simple_count_, size32(store.declarations.size())});
    // One past the highest record number a rule names: with 4 records stored, this rule names
    // record 4 and named_end becomes 5.
    store.named_end = std::max<std::uint64_t>(store.named_end, std::uint64_t{store.rules.back().declarations} + 1);
    head = number;
    ++sheet.rule_count;
}

std::int32_t RuleCompiler::charset(std::string_view) { return 0; }

std::int32_t RuleCompiler::import(std::string_view address) {
    import_address_.assign(address.substr(0, TOKEN_TEXT_CAPACITY));
    return 0;
}

std::int32_t RuleCompiler::import_medium(std::uint32_t code, std::string_view) {
    ++import_media_;
    if (medium_read(code)) import_accepted_ = true;
    return 0;
}

std::int32_t RuleCompiler::media_medium(std::uint32_t code, std::string_view) {
    if (medium_read(code)) skip_ = false;
    return 0;
}

std::int32_t RuleCompiler::element(std::string_view name) {
    if (skip_) return 0;
    // The conditions of a simple selector form one run in the store, from first_condition_ for
    // condition_count_ entries, so this call must come before its attributes, ids and pseudo
    // names.
    first_condition_ = size32(engine_.store.conditions.size());
    condition_count_ = 0;
    if (name.empty()) {
        element_ = ANY_ELEMENT;
        return 0;
    }
    NameTable& elements = engine_.store.elements;
    const std::uint32_t known = elements.size();
    element_ = elements.intern(name);
    // A name new to the table needs its chain head at once; otherwise its number would not be
    // below name_count and end_selector would put the rule in the universal chain.
    if (elements.size() != known) engine_.add_chain_head();
    return 0;
}

void RuleCompiler::add_condition(const Condition& c) {
    engine_.store.conditions.push_back(c);
    ++condition_count_;
}

std::int32_t RuleCompiler::attribute(std::string_view name, std::uint32_t op, std::uint32_t, std::string_view value) {
    if (skip_) return 0;
    RuleStore& store = engine_.store;
    const std::uint32_t attribute = store.attributes.intern(name);
    const bool valued = op >= ATTRIBUTE_EQUALS && op <= ATTRIBUTE_DASH;
    add_condition({CONDITION_ATTRIBUTE, op, attribute, valued ? store.values.intern(value) : NO_INDEX});
    return 0;
}

std::int32_t RuleCompiler::id(std::string_view name) {
    if (skip_) return 0;
    add_condition({CONDITION_ID, NO_INDEX, NO_INDEX, engine_.store.values.intern(name)});
    return 0;
}

// Unknown pseudo names (code 0) and :first-child (code 1) add nothing.
std::int32_t RuleCompiler::pseudo(std::uint32_t code, std::string_view, std::string_view argument) {
    if (skip_) return 0;
    if (code >= 2 && code <= 7) {
        const std::uint32_t value = code == 7 ? engine_.store.values.intern(argument) : NO_INDEX;
        add_condition({CONDITION_PSEUDO_CLASS, code, NO_INDEX, value});
    } else if (code >= 101 && code <= 104) {
        add_condition({CONDITION_PSEUDO_ELEMENT, code, NO_INDEX, NO_INDEX});
    }
    return 0;
}

std::int32_t RuleCompiler::combinator(std::uint32_t kind) {
    if (skip_) return 0;
    if (kind == COMBINATOR_CHILD) combinator_ = COMBINE_CHILD;
    if (kind == COMBINATOR_ADJACENT) combinator_ = COMBINE_ADJACENT;
    return 0;
}

std::int32_t RuleCompiler::property(std::string_view name) {
    // The context moves to the new property before Begin goes out, since send looks at the
    // context's analyser.
    engine_.context.start_property(property_id(name));
    return send(Event::Begin, {});
}

std::int32_t RuleCompiler::number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit,
                                  std::uint32_t integer, std::uint32_t fraction, std::uint32_t fraction_digits) {
    const Number n{value_type, unit, sign == SIGN_MINUS ? 1u : 0u, integer, fraction, fraction_digits};
    return send(Event::Number, Value::of_number(n));
}

std::int32_t RuleCompiler::color(std::uint32_t rgb) {
    // The lowest byte comes first: 0x332211 gives 0x11, 0x22, 0x33, and the top byte is dropped.
    const Rgb colour{static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb >> 16)};
    return send(Event::Colour, Value::of_colour(colour));
}

std::int32_t RuleCompiler::string(std::string_view text) { return send(Event::String, Value::of_text(text)); }

// A value keyword first, then a colour name, then a word that is neither (keyword id 0).
std::int32_t RuleCompiler::ident(std::string_view text) {
    const std::uint32_t keyword = keyword_id(text);
    if (keyword == 0) {
        if (const auto colour = colour_name(text)) return send(Event::Colour, Value::of_colour(*colour));
    }
    return send(Event::Ident, Value::of_word(keyword, text));
}

std::int32_t RuleCompiler::url(std::string_view text) { return send(Event::Url, Value::of_text(text)); }

std::int32_t RuleCompiler::unicode_range(std::uint32_t first, std::uint32_t last) {
    return send(Event::Range, Value::of_range(first, last));
}

std::int32_t RuleCompiler::function(std::uint32_t, std::uint32_t, std::string_view name) {
    return send(Event::Function, Value::of_word(keyword_id(name), name));
}

std::int32_t RuleCompiler::operator_token(std::uint32_t op) { return send(Event::Operator, Value::of_operator(op)); }

std::int32_t RuleCompiler::important() { return send(Event::Important, {}); }

std::int32_t RuleCompiler::send(Event event, const Value& value) {
    props::DeclarationContext& c = engine_.context;
    // Without an analyser the events of a declaration are swallowed and answered with 0, so the
    // parser reads on.
    if (c.analyser == 0) return 0;
    const std::uint32_t answer = props::analyze(c, event, value);
    if (answer == 0) return 0;
    if (analyser_failure_ == 0) analyser_failure_ = answer;
    return -1;
}

}  // namespace quorbel::css
