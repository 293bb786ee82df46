#pragma once
// The page tree: an arena of nodes linked by 32-bit node numbers, owned by a `Builder` that
// also holds the state the tree construction works on and the page's charset.
//
// Storage: nodes, attribute records and characters live in a few arena vectors of the builder;
// a node refers to its attributes (a chain of records) or characters (a range of an arena) by
// number, so making a node costs no allocation of its own. Nodes are only ever appended: a
// node's number is its index and never changes. Every view the builder hands out (bytes of
// a name or value, characters of a text node) stays valid until the builder is next changed.
//
// Text-store bookkeeping: every text node and attribute value also records the offsets that
// the reference converter's text store gives its text (8-byte header per chunk), because later
// stages reproduce those offsets.

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "charset/names.hpp"
#include "dom/names.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::dom {

// No node (and no chunk): node numbers and text-store offsets never take this value.
inline constexpr std::uint32_t NONE = 0xFFFFFFFFu;
// The tag a text node compares as: unequal to every element's tag code.
inline constexpr std::uint32_t TEXT_8BIT = 0x80000001u;
inline constexpr std::uint32_t TEXT_WIDE = 0x80000002u;

// The most nodes one page makes (the eight fixed heads included). Re-opened inline elements
// can multiply a few hundred bytes of markup into many nodes; a page that reaches this ends
// with E_FAIL_STATE and falls back like any other failed page.
inline constexpr std::uint32_t NODE_LIMIT = 16'777'216;
// The most steps the construction's walks over parent and sibling links may take on one page;
// reaching it ends the page with E_FAIL_STATE. Real pages stay far below it; markup that nests
// deep and then repeats end tags that climb the whole nesting would otherwise take hours.
inline constexpr std::uint64_t WALK_LIMIT = std::uint64_t{1} << 32;

// An IANA MIBenum number; 0 for a page read as 8-bit bytes.
using CharsetMib = charset::CharsetMib;

// A range of bytes in `Builder::strings`.
struct ByteRange {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// One attribute of an element.
struct Attribute {
    ByteRange name;   // the name as written, kept only for an unknown name (code 0)
    ByteRange value;  // the value as UTF-8 after reference decoding; empty without a value
    std::uint32_t first_chunk = NONE;
    std::uint32_t last_chunk = NONE;
    std::uint32_t value_bytes = 0;
    std::uint32_t last_chunk_bytes = 0;
    std::uint32_t code = 0;     // the 1-based row of ATTRIBUTE_NAMES, 0 for an unknown name
    std::uint32_t next = NONE;  // the next record of the element's list (storage only)
};

// What a node holds: an element (tag code and attributes) or text (8-bit or wide characters).
struct Payload {
    std::uint32_t tag = 0;      // the tag code, or TEXT_8BIT / TEXT_WIDE
    std::uint32_t first = NONE; // element: first attribute record; text: first character in its arena
    std::uint32_t size = 0;     // element: number of attributes; text: number of characters

    [[nodiscard]] bool is_text() const { return tag == TEXT_8BIT || tag == TEXT_WIDE; }
    [[nodiscard]] bool is_element() const { return !is_text(); }
};

// Kept by the builder for the construction's searches upwards (storage only, not part of the
// page): the first node at or above an element that counts as a block, and the first that is
// not a re-openable inline element; NONE when the search would run off the top. The builder
// keeps these records exact through every append, wrap and move, so that a search is one
// look-up instead of a climb over the chains of re-opened inline copies that pages with inline
// elements left open pile up. Only elements have them: the searches start at the insertion
// point or at a parent, which are always elements.
struct SearchRecords {
    std::uint32_t block_above = NONE;
    std::uint32_t base_above = NONE;
    // The elements that end tags search for (one bit per tag, see `end_tag_bit`) among this
    // element and the nodes above it up to the nearest table or body (not included; none for
    // a table or body itself): an end tag whose bit is missing here would climb from this
    // element to that table or body, or off the top, without finding its element.
    std::uint64_t open_tags = 0;
};

// Where a text node's characters lie in the reference converter's text store: its first and
// last chunk and the bytes of its last chunk (the text's own bytes follow from its characters:
// one a character for 8-bit text, four for wide text).
struct TextChunks {
    std::uint32_t first_chunk = NONE;
    std::uint32_t last_chunk = NONE;
    std::uint32_t last_chunk_bytes = 0;
};

struct Node {
    Payload payload;
    std::uint32_t parent = NONE;
    std::uint32_t first_child = NONE;
    std::uint32_t last_child = NONE;
    std::uint32_t previous_sibling = NONE;
    std::uint32_t next_sibling = NONE;

    // The records of an element and the chunks of a text node share their room: a node is
    // one or the other for its whole life. Each is read only through the accessor of its kind.
    [[nodiscard]] const SearchRecords& records() const {
        if (!payload.is_element()) kind_fault();
        return kind_.records;
    }
    [[nodiscard]] SearchRecords& records() {
        if (!payload.is_element()) kind_fault();
        return kind_.records;
    }
    [[nodiscard]] const TextChunks& chunks() const {
        if (!payload.is_text()) kind_fault();
        return kind_.chunks;
    }
    [[nodiscard]] TextChunks& chunks() {
        if (!payload.is_text()) kind_fault();
        return kind_.chunks;
    }
    // The bytes of a text node's characters in the text store.
    [[nodiscard]] std::uint32_t text_bytes() const {
        if (!payload.is_text()) kind_fault();
        return payload.tag == TEXT_WIDE ? 4 * payload.size : payload.size;  // the store bounds both
    }
    // Makes the node's room that of its kind, fresh: called when the payload is set.
    void fresh_kind() {
        if (payload.is_text()) {
            kind_.chunks = TextChunks{};
        } else {
            kind_.records = SearchRecords{};
        }
    }

private:
    [[noreturn]] static void kind_fault();
    union Kind {
        Kind() : records() {}
        SearchRecords records;
        TextChunks chunks;
    } kind_;
};
// Pages of many small elements hold one of these for every element and text.
static_assert(sizeof(Node) <= 48 && std::is_trivially_copyable_v<Node>);

// Where new content went before a caption or cell began.
struct SavedContext {
    std::uint32_t current = NONE;
    std::uint32_t current_block = NONE;
    std::uint32_t current_block_tag = 0;
    std::uint32_t open_anchor = NONE;
    std::uint32_t open_option = NONE;
    friend bool operator==(const SavedContext&, const SavedContext&) = default;
};

// The state of the table being read. `state`: 0 outside a table, 1 in a table, 2 in a caption,
// 3 in a column group, 4 in a row group, 5 in a row, 6 in a cell.
struct TableState {
    std::uint32_t state = 0;
    std::uint32_t table = NONE;
    std::uint32_t column_group = NONE;
    std::uint32_t row_group_tag = 0;
    std::uint32_t row_group = NONE;
    std::uint32_t row = NONE;
    std::uint32_t cell_tag = 0;
    std::uint32_t cell = NONE;
    friend bool operator==(const TableState&, const TableState&) = default;
};

// What a table started inside a cell keeps of the table around it (13 words).
struct TableContext {
    SavedContext saved_context;
    TableState table_state;
};
static_assert(sizeof(TableContext) == 13 * sizeof(std::uint32_t));

// The limits of one page's tree; tests lower them.
struct BuilderLimits {
    std::uint32_t nodes = NODE_LIMIT;     // at least 8 (the fixed heads)
    std::uint64_t walk_steps = WALK_LIMIT;
};

// `Builder::flags`: some start tag of the page has an `id` attribute.
inline constexpr std::uint32_t PAGE_HAS_IDS = 8;
// Flag of a page that begins with a byte-order mark.
inline constexpr std::uint32_t PAGE_MARKED = 16;

// The fixed list heads, nodes 0 to 7.
inline constexpr std::uint32_t HEAD_TITLE = 0;
inline constexpr std::uint32_t HEAD_META = 1;
inline constexpr std::uint32_t HEAD_BASE = 2;
inline constexpr std::uint32_t HEAD_LINK = 3;
inline constexpr std::uint32_t HEAD_STYLE = 4;
inline constexpr std::uint32_t HEAD_MAP = 5;
inline constexpr std::uint32_t HEAD_FRAMESET = 6;
inline constexpr std::uint32_t HEAD_BODY = 7;

// The page tree and the state of its construction. One builder holds one page (one pass of
// the reader) at a time; reset() makes it ready for the next one. It is not shared between
// threads.
struct Builder {
    // An empty page: the eight fixed heads (title, meta, base, link, style, map, frameset,
    // body) as nodes 0 to 7, new content going to the body.
    explicit Builder(BuilderLimits limits = {});

    // Makes this builder what Builder(limits) makes, with the same limits, but keeps the
    // memory of its arenas for the next page (up to KEPT_ARENA_BYTES each).
    void reset();
    // Empties the arenas and gives back the memory of those that hold more than
    // KEPT_ARENA_BYTES, as after an unusually large page: the tree is not a page any more
    // until the next reset().
    void trim();
    static constexpr std::size_t KEPT_ARENA_BYTES = std::size_t{2} << 20;

    std::vector<Node> nodes;
    std::uint32_t text_store_end = 0;
    std::vector<TableContext> table_stack;
    std::uint32_t charset_declared = 0;
    CharsetMib declared_charset = 0;
    std::array<std::uint32_t, 8> list_heads{0, 1, 2, 3, 4, 5, 6, 7};
    // Elements filed under each of the first seven heads; in the eighth word, every other
    // element the page made (start tags outside the heads but area and frame, implicit table
    // elements, re-opened copies).
    std::array<std::uint32_t, 8> list_counts{};
    // Bit 1: a second pass is allowed; bit 2: a <meta> charset was recorded; bit 3
    // (PAGE_HAS_IDS): some start tag has an `id` attribute; bit 4 (PAGE_MARKED): the page
    // begins with a byte-order mark.
    std::uint32_t flags = 0;
    CharsetMib page_charset = 0;
    // The page has no byte-order mark and was read as UTF-8 for its bytes (charset::choose_charset
    // found it UTF-8, or it declares UTF-8 and its bytes are UTF-8 throughout).
    bool utf8_found = false;
    // Of a page found UTF-8: whether it declares nothing (not even UTF-8), and its bytes that
    // form no character, each read as U+FFFD.
    bool utf8_undeclared = false;
    std::uint64_t utf8_strays = 0;
    // The charset the page's head declares when the program cannot read it (as written): the
    // page is read as one that declares nothing.
    std::optional<std::string> unreadable_charset;
    std::uint32_t raw_tag = 0;
    std::uint32_t raw_open = 0;
    std::uint32_t raw_parent = NONE;
    std::uint32_t last_tag = 0;
    std::uint32_t last_node = NONE;
    std::uint32_t attribute_code = 0;
    std::uint32_t attribute_index = NONE;  // in last_node's attribute list
    // The last records of the attribute lists that can still grow (see `add_attribute`): the
    // list of the element that received an attribute last, and the body's.
    std::uint32_t growing_list = NONE;
    std::uint32_t growing_list_last = NONE;
    std::uint32_t body_list_last = NONE;
    bool text_wide = false;
    std::uint32_t open_text = NONE;
    std::uint32_t open_map = NONE;
    std::uint32_t open_frameset = NONE;
    std::uint32_t current = HEAD_BODY;
    std::uint32_t current_block = HEAD_BODY;
    std::uint32_t current_block_tag = TAG_BODY;
    std::uint32_t open_anchor = NONE;
    std::uint32_t open_option = NONE;
    SavedContext saved_context;
    TableState table_state;

    // Storage arenas (see the file comment).
    std::vector<Attribute> attributes;
    std::vector<std::uint8_t> strings;           // attribute names and values
    std::vector<std::uint8_t> characters_8bit;   // characters of 8-bit text nodes
    std::vector<std::uint32_t> characters_wide;  // characters of wide text nodes
    BuilderLimits limits;
    std::uint64_t walk_steps = 0;                // taken so far, against limits.walk_steps

    // Makes room for the tree of a page of `bytes` bytes (a hint: the arenas still grow as
    // needed), so that a reader does not copy the arenas as they grow.
    void reserve_for_page(std::size_t bytes);
    // The same for the page `text` (16-bit units when `wide`), its nodes counted about from its
    // markup: an element for each start tag and a text node for each run of text before a tag
    // or at the end. A page of many small elements has its nodes made at once, where growing
    // the arena by doubling held the old and the new arena together, three times the nodes the
    // page made.
    void reserve_for_page(quorbel_format::ByteView text, bool wide);
    // Makes room for the tree of a page of `bytes` bytes and `node_count` nodes (at most the
    // node limit): the arenas of both forms above.
    void reserve_arenas(std::size_t bytes, std::size_t node_count);

    // Appends a node under `parent` (as its last child), or detached when `parent` is NONE.
    // The node has no children and fresh text-store bookkeeping. A text payload's characters
    // must already be in their arena. E_FAIL_STATE when the page has reached its node limit.
    [[nodiscard]] quorbel_format::ConvResult<std::uint32_t> append_node(std::uint32_t parent, Payload payload);

    // Appends a copy of element `model` (tag code and attributes, fresh bookkeeping) and puts
    // it in the place of `node`, which becomes its only child. E_FAIL_STATE at the node limit,
    // or when the page has used up its walk steps (see `move_node`).
    [[nodiscard]] quorbel_format::ConvResult<std::uint32_t> wrap_node(std::uint32_t node, std::uint32_t model);

    // The two halves of wrapping a chain built upwards, as the re-creation of the inline
    // elements left open by a closed block builds it: `node` is the top of a chain in which
    // every node holds at most the one node below it. `wrap_chain_top` wraps it like
    // `wrap_node` and sets the records of the new copy, but leaves those of the chain below
    // it as they were; once the chain is complete (or its building has failed), `renew_chain`
    // sets the records of every node below `top` down the chain, one walk step each, before
    // anything reads them. Wrapping copy by copy with `wrap_node` would renew the chain below
    // at every new top (each new element's end tag record), up to once per kind of element.
    // E_FAIL_STATE: from `wrap_chain_top` at the node limit, from `renew_chain` once the page
    // has used up its walk steps (the records are complete even then).
    [[nodiscard]] quorbel_format::ConvResult<std::uint32_t> wrap_chain_top(std::uint32_t node, std::uint32_t model);
    [[nodiscard]] quorbel_format::ConvResult<void> renew_chain(std::uint32_t top);

    // Takes `node` out of its parent's children and appends it as the last child of `parent`.
    // The records of `node` and of the nodes below it whose records this changes are renewed,
    // one walk step for each node looked at below it (as after `wrap_node`); E_FAIL_STATE once
    // the page has used up its steps (the move and the records are complete even then).
    [[nodiscard]] quorbel_format::ConvResult<void> move_node(std::uint32_t node, std::uint32_t parent);

    // Appends a new 8-bit or wide text node holding the characters, with its bookkeeping.
    // E_FAIL_STATE at the node limit or when the text store would pass 0xFFFFFFFF.
    [[nodiscard]] quorbel_format::ConvResult<std::uint32_t> append_text(std::uint32_t parent,
                                                                        std::span<const std::uint8_t> chars);
    [[nodiscard]] quorbel_format::ConvResult<std::uint32_t> append_text(std::uint32_t parent,
                                                                        std::span<const std::uint32_t> chars);
    // Adds characters to the text node made last of its kind (the open text).
    [[nodiscard]] quorbel_format::ConvResult<void> extend_text(std::uint32_t node, std::span<const std::uint8_t> chars);
    [[nodiscard]] quorbel_format::ConvResult<void> extend_text(std::uint32_t node, std::span<const std::uint32_t> chars);

    // Appends an attribute record to element `node` with an empty value; the name is kept only
    // for code 0. Answers the record. The construction adds attributes to the element whose
    // start tag is being read and, from every <body> start tag, to the body: adding to the list
    // of an element other than the body after another element received an attribute is a
    // program fault.
    [[nodiscard]] quorbel_format::ConvResult<std::uint32_t> add_attribute(std::uint32_t node, std::string_view name,
                                                                          std::uint32_t code);
    // Adds characters, as UTF-8, to the value of the attribute record added last, with its
    // bookkeeping: 8-bit characters read as Latin-1; wide characters by the plain UTF-8 rule
    // (surrogates encoded like any value; the caller refuses values of 0x200000 or more).
    // E_FAIL_STATE when the text store would pass 0xFFFFFFFF.
    [[nodiscard]] quorbel_format::ConvResult<void> extend_value(std::uint32_t record,
                                                                std::span<const std::uint8_t> chars);
    [[nodiscard]] quorbel_format::ConvResult<void> extend_value(std::uint32_t record,
                                                                std::span<const std::uint32_t> chars);

    // The bytes of a name or value.
    [[nodiscard]] quorbel_format::ByteView bytes(ByteRange range) const {
        return quorbel_format::ByteView(strings).subspan(range.offset, range.size);
    }
    // The characters of a text node (the empty view for a node of another kind).
    [[nodiscard]] std::span<const std::uint8_t> chars_8bit(std::uint32_t node) const;
    [[nodiscard]] std::span<const std::uint32_t> chars_wide(std::uint32_t node) const;

    // The node, checked: a number outside the arena is a program fault. Inline: the styler
    // looks nodes up for every element and rule.
    [[nodiscard]] const Node& at(std::uint32_t node) const {
        if (node >= nodes.size()) node_fault();
        return nodes[node];
    }
    [[nodiscard]] Node& at(std::uint32_t node) {
        if (node >= nodes.size()) node_fault();
        return nodes[node];
    }

private:
    [[noreturn]] static void node_fault();
    struct Bare {};
    // Fields of a new builder, arenas empty and unreserved, no heads.
    explicit Builder(Bare) {}
    void add_heads();
};

// Iterates an element's attribute records in the order they were read.
class AttributeRange {
public:
    class iterator {
    public:
        using value_type = Attribute;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Builder* b, std::uint32_t record, std::uint32_t left) : b_(b), record_(record), left_(left) {}
        const Attribute& operator*() const { return b_->attributes[record_]; }
        const Attribute* operator->() const { return &b_->attributes[record_]; }
        [[nodiscard]] std::uint32_t record() const { return record_; }
        iterator& operator++() {
            --left_;
            record_ = left_ == 0 ? NONE : b_->attributes[record_].next;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.left_ == b.left_; }

    private:
        const Builder* b_ = nullptr;
        std::uint32_t record_ = NONE;
        std::uint32_t left_ = 0;
    };
    AttributeRange(const Builder& b, const Payload& p) : b_(&b), first_(p.first), size_(p.is_element() ? p.size : 0) {}
    [[nodiscard]] iterator begin() const { return {b_, first_, size_}; }
    [[nodiscard]] iterator end() const { return {b_, NONE, 0}; }
    [[nodiscard]] std::uint32_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }

private:
    const Builder* b_;
    std::uint32_t first_;
    std::uint32_t size_;
};

// Iterates a node's children in order (first_child, then next_sibling links).
class ChildRange {
public:
    class iterator {
    public:
        using value_type = std::uint32_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(std::span<const Node> nodes, std::uint32_t node) : nodes_(nodes), node_(node) {}
        std::uint32_t operator*() const { return node_; }
        iterator& operator++() {
            node_ = nodes_[node_].next_sibling;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.node_ == b.node_; }

    private:
        std::span<const Node> nodes_;
        std::uint32_t node_ = NONE;
    };
    ChildRange(std::span<const Node> nodes, std::uint32_t first) : nodes_(nodes), first_(first) {}
    [[nodiscard]] iterator begin() const { return {nodes_, first_}; }
    [[nodiscard]] iterator end() const { return {nodes_, NONE}; }

private:
    std::span<const Node> nodes_;
    std::uint32_t first_;
};

// The attributes of a node (none for a text node). The node must be in the arena.
[[nodiscard]] inline AttributeRange attributes_of(const Builder& builder, std::uint32_t node) {
    return AttributeRange(builder, builder.at(node).payload);
}

// The children of a node in order. The node must be in the arena.
[[nodiscard]] ChildRange children(std::span<const Node> nodes, std::uint32_t node);

// The first attribute of `node` named `name`, as its record in `Builder::attributes`: a known
// name (ASCII case ignored) finds the first attribute with its code; an unknown name finds the
// first attribute of code 0 whose stored name equals it byte for byte. None for a text node or
// an element without it. The node must be in the arena.
[[nodiscard]] std::optional<std::uint32_t> find_attribute(const Builder& builder, std::uint32_t node,
                                                          std::string_view name);
// The same with the name's attribute code (attribute_code(name)) looked up by the caller, for
// callers that test one name on many elements.
[[nodiscard]] std::optional<std::uint32_t> find_attribute(const Builder& builder, std::uint32_t node,
                                                          std::uint32_t code, std::string_view name);

// The value of the attribute `find_attribute` finds; none when there is no such attribute.
[[nodiscard]] std::optional<quorbel_format::ByteView> attribute_value(const Builder& builder, std::uint32_t node,
                                                                      std::string_view name);

}  // namespace quorbel::dom
