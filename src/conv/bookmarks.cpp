/*
 * Walks the parsed page from its body in document order and turns each link element that has text
 * and a resolved address into a bookmark entry and a link entry in the builder. One BookmarkState
 * carries the bookmark being read: enter opens it and feeds it text, leave closes it, and
 * add_bookmark writes it out. A name starts in the 8-bit buffer and moves to the wide one when
 * wide text arrives, with units[0] as the sole sign of which is in use. A failure ends the walk at
 * once, and what was added before it stays in the builder.
 */
#include "conv/bookmarks.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "conv/out/pages.hpp"
#include "css/builder/encode.hpp"
#include "dom/dom.hpp"
#include "dom/names.hpp"
#include "dom/tree.hpp"

namespace quorbel::conv::bookmarks {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {

// Shared by both places that read the 8-bit buffer. Wide text whose first unit is 0 raises the
// length while units[0] still says 8-bit: if the file's first name is 5 such units, length is 5
// and bytes_written is 0, so the read is refused.
tl::unexpected<qf::ConversionError> name_past_written() {
    return qf::refuse("FUN_10023fc0",
                      "a bookmark text read from +0x814 past the bytes ever written there (a 16-bit text whose first "
                      "unit is 0)");
}

constexpr std::uint32_t as_space(std::uint32_t c) { return c == '\t' || c == '\n' || c == '\r' ? ' ' : c; }

// A new bookmark: an empty name, no address.
void start_bookmark(BookmarkState& state) {
    // The length alone is not enough: a first unit left from the last name would send the next
    // 8-bit text to the wide buffer.
    state.length = 0;
    state.units[0] = 0;
    state.address.clear();
    state.fragment.reset();
}

// Once the wide buffer is in use, bytes are widened into it, so a name stays in one buffer. Text
// past the limit is dropped without an error.
void append_bytes(BookmarkState& state, std::span<const std::uint8_t> chars) {
    for (const std::uint8_t c : chars) {
        if (state.length >= MAX_NAME_CHARS) return;
        const auto written = static_cast<std::uint8_t>(as_space(c));
        if (state.units[0] != 0) {
            state.units[state.length++] = written;
        } else {
            state.bytes[state.length++] = written;
            state.bytes_written = std::max(state.bytes_written, state.length);
        }
    }
}

// Moves a name begun in 8 bits to the wide buffer before adding to it: two bytes followed by one
// wide character give three units and a length of 3. For a name still empty nothing is copied, and
// the first character lands in units[0], which switches the buffer.
qf::ConvResult<void> append_units(BookmarkState& state, std::span<const std::uint32_t> chars) {
    if (state.units[0] == 0) {
        if (state.length > state.bytes_written) return name_past_written();
        std::copy_n(state.bytes.begin(), state.length, state.units.begin());
    }
    for (const std::uint32_t c : chars) {
        if (state.length >= MAX_NAME_CHARS) break;
        state.units[state.length++] = static_cast<char16_t>(as_space(c) & 0xFFFF);
    }
    return {};
}

// The href of a bookmark's <a>, resolved against the file's URL, without and with its fragment.
qf::ConvResult<void> resolve_href(BookmarkState& state, std::string_view href, std::string_view file_url) {
    if (href.size() > link::URL_CAPACITY) {
        return qf::refuse("FUN_100232c0", "a bookmark href longer than the 0x800 bytes read by reader slot +0x64");
    }
    auto combined = link::combine(file_url, href);
    if (!combined) {
        return qf::refuse("FUN_100232c0",
                          "a failed URL resolution of a bookmark href: +0x1318 is the capacity word of FUN_10036b00");
    }
    const link::UrlParts& parts = combined->parts;
    // The fragment starts one past its separator, so 0 can only mean there is none. With the
    // separator at index 10, fragment_start is 11 and the address is cut to 10 characters,
    // separator included. The fragment must be copied out before that cut.
    if (parts.fragment_start != 0) {
        state.fragment = combined->url.substr(parts.fragment_start, parts.fragment_len);
        combined->url.resize(parts.fragment_start - 1u);
    }
    state.address = std::move(combined->url);
    return {};
}

// What the walk does on entering a node.
qf::ConvResult<void> enter(BookmarkState& state, const dom::Builder& tree, std::uint32_t node,
                           b::DocumentBuilder& builder, std::string_view file_url) {
    const dom::Payload& payload = tree.at(node).payload;
    // Cleared on every node, so that it is still set in leave only if the node just entered was
    // the link element itself, with no child visited since.
    state.at_link = false;
    if (payload.tag == dom::TEXT_8BIT) {
        if (state.collecting) append_bytes(state, tree.chars_8bit(node));
        return {};
    }
    if (payload.tag == dom::TEXT_WIDE) {
        if (state.collecting) return append_units(state, tree.chars_wide(node));
        return {};
    }
    if (payload.tag != dom::TAG_A) return {};

    // A link element inside another ends the outer bookmark here. The outer one is not resumed:
    // once the inner element is left, collecting is false and the remaining outer text is ignored.
    if (state.collecting) {
        if (auto added = add_bookmark(state, builder); !added) return added;
    }
    start_bookmark(state);
    if (const auto href = dom::attribute_value(tree, node, "href"); href && !href->empty()) {
        if (auto resolved = resolve_href(state, qf::as_chars(*href), file_url); !resolved) return resolved;
    }
    state.collecting = true;
    state.at_link = true;
    return {};
}

// What the walk does on leaving a node: an empty <a> ends its bookmark at once, and so does
// climbing out of an <a>.
qf::ConvResult<void> leave(BookmarkState& state, const dom::Builder& tree, std::uint32_t node, bool climbing,
                           b::DocumentBuilder& builder) {
    // A link element with children is closed when the walk climbs back to it. One without children
    // is never climbed to, so at_link closes it instead; otherwise the text after it would be
    // taken into its name.
    const bool ends = climbing ? state.collecting && tree.at(node).payload.tag == dom::TAG_A
                               : state.collecting && state.at_link;
    if (!ends) return {};
    state.collecting = false;
    return add_bookmark(state, builder);
}

}  // namespace

qf::ConvResult<void> add_bookmark(BookmarkState& state, b::DocumentBuilder& builder) {
    if (state.length == 0 || state.address.empty()) return {};
    std::optional<qf::Bytes> name;
    if (state.units[0] != 0) {
        name = b::encode_units(builder.document_charset, std::u16string_view(state.units.data(), state.length));
    } else {
        if (state.length > state.bytes_written) return name_past_written();
        name = b::encode_bytes(builder.document_charset, qf::ByteView(state.bytes.data(), state.length));
    }
    const auto not_established = [] {
        return qf::refuse("FUN_1001be90",
                          "a bookmark text in a code page FUN_10016940/FUN_10016c60 do not establish, or a target "
                          "FUN_10015440 does not follow");
    };
    if (!name) return not_established();
    const auto name_offset = qf::narrow<std::uint32_t>(builder.bookmark_text.size());
    qf::put_bytes(builder.bookmark_text, *name);

    // The bookmark's link is begun like any other but appended at once: the open link stays
    // as it was.
    const b::OpenLink saved = builder.link;
    std::optional<qf::ByteView> fragment;
    if (state.fragment) fragment = qf::as_bytes(*state.fragment);
    const std::uint32_t begun = builder.begin_link(qf::as_bytes(state.address), false, fragment, b::NONE);
    b::LinkEntry entry = builder.link.entry;
    const std::uint32_t handle = builder.link.marker;
    // Put back before either failure check, so the link that was open survives a failed begin too.
    // The entry and its marker have to be copied out first, as they live in the same object.
    builder.link = saved;
    if (begun == b::E_INCONSISTENT) return not_established();
    if (begun != 0) return qf::fail_code(begun);

    entry.page = b::NONE;
    // Byte offset of the bookmark appended below, so it must be taken before that push: the third
    // bookmark gets 2 x 16 = 32. The link points at its bookmark through this offset, and the
    // bookmark points back through the handle.
    entry.start = qf::narrow<std::uint32_t>(builder.bookmarks.size() * b::BOOKMARK_SIZE);
    entry.end = b::LINK_BOOKMARK;
    entry.destination = b::NONE;
    builder.links.push_back(entry);
    builder.link_total += b::LINK_SIZE;
    builder.bookmarks.push_back({name_offset, qf::narrow<std::uint32_t>(name->size()), handle, b::NONE});
    return {};
}

qf::ConvResult<void> convert_file(Converter& converter, std::string_view path, std::uint32_t document_charset) {
    auto url = link::source_url(path);
    if (!url) return tl::unexpected(std::move(url.error()));
    auto bytes = out::fetch(*url);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    if (!*bytes) return {};
    const qf::ByteView page = qf::as_bytes(**bytes);
    auto tree = document_charset != 0 ? dom::parse_observed(page, nullptr) : dom::parse_bytes_observed(page, nullptr);
    if (!tree) return tl::unexpected(std::move(tree.error()));
    if (tree->at(dom::HEAD_BASE).first_child != dom::NONE) {
        return qf::refuse("FUN_10023e70",
                          "a <base> in the bookmark file: the visitor of vtable 0x1011f508 (FUN_10023060) is not "
                          "ported");
    }

    // Document order over the tree's links, from the body: a node, its children, then its
    // next sibling, climbing through the parents when there is none.
    BookmarkState state;
    b::DocumentBuilder& builder = converter.builder;
    const std::uint32_t root = dom::HEAD_BODY;
    std::uint32_t at = root;
    std::size_t steps = 0;
    while (true) {
        // Each turn enters one node, so a sound tree needs at most as many turns as it has nodes.
        // More means its links form a cycle, and the walk fails rather than run forever.
        if (++steps > tree->nodes.size()) return qf::fail_code(qf::E_FAIL_STATE);
        if (auto r = enter(state, *tree, at, builder, *url); !r) return r;
        if (tree->at(at).first_child != dom::NONE) {
            at = tree->at(at).first_child;
            continue;
        }
        if (auto r = leave(state, *tree, at, false, builder); !r) return r;
        // The root test comes first, so siblings of the body are never followed. Each parent
        // reached is left in turn, which is where an open bookmark ends.
        while (at != root && tree->at(at).next_sibling == dom::NONE) {
            at = tree->at(at).parent;
            if (at == dom::NONE) return qf::fail_code(qf::E_FAIL_STATE);
            if (auto r = leave(state, *tree, at, true, builder); !r) return r;
        }
        if (at == root) break;
        at = tree->at(at).next_sibling;
    }
    return {};
}

}  // namespace quorbel::conv::bookmarks
