#include "dom/tree.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dom/tag_classes.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/mbcs.hpp"

namespace quorbel::dom {

namespace qf = quorbel_format;

namespace {

constexpr std::uint64_t STORE_MAX = 0xFFFFFFFFu;  // the text store's offsets are 32-bit
constexpr std::uint64_t CHUNK_HEADER = 8;

// The text-store words of one text: a node's text or an attribute value.
struct ChunkWords {
    std::uint32_t& first;
    std::uint32_t& last;
    std::uint32_t& last_bytes;
};

// Records `bytes` more bytes of a text in the store that ends at `end`: the last chunk grows
// when it ends exactly at `end`, otherwise a new chunk starts there. False, with nothing
// changed, when the store would pass 0xFFFFFFFF. The caller counts the text's bytes.
[[nodiscard]] bool store_bytes(std::uint32_t& end, ChunkWords w, std::uint64_t bytes) {
    if (bytes == 0) return true;
    const bool grows = w.last != NONE && std::uint64_t{w.last} + CHUNK_HEADER + w.last_bytes == end;
    const std::uint64_t new_end = std::uint64_t{end} + (grows ? 0 : CHUNK_HEADER) + bytes;
    if (new_end > STORE_MAX) return false;
    const auto b = static_cast<std::uint32_t>(bytes);  // below new_end
    if (w.first == NONE) w.first = end;
    if (grows) {
        w.last_bytes += b;
    } else {
        w.last = end;
        w.last_bytes = b;
    }
    end = static_cast<std::uint32_t>(new_end);
    return true;
}

ChunkWords words_of(TextChunks& c) { return {c.first_chunk, c.last_chunk, c.last_chunk_bytes}; }
ChunkWords words_of(Attribute& a) { return {a.first_chunk, a.last_chunk, a.last_chunk_bytes}; }

// UTF-8 length of a character below 0x200000 (the caller refuses the others).
std::uint64_t utf8_length(std::uint32_t c) {
    if (c >= 0x200000) qf::internal_error("a character beyond the UTF-8 forms reached an attribute value");
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

// The UTF-8 length of characters: of 8-bit ones, one byte each and one more for each above 127.
// Eight characters are looked at at once: values are short and mostly ASCII.
std::uint64_t utf8_length(std::span<const std::uint8_t> chars) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= chars.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, chars.data() + i, sizeof word);
        if ((word & HIGH_BITS) == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j) high += chars[j] >> 7;
    }
    for (; i < chars.size(); ++i) high += chars[i] >> 7;
    return chars.size() + high;
}
std::uint64_t utf8_length(std::span<const std::uint32_t> chars) {
    std::uint64_t bytes = 0;
    for (const std::uint32_t c : chars) bytes += utf8_length(c);
    return bytes;
}

// The records of an element from its own tag and its parent's records (a text node has none);
// whether they changed.
bool set_records(std::vector<Node>& nodes, std::uint32_t index) {
    Node& n = nodes[index];
    const std::uint32_t tag = n.payload.tag;
    if (n.payload.is_text()) return false;
    const SearchRecords* parent = n.parent != NONE ? &nodes[n.parent].records() : nullptr;
    SearchRecords& r = n.records();
    const SearchRecords old = r;
    r.block_above = block_level(tag) ? index : parent != nullptr ? parent->block_above : NONE;
    r.base_above = !reopenable(tag) ? index : parent != nullptr ? parent->base_above : NONE;
    r.open_tags = tag == TAG_TABLE || tag == TAG_BODY ? 0
                                                      : end_tag_bit(tag) | (parent != nullptr ? parent->open_tags : 0);
    return r.block_above != old.block_above || r.base_above != old.base_above || r.open_tags != old.open_tags;
}

// Renews the records of `node`, whose parent just changed, and of the nodes below it whose
// records follow from changed ones (a node whose records stay the same keeps those below it
// as they are). Answers the nodes looked at below `node`.
std::uint64_t renew_records(std::vector<Node>& nodes, std::uint32_t node) {
    if (!set_records(nodes, node)) return 0;
    std::uint64_t looked = 0;
    std::vector<std::uint32_t> pending{node};
    while (!pending.empty()) {
        const std::uint32_t n = pending.back();
        pending.pop_back();
        for (std::uint32_t c = nodes[n].first_child; c != NONE; c = nodes[c].next_sibling) {
            ++looked;
            if (set_records(nodes, c)) pending.push_back(c);
        }
    }
    return looked;
}

constexpr std::array<std::uint32_t, 8> HEAD_TAGS = {TAG_TITLE, TAG_META, TAG_BASE, TAG_LINK,
                                                    TAG_STYLE, TAG_MAP,  TAG_FRAMESET, TAG_BODY};

}  // namespace

void Node::kind_fault() { qf::internal_error("a node's records or chunks read for a node of the other kind"); }

Builder::Builder(BuilderLimits page_limits) : limits(page_limits) {
    limits.nodes = std::max<std::uint32_t>(limits.nodes, 8);
    nodes.reserve(64);
    add_heads();
}

void Builder::add_heads() {
    for (const std::uint32_t tag : HEAD_TAGS) {
        Node head;
        head.payload.tag = tag;
        nodes.push_back(head);
        set_records(nodes, static_cast<std::uint32_t>(nodes.size() - 1));
    }
}

namespace {

// Empties an arena; one that holds more than KEPT_ARENA_BYTES gives its memory back.
template <class T>
void empty_arena(std::vector<T>& arena) {
    arena.clear();
    if (arena.capacity() * sizeof(T) > Builder::KEPT_ARENA_BYTES) std::vector<T>().swap(arena);
}

}  // namespace

void Builder::reset() {
    // Every field but the arenas and the limits takes its value of a new builder: the arenas
    // are moved aside while a new builder's fields are copied in.
    std::vector<Node> kept_nodes = std::move(nodes);
    std::vector<TableContext> kept_tables = std::move(table_stack);
    std::vector<Attribute> kept_attributes = std::move(attributes);
    std::vector<std::uint8_t> kept_strings = std::move(strings);
    std::vector<std::uint8_t> kept_8bit = std::move(characters_8bit);
    std::vector<std::uint32_t> kept_wide = std::move(characters_wide);
    const BuilderLimits kept_limits = limits;
    *this = Builder(Bare{});
    limits = kept_limits;
    nodes = std::move(kept_nodes);
    table_stack = std::move(kept_tables);
    attributes = std::move(kept_attributes);
    strings = std::move(kept_strings);
    characters_8bit = std::move(kept_8bit);
    characters_wide = std::move(kept_wide);
    trim();
    add_heads();
}

void Builder::trim() {
    empty_arena(nodes);
    empty_arena(table_stack);
    empty_arena(attributes);
    empty_arena(strings);
    empty_arena(characters_8bit);
    empty_arena(characters_wide);
}

void Builder::reserve_for_page(std::size_t bytes) {
    // About one node in 32 bytes of markup.
    reserve_arenas(bytes, bytes / 32 + 64);
}

void Builder::reserve_arenas(std::size_t bytes, std::size_t node_count) {
    // About one attribute in 32 bytes of markup; text and values at most the page.
    nodes.reserve(std::min<std::size_t>(node_count, limits.nodes));
    attributes.reserve(bytes / 32);
    characters_8bit.reserve(bytes);
    strings.reserve(bytes / 4);
}

namespace {

// The byte offset of the first unit `unit` (an ASCII character) in [from, end) of a page read
// in bytes, or in 16-bit little-endian units when `wide` (offsets of whole units); `end` when
// there is none.
std::size_t find_unit(qf::ByteView text, std::size_t from, std::size_t end, std::uint8_t unit, bool wide) {
    while (from < end) {
        const void* found = std::memchr(text.data() + from, unit, end - from);
        if (found == nullptr) return end;
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - text.data());
        if (!wide || (at % 2 == 0 && at + 1 < text.size() && text[at + 1] == 0)) return at;
        from = at + 1;
    }
    return end;
}

// `text` holds whole units only. One search for '<' over the page: an element for each '<'
// before a letter, a text node for each '<' of a tag after a unit other than '>', and one for
// a page that does not end with '>'. The page is searched sixteen bytes at a time where the
// machine can.
std::size_t count_nodes(qf::ByteView text, bool wide) {
    const std::size_t unit = wide ? 2 : 1;
    const std::size_t size = text.size();
    const auto unit_at = [&](std::size_t at) {
        return wide ? std::uint32_t{text[at]} | (std::uint32_t{text[at + 1]} << 8) : std::uint32_t{text[at]};
    };
    std::size_t nodes = 0;
    // The nodes of the '<' at `lt`, a unit followed by at least one more.
    const auto count_tag = [&](std::size_t lt) {
        const std::uint32_t c = unit_at(lt + unit);
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (!letter && c != '/' && c != '!' && c != '?') return;
        if (lt > 0 && unit_at(lt - unit) != '>') ++nodes;
        if (letter) ++nodes;
    };
    std::size_t from = 0;
#if defined(__SSE2__)
    if (!wide) {
        // Whole blocks of sixteen bytes, each of them followed by one more byte.
        const __m128i lt_byte = _mm_set1_epi8('<');
        for (; from + 17 <= size; from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt_byte)));
            while (mask != 0) {
                count_tag(from + static_cast<unsigned>(__builtin_ctz(mask)));
                mask &= mask - 1;
            }
        }
    } else {
        // Whole blocks of eight units, each of them followed by one more unit.
        const __m128i lt_unit = _mm_set1_epi16('<');
        for (; from + 18 <= size; from += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, lt_unit)));
            while (mask != 0) {
                const auto at = static_cast<unsigned>(__builtin_ctz(mask));  // even: two bits a unit
                count_tag(from + at);
                mask &= ~(3u << at);
            }
        }
    }
#endif
    for (std::size_t lt = find_unit(text, from, size, '<', wide); size - lt >= 2 * unit;
         lt = find_unit(text, lt + unit, size, '<', wide)) {
        count_tag(lt);
    }
    if (size >= unit && unit_at(size - unit) != '>') ++nodes;
    return nodes;
}

}  // namespace

void Builder::reserve_for_page(qf::ByteView text, bool wide) {
    // At most a node for four bytes of the page: a page of tags alone that a limit refuses early
    // reserves no more than that. An arena that holds as many already needs no count.
    const std::size_t most = text.size() / 4 + 64;
    if (nodes.capacity() >= std::min<std::size_t>(most, limits.nodes)) return reserve_arenas(text.size(), most);
    const std::size_t counted = count_nodes(wide ? text.first(text.size() & ~std::size_t{1}) : text, wide);
    reserve_arenas(text.size(), std::min(counted, text.size() / 4) + 64);
}

void Builder::node_fault() { qf::internal_error("node number outside the page tree"); }

qf::ConvResult<std::uint32_t> Builder::append_node(std::uint32_t parent, Payload payload) {
    if (nodes.size() >= limits.nodes) return qf::fail_code(qf::E_FAIL_STATE);
    if (parent != NONE) (void)at(parent);
    const auto index = static_cast<std::uint32_t>(nodes.size());  // below limits.nodes
    Node fresh;
    fresh.payload = payload;
    fresh.fresh_kind();
    fresh.parent = parent;
    if (parent != NONE) fresh.previous_sibling = nodes[parent].last_child;
    nodes.push_back(fresh);
    if (parent != NONE) {
        Node& p = nodes[parent];
        if (p.last_child != NONE) {
            nodes[p.last_child].next_sibling = index;
        } else {
            p.first_child = index;
        }
        p.last_child = index;
    }
    set_records(nodes, index);
    return index;
}

qf::ConvResult<std::uint32_t> Builder::wrap_node(std::uint32_t node, std::uint32_t model) {
    auto copy = wrap_chain_top(node, model);
    if (!copy) return copy;
    walk_steps += renew_records(nodes, node);
    if (walk_steps > limits.walk_steps) return qf::fail_code(qf::E_FAIL_STATE);
    return copy;
}

qf::ConvResult<std::uint32_t> Builder::wrap_chain_top(std::uint32_t node, std::uint32_t model) {
    const Node& m = at(model);
    if (!m.payload.is_element()) qf::internal_error("a text node cannot be re-opened");
    (void)at(node);
    if (nodes.size() >= limits.nodes) return qf::fail_code(qf::E_FAIL_STATE);
    const auto index = static_cast<std::uint32_t>(nodes.size());
    Node copy;
    copy.payload = m.payload;  // the attribute records are shared: neither list grows again
    copy.parent = nodes[node].parent;
    copy.previous_sibling = nodes[node].previous_sibling;
    copy.next_sibling = nodes[node].next_sibling;
    copy.first_child = node;
    copy.last_child = node;
    nodes.push_back(copy);

    if (copy.parent != NONE) {
        Node& p = nodes[copy.parent];
        if (p.first_child == node) p.first_child = index;
        if (p.last_child == node) p.last_child = index;
    }
    if (copy.previous_sibling != NONE) nodes[copy.previous_sibling].next_sibling = index;
    if (copy.next_sibling != NONE) nodes[copy.next_sibling].previous_sibling = index;
    Node& wrapped = nodes[node];
    wrapped.parent = index;
    wrapped.previous_sibling = NONE;
    wrapped.next_sibling = NONE;
    set_records(nodes, index);
    return index;
}

qf::ConvResult<void> Builder::renew_chain(std::uint32_t top) {
    (void)at(top);
    for (std::uint32_t n = nodes[top].first_child; n != NONE; n = nodes[n].first_child) {
        ++walk_steps;
        set_records(nodes, n);
    }
    if (walk_steps > limits.walk_steps) return qf::fail_code(qf::E_FAIL_STATE);
    return {};
}

qf::ConvResult<void> Builder::move_node(std::uint32_t node, std::uint32_t parent) {
    Node& n = at(node);
    (void)at(parent);
    if (n.parent == NONE) qf::internal_error("a detached node cannot be moved");
    Node& old = nodes[n.parent];
    if (n.previous_sibling != NONE) {
        nodes[n.previous_sibling].next_sibling = n.next_sibling;
    } else {
        old.first_child = n.next_sibling;
    }
    if (n.next_sibling != NONE) {
        nodes[n.next_sibling].previous_sibling = n.previous_sibling;
    } else {
        old.last_child = n.previous_sibling;
    }

    Node& p = nodes[parent];
    n.parent = parent;
    n.next_sibling = NONE;
    n.previous_sibling = p.last_child;
    if (p.last_child != NONE) {
        nodes[p.last_child].next_sibling = node;
    } else {
        p.first_child = node;
    }
    p.last_child = node;
    walk_steps += renew_records(nodes, node);
    if (walk_steps > limits.walk_steps) return qf::fail_code(qf::E_FAIL_STATE);
    return {};
}

namespace {

// The arena and store bytes of each kind of text.
template <class Char>
struct TextKind;
template <>
struct TextKind<std::uint8_t> {
    static constexpr std::uint32_t TAG = TEXT_8BIT;
    static constexpr std::uint64_t STORE_BYTES = 1;
    static std::vector<std::uint8_t>& arena(Builder& b) { return b.characters_8bit; }
};
template <>
struct TextKind<std::uint32_t> {
    static constexpr std::uint32_t TAG = TEXT_WIDE;
    static constexpr std::uint64_t STORE_BYTES = 4;
    static std::vector<std::uint32_t>& arena(Builder& b) { return b.characters_wide; }
};

template <class Char>
qf::ConvResult<std::uint32_t> append_text_of(Builder& b, std::uint32_t parent, std::span<const Char> chars) {
    using Kind = TextKind<Char>;
    auto& arena = Kind::arena(b);
    TextChunks words;
    std::uint32_t end = b.text_store_end;
    if (!store_bytes(end, words_of(words), Kind::STORE_BYTES * chars.size())) return qf::fail_code(qf::E_FAIL_STATE);
    // Both below the store's end, so within 32 bits.
    const Payload payload{Kind::TAG, static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(chars.size())};
    auto index = b.append_node(parent, payload);
    if (!index) return index;
    arena.insert(arena.end(), chars.begin(), chars.end());
    b.nodes[*index].chunks() = words;
    b.text_store_end = end;
    return index;
}

template <class Char>
qf::ConvResult<void> extend_text_of(Builder& b, std::uint32_t node, std::span<const Char> chars) {
    using Kind = TextKind<Char>;
    auto& arena = Kind::arena(b);
    Node& n = b.at(node);
    if (n.payload.tag != Kind::TAG || std::size_t{n.payload.first} + n.payload.size != arena.size()) {
        qf::internal_error("only the newest text node of its kind grows");
    }
    if (!store_bytes(b.text_store_end, words_of(n.chunks()), Kind::STORE_BYTES * chars.size())) {
        return qf::fail_code(qf::E_FAIL_STATE);
    }
    arena.insert(arena.end(), chars.begin(), chars.end());
    n.payload.size += static_cast<std::uint32_t>(chars.size());  // bounded by the store
    return {};
}

// The attribute record whose value grows: the newest record, its value at the end of the strings.
Attribute& growing_value(Builder& b, std::uint32_t record) {
    if (record + std::size_t{1} != b.attributes.size()) qf::internal_error("only the newest attribute value grows");
    Attribute& a = b.attributes[record];
    if (std::size_t{a.value.offset} + a.value.size != b.strings.size()) {
        qf::internal_error("only the newest attribute value grows");
    }
    return a;
}

template <class Char>
qf::ConvResult<void> extend_value_of(Builder& b, std::uint32_t record, std::span<const Char> chars) {
    Attribute& a = growing_value(b, record);
    const std::uint64_t bytes = utf8_length(chars);
    if (b.strings.size() + bytes > STORE_MAX || !store_bytes(b.text_store_end, words_of(a), bytes)) {
        return qf::fail_code(qf::E_FAIL_STATE);
    }
    if (bytes == chars.size()) {
        b.strings.insert(b.strings.end(), chars.begin(), chars.end());  // ASCII only
    } else {
        for (const Char c : chars) qf::mbcs::append_utf8(b.strings, c);
    }
    a.value.size += static_cast<std::uint32_t>(bytes);  // both bounded by the store
    a.value_bytes += static_cast<std::uint32_t>(bytes);
    return {};
}

}  // namespace

qf::ConvResult<std::uint32_t> Builder::append_text(std::uint32_t parent, std::span<const std::uint8_t> chars) {
    return append_text_of(*this, parent, chars);
}

qf::ConvResult<std::uint32_t> Builder::append_text(std::uint32_t parent, std::span<const std::uint32_t> chars) {
    return append_text_of(*this, parent, chars);
}

qf::ConvResult<void> Builder::extend_text(std::uint32_t node, std::span<const std::uint8_t> chars) {
    return extend_text_of(*this, node, chars);
}

qf::ConvResult<void> Builder::extend_text(std::uint32_t node, std::span<const std::uint32_t> chars) {
    return extend_text_of(*this, node, chars);
}

qf::ConvResult<void> Builder::extend_value(std::uint32_t record, std::span<const std::uint8_t> chars) {
    return extend_value_of(*this, record, chars);
}

qf::ConvResult<void> Builder::extend_value(std::uint32_t record, std::span<const std::uint32_t> chars) {
    return extend_value_of(*this, record, chars);
}

qf::ConvResult<std::uint32_t> Builder::add_attribute(std::uint32_t node, std::string_view name, std::uint32_t code) {
    Node& n = at(node);
    if (!n.payload.is_element()) qf::internal_error("attributes belong to elements");
    const std::size_t kept = code == 0 ? name.size() : 0;
    if (attributes.size() >= NONE || strings.size() + kept > STORE_MAX) return qf::fail_code(qf::E_FAIL_STATE);
    const auto record = static_cast<std::uint32_t>(attributes.size());
    Attribute a;
    a.code = code;
    a.name = {static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(kept)};
    strings.insert(strings.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(kept));
    a.value = {static_cast<std::uint32_t>(strings.size()), 0};
    if (n.payload.size == 0) {
        n.payload.first = record;
    } else {
        const std::uint32_t last = node == growing_list ? growing_list_last
                                   : node == HEAD_BODY  ? body_list_last
                                                        : NONE;
        if (last == NONE) qf::internal_error("an attribute list that no longer grows receives an attribute");
        Attribute& tail = attributes[last];
        if (tail.next != NONE) qf::internal_error("an attribute list shared with a copy grows");
        tail.next = record;
    }
    ++n.payload.size;
    attributes.push_back(a);
    growing_list = node;
    growing_list_last = record;
    if (node == HEAD_BODY) body_list_last = record;
    return record;
}

std::span<const std::uint8_t> Builder::chars_8bit(std::uint32_t node) const {
    const Payload& p = at(node).payload;
    if (p.tag != TEXT_8BIT) return {};
    return std::span<const std::uint8_t>(characters_8bit).subspan(p.first, p.size);
}

std::span<const std::uint32_t> Builder::chars_wide(std::uint32_t node) const {
    const Payload& p = at(node).payload;
    if (p.tag != TEXT_WIDE) return {};
    return std::span<const std::uint32_t>(characters_wide).subspan(p.first, p.size);
}

ChildRange children(std::span<const Node> nodes, std::uint32_t node) {
    if (node >= nodes.size()) qf::internal_error("node number outside the page tree");
    return ChildRange(nodes, nodes[node].first_child);
}

std::optional<std::uint32_t> find_attribute(const Builder& builder, std::uint32_t node, std::string_view name) {
    if (attributes_of(builder, node).empty()) return std::nullopt;
    return find_attribute(builder, node, attribute_code(name), name);
}

std::optional<std::uint32_t> find_attribute(const Builder& builder, std::uint32_t node, std::uint32_t code,
                                            std::string_view name) {
    const AttributeRange list = attributes_of(builder, node);
    if (list.empty()) return std::nullopt;
    const qf::ByteView wanted = qf::as_bytes(name);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (code != 0 ? it->code == code
                      : it->code == 0 && std::ranges::equal(builder.bytes(it->name), wanted)) {
            return it.record();
        }
    }
    return std::nullopt;
}

std::optional<qf::ByteView> attribute_value(const Builder& builder, std::uint32_t node, std::string_view name) {
    const auto record = find_attribute(builder, node, name);
    if (!record) return std::nullopt;
    return builder.bytes(builder.attributes[*record].value);
}

}  // namespace quorbel::dom
