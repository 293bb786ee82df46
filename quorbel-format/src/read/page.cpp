/*
 * Builds one page of a document from its text and the section rows that touch it. `page` gathers
 * positions where the text must break (blocks, preformatted blocks, markers, line feeds, table
 * edges), sorts them, and makes one item between each two neighbours; read_runs then cuts the
 * items into decoded runs and table_tree nests them into tables. The break positions must be
 * complete before items are made, since later steps rely on items not straddling those edges.
 * Failures in text, formats, runs, markers or blocks refuse the page, while those in links,
 * anchors, images, tables or preformatted blocks are noted in its errors.
 */
#include "quorbel_format/read/page.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "quorbel_format/read/charset.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/text.hpp"
#include "parts.hpp"

namespace quorbel_format {

namespace reader {

namespace {

constexpr std::size_t PAGE_SECTION = 1;
constexpr std::size_t RUN_VALUE_SECTION = 2;
constexpr std::size_t RUN_FORMAT_SECTION = 3;
constexpr std::size_t MARKER_SECTION = 4;
constexpr std::uint32_t MARKER_START = 1;
constexpr std::uint32_t MARKER_END = 2;
constexpr std::uint32_t MARKER_WITHOUT_LABEL = 3;
// Both bounds are inclusive and span 0x10000 values, so the distance from the first fits the 16
// bits of an image id.
constexpr std::uint32_t FIRST_IMAGE_VALUE = 0x10000;
constexpr std::uint32_t LAST_IMAGE_VALUE = 0x1FFFF;
constexpr std::size_t SORT_BY_INSERTION = 20;
constexpr std::size_t MAX_TABLE_GROUPS = 16;  // groups of group set 1 read as tables

// A plain 32-bit sum could wrap and put the end before the start: 0xFFFFFFF0 plus 0x20 would give
// 0x10, where this gives 0xFFFFFFFF.
std::uint32_t saturated_end(std::uint32_t start, std::uint32_t length) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{start} + length, 0xFFFFFFFFu));
}

// Whether the code unit at `at` of the page's text is a line feed.
bool line_feed_at(ByteView text, std::size_t at, TextCharset charset) {
    // `at` counts bytes from the start of the page's text, not document positions. In UTF-16 both
    // bytes must be present, so half a unit at the end of the text is no line feed.
    switch (charset.kind) {
    case TextCharset::Class::Utf16Be:
        return at + 1 < text.size() && text[at] == 0x00 && text[at + 1] == 0x0A;
    case TextCharset::Class::Utf16Le:
        return at + 1 < text.size() && text[at] == 0x0A && text[at + 1] == 0x00;
    default:
        return at < text.size() && text[at] == 0x0A;
    }
}

// The white space a marker's label is trimmed of, as UTF-8.
constexpr std::array<std::string_view, 26> LABEL_SPACE = {
    std::string_view("\0", 1), "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Strips whole characters, first from the front and then from the back, until a pass over the list
// finds nothing more; "\t 12. \n" becomes "12.". No entry of the list may be empty, since an empty
// one matches any string and the loop would not end, which is why NUL is given with its length.
// The result points into the bytes of `s`.
std::string_view trim_label(std::string_view s) {
    for (bool more = true; more && !s.empty();) {
        more = false;
        for (const auto space : LABEL_SPACE) {
            if (s.starts_with(space)) {
                s.remove_prefix(space.size());
                more = true;
            }
        }
    }
    for (bool more = true; more && !s.empty();) {
        more = false;
        for (const auto space : LABEL_SPACE) {
            if (s.ends_with(space)) {
                s.remove_suffix(space.size());
                more = true;
            }
        }
    }
    return s;
}

// "digits." whose value fits 32 bits.
std::optional<std::uint32_t> label_number(std::string_view s) {
    if (s.size() < 2 || s.back() != '.') return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s.substr(0, s.size() - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `value` is below 2^32 before the next multiplication and
        // the 64-bit sum cannot overflow, however many digits follow.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> usable_format(std::uint32_t index, std::size_t count, auto valid) {
    // Index 0 stands for no format. The range test comes before `valid`, which uses the index to
    // reach into the formats.
    if (index == 0 || index >= count || !valid(index)) return std::nullopt;
    return index;
}

// The rows of a section whose keys lie in [start, end).
std::vector<SectionRow> keys_in(std::vector<SectionRow> rows, std::uint32_t start, std::uint32_t end) {
    std::erase_if(rows, [&](const SectionRow& r) { return r.key < start || r.key >= end; });
    return rows;
}

// Step by step through the page: the page's own format, its blocks and the positions where its
// text breaks. A read error ends the page.
tl::expected<void, ReadError> read_blocks(const Document& document, Page& page, std::vector<std::uint32_t>& breaks) {
    const auto& set = section_tables(document).group_sets[0];
    if (!set) return {};
    if (!*set) return tl::unexpected(set->error());
    const std::size_t groups = (*set)->groups.size();
    const auto& formats = page.paragraph_formats;
    for (std::size_t g = 0; g < groups; ++g) {
        auto rows = group_rows(document, 0, g, page.start, page.end);
        if (!rows) return tl::unexpected(rows.error());
        for (const auto& row : *rows) {
            const std::uint32_t start = row.key;
            const std::uint32_t end = saturated_end(row.key, row.value);
            // Both ends are noted even when they lie outside the page; `page` drops those later.
            breaks.push_back(start);
            breaks.push_back(end);
            std::optional<std::uint32_t> format;
            if (row.has_second) {
                format = usable_format(row.second, formats.size(), [&](std::uint32_t i) { return formats[i].valid; });
            }
            // With several groups, a row of the first that covers exactly the page gives the
            // page's own format and makes no block. With a single group the same row is an
            // ordinary block.
            if (groups > 1 && g == 0 && start == page.start && end == page.end) {
                page.own_format = format;
            } else if (start < page.end && end > page.start) {
                page.blocks.push_back({start, end, format});
            }
        }
    }
    return {};
}

// The position after each line feed inside the blocks, where it is not below the end of every
// block open there nor below the end of the last preformatted block begun there.
void line_feeds_in_blocks(const Page& page, std::uint32_t w, std::vector<std::uint32_t>& breaks) {
    using Range = std::pair<std::uint32_t, std::uint32_t>;
    const auto by_start = [](const Range& a, const Range& b) { return a.first < b.first; };
    std::vector<Range> ranges;
    ranges.reserve(page.blocks.size());
    for (const auto& b : page.blocks) ranges.emplace_back(b.start, b.end);
    std::stable_sort(ranges.begin(), ranges.end(), by_start);
    std::vector<Range> pre;
    pre.reserve(page.pre_blocks.size());
    for (const auto& b : page.pre_blocks) pre.emplace_back(b.start, b.end);
    std::stable_sort(pre.begin(), pre.end(), by_start);
    // Held in 64 bits so that stepping by `w` near the top of the 32-bit range cannot wrap and
    // loop again.
    std::uint64_t cursor = page.start;
    std::uint32_t largest_end = page.start;  // among the blocks started at or before the cursor
    std::uint32_t pre_end = 0;               // of the last preformatted block started there
    std::size_t started = 0;
    std::size_t pre_started = 0;
    for (const auto& [start, end] : ranges) {
        // The cursor does not go back, so text shared by overlapping blocks is looked at once.
        // After [100, 120), a block [110, 130) is walked from 120 on.
        cursor = std::max<std::uint64_t>(cursor, start);
        const std::uint64_t stop = std::min(end, page.end);
        for (; cursor < stop; cursor += w) {
            // Counts blocks by the cursor and not by the outer loop, because blocks that come
            // later in `ranges` may begin inside the current one and must hold back breaks there.
            while (started < ranges.size() && ranges[started].first <= cursor) {
                largest_end = std::max(largest_end, ranges[started].second);
                ++started;
            }
            while (pre_started < pre.size() && pre[pre_started].first <= cursor) {
                // Assigned, not maximised: the preformatted block begun last decides, even if an
                // earlier one reaches further.
                pre_end = pre[pre_started].second;
                ++pre_started;
            }
            if (!line_feed_at(page.text, static_cast<std::size_t>(cursor - page.start), page.charset)) continue;
            const std::uint64_t after = cursor + w;
            // With w = 1 and one block [100, 120), a line feed at 110 gives 111, below 120, and
            // makes no break; one at 119 gives 120 and does. If a block [100, 150) is open as
            // well, 120 is below 150 and no break comes of it.
            if (after >= largest_end && after >= pre_end) {
                breaks.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(after, 0xFFFFFFFFu)));
            }
        }
    }
}

// Reads the links of section 5 that overlap the page.
void read_links(const Document& document, Page& page) {
    auto rows = section_rows(document, LINK_SECTION, page.start, page.end);
    if (!rows) {
        push_error_once(page.errors, rows.error());
        return;
    }
    for (const auto& row : *rows) {
        if (row.value == 0) continue;
        const std::uint32_t end = saturated_end(row.key, row.value);
        // Half-open ranges overlap when each starts before the other ends. A link that crosses the
        // page's edge is kept with its full range, so its ends may lie outside the page.
        if (!(row.key < page.end && page.start < end)) continue;
        if (!row.has_second) {
            push_error_once(page.errors, ReadError::damaged("section-5 link without its target column"));
            continue;
        }
        PageLink link;
        link.start = row.key;
        link.end = end;
        // Set before the target is resolved. An internal link replaces it with a position, while
        // an unresolved one keeps the raw value, from which object_links later finds an object.
        link.value = row.second;
        const auto found = link_target(document, row.second);
        if (const auto* internal = std::get_if<InternalPosition>(&found)) {
            link.kind = PageLink::Kind::Internal;
            link.value = internal->position;
        } else if (const auto* external = std::get_if<ExternalTarget>(&found)) {
            link.kind = PageLink::Kind::External;
            link.document = external->document;
            link.page = external->page;
            link.anchor = external->anchor;
        } else {
            link.kind = PageLink::Kind::Unresolved;
        }
        page.links.push_back(link);
    }
}

// The tables of group set 1 that lie wholly inside the page, read; what cannot be read goes
// into `errors`.
std::vector<Table> page_tables(const Document& document, const Page& page, std::vector<ReadError>& errors) {
    std::vector<Table> tables;
    const auto& set = section_tables(document).group_sets[1];
    if (!set) return tables;
    if (!*set) {
        push_error_once(errors, set->error());
        return tables;
    }
    // A table needs room for its own first and last text units, so a row shorter than two units (4
    // bytes in UTF-16) is passed over.
    const std::uint64_t least = 2 * std::uint64_t{unit_width(page.charset)};
    for (std::size_t g = 0; g < (*set)->groups.size(); ++g) {
        const auto rows = table_instance_rows(document, g, page.start, page.end);
        if (!rows) {
            push_error_once(errors, rows.error());
            continue;
        }
        for (const auto& row : *rows) {
            const std::uint32_t end = saturated_end(row.key, row.value);
            if (end <= page.start || row.value < least) continue;
            // Groups past the limit still have their rows read, so errors in them are reported,
            // but no table is made of them. A table that crosses the page's edge is left out
            // without an error.
            if (g >= MAX_TABLE_GROUPS || row.key < page.start || end > page.end) continue;
            if (auto table = reader::table(document, row)) {
                tables.push_back(std::move(*table));
            } else {
                push_error_once(errors, table.error());
            }
        }
    }
    return tables;
}

// The edges of the parts of each table: its first text unit, its caption, its cells and its
// last text unit. A cell's text runs from its start in the cell layout to the next cell's start,
// whether or not a paragraph block also ends there (cells of bare text have none), so the page's
// text is cut at these edges and every item lies in one part of a table.
void table_edges(std::span<const Table> tables, std::vector<std::uint32_t>& breaks) {
    for (const Table& t : tables) {
        breaks.push_back(t.start);
        // The caption's start also ends the table's leading mark: table_tree files what lies
        // before it under the table's own text units, so the text must be cut here.
        breaks.push_back(t.caption_start);
        breaks.push_back(t.caption_end);
        for (const TableCell& cell : t.cells) breaks.push_back(cell.start);
        // The other cells need no end of their own, as the next cell's start is that edge.
        if (!t.cells.empty()) breaks.push_back(t.cells.back().end);
        breaks.push_back(t.end);
    }
}

// Cuts every item into runs where a row of section 2 or 3 begins, and decodes their text.
void read_runs(Page& page, std::span<const SectionRow> values, std::span<const SectionRow> formats) {
    std::size_t v = 0;
    std::size_t f = 0;
    const auto& run_formats = page.run_formats;
    for (auto& item : page.items) {
        item.first_run = narrow<std::uint32_t>(page.runs.size());
        std::uint32_t at = item.start;
        while (at < item.end) {
            while (v + 1 < values.size() && values[v + 1].key <= at) ++v;
            while (f + 1 < formats.size() && formats[f + 1].key <= at) ++f;
            // The loops above leave the next row of either list beyond `at`, so `next` is greater
            // than `at` and each pass makes headway.
            std::uint32_t next = item.end;
            if (v + 1 < values.size()) next = std::min(next, values[v + 1].key);
            if (f + 1 < formats.size()) next = std::min(next, formats[f + 1].key);
            TextRun run;
            run.start = at;
            run.end = next;
            // The row in force may begin before the run, even before the page. Where no row has
            // begun yet, the run keeps its default value.
            if (v < values.size() && values[v].key <= at) run.value = static_cast<std::uint16_t>(values[v].value & 0xFFFF);
            if (f < formats.size() && formats[f].key <= at) {
                run.format = usable_format(formats[f].value, run_formats.size(),
                                           [&](std::uint32_t i) { return run_formats[i].valid; });
            }
            // Positions count from the document's start and the bytes from the page's, so this
            // rests on the page's text reaching to its end.
            const ByteView bytes = ByteView(page.text).subspan(at - page.start, next - at);
            const std::string text = mbcs::decode_text(page.charset, bytes);
            run.text_offset = narrow<std::uint32_t>(page.run_text.size());
            run.text_length = narrow<std::uint32_t>(text.size());
            page.run_text += text;
            if (page.charset.kind == TextCharset::Class::MultiByte) {
                const auto changes = mbcs::length_changes(page.charset.table, bytes, at);
                page.length_changes.insert(page.length_changes.end(), changes.begin(), changes.end());
            }
            page.runs.push_back(run);
            at = next;
        }
        item.run_count = narrow<std::uint32_t>(page.runs.size() - item.first_run);
    }
}

}  // namespace

namespace {

// Lists of tree nodes linked through one arena, so that a table left out hands its contents
// on to its container without copying them.
struct Linked {
    TreeNode node;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t next = NONE;
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;
};

// Holds just the two ends, so copying a List copies no nodes. Both copies then name the same
// chain, and only one of them should be used further.
struct List {
    std::uint32_t head = Linked::NONE;
    std::uint32_t tail = Linked::NONE;
};

class Arena {
public:
    std::uint32_t add(TreeNode node, std::uint32_t start, std::uint32_t end) {
        nodes_.push_back({node, start, end, Linked::NONE});
        return narrow<std::uint32_t>(nodes_.size() - 1);
    }
    // Overwrites the node's `next`, so whoever walks a list while moving its nodes must fetch the
    // following index first, as `close` does.
    void append(List& list, std::uint32_t i) {
        nodes_[i].next = Linked::NONE;
        if (list.tail == Linked::NONE) {
            list.head = i;
        } else {
            nodes_[list.tail].next = i;
        }
        list.tail = i;
    }
    // Joins the chains in constant time, however long they are, and leaves `from` empty. The order
    // is that of joining, not of position; `write` sorts later.
    void splice(List& to, List& from) {
        if (from.head == Linked::NONE) return;
        if (to.tail == Linked::NONE) {
            to.head = from.head;
        } else {
            nodes_[to.tail].next = from.head;
        }
        to.tail = from.tail;
        from = {};
    }
    [[nodiscard]] const Linked& operator[](std::uint32_t i) const { return nodes_[i]; }

private:
    std::vector<Linked> nodes_;
};

// A table whose contents are being gathered.
struct Frame {
    std::size_t table = 0;   // in the candidates
    std::vector<List> slots;  // the caption, then each cell
    List marks;               // the table's own first and last text units
    List loose;               // what lies in no cell
    bool bad = false;
};

}  // namespace

// Sweeps once over items and tables by start position, opening a frame per table and closing it
// when the sweep reaches its end. Items must come in position order and be cut at the table edges.
// A table that cannot be kept loses its structure but not its text, which passes to its container.
ItemTree table_tree(std::span<const TextItem> items, std::vector<Table> tables, std::uint32_t start,
                    std::uint32_t end, std::uint32_t unit, std::vector<ReadError>& errors) {
    // Of tables with the same start the longer comes first, so that a container is opened before
    // what it holds.
    std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    ItemTree tree;
    Arena arena;
    List top;
    std::vector<Frame> frames;
    std::vector<std::size_t> kept(tables.size(), 0);  // candidate -> index in tree.tables + 1
    std::vector<std::vector<List>> contents;          // of the kept tables: caption, then cells

    // The slot of a frame that holds [a, b): 0 the caption, 1 + i cell i.
    const auto slot_of = [&](const Frame& f, std::uint32_t a, std::uint32_t b) -> std::optional<std::size_t> {
        const Table& t = tables[f.table];
        const auto& cells = t.cells;
        // Needs the cells sorted by start. The last cell starting at or before `a` is the sole
        // candidate, and the range must fit it whole. With cells [10, 20) and [20, 30), the range
        // [20, 25) finds the second cell and gives slot 2.
        auto it = std::upper_bound(cells.begin(), cells.end(), a,
                                   [](std::uint32_t p, const TableCell& c) { return p < c.start; });
        if (it != cells.begin() && b <= std::prev(it)->end) return static_cast<std::size_t>(it - cells.begin());
        if (t.has_caption != 0 && a >= t.caption_start && b <= t.caption_end) return 0;
        return std::nullopt;
    };
    const auto place = [&](std::uint32_t i) {
        // This reference stays valid because nothing below adds to the arena; `append` merely
        // relinks nodes.
        const Linked& n = arena[i];
        if (frames.empty()) {
            arena.append(top, i);
            return;
        }
        Frame& f = frames.back();
        const Table& t = tables[f.table];
        // Where the closing mark begins, so 38 for a table ending at 40 with 2-byte units. The
        // test keeps an end smaller than one unit from wrapping.
        const std::uint64_t last_unit = t.end >= unit ? t.end - unit : 0;
        if ((n.start >= t.start && n.end <= t.caption_start) || (n.start >= last_unit && n.end <= t.end)) {
            arena.append(f.marks, i);
        } else if (const auto slot = slot_of(f, n.start, n.end)) {
            arena.append(f.slots[*slot], i);
        } else {
            f.bad = true;
            arena.append(f.loose, i);
        }
    };
    // Ends the innermost table: kept, it becomes a node of its container; left out, its contents
    // go to the container.
    const auto close = [&] {
        // Taken off the stack before anything is placed, since `place` works on the innermost
        // frame, which must by now be the container.
        Frame f = std::move(frames.back());
        frames.pop_back();
        const Table& t = tables[f.table];
        if (!f.bad) {
            // Stored plus one, so that 0 is left to mean that the table was not kept.
            kept[f.table] = contents.size() + 1;
            contents.push_back(std::move(f.slots));
            // The closed table is placed like an item: if it fits no single slot of its container,
            // the container is marked bad in turn.
            place(arena.add({TreeNode::Kind::Table, narrow<std::uint32_t>(kept[f.table] - 1)}, t.start, t.end));
            return;
        }
        push_error_once(errors, ReadError::damaged("table text outside its cells"));
        // Whatever lay in a cell lies within the table: it goes to the container's slot that
        // holds the whole table when there is one, else node by node.
        std::optional<std::size_t> whole;
        // Found once for the whole table, so its lists can be spliced without looking at their
        // nodes.
        if (!frames.empty()) whole = slot_of(frames.back(), t.start, t.end);
        std::vector<List> lists = std::move(f.slots);
        lists.push_back(f.marks);
        for (auto& list : lists) {
            if (frames.empty()) {
                arena.splice(top, list);
            } else if (whole) {
                arena.splice(frames.back().slots[*whole], list);
            } else {
                for (std::uint32_t i = list.head; i != Linked::NONE;) {
                    // Read before `place`, which relinks the node and would lose the rest of the
                    // list.
                    const std::uint32_t next = arena[i].next;
                    place(i);
                    i = next;
                }
            }
        }
        // Loose nodes may reach past the table, so the slot that holds the table need not hold
        // them; each is placed on its own.
        for (std::uint32_t i = f.loose.head; i != Linked::NONE;) {
            const std::uint32_t next = arena[i].next;
            place(i);
            i = next;
        }
    };

    std::size_t ti = 0;
    std::size_t ii = 0;
    while (ti < tables.size() || ii < items.size()) {
        // On equal starts the table goes first, so the item that begins there falls into its
        // frame.
        const bool table_next = ti < tables.size() && (ii == items.size() || tables[ti].start <= items[ii].start);
        // Tables that end at or before this position are closed first, the innermost before its
        // container, so a new node lands in a table that is still open.
        const std::uint32_t at = table_next ? tables[ti].start : items[ii].start;
        while (!frames.empty() && at >= tables[frames.back().table].end) close();
        if (!table_next) {
            place(arena.add({TreeNode::Kind::Item, narrow<std::uint32_t>(ii)}, items[ii].start, items[ii].end));
            ++ii;
            continue;
        }
        const Table& t = tables[ti];
        const std::uint32_t outer_end = frames.empty() ? end : tables[frames.back().table].end;
        const std::uint32_t outer_start = frames.empty() ? start : tables[frames.back().table].start;
        // Refused tables open no frame, so the items inside them go to the table around them or to
        // the top level.
        if (t.start < outer_start || t.end > outer_end) {
            push_error_once(errors, ReadError::damaged("table overlapping its container"));
        } else {
            Frame f;
            f.table = ti;
            f.slots.resize(t.cells.size() + 1);
            frames.push_back(std::move(f));
        }
        ++ti;
    }
    while (!frames.empty()) close();

    // Each list in position order (a table before an item at the same start).
    const auto write = [&](const List& list) {
        NodeRange r{narrow<std::uint32_t>(tree.nodes.size()), 0};
        std::vector<std::pair<std::uint64_t, TreeNode>> found;
        for (std::uint32_t i = list.head; i != Linked::NONE; i = arena[i].next) {
            const auto& n = arena[i];
            // Doubling the start leaves the lowest bit to break ties: at 50 a table gets 100 and
            // an item 101. The 64-bit key has room for the shift.
            found.emplace_back(std::uint64_t{n.start} << 1 | (n.node.kind == TreeNode::Kind::Item ? 1u : 0u), n.node);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& f : found) tree.nodes.push_back(f.second);
        r.count = narrow<std::uint32_t>(found.size());
        return r;
    };
    tree.top = write(top);
    tree.tables.reserve(contents.size());
    // Turns `kept` around, from candidate to kept table into kept table to candidate. Tables are
    // numbered as they close, so an inner table has a lower number than the one around it.
    std::vector<std::size_t> order(contents.size());
    for (std::size_t c = 0; c < tables.size(); ++c) {
        if (kept[c] != 0) order[kept[c] - 1] = c;
    }
    // Written in the order of those numbers, because a Table node refers to its entry in
    // `tree.tables` by that index.
    for (std::size_t k = 0; k < contents.size(); ++k) {
        PageTable pt;
        pt.caption = write(contents[k][0]);
        pt.first_cell = narrow<std::uint32_t>(tree.cells.size());
        // Slot 0 was the caption. Nothing else adds cells, so those of one table lie side by side
        // from `first_cell`, in the order of its layout.
        for (std::size_t s = 1; s < contents[k].size(); ++s) tree.cells.push_back(write(contents[k][s]));
        // Moved out last, since the steps above still read the candidates.
        pt.table = std::move(tables[order[k]]);
        tree.tables.push_back(std::move(pt));
    }
    return tree;
}

// The smallest step through the text, not the size of a character: multi-byte charsets count as 1
// here.
std::uint32_t unit_width(TextCharset charset) {
    return charset.kind == TextCharset::Class::Utf16Be || charset.kind == TextCharset::Class::Utf16Le ? 2 : 1;
}

// A document without section-1 rows is one page from 0. Otherwise the starts must rise strictly,
// so 0, 500, 500 is refused. A last start equal to the text's length is accepted and gives an
// empty page.
tl::expected<std::vector<std::uint32_t>, ReadError> page_starts(const Document& document) {
    if (const auto& palmdoc = document.palmdoc()) return palmdoc->pages;
    auto rows = section_rows(document, PAGE_SECTION, 0, 0xFFFFFFFF);
    if (!rows) return tl::unexpected(rows.error());
    std::vector<std::uint32_t> starts;
    starts.reserve(std::max<std::size_t>(rows->size(), 1));
    for (const auto& row : *rows) starts.push_back(row.key);
    if (starts.empty()) starts.push_back(0);
    const bool increasing = std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<>()) == starts.end();
    if (!increasing || starts.back() > document.fields().text_length) {
        return tl::unexpected(ReadError::damaged("section-1 page starts out of order or past the text"));
    }
    return starts;
}

// Splits the value into a class and the offset within its range: 0x7FF10005 gives {1, 0, 5} and
// 0x70000012 gives {2, 2, 0x12}. Values outside the four ranges are no objects.
std::optional<ObjectClass> object_class(std::uint32_t value) {
    if (value >= 0x7FF00000u && value < 0x7FF10000u) return ObjectClass{0, 0, value - 0x7FF00000u};
    if (value >= 0x7FF10000u && value < 0x7FF20000u) return ObjectClass{1, 0, value - 0x7FF10000u};
    if ((value >> 24) == 0x70) return ObjectClass{2, 2, value & 0xFFFFFF};
    if ((value >> 24) == 0x71) return ObjectClass{2, 3, value & 0xFFFFFF};
    return std::nullopt;
}

std::vector<ObjectLink> object_links(std::span<const PageLink> links) {
    std::vector<ObjectLink> out;
    for (std::size_t i = 0; i < links.size(); ++i) {
        // Other kinds are passed over before the value is looked at, because an internal link's
        // value is a text position that might fall into one of the object ranges.
        if (links[i].kind != PageLink::Kind::Unresolved) continue;
        if (const auto object = object_class(links[i].value)) out.push_back({i, *object});
    }
    return out;
}

// Both lists of the index must be sorted by position for the searches to hold. Names come with
// their bytes copied; link targets add an anchor without a name.
std::vector<PageAnchor> page_anchors(const AnchorIndex& index, std::uint32_t start, std::uint32_t end) {
    std::vector<PageAnchor> out;
    const auto by_position = [](const AnchorName& n, std::uint32_t p) { return n.position < p; };
    const auto first = std::lower_bound(index.names.begin(), index.names.end(), start, by_position);
    for (auto it = first; it != index.names.end() && it->position < end; ++it) {
        const ByteView name = index.name(*it);
        out.push_back({Bytes(name.begin(), name.end()), it->position});
    }
    const auto target = std::lower_bound(index.targets.begin(), index.targets.end(), start);
    for (auto it = target; it != index.targets.end() && *it < end; ++it) {
        const auto named = std::lower_bound(index.names.begin(), index.names.end(), *it, by_position);
        // A target at a position that has a name is already present and would otherwise appear
        // twice.
        if (named != index.names.end() && named->position == *it) continue;
        out.push_back({std::nullopt, *it});
    }
    const auto earlier = [](const PageAnchor& a, const PageAnchor& b) { return a.position < b.position; };
    // Names and targets were added one after the other and still need merging by position. Both
    // ways of sorting are stable, so names at the same position keep the order of the index.
    if (out.size() <= SORT_BY_INSERTION) {
        for (std::size_t i = 1; i < out.size(); ++i) {
            for (std::size_t j = i; j > 0 && earlier(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
        }
    } else {
        std::stable_sort(out.begin(), out.end(), earlier);
    }
    return out;
}

// Picks the row keys that directly follow a line feed. With the page at 1000, a key of 1010 and
// 2-byte units, the unit looked at begins at byte 8.
std::vector<std::uint32_t> line_feed_starts(std::span<const SectionRow> rows, ByteView text, std::uint32_t start,
                                            std::uint32_t end, TextCharset charset) {
    const std::uint32_t w = unit_width(charset);
    std::vector<std::uint32_t> out;
    for (const auto& row : rows) {
        const std::uint32_t p = row.key;
        // A key less than one unit into the page has no whole unit before it there, so a row at
        // the page's very start is passed over.
        if (p < start || p >= end || p - start < w) continue;
        if (line_feed_at(text, p - start - w, charset)) out.push_back(p);
    }
    return out;
}

// Gives the index of the end row that belongs to the start row at `from`. Another start before it,
// or none below `limit`, means the marker has no end.
std::optional<std::size_t> marker_end(std::span<const SectionRow> rows, std::size_t from, std::uint32_t limit) {
    for (std::size_t i = from + 1; i < rows.size() && rows[i].key < limit; ++i) {
        if (rows[i].value == MARKER_START) return std::nullopt;
        if (rows[i].value == MARKER_END) return i;
    }
    return std::nullopt;
}

// `to` must be the index marker_end gave for `from`. No result means a row between them rules the
// label out, which differs from a label that is empty after trimming.
std::optional<MarkerLabel> marker_text(std::span<const SectionRow> rows, std::size_t from, std::size_t to,
                                       ByteView text, std::uint32_t page_start, TextCharset charset) {
    for (std::size_t i = from + 1; i < to; ++i) {
        if (rows[i].value == MARKER_WITHOUT_LABEL) return std::nullopt;
    }
    const std::uint64_t end = rows[to].key;
    // The marker's own text unit is left out: a marker at 100 with its end at 105 and 1-byte units
    // gives the text from 101 up to 105.
    const std::uint64_t begin = std::min<std::uint64_t>(std::uint64_t{rows[from].key} + unit_width(charset), end);
    const std::uint64_t text_end = std::uint64_t{page_start} + text.size();
    const std::uint64_t a = std::clamp<std::uint64_t>(begin, page_start, text_end);
    // Clamped from `a` upward, so the length handed to `subspan` cannot be negative, even if the
    // rows point outside the page's text.
    const std::uint64_t b = std::clamp<std::uint64_t>(end, a, text_end);
    const std::string decoded =
        mbcs::decode_text(charset, text.subspan(static_cast<std::size_t>(a - page_start), static_cast<std::size_t>(b - a)));
    const std::string_view label = trim_label(decoded);
    MarkerLabel out;
    out.number = label_number(label);
    if (!out.number) out.text = std::string(label);
    return out;
}

tl::expected<Page, ReadError> page(const Document& document, std::uint32_t n) {
    const auto& starts = document.page_starts();
    if (!starts) return tl::unexpected(starts.error());
    if (n >= starts->size()) return tl::unexpected(ReadError::damaged("page number past the last page"));
    Page page;
    page.number = n;
    page.start = (*starts)[n];
    page.end = n + 1 < starts->size() ? (*starts)[n + 1] : document.fields().text_length;
    // An end at or before the start counts as an empty page instead of wrapping to a huge length.
    // The limit is checked before memory is reserved or text read.
    const std::uint32_t length = page.end > page.start ? page.end - page.start : 0;
    if (length > MAX_PAGE) return tl::unexpected(ReadError::page_too_large(length, MAX_PAGE));
    page.end = page.start + length;

    const DocumentFields& fields = document.fields();
    page.charset = charset_class(fields.text_flags, fields.charset_mib);
    page.text.reserve(length);
    if (auto text = text_range(document, page.start, page.end, page.text); !text) return tl::unexpected(text.error());
    // A Palm Doc text leaves both format lists empty, so usable_format finds nothing in them for
    // any index.
    if (!document.palmdoc()) {
        const auto& kinds = document.property_kinds();
        if (!kinds) return tl::unexpected(kinds.error());
        page.paragraph_formats = kinds->paragraphs;
        page.run_formats = kinds->runs;
    }
    auto values = section_rows(document, RUN_VALUE_SECTION, page.start, page.end);
    if (!values) return tl::unexpected(values.error());
    auto formats = section_rows(document, RUN_FORMAT_SECTION, page.start, page.end);
    if (!formats) return tl::unexpected(formats.error());
    // Markers are then cut to those that begin on the page. The value and format rows are not,
    // since a row from before the page can still be in force at its start.
    auto markers = section_rows(document, MARKER_SECTION, page.start, page.end);
    if (!markers) return tl::unexpected(markers.error());
    *markers = keys_in(std::move(*markers), page.start, page.end);

    std::vector<std::uint32_t> breaks = {page.start};
    // Blocks and preformatted blocks must be in the page before line_feeds_in_blocks looks for
    // breaks among them.
    if (auto blocks = read_blocks(document, page, breaks); !blocks) return tl::unexpected(blocks.error());
    if (auto pre = preformatted_blocks(document, page.start, page.end)) {
        page.pre_blocks = std::move(*pre);
    } else {
        push_error_once(page.errors, pre.error());
    }
    for (const auto& b : page.pre_blocks) {
        breaks.push_back(b.start);
        breaks.push_back(b.end);
    }
    for (const auto& row : *markers) {
        if (row.value == MARKER_START) breaks.push_back(row.key);
    }
    const auto feeds = line_feed_starts(*values, page.text, page.start, page.end, page.charset);
    breaks.insert(breaks.end(), feeds.begin(), feeds.end());
    line_feeds_in_blocks(page, unit_width(page.charset), breaks);
    // Kept aside while `page` is read, and added once links, anchors and images have reported
    // theirs.
    std::vector<ReadError> table_errors;
    std::vector<Table> tables = page_tables(document, page, table_errors);
    table_edges(tables, breaks);
    // Also removes page.end, which is put back once below as the closing edge. On the page [0,
    // 100) the breaks 0, 40, 40, 100, 130 become 0, 40, 100 and give the items [0, 40) and [40,
    // 100). An empty page is left with a single edge and so no items.
    std::erase_if(breaks, [&](std::uint32_t p) { return p < page.start || p >= page.end; });
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    breaks.push_back(page.end);

    read_links(document, page);
    page.object_links = object_links(page.links);
    const AnchorIndex& index = document.anchor_index();
    if (index.error) push_error_once(page.errors, *index.error);
    page.anchors = page_anchors(index, page.start, page.end);

    for (const auto& row : *markers) {
        if (row.value < FIRST_IMAGE_VALUE || row.value > LAST_IMAGE_VALUE) continue;
        const auto id = static_cast<std::uint16_t>(row.value - FIRST_IMAGE_VALUE);
        // The image is listed even when its item cannot be found, so its place in the text is not
        // lost.
        PageImage image{row.key, id, std::nullopt};
        if (auto item = document.image(id)) {
            image.item = *item;
        } else {
            push_error_once(page.errors, item.error());
        }
        page.images.push_back(image);
    }

    // One item between each two break positions (an empty page has none).
    page.items.reserve(breaks.size() - 1);
    // These three move forward along with the items, so the lists are not searched anew for each
    // item.
    std::size_t marker = 0;
    std::size_t image = 0;
    std::size_t pre = 0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        TextItem item;
        item.start = breaks[i];
        item.end = breaks[i + 1];
        while (marker < markers->size() && (*markers)[marker].key < item.start) ++marker;
        for (std::size_t m = marker; m < markers->size() && (*markers)[m].key == item.start; ++m) {
            // Rows of other kinds may share the position. The first start row decides, and the
            // item counts as marked even when no label can be made out.
            if ((*markers)[m].value != MARKER_START) continue;
            item.has_marker = true;
            if (const auto end = marker_end(*markers, m, page.end)) {
                if (auto label = marker_text(*markers, m, *end, page.text, page.start, page.charset)) {
                    item.label = narrow<std::uint32_t>(page.labels.size());
                    page.labels.push_back(std::move(*label));
                }
            }
            break;
        }
        // Preformatted blocks come in row order; most pages hold few.
        while (pre < page.pre_blocks.size() && page.pre_blocks[pre].end <= item.start) ++pre;
        for (std::size_t b = pre; b < page.pre_blocks.size() && !item.preformatted; ++b) {
            // Looking at the item's start is enough: the text was cut at the edges of these
            // blocks, so an item lies wholly inside or outside each.
            item.preformatted = page.pre_blocks[b].start <= item.start && item.start < page.pre_blocks[b].end;
        }
        while (image < page.images.size() && page.images[image].position < item.start) ++image;
        item.first_image = narrow<std::uint32_t>(image);
        while (image < page.images.size() && page.images[image].position < item.end) ++image;
        item.image_count = narrow<std::uint32_t>(image - item.first_image);
        page.items.push_back(std::move(item));
    }
    // Fills in the run range of the items, so the items must be complete by now.
    read_runs(page, *values, *formats);
    for (const ReadError& e : table_errors) push_error_once(page.errors, e);
    page.tree = table_tree(page.items, std::move(tables), page.start, page.end, unit_width(page.charset), page.errors);
    return page;
}

}  // namespace reader

// Gives indexes into `blocks`, those that start earliest first; blocks with equal starts keep
// their order. Blocks are half-open, so one ending at `position` is no longer open.
std::vector<std::uint32_t> Page::open_blocks(std::uint32_t position) const {
    std::vector<std::uint32_t> open;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].start <= position && position < blocks[i].end) open.push_back(narrow<std::uint32_t>(i));
    }
    std::stable_sort(open.begin(), open.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return blocks[a].start < blocks[b].start; });
    // Drops from the front, so when too many are open it is the ones started last that remain.
    if (open.size() > reader::MAX_OPEN_BLOCKS) open.erase(open.begin(), open.end() - reader::MAX_OPEN_BLOCKS);
    return open;
}

const tl::expected<std::vector<std::uint32_t>, ReadError>& Document::page_starts() const {
    // The qualified name is needed to reach the free function, as the plain one would find this
    // member.
    return parts().page_starts.get([this] { return reader::page_starts(*this); });
}

}  // namespace quorbel_format
