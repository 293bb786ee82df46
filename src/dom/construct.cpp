#include "dom/construct.hpp"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "charset.hpp"
#include "quorbel_format/read/charset.hpp"
#include "dom/names.hpp"
#include "dom/tag_classes.hpp"
#include "text.hpp"

namespace quorbel::dom {

namespace qf = quorbel_format;

namespace {

constexpr std::uint32_t TAG_ADDRESS = tag_of("address");
constexpr std::uint32_t COUNT_OTHER = 7;  // the eighth word of list_counts

tl::unexpected<qf::ConversionError> fail_state() { return qf::fail_code(qf::E_FAIL_STATE); }

// One step of a walk over links; false once the page has used up its steps.
[[nodiscard]] bool step(Builder& b) { return ++b.walk_steps <= b.limits.walk_steps; }

std::uint32_t tag_of_node(const Builder& b, std::uint32_t node) { return b.nodes[node].payload.tag; }

// Appends an element without attributes under `parent`.
qf::ConvResult<std::uint32_t> make_element(Builder& b, std::uint32_t parent, std::uint32_t tag) {
    if (parent == NONE) return fail_state();  // every element has a place in the tree
    return b.append_node(parent, Payload{tag, NONE, 0});
}

// The element made by the start tag being read receives its attributes.
void made(Builder& b, std::uint32_t tag, std::uint32_t node) {
    b.last_tag = tag;
    b.last_node = node;
}

void save_context(Builder& b) {
    b.saved_context = {b.current, b.current_block, b.current_block_tag, b.open_anchor, b.open_option};
}

void restore_context(Builder& b) {
    const SavedContext& s = b.saved_context;
    b.current = s.current;
    b.current_block = s.current_block;
    b.current_block_tag = s.current_block_tag;
    b.open_anchor = s.open_anchor;
    b.open_option = s.open_option;
}

// `current_block` = the first node at or above `current` that is not a re-openable element
// (the node's record; one step).
qf::ConvResult<void> find_block_above_current(Builder& b) {
    if (!step(b)) return fail_state();
    const std::uint32_t n = b.nodes[b.current].records().base_above;
    if (n == NONE) return fail_state();
    b.current_block = n;
    b.current_block_tag = tag_of_node(b, n);
    return {};
}

// Closes blocks from `start` up to `target` (a node), or, when `target` is NONE, up to the
// nearest element with tag `target_tag`; a table or body on the way (not the target) closes
// nothing. The open inline elements passed are re-created under the target's parent.
// The target is a block and never re-openable, so the search passes a chain of re-openable
// elements in one step (the record of its lowest node); a search by tag that cannot find its
// element ends at once.
qf::ConvResult<void> close_block(Builder& b, std::uint32_t start, std::uint32_t target, std::uint32_t target_tag) {
    if (target == NONE && start != NONE) {
        // No element of the tag between `start` and the nearest table or body: the search
        // would close nothing.
        if (!step(b)) return fail_state();
        if ((b.nodes[start].records().open_tags & end_tag_bit(target_tag)) == 0) return {};
    }
    std::uint32_t x = start;
    for (;;) {
        if (x == NONE) return {};
        if (!step(b)) return fail_state();
        x = b.nodes[x].records().base_above;
        if (x == NONE) return {};
        const std::uint32_t tag = tag_of_node(b, x);
        if (target != NONE ? x == target : tag == target_tag) break;
        if (tag == TAG_TABLE || tag == TAG_BODY) return {};
        x = b.nodes[x].parent;
    }
    const std::uint32_t parent = b.nodes[x].parent;
    if (parent == NONE) return fail_state();
    b.current = parent;

    // The copies nest from the inside out; the records of the chain below each new top are
    // set once, when the chain is done.
    std::uint32_t outer = NONE;  // the outermost copy so far
    qf::ConvResult<void> made{};
    for (std::uint32_t n = start; n != x; n = b.nodes[n].parent) {
        if (!step(b)) {
            made = fail_state();
            break;
        }
        if (!(classes(tag_of_node(b, n)) & REOPENABLE)) continue;
        auto copy = outer == NONE ? b.append_node(parent, b.nodes[n].payload) : b.wrap_chain_top(outer, n);
        if (!copy) {
            made = tl::unexpected(std::move(copy.error()));
            break;
        }
        if (outer == NONE) b.current = *copy;
        outer = *copy;
        ++b.list_counts[COUNT_OTHER];
    }
    if (outer != NONE) {
        if (auto renewed = b.renew_chain(outer); !renewed && made) made = renewed;
    }
    if (!made) return made;
    return find_block_above_current(b);
}

enum class Row { DdDt, Li, P, Heading, Other };

Row row_of(std::uint32_t tag) {
    if (tag == TAG_DD || tag == TAG_DT) return Row::DdDt;
    if (tag == TAG_LI) return Row::Li;
    if (tag == TAG_P) return Row::P;
    if (classes(tag) & HEADING) return Row::Heading;
    return Row::Other;
}

// Whether a new block of the row stays inside a block of tag `t` (otherwise it goes up).
bool stops_at(Row row, std::uint32_t t) {
    const std::uint16_t k = classes(t);
    if (k & CONTAINER) return true;
    switch (row) {
        case Row::DdDt:
            if (t == TAG_LI) return true;
            break;
        case Row::Li:
            if (t == TAG_DD) return true;
            break;
        case Row::P:
            if (t == TAG_ADDRESS || t == TAG_DD || t == TAG_LI) return true;
            break;
        case Row::Heading:
        case Row::Other:
            if (t == TAG_DD || t == TAG_LI) return true;
            break;
    }
    return row != Row::Heading && (k & HEADING);
}

// Finds the place of a new block (or table) of tag `tag`: leaves `current` where it goes,
// closing the blocks it left. Going up from a block takes the block record of its parent (one
// step), which is the node the climb over the parent's ancestors would stop at.
qf::ConvResult<void> place_block(Builder& b, std::uint32_t tag) {
    const Row row = row_of(tag);
    const std::uint32_t start = b.current;
    std::uint32_t left = NONE;  // the last block left
    while (!stops_at(row, b.current_block_tag)) {
        if (!step(b) || b.current_block == NONE) return fail_state();
        left = b.current_block;
        b.current = b.nodes[left].parent;
        if (b.current == NONE || !step(b)) return fail_state();
        const std::uint32_t n = b.nodes[b.current].records().block_above;
        if (n == NONE) return fail_state();
        b.current_block = n;
        b.current_block_tag = tag_of_node(b, n);
    }
    if (left != NONE) return close_block(b, start, left, 0);
    return {};
}

qf::ConvResult<void> wrap_counted(Builder& b, std::uint32_t node, std::uint32_t model) {
    auto copy = b.wrap_node(node, model);
    if (!copy) return tl::unexpected(std::move(copy.error()));
    ++b.list_counts[COUNT_OTHER];
    return {};
}

// Re-applies element `x` below `d`, level by level down to `current`: every child of the level
// but tables and the last other child goes into a copy of `x` of its own; the last other
// child is the next level, and at `current` it is wrapped too.
qf::ConvResult<void> reapply(Builder& b, std::uint32_t d, std::uint32_t x) {
    for (;;) {
        std::uint32_t u = b.nodes[d].last_child;
        while (u != NONE && tag_of_node(b, u) == TAG_TABLE) {
            if (!step(b)) return fail_state();
            u = b.nodes[u].previous_sibling;
        }
        if (u == NONE) {
            if (d == b.current) return {};
            return fail_state();  // nothing left to re-apply the element to
        }
        for (std::uint32_t c = b.nodes[d].first_child; c != u;) {
            if (!step(b)) return fail_state();
            const std::uint32_t next = b.nodes[c].next_sibling;
            if (tag_of_node(b, c) != TAG_TABLE) {
                if (auto r = wrap_counted(b, c, x); !r) return r;
            }
            c = next;
        }
        if (d == b.current) return wrap_counted(b, u, x);
        if (!step(b)) return fail_state();
        d = u;
    }
}

// The end of an inline element of tag `t`: closes it at `current`, or moves the inner
// elements out of it and re-applies it inside them.
qf::ConvResult<void> close_inline(Builder& b, std::uint32_t t) {
    // The search below would reach a table, the body or the top without meeting a `t`
    // (`current`'s record of the elements above it has no bit for t): nothing to do.
    if (b.current == NONE) return {};
    if (!step(b)) return fail_state();
    if ((b.nodes[b.current].records().open_tags & end_tag_bit(t)) == 0) return {};
    std::uint32_t x = b.current;
    std::uint32_t d = NONE;  // x's child on the path from current
    for (;;) {
        if (x == NONE) return {};
        if (!step(b)) return fail_state();
        const std::uint32_t tag = tag_of_node(b, x);
        if (tag == t) break;
        if (tag == TAG_TABLE || tag == TAG_BODY) return {};
        d = x;
        x = b.nodes[x].parent;
    }
    if (x == b.current) {
        b.current = b.nodes[x].parent;
        return {};
    }
    const std::uint32_t parent = b.nodes[x].parent;
    if (parent == NONE) return fail_state();
    // D leaves X for X's parent once X is re-applied below it: the re-application reads only
    // the children of D and the nodes below, which the move leaves as they are, and this way
    // the records of the nodes below the copies stay as they are through the move.
    const std::uint32_t top = d;
    if (auto r = reapply(b, d, x); !r) return r;
    return b.move_node(top, parent);
}

qf::ConvResult<std::uint32_t> implicit_element(Builder& b, std::uint32_t parent, std::uint32_t tag) {
    auto node = make_element(b, parent, tag);
    if (node) ++b.list_counts[COUNT_OTHER];
    return node;
}

qf::ConvResult<void> implicit_row_group(Builder& b) {
    auto group = implicit_element(b, b.table_state.table, TAG_TBODY);
    if (!group) return tl::unexpected(std::move(group.error()));
    b.table_state.row_group = *group;
    return {};
}

qf::ConvResult<void> implicit_row(Builder& b) {
    auto row = implicit_element(b, b.table_state.row_group, TAG_TR);
    if (!row) return tl::unexpected(std::move(row.error()));
    b.table_state.row = *row;
    return {};
}

// Moves the table state to 1 (in a table), 4 (in a row group) or 5 (in a row), leaving the
// caption, column group, row group, row or cell that was open, and making the row group and row
// that the target state needs.
qf::ConvResult<void> move_table_state(Builder& b, std::uint32_t target) {
    TableState& t = b.table_state;
    const std::uint32_t from = t.state;
    if (from == 0) return fail_state();
    if (from == 2 || from == 6) restore_context(b);
    if (target == 1) {
        if (from == 3 || from == 4) {
            t.row_group_tag = 0;
            t.row_group = NONE;
        }
        if (from >= 5) {
            t.row_group = NONE;
            t.row = NONE;
        }
    } else {
        if (from == 3) t.column_group = NONE;
        if (from <= 3) {
            if (auto r = implicit_row_group(b); !r) return r;
        }
        if (target == 4 && from >= 5) t.row = NONE;
        if (target == 5 && from <= 4) {
            if (auto r = implicit_row(b); !r) return r;
        }
    }
    if (from == 6) {
        t.cell = NONE;
        t.cell_tag = 0;
    }
    t.state = target;
    return {};
}

// An element of tag `tag` appended under `parent` by the start tag and counted with the page's
// other elements; it receives the tag's attributes.
qf::ConvResult<std::uint32_t> element_of_tag(Builder& b, std::uint32_t parent, std::uint32_t tag) {
    auto node = make_element(b, parent, tag);
    if (!node) return node;
    ++b.list_counts[COUNT_OTHER];
    made(b, tag, *node);
    return node;
}

// An element of a fixed head, counted under that head.
qf::ConvResult<std::uint32_t> head_element(Builder& b, std::uint32_t parent, std::uint32_t head, std::uint32_t tag) {
    auto node = make_element(b, parent, tag);
    if (!node) return node;
    ++b.list_counts[head];
    made(b, tag, *node);
    return node;
}

qf::ConvResult<void> open_inline(Builder& b, std::uint32_t tag) {
    auto node = element_of_tag(b, b.current, tag);
    if (!node) return tl::unexpected(std::move(node.error()));
    b.current = *node;
    if (tag == TAG_A) b.open_anchor = *node;
    if (tag == TAG_OPTION) b.open_option = *node;
    return {};
}

qf::ConvResult<void> start_block(Builder& b, std::uint32_t tag) {
    TableState& t = b.table_state;
    if (tag == TAG_TABLE) {
        if (t.state == 6) {
            b.table_stack.push_back({b.saved_context, t});
        } else if (t.state == 2) {
            restore_context(b);
            t.state = 0;
        } else if (t.state != 0) {
            t.state = 0;
            t.table = NONE;
            t.column_group = NONE;
            t.row_group = NONE;
            t.row = NONE;
            t.row_group_tag = 0;
        }
    }
    if (auto r = place_block(b, tag); !r) return r;
    auto node = element_of_tag(b, b.current, tag);
    if (!node) return tl::unexpected(std::move(node.error()));
    if (tag == TAG_TABLE) {
        t.state = 1;
        t.table = *node;
    } else {
        b.current = *node;
        b.current_block = *node;
        b.current_block_tag = tag;
    }
    return {};
}

qf::ConvResult<void> start_table_part(Builder& b, std::uint32_t tag) {
    TableState& t = b.table_state;
    if (t.state == 0) return {};
    if (tag == TAG_COL) {
        std::uint32_t parent = t.table;
        if (t.state == 3) {
            parent = t.column_group;
        } else if (t.state != 1) {
            if (auto r = move_table_state(b, 1); !r) return r;
        }
        auto node = element_of_tag(b, parent, tag);
        if (!node) return tl::unexpected(std::move(node.error()));
        return {};
    }
    if (tag == TAG_TR) {
        if (t.state != 4) {
            if (auto r = move_table_state(b, 4); !r) return r;
        }
        auto node = element_of_tag(b, t.row_group, tag);
        if (!node) return tl::unexpected(std::move(node.error()));
        t.state = 5;
        t.row = *node;
        return {};
    }
    if (tag == TAG_TD || tag == TAG_TH) {
        if (t.state != 5) {
            if (auto r = move_table_state(b, 5); !r) return r;
        }
        auto node = element_of_tag(b, t.row, tag);
        if (!node) return tl::unexpected(std::move(node.error()));
        save_context(b);
        b.current = *node;
        b.current_block = *node;
        b.current_block_tag = tag;
        t.cell_tag = tag;
        t.state = 6;
        t.cell = *node;
        return {};
    }
    // caption, colgroup, thead, tbody, tfoot
    if (auto r = move_table_state(b, 1); !r) return r;
    auto node = element_of_tag(b, t.table, tag);
    if (!node) return tl::unexpected(std::move(node.error()));
    if (tag == TAG_CAPTION) {
        save_context(b);
        b.current = *node;
        b.current_block = *node;
        b.current_block_tag = TAG_CAPTION;
        t.state = 2;
    } else if (tag == TAG_COLGROUP) {
        t.state = 3;
        t.column_group = *node;
    } else {
        t.row_group_tag = tag;
        t.state = 4;
        t.row_group = *node;
    }
    return {};
}

qf::ConvResult<void> start_head_tag(Builder& b, std::uint32_t tag) {
    if (tag == TAG_TITLE || tag == TAG_STYLE) {
        if (b.raw_tag != 0) return {};
        const std::uint32_t head = tag == TAG_TITLE ? HEAD_TITLE : HEAD_STYLE;
        auto node = head_element(b, head, head, tag);
        if (!node) return tl::unexpected(std::move(node.error()));
        b.raw_tag = tag;
        b.raw_open = 1;
        b.raw_parent = *node;
        return {};
    }
    if (tag == TAG_META || tag == TAG_BASE || tag == TAG_LINK) {
        const std::uint32_t head = tag == TAG_META ? HEAD_META : tag == TAG_BASE ? HEAD_BASE : HEAD_LINK;
        auto node = head_element(b, head, head, tag);
        if (!node) return tl::unexpected(std::move(node.error()));
        return {};
    }
    if (tag == TAG_MAP) {
        auto node = head_element(b, HEAD_MAP, HEAD_MAP, tag);
        if (!node) return tl::unexpected(std::move(node.error()));
        b.open_map = *node;
        return {};
    }
    // frameset
    const std::uint32_t parent = b.open_frameset != NONE ? b.open_frameset : HEAD_FRAMESET;
    auto node = head_element(b, parent, HEAD_FRAMESET, tag);
    if (!node) return tl::unexpected(std::move(node.error()));
    b.open_frameset = *node;
    return {};
}

// A child of an open <map> or <frameset>, not counted; ignored when none is open.
qf::ConvResult<void> start_member(Builder& b, std::uint32_t parent, std::uint32_t tag) {
    if (parent == NONE) return {};
    auto node = make_element(b, parent, tag);
    if (!node) return tl::unexpected(std::move(node.error()));
    made(b, tag, *node);
    return {};
}

template <class Char>
qf::ConvResult<void> flush(Builder& b, std::span<const Char> chars, bool wide) {
    if (b.open_text != NONE && b.text_wide == wide) return b.extend_text(b.open_text, chars);
    std::uint32_t parent = b.current;
    if (b.raw_open != 0) {
        if (b.raw_tag == 0) return {};
        parent = b.raw_parent;
    }
    auto node = b.append_text(parent, chars);
    if (!node) return tl::unexpected(std::move(node.error()));
    b.open_text = *node;
    b.text_wide = wide;
    return {};
}

qf::ConvResult<void> end_table_tag(Builder& b, std::uint32_t tag) {
    TableState& t = b.table_state;
    const std::uint32_t s = t.state;
    if (tag == TAG_CAPTION) return s == 2 ? move_table_state(b, 1) : qf::ConvResult<void>{};
    if (tag == TAG_COLGROUP) return s == 3 ? move_table_state(b, 1) : qf::ConvResult<void>{};
    if (tag == TAG_THEAD || tag == TAG_TBODY || tag == TAG_TFOOT) {
        if (s < 4 || s > 6 || tag != t.row_group_tag) return {};
        if (s == 6) restore_context(b);
        return move_table_state(b, 1);
    }
    if (tag == TAG_TD || tag == TAG_TH) {
        if (s != 6 || tag != t.cell_tag) return {};
        restore_context(b);
        return move_table_state(b, 5);
    }
    if (tag == TAG_TR) {
        if (s != 5 && s != 6) return {};
        if (s == 6) restore_context(b);
        return move_table_state(b, 4);
    }
    // table
    if (s == 0) return {};
    if (s == 6) restore_context(b);
    if (auto r = move_table_state(b, 1); !r) return r;
    if (!b.table_stack.empty()) {
        const TableContext outer = b.table_stack.back();
        b.table_stack.pop_back();
        b.saved_context = outer.saved_context;
        b.table_state = outer.table_state;
    } else {
        b.saved_context.current = NONE;
        b.saved_context.current_block = NONE;
        b.saved_context.current_block_tag = 0;
        b.table_state = TableState{};
    }
    return {};
}

}  // namespace

qf::ConvResult<void> start_tag(Builder& b, std::uint32_t code) {
    b.last_tag = 0;
    b.last_node = NONE;
    end_attribute(b);  // a new tag has no attribute open
    const std::uint16_t k = classes(code);
    if (k & NO_NODE) return {};
    if (k & INLINE) return open_inline(b, code);
    if (k & VOID) {
        auto node = element_of_tag(b, b.current, code);
        if (!node) return tl::unexpected(std::move(node.error()));
        return {};
    }
    if ((k & BLOCK_START) || code == TAG_TABLE) return start_block(b, code);
    switch (code) {
        case TAG_A:
        case TAG_OPTION: {
            std::uint32_t& open = code == TAG_A ? b.open_anchor : b.open_option;
            if (open != NONE) {
                if (auto r = close_inline(b, code); !r) return r;
                open = NONE;
            }
            return open_inline(b, code);
        }
        case TAG_CAPTION:
        case TAG_COLGROUP:
        case TAG_THEAD:
        case TAG_TBODY:
        case TAG_TFOOT:
        case TAG_COL:
        case TAG_TR:
        case TAG_TD:
        case TAG_TH:
            return start_table_part(b, code);
        case TAG_TITLE:
        case TAG_STYLE:
        case TAG_META:
        case TAG_BASE:
        case TAG_LINK:
        case TAG_MAP:
        case TAG_FRAMESET:
            return start_head_tag(b, code);
        case TAG_SCRIPT:
        case TAG_SERVER:
        case TAG_COMMENT:
        case TAG_NOFRAMES:
            if (b.raw_tag == 0) {
                b.raw_tag = code;
                b.raw_open = 1;
                b.raw_parent = NONE;
            }
            return {};
        case TAG_AREA:
            return start_member(b, b.open_map, code);
        case TAG_FRAME:
            return start_member(b, b.open_frameset, code);
        case TAG_BODY:
            if ((b.flags & 2) != 0 && (b.flags & 4) != 0) return qf::fail_code(E_SECOND_PASS);
            made(b, TAG_BODY, HEAD_BODY);
            return {};
        default:
            return {};
    }
}

qf::ConvResult<void> begin_attribute(Builder& b, std::string_view name, std::uint32_t code) {
    if (code == ATTRIBUTE_ID) b.flags |= PAGE_HAS_IDS;
    if (b.last_tag == 0) return {};
    auto record = b.add_attribute(b.last_node, name, code);
    if (!record) return tl::unexpected(std::move(record.error()));
    b.attribute_code = code;
    b.attribute_index = b.nodes[b.last_node].payload.size - 1;
    return {};
}

qf::ConvResult<void> attribute_chunk_8bit(Builder& b, std::span<const std::uint8_t> chars) {
    if (b.last_tag == 0) return {};
    if (b.attribute_index == NONE) return qf::refuse("FUN_10077b80", "a value outside an attribute (+0x86c = -1)");
    return b.extend_value(b.growing_list_last, chars);  // the open attribute
}

qf::ConvResult<void> attribute_chunk_wide(Builder& b, std::span<const std::uint32_t> chars) {
    if (b.last_tag == 0) return {};
    if (b.attribute_index == NONE) return qf::refuse("FUN_10077cc0", "a value outside an attribute (+0x86c = -1)");
    for (const std::uint32_t c : chars) {
        if (c >= 0x200000) return qf::refuse("FUN_10077cc0", "a character >= 0x200000 (forms not read)");
    }
    return b.extend_value(b.growing_list_last, chars);  // the open attribute
}

void end_attribute(Builder& b) {
    b.attribute_code = 0;
    b.attribute_index = NONE;
}

qf::ConvResult<void> after_start_tag(Builder& b) {
    if (b.last_tag == TAG_HR) {
        if (auto r = close_block(b, b.current, NONE, TAG_HR); !r) return r;
    } else if (b.last_tag == TAG_META && (b.flags & 2) != 0) {
        check_meta_charset(b, b.last_node);
    }
    b.last_tag = 0;
    return {};
}

qf::ConvResult<void> end_tag(Builder& b, std::uint32_t code) {
    const std::uint16_t k = classes(code);
    if ((k & BLOCK_START) && code != TAG_HR) return close_block(b, b.current, NONE, code);
    if ((k & INLINE) || code == TAG_A || code == TAG_OPTION) {
        if (code == TAG_SELECT && b.open_option != NONE) {
            if (auto r = close_inline(b, TAG_OPTION); !r) return r;
            b.open_option = NONE;
        }
        if (auto r = close_inline(b, code); !r) return r;
        if (code == TAG_OPTION) b.open_option = NONE;
        if (code == TAG_A) b.open_anchor = NONE;
        return {};
    }
    switch (code) {
        case TAG_TITLE:
        case TAG_STYLE:
        case TAG_SCRIPT:
        case TAG_SERVER:
        case TAG_COMMENT:
        case TAG_NOFRAMES:
            if (code == b.raw_tag) {
                b.raw_tag = 0;
                b.raw_open = 0;
                b.raw_parent = NONE;
            }
            return {};
        case TAG_FRAMESET:
            if (b.open_frameset != NONE) {
                const std::uint32_t parent = b.nodes[b.open_frameset].parent;
                b.open_frameset = parent == HEAD_FRAMESET ? NONE : parent;
            }
            return {};
        case TAG_MAP:
            b.open_map = NONE;
            return {};
        case TAG_CAPTION:
        case TAG_COLGROUP:
        case TAG_THEAD:
        case TAG_TBODY:
        case TAG_TFOOT:
        case TAG_TD:
        case TAG_TH:
        case TAG_TR:
        case TAG_TABLE:
            return end_table_tag(b, code);
        default:
            return {};
    }
}

qf::ConvResult<void> flush_8bit(Builder& b, std::span<const std::uint8_t> chars) { return flush(b, chars, false); }

qf::ConvResult<void> flush_wide(Builder& b, std::span<const std::uint32_t> chars) { return flush(b, chars, true); }

namespace {

// The charset a declared value names, as the converter searches the names, the value trimmed
// of blanks first and "utf8" taken for UTF-8 as every reader of pages takes them.
std::optional<charset::CharsetMib> named_charset(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || (value.front() >= '\t' && value.front() <= '\r'))) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || (value.back() >= '\t' && value.back() <= '\r'))) value.remove_suffix(1);
    if (text::equal_ascii_folded(value, "utf8")) return charset::mib::UTF_8;
    return charset::mib_of(value);
}

}  // namespace

void check_meta_charset(Builder& b, std::uint32_t meta) {
    const auto record = [&b](charset::CharsetMib mib) {
        b.flags |= 4;
        b.charset_declared = 1;
        b.declared_charset = mib;
    };
    // A `charset` attribute that names UTF-8 or a charset read through a table, whatever the
    // other attributes; on a page without a byte-order mark only (the mark decides the charset).
    for (const Attribute& a : attributes_of(b, meta)) {
        if (a.code != ATTRIBUTE_CHARSET || (b.flags & PAGE_MARKED) != 0) continue;
        const std::optional<charset::CharsetMib> mib = named_charset(qf::as_chars(b.bytes(a.value)));
        if (!mib || (*mib != charset::mib::UTF_8 && !qf::reader::table_charset(*mib))) continue;
        if (b.charset_declared == 1 && b.declared_charset == *mib) return;
        return record(*mib);
    }
    bool equiv_matched = false;
    std::optional<charset::CharsetMib> found;
    for (const Attribute& a : attributes_of(b, meta)) {
        const std::string_view value = qf::as_chars(b.bytes(a.value));
        if (a.code == ATTRIBUTE_HTTP_EQUIV) {
            // Twelve bytes, case ignored; an empty value passes too.
            if (!value.empty() && !text::equal_ascii_folded(value, "Content-Type")) return;
            if (found) return record(*found);
            equiv_matched = true;
        } else if (a.code == ATTRIBUTE_CONTENT) {
            charset::ParameterCursor cursor{.remaining = value.size()};
            while (charset::next_parameter(value, cursor) == charset::PARAMETER_FOUND) {
                const std::string_view name = value.substr(cursor.name_start, cursor.name_length);
                std::string_view given = value.substr(cursor.value_start, cursor.value_length);
                if (!text::equal_ascii_folded(name, "charset") || given.empty()) continue;
                if (given.front() == '"') given.remove_prefix(1);
                if (!given.empty() && given.back() == '"') given.remove_suffix(1);
                if (given.empty()) continue;
                const std::optional<charset::CharsetMib> mib = named_charset(given);
                if (!mib) break;  // the rest of this content is not read
                if (b.charset_declared == 1 && *mib == b.declared_charset) return;
                if (equiv_matched) return record(*mib);
                found = mib;
                break;
            }
        }
    }
}

}  // namespace quorbel::dom
