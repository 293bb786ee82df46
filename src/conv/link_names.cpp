/*
 * Flattens the external-document tables into three lists of items, packs those lists into groups
 * of chunks, and turns each group into one sealed record. The lists are tied together only by
 * order and child counts, so the checks made while building them are what lets the packer walk
 * them with plain counters. Packing is driven by targets: a step opens a page or a document only
 * when the previous one is used up, and a full chunk at one level can end the group for all three.
 * Groups hold indices, not names, so the same unchanged lists are read again when the chunk bytes
 * are built.
 */
#include "conv/link_names.hpp"

#include <variant>

#include "quorbel_format/deflate.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/names.hpp"

namespace quorbel::conv::link_names {

namespace qf = quorbel_format;
namespace ext = css::externals;

namespace {

// A target chunk closes before its size, the targets in it and the next entry come to this.
constexpr std::size_t TARGET_CHUNK_BUDGET = 4095;
// What a target entry writes beyond its name: its length byte and its zero byte.
constexpr std::size_t WRITTEN_TARGET_EXTRA = 2;

[[nodiscard]] tl::unexpected<qf::ConversionError> chunk_too_large() {
    return qf::refuse("FUN_100b0010",
                      "a chunk of section 16 kind 0x10 over the 0x1000 bytes of its buffer (state +0x13c): the "
                      "original writes past it");
}

qf::ConvResult<qf::Bytes> item_chunk(const std::vector<LinkItem>& items, const std::vector<PackedItem>& chunk) {
    std::size_t size = ITEM_CHUNK_HEAD;
    for (const PackedItem& p : chunk) size += qf::names::name_cost(items[p.item].name.size(), ITEM_ENTRY_EXTRA);
    // Reached by a single long name, since the packer lets an entry stand alone whatever its size:
    // a name of 4083 bytes gives 8 + 4083 + 4 + 1 = 4096 and passes, one of 4084 gives 4097 and is
    // refused.
    if (size > CHUNK_LIMIT) return chunk_too_large();
    std::vector<qf::names::CountedName> names;
    names.reserve(chunk.size());
    for (const PackedItem& p : chunk) names.push_back({items[p.item].name, p.targets});
    return qf::names::keyed_chunk(static_cast<std::uint8_t>(ITEM_CHUNK_HEAD), names, std::nullopt);
}

qf::ConvResult<qf::Bytes> target_chunk(const std::vector<LinkItem>& items, const std::vector<std::size_t>& chunk) {
    std::size_t size = TARGET_CHUNK_HEAD;
    // Counts the bytes really written, 2 beyond the name, and not the larger cost the packer
    // budgets with. A lone name of 4089 bytes comes to 4 + 4089 + 2 + 1 = 4096 and still fits.
    for (const std::size_t t : chunk) size += qf::names::name_cost(items[t].name.size(), WRITTEN_TARGET_EXTRA);
    if (size > CHUNK_LIMIT) return chunk_too_large();
    std::vector<qf::Bytes> names;
    names.reserve(chunk.size());
    for (const std::size_t t : chunk) names.push_back(items[t].name);
    return qf::names::plain_chunk(names);
}

}  // namespace

// The two cursors run on across the specifications: each one takes its pages, and each page its
// targets, from where the previous one stopped. The lists must therefore be in the same nested
// order, and the first mismatch abandons the whole result.
qf::ConvResult<LinkItems> link_items(const ext::State& tables) {
    LinkItems out;
    out.targets.reserve(tables.targets.size());
    std::size_t page_cursor = 0;
    std::size_t target_cursor = 0;
    for (const ext::SpecInUse& use : tables.specs_in_use) {
        if (use.spec >= tables.specs.size()) return qf::fail_code(E_INDEX_PAST_LIST);
        const ext::ExternalSpec& spec = tables.specs[use.spec];
        if ((spec.flags & ext::LOOKUP_MASK) != 0) {
            return qf::refuse("FUN_100af360",
                              "an ExternalDocuments Specification whose Lookup is not ByName: its pages are written "
                              "without a name and its leaves as the value slot +0x58 (FUN_1000eff0) gives, not ported");
        }
        // A document without pages, or a page without targets, must not get through: the packer
        // decrements the child count after stepping to an item, and a count of 0 would wrap.
        if (use.pages == 0) return qf::fail_code(E_COUNTS_DIFFER);
        out.documents.push_back({spec.path, use.pages});

        // 64 bits wide, so that adding up 32-bit page counts cannot wrap round to a sum that
        // happens to match.
        std::uint64_t targets = 0;
        for (std::uint32_t i = 0; i < use.pages; ++i) {
            if (page_cursor >= tables.pages_in_use.size()) return qf::fail_code(E_COUNTS_DIFFER);
            const ext::PageInUse& in_use = tables.pages_in_use[page_cursor++];
            if (in_use.table >= tables.tables.size() || in_use.page >= tables.tables[in_use.table].pages.size()) {
                return qf::fail_code(E_INDEX_PAST_LIST);
            }
            const ext::TargetPage& page = tables.tables[in_use.table].pages[in_use.page];
            if (page.name.size() > MAX_TARGET_NAME) {
                return qf::refuse("FUN_100af4a0",
                                  "a target page whose key is longer than the 0x1000 bytes FUN_100af4a0 gives "
                                  "FUN_1000ef40: what the store read answers then is not established");
            }
            if (in_use.targets == 0) return qf::fail_code(E_COUNTS_DIFFER);
            out.pages.push_back({page.name, in_use.targets});

            for (std::uint32_t j = 0; j < in_use.targets; ++j) {
                if (target_cursor >= tables.targets.size()) return qf::fail_code(E_COUNTS_DIFFER);
                const auto* anchor = std::get_if<ext::AnchorTarget>(&tables.targets[target_cursor++]);
                // Any other kind of target is a link to the page itself and gets an empty name; it
                // still takes its place in the list, because records refer to targets by position.
                if (anchor == nullptr) {
                    out.targets.push_back({});
                    continue;
                }
                if (anchor->table >= tables.tables.size() ||
                    anchor->page >= tables.tables[anchor->table].pages.size()) {
                    return qf::fail_code(E_INDEX_PAST_LIST);
                }
                const auto& anchors = tables.tables[anchor->table].pages[anchor->page].anchors;
                if (!anchors || anchor->anchor >= anchors->size()) return qf::fail_code(E_INDEX_PAST_LIST);
                const qf::Bytes& name = (*anchors)[anchor->anchor].name;
                if (name.size() > MAX_TARGET_NAME) {
                    return qf::refuse("FUN_100af360",
                                      "a target anchor longer than the 0x1000 bytes FUN_100af360 gives FUN_1000eff0: "
                                      "what the store read answers then is not established");
                }
                out.targets.push_back({name, 0});
            }
            targets += in_use.targets;
        }
        if (targets != use.targets) return qf::fail_code(E_COUNTS_DIFFER);
    }
    return out;
}

LinkPacker::LinkPacker(const LinkItems& items) : items_(items) {}

const std::vector<LinkItem>& LinkPacker::items_of(Level level) const {
    return level == Documents ? items_.documents : items_.pages;
}

std::size_t LinkPacker::closed_chunks() const {
    return group_.document_chunks.size() + group_.page_chunks.size() + group_.target_chunks.size();
}

bool LinkPacker::holds_item(Level level) const {
    return level == Targets ? !targets_.targets.empty() : !open_[level].entries.empty();
}

// The current item keeps its entry with the count of its targets in this group, or, without
// one, leaves the open chunk.
void LinkPacker::commit(Level level) {
    OpenItems& open = open_[level];
    if (!open.placed) return;
    open.placed = false;
    // Happens when a group closes after the item was placed but before a target of it was: the
    // entry would have a count of 0 here, and the item is placed again in the next group. Its cost
    // is given back so that the size matches the entries left.
    if (open.entries.back().targets != 0) return;
    open.size -= qf::names::name_cost(items_of(level)[open.entries.back().item].name.size(), ITEM_ENTRY_EXTRA);
    open.entries.pop_back();
}

void LinkPacker::place(Level level, std::size_t item) {
    OpenItems& open = open_[level];
    open.entries.push_back({item, 0});
    open.size += qf::names::name_cost(items_of(level)[item].name.size(), ITEM_ENTRY_EXTRA);
    open.placed = true;
}

void LinkPacker::close_chunk(Level level) {
    if (level == Targets) {
        if (!targets_.targets.empty()) group_.target_chunks.push_back(std::move(targets_.targets));
        targets_ = OpenTargets{};
        return;
    }
    OpenItems& open = open_[level];
    // Closing an empty chunk only resets it, so an entry too big for the budget leaves no empty
    // chunk behind when it arrives at a fresh one. The current item must be committed before this,
    // as its entry moves away with the chunk.
    if (!open.entries.empty() || open.target_total != 0) {
        (level == Documents ? group_.document_chunks : group_.page_chunks).push_back(std::move(open.entries));
    }
    open.entries = {};
    open.target_total = 0;
    open.size = ITEM_CHUNK_HEAD;
}

void LinkPacker::check_group(Level level) {
    std::size_t chunks = closed_chunks();
    for (const Level other : {Documents, Pages, Targets}) {
        if (other != level && holds_item(other)) ++chunks;
    }
    // The chunk of this level that is about to be started is not in the sum. With 5 closed chunks
    // and 2 others open it makes the eighth and the group goes on; with 6 closed it would be a
    // ninth.
    if (chunks < GROUP_CHUNKS) return;

    for (const Level other : {Documents, Pages, Targets}) {
        if (other == level) continue;
        if (other != Targets) commit(other);
        close_chunk(other);
    }
    // The target waiting to be placed belongs to the new group, so the old one ends just before
    // it.
    const auto current = qf::narrow<std::uint32_t>(next_target_);
    if (closed_chunks() != 0) {
        group_.last_target = current - 1;
        groups_.push_back(std::move(group_));
    }
    group_ = LinkGroup{};
    group_.first_target = current;
    // The items that go on in the new group.
    if (level != Documents) place(Documents, *open_[Documents].current);
    // For a page overflow the caller places the new page itself, so only the document is repeated.
    // Placing leaves `current` and `left` alone: the item goes on with its remaining children, and
    // its count in the new group starts at 0.
    if (level == Targets) place(Pages, *open_[Pages].current);
}

bool LinkPacker::next_item(Level level) {
    commit(level);
    OpenItems& open = open_[level];
    const std::vector<LinkItem>& items = items_of(level);
    if (open.next == items.size()) return true;
    const std::size_t item = open.next++;
    // Tested after the commit, which may have shrunk the chunk. The new item is placed only after
    // both closings, so it falls into the new chunk and, if the group ended, the new group.
    if (open.size + qf::names::name_cost(items[item].name.size(), ITEM_ENTRY_EXTRA) >= CHUNK_LIMIT) {
        close_chunk(level);
        check_group(level);
    }
    place(level, item);
    open.current = item;
    open.left = items[item].children;
    return false;
}

bool LinkPacker::next_document() { return next_item(Documents); }

bool LinkPacker::next_page() { return next_item(Pages); }

bool LinkPacker::next_target() {
    // The commits come first so that no entry without targets is closed into the last group. Since
    // the group is emptied afterwards, a further call adds nothing and answers true again.
    if (next_target_ == items_.targets.size()) {
        commit(Documents);
        commit(Pages);
        for (const Level level : {Documents, Pages, Targets}) close_chunk(level);
        // Also guards the subtraction: without any target there is no chunk, and 0 - 1 would wrap.
        if (closed_chunks() != 0) {
            group_.last_target = qf::narrow<std::uint32_t>(next_target_) - 1;
            groups_.push_back(std::move(group_));
        }
        group_ = LinkGroup{};
        return true;
    }
    OpenItems& documents = open_[Documents];
    OpenItems& pages = open_[Pages];
    // The document has to be current before the page is placed, because a page overflow that ends
    // the group places that document again. `left` of the document counts pages not yet opened, so
    // it drops once per page and not per target.
    if (!pages.current || pages.left == 0) {
        if (!documents.current || documents.left == 0) {
            if (next_document()) qf::internal_error("a target of the external targets without its document");
        }
        if (next_page()) qf::internal_error("a target of the external targets without its page");
        --documents.left;
    }

    const std::size_t target = next_target_;
    const std::size_t cost = qf::names::name_cost(items_.targets[target].name.size(), TARGET_ENTRY_EXTRA);
    // Each target held weighs one more than its cost. With empty names (cost 6) the test for the
    // next one is 4 + 6n + n + 6 >= 4095: at n = 583 it gives 4091 and the target goes in, at n =
    // 584 it gives 4098 and the chunk closes with 584 targets.
    if (targets_.size + targets_.targets.size() + cost >= TARGET_CHUNK_BUDGET) {
        close_chunk(Targets);
        check_group(Targets);
    }
    targets_.targets.push_back(target);
    targets_.size += cost;
    // Done after a possible group change, so the last entries are those of the current document
    // and page in this group. A page with 10 targets split 7 and 3 over two groups has the count 7
    // in one record and 3 in the next.
    for (OpenItems* open : {&documents, &pages}) {
        ++open->target_total;
        ++open->entries.back().targets;
    }
    --pages.left;
    ++next_target_;
    return false;
}

qf::ConvResult<std::vector<qf::SealedRecord>> write_records(const std::optional<ext::State>& tables) {
    std::vector<qf::SealedRecord> records;
    if (!tables || tables->targets.empty()) return records;
    qf::deflate::RecordScratch scratch;
    auto items = link_items(*tables);
    if (!items) return tl::unexpected(std::move(items.error()));

    LinkPacker packer(*items);
    // The body is empty because each call places one target; the last call also closes the final
    // group, so the groups are complete only once it has answered true.
    while (!packer.next_target()) {
    }
    records.reserve(packer.groups().size());
    for (const LinkGroup& group : packer.groups()) {
        // A group with targets 0 to 583 gets 10 00 00 00, 00 00 00 00, 00 00 02 47.
        qf::Bytes header = {0x10, 0x00, 0x00, 0x00};
        qf::put_u32be(header, group.first_target);
        qf::put_u32be(header, group.last_target);

        // The position in the array is the level: documents, pages, targets. A chunk that is
        // refused drops the records already built, so the caller gets all of them or an error.
        std::array<std::vector<qf::Bytes>, 3> levels;
        for (const auto& chunk : group.document_chunks) {
            auto bytes = item_chunk(items->documents, chunk);
            if (!bytes) return tl::unexpected(std::move(bytes.error()));
            levels[0].push_back(std::move(*bytes));
        }
        for (const auto& chunk : group.page_chunks) {
            auto bytes = item_chunk(items->pages, chunk);
            if (!bytes) return tl::unexpected(std::move(bytes.error()));
            levels[1].push_back(std::move(*bytes));
        }
        for (const auto& chunk : group.target_chunks) {
            auto bytes = target_chunk(items->targets, chunk);
            if (!bytes) return tl::unexpected(std::move(bytes.error()));
            levels[2].push_back(std::move(*bytes));
        }
        records.push_back(qf::names::write_name_record(qf::RecordKind::LINK_TARGETS, header, levels, scratch));
    }
    return records;
}

}  // namespace quorbel::conv::link_names
