/*
 * Turns the builder's links into the records a finished document needs: resolved targets, image
 * map areas and spans of text. Both list functions pass their links through `resolve_link`, and
 * the first error it gives becomes their own result. `map_areas` gathers the keys of the used maps
 * itself, while `link_list` takes them from its caller. The builder is only read, and no state is
 * kept between calls.
 */
#include "css/cells/links.hpp"

#include <algorithm>

namespace quorbel::css::cells {

namespace qf = quorbel_format;
using builder::NONE;

namespace {

constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;

// The 0-based position of `target` among `keys`, by the halving search of the map table
// (keys numbered from 1), or none.
std::optional<std::uint32_t> find_map(std::span<const std::uint32_t> keys, std::uint32_t target) {
    // Positions count from 1 so that `hi` can fall to 0 without wrapping below it; an empty list
    // starts at `hi` = 0 and skips the loop.
    std::size_t lo = 1;
    std::size_t hi = keys.size();
    while (lo <= hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::uint32_t key = keys[mid - 1];
        if (target < key) {
            hi = mid - 1;
        } else if (target > key) {
            lo = mid + 1;
        } else {
            return qf::narrow<std::uint32_t>(mid - 1);
        }
    }
    return std::nullopt;
}

}  // namespace

qf::ConvResult<ResolvedLink> resolve_link(const builder::DocumentBuilder& builder,
                                          std::span<const std::uint32_t> map_keys, std::uint32_t number) {
    if (number >= builder.links.size()) return qf::fail_code(E_STATE);
    const builder::LinkEntry& link = builder.links[number];
    ResolvedLink out;
    // The order of these tests matters: a missing target index is looked at before the page, so
    // such a link takes its kind from the fragment even when it has a page.
    if (link.target == NONE) {
        out = {link.fragment, link.start, link.end, link.destination};
    } else if (link.page != NONE) {
        // Returns before the switch, so a page link gets neither a range bit nor a map lookup.
        return ResolvedLink{LINK_KIND_PLAIN, link.start, link.end, link.destination};
    } else if (link.end == LINK_KIND_MAP) {
        out = {LINK_KIND_MAP, link.start, link.start + 1, link.destination};
    } else {
        // The end field serves as kind word and as end: 0x60003 gives kind 6, which the switch
        // leaves alone.
        out = {link.end, link.start, link.end, link.destination};
    }
    switch ((out.kind_word >> 16) & 0x7FFF) {
    case 2:
        return qf::refuse("FUN_100badd0", "a link record of kind 0x20000: its target table (FUN_100bad40) is not ported");
    case 4:
        return qf::refuse("FUN_100c2fb0", "a link record of kind 0x40000: its target table (FUN_100c2f40) is not ported");
    case 5:
        if (out.start < out.end) out.target |= TARGET_RANGE;
        break;
    case 7: {
        const std::optional<std::uint32_t> position = find_map(map_keys, out.target);
        // Position 2 gives 0x7FF10002. The limit keeps the sum within 0x7FF1FFFF; position 0x10000
        // would carry into 0x7FF20000.
        out.target = position && *position < 0x10000 ? TARGET_MAP + *position : NONE;
        break;
    }
    default:
        break;
    }
    return out;
}

qf::ConvResult<std::vector<std::optional<sdoc::MapSlot>>> map_areas(const builder::DocumentBuilder& builder) {
    std::vector<std::uint32_t> keys;
    for (const builder::KeptMap& map : builder.maps) {
        // Nothing sorts these keys, so the used maps must already stand in ascending key order for
        // `find_map` to work.
        if (map.use_count != 0) keys.push_back(map.key);
    }
    std::vector<std::optional<sdoc::MapSlot>> out;
    out.reserve(builder.maps.size());
    // Declared outside the loop over the maps, so an unlinked area can also inherit a target from
    // an earlier map.
    std::uint32_t last_target = 0;
    for (const builder::KeptMap& map : builder.maps) {
        if (map.use_count == 0) {
            // The empty slot keeps output positions equal to builder positions, whereas map
            // targets count the used maps alone.
            out.emplace_back();
            continue;
        }
        sdoc::MapSlot slot{map.key, {}};
        const std::size_t count = std::min(map.areas.size(), map.links.size());
        slot.areas.reserve(count);
        for (std::size_t j = 0; j < count; ++j) {
            const builder::MapArea& area = map.areas[j];
            std::uint32_t linked = 0;
            if (map.links[j] != NONE) {
                auto resolved = resolve_link(builder, keys, map.links[j] / builder::LINK_SIZE);
                if (!resolved) return tl::unexpected(std::move(resolved.error()));
                linked = 1;
                last_target = resolved->target;
            }
            // Capping before the cast keeps a large shape from wrapping: 0x10001 becomes 0xFFFF,
            // not 1.
            slot.areas.push_back({static_cast<std::uint16_t>(std::min<std::uint32_t>(area.shape, 0xFFFF)), linked,
                                  last_target, area.coordinates});
        }
        out.emplace_back(std::move(slot));
    }
    return out;
}

qf::ConvResult<std::vector<sdoc::LinkSpan>> link_list(const builder::DocumentBuilder& builder,
                                                      std::span<const std::uint32_t> map_keys) {
    std::vector<sdoc::LinkSpan> out;
    const auto count = qf::narrow<std::uint32_t>(builder.links.size());
    for (std::uint32_t k = 0; k < count; ++k) {
        // Resolution comes before the filter by kind, so a refused kind ends the whole list.
        auto link = resolve_link(builder, map_keys, k);
        if (!link) return tl::unexpected(std::move(link.error()));
        const std::uint32_t kind = link->kind_word & LINK_KIND_MASK;
        if (kind != LINK_KIND_PLAIN && kind != LINK_KIND_NAME && kind != LINK_KIND_MAP) continue;
        if (kind != LINK_KIND_MAP) {
            // Tested before the missing target, so an unresolved link over an empty range is
            // skipped, not refused.
            if (link->start >= link->end) continue;
            if (link->target == NONE) {
                return qf::refuse("FUN_100b9250",
                                  "a link whose target was never resolved (+0x1c8 = -1, no Unresolved Links page: "
                                  "UnresolvedDetail exclude): its target in section 5 is not established");
            }
        }
        // Compares with the last span kept, so skipped links do not count; an equal start is
        // refused too.
        if (!out.empty() && link->start <= out.back().start) {
            return qf::refuse("FUN_100c5030",
                              "links whose starts do not grow: FUN_100c5030 wraps the key deltas and "
                              "sdoc::table_record writes the wrap as is, but no vErazO reference exercises such links");
        }
        out.push_back({link->start, link->end - link->start, link->target});
    }
    return out;
}

}  // namespace quorbel::css::cells
