// The handler of img and image: each image of a page recorded in the builder as a reference
// anchored on one character of the page text, with its usemap link.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conv/image/tags.hpp"
#include "conv/link/url.hpp"
#include "conv/text.hpp"
#include "engine.hpp"

namespace quorbel::conv::image {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {


// Image option word: images left out (src ignored); alt texts written into the page.
constexpr std::uint32_t IMAGES_LEFT_OUT = 0x01;
constexpr std::uint32_t ALT_TEXTS = 0x10;

// The longest image address the record stream takes.
constexpr std::size_t MAX_ADDRESS = b::RecordStream::MAX_RECORD;

constexpr std::string_view FUN_SRC = "FUN_1001f1e0";
constexpr std::string_view FUN_ANCHOR = "FUN_10016940";

// What an img element's attributes give.
struct ImageValues {
    std::optional<std::string> address;  // resolved, without its fragment
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string_view> usemap;
};

// A `src` value resolved against the page URL: nothing for a value that cleans to nothing.
[[nodiscard]] qf::ConvResult<std::optional<std::string>> image_address(std::string_view value,
                                                                     const PageAddress& address) {
    if (value.size() > VALUE_CAPACITY) return qf::refuse(FUN_SRC, "a src value longer than the 0x800 bytes read");
    std::string cleaned(value);
    cleaned.resize(link::clean(cleaned));
    if (cleaned.empty()) return std::optional<std::string>();
    if (!address.page) {
        return qf::refuse(FUN_SRC, "an img src without the page start of FUN_1000bd60 (conv+0xcc0 not written)");
    }
    auto combined = link::combine(qf::as_chars(*address.page), cleaned);
    if (!combined) {
        return qf::refuse("FUN_10036b00",
                          "a failed URL resolution of an img src: the length reported is the capacity word");
    }
    std::string url = std::move(combined->url);
    // The fragment's start is just after its "#".
    if (combined->parts.fragment_start != 0) url.resize(combined->parts.fragment_start - 1u);
    return std::optional<std::string>(std::move(url));
}

// A `width` or `height` in pixels; a percentage or an empty value leaves `out` as it is.
[[nodiscard]] qf::ConvResult<void> read_length(std::string_view value, std::uint32_t& out) {
    auto length = engine::parse_length(value, false);
    if (!length) return tl::unexpected(std::move(length.error()));
    if (*length && !(*length)->percent) out = (*length)->number;
    return {};
}

[[nodiscard]] qf::ConvResult<ImageValues> read_values(const TagCall& call) {
    ImageValues values;
    const std::uint32_t options = call.builder.image_options;
    for (const dom::Attribute& attribute : dom::attributes_of(call.page, call.node)) {
        const qf::ByteView bytes = call.page.bytes(attribute.value);
        const std::string_view value = qf::as_chars(bytes);
        if (attribute.code == dom::ATTRIBUTE_ALT) {
            if ((options & ALT_TEXTS) == 0) continue;
            // In pieces of at most VALUE_CAPACITY bytes.
            for (std::size_t at = 0; at < bytes.size(); at += VALUE_CAPACITY) {
                const auto piece = bytes.subspan(at, std::min(VALUE_CAPACITY, bytes.size() - at));
                auto added = text::add_8bit_text(call.converter, call.builder, piece);
                if (!added) return tl::unexpected(std::move(added.error()));
            }
        } else if (attribute.code == dom::ATTRIBUTE_SRC) {
            if ((options & IMAGES_LEFT_OUT) != 0) continue;
            auto resolved = image_address(value, call.address);
            if (!resolved) return tl::unexpected(std::move(resolved.error()));
            if (*resolved) values.address = std::move(*resolved);
        } else if (attribute.code == dom::ATTRIBUTE_WIDTH) {
            if (auto read = read_length(value, values.width); !read) return tl::unexpected(std::move(read.error()));
        } else if (attribute.code == dom::ATTRIBUTE_HEIGHT) {
            if (auto read = read_length(value, values.height); !read) return tl::unexpected(std::move(read.error()));
        } else if (attribute.code == dom::ATTRIBUTE_USEMAP) {
            if (value.size() > VALUE_CAPACITY) {
                return qf::refuse("FUN_1001ebe0", "a usemap value longer than the 0x800 bytes read");
            }
            values.usemap = value;
        }
    }
    return values;
}

// The entry of an image address: an existing one counts the new reference; a new one is run
// through the link filter, its address written to the record stream. Answers the previous
// reference and whether the address is excluded.
struct EntryUse {
    std::uint32_t previous;
    bool excluded;
};
[[nodiscard]] qf::ConvResult<EntryUse> use_entry(b::DocumentBuilder& builder, std::string_view address,
                                                 std::uint32_t id) {
    b::ImageState& images = builder.images;
    if (const auto known = images.by_address.find(address); known != images.by_address.end()) {
        b::ImageEntry& entry = images.entries[known->second];
        const std::uint32_t previous = entry.latest_reference;
        entry.latest_reference = id;
        ++entry.reference_count;
        ++entry.pending_references;
        return EntryUse{previous, entry.excluded != 0};
    }
    const b::FilterAnswer filtered = builder.filter_link(qf::as_bytes(address));
    if (!filtered) return b::answer_error(filtered.error(), FUN_ANCHOR);
    if (address.size() > MAX_ADDRESS) return qf::fail_code(qf::E_FAIL_STATE);
    (void)builder.records.append(qf::as_bytes(address));
    const bool excluded = *filtered == b::LinkFilter::Excluded;
    images.by_address.emplace(std::string(address), qf::narrow<std::uint32_t>(images.entries.size()));
    images.entries.push_back(b::ImageEntry{qf::Bytes(address.begin(), address.end()), id, 1, builder.page_number, 1,
                                           static_cast<std::uint8_t>(excluded ? 1 : 0)});
    return EntryUse{b::NONE, excluded};
}

// The link from an image's anchor character to the map its usemap names in this page: a link
// record without a page (end LINK_USEMAP), made as begin_link makes one and appended beside
// the open link, which is left as it was.
[[nodiscard]] qf::ConvResult<void> usemap_link(const TagCall& call, std::string_view usemap, std::uint32_t position) {
    b::DocumentBuilder& builder = call.builder;
    auto resolved = resolve_in_page(builder, call.address, usemap);
    if (!resolved) return tl::unexpected(std::move(resolved.error()));
    if (!resolved->fragment_start || resolved->fragment_length == 0 || resolved->external >= 0) return {};

    builder.close_link();
    const std::string_view url = resolved->url;
    const b::OpenLink saved = builder.link;
    const std::uint32_t answer =
        builder.begin_link(qf::as_bytes(url.substr(0, resolved->document_length)), true,
                           qf::as_bytes(url.substr(*resolved->fragment_start, resolved->fragment_length)), b::NONE);
    const b::LinkEntry begun = builder.link.entry;
    builder.link = saved;
    if (auto checked = b::check_answer(answer, "FUN_1001e710"); !checked) return checked;
    builder.links.push_back(
        b::LinkEntry{begun.target, begun.fragment, begun.previous, b::NONE, position, b::LINK_USEMAP, b::NONE});
    builder.link_total += b::LINK_SIZE;
    return {};
}

}  // namespace

qf::ConvResult<void> handle_image(const TagCall& call) {
    if (call.end) return {};
    auto values = read_values(call);
    if (!values) return tl::unexpected(std::move(values.error()));
    if (!values->address) return {};
    b::DocumentBuilder& builder = call.builder;

    std::uint32_t flags = values->usemap ? 0 : b::IMAGE_NO_USEMAP;
    std::array<std::uint8_t, 3> colour{};
    const std::uint32_t current = builder.style.paragraph;
    if (current < builder.paragraph_formats.records.size()) {
        const b::ParagraphFormat& format = builder.paragraph_formats.records[current];
        if ((format[b::paragraph::BOX] & b::BOX_BACKGROUND) != 0) {
            flags |= b::IMAGE_BACKGROUND;
            std::copy_n(format.begin() + b::paragraph::BACKGROUND, colour.size(), colour.begin());
        }
    }

    const std::uint32_t id = builder.images.reference_bytes;
    auto entry = use_entry(builder, *values->address, id);
    if (!entry) return tl::unexpected(std::move(entry.error()));

    // The image's anchor character.
    const std::uint32_t position = builder.position();
    static constexpr std::uint8_t LINE_FEED[] = {0x0A};
    const bool appended = b::append_bytes(builder.text, builder.document_charset, LINE_FEED);
    if (auto checked = b::check_answer(appended ? 0 : b::E_INCONSISTENT, FUN_ANCHOR); !checked) return checked;

    const auto& address = *values->address;
    builder.images.references.push_back(b::ImageReference{qf::Bytes(address.begin(), address.end()), flags,
                                                          values->width, values->height, entry->previous, b::NONE,
                                                          position, static_cast<std::uint8_t>(entry->excluded ? 4 : 0),
                                                          colour});
    builder.images.reference_bytes += b::IMAGE_SIZE;
    ++builder.page.image_count;
    call.state.last_byte = 0;

    if (values->usemap) return usemap_link(call, *values->usemap, position);
    return {};
}

}  // namespace quorbel::conv::image
