/*
 * Turns a tree of page blocks (text, rules and tables whose cells may hold further blocks) into
 * two compact byte strings and back, and visits the tree's lists of inline items. The constructor
 * of PackedBlocks runs through the tree once, while a Packer collects the block bytes, anchor
 * names and distinct link targets in separate buffers that are joined at the end. unpack() reads
 * them back through Unpacker cursors in exactly the order they were written, so a change to one
 * side needs the same change to the other. Nested tables are followed with an explicit stack of
 * frames instead of recursion, so their depth does not use up the call stack. Anchor names and
 * link targets lie apart from the blocks, which lets each_anchor() and relink() work without
 * rebuilding the tree.
 */
#include "html/page.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <unordered_map>

namespace quorbel::html {

namespace {

// The walk of both forms: `Blocks` is BlockList or const BlockList.
template <class Blocks, class Op>
void walk(Blocks& top, const Op& op) {
    using List = std::conditional_t<std::is_const_v<Blocks>, const InlineList, InlineList>;
    using Cell = std::conditional_t<std::is_const_v<Blocks>, const LegacyCell, LegacyCell>;
    // One frame per list of blocks being walked; in a table, the cell to visit next.
    struct Frame {
        Blocks* blocks;
        std::size_t block = 0;
        std::size_t row = 0;
        std::size_t cell = 0;
    };
    // Each pass takes one step for the top frame: it finishes a list, a block or a row, or visits
    // one cell. `op` therefore meets the inline lists in document order, a nested table's before
    // those of the cell after it.
    std::vector<Frame> stack{Frame{&top}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.block >= f.blocks->size()) {
            stack.pop_back();
            continue;
        }
        auto& block = (*f.blocks)[f.block];
        if (auto* text = std::get_if<TextBlock>(&block)) {
            op(static_cast<List&>(text->items));
            ++f.block;
            continue;
        }
        auto* table = std::get_if<Table>(&block);
        if (table == nullptr) {  // a rule
            ++f.block;
            continue;
        }
        if (f.row >= table->rows.size()) {
            ++f.block;
            // The same frame goes on to the next block, which may be another table, so its
            // position must start again at the first cell.
            f.row = f.cell = 0;
            continue;
        }
        if (f.cell >= table->rows[f.row].size()) {
            ++f.row;
            f.cell = 0;
            continue;
        }
        // The position moves on before the cell is handled, so when a nested list is done and its
        // frame popped, this frame resumes at the following cell and does not enter the same one
        // again.
        Cell& cell = table->rows[f.row][f.cell++];
        if (auto* items = std::get_if<InlineList>(&cell.content)) {
            op(static_cast<List&>(*items));
        } else {
            // `f` is not used after the push, which may move the frames.
            stack.push_back(Frame{&std::get<BlockList>(cell.content)});
        }
    }
}

// ---------------------------------------------------------------------------------------
// The packed form

// Kinds of blocks and items, and the width of a table or cell, as packed. A block's byte and an
// item's hold its kind in the low two bits; an item's the five flags of its style above them.
constexpr std::uint8_t BLOCK_TEXT = 0;
constexpr std::uint8_t BLOCK_RULE = 1;
constexpr std::uint8_t BLOCK_TABLE = 2;
// A text block's byte holds its kind above the block's, two flags, and whether its align,
// depth, item number and list ordinal follow (else all 0).
constexpr std::uint8_t TEXT_ENDS_IN_BLOCK = 0x20;
constexpr std::uint8_t TEXT_ORDERED = 0x40;
constexpr std::uint8_t TEXT_MORE = 0x80;
// The four item kinds use up every value of the tag's low two bits; a fifth would need a different
// tag layout in both Packer::items and unpack_items.
constexpr std::uint8_t ITEM_TEXT = 0;
constexpr std::uint8_t ITEM_BREAK = 1;
constexpr std::uint8_t ITEM_ANCHOR = 2;
constexpr std::uint8_t ITEM_IMAGE = 3;
constexpr std::uint8_t NO_WIDTH = 0;
constexpr std::uint8_t WIDTH_PERCENT = 1;
constexpr std::uint8_t WIDTH_PIXELS = 2;
constexpr std::uint8_t CELL_INLINE = 0;
constexpr std::uint8_t CELL_BLOCKS = 1;

// Writes seven bits per byte, lowest first, with the top bit set on each byte but the last. 300
// becomes AC 02: 300 & 7F is 2C, with 80 added, then 300 >> 7 is 2. Values below 128, zero
// included, take one byte.
void put_number(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// The length goes first, so the text may hold any byte, a NUL included, and an empty text is the
// single byte 0.
void put_text(std::string& out, std::string_view text) {
    put_number(out, text.size());
    out.append(text);
}

// No width is one byte, otherwise the unit's byte comes before the value: 50 percent is 01 32, 300
// pixels is 02 AC 02.
void put_width(std::string& out, const std::optional<Width>& width) {
    if (!width) {
        out.push_back(static_cast<char>(NO_WIDTH));
        return;
    }
    out.push_back(static_cast<char>(width->unit == WidthUnit::Percent ? WIDTH_PERCENT : WIDTH_PIXELS));
    put_number(out, width->value);
}

std::uint8_t style_bits(const TextStyle& s) {
    return static_cast<std::uint8_t>((s.bold ? 1 : 0) | (s.italic ? 2 : 0) | (s.underline ? 4 : 0) |
                                     (s.strike ? 8 : 0) | (s.monospace ? 16 : 0));
}

// Fills TextStyle by position, so the declared order of its fields has to match the bit order in
// style_bits: 5 (1 + 4) gives bold and underline.
TextStyle style_of(std::uint8_t bits) {
    return TextStyle{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
}

// Packs the items and gathers the distinct link targets and the anchors' names.
class Packer {
public:
    std::string blocks;
    std::string anchors;
    std::uint64_t anchor_count = 0;
    std::string links;
    std::uint64_t link_count = 0;

    // Writes the item count, then each item with its tag first. Link targets go in as indices and
    // anchor names to their own buffer, so the order of calls to this method fixes the order in
    // which names are read back.
    void items(const InlineList& list) {
        put_number(blocks, list.size());
        for (const LegacyInline& item : list) {
            if (const auto* run = std::get_if<TextRun>(&item)) {
                // The shift binds tighter than the `|`, so the style lands above the kind: a bold,
                // underlined run has style 5 and tag 5 << 2 = 0x14. All five flags give 0x7C,
                // which still fits in the byte.
                blocks.push_back(static_cast<char>(ITEM_TEXT | style_bits(run->style) << 2));
                put_number(blocks, link(run->link));
                put_text(blocks, run->text);
            } else if (const auto* line_break = std::get_if<LineBreak>(&item)) {
                blocks.push_back(static_cast<char>(ITEM_BREAK | style_bits(line_break->style) << 2));
                put_number(blocks, link(line_break->link));
            } else if (const auto* anchor = std::get_if<Anchor>(&item)) {
                // Only the tag stays among the items; the name is found again by its turn, so the
                // tags and the names must keep the same order and number.
                blocks.push_back(static_cast<char>(ITEM_ANCHOR));
                put_text(anchors, anchor->name);
                ++anchor_count;
            } else {
                const auto& image = std::get<Image>(item);
                blocks.push_back(static_cast<char>(ITEM_IMAGE));
                put_text(blocks, image.source());
                put_text(blocks, image.alt());
            }
        }
    }

private:
    // 0 for none, else the target's index in the table from 1.
    std::uint64_t link(const LinkTarget& target) {
        if (!target) return 0;
        // A target at the same address as the last one is the same string, so its index is reused
        // without hashing the text. Equal texts at different addresses still get one index through
        // the map.
        if (&*target == last_text_) return last_index_;
        last_text_ = &*target;
        // A new target takes the next index, starting at 1, because 0 stands for no link. Targets
        // A, B, A give 1, 2, 1 and leave two texts in `links`.
        const auto [entry, fresh] = indices_.try_emplace(*target, link_count + 1);
        if (fresh) {
            put_text(links, *target);
            ++link_count;
        }
        last_index_ = entry->second;
        return last_index_;
    }

    // The keys are views into the strings of the block tree being packed, so that tree must stay
    // alive and unchanged as long as the Packer is in use.
    std::unordered_map<std::string_view, std::uint64_t> indices_;
    const std::string* last_text_ = nullptr;
    std::uint64_t last_index_ = 0;
};

// Reads the bytes this file packed: a program fault past their end reads as zeros.
class Unpacker {
public:
    explicit Unpacker(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t byte() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }
    std::uint64_t number() {
        std::uint64_t value = 0;
        // The shift bound ends the loop after ten bytes, enough for 64 bits, even if the top bit
        // is still set.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            value |= std::uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) break;
        }
        return value;
    }
    std::string_view text() {
        const std::uint64_t given = number();
        // The size is cut to the bytes that remain, so `at_` never passes the end and the
        // subtraction here and in count() cannot wrap. The view answered points into the packed
        // bytes.
        const std::uint64_t size = std::min<std::uint64_t>(given, bytes_.size() - at_);
        const std::string_view out = bytes_.substr(at_, size);
        at_ += size;
        return out;
    }
    std::optional<Width> width() {
        const std::uint8_t kind = byte();
        if (kind == NO_WIDTH) return std::nullopt;
        const auto value = static_cast<std::uint32_t>(number());
        return Width{kind == WIDTH_PERCENT ? WidthUnit::Percent : WidthUnit::Pixels, value};
    }
    // At most the bytes left: every packed thing takes at least one.
    std::uint64_t count() {
        // Callers reserve or resize by this number, so the cut also keeps a wrong count from
        // asking for more elements than there are bytes left.
        const std::uint64_t given = number();
        return std::min<std::uint64_t>(given, bytes_.size() - at_);
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The items of a list; anchors take their names from `anchors` in turn.
InlineList unpack_items(Unpacker& in, Unpacker& anchors, const std::vector<LinkTarget>& links) {
    // Undoes the numbering from 1: index 3 picks links[2], while 0 or an index past the table
    // gives an item without a link.
    const auto link = [&links](std::uint64_t index) {
        return index == 0 || index > links.size() ? LinkTarget() : links[index - 1];
    };
    InlineList list;
    const std::uint64_t count = in.count();
    list.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t tag = in.byte();
        const TextStyle style = style_of(static_cast<std::uint8_t>(tag >> 2));
        switch (tag & 3) {
            case ITEM_TEXT: {
                // The index was packed before the text, but TextRun takes the text first; reading
                // the index into a variable keeps the reads in packed order.
                LinkTarget target = link(in.number());
                list.emplace_back(TextRun{std::string(in.text()), std::move(target), style});
                break;
            }
            case ITEM_BREAK:
                list.emplace_back(LineBreak{link(in.number()), style});
                break;
            case ITEM_ANCHOR:
                list.emplace_back(Anchor{std::string(anchors.text())});
                break;
            default: {
                // Read in a statement of its own because the order in which a call's arguments are
                // evaluated is not fixed; inside the call, source and alt text could be swapped.
                const std::string_view source = in.text();
                list.emplace_back(Image(source, in.text()));
                break;
            }
        }
    }
    return list;
}

}  // namespace

PackedBlocks::PackedBlocks(const BlockList& top) {
    Packer packer;
    // Block heads written here and items written by the packer go to the same buffer, which is
    // what puts each list of items right behind the block or cell it belongs to.
    std::string& out = packer.blocks;
    // One frame per list of blocks being packed; in a table, the cell to pack next.
    struct Frame {
        const BlockList* blocks;
        std::size_t block = 0;
        std::size_t row = 0;
        std::size_t cell = 0;
        bool open = false;  // the table's head is packed
    };
    std::vector<Frame> stack{Frame{&top}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.block >= f.blocks->size()) {
            stack.pop_back();
            continue;
        }
        const LegacyBlock& block = (*f.blocks)[f.block];
        if (const auto* text = std::get_if<TextBlock>(&block)) {
            // One byte for a paragraph: the kinds, the two flags and whether the other fields follow.
            const bool more = text->align != 0 || text->depth != 0 || text->item_number != 0 || text->list_ordinal != 0;
            // The kind has three bits, so a BlockKind value above 7 would lose its upper part.
            // Kind 1 with ends_in_block set and no other fields packs as 1 << 2 | 0x20 = 0x24.
            out.push_back(static_cast<char>(BLOCK_TEXT | ((static_cast<std::uint8_t>(text->kind) & 7) << 2) |
                                            (text->ends_in_block ? TEXT_ENDS_IN_BLOCK : 0) |
                                            (text->ordered ? TEXT_ORDERED : 0) | (more ? TEXT_MORE : 0)));
            if (more) {
                out.push_back(static_cast<char>(text->align));
                out.push_back(static_cast<char>(text->depth));
                put_number(out, text->item_number);
                put_number(out, text->list_ordinal);
            }
            packer.items(text->items);
            ++f.block;
            continue;
        }
        const auto* table = std::get_if<Table>(&block);
        if (table == nullptr) {
            out.push_back(static_cast<char>(BLOCK_RULE));
            ++f.block;
            continue;
        }
        // The loop comes back to this table once per cell, and `open` keeps the head from being
        // written again. Rows of two cells and one cell, without a width, give 02 00, the border,
        // then 02 02 01; with all row sizes known up front, unpack() can size the table before it
        // reads a cell.
        if (!f.open) {
            // The head: width, border and the number of cells of each row.
            out.push_back(static_cast<char>(BLOCK_TABLE));
            put_width(out, table->width);
            out.push_back(static_cast<char>(table->border));
            put_number(out, table->rows.size());
            for (const auto& row : table->rows) put_number(out, row.size());
            f.open = true;
        }
        if (f.row >= table->rows.size()) {
            ++f.block;
            f.row = f.cell = 0;
            f.open = false;
            continue;
        }
        if (f.cell >= table->rows[f.row].size()) {
            ++f.row;
            f.cell = 0;
            continue;
        }
        const LegacyCell& cell = table->rows[f.row][f.cell++];
        put_width(out, cell.width);
        put_number(out, cell.colspan);
        put_number(out, cell.rowspan);
        out.push_back(static_cast<char>(cell.header ? 1 : 0));
        out.push_back(static_cast<char>(cell.align));
        if (const auto* items = std::get_if<InlineList>(&cell.content)) {
            out.push_back(static_cast<char>(CELL_INLINE));
            packer.items(*items);
        } else {
            const auto& nested = std::get<BlockList>(cell.content);
            out.push_back(static_cast<char>(CELL_BLOCKS));
            put_number(out, nested.size());
            stack.push_back(Frame{&nested});  // `f` is not used after the push
        }
    }
    // The anchor count is known only once every block has been packed, yet it has to come before
    // them, hence the separate buffers. The final order is top block count, anchor count, names,
    // blocks; an empty page is 00 00.
    put_number(bytes_, top.size());
    put_number(bytes_, packer.anchor_count);
    bytes_.reserve(bytes_.size() + packer.anchors.size() + out.size());
    bytes_.append(packer.anchors).append(out);
    // Without links the table stays an empty string instead of a packed zero; relink() relies on
    // that to return early, and unpack() reads a count of 0 from it.
    if (packer.link_count > 0) {
        put_number(links_, packer.link_count);
        links_.reserve(links_.size() + packer.links.size());
        links_.append(packer.links);
    }
}

std::uint64_t PackedBlocks::block_count() const { return Unpacker(bytes_).number(); }

BlockList PackedBlocks::unpack() const {
    Unpacker in(bytes_);
    const std::uint64_t top_count = in.count();
    Unpacker anchors = in;  // read in turn from the first name
    // Two cursors part here: `in` skips the names to reach the first block, while `anchors`,
    // copied before the count was read, steps over the count and stays at the first name.
    const std::uint64_t anchor_count = in.number();
    (void)anchors.number();
    for (std::uint64_t a = 0; a < anchor_count; ++a) (void)in.text();

    std::vector<LinkTarget> links;
    Unpacker link_table(links_);
    const std::uint64_t link_count = link_table.count();
    links.reserve(link_count);
    for (std::uint64_t l = 0; l < link_count; ++l) links.emplace_back(std::string(link_table.text()));

    // One frame per list of blocks being filled: the blocks still to read, and the table whose
    // cells are being read (the list's last block).
    struct Frame {
        BlockList* out;
        std::uint64_t left;
        Table* table = nullptr;
        std::size_t row = 0;
        std::size_t cell = 0;
    };
    BlockList top;
    top.reserve(top_count);
    std::vector<Frame> stack{Frame{&top, top_count}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        // A table that has been opened is filled before the list's next block is read, since its
        // cells follow its head directly in the bytes.
        if (f.table != nullptr) {
            if (f.row >= f.table->rows.size()) {
                f.table = nullptr;
                f.row = f.cell = 0;
                continue;
            }
            if (f.cell >= f.table->rows[f.row].size()) {
                ++f.row;
                f.cell = 0;
                continue;
            }
            LegacyCell& cell = f.table->rows[f.row][f.cell++];
            cell.width = in.width();
            cell.colspan = static_cast<std::uint32_t>(in.number());
            cell.rowspan = static_cast<std::uint32_t>(in.number());
            cell.header = in.byte() != 0;
            cell.align = in.byte();
            if (in.byte() == CELL_INLINE) {
                cell.content = unpack_items(in, anchors, links);
            } else {
                auto& nested = cell.content.emplace<BlockList>();
                const std::uint64_t count = in.count();
                nested.reserve(count);  // the frames point into lists that never grow past it
                stack.push_back(Frame{&nested, count});  // `f` is not used after the push
            }
            continue;
        }
        if (f.left == 0) {
            stack.pop_back();
            continue;
        }
        // Counted down before the block is read, so a frame that is left for a nested list comes
        // back with the right number still to go.
        --f.left;
        const std::uint8_t head = in.byte();
        const std::uint8_t kind = head & 3;
        if (kind == BLOCK_TEXT) {
            TextBlock text;
            text.kind = static_cast<BlockKind>((head >> 2) & 7);
            text.ends_in_block = (head & TEXT_ENDS_IN_BLOCK) != 0;
            text.ordered = (head & TEXT_ORDERED) != 0;
            if ((head & TEXT_MORE) != 0) {
                text.align = in.byte();
                text.depth = in.byte();
                text.item_number = static_cast<std::uint32_t>(in.number());
                text.list_ordinal = static_cast<std::uint32_t>(in.number());
            }
            text.items = unpack_items(in, anchors, links);
            f.out->emplace_back(std::move(text));
        } else if (kind == BLOCK_RULE) {
            f.out->emplace_back(Rule{});
        } else {
            // The pointer kept in the frame stays valid because `out` was reserved for all its
            // blocks, and the rows get their full size here, before a pointer to a nested list is
            // taken from a cell.
            Table& table = std::get<Table>(f.out->emplace_back(Table{}));
            table.width = in.width();
            table.border = in.byte();
            table.rows.resize(in.count());
            for (auto& row : table.rows) row.resize(in.count());
            f.table = &table;
        }
    }
    return top;
}

// Gives the names in document order, repeated ones as often as they occur, without reading a
// block. The views point into this object's bytes, so `op` must copy a name it wants to keep.
void PackedBlocks::each_anchor(const std::function<void(std::string_view)>& op) const {
    Unpacker in(bytes_);
    (void)in.number();  // the blocks
    const std::uint64_t count = in.number();
    for (std::uint64_t a = 0; a < count; ++a) op(in.text());
}

// Rewrites the texts of the link table but keeps their number and order, because the packed items
// refer to them by index. One call of `op` thus changes every item with that target; no answer
// leaves the text as it was.
void PackedBlocks::relink(const std::function<std::optional<std::string>(const std::string&)>& op) {
    if (links_.empty()) return;
    Unpacker in(links_);
    const std::uint64_t count = in.number();
    std::string out;
    put_number(out, count);
    // One buffer serves all the targets, so the reference handed to `op` holds its text only
    // during that call.
    std::string text;
    for (std::uint64_t l = 0; l < count; ++l) {
        text.assign(in.text());
        const std::optional<std::string> rewritten = op(text);
        put_text(out, rewritten ? *rewritten : text);
    }
    links_ = std::string(out);  // of its exact size
}

void each_inline_list(const BlockList& blocks, const std::function<void(const InlineList&)>& op) { walk(blocks, op); }

// `op` may add, remove or replace items, since the walk keeps no position inside an inline list.
void each_inline_list(BlockList& blocks, const std::function<void(InlineList&)>& op) { walk(blocks, op); }

// Looks at the last block of the given list only: an empty list, or one that ends in a rule or a
// table, is left as it is, and text inside a table's cells is not touched.
void end_open_line(BlockList& blocks) {
    if (blocks.empty()) return;
    if (auto* text = std::get_if<TextBlock>(&blocks.back())) text->ends_in_block = true;
}

}  // namespace quorbel::html
