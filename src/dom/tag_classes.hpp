#pragma once
// The classes of tags that the tree construction works with: which start tags open inline
// elements, which elements are re-created after a block closes, which count as blocks, and so
// on. Shared by the construction rules and by the page tree, which keeps per node the nearest
// block and the nearest element that is not re-created at or above it.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "dom/names.hpp"

namespace quorbel::dom {

// What the rules know of each tag code (0 to 113).
enum TagClass : std::uint16_t {
    INLINE = 1 << 0,       // start tags that open an inline element
    REOPENABLE = 1 << 1,   // inline elements re-created after a block closes
    BLOCK_START = 1 << 2,  // start tags placed as blocks
    BLOCK = 1 << 3,        // what counts as the current block
    VOID = 1 << 4,         // appended without becoming current
    NO_NODE = 1 << 5,      // start tags that make no node
    HEADING = 1 << 6,      // h1 to h6
    CONTAINER = 1 << 7,    // where every new block stops looking for its place
};

using ClassTable = std::array<std::uint16_t, TAG_NAMES.size() + 1>;

consteval void mark_classes(ClassTable& table, std::initializer_list<std::string_view> names, std::uint16_t bits) {
    for (const std::string_view name : names) table[tag_of(name)] |= bits;
}

consteval ClassTable make_classes() {
    ClassTable t{};
    t[0] = NO_NODE;  // every unknown tag
    mark_classes(t, {"abbr", "acronym", "b",      "basefont", "bdo", "big", "cite", "code", "del", "dfn",
             "em",   "font",    "i",      "ins",      "kbd", "q",   "s",    "samp", "small", "span",
             "strike", "strong", "sub",   "sup",      "tt",  "u",   "var",  "xmp"},
         INLINE | REOPENABLE);
    mark_classes(t, {"select"}, INLINE);
    mark_classes(t, {"a"}, REOPENABLE);
    mark_classes(t, {"address", "blockquote", "center", "dd", "dir", "div", "dl", "dt", "hr", "li", "listing", "menu",
             "ol", "p", "pre", "ul"},
         BLOCK_START);
    mark_classes(t, {"h1", "h2", "h3", "h4", "h5", "h6"}, BLOCK_START | BLOCK | HEADING);
    mark_classes(t, {"address", "blockquote", "body", "caption", "center", "dd", "dir", "div", "dl", "dt", "li",
             "listing", "menu", "ol", "p", "pre", "td", "th", "ul"},
         BLOCK);
    mark_classes(t, {"blockquote", "body", "caption", "center", "dir", "div", "dl", "listing", "menu", "ol", "pre", "td",
             "th", "ul"},
         CONTAINER);
    mark_classes(t, {"br", "image", "img", "input"}, VOID);
    mark_classes(t, {"applet", "bgsound", "blink", "button", "embed", "fieldset", "form", "head", "html", "iframe",
             "ilayer", "isindex", "keygen", "label", "layer", "legend", "marquee", "multicol", "nobr", "noembed",
             "nolayer", "noscript", "object", "optgroup", "param", "plaintext", "rt", "ruby", "spacer",
             "textarea", "wbr", "_saved_from_url"},
         NO_NODE);
    return t;
}

inline constexpr ClassTable CLASSES = make_classes();

// The classes of a tag code; none for the text pseudo-codes.
[[nodiscard]] constexpr std::uint16_t classes(std::uint32_t tag) { return tag < CLASSES.size() ? CLASSES[tag] : 0; }

// The tags whose end tag searches the elements above `current` for one of its kind (the
// inline set, `a` and `option`, and the block start set), each with a bit of its own; 0 for
// every other tag and the text pseudo-codes.
using EndTagBits = std::array<std::uint64_t, TAG_NAMES.size() + 1>;

consteval EndTagBits make_end_tag_bits() {
    EndTagBits bits{};
    std::uint64_t next = 1;
    for (std::uint32_t tag = 1; tag < bits.size(); ++tag) {
        if ((CLASSES[tag] & (INLINE | BLOCK_START)) != 0 || tag == tag_of("a") || tag == tag_of("option")) {
            if (next == 0) throw "more than 64 tags";  // a compile-time error
            bits[tag] = next;
            next <<= 1;
        }
    }
    return bits;
}

inline constexpr EndTagBits END_TAG_BITS = make_end_tag_bits();

[[nodiscard]] constexpr std::uint64_t end_tag_bit(std::uint32_t tag) {
    return tag < END_TAG_BITS.size() ? END_TAG_BITS[tag] : 0;
}

// Whether an element of this tag is re-created after a block closes (text pseudo-codes: no).
[[nodiscard]] constexpr bool reopenable(std::uint32_t tag) { return (classes(tag) & REOPENABLE) != 0; }
// Whether a node of this tag counts as the current block (text pseudo-codes: no).
[[nodiscard]] constexpr bool block_level(std::uint32_t tag) { return (classes(tag) & BLOCK) != 0; }

}  // namespace quorbel::dom
