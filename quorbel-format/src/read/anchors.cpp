/*
 * Collects a document's anchor names with their positions, and the positions its links lead to,
 * into one sorted index. The work is cut into items, one per names record and one per range of
 * link positions, which threads read into separate slots before the slots are joined in item
 * order. Name bytes are counted against a shared budget of the file's length. When that is passed,
 * the names from the threads are dropped and read again on one thread, so that the outcome does
 * not depend on timing.
 */
#include "quorbel_format/read/anchors.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "quorbel_format/parallel.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/seal.hpp"
#include "parts.hpp"

namespace quorbel_format {

namespace reader {

namespace {

constexpr std::string_view NAMES_TOO_LARGE = "04 0f names larger than the file";

// Stops at the largest value, so a sum that would wrap cannot look small enough to fit the budget.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The names section's record numbers, as far as the file has records.
std::pair<std::uint32_t, std::uint32_t> name_records(const Document& document) {
    const Section section = document.fields().sections[NAME_SECTION];
    return {section.first, document.section_end(section)};
}

// Reads the names of one record into buffers of its own; start and end of each name count from the
// beginning of these, and read_all shifts them later.
ItemResult names_item(const Document& document, std::uint32_t number, NameBudget& budget) {
    if (!name_record(document, number, RecordKind::EXPORTED_NAMES)) return NotNamesRecord{};
    // Once the budget is passed, read_all discards what the threads read of the names, so further
    // decoding would be wasted. Relaxed order is enough because the flag guards no other data.
    if (budget.exceeded.load(std::memory_order_relaxed)) return BudgetPassed{};
    const auto decoded = exported_names(document, number);
    const auto& parsed = *decoded;
    if (!parsed) return parsed.error();
    ItemNames out;
    for (const auto& page : parsed->pages) {
        for (const auto& anchor : parsed->anchors_of(page)) {
            if (anchor.name.length == 0) continue;
            const ByteView name = parsed->name(anchor.name);
            const auto start = narrow<std::uint32_t>(out.bytes.size());
            out.bytes.insert(out.bytes.end(), name.begin(), name.end());
            out.names.push_back({anchor.position, start, narrow<std::uint32_t>(out.bytes.size())});
        }
    }
    const std::uint64_t count = out.bytes.size();
    const std::uint64_t before = budget.total.fetch_add(count, std::memory_order_relaxed);
    // The sum is the total including this item: with a limit of 100 and 90 bytes before, 10 more
    // fit and 11 do not. Which item sees the overrun depends on timing, but whether one does
    // depends only on the sum, and so read_all asks only that.
    if (budget.limit < saturating_add(before, count)) {
        budget.exceeded.store(true, std::memory_order_relaxed);
        return BudgetPassed{};
    }
    return out;
}

ItemResult targets_item(const Document& document, std::uint32_t from, std::uint32_t to) {
    auto rows = section_rows(document, LINK_SECTION, from, to);
    if (!rows) return rows.error();
    ItemTargets out;
    for (const auto& row : *rows) {
        // The first row may be the one in force before the range.
        if (row.key < from || !row.has_second || row.second >= FIRST_NON_POSITION) continue;
        out.push_back(row.second);
    }
    // Dropping repeats here keeps the joined list short; read_all must do it again, as two ranges
    // may link to the same position.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Reads the anchor names again on this thread, in record order, as far as they fit the file's
// length; a record's names stop at the first that would not fit.
void names_within_file(const Document& document, AnchorIndex& index) {
    const std::uint64_t limit = document.bytes().size();
    const auto [first, end] = name_records(document);
    for (std::uint32_t number = first; number < end; ++number) {
        const auto decoded = exported_names(document, number);
        if (!decoded) continue;
        const auto& parsed = *decoded;
        if (!parsed) {
            // The first error in record order is kept, and the records after it are still read.
            if (!index.error) index.error = parsed.error();
            continue;
        }
        // Set anew for each record, so a later one is still tried. With 5 bytes left, a name of 9
        // ends its record, but a name of 3 in the next record goes in.
        bool full = false;
        for (const auto& page : parsed->pages) {
            for (const auto& anchor : parsed->anchors_of(page)) {
                if (anchor.name.length == 0) continue;
                if (index.name_bytes.size() + std::uint64_t{anchor.name.length} > limit) {
                    if (!index.error) index.error = ReadError::damaged(NAMES_TOO_LARGE);
                    full = true;
                    break;
                }
                const ByteView name = parsed->name(anchor.name);
                const auto start = narrow<std::uint32_t>(index.name_bytes.size());
                index.name_bytes.insert(index.name_bytes.end(), name.begin(), name.end());
                index.names.push_back({anchor.position, start, narrow<std::uint32_t>(index.name_bytes.size())});
            }
            if (full) break;
        }
    }
}

}  // namespace

// Names records come first, then the link ranges; this order decides which error read_all keeps.
// Were TARGET_RANGE 1000, a text of 2500 would give the ranges 0 to 1000, 1000 to 2000 and 2000 to
// 2500.
std::vector<ReadItem> read_items(const Document& document) {
    std::vector<ReadItem> items;
    const auto [first, end] = name_records(document);
    const std::uint32_t length = document.fields().text_length;
    items.reserve(end - first + length / TARGET_RANGE + 1);
    for (std::uint32_t number = first; number < end; ++number) items.push_back({ReadItem::Kind::Names, number, 0});
    std::uint32_t a = 0;
    // The test stands at the end, so an empty text still gets one range, from 0 to 0.
    for (;;) {
        const std::uint64_t uncut = std::min<std::uint64_t>(std::uint64_t{a} + TARGET_RANGE, 0xFFFFFFFFu);
        const auto b = static_cast<std::uint32_t>(std::min<std::uint64_t>(uncut, length));
        items.push_back({ReadItem::Kind::Targets, a, b});
        a = b;
        if (uncut >= length) break;
    }
    return items;
}

// For a names item first is a record number and second is unused; for a targets item they bound a
// range of positions.
ItemResult read_item(const Document& document, const ReadItem& item, NameBudget& budget) {
    if (item.kind == ReadItem::Kind::Names) return names_item(document, item.first, budget);
    return targets_item(document, item.first, item.second);
}

AnchorIndex read_all(const Document& document, std::size_t threads) {
    AnchorIndex index;
    if (document.palmdoc()) return index;  // a PalmDoc text has neither names nor links
    const std::vector<ReadItem> items = read_items(document);
    NameBudget budget;
    budget.limit = document.bytes().size();
    // Each item writes only its own slot, so the results stand in item order.
    std::vector<ItemResult> results(items.size(), NotNamesRecord{});
    const std::size_t workers = std::min({threads, MAX_READ_THREADS, items.size()});
    for_each_index(items.size(), workers, [&](std::size_t i) { results[i] = read_item(document, items[i], budget); });

    const bool passed = std::any_of(results.begin(), results.end(),
                                    [](const ItemResult& r) { return std::holds_alternative<BudgetPassed>(r); });
    // Runs before the join below, so an error from the names still takes precedence over one from
    // the links, as it does in item order.
    if (passed) names_within_file(document, index);
    std::size_t target_count = 0;
    for (const auto& r : results) {
        if (const auto* t = std::get_if<ItemTargets>(&r)) target_count += t->size();
    }
    index.targets.reserve(target_count);
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto& r = results[i];
        // With the budget passed, the names and their errors come from the reading above.
        if (passed && items[i].kind == ReadItem::Kind::Names) continue;
        if (auto* names = std::get_if<ItemNames>(&r)) {
            // Turns offsets within the item into offsets within the joined bytes: after 10 bytes
            // already there, a name at 0 to 2 moves to 10 to 12. It must be taken before the
            // insert.
            const auto shift = narrow<std::uint32_t>(index.name_bytes.size());
            index.name_bytes.insert(index.name_bytes.end(), names->bytes.begin(), names->bytes.end());
            for (const auto& n : names->names) index.names.push_back({n.position, n.start + shift, n.end + shift});
        } else if (const auto* targets = std::get_if<ItemTargets>(&r)) {
            index.targets.insert(index.targets.end(), targets->begin(), targets->end());
        } else if (const auto* error = std::get_if<ReadError>(&r)) {
            if (!index.error) index.error = *error;
        }
    }
    // Frees the items' own buffers before the sorting starts.
    results.clear();

    // The names on this thread, the targets on a second one when there may be two.
    for_each_index(2, std::min({threads, MAX_READ_THREADS, std::size_t{2}}), [&](std::size_t which) {
        // The two calls touch different members of the index, so they need no lock.
        if (which == 0) {
            // Stable, so names at the same position stay in record order. Only the entries move;
            // the bytes they point into stay in place.
            std::stable_sort(index.names.begin(), index.names.end(),
                             [](const AnchorName& a, const AnchorName& b) { return a.position < b.position; });
        } else {
            std::sort(index.targets.begin(), index.targets.end());
            index.targets.erase(std::unique(index.targets.begin(), index.targets.end()), index.targets.end());
        }
    });
    index.names.shrink_to_fit();
    index.name_bytes.shrink_to_fit();
    index.targets.shrink_to_fit();
    return index;
}

}  // namespace reader

const AnchorIndex& Document::anchor_index() const {
    const auto& cell = parts().anchor_index.get(
        [this] {
            // Small files are read on the calling thread alone.
            const std::size_t threads = bytes().size() < reader::ONE_THREAD_BYTES ? 1 : available_threads();
            return tl::expected<AnchorIndex, ReadError>(reader::read_all(*this, threads));
        });
    // read_all reports trouble inside the index, so the function above yields a value in any case
    // and there is one to dereference.
    return *cell;
}

}  // namespace quorbel_format
