/*
 * Routes the start or end of an element to the code that pushes or ends its style level. For a
 * start it finds the computed style, reads the generic font families and looks for an `href`,
 * records the tag in the walk and then lets the display code choose the start. An end goes
 * straight on without a style, except for `br`, whose display decides whether it has a level at
 * all. Finding a style also moves it into the engine's parent area, and reading the families moves
 * the stream's position, so a call changes more than the builder and the walk.
 */
#include "streams/element_style.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dom/names.hpp"
#include "props.hpp"
#include "quorbel_format/bytes.hpp"
#include "streams/character.hpp"
#include "streams/element_end.hpp"
#include "streams/element_start.hpp"
#include "streams/records.hpp"
#include "streams/values.hpp"

namespace quorbel::streams {

namespace {

namespace k = css::kind;
namespace qf = quorbel_format;

constexpr std::uint32_t TAG_BR = 16;

constexpr std::size_t TAG_KINDS = dom::TAG_NAMES.size() + 1;  // code 0, an unknown name, too

// Each name must occur in the tag name table and be listed once; the count check below stops the
// build otherwise.
constexpr std::array<std::string_view, 63> HANDLED_TAGS = {
    "a",      "abbr",  "acronym", "address", "b",   "basefont", "big",    "blockquote", "body",   "br",
    "caption", "center", "cite",   "code",    "col", "colgroup", "dd",     "del",        "dfn",    "dir",
    "div",    "dl",    "dt",      "em",      "font", "h1",      "h2",     "h3",         "h4",     "h5",
    "h6",     "hr",    "i",       "image",   "img", "ins",      "kbd",    "li",         "menu",   "ol",
    "p",      "pre",   "q",       "s",       "samp", "select",  "small",  "span",       "strike", "strong",
    "sub",    "sup",   "table",   "tbody",   "td",  "tfoot",    "th",     "thead",      "tr",     "tt",
    "u",      "ul",    "var",
};

// Worked out at compile time from the names. A tag's code is its index in the name table plus 1,
// so entry 0 stays false and an unknown name has no handler.
constexpr std::array<bool, TAG_KINDS> STYLE_HANDLERS = [] {
    std::array<bool, TAG_KINDS> handled{};
    for (const std::string_view name : HANDLED_TAGS)
        for (std::size_t code = 1; code < TAG_KINDS; ++code)
            if (dom::TAG_NAMES[code - 1] == name) handled[code] = true;
    return handled;
}();
static_assert(dom::tag_of("br") == TAG_BR);
// A misspelt or repeated name sets no new entry, which would leave 62 handlers for 63 names.
static_assert([] {
    std::size_t n = 0;
    for (const bool handled : STYLE_HANDLERS) n += handled ? 1 : 0;
    return n;
}() == HANDLED_TAGS.size());

// The generic families of a font-family list, each once: all that the formats take of it.
struct GenericFamilies {
    std::array<FamilyItem, 5> items{};
    std::size_t count = 0;

    // Keeps the order of first appearance. Other kinds and repeats are passed over, and so is
    // anything beyond the fifth entry.
    void add(const FamilyItem& item) {
        if (item.kind != k::GENERIC_FAMILY) return;
        for (std::size_t i = 0; i < count; ++i)
            if (items[i].value == item.value) return;
        if (count < items.size()) items[count++] = item;
    }
    // The span points into this object, which must outlive its use; element_style holds it until
    // the chosen start has returned.
    [[nodiscard]] std::span<const FamilyItem> span() const { return {items.data(), count}; }
};

// Reads the font-family list of the style (slot 57 of kind 1: its count and the position of
// its first 12-byte item in stream A); the stream's current position follows the reading.
[[nodiscard]] qf::ConvResult<GenericFamilies> read_families(props::Stream& stream, const css::ComputedStyle& style) {
    GenericFamilies families;
    if (style.kinds[css::slot::FONT_FAMILY] != k::LIST) return families;
    const std::size_t at = css::SLOT_PLACES[css::slot::FONT_FAMILY];
    const std::uint32_t count = qf::get_u32le(style.values, at);
    // Held in 64 bits so that stepping past the 32-bit range can't wrap: after an item at
    // 0xFFFFFFF8 the next position is 0x100000004, which is refused instead of being read as 4.
    std::uint64_t position = qf::get_u32le(style.values, at + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto item = position <= UINT32_MAX
                              ? stream.view(static_cast<std::uint32_t>(position), props::item::FAMILY_SIZE)
                              : std::nullopt;
        if (!item)
            return qf::refuse("FUN_10021a80",
                              "a failed read of the font-family list, met by the original only on the paths of "
                              "FUN_10021d90");
        families.add({qf::get_u32le(*item, props::item::KIND), qf::get_u32le(*item, props::item::FAMILY_VALUE)});
        position += props::item::FAMILY_SIZE;
        // Moved after each item that was read: three items from position 100 leave it at 136. An
        // empty list doesn't touch it.
        stream.current = static_cast<std::uint32_t>(position);
    }
    return families;
}

// The element's style, taken into the engine's parent area; none when it is not valid.
[[nodiscard]] const css::ComputedStyle* style_of(css::RuleEngine& engine, std::span<const css::NodeStyle> styles,
                                                 std::uint32_t element) {
    // All the checks come before the style is taken, so an element that fails one leaves the
    // parent area unchanged. The pointer returned leads into the engine's store and is good only
    // as long as that entry is.
    if (element >= styles.size() || styles[element].styled == 0) return nullptr;
    if (engine.parent_area.slot_count != css::SLOT_COUNT) return nullptr;
    const css::StyleEntry* entry = engine.styles.find(styles[element].handle);
    if (entry == nullptr) return nullptr;
    engine.take_parent_style(styles[element].handle);
    return &entry->style;
}

}  // namespace

// The bound is tested first, so a code beyond the table answers false and is not looked up.
bool has_style_handler(std::uint32_t tag) { return tag < STYLE_HANDLERS.size() && STYLE_HANDLERS[tag]; }

qf::ConvResult<void> element_style(conv::PageWalkState& walk, css::builder::DocumentBuilder& builder,
                                   css::RuleEngine& engine, const dom::Builder& page,
                                   std::span<const css::NodeStyle> styles, std::uint32_t element, std::uint32_t tag,
                                   bool end) {
    // The tag is handed over as an argument here, and the walk's own tag is not updated on this
    // path.
    if (end && tag != TAG_BR) return element_end(walk, builder, tag);

    const css::ComputedStyle* style = element < page.nodes.size() ? style_of(engine, styles, element) : nullptr;
    if (style == nullptr) return unestablished();
    const auto families = read_families(engine.context.a, *style);
    if (!families) return tl::unexpected(families.error());
    const bool has_href = dom::find_attribute(page, element, dom::ATTRIBUTE_HREF, "href").has_value();

    // A style without a display value gives 0, which matches no case below and ends in the plain
    // start.
    const std::uint32_t display =
        style->kinds[css::slot::DISPLAY] == k::DISPLAY ? slot_word(*style, css::slot::DISPLAY) : 0;
    // Holds for start and end alike: an inline `br` pushes nothing at its start, so its end must
    // not pop anything either.
    if (tag == TAG_BR && display == DISPLAY_INLINE) return {};

    // Must precede the starts, which read the tag from the walk for links, rules, captions and the
    // suppression of margins.
    walk.tag = tag;
    if (end) return element_end(walk, builder, tag);
    switch (display) {
    case DISPLAY_INLINE: return inline_start(walk, builder, *style, families->span(), has_href);
    case DISPLAY_BLOCK:
    case DISPLAY_LIST_ITEM:
    case DISPLAY_CAPTION: return block_start(walk, builder, *style, families->span(), display);
    case DISPLAY_TABLE: return table_part_start(walk, builder, *style, families->span(), display);
    default:
        if (display >= DISPLAY_ROW_GROUP && display <= DISPLAY_CELL)
            return table_part_start(walk, builder, *style, families->span(), display);
        // Display codes without a start of their own still push a level, so that the element's end
        // finds one to pop.
        return plain_start(builder);
    }
}

}  // namespace quorbel::streams
