// The cascade of the style engine: selector matching on the page tree, the weighing of rules,
// inheritance, presentational attributes and the style table.

#include <algorithm>
#include <bit>
#include <cstring>

#include "css/compiler.hpp"
#include "css/engine.hpp"
#include "css/syntax/parser.hpp"
#include "css/syntax/sink.hpp"
#include "dom/match.hpp"
#include "../engine.hpp"  // the attribute readers (not css/engine.hpp)
#include "lex.hpp"
#include "quorbel_format/seal.hpp"
#include "text.hpp"

namespace quorbel::css {

namespace qf = quorbel_format;

namespace {

using qf::as_chars;

using dom::ATTRIBUTE_ALIGN;
using dom::ATTRIBUTE_BGCOLOR;
using dom::ATTRIBUTE_BORDER;
using dom::ATTRIBUTE_COLOR;
using dom::ATTRIBUTE_FACE;
using dom::ATTRIBUTE_FRAME;
using dom::ATTRIBUTE_HEIGHT;
using dom::ATTRIBUTE_HSPACE;
using dom::ATTRIBUTE_SIZE;
using dom::ATTRIBUTE_STYLE;
using dom::ATTRIBUTE_TEXT;
using dom::ATTRIBUTE_TYPE;
using dom::ATTRIBUTE_VALIGN;
using dom::ATTRIBUTE_VSPACE;
using dom::ATTRIBUTE_WIDTH;

constexpr std::uint32_t T_BASEFONT = dom::tag_of("basefont");
constexpr std::uint32_t T_DIV = dom::tag_of("div");
constexpr std::uint32_t T_FONT = dom::tag_of("font");
constexpr std::uint32_t T_IMG = dom::tag_of("img");
constexpr std::uint32_t T_OL = dom::tag_of("ol");
constexpr std::uint32_t T_UL = dom::tag_of("ul");

// The hashes by which the element name table (which folds case) keys the known tag names, so
// that a page's look-up of a tag name does not hash it again.
constexpr std::array<std::size_t, dom::TAG_NAMES.size()> TAG_NAME_HASHES = [] {
    std::array<std::size_t, dom::TAG_NAMES.size()> hashes{};
    for (std::size_t t = 0; t < dom::TAG_NAMES.size(); ++t) hashes[t] = NameTable::hash_of(dom::TAG_NAMES[t], true);
    return hashes;
}();

// A tag code whose element number the page has not looked up yet (while the page's tags are
// looked up).
constexpr std::uint32_t TAG_NOT_LOOKED = NO_INDEX - 1;

bool is_tag(std::uint32_t tag, std::initializer_list<std::uint32_t> tags) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// `=`: pieces of V and C agree (letters folded) and have equal lengths until V is used up; an
// empty C passes.
bool value_equals(std::string_view v, std::string_view c) {
    if (c.empty()) return true;
    for (std::size_t at = 0;; at += dom::MATCH_PIECE) {
        if (at >= v.size()) return true;
        if (!text::equal_ascii_folded(v.substr(at, dom::MATCH_PIECE), c.substr(at, dom::MATCH_PIECE))) return false;
    }
}

// `~=`: a word of V equals C (letters folded). An empty C never passes: over an empty V, or a V
// of at most 512 bytes that starts with a separator, it gives E_MATCH_UNSET; over a longer V it
// simply fails.
std::uint32_t value_includes(std::string_view v, std::string_view c) {
    if (c.empty()) {
        if (v.empty() || (v.size() <= dom::MATCH_PIECE && word_separator(v.front()))) return E_MATCH_UNSET;
        return NO_MATCH;
    }
    std::size_t at = 0;
    while (at < v.size()) {
        while (at < v.size() && word_separator(v[at])) ++at;
        std::size_t end = at;
        while (end < v.size() && !word_separator(v[end])) ++end;
        if (end > at && text::equal_ascii_folded(v.substr(at, end - at), c)) return 0;
        at = end;
    }
    return NO_MATCH;
}

// A number record of a slot: value type, unit code, negative flag, integer part, fraction,
// digit count.
void put_number(props::DeclarationContext& c, std::uint32_t s, std::uint32_t type, std::uint32_t unit,
                std::uint32_t integer) {
    std::uint8_t* at = c.values.data() + SLOT_PLACES[s];
    std::memset(at, 0, 24);
    qf::set_u32le({at, 24}, 0, type);
    qf::set_u32le({at, 24}, 4, unit);
    qf::set_u32le({at, 24}, 12, integer);
    c.kinds[s] = kind::NUMBER;
}
void put_pixels(props::DeclarationContext& c, std::uint32_t s, std::uint32_t n) { put_number(c, s, 6, 5, n); }
void put_percent(props::DeclarationContext& c, std::uint32_t s, std::uint32_t n) { put_number(c, s, 3, 2, n); }
void put_word(props::DeclarationContext& c, std::uint32_t s, std::uint32_t k, std::uint32_t code) {
    qf::set_u32le({c.values.data() + SLOT_PLACES[s], 4}, 0, code);
    c.kinds[s] = k;
}
void put_colour(props::DeclarationContext& c, std::uint32_t s, std::uint32_t rgb) {
    std::uint8_t* at = c.values.data() + SLOT_PLACES[s];
    at[0] = static_cast<std::uint8_t>(rgb);
    at[1] = static_cast<std::uint8_t>(rgb >> 8);
    at[2] = static_cast<std::uint8_t>(rgb >> 16);
    c.kinds[s] = kind::COLOUR;
}

std::uint32_t origin(const props::DeclarationContext& c, std::uint32_t s) { return static_cast<std::uint32_t>(c.origins[s]); }
void set_origin(props::DeclarationContext& c, std::uint32_t s, std::uint32_t o) { c.origins[s] = static_cast<std::int32_t>(o); }
// A presentational attribute writes a slot set by nothing or by another attribute.
bool attribute_may_write(const props::DeclarationContext& c, std::uint32_t s) { return origin(c, s) <= 1; }

// The slots an element inherits from its parent while nothing set them.
constexpr std::array<std::uint8_t, 27> INHERITED = {
    slot::DIRECTION,   slot::LINE_HEIGHT, slot::VERTICAL_ALIGN, slot::QUOTES,          slot::LIST_STYLE_TYPE,
    slot::LIST_STYLE_IMAGE, slot::LIST_STYLE_POSITION, slot::COLOR, slot::BACKGROUND_COLOR, slot::FONT_FAMILY,
    slot::FONT_STYLE,  slot::FONT_VARIANT, slot::FONT_WEIGHT,  slot::FONT_STRETCH,     slot::FONT_SIZE,
    slot::FONT_SIZE_ADJUST, slot::TEXT_INDENT, slot::TEXT_ALIGN, slot::TEXT_DECORATION, slot::LETTER_SPACING,
    slot::WORD_SPACING, slot::TEXT_TRANSFORM, slot::WHITE_SPACE, slot::CAPTION_SIDE,   slot::BORDER_COLLAPSE,
    slot::BORDER_SPACING, slot::EMPTY_CELLS,
};

// Whether inherited slot `s` has a rule of its own: `background-color` and `text-align` are
// inherited only in some displays, and a relative `font-size` becomes 100%.
constexpr bool inherits_by_rule(std::uint32_t s) {
    return s == slot::BACKGROUND_COLOR || s == slot::TEXT_ALIGN || s == slot::FONT_SIZE;
}

// A run of inherited slots without a rule of their own: slots `first` to `first + count - 1`,
// whose values lie one after the other from byte `place` on, `size` bytes in all. A run that
// the element set none of is copied from its parent in two pieces.
struct InheritedRun {
    std::uint8_t first = 0;
    std::uint8_t count = 0;
    std::uint16_t place = 0;
    std::uint16_t size = 0;
};

constexpr bool plain_inherited(std::uint32_t s) {
    return std::find(INHERITED.begin(), INHERITED.end(), s) != INHERITED.end() && !inherits_by_rule(s);
}

// Calls `each` with every run, in slot order; a run ends where the next slot or its value does
// not follow on.
template <class Each>
constexpr void for_each_inherited_run(Each each) {
    InheritedRun run;
    for (std::uint32_t s = 0; s < SLOT_COUNT; ++s) {
        if (!plain_inherited(s)) continue;
        if (run.count != 0 && s == std::uint32_t{run.first} + run.count && SLOT_PLACES[s] == run.place + run.size) {
            ++run.count;
            run.size = static_cast<std::uint16_t>(run.size + SLOT_WIDTHS[s]);
            continue;
        }
        if (run.count != 0) each(run);
        run = {static_cast<std::uint8_t>(s), 1, SLOT_PLACES[s], SLOT_WIDTHS[s]};
    }
    if (run.count != 0) each(run);
}

constexpr std::size_t INHERITED_RUN_COUNT = [] {
    std::size_t n = 0;
    for_each_inherited_run([&n](const InheritedRun&) { ++n; });
    return n;
}();
constexpr std::array<InheritedRun, INHERITED_RUN_COUNT> INHERITED_RUNS = [] {
    std::array<InheritedRun, INHERITED_RUN_COUNT> runs{};
    std::size_t n = 0;
    for_each_inherited_run([&](const InheritedRun& run) { runs[n++] = run; });
    return runs;
}();
static_assert([] {
    std::size_t slots = 0;
    for (const InheritedRun& run : INHERITED_RUNS) {
        if (std::uint32_t{run.first} + run.count > SLOT_COUNT || std::size_t{run.place} + run.size > VALUE_BLOCK_SIZE)
            return false;
        slots += run.count;
    }
    return slots + 3 == INHERITED.size();
}(), "the runs hold every inherited slot but the three with a rule of their own, inside the block");

std::uint32_t word_at(const std::array<std::uint8_t, VALUE_BLOCK_SIZE>& values, std::uint32_t s, std::size_t offset = 0) {
    return qf::get_u32le(qf::ByteView(values).subspan(SLOT_PLACES[s] + offset, 4), 0);
}

// The `size` of `font` and `basefont`.
constexpr std::array<std::uint32_t, 7> SIZE_UP = {100, 120, 144, 173, 207, 249, 299};
constexpr std::array<std::uint32_t, 7> SIZE_DOWN = {100, 83, 69, 58, 48, 40, 33};

// The list style codes of `type` on `li`, `ol` and `ul`.
qf::ConvResult<std::uint32_t> list_type(std::string_view value) {
    const std::string_view w = engine::first_word(value);
    if (w.size() == 1) {
        switch (w[0]) {
        case '1': return 4;
        case 'A': return 11;
        case 'I': return 7;
        case 'a': return 9;
        case 'i': return 6;
        default: break;
        }
    }
    const auto keyword = engine::attribute_keyword(value);
    if (!keyword) return qf::refuse("FUN_10068a50", "the return of an unknown word (10068c16)");
    switch (*keyword) {
    case engine::word::DISC: return 1;
    case engine::word::CIRCLE: return 2;
    case engine::word::SQUARE: return 3;
    default:
        return qf::refuse("FUN_10068a50", "a known word other than circle, disc or square leaves [ESP+0x74] unwritten");
    }
}

// Sides of a table border by `frame`: bits 1 top, 2 right, 4 bottom, 8 left.
std::uint32_t frame_sides(std::uint32_t keyword) {
    switch (keyword) {
    case engine::word::VOID_: return 0;
    case engine::word::ABOVE: return 1;
    case engine::word::BELOW: return 4;
    case engine::word::HSIDES: return 5;
    case engine::word::VSIDES: return 10;
    case engine::word::LHS: return 8;
    case engine::word::RHS: return 2;
    default: return 15;  // border, box
    }
}
bool frame_keyword(std::uint32_t k) {
    return k == engine::word::ABOVE || k == engine::word::BELOW || k == engine::word::BORDER || k == engine::word::BOX ||
           k == engine::word::HSIDES || k == engine::word::LHS || k == engine::word::RHS || k == engine::word::VOID_ ||
           k == engine::word::VSIDES;
}

// The hash of a style that picks its place in the style table's cache of recent entries.
std::uint32_t quick_key(const std::array<std::uint32_t, SLOT_COUNT>& kinds,
                        const std::array<std::uint8_t, VALUE_BLOCK_SIZE>& values) {
    // Four independent lanes, each taking every fourth 8-byte word by one multiply, so the 1512
    // bytes cost about 200 cycles (the checksum register costs several times that); the lanes
    // are folded and mixed at the end so that the low bits depend on every byte.
    constexpr std::uint64_t M1 = 0x9E3779B185EBCA87u;
    constexpr std::uint64_t M2 = 0xC2B2AE3D27D4EB4Fu;
    std::array<std::uint64_t, 4> lanes{M1, M2, M1 ^ M2, M1 + M2};
    const auto mix = [](std::uint64_t& lane, const std::uint8_t* bytes, std::size_t size) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, size);
        lane = (lane ^ word) * M1;
    };
    const auto take = [&](const std::uint8_t* bytes, std::size_t size) {
        std::size_t at = 0;
        for (; at + 32 <= size; at += 32)
            for (std::size_t l = 0; l < 4; ++l) mix(lanes[l], bytes + at + 8 * l, 8);
        for (std::size_t l = 0; at < size; at += 8, ++l) mix(lanes[l], bytes + at, std::min<std::size_t>(8, size - at));
    };
    static_assert(sizeof(kinds) % 8 == 0, "the kinds are whole words");
    take(reinterpret_cast<const std::uint8_t*>(kinds.data()), sizeof(kinds));
    take(values.data(), values.size());
    std::uint64_t h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
    h = (h ^ (h >> 33)) * M2;
    h = (h ^ (h >> 29)) * M1;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// ---- The style table

std::uint32_t style_key(const std::array<std::uint32_t, SLOT_COUNT>& kinds,
                        const std::array<std::uint8_t, VALUE_BLOCK_SIZE>& values) {
    // The register runs over the kinds as little-endian words, then over the values. On a
    // little-endian machine the kinds' own bytes are those words, so they are read in place.
    static_assert(sizeof(kinds) == SLOT_COUNT * 4, "the kinds are packed words");
    if constexpr (std::endian::native == std::endian::little) {
        const qf::ByteView words(reinterpret_cast<const std::uint8_t*>(kinds.data()), sizeof(kinds));
        return qf::crc_register(qf::crc_register(words), values);
    } else {
        std::array<std::uint8_t, SLOT_COUNT * 4> words;
        for (std::uint32_t s = 0; s < SLOT_COUNT; ++s) qf::set_u32le(words, s * 4, kinds[s]);
        return qf::crc_register(qf::crc_register(words), values);
    }
}

qf::ConvResult<StyleHandle> StyleTable::store(const std::array<std::uint32_t, SLOT_COUNT>& kinds,
                                              const std::array<std::uint8_t, VALUE_BLOCK_SIZE>& values,
                                              StyleHandle likely) {
    if (const StyleEntry* e = find(likely); e != nullptr && e->style.kinds == kinds && e->style.values == values)
        return likely;
    const auto handle_of = [this](std::uint64_t local) {
        return static_cast<StyleHandle>(FIRST_HANDLE + HANDLE_STRIDE * (first_ + local));
    };
    std::uint32_t& recent = recent_[quick_key(kinds, values) % recent_.size()];
    if (recent < entries_.size()) {
        const StyleEntry& e = entries_[recent];
        if (e.style.kinds == kinds && e.style.values == values) return handle_of(recent);
    }
    const std::uint32_t key = style_key(kinds, values);
    std::uint32_t& head = heads_[key & 0x3FF];
    // Entries only point to earlier ones, so the walk ends.
    for (std::uint32_t at = head; at < entries_.size(); at = entries_[at].next) {
        const StyleEntry& e = entries_[at];
        if (e.key == key && e.style.kinds == kinds && e.style.values == values) {
            recent = at;
            return handle_of(at);
        }
        if (e.next >= at) break;
    }
    const std::uint64_t local = entries_.size();
    const std::uint64_t index = first_ + local;
    if (FIRST_HANDLE + HANDLE_STRIDE * (index + 1) > 0xFFFFFFFFu) return qf::fail_code(qf::E_FAIL_STATE);
    // Room for a page of ordinary size at once, so that its first styles do not move each other.
    if (entries_.capacity() == 0) entries_.reserve(INITIAL_ENTRIES);
    StyleEntry& e = entries_.emplace_back();
    e.next = head;
    e.key = key;
    e.style.kinds = kinds;
    e.style.values = values;
    head = static_cast<std::uint32_t>(local);
    recent = static_cast<std::uint32_t>(local);
    handle_end_ = static_cast<std::uint32_t>(HANDLE_STRIDE * (index + 1));
    return handle_of(local);
}

const StyleEntry* StyleTable::find(StyleHandle handle) const {
    if (handle < FIRST_HANDLE || handle >= handle_end_ || (handle - FIRST_HANDLE) % HANDLE_STRIDE != 0) return nullptr;
    const std::uint32_t index = (handle - FIRST_HANDLE) / HANDLE_STRIDE;
    return index >= first_ && index - first_ < entries_.size() ? &entries_[index - first_] : nullptr;
}

void StyleTable::start_page() {
    heads_.fill(NO_INDEX);
    recent_.fill(NO_INDEX);
    first_ += static_cast<std::uint32_t>(entries_.size());
    entries_.clear();
    if (entries_.capacity() > KEPT_ENTRIES) {
        std::vector<StyleEntry>().swap(entries_);
        entries_.reserve(KEPT_ENTRIES);
    }
}

const ComputedStyle& RuleEngine::parent_style() const {
    const StyleEntry* entry = parent_taken_ != 0 ? styles.find(parent_taken_) : nullptr;
    return entry != nullptr ? entry->style : parent_area.style;
}

// ---- The initial style

void RuleEngine::install_initial_style() {
    // The starting style of an element that no rule touches: nothing given, except `display`
    // inline, which the inline path of the element streams reads. `font-size` stays unset so
    // the document's own text size holds where no sheet gives one.
    initial_style.style = ComputedStyle{};
    initial_style.style.kinds[slot::DISPLAY] = kind::DISPLAY;
    qf::set_u32le(std::span<std::uint8_t>(initial_style.style.values).subspan(SLOT_PLACES[slot::DISPLAY], 4), 0, 1);
    initial_style.slot_count = SLOT_COUNT;
    parent_area.slot_count = SLOT_COUNT;
}

// ---- Matching

std::uint32_t RuleEngine::element_number(const dom::Builder& page, std::uint32_t node) const {
    const std::uint32_t tag = page.nodes[node].payload.tag;
    return tag < tag_elements_.size() ? tag_elements_[tag] : NO_INDEX;
}

std::optional<std::uint32_t> RuleEngine::attribute_record(const dom::Builder& page, std::uint32_t node,
                                                         std::uint32_t name) const {
    const dom::Payload& element = page.nodes[node].payload;
    // An element of no attributes has none of them (as find_attribute answers).
    if (element.is_element() && element.size == 0) return std::nullopt;
    const std::string_view text = store.attributes.name(name);
    const std::uint32_t code = name < attribute_codes_.size() ? attribute_codes_[name] : dom::attribute_code(text);
    const std::uint32_t id = attribute_key_id(code, name);
    if (!styling_ || !element.is_element() || element.size < ATTRIBUTE_TABLE_FROM ||
        name >= attribute_codes_.size() || id == NO_INDEX)
        return dom::find_attribute(page, node, code, text);
    if (attribute_table_node_ != node) {
        // The first record of each attribute as find_attribute finds it: by its code, or by
        // its exact name.
        attribute_table_.clear();
        attribute_table_node_ = node;
        const dom::AttributeRange list = dom::attributes_of(page, node);
        for (auto it = list.begin(); it != list.end(); ++it) {
            std::uint32_t key = it->code;
            if (key == 0) {
                const std::uint32_t n = store.attributes.find(as_chars(page.bytes(it->name)));
                if (n >= attribute_codes_.size() || attribute_codes_[n] != 0) continue;
                key = attribute_key_id(0, n);
            }
            if (key != NO_INDEX) attribute_table_.try_emplace(key, it.record());
        }
    }
    const auto found = attribute_table_.find(id);
    if (found == attribute_table_.end()) return std::nullopt;
    return found->second;
}

std::optional<qf::ByteView> RuleEngine::attribute_named(const dom::Builder& page, std::uint32_t node,
                                                       std::uint32_t name) const {
    const auto record = attribute_record(page, node, name);
    if (!record) return std::nullopt;
    return page.bytes(page.attributes[*record].value);
}

std::uint32_t RuleEngine::includes_word(const dom::Builder& page, std::uint32_t record, std::string_view word) const {
    const std::string_view value = as_chars(page.bytes(page.attributes[record].value));
    if (!value_words_on_ || word.empty() || value.size() < LONG_WORD_VALUE) return value_includes(value, word);
    auto [words, added] = value_words_.try_emplace(record, true);
    if (added) for_each_word(value, [&words](std::string_view w) { (void)words->second.intern(w); });
    return words->second.find(word) != NO_INDEX ? 0 : NO_MATCH;
}

ConditionMatch RuleEngine::match_conditions(std::uint32_t first, std::uint32_t count, const dom::Builder& page,
                                            std::uint32_t node) const {
    ConditionMatch answer;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (first + i >= store.conditions.size()) return {E_MATCH_UNKNOWN, 0, 0};
        const Condition& c = store.conditions[first + i];
        switch (c.kind) {
        case CONDITION_PSEUDO_CLASS: {
            if (c.code != 1) return {NO_MATCH, 0, 0};
            for (std::uint32_t p = page.nodes[node].previous_sibling; p != dom::NONE; p = page.nodes[p].previous_sibling)
                if (page.nodes[p].payload.is_element()) return {NO_MATCH, 0, 0};
            ++answer.others;
            break;
        }
        case CONDITION_ATTRIBUTE: {
            if (c.name >= store.attributes.size()) return {E_MATCH_UNKNOWN, 0, 0};
            const auto record = attribute_record(page, node, c.name);
            if (!record) return {NO_MATCH, 0, 0};
            const qf::ByteView value = page.bytes(page.attributes[*record].value);
            const std::string_view wanted = c.value < store.values.size() ? store.values.name(c.value) : std::string_view{};
            std::uint32_t code = 0;
            switch (c.code) {
            case ATTRIBUTE_PRESENT: break;
            case ATTRIBUTE_EQUALS: code = value_equals(as_chars(value), wanted) ? 0 : NO_MATCH; break;
            case ATTRIBUTE_INCLUDES: code = includes_word(page, *record, wanted); break;
            case ATTRIBUTE_DASH: {
                std::string prefix(wanted);
                if (prefix.size() < dom::MATCH_PIECE) prefix += '-';
                code = dom::attribute_starts_with(page, node, store.attributes.name(c.name), prefix) ? 0 : NO_MATCH;
                break;
            }
            default: code = E_MATCH_UNKNOWN; break;
            }
            if (code != 0) return {code, 0, 0};
            ++answer.others;
            break;
        }
        case CONDITION_ID: {
            const std::string_view wanted = c.value < store.values.size() ? store.values.name(c.value) : std::string_view{};
            if (!dom::matches_id(page, node, wanted)) return {NO_MATCH, 0, 0};
            ++answer.ids;
            break;
        }
        case CONDITION_PSEUDO_ELEMENT: return {NO_MATCH, 0, 0};
        default: return {E_MATCH_UNKNOWN, 0, 0};
        }
    }
    return answer;
}

void RuleEngine::start_ancestor_walks(std::size_t nodes) {
    depths_.assign(nodes, NO_INDEX);
    // Every slot is NO_INDEX already (the last page cleared those it used); new selectors add
    // theirs.
    walk_slots_.resize(store.simples.size(), NO_INDEX);
    walks_on_ = true;
    remembered_.clear();
    remembered_count_ = 0;
    value_words_.clear();
    value_words_on_ = rule_index_on_;
}

void RuleEngine::forget_ancestor_walks() {
    depths_.clear();
    if (depths_.capacity() > KEPT_DEPTHS) std::vector<std::uint32_t>().swap(depths_);
    for (const std::uint32_t simple : remembered_simples_) walk_slots_[simple] = NO_INDEX;
    remembered_simples_.clear();
    walks_on_ = false;
    remembered_.clear();
    remembered_count_ = 0;
    value_words_.clear();
    value_words_on_ = false;
}

RuleEngine::AncestorAnswer RuleEngine::nearest_ancestor(std::uint32_t simple, const dom::Builder& page,
                                                        std::uint32_t node) {
    const SimpleSelector& left = store.simples[simple];
    const bool remembers = walks_on_ && simple < walk_slots_.size();
    std::vector<RememberedAnswer>* known =
        remembers && walk_slots_[simple] != NO_INDEX ? &remembered_[walk_slots_[simple]] : nullptr;
    checkpoints_.clear();
    AncestorAnswer answer;
    std::uint32_t steps = 0;
    for (std::uint32_t at = page.nodes[node].parent; at != dom::NONE; at = page.nodes[at].parent, ++steps) {
        if (remembers && steps >= ANCESTOR_CHECKPOINT && at < depths_.size() && depths_[at] != NO_INDEX &&
            depths_[at] % ANCESTOR_CHECKPOINT == 0) {
            const std::uint32_t level = depths_[at] / ANCESTOR_CHECKPOINT;
            if (known != nullptr && level < known->size() && (*known)[level].from == at) {
                answer = (*known)[level].answer;
                break;
            }
            checkpoints_.push_back(at);
        }
        if (!page.nodes[at].payload.is_element()) continue;
        if (left.element != ANY_ELEMENT && element_number(page, at) != left.element) continue;
        if (left.condition_count == 0) {
            answer.node = at;
            break;
        }
        const ConditionMatch m = match_conditions(left.first_condition, left.condition_count, page, at);
        if (m.code == 0) {
            answer.node = at;
            break;
        }
        if (m.code != NO_MATCH) {
            answer.code = m.code;
            break;
        }
    }
    // The walk from each checkpoint passed gives the same answer: nothing between it and the
    // answer matched.
    for (const std::uint32_t at : checkpoints_) {
        const std::uint32_t level = depths_[at] / ANCESTOR_CHECKPOINT;
        if (known == nullptr) {
            if (remembered_count_ >= MAX_ANCESTOR_ANSWERS) break;
            walk_slots_[simple] = static_cast<std::uint32_t>(remembered_.size());
            remembered_simples_.push_back(simple);
            known = &remembered_.emplace_back();
        }
        if (level >= known->size()) {
            const std::size_t more = level + 1 - known->size();
            if (remembered_count_ + more > MAX_ANCESTOR_ANSWERS) continue;
            known->resize(level + 1);
            remembered_count_ += more;
        }
        (*known)[level] = {at, answer};
    }
    return answer;
}

RuleEngine::AncestorAnswer RuleEngine::ancestor_from_parent(std::uint32_t simple, const dom::Builder& page,
                                                            std::uint32_t node) {
    if (!styling_) return nearest_ancestor(simple, page, node);
    if (simple >= last_walks_.size()) last_walks_.resize(store.simples.size());
    LastWalk& last = last_walks_[simple];
    const std::uint32_t parent = page.nodes[node].parent;
    if (last.page != page_stamp_ || last.parent != parent) last = {page_stamp_, parent, nearest_ancestor(simple, page, node)};
    return last.answer;
}

std::uint32_t RuleEngine::apply_rule(std::uint32_t rule_index, const dom::Builder& page, std::uint32_t node) {
    return test_rule<true, true>(rule_index, &page, node);
}

std::uint32_t RuleEngine::match_rule(std::uint32_t rule_index, const dom::Builder& page, std::uint32_t node) {
    return test_rule<true, false>(rule_index, &page, node);
}

void RuleEngine::apply_declarations(std::uint32_t rule_index) {
    (void)test_rule<false, true>(rule_index, nullptr, dom::NONE);
}

template <bool MATCH, bool APPLY>
std::uint32_t RuleEngine::test_rule(std::uint32_t rule_index, const dom::Builder* page, std::uint32_t node) {
    if (rule_index >= store.rules.size()) return NO_MATCH;
    const Rule& rule = store.rules[rule_index];
    if (rule.simple_count == 0 || rule.last_simple >= store.simples.size() || rule.last_simple + 1 < rule.simple_count)
        return NO_MATCH;
    const std::uint32_t first = rule.last_simple + 1 - rule.simple_count;
    if constexpr (MATCH) {
        // The subject: its conditions only (its chain chose its name). Most rules have none, and
        // pass without a call.
        const SimpleSelector& subject = store.simples[rule.last_simple];
        ConditionMatch m;
        if (subject.condition_count != 0) m = match_conditions(subject.first_condition, subject.condition_count, *page, node);
        if (m.code != 0) return m.code;

        // Leftwards, each selector lands on a node by the combinator of the one to its right.
        std::uint32_t x = node;
        for (std::uint32_t s = rule.last_simple; s > first; --s) {
            const std::uint32_t combinator = store.simples[s].combinator;
            const SimpleSelector& left = store.simples[s - 1];
            if (combinator == COMBINE_DESCENDANT) {
                const AncestorAnswer found = ancestor_from_parent(s - 1, *page, x);
                if (found.code != 0) return found.code;
                if (found.node == dom::NONE) return NO_MATCH;
                x = found.node;
            } else if (combinator == COMBINE_ADJACENT) {
                std::uint32_t at = page->nodes[x].previous_sibling;
                while (at != dom::NONE && !page->nodes[at].payload.is_element()) at = page->nodes[at].previous_sibling;
                if (at == dom::NONE || left.element == ANY_ELEMENT || element_number(*page, at) != left.element)
                    return NO_MATCH;
                if (left.condition_count != 0) {
                    m = match_conditions(left.first_condition, left.condition_count, *page, at);
                    if (m.code != 0) return m.code;
                }
                x = at;
            } else {
                return NO_MATCH;
            }
        }
    }
    if constexpr (!APPLY) return 0;

    const std::uint32_t weight = rule_weight(store, rule);

    // Applying the declaration record (an index past the records applies nothing).
    if (rule.declarations >= store.declarations.size()) return 0;
    const DeclarationRecord& record = store.declarations[rule.declarations];
    for (std::uint32_t i = 0; i < record.entry_count; ++i) {
        if (record.first_entry + i >= store.entries.size()) break;
        apply_entry(store.entries[record.first_entry + i], weight);
    }
    return 0;
}

void RuleEngine::apply_entry(const DeclarationEntry& e, std::uint32_t weight) {
    if (e.slot >= SLOT_COUNT) return;
    const bool important = (e.mark & MARK_IMPORTANT) != 0;
    const std::uint32_t o = origin(context, e.slot);
    if (!(o == 0 || o < weight) && !important) return;
    const qf::ByteView bytes = store.value_of(e);
    const std::size_t place = SLOT_PLACES[e.slot];
    const std::size_t n = std::min(bytes.size(), VALUE_BLOCK_SIZE - place);
    std::copy_n(bytes.begin(), n, context.values.begin() + static_cast<std::ptrdiff_t>(place));
    context.kinds[e.slot] = e.kind;
    set_origin(context, e.slot, important ? weight + 0x40000000 : weight);
}

void RuleEngine::apply_run(std::uint32_t first_rule, std::span<const std::uint32_t> entries) {
    if (first_rule >= store.rules.size()) return;
    const std::uint32_t weight = rule_weight(store, store.rules[first_rule]);
    for (const std::uint32_t e : entries) apply_entry(store.entries[e], weight);
}

std::uint32_t rule_weight(const RuleStore& store, const Rule& rule) {
    std::uint32_t ids = 0;
    std::uint32_t classes = 0;
    std::uint32_t elements = 0;
    for (std::uint32_t s = rule.last_simple + 1 - rule.simple_count; s <= rule.last_simple; ++s) {
        const SimpleSelector& simple = store.simples[s];
        if (simple.element != ANY_ELEMENT) ++elements;
        for (std::uint32_t i = 0; i < simple.condition_count; ++i) {
            const std::uint32_t ci = simple.first_condition + i;
            if (ci >= store.conditions.size()) break;
            const Condition& c = store.conditions[ci];
            if (c.kind == CONDITION_ID) ++ids;
            if (c.kind == CONDITION_ATTRIBUTE || (c.kind == CONDITION_PSEUDO_CLASS && c.code == 1)) ++classes;
        }
    }
    if (rule.simple_count == 1) elements = 1;
    return std::min<std::uint32_t>(ids, 1023) << 20 | std::min<std::uint32_t>(classes, 1023) << 10 |
           std::min<std::uint32_t>(elements, 1023);
}

// ---- The page

namespace {

// What the presentational attributes of one element read and write: the context being
// computed, the element's tag, and what a table's `border` and `frame` and the first `style`
// attribute leave for the steps after them.
struct Presentation {
    Presentation(RuleEngine& engine_rules, const dom::Builder& styled_page, std::uint32_t element_tag)
        : rules(engine_rules), page(styled_page), tag(element_tag) {}

    RuleEngine& rules;
    const dom::Builder& page;
    std::uint32_t tag = 0;
    bool style_read = false;
    std::optional<std::uint32_t> table_border;
    std::uint32_t frame = engine::word::BORDER;

    // Writes slot `s` with `put` unless a rule or an inline style set it, and marks it set by an
    // attribute.
    template <class Put>
    void write(std::uint32_t s, Put&& put) {
        if (!attribute_may_write(rules.context, s)) return;
        put();
        set_origin(rules.context, s, 1);
    }
};

using AttributeHandler = qf::ConvResult<void> (*)(Presentation& p, const dom::Attribute& a, std::string_view v);

qf::ConvResult<void> present_align(Presentation& p, const dom::Attribute&, std::string_view v) {
    const std::uint32_t tag = p.tag;
    if (is_tag(tag, {dom::TAG_COL, dom::TAG_COLGROUP, T_DIV, dom::TAG_HR, T_IMG, dom::TAG_P, dom::TAG_TABLE,
                     dom::TAG_TBODY, dom::TAG_TD, dom::TAG_TFOOT, dom::TAG_TH, dom::TAG_THEAD, dom::TAG_TR}) ||
        (tag >= dom::TAG_H1 && tag <= dom::TAG_H6)) {
        const auto k = engine::attribute_keyword(v);
        std::uint32_t code = 0;
        if (k == engine::word::LEFT) code = 1;
        if (k == engine::word::RIGHT) code = 2;
        if (k == engine::word::CENTER) code = 3;
        if (k == engine::word::JUSTIFY && tag != dom::TAG_HR) code = 4;
        if (code != 0) p.write(slot::TEXT_ALIGN, [&] { put_word(p.rules.context, slot::TEXT_ALIGN, kind::TEXT_ALIGN, code); });
    }
    return {};
}

qf::ConvResult<void> present_bgcolor(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (is_tag(p.tag, {dom::TAG_BODY, dom::TAG_TABLE, dom::TAG_TD, dom::TAG_TH, dom::TAG_TR}))
        if (const auto rgb = engine::attribute_colour(v))
            p.write(slot::BACKGROUND_COLOR, [&] { put_colour(p.rules.context, slot::BACKGROUND_COLOR, *rgb); });
    return {};
}

qf::ConvResult<void> present_border(Presentation& p, const dom::Attribute&, std::string_view v) {
    props::DeclarationContext& c = p.rules.context;
    if (p.tag == T_IMG) {
        if (const auto n = conv::image::attr_number(v)) {
            for (std::uint32_t side = 0; side < 4; ++side) {
                p.write(slot::BORDER_TOP_WIDTH + side, [&] { put_pixels(c, slot::BORDER_TOP_WIDTH + side, *n); });
                p.write(slot::BORDER_TOP_STYLE + side,
                        [&] { put_word(c, slot::BORDER_TOP_STYLE + side, kind::BORDER_STYLE, 4); });
            }
        }
    } else if (p.tag == dom::TAG_TABLE) {
        p.table_border = conv::image::attr_number(v).value_or(1);
    }
    return {};
}

qf::ConvResult<void> present_color(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (p.tag == T_FONT || p.tag == T_BASEFONT)
        if (const auto rgb = engine::attribute_colour(v))
            p.write(slot::COLOR, [&] { put_colour(p.rules.context, slot::COLOR, *rgb); });
    return {};
}

qf::ConvResult<void> present_text(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (p.tag == dom::TAG_BODY)
        if (const auto rgb = engine::attribute_colour(v))
            p.write(slot::COLOR, [&] { put_colour(p.rules.context, slot::COLOR, *rgb); });
    return {};
}

qf::ConvResult<void> present_face(Presentation& p, const dom::Attribute&, std::string_view v) {
    if ((p.tag == T_FONT || p.tag == T_BASEFONT) && !engine::first_word(v).empty())
        return qf::refuse("FUN_1006e9a0", "face: the data stream +0x44 and the grid +0x3c of the engine");
    return {};
}

qf::ConvResult<void> present_frame(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (const auto k = engine::attribute_keyword(v); k && frame_keyword(*k)) p.frame = *k;
    return {};
}

qf::ConvResult<void> present_height(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (p.tag == dom::TAG_TD || p.tag == dom::TAG_TH) {
        auto length = engine::parse_length(v, false);
        if (!length) return tl::unexpected(length.error());
        if (*length) {
            const auto l = **length;
            props::DeclarationContext& c = p.rules.context;
            p.write(slot::HEIGHT, [&] {
                if (l.percent) put_percent(c, slot::HEIGHT, l.number); else put_pixels(c, slot::HEIGHT, l.number);
            });
        }
    }
    return {};
}

qf::ConvResult<void> present_width(Presentation& p, const dom::Attribute&, std::string_view v) {
    const std::uint32_t tag = p.tag;
    if (is_tag(tag, {dom::TAG_TABLE, dom::TAG_TD, dom::TAG_TH, dom::TAG_HR, dom::TAG_COL, dom::TAG_COLGROUP})) {
        auto length = engine::parse_length(v, tag == dom::TAG_COL || tag == dom::TAG_COLGROUP);
        if (!length) return tl::unexpected(length.error());
        if (*length) {
            const auto l = **length;
            props::DeclarationContext& c = p.rules.context;
            p.write(slot::WIDTH, [&] {
                if (l.percent) put_percent(c, slot::WIDTH, l.number);
                else if (l.relative) put_number(c, slot::WIDTH, 1, 0, l.number);
                else put_pixels(c, slot::WIDTH, l.number);
            });
        }
    }
    return {};
}

qf::ConvResult<void> present_hspace(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (p.tag == T_IMG) {
        if (const auto n = conv::image::attr_number(v)) {
            props::DeclarationContext& c = p.rules.context;
            p.write(slot::MARGIN_TOP + 3, [&] { put_pixels(c, slot::MARGIN_TOP + 3, *n); });
            if (origin(c, slot::MARGIN_TOP + 1) == 0) put_pixels(c, slot::MARGIN_TOP + 1, *n);
        }
    }
    return {};
}

qf::ConvResult<void> present_vspace(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (p.tag == T_IMG) {
        if (const auto n = conv::image::attr_number(v)) {
            props::DeclarationContext& c = p.rules.context;
            p.write(slot::MARGIN_TOP, [&] { put_pixels(c, slot::MARGIN_TOP, *n); });
            p.write(slot::MARGIN_TOP + 2, [&] { put_pixels(c, slot::MARGIN_TOP + 2, *n); });
        }
    }
    return {};
}

qf::ConvResult<void> present_size(Presentation& p, const dom::Attribute&, std::string_view v) {
    props::DeclarationContext& c = p.rules.context;
    if (p.tag == T_FONT || p.tag == T_BASEFONT) {
        std::string_view w = engine::first_word(v);
        if (w.empty()) return {};
        const char sign = (w[0] == '+' || w[0] == '-') ? w[0] : '\0';
        if (sign != '\0') w.remove_prefix(1);
        if (!std::all_of(w.begin(), w.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return {};
        std::uint32_t n = 0;
        (void)lex::parse_u32(w, n);
        if (sign != '\0') {
            const std::uint32_t percent = (sign == '+' ? SIZE_UP : SIZE_DOWN)[std::min<std::uint32_t>(n, 6)];
            p.write(slot::FONT_SIZE, [&] { put_percent(c, slot::FONT_SIZE, percent); });
        } else {
            const std::uint32_t code = n <= 1 ? 11 : n <= 6 ? n + 10 : 17;
            p.write(slot::FONT_SIZE, [&] { put_word(c, slot::FONT_SIZE, kind::SIZE_WORD, code); });
        }
    } else if (p.tag == dom::TAG_HR) {
        if (const auto n = conv::image::attr_number(v)) p.write(slot::HEIGHT, [&] { put_pixels(c, slot::HEIGHT, *n); });
    }
    return {};
}

// The first `style` attribute is read as a declaration list into the context; later ones are
// ignored.
qf::ConvResult<void> present_style(Presentation& p, const dom::Attribute& a, std::string_view) {
    if (!p.style_read) {
        p.style_read = true;
        props::DeclarationContext& c = p.rules.context;
        c.inline_style = true;
        RuleCompiler compiler(p.rules);
        Parser parser(p.page.bytes(a.value), compiler);
        (void)parser.declarations();
        c.inline_style = false;
    }
    return {};
}

qf::ConvResult<void> present_type(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (p.tag == dom::TAG_LI || p.tag == T_OL || p.tag == T_UL) {
        auto code = list_type(v);
        if (!code) return tl::unexpected(code.error());
        props::DeclarationContext& c = p.rules.context;
        if (origin(c, slot::LIST_STYLE_TYPE) <= 0x3FFFFFFF) {
            put_word(c, slot::LIST_STYLE_TYPE, kind::LIST_STYLE, *code);
            set_origin(c, slot::LIST_STYLE_TYPE, 0x3FFFFFFF);
        }
    }
    return {};
}

qf::ConvResult<void> present_valign(Presentation& p, const dom::Attribute&, std::string_view v) {
    if (is_tag(p.tag, {dom::TAG_COL, dom::TAG_COLGROUP, dom::TAG_TBODY, dom::TAG_TD, dom::TAG_TFOOT, dom::TAG_TH,
                       dom::TAG_THEAD, dom::TAG_TR})) {
        const auto k = engine::attribute_keyword(v);
        // The kind is marked, but the keyword's code is not written (the slot keeps its value),
        // as the reference converter does.
        if (k == engine::word::BASELINE || k == engine::word::BOTTOM || k == engine::word::MIDDLE ||
            k == engine::word::TOP) {
            props::DeclarationContext& c = p.rules.context;
            p.write(slot::VERTICAL_ALIGN, [&] { c.kinds[slot::VERTICAL_ALIGN] = kind::VERTICAL_ALIGN; });
        }
    }
    return {};
}

// The presentational attributes by attribute code; an element's other attributes style nothing.
struct PresentationalAttribute {
    std::uint32_t code;
    AttributeHandler handle;
};
constexpr std::array<PresentationalAttribute, 15> PRESENTATIONAL = {{
    {ATTRIBUTE_ALIGN, present_align},   {ATTRIBUTE_BGCOLOR, present_bgcolor}, {ATTRIBUTE_BORDER, present_border},
    {ATTRIBUTE_COLOR, present_color},   {ATTRIBUTE_TEXT, present_text},       {ATTRIBUTE_FACE, present_face},
    {ATTRIBUTE_FRAME, present_frame},   {ATTRIBUTE_HEIGHT, present_height},   {ATTRIBUTE_WIDTH, present_width},
    {ATTRIBUTE_HSPACE, present_hspace}, {ATTRIBUTE_VSPACE, present_vspace},   {ATTRIBUTE_SIZE, present_size},
    {ATTRIBUTE_STYLE, present_style},   {ATTRIBUTE_TYPE, present_type},       {ATTRIBUTE_VALIGN, present_valign},
}};

// Whether an attribute code has a handler of PRESENTATIONAL.
constexpr std::array<bool, dom::ATTRIBUTE_NAMES.size() + 1> PRESENTATIONAL_CODES = [] {
    std::array<bool, dom::ATTRIBUTE_NAMES.size() + 1> codes{};
    for (const PresentationalAttribute& p : PRESENTATIONAL) codes[p.code] = true;
    return codes;
}();

}  // namespace

// The styling of one page's elements (RuleEngine::style_page): what stays the same over the
// page, and the steps that compute one element's style.
class PageStyler {
public:
    PageStyler(RuleEngine& rules, const dom::Builder& page, std::span<NodeStyle> records)
        : engine_(rules),
          page_(page),
          records_(records),
          sheets_(rules.page_buffers_.sheets),
          present_stamp_(rules.page_buffers_.present_stamp),
          present_(rules.page_buffers_.present),
          keys_(rules.page_buffers_.keys),
          sibling_keys_(rules.page_buffers_.sibling_keys),
          candidates_(rules.page_buffers_.candidates),
          ancestors_(rules.page_buffers_.ancestors),
          matched_(rules.page_buffers_.matched),
          buffers_(rules.page_buffers_) {
        sheets_.clear();
        ancestors_.clear();
        buffers_.runs.clear();
        buffers_.run_numbers.clear();
        segment_room_ = 4 * (page.nodes.size() + rules.store.rules.size()) + 4096;
        // The element numbers of the tags of the page's elements, each looked up once (the
        // styling asks for those of the page's nodes only; tag code 0 names no tag).
        rules.tag_elements_.assign(dom::TAG_NAMES.size() + 1, TAG_NOT_LOOKED);
        rules.tag_elements_[0] = NO_INDEX;
        for (const dom::Node& n : page.nodes) {
            const std::uint32_t tag = n.payload.tag;
            if (!n.payload.is_element() || tag >= rules.tag_elements_.size()) continue;
            std::uint32_t& element = rules.tag_elements_[tag];
            if (element == TAG_NOT_LOOKED)
                element = rules.store.elements.find(dom::TAG_NAMES[tag - 1], TAG_NAME_HASHES[tag - 1]);
        }
        for (std::uint32_t& element : rules.tag_elements_)
            if (element == TAG_NOT_LOOKED) element = NO_INDEX;
        rules.attribute_codes_.resize(rules.store.attributes.size());
        for (std::uint32_t a = 0; a < rules.store.attributes.size(); ++a)
            rules.attribute_codes_[a] = dom::attribute_code(rules.store.attributes.name(a));
        rules.for_each_in_chain([&](std::uint32_t s) {
            if ((rules.sheets_[s].flags & SHEET_PARSED) != 0) sheets_.push_back(s);
        });
        if (rules.rule_index_on_) {
            const bool copied = rules.builtin_copy_ != NO_INDEX;
            rules.rule_index_.prepare_page(rules.store, sheets_, rules.sheets_, rules.builtin_copy_,
                                           copied ? &RuleEngine::builtin_sheet().index : nullptr);
        }
        track_ancestors_ = rules.rule_index_on_ && rules.rule_index_.any_ancestor_keys();
        present_stamp_.assign(rules.store.attributes.size(), 0);
        present_.assign(rules.store.attributes.size(), 0);
        // Without the index every test reads the page as it is, for a plain answer to compare.
        rules.styling_ = rules.rule_index_on_;
        rules.attribute_table_node_ = dom::NONE;
        // A stamp of 0 is never a page's, so that the walks remembered are those of this page.
        if (++rules.page_stamp_ == 0) {
            rules.last_walks_.clear();
            rules.page_stamp_ = 1;
        }
        forget_memos();
    }
    ~PageStyler() {
        settle_context();
        engine_.styling_ = false;
        engine_.attribute_table_.clear();
    }
    PageStyler(const PageStyler&) = delete;
    PageStyler& operator=(const PageStyler&) = delete;

    // Computes and stores the style of element `node`: the initial style, the matching rules of
    // the page's sheets, what it inherits from its parent, its presentational attributes and a
    // table's border.
    // An element of no presentational attribute has the style of the last one with the same
    // parent style and the same rules (a memo): its rules are matched first, and applied in
    // the same order only when no memo answers, which leaves the context as applying each
    // where it matched would (no test reads the context). A page whose elements seldom meet a
    // style again stops making memos after a trial (a memo costs about an eighth of what a hit
    // saves), and its rules apply where they match.
    qf::ConvResult<void> style_element(std::uint32_t node) {
        const std::uint32_t parent = page_.nodes[node].parent;
        const StyleHandle parent_handle = parent != dom::NONE && records_[parent].styled == 1 ? records_[parent].handle : 0;
        matched_.clear();
        defer_ = (memo_hits_ * 8 >= buffers_.memo_count || buffers_.memo_count < MEMO_TRIAL) && !presentational(node);
        if (!defer_) {
            settle_node_ = dom::NONE;
            start_context();
        }
        if (const std::uint32_t code = match_rules(node); code != 0) {
            if (defer_) {
                settle_node_ = dom::NONE;
                start_context();
                apply_matched(matched_);
            }
            return rule_failure(code);
        }
        std::uint32_t hash = 0;
        if (defer_) {
            check_store();
            hash = memo_hash(parent_handle, matched_);
            if (const StyleMemo* memo = find_memo(parent_handle, hash)) {
                records_[node] = {1, memo->handle};
                ++memo_hits_;
                settle_node_ = node;
                settle_first_ = memo->first;
                settle_count_ = memo->count;
                return {};
            }
            settle_node_ = dom::NONE;
            start_context();
            apply_matched(matched_);
        }
        return compute_style(node, parent_handle, hash);
    }

    // The steps of style_element after the rules, when no memo gave the style: kept out of it,
    // so that an element whose memo answers takes none of their locals.
    [[gnu::noinline]] qf::ConvResult<void> compute_style(std::uint32_t node, StyleHandle parent_handle,
                                                         std::uint32_t hash) {
        if (auto inherited = inherit(node); !inherited) return inherited;
        Presentation presentation(engine_, page_, page_.nodes[node].payload.tag);
        if (auto presented = present_attributes(node, presentation); !presented) return presented;
        border_table(presentation);
        // An element often has its parent's style (nothing but inherited slots set, or the same
        // rules as the parent): that entry is tried first.
        const props::DeclarationContext& c = engine_.context;
        auto handle = engine_.styles.store(c.kinds, c.values, parent_handle);
        if (!handle) return tl::unexpected(handle.error());
        records_[node] = {1, *handle};
        if (defer_) add_memo(parent_handle, hash, *handle);
        return {};
    }

    // Element `node`, styled last, is entered (the walk goes on with its children): its keys
    // join those of the ancestors. Nodes above the page's root are entered before it.
    void enter(std::uint32_t node) {
        if (!track_ancestors_) return;
        // While only element names of ancestors key rules, the element's other keys are not
        // looked for.
        if (engine_.rule_index_.ancestor_element_keys_only()) {
            ancestors_.push_element(engine_.element_number(page_, node));
            return;
        }
        know_keys(node);
        ancestors_.push(keys_, engine_.element_number(page_, node));
    }
    // The element entered last is left.
    void leave() {
        if (track_ancestors_) ancestors_.pop();
    }

private:
    // The context of an element before its rules apply.
    void start_context() {
        props::DeclarationContext& c = engine_.context;
        c.kinds = engine_.initial_style.style.kinds;
        c.values = engine_.initial_style.style.values;
        c.origins.fill(0);
    }
    void apply_matched(std::span<const std::uint32_t> rules) {
        for (const std::uint32_t r : rules) {
            if ((r & RUN_MARK) == 0) {
                engine_.apply_declarations(r);
                continue;
            }
            const auto [chain, p] = buffers_.runs[r & ~RUN_MARK];
            if (chain != nullptr) {
                apply_run(*chain, p);
                continue;
            }
            const Segment& segment = segments_[p];
            for (std::uint32_t i = 0; i < segment.count; ++i) {
                const std::uint32_t e = segment_entries_[segment.first + i];
                if ((e & RUN_MARK) == 0) {
                    engine_.apply_declarations(e);
                } else {
                    const auto [run_chain, at] = buffers_.runs[e & ~RUN_MARK];
                    apply_run(*run_chain, at);
                }
            }
        }
    }
    // The run of rules of one selector at position `p` of `chain`, applied.
    void apply_run(const ChainIndex& chain, std::uint32_t p) {
        const ChainIndex::RuleGate& g = chain.gates[p];
        const std::span<const std::uint32_t> effective = chain.effective;
        engine_.apply_run(chain.lists[p], effective.subspan(g.effective_from, g.effective_count));
    }
    // The rule at position `p` of `chain`, with the rules of its run, has matched: applied, or
    // taken for the element's list while the rules are deferred.
    void matched_at(const ChainIndex& chain, std::uint32_t p) {
        const ChainIndex::RuleGate& g = chain.gates[p];
        if (g.run <= 1) {
            if (defer_)
                matched_.push_back(chain.lists[p]);
            else
                engine_.apply_declarations(chain.lists[p]);
            return;
        }
        if (!defer_) {
            apply_run(chain, p);
            return;
        }
        const auto [at, added] = buffers_.run_numbers.try_emplace(&g, static_cast<std::uint32_t>(buffers_.runs.size()));
        if (added) buffers_.runs.emplace_back(&chain, p);
        matched_.push_back(RUN_MARK | at->second);
    }

    // Whether element `node` has an attribute that one of PRESENTATIONAL handles.
    bool presentational(std::uint32_t node) const {
        for (const dom::Attribute& a : dom::attributes_of(page_, node))
            if (a.code < PRESENTATIONAL_CODES.size() && PRESENTATIONAL_CODES[a.code]) return true;
        return false;
    }

    // The page's memos of styles (RuleEngine::PageBuffers::StyleMemo): emptied at each page.
    // Nothing writes the rule store while a page is styled (an element with a `style`
    // attribute is computed whole, never from a memo); should anything ever, the memos are
    // emptied too, as a memo names rules by the records they had.
    using StyleMemo = RuleEngine::PageBuffers::StyleMemo;
    void forget_memos() {
        buffers_.memo_rules.clear();
        buffers_.memo_count = 0;
        memo_hits_ = 0;
        if (++buffers_.memo_stamp == 0) {
            std::fill(buffers_.memos.begin(), buffers_.memos.end(), StyleMemo{});
            buffers_.memo_stamp = 1;
        }
        const RuleStore& store = engine_.store;
        store_sizes_ = {store.simples.size(), store.conditions.size(), store.declarations.size(), store.entries.size(),
                        store.value_bytes.size()};
    }
    void check_store() {
        const RuleStore& store = engine_.store;
        const std::array<std::size_t, 5> sizes = {store.simples.size(), store.conditions.size(),
                                                  store.declarations.size(), store.entries.size(),
                                                  store.value_bytes.size()};
        if (sizes != store_sizes_) forget_memos();
    }
    static std::uint32_t memo_hash(StyleHandle parent, std::span<const std::uint32_t> rules) {
        std::uint64_t h = (std::uint64_t{parent} + 0x9E3779B97F4A7C15u) * 0xC2B2AE3D27D4EB4Fu;
        for (const std::uint32_t r : rules) h = (h ^ r) * 0x9E3779B185EBCA87u;
        return static_cast<std::uint32_t>(h ^ (h >> 29) ^ (h >> 47));
    }
    const StyleMemo* find_memo(StyleHandle parent, std::uint32_t hash) const {
        const std::vector<StyleMemo>& memos = buffers_.memos;
        if (memos.empty()) return nullptr;
        const std::size_t mask = memos.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const StyleMemo& m = memos[at];
            if (m.stamp != buffers_.memo_stamp) return nullptr;
            if (m.hash == hash && m.parent == parent && m.count == matched_.size() &&
                std::equal(matched_.begin(), matched_.end(), buffers_.memo_rules.begin() + m.first))
                return &m;
        }
    }
    void add_memo(StyleHandle parent, std::uint32_t hash, StyleHandle handle) {
        std::vector<StyleMemo>& memos = buffers_.memos;
        if (2 * (buffers_.memo_count + 1) > memos.size()) {
            // Twice the room (64 entries at first), every entry of the page again.
            std::vector<StyleMemo> old(std::max<std::size_t>(64, 2 * memos.size()));
            old.swap(memos);
            for (const StyleMemo& m : old)
                if (m.stamp == buffers_.memo_stamp) place_memo(m);
        }
        StyleMemo m;
        m.stamp = buffers_.memo_stamp;
        m.hash = hash;
        m.parent = parent;
        m.handle = handle;
        m.first = static_cast<std::uint32_t>(buffers_.memo_rules.size());
        m.count = static_cast<std::uint32_t>(matched_.size());
        buffers_.memo_rules.insert(buffers_.memo_rules.end(), matched_.begin(), matched_.end());
        place_memo(m);
        ++buffers_.memo_count;
    }
    void place_memo(const StyleMemo& m) {
        std::vector<StyleMemo>& memos = buffers_.memos;
        const std::size_t mask = memos.size() - 1;
        std::size_t at = m.hash & mask;
        while (memos[at].stamp == buffers_.memo_stamp) at = (at + 1) & mask;
        memos[at] = m;
    }

    // An element whose style a memo gave leaves the context as the element styled before it
    // did: when it is the last one of the page, its context is computed now, as without memos.
    void settle_context() {
        if (settle_node_ == dom::NONE) return;
        const std::uint32_t node = settle_node_;
        settle_node_ = dom::NONE;
        start_context();
        apply_matched(std::span<const std::uint32_t>(buffers_.memo_rules).subspan(settle_first_, settle_count_));
        (void)inherit(node);  // it passed when the memo was made, with the same parent style
    }

    void know_keys(std::uint32_t node) {
        if (keys_known_ == node) return;
        engine_.rule_index_.keys_of(engine_.store, engine_.attribute_codes_, page_, node, keys_);
        keys_known_ = node;
    }

    // The keys of the previous element sibling of `node`, with its element key, or none
    // without one.
    const ElementKeys* know_sibling_keys(std::uint32_t node) {
        std::uint32_t at = page_.nodes[node].previous_sibling;
        while (at != dom::NONE && !page_.nodes[at].payload.is_element()) at = page_.nodes[at].previous_sibling;
        if (at == dom::NONE) return nullptr;
        if (sibling_known_ != at) {
            engine_.rule_index_.keys_of(engine_.store, engine_.attribute_codes_, page_, at, sibling_keys_);
            const std::uint32_t element = engine_.element_number(page_, at);
            if (element != NO_INDEX) {
                std::vector<RuleKey>& keys = sibling_keys_.keys;
                keys.insert(std::upper_bound(keys.begin(), keys.end(), ELEMENT_KEY | element), ELEMENT_KEY | element);
            }
            sibling_known_ = at;
        }
        return &sibling_keys_;
    }

    // Whether element `node` has an attribute of name number `name` (below present_'s size),
    // found once per element and name.
    bool has_attribute(std::uint32_t node, std::uint32_t name) {
        const std::uint32_t stamp = node + 1;
        std::uint32_t& seen = present_stamp_.data()[name];
        std::uint8_t& present = present_.data()[name];
        if (seen != stamp) {
            seen = stamp;
            present = engine_.attribute_record(page_, node, name) ? 1 : 0;
        }
        return present != 0;
    }

    // The refusal or failure of a rule's result code (one that stops the styling).
    static_assert((E_MATCH_UNSET & 0x80000000u) != 0, "a refusal stops as a result code does");
    static qf::ConvResult<void> rule_failure(std::uint32_t code) {
        if (code == E_MATCH_UNSET) return qf::refuse("FUN_10075270", "the candidate flag [ESP+0x24] read before it is written");
        return qf::fail_code(code);
    }

    // The rules of each sheet of the chain that name the element, then its universal rules:
    // 0, or the result code that stops the styling (see rule_failure).
    std::uint32_t match_rules(std::uint32_t node) {
        const std::uint32_t element = engine_.element_number(page_, node);
        const RuleStore& store = engine_.store;
        for (const std::uint32_t s : sheets_) {
            const Sheet& sheet = engine_.sheets_[s];
            if (engine_.rule_index_on_) {
                if (element != NO_INDEX && element < sheet.name_count)
                    if (const std::uint32_t code = visit_indexed(engine_.rule_index_.chain(s, element), node); code != 0)
                        return code;
                if (const std::uint32_t code = visit_indexed(engine_.rule_index_.chain(s, NO_INDEX), node); code != 0)
                    return code;
                continue;
            }
            if (element != NO_INDEX && element < sheet.name_count && sheet.chain_base + element < store.chain_heads.size())
                if (const std::uint32_t code = visit_chain(store.chain_heads[sheet.chain_base + element], node); code != 0)
                    return code;
            if (const std::uint32_t code = visit_chain(sheet.universal, node); code != 0) return code;
        }
        return 0;
    }

    // The keys of an element that nothing asks for.
    static inline const ElementKeys NO_KEYS{};

    // Every rule of one chain in order.
    std::uint32_t visit_chain(std::uint32_t head, std::uint32_t node) {
        const RuleStore& store = engine_.store;
        std::uint32_t limit = static_cast<std::uint32_t>(store.rules.size());
        for (std::uint32_t r = head; r < store.rules.size() && limit-- > 0; r = store.rules[r].next)
            if (const std::uint32_t code = try_rule(r, node); code != 0) return code;
        return 0;
    }

    // The rules an element matched in a chain that its own keys answer (keys_answer), kept for
    // the elements of the same keys after it: `keys` of segment_keys_ from `keys_from`, the
    // matched list in segment_entries_ from `first` (rules and runs, as matched_ holds them).
    // An element whose segment is found takes it whole, as one entry of matched_ (RUN_MARK and
    // a number of buffers_.runs whose chain is none). Segments are made while they are found
    // often enough, as memos are, and while what they hold stays within a share of the page
    // and its rules.
    struct Segment {
        const ChainIndex* chain = nullptr;
        std::uint32_t keys_from = 0;
        std::uint32_t keys_count = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t number = 0;  // in buffers_.runs
        std::uint32_t next = NO_INDEX;  // the next segment of the same hash
    };
    static std::uint64_t segment_hash(const ChainIndex& chain, std::span<const RuleKey> keys) {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(&chain) * 0x9E3779B97F4A7C15u;
        for (const RuleKey k : keys) h = (h ^ k) * 0xC2B2AE3D27D4EB4Fu;
        return h ^ (h >> 31);
    }
    const Segment* find_segment(const ChainIndex& chain, std::uint64_t hash) const {
        const auto at = segment_at_.find(hash);
        for (std::uint32_t n = at == segment_at_.end() ? NO_INDEX : at->second; n != NO_INDEX; n = segments_[n].next) {
            const Segment& s = segments_[n];
            if (s.chain == &chain && s.keys_count == keys_.keys.size() &&
                std::equal(keys_.keys.begin(), keys_.keys.end(), segment_keys_.begin() + s.keys_from))
                return &s;
        }
        return nullptr;
    }
    bool may_make_segment(std::size_t entries) const {
        if (segment_hits_ * 8 < segments_.size() && segments_.size() >= MEMO_TRIAL) return false;
        return segment_entries_.size() + segment_keys_.size() + entries + keys_.keys.size() <= segment_room_;
    }
    void make_segment(const ChainIndex& chain, std::uint64_t hash, std::size_t from) {
        Segment s;
        s.chain = &chain;
        s.keys_from = static_cast<std::uint32_t>(segment_keys_.size());
        s.keys_count = static_cast<std::uint32_t>(keys_.keys.size());
        segment_keys_.insert(segment_keys_.end(), keys_.keys.begin(), keys_.keys.end());
        s.first = static_cast<std::uint32_t>(segment_entries_.size());
        s.count = static_cast<std::uint32_t>(matched_.size() - from);
        const auto matched_from = matched_.begin() + static_cast<std::ptrdiff_t>(from);
        segment_entries_.insert(segment_entries_.end(), matched_from, matched_.end());
        s.number = static_cast<std::uint32_t>(buffers_.runs.size());
        buffers_.runs.emplace_back(nullptr, static_cast<std::uint32_t>(segments_.size()));
        const auto [at, added] = segment_at_.try_emplace(hash, static_cast<std::uint32_t>(segments_.size()));
        if (!added) {
            s.next = at->second;
            at->second = static_cast<std::uint32_t>(segments_.size());
        }
        segments_.push_back(s);
        matched_.resize(from);
        if (s.count != 0) matched_.push_back(RUN_MARK | s.number);
    }

    // The rules of an indexed chain in order: those that the keys of the element, of its
    // previous element sibling and of its ancestors may match, and those without key.
    std::uint32_t visit_indexed(const ChainIndex& chain, std::uint32_t node) {
        if (!chain.keys_answer || !defer_ || chain.keyed.empty()) return visit_candidates(chain, node);
        know_keys(node);
        const std::uint64_t hash = segment_hash(chain, keys_.keys);
        if (const Segment* s = find_segment(chain, hash)) {
            ++segment_hits_;
            if (s->count != 0) matched_.push_back(RUN_MARK | s->number);
            return 0;
        }
        const std::size_t from = matched_.size();
        // Rules answered by keys answer no result code.
        if (const std::uint32_t code = visit_candidates(chain, node); code != 0) return code;
        if (may_make_segment(matched_.size() - from)) make_segment(chain, hash, from);
        return 0;
    }

    std::uint32_t visit_candidates(const ChainIndex& chain, std::uint32_t node) {
        std::span<const std::uint32_t> positions = chain.open();
        if (!chain.keyed.empty()) {
            // A chain of rules keyed only on siblings and ancestors asks nothing of the element.
            if (chain.own_keys) know_keys(node);
            const ElementKeys* sibling = chain.sibling_from != chain.ancestors_from ? know_sibling_keys(node) : nullptr;
            RuleIndex::candidates(chain, chain.own_keys ? keys_ : NO_KEYS, sibling, ancestors_, candidates_,
                                  buffers_.candidate_marks);
            positions = candidates_;
        }
        // The positions are those of the chain's rules (as the index made them), and of their
        // gates, which stand for try_rule's first steps and more: a rule that matches every
        // element of the chain, or every element that has its keys, is matched at once, without
        // a test, and one that tests an attribute first is passed over by an element without it.
        // (The rules of the index may apply: none starts with a pseudo-element or a pseudo-class
        // other than the first, which try_rule passes over.) A rule's run matches where it does.
        const std::uint32_t* rules = chain.lists.data();
        const ChainIndex::RuleGate* gates = chain.gates.data();
        for (const std::uint32_t p : positions) {
            const ChainIndex::RuleGate& g = gates[p];
            if (g.gate == ChainIndex::Gate::ALWAYS || g.gate == ChainIndex::Gate::KEYS) {
                matched_at(chain, p);
                continue;
            }
            if (g.gate == ChainIndex::Gate::ATTRIBUTE && g.name < present_.size() && !has_attribute(node, g.name))
                continue;
            const std::uint32_t code = engine_.match_rule(rules[p], page_, node);
            // E_MATCH_UNSET has the top bit too.
            if ((code & 0x80000000u) != 0) return code;
            if (code == 0) matched_at(chain, p);
        }
        return 0;
    }

    // Applies rule `r` when it matches, for the walk without the index: a rule whose subject
    // starts with a pseudo-element, a pseudo-class other than the first, or an attribute the
    // element lacks is passed over without testing; every other rule is tested as it stands.
    // Answers 0, or the result code that stops the styling.
    std::uint32_t try_rule(std::uint32_t r, std::uint32_t node) {
        const RuleStore& store = engine_.store;
        const Rule& rule = store.rules[r];
        // The records are read through their data, past the tests of each index made here.
        if (rule.last_simple < store.simples.size()) {
            const SimpleSelector& subject = store.simples.data()[rule.last_simple];
            if (subject.condition_count > 0 && subject.first_condition < store.conditions.size()) {
                const Condition& first = store.conditions.data()[subject.first_condition];
                if (first.kind == CONDITION_PSEUDO_ELEMENT) return 0;
                if (first.kind == CONDITION_PSEUDO_CLASS && first.code != 1) return 0;
                if (first.kind == CONDITION_ATTRIBUTE && first.name < present_.size() && !has_attribute(node, first.name))
                    return 0;
            }
        }
        return run_rule(r, node);
    }

    // Matches rule `r` (deferred) or applies it where it matches: 0, or the result code that
    // stops the styling.
    std::uint32_t run_rule(std::uint32_t r, std::uint32_t node) {
        std::uint32_t code = 0;
        if (defer_) {
            code = engine_.match_rule(r, page_, node);
            if (code == 0) matched_.push_back(r);
        } else {
            code = engine_.apply_rule(r, page_, node);
        }
        // E_MATCH_UNSET has the top bit too.
        return (code & 0x80000000u) != 0 ? code : 0;
    }

    // The inherited slots that nothing set take the parent element's values.
    qf::ConvResult<void> inherit(std::uint32_t node) {
        const std::uint32_t parent = page_.nodes[node].parent;
        if (parent == dom::NONE || records_[parent].styled != 1) return {};
        const StyleEntry* entry = engine_.styles.find(records_[parent].handle);
        if (entry == nullptr) return qf::fail_code(E_BAD_PARENT_HANDLE);
        if (engine_.parent_area.slot_count != SLOT_COUNT) return qf::fail_code(E_BAD_SLOT_COUNT);
        props::DeclarationContext& c = engine_.context;
        const ComputedStyle& p = entry->style;
        // The runs lie inside the arrays (checked where they are made), so the walk reads them
        // without a test per access.
        const std::int32_t* origins = c.origins.data();
        std::uint32_t* kinds = c.kinds.data();
        std::uint8_t* values = c.values.data();
        const std::uint32_t* parent_kinds = p.kinds.data();
        const std::uint8_t* parent_values = p.values.data();
        // A run the element set none of (the usual case) is told by one comparison of its
        // origin words with zeros, not by a test per slot.
        static constexpr std::array<std::int32_t, SLOT_COUNT> UNSET{};
        for (const InheritedRun& run : INHERITED_RUNS) {
            if (std::memcmp(origins + run.first, UNSET.data(), run.count * sizeof(std::int32_t)) == 0) {
                std::memcpy(kinds + run.first, parent_kinds + run.first, run.count * sizeof(std::uint32_t));
                std::memcpy(values + run.place, parent_values + run.place, run.size);
                continue;
            }
            const std::uint32_t end = std::uint32_t{run.first} + run.count;
            for (std::uint32_t s = run.first; s < end; ++s) {
                if (origins[s] != 0) continue;
                kinds[s] = parent_kinds[s];
                std::memcpy(values + SLOT_PLACES.data()[s], parent_values + SLOT_PLACES.data()[s], SLOT_WIDTHS.data()[s]);
            }
        }
        const std::uint32_t display = word_at(c.values, slot::DISPLAY);
        const auto copy = [&](std::uint32_t s) {
            c.kinds[s] = p.kinds[s];
            std::memcpy(c.values.data() + SLOT_PLACES[s], p.values.data() + SLOT_PLACES[s], SLOT_WIDTHS[s]);
        };
        if (c.origins[slot::BACKGROUND_COLOR] == 0 && display == 1 && word_at(p.values, slot::DISPLAY) == 1)
            copy(slot::BACKGROUND_COLOR);
        if (c.origins[slot::TEXT_ALIGN] == 0 && !(display >= 9 && display <= 16)) copy(slot::TEXT_ALIGN);
        if (c.origins[slot::FONT_SIZE] == 0) {
            const std::uint32_t k = p.kinds[slot::FONT_SIZE];
            const std::uint32_t type = word_at(p.values, slot::FONT_SIZE);
            if ((k == kind::NUMBER && (type == 3 || type == 4)) || (k == kind::SIZE_WORD && (type == 18 || type == 19)))
                put_percent(c, slot::FONT_SIZE, 100);
            else
                copy(slot::FONT_SIZE);
        }
        return {};
    }

    // The element's attributes in stored order, each through its handler of PRESENTATIONAL.
    qf::ConvResult<void> present_attributes(std::uint32_t node, Presentation& presentation) {
        for (const dom::Attribute& a : dom::attributes_of(page_, node)) {
            const auto handler = std::find_if(PRESENTATIONAL.begin(), PRESENTATIONAL.end(),
                                              [&](const PresentationalAttribute& h) { return h.code == a.code; });
            if (handler == PRESENTATIONAL.end()) continue;
            if (auto r = handler->handle(presentation, a, as_chars(page_.bytes(a.value))); !r) return r;
        }
        return {};
    }

    // A table's `border` (when not 0) on the sides its `frame` names.
    static void border_table(Presentation& p) {
        if (p.tag != dom::TAG_TABLE || !p.table_border || *p.table_border == 0) return;
        props::DeclarationContext& c = p.rules.context;
        const std::uint32_t width = *p.table_border;
        const std::uint32_t sides = frame_sides(p.frame);
        for (std::uint32_t side = 0; side < 4; ++side) {
            if ((sides >> side & 1) == 0) continue;
            p.write(slot::BORDER_TOP_WIDTH + side, [&] { put_pixels(c, slot::BORDER_TOP_WIDTH + side, width); });
            p.write(slot::BORDER_TOP_STYLE + side, [&] { put_word(c, slot::BORDER_TOP_STYLE + side, kind::BORDER_STYLE, 4); });
        }
    }

    RuleEngine& engine_;
    const dom::Builder& page_;
    std::span<NodeStyle> records_;
    // The engine's page buffers (see RuleEngine::PageBuffers).
    std::vector<std::uint32_t>& sheets_;
    std::vector<std::uint32_t>& present_stamp_;
    std::vector<std::uint8_t>& present_;
    ElementKeys& keys_;
    ElementKeys& sibling_keys_;
    std::vector<std::uint32_t>& candidates_;
    AncestorKeys& ancestors_;
    std::vector<std::uint32_t>& matched_;
    RuleEngine::PageBuffers& buffers_;
    // How big the store's lists of selector and declaration records were when the memos began.
    std::array<std::size_t, 5> store_sizes_{};
    // The elements whose style a memo gave; the memos a page makes before it may stop.
    std::size_t memo_hits_ = 0;
    static constexpr std::size_t MEMO_TRIAL = 64;
    // The element being styled has its matching rules gathered in matched_, not applied.
    bool defer_ = false;
    // The element styled last when a memo gave its style, and the memo's rules.
    std::uint32_t settle_node_ = dom::NONE;
    std::uint32_t settle_first_ = 0;
    std::uint32_t settle_count_ = 0;
    std::uint32_t keys_known_ = dom::NONE;     // the element keys_ are of
    std::uint32_t sibling_known_ = dom::NONE;  // the element sibling_keys_ are of
    bool track_ancestors_ = false;          // some rule is keyed on what an ancestor has
    std::vector<Segment> segments_;
    std::vector<RuleKey> segment_keys_;
    std::vector<std::uint32_t> segment_entries_;
    std::unordered_map<std::uint64_t, std::uint32_t> segment_at_;  // the last segment of each hash
    std::size_t segment_hits_ = 0;
    std::size_t segment_room_ = 0;  // the most entries and keys that segments hold
};

qf::ConvResult<void> RuleEngine::style_page(const dom::Builder& page, std::span<NodeStyle> records) {
    if (records.size() < page.nodes.size()) qf::internal_error("a style record for every node");
    std::fill(records.begin(), records.end(), NodeStyle{});
    if (page.nodes.size() <= dom::HEAD_BODY) return {};
    PageStyler styler(*this, page, records);

    // Depth first in document order, each node before its children, over the parent links.
    // The depths of the root's ancestors first; each element gets its own before it is styled
    // (its parent is the root, above it, or an element styled before it).
    const std::uint32_t root = dom::HEAD_BODY;
    start_ancestor_walks(page.nodes.size());
    struct Forget {
        RuleEngine& engine;
        explicit Forget(RuleEngine& e) : engine(e) {}
        Forget(const Forget&) = delete;
        Forget& operator=(const Forget&) = delete;
        ~Forget() { engine.forget_ancestor_walks(); }
    } forget{*this};
    {
        std::vector<std::uint32_t>& above = page_buffers_.above;
        above.clear();
        for (std::uint32_t a = root; a != dom::NONE && above.size() < page.nodes.size(); a = page.nodes[a].parent)
            above.push_back(a);
        for (std::size_t i = 0; i < above.size(); ++i)
            depths_[above[i]] = static_cast<std::uint32_t>(above.size() - 1 - i);
        for (std::size_t i = above.size(); i-- > 1;)
            if (page.nodes[above[i]].payload.is_element()) styler.enter(above[i]);
    }
    std::uint32_t at = root;
    std::size_t steps = 0;
    while (true) {
        if (++steps > page.nodes.size()) return qf::fail_code(qf::E_FAIL_STATE);
        const dom::Node& n = page.nodes[at];
        if (n.payload.is_element()) {
            if (at != root && n.parent < depths_.size() && depths_[n.parent] != NO_INDEX)
                depths_[at] = depths_[n.parent] + 1;
            if (auto r = styler.style_element(at); !r) return r;
            if (n.first_child != dom::NONE) {
                styler.enter(at);
                at = n.first_child;
                continue;
            }
        }
        while (at != root && page.nodes[at].next_sibling == dom::NONE) {
            at = page.nodes[at].parent;
            styler.leave();
        }
        if (at == root) break;
        at = page.nodes[at].next_sibling;
    }
    return {};
}

}  // namespace quorbel::css
