#include "html/page.hpp"

#include <cstddef>
#include <type_traits>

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
            f.row = f.cell = 0;
            continue;
        }
        if (f.cell >= table->rows[f.row].size()) {
            ++f.row;
            f.cell = 0;
            continue;
        }
        Cell& cell = table->rows[f.row][f.cell++];
        if (auto* items = std::get_if<InlineList>(&cell.content)) {
            op(static_cast<List&>(*items));
        } else {
            // `f` is not used after the push, which may move the frames.
            stack.push_back(Frame{&std::get<BlockList>(cell.content)});
        }
    }
}

}  // namespace

void each_inline_list(const BlockList& blocks, const std::function<void(const InlineList&)>& op) { walk(blocks, op); }

void each_inline_list(BlockList& blocks, const std::function<void(InlineList&)>& op) { walk(blocks, op); }

}  // namespace quorbel::html
