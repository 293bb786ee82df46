/*
 * Builds two independent results for the writer close. The object list comes from a two-way merge
 * of break entries and image references by position, in which images that carry their own record
 * key are looked up among the written images; a final scan refuses a list whose positions do not
 * grow. The page classes come from pooling one small record per page, ordering the pool by use,
 * and only then translating the saved handles into record numbers.
 */
#include "css/cells/section4.hpp"

#include <algorithm>
#include <array>

#include "css/cells/pool.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;
namespace b = builder;
using b::NONE;

namespace {

// The reference state bits the section reads: the reference is part of a larger image
// record (its own id stands in), or it borrows the record key of another.
constexpr std::uint8_t STATE_SHARED = 1;
constexpr std::uint8_t STATE_BORROWED = 2;
constexpr std::uint32_t IMAGE_OBJECT = 0x10000;

constexpr const char* SEARCH_FAILS =
    "an image record whose search FUN_100c2af0 fails: 100b993d jumps back to 100b9824 without reading the next "
    "record, the loop does not end";

}  // namespace

qf::ConvResult<std::vector<sdoc::ObjectEntry>> section4_entries(const b::DocumentBuilder& builder,
                                                                std::span<const sdoc::ImageTableEntry> written) {
    const std::vector<b::BreakEntry>& breaks = builder.breaks;
    const std::vector<b::ImageReference>& images = builder.images.references;
    std::vector<sdoc::ObjectEntry> out;
    out.reserve(breaks.size() + images.size());
    std::size_t next_break = 0;
    std::size_t next_image = 0;
    // Skips break entries that are no marks.
    const auto skip_other_breaks = [&] {
        while (next_break < breaks.size() && breaks[next_break].zero != 0) ++next_break;
    };
    // From here on next_break stands on a mark or at the end, so the merge below compares
    // positions of marks only. The same skip therefore has to follow the consumption of a mark.
    skip_other_breaks();
    while (next_break < breaks.size() || next_image < images.size()) {
        // The first test also guards the index: once the images run out, images[next_image] is not
        // read. On equal positions the break is taken first.
        const bool take_break = next_image == images.size() ||
                                (next_break < breaks.size() && breaks[next_break].position <= images[next_image].position);
        if (take_break) {
            const b::BreakEntry& mark = breaks[next_break++];
            skip_other_breaks();
            if (mark.kind >= 1 && mark.kind <= 5) out.push_back({mark.position, mark.kind});
            continue;
        }
        const std::size_t index = next_image++;
        const b::ImageReference& image = images[index];
        const std::uint8_t flags = image.state & (STATE_SHARED | STATE_BORROWED);
        // An unflagged image is searched by its own record key. With both flags set, the shared
        // one decides the second key.
        const std::uint32_t first = flags == 0 ? image.image_record : NONE;
        std::uint32_t second = NONE;
        if (flags & STATE_SHARED) {
            second = qf::narrow<std::uint32_t>(index * b::IMAGE_SIZE);
        } else if (flags & STATE_BORROWED) {
            second = image.image_record;
        }
        if (first == NONE && second == NONE) continue;
        if (first == NONE) return qf::refuse("FUN_100b9710", SEARCH_FAILS);
        // The binary search relies on `written` ascending by stream offset. It yields the first
        // offset not below the key, so equality still has to be tested.
        const auto found = std::ranges::lower_bound(written, first, {}, &sdoc::ImageTableEntry::stream_offset);
        if (found == written.end() || found->stream_offset != first) return qf::refuse("FUN_100b9710", SEARCH_FAILS);
        // The index stays within 16 bits so that adding it leaves the 0x10000 marker intact: the
        // third written image gives 0x10002.
        const auto n = qf::narrow<std::uint16_t>(found - written.begin());
        out.push_back({image.position, IMAGE_OBJECT + n});
    }
    // Equal positions count as not growing, so a kept break and a kept image at one position are
    // refused too.
    if (find_non_increasing(std::span<const sdoc::ObjectEntry>(out),
                            [](const sdoc::ObjectEntry& e) { return e.position; })) {
        return qf::refuse("FUN_100c5030",
                          "entries of section 4 whose positions do not grow: FUN_100c5030 wraps the key deltas and "
                          "sdoc::table_record writes the wrap as is, but no vErazO reference exercises such entries");
    }
    return out;
}

qf::ConvResult<PageClasses> intern_page_properties(std::span<const PageStart> pages) {
    StringPool pool(4096);
    std::vector<std::uint32_t> handles;
    handles.reserve(pages.size());
    for (const PageStart& page : pages) {
        // Doubling moves the flag's lowest bit to bit 1: flag 3 gives byte 6. Flags 0 and 2 give
        // different records (0 and 4) although both end up with class 0.
        const std::array<std::uint8_t, 6> record = {6, static_cast<std::uint8_t>(2 * (page.flag & 0xFF)), 0, 0, 0, 0};
        handles.push_back(pool.intern(record, 0));
    }
    auto ordered = pool.order_by_use(pool.size());
    if (!ordered) return tl::unexpected(std::move(ordered.error()));
    PageClasses out;
    out.classes.reserve(ordered->size());
    for (const PooledString& s : *ordered) {
        const StringPool::Entry* entry = pool.find(s.offset);
        if (entry == nullptr) qf::internal_error("a pooled page record without its entry");
        // Undoes the doubling and keeps the lowest flag bit: byte 6 becomes 3, then class 1.
        out.classes.push_back(static_cast<std::uint8_t>((static_cast<std::uint8_t>(entry->bytes[1]) >> 1) & 1));
    }
    out.class_index.reserve(handles.size());
    // Handles were saved in page order, so class_index runs parallel to `pages`.
    for (const std::uint32_t handle : handles) {
        const StringPool::Entry* entry = pool.find(handle);
        if (entry == nullptr) qf::internal_error("a page record handle without its entry");
        out.class_index.push_back(entry->number);
    }
    return out;
}

}  // namespace quorbel::css::cells
