/*
 * Ranks items by descending count and describes class entries as store operations. order_by_count
 * clamps its counts, has shell_order sort them and inverts the result into a rank per item.
 * indexed_record returns a trace, an ordered list of operations that builds one index record and
 * then one group record per start. page_classes works on its own, reducing page flags to distinct
 * byte classes, the most frequent first. The functions share no state.
 */
#include "sdoc/class_entries.hpp"

#include <algorithm>
#include <array>

#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::css::cells {

namespace {

struct Ranked {
    std::size_t index;
    std::uint16_t count;
};

}  // namespace

// Returns item indices by descending count, using a Shell sort that is not stable. Counts
// {1,1,1,1,2,1,1,1,1} give 4,1,2,3,0,5,6,7,8: the gap-4 pass swaps items 0 and 4, carrying item 0
// past its equals. A stable sort would give a different order.
std::vector<std::size_t> shell_order(std::span<const std::uint16_t> counts) {
    const std::size_t n = counts.size();
    std::vector<Ranked> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) items.push_back({i, counts[i]});
    // The gap sequence and the strict comparison decide the order among equal counts.
    std::size_t h = 1;
    // Gaps run 1, 4, 13 and so on; nine items start at 4, fewer at 1.
    if (n >= 9) {
        while (h <= n / 9) h = 3 * h + 1;
    }
    for (;;) {
        if (h < n) {
            for (std::size_t i = h; i < n; ++i) {
                const Ranked t = items[i];
                std::size_t j = i;
                while (j >= h && items[j - h].count < t.count) {
                    items[j] = items[j - h];
                    j -= h;
                }
                items[j] = t;
            }
        }
        if (h < 3) break;
        // Integer division undoes 3h + 1, so 13 becomes 4 and then 1.
        h /= 3;
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    for (const Ranked& r : items) order.push_back(r.index);
    return order;
}

// Returns each item's rank, not the sorted order: counts {3, 9, 5} sort as 1, 2, 0 and yield {2,
// 0, 1}. Counts above 0xFFFF tie.
std::vector<std::uint64_t> order_by_count(std::span<const std::uint64_t> counts) {
    std::vector<std::uint16_t> clamped;
    clamped.reserve(counts.size());
    for (std::uint64_t c : counts) clamped.push_back(static_cast<std::uint16_t>(std::min<std::uint64_t>(c, 0xFFFF)));
    const std::vector<std::size_t> order = shell_order(clamped);
    std::vector<std::uint64_t> numbers(counts.size());
    for (std::size_t pos = 0; pos < order.size(); ++pos) numbers[order[pos]] = pos;
    return numbers;
}

namespace qf = quorbel_format;
namespace st = quorbel_format::store;

namespace {

qf::Bytes u16_bytes(std::uint16_t v) {
    qf::Bytes out;
    qf::put_u16be(out, v);
    return out;
}

}  // namespace

// Each start is the index of a group's first entry. With starts {0, 2} and entries of 5, 7 and 4
// bytes, the index record takes 12 bytes and the groups 28 and 18.
st::Trace indexed_record(std::uint8_t sub_kind, std::span<const std::uint16_t> starts,
                         std::span<const qf::Bytes> entries) {
    const std::size_t m = entries.size();
    const std::size_t n = starts.size();
    st::Trace trace;

    // The index record.
    const auto index_size = qf::narrow<std::uint32_t>(2 * n + 8);
    trace.emplace_back(st::CreateOpen{index_size, 0});
    trace.emplace_back(st::Zero{0, 4, 0});
    trace.emplace_back(st::Write{{0x02, sub_kind}, 4, 0});
    if (n > 0) {
        qf::Bytes listed;
        listed.reserve(2 * n);
        for (std::uint16_t s : starts) qf::put_u16be(listed, s);
        trace.emplace_back(st::Write{std::move(listed), 6, 0});
    }
    // The entry count fills the last two bytes, right after the starts.
    trace.emplace_back(st::Write{u16_bytes(qf::narrow<std::uint16_t>(m)), index_size - 2, 0});
    trace.emplace_back(st::Seal{0, qf::RecordKind::CLASS_HEADER, index_size});
    trace.emplace_back(st::Close{0});

    // One group record per start.
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t g = starts[j];
        // A group ends where the next starts, the last one at m. Equal or descending starts give a
        // record without entries.
        const std::size_t f = j + 1 < n ? starts[j + 1] : m;
        if (g > m || f > m) qf::internal_error("a class group starts past its entries");
        const std::size_t k = f > g ? f - g : 0;
        std::size_t total = 0;
        for (std::size_t i = g; i < g + k; ++i) total += entries[i].size();
        const auto size = qf::narrow<std::uint32_t>(total + 2 * k + 12);

        trace.emplace_back(st::CreateOpen{size, 0});
        trace.emplace_back(st::Zero{0, 4, 0});
        qf::Bytes head{0x06, sub_kind};
        qf::put_u16be(head, qf::narrow<std::uint16_t>(g));
        qf::put_u16be(head, qf::narrow<std::uint16_t>(f));
        trace.emplace_back(st::Write{std::move(head), 4, 0});
        trace.emplace_back(st::Write{{0, 0}, 10, 0});
        std::uint16_t end = 0;
        for (std::size_t i = 0; i < k; ++i) {
            // End offsets count from the first entry byte, not from the record start: sizes 5 and
            // 7 give 5 and 12.
            end = static_cast<std::uint16_t>(end + entries[g + i].size());  // wraps, as the record's field does
            trace.emplace_back(st::Write{u16_bytes(end), qf::narrow<std::uint32_t>(12 + 2 * i), 0});
        }
        auto offset = qf::narrow<std::uint32_t>(12 + 2 * k);
        for (std::size_t i = g; i < g + k; ++i) {
            // An empty entry needs no write; its end offset repeats the previous one.
            if (!entries[i].empty()) trace.emplace_back(st::Write{entries[i], offset, 0});
            offset += qf::narrow<std::uint32_t>(entries[i].size());
        }
        trace.emplace_back(st::Seal{0, qf::RecordKind::CLASS_ENTRIES, size});
        trace.emplace_back(st::Close{0});
    }
    return trace;
}

// Flags 2, 0, 0, 2, 0 give classes {0, 2} and class_index {1, 0, 0, 1, 0}. Flags with the same low
// byte share a class.
PageClasses page_classes(std::span<const sdoc::PageStart> pages) {
    std::array<std::size_t, 256> counts{};
    PageClasses out;
    for (const sdoc::PageStart& p : pages) {
        const auto byte = static_cast<std::uint8_t>(p.flag);
        if (counts[byte]++ == 0) out.classes.push_back(byte);
    }
    // Stability keeps equally frequent classes in order of first appearance.
    std::stable_sort(out.classes.begin(), out.classes.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
    std::array<std::uint32_t, 256> index_of{};
    for (std::size_t i = 0; i < out.classes.size(); ++i) index_of[out.classes[i]] = static_cast<std::uint32_t>(i);
    out.class_index.reserve(pages.size());
    for (const sdoc::PageStart& p : pages) out.class_index.push_back(index_of[static_cast<std::uint8_t>(p.flag)]);
    return out;
}

}  // namespace quorbel::css::cells
