/*
 * Styles an HTML page with the built-in HTML 4.0 sheet and an optional second one, walks its nodes
 * through the converter's style handlers, and prints the text and format records that come out.
 * style_page must run first: it fills the engine, the tree and one style per node, which both
 * forms of walk_page then use. The two forms share one traversal; the one that takes a Converter
 * adds image tag handling and the converter's own 8-bit text. formats_of prints the builder
 * afterwards.
 */
#include "support/style_walk.hpp"

#include <cstdio>
#include <span>

#include "conv/image/tags.hpp"
#include "conv/text.hpp"
#include "css/builder/formats.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "quorbel_format/bytes.hpp"
#include "streams/element_style.hpp"
#include "support/css_recorder.hpp"

namespace quorbel::test {

namespace {

namespace b = css::builder;
namespace qf = quorbel_format;

void put(std::string& out, const char* form, long value) {
    // `form` must take exactly one long value; output past 31 characters is cut.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, form, value);
    out += buffer;
}

// The box fields that both formats share, from their offsets in the record.
struct BoxPlaces {
    // put_paragraph and put_character fill these by position. The members share one type, so a
    // changed order would still compile but print the wrong bytes.
    std::size_t box, widths, colours, styles, colour, background;
};

void put_box(std::string& out, std::span<const std::uint8_t> f, const BoxPlaces& at) {
    if (const std::uint32_t box = qf::get_u32le(f, at.box); box != 0) put(out, " box=0x%lX", box);
    const auto list = [&](const char* name, std::size_t first) {
        // A list of four zeros is left out, but one non-zero side prints all four: widths 0, 1, 0,
        // 0 give " borders=0,1,0,0".
        bool any = false;
        for (std::size_t i = 0; i < 4; ++i) any = any || f[first + i] != 0;
        if (!any) return;
        out += name;
        for (std::size_t i = 0; i < 4; ++i) put(out, i == 0 ? "%ld" : ",%ld", f[first + i]);
    };
    list(" borders=", at.widths);
    list(" styles=", at.styles);
    // `count` is the number of colours, three bytes each, so the border colours cover 12 bytes.
    // Bytes FF 00 80 print as FF0080, while colours made of zeros alone print nothing.
    const auto rgb = [&](const char* name, std::size_t first, std::size_t count) {
        bool any = false;
        for (std::size_t i = 0; i < 3 * count; ++i) any = any || f[first + i] != 0;
        if (!any) return;
        out += name;
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0) out += ',';
            for (std::size_t j = 0; j < 3; ++j) put(out, "%02lX", f[first + 3 * i + j]);
        }
    };
    rgb(" colours=", at.colours, 4);
    rgb(" colour=", at.colour, 1);
    rgb(" background=", at.background, 1);
}

void put_sides(std::string& out, const char* name, const b::ParagraphFormat& f, std::size_t first) {
    bool any = false;
    for (std::size_t i = 0; i < 8; ++i) any = any || f[first + i] != 0;
    if (!any) return;
    out += name;
    // Each side has two signed bytes next to each other, printed as a pair: the bytes 05 00 for
    // one side and FB 00 for the next give 5/0,-5/0.
    for (std::size_t side = 0; side < 4; ++side) {
        if (side != 0) out += ',';
        put(out, "%ld", static_cast<std::int8_t>(f[first + 2 * side]));
        put(out, "/%ld", static_cast<std::int8_t>(f[first + 2 * side + 1]));
    }
}

void put_paragraph(std::string& out, std::size_t index, const b::ParagraphFormat& f) {
    namespace p = b::paragraph;
    put(out, "P%ld", static_cast<long>(index));
    if (const std::uint32_t flags = qf::get_u32le(f, p::FLAGS); flags != 0) put(out, " flags=0x%lX", flags);
    if (f[p::INDENT] != 0 || f[p::INDENT_PERCENT] != 0) {
        put(out, " indent=%ld", static_cast<std::int8_t>(f[p::INDENT]));
        put(out, "/%ld", static_cast<std::int8_t>(f[p::INDENT_PERCENT]));
    }
    if (const std::uint16_t width = qf::get_u16le(f, p::WIDTH); width != 0) put(out, " width=%ld", width);
    if (const std::uint16_t height = qf::get_u16le(f, p::HEIGHT); height != 0) put(out, " height=%ld", height);
    put_box(out, f, {p::BOX, p::BORDER_WIDTHS, p::BORDER_COLOURS, p::BORDER_STYLES, p::COLOUR, p::BACKGROUND});
    put_sides(out, " margins=", f, p::MARGINS);
    put_sides(out, " paddings=", f, p::PADDINGS);
    if (f[p::LINE_HEIGHT] != 0) put(out, " line=%ld", f[p::LINE_HEIGHT]);
    out += '\n';
}

void put_character(std::string& out, std::size_t index, const b::CharacterFormat& f) {
    namespace c = b::character;
    put(out, "C%ld", static_cast<long>(index));
    if (const std::uint32_t flags = qf::get_u32le(f, c::FLAGS); flags != 0) put(out, " flags=0x%lX", flags);
    // The size prints even when it is 0, unlike the fields around it, which are left out then.
    put(out, " size=%ld", f[c::SIZE]);
    put_box(out, f, {c::BOX, c::BORDER_WIDTHS, c::BORDER_COLOURS, c::BORDER_STYLES, c::COLOUR, c::BACKGROUND});
    out += '\n';
}

// The text bytes of a text node: 8-bit as they are, a wide character as its low byte.
void write_text(const dom::Builder& page, std::uint32_t node, conv::PageWalkState& walk,
                b::DocumentBuilder& builder) {
    // The walk state follows the text byte by byte, because the style handlers called for later
    // nodes get the same state.
    const auto add = [&](std::uint8_t c) {
        builder.text.push_back(c);
        walk.last_byte = c;
        walk.last_character = c;
    };
    if (page.nodes[node].payload.tag == dom::TEXT_8BIT) {
        for (const std::uint8_t c : page.chars_8bit(node)) add(c);
    } else {
        for (const std::uint32_t c : page.chars_wide(node)) add(static_cast<std::uint8_t>(c));
    }
}

}  // namespace

qf::ConvResult<void> style_page(StyledPage& styled, std::string_view html, std::string_view sheet) {
    css::RuleEngine& engine = styled.engine;
    engine.install_initial_style();
    engine.start_page();
    // The built-in sheet is added before the caller's, which takes its own text as its name.
    const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
    if (engine.parse_sheet(html40, qf::as_bytes(css::HTML40_CSS)) != 0) return qf::fail_code(qf::E_FAIL_STATE);
    if (!sheet.empty() && engine.parse_sheet(engine.add_sheet(sheet, true), qf::as_bytes(sheet)) != 0)
        return qf::fail_code(qf::E_FAIL_STATE);
    auto read = dom::parse_observed(qf::as_bytes(html), nullptr);
    if (!read) return tl::unexpected(read.error());
    styled.page = std::move(*read);
    // There is one style per node, so the list can get its size only after the page is read.
    styled.styles.assign(styled.page.nodes.size(), {});
    return engine.style_page(styled.page, styled.styles);
}

namespace {

// Depth first over the parent links from the body: `element` at each element's start (false)
// and end (true), its children in between; `text` at each text node.
template <class Element, class Text>
qf::ConvResult<void> walk_nodes(const dom::Builder& page, Element element, Text text) {
    const std::uint32_t root = dom::HEAD_BODY;
    std::uint32_t at = root;
    // Each turn of this loop visits one node, so a sound tree finishes within its node count. The
    // bound is there for child or sibling links that run in a circle, which end in E_FAIL_STATE
    // instead of looping on.
    for (std::size_t steps = 0; steps <= 2 * page.nodes.size(); ++steps) {
        const dom::Node& n = page.nodes[at];
        if (n.payload.is_text()) {
            if (auto written = text(at); !written) return written;
        } else {
            if (auto started = element(at, false); !started) return started;
            if (n.first_child != dom::NONE) {
                at = n.first_child;
                continue;
            }
            if (auto ended = element(at, true); !ended) return ended;
        }
        // Climbs out of finished child lists and ends each parent on the way. In body(p(b) a),
        // after b the walk climbs to p, ends it and moves on to a; after a it climbs to the body,
        // ends it and stops.
        while (at != root && page.nodes[at].next_sibling == dom::NONE) {
            at = page.nodes[at].parent;
            if (auto ended = element(at, true); !ended) return ended;
        }
        if (at == root) return {};
        at = page.nodes[at].next_sibling;
    }
    return qf::fail_code(qf::E_FAIL_STATE);
}

}  // namespace

qf::ConvResult<void> walk_page(StyledPage& styled, conv::PageWalkState& walk, b::DocumentBuilder& builder) {
    const dom::Builder& page = styled.page;
    return walk_nodes(
        page,
        [&](std::uint32_t node, bool end) -> qf::ConvResult<void> {
            const std::uint32_t tag = page.nodes[node].payload.tag;
            // Tags without a handler are passed over, but the walk still goes down to their
            // children.
            if (!streams::has_style_handler(tag)) return {};
            return streams::element_style(walk, builder, styled.engine, page, styled.styles, node, tag, end);
        },
        [&](std::uint32_t node) -> qf::ConvResult<void> {
            write_text(page, node, walk, builder);
            return {};
        });
}

qf::ConvResult<void> walk_page(StyledPage& styled, conv::Converter& converter) {
    const dom::Builder& page = styled.page;
    b::DocumentBuilder& builder = converter.builder;
    const auto style = [&](std::uint32_t node, std::uint32_t tag, bool end) -> qf::ConvResult<void> {
        if (!streams::has_style_handler(tag)) return {};
        return streams::element_style(converter.walk, builder, styled.engine, page, styled.styles, node, tag, end);
    };
    const auto tags = [&](std::uint32_t node, std::uint32_t tag, bool end) {
        // parent_style is asked for at each call, so at a start tag it is read after the style
        // step.
        return conv::image::handle_tag(converter, builder, page, node, tag, end, converter.address,
                                       styled.engine.parent_style());
    };
    return walk_nodes(
        page,
        [&](std::uint32_t node, bool end) -> qf::ConvResult<void> {
            const std::uint32_t tag = page.nodes[node].payload.tag;
            // Tags numbered TAG_KINDS or higher get neither styles nor image handling.
            if (tag >= conv::image::TAG_KINDS) return {};
            // At a start the style comes before the tag handling, at an end after it, so the two
            // nest like brackets around the children.
            if (!end) {
                if (auto styled_start = style(node, tag, false); !styled_start) return styled_start;
                return tags(node, tag, false);
            }
            if (auto tagged_end = tags(node, tag, true); !tagged_end) return tagged_end;
            return style(node, tag, true);
        },
        [&](std::uint32_t node) -> qf::ConvResult<void> {
            // The converter's text step used here takes 8-bit text; wide text is written as low
            // bytes, as in the other walk.
            if (page.nodes[node].payload.tag != dom::TEXT_8BIT) {
                write_text(page, node, converter.walk, builder);
                return {};
            }
            return conv::text::add_8bit_text(converter, builder, page.chars_8bit(node));
        });
}

std::string formats_of(const b::DocumentBuilder& builder) {
    std::string out;
    out += "text " + quoted({reinterpret_cast<const char*>(builder.text.data()), builder.text.size()}) + "\n";
    const auto& paragraphs = builder.paragraph_formats.records.records();
    for (std::size_t i = 0; i < paragraphs.size(); ++i) put_paragraph(out, i, paragraphs[i]);
    const auto& characters = builder.character_formats.records.records();
    for (std::size_t i = 0; i < characters.size(); ++i) put_character(out, i, characters[i]);
    for (std::size_t i = 0; i < builder.groups.records.size(); ++i) {
        const b::GroupRecord& g = builder.groups.records[i];
        // Groups are labelled by index times GROUP_SIZE, so the second one carries GROUP_SIZE and
        // not 1.
        put(out, "G%ld", static_cast<long>(i * b::GROUP_SIZE));
        put(out, " %ld", g.start);
        put(out, "-%ld", g.end);
        // The signed cast makes an index of 0xFFFFFFFF print as P-1.
        put(out, " P%ld", static_cast<std::int32_t>(g.paragraph));
        put(out, " depth=%ld", g.depth);
        put(out, " kind=%ld", g.kind);
        if (g.next != b::NONE) put(out, " next=%ld", g.next);
        out += '\n';
    }
    return out;
}

std::string walk_of(std::string_view html, std::string_view sheet) {
    // Engine, tree, walk state and builder are new in each call, so none of them carries over from
    // one page to the next.
    StyledPage styled;
    if (auto r = style_page(styled, html, sheet); !r) return "error: " + qf::to_text(r.error());
    conv::PageWalkState walk;
    b::DocumentBuilder builder;
    if (auto r = walk_page(styled, walk, builder); !r) return "error: " + qf::to_text(r.error());
    return formats_of(builder);
}

}  // namespace quorbel::test
