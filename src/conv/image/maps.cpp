/*
 * Turns the `map` elements of a page into named maps in the document builder. image_map registers
 * a map's name, opens the builder's pending map under the index it gets back, lets add_areas fill
 * it and then ends it; areas can only be added between those two steps. For an area, read_area
 * collects the attributes and resolves the link, and read_coords parses the coordinates.
 * Incomplete areas and repeated names are passed over, while refusals and builder failures travel
 * up as the result and stop the reading.
 */
#include "conv/image/maps.hpp"

#include <optional>
#include <span>
#include <string>

#include "conv/image/tags.hpp"
#include "conv/link/url.hpp"
#include "dom/names.hpp"
#include "engine.hpp"

namespace quorbel::conv::image {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {



constexpr std::string_view FUN_MAP = "FUN_1000a050";

// Area shapes as the builder takes them.
constexpr std::uint32_t SHAPE_DEFAULT = 0;
constexpr std::uint32_t SHAPE_RECTANGLE = 1;
constexpr std::uint32_t SHAPE_CIRCLE = 2;
constexpr std::uint32_t SHAPE_POLYGON = 3;

// Bytes from 0x80 up are not blank whether char is signed or unsigned: they are either negative or
// above 0x0D.
[[nodiscard]] bool is_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The shape a `shape` value names, if it names one.
[[nodiscard]] std::optional<std::uint32_t> shape_of(std::string_view value) {
    switch (engine::attribute_keyword(value).value_or(0)) {
        case engine::word::CIRCLE:
            return SHAPE_CIRCLE;
        case engine::word::DEFAULT:
            return SHAPE_DEFAULT;
        case engine::word::POLY:
            return SHAPE_POLYGON;
        case engine::word::RECT:
            return SHAPE_RECTANGLE;
        default:
            // No shape rather than a default one, so that read_area keeps what it has: after
            // shape="circle" an unrecognised second `shape` still leaves a circle.
            return std::nullopt;
    }
}

// One area of a map: what its attributes say.
struct AreaValues {
    std::uint32_t shape = SHAPE_RECTANGLE;
    bool no_href = false;
    // A view of the attribute's bytes in the page, not a copy, so the page has to outlive it. The
    // address and fragment below are copies, because the resolved URL they come from is gone when
    // read_area returns.
    std::optional<std::string_view> coords;
    // Kept apart from `address`, since an href that is present can still resolve to an empty
    // address.
    bool has_href = false;
    std::string address;
    std::optional<std::string> fragment;
};

[[nodiscard]] qf::ConvResult<AreaValues> read_area(b::DocumentBuilder& builder, const dom::Builder& page,
                                                   std::uint32_t node, const PageAddress& address) {
    AreaValues area;
    for (const dom::Attribute& attribute : dom::attributes_of(page, node)) {
        const std::string_view value = qf::as_chars(page.bytes(attribute.value));
        if (attribute.code == dom::ATTRIBUTE_NOHREF) {
            area.no_href = true;
        } else if (attribute.code == dom::ATTRIBUTE_SHAPE) {
            if (const auto shape = shape_of(value)) area.shape = *shape;
        } else if (attribute.code == dom::ATTRIBUTE_COORDS) {
            area.coords = value;
        } else if (attribute.code == dom::ATTRIBUTE_HREF && !area.has_href) {
            // Only the first href is measured and resolved. This happens even when `nohref` is
            // present, as that flag is weighed later in add_areas, so an overlong href refuses the
            // page either way.
            if (value.size() > VALUE_CAPACITY) {
                return qf::refuse("FUN_1001ebe0", "an area href longer than the 0x800 bytes read");
            }
            auto resolved = resolve_in_page(builder, address, value);
            if (!resolved) return tl::unexpected(std::move(resolved.error()));
            area.has_href = true;
            // The URL is split here: the address stops at the document part, and the fragment is
            // handed to the builder separately.
            area.address = resolved->url.substr(0, resolved->document_length);
            if (resolved->fragment_start) {
                area.fragment = resolved->url.substr(*resolved->fragment_start, resolved->fragment_length);
            }
        }
    }
    return area;
}

// The areas of one map, into the builder's pending map.
[[nodiscard]] qf::ConvResult<void> add_areas(b::DocumentBuilder& builder, const dom::Builder& page,
                                             std::uint32_t map, const PageAddress& address) {
    for (const std::uint32_t child : dom::children(page.nodes, map)) {
        const dom::Payload& payload = page.at(child).payload;
        if ((payload.tag != dom::TAG_AREA && payload.tag != dom::TAG_A) || payload.size == 0) continue;
        auto area = read_area(builder, page, child, address);
        if (!area) return tl::unexpected(std::move(area.error()));
        // Checked whatever the shape is, and after read_area, so a failing href is reported even
        // for an area that would be left out.
        if (!area->coords) continue;
        if (area->coords->size() > VALUE_CAPACITY) {
            return qf::refuse(FUN_MAP, "a coords value longer than the 0x800 bytes read");
        }
        auto coordinates = read_coords(*area->coords);
        if (!coordinates) return tl::unexpected(std::move(coordinates.error()));
        // Empty means that the first value was followed by a stray byte, as in "10;20". An empty
        // `coords` is different: it reads as the single coordinate 0 and the area is kept.
        if (coordinates->empty()) continue;

        // Unset means an area without a link. When set, both views point into `area` or the page
        // address, which live until the add_map_area call below.
        std::optional<qf::ByteView> link_address;
        std::optional<qf::ByteView> fragment;
        if (area->has_href && !area->no_href) {
            // An empty address leads into the page itself.
            if (area->address.empty() && address.page) {
                link_address = qf::ByteView(*address.page);
            } else {
                link_address = qf::as_bytes(area->address);
            }
            if (area->fragment) fragment = qf::as_bytes(*area->fragment);
        }
        const std::uint32_t answer = builder.add_map_area(area->shape, link_address, fragment, *coordinates);
        if (auto added = b::check_answer(answer, "FUN_1001ddf0"); !added) return added;
    }
    return {};
}

}  // namespace

// One pass of the loop reads one value and then either returns or steps over a comma, so the scan
// ends. "10, 20%" gives 10 and 0x80000014, which is 20 with the percent bit.
qf::ConvResult<std::vector<std::uint32_t>> read_coords(std::string_view value) {
    std::vector<std::uint32_t> out;
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < value.size() && is_blank(value[at])) ++at;
    };
    for (;;) {
        skip_blanks();
        std::uint32_t number = 0;
        while (at < value.size() && value[at] >= '0' && value[at] <= '9') {
            number = number * 10 + static_cast<std::uint32_t>(value[at] - '0');
            ++at;
        }
        skip_blanks();
        if (at < value.size() && value[at] == '%') {
            number |= COORD_PERCENT;
            ++at;
            skip_blanks();
        }
        // Stored before the next byte is looked at, so an empty place counts as 0: "1,,2" gives 1,
        // 0, 2.
        out.push_back(number);
        if (at == value.size()) return out;
        if (value[at] != ',') {
            if (out.size() == 1) return std::vector<std::uint32_t>{};
            return qf::refuse(FUN_MAP,
                           "coords stopped by a byte other than a comma after a value: the attribute is read again "
                           "from an offset that is not established");
        }
        ++at;
        // Only a comma that is the very last byte adds nothing. In "1,2, " the blank after it
        // starts another value, and the result is 1, 2, 0.
        if (at == value.size()) return out;
    }
}

qf::ConvResult<void> image_map(b::DocumentBuilder& builder, const dom::Builder& page, std::uint32_t map_root,
                               const PageAddress& address) {
    for (const std::uint32_t map : dom::children(page.nodes, map_root)) {
        if (page.at(map).payload.tag != dom::TAG_MAP) continue;
        const auto name_record = dom::find_attribute(page, map, dom::ATTRIBUTE_NAME, "name");
        if (!name_record) continue;
        std::string_view name = qf::as_chars(page.bytes(page.attributes[*name_record].value));
        // Measured with the leading '#' still in place, so that character counts towards the
        // limit.
        if (name.size() > VALUE_CAPACITY) return qf::refuse(FUN_MAP, "a map name longer than the 0x800 bytes read");
        if (name.starts_with('#')) name.remove_prefix(1);
        if (name.empty()) continue;

        // The builder holds one pending map at a time, and the assignment below would overwrite
        // one still open.
        if (builder.pending_map) {
            if (auto ended = b::check_answer(builder.end_map(), "FUN_1001dc10"); !ended) return ended;
        }
        const b::AnchorAnswer added = builder.add_map_name(qf::as_bytes(name));
        // A known name is an expected answer and not a failure, so it is tested before
        // check_answer. The pending map is not opened yet, so the first map of a name stays and
        // later ones leave nothing behind.
        if (added.status == b::NAME_PRESENT) continue;
        if (auto checked = b::check_answer(added.status, "FUN_1000a050"); !checked) return checked;
        builder.pending_map = b::PendingMap{{}, added.index};

        if (auto areas = add_areas(builder, page, map, address); !areas) return areas;
        if (auto ended = b::check_answer(builder.end_map(), "FUN_1001dfa0"); !ended) return ended;
    }
    return {};
}

}  // namespace quorbel::conv::image
