// The tag dispatch, and the handlers of a, body, br and hr and of the refused elements.

#include "conv/image/tags.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conv/link/url.hpp"

namespace quorbel::conv::image {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {


// A `name` value added as an anchor at the current text position.
[[nodiscard]] qf::ConvResult<void> add_name(b::DocumentBuilder& builder, std::string_view value) {
    // The limit is on the raw value, before '#' and cleaning can shorten it: 0x800 bytes pass,
    // 0x801 refuse the page.
    if (value.size() > VALUE_CAPACITY)
        return qf::refuse("FUN_1001ede0", "a name value longer than the 0x800 bytes read");
    // Just one '#' is dropped, so "#top" is added as "top" and "##top" as "#top".
    if (!value.empty() && value.front() == '#') value.remove_prefix(1);
    std::string name(value);
    // What link::clean returns becomes the length of the string, so the anchor gets the cleaned
    // text and not the attribute as written.
    name.resize(link::clean(name));
    // A value with nothing left, such as "" or "#", adds no anchor and still counts as success.
    if (name.empty()) return {};
    return b::check_answer(builder.add_anchor(qf::as_bytes(name)).status, "FUN_10018e10");
}

// A link begun at the current text position to the `href` value, after the open link is closed.
[[nodiscard]] qf::ConvResult<void> begin_link(const TagCall& call, std::string_view value) {
    if (value.size() > VALUE_CAPACITY)
        return qf::refuse("FUN_1001ebe0", "an href value longer than the 0x800 bytes read");
    b::DocumentBuilder& builder = call.builder;
    // Resolving comes before close_link: when it fails, the link that was open is still open in
    // the builder.
    auto resolved = resolve_in_page(builder, call.address, value);
    if (!resolved) return tl::unexpected(std::move(resolved.error()));

    builder.close_link();
    const std::string_view url = resolved->url;
    // An absent fragment and one of length 0 stay distinct: the optional is filled whenever a
    // start is given, whatever the length.
    std::optional<qf::ByteView> fragment;
    if (resolved->fragment_start)
        fragment = qf::as_bytes(url.substr(*resolved->fragment_start, resolved->fragment_length));
    // A negative index is mapped to NONE and not cast, as the cast would turn it into a large
    // index.
    const std::uint32_t spec = resolved->external < 0 ? b::NONE : static_cast<std::uint32_t>(resolved->external);
    // Document part and fragment are both views into resolved->url, so `resolved` has to outlive
    // this call.
    const std::uint32_t answer =
        builder.begin_link(qf::as_bytes(url.substr(0, resolved->document_length)), true, fragment, spec);
    if (auto begun = b::check_answer(answer, "FUN_10015440",
                                     "a link to the current page with no page open, or a link pattern FUN_100307e0 "
                                     "cannot take (only WC or RE, no ':')");
        !begun)
        return begun;
    // Start and end are the same position, so the link covers no text yet. They are set after the
    // check, which keeps a refused link from getting a position here.
    builder.link.entry.start = builder.position();
    builder.link.entry.end = builder.position();
    return {};
}

}  // namespace

qf::ConvResult<link::ResolvedHref> resolve_in_page(b::DocumentBuilder& builder, const PageAddress& address,
                                                   std::string_view value) {
    std::span<css::externals::ExternalSpec> specs;
    // Without externals the span stays empty and href_with gets no specifications.
    if (builder.externals) specs = builder.externals->specs;
    std::optional<std::string_view> base;
    std::optional<std::string_view> own;
    if (address.page) base = qf::as_chars(*address.page);
    if (address.second) own = qf::as_chars(*address.second);
    return link::href_with(value, base, own, specs);
}

qf::ConvResult<void> handle_anchor(const TagCall& call) {
    // The end tag closes without asking whether its start tag began a link, so an element with
    // just a name takes this path too.
    if (call.end) {
        call.builder.close_link();
        return {};
    }
    // The first href wins; later ones are skipped before their length is even tested. Each name
    // adds its own anchor, in attribute order.
    bool linked = false;
    for (const dom::Attribute& attribute : dom::attributes_of(call.page, call.node)) {
        const std::string_view value = qf::as_chars(call.page.bytes(attribute.value));
        if (attribute.code == dom::ATTRIBUTE_NAME) {
            if (auto added = add_name(call.builder, value); !added) return added;
        } else if (attribute.code == dom::ATTRIBUTE_HREF && !linked) {
            if (auto begun = begin_link(call, value); !begun) return begun;
            linked = true;
        }
    }
    return {};
}

qf::ConvResult<void> handle_body(const TagCall& call) {
    if (call.end) return {};
    b::DocumentBuilder& builder = call.builder;
    const std::uint32_t current = builder.style.paragraph;
    // No current paragraph format is a normal case and must be told from a bad index first, since
    // the range test below refuses the page.
    if (current == b::NONE) return {};
    if (current >= builder.paragraph_formats.records.size()) return qf::refuse("FUN_10019c20", b::UNESTABLISHED);
    const b::ParagraphFormat& format = builder.paragraph_formats.records[current];
    // Without the flag the page keeps the background and flags it had.
    if ((format[b::paragraph::BOX] & b::BOX_BACKGROUND) != 0) {
        builder.page.flags |= b::PAGE_BACKGROUND;
        for (std::size_t i = 0; i < builder.page.background.size(); ++i)
            builder.page.background[i] = format[b::paragraph::BACKGROUND + i];
    }
    return {};
}

qf::ConvResult<void> handle_line_feed(const TagCall& call) {
    if (call.end) return {};
    // The state takes the line feed before the append is tried, so it holds 0x0A even when the
    // append fails.
    call.state.last_byte = 0x0A;
    static constexpr std::uint8_t LINE_FEED[] = {0x0A};
    const bool appended = b::append_bytes(call.builder.text, call.builder.document_charset, LINE_FEED);
    return b::check_answer(appended ? 0 : b::E_INCONSISTENT, "FUN_10016940");
}

qf::ConvResult<void> refuse_input(const TagCall&) {
    return qf::refuse("FUN_1001f5f0", "tag handler of tag 0x35: not ported");
}

qf::ConvResult<void> refuse_option(const TagCall&) {
    return qf::refuse("FUN_10020080", "tag handler of tag 0x4d: not ported");
}

qf::ConvResult<void> refuse_select(const TagCall&) {
    return qf::refuse("FUN_10020210", "tag handler of tag 0x58: not ported");
}

qf::ConvResult<void> handle_tag(Converter& converter, b::DocumentBuilder& builder, const dom::Builder& page,
                                std::uint32_t node, std::uint32_t kind, bool end, const PageAddress& address,
                                const css::ComputedStyle& style) {
    // The range test has to stand first: it keeps a kind of 114 or more from indexing the table.
    if (kind >= TAG_KINDS || TAG_HANDLERS[kind] == nullptr) return {};
    // The call record is a temporary made of references, so a handler must not keep its address
    // after returning.
    return TAG_HANDLERS[kind](TagCall{converter, converter.walk, builder, page, node, kind, end, address, style});
}

}  // namespace quorbel::conv::image
