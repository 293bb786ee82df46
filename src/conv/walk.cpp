#include "conv/walk.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "conv/image/tags.hpp"
#include "conv/link/url.hpp"
#include "conv/text.hpp"
#include "dom/names.hpp"
#include "streams/element_style.hpp"

namespace quorbel::conv {

namespace qf = quorbel_format;
namespace cb = css::builder;

namespace {

// One walk over one page.
class Walk {
public:
    Walk(Converter& converter, const dom::Builder& page, std::span<const css::NodeStyle> styles)
        : c_(converter), page_(page), styles_(styles) {}

    [[nodiscard]] qf::ConvResult<void> enter(std::uint32_t node) {
        const dom::Payload& p = page_.at(node).payload;
        if (p.tag == dom::TEXT_8BIT) return write_8bit(page_.chars_8bit(node));
        if (p.tag == dom::TEXT_WIDE) return write_wide(page_.chars_wide(node));
        if ((c_.walk.walk_flags & WALK_HAS_IDS) != 0)
            if (auto anchored = add_id(node); !anchored) return anchored;
        if (p.tag >= image::TAG_KINDS) return {};
        if (streams::has_style_handler(p.tag)) {
            if (auto styled = streams::element_style(c_.walk, c_.builder, c_.engine, page_, styles_, node, p.tag, false);
                !styled)
                return styled;
        }
        return handle(node, p.tag, false);
    }

    [[nodiscard]] qf::ConvResult<void> leave(std::uint32_t node) {
        const dom::Payload& p = page_.at(node).payload;
        if (p.is_text() || p.tag >= image::TAG_KINDS) return {};
        if (auto handled = handle(node, p.tag, true); !handled) return handled;
        if (!streams::has_style_handler(p.tag)) return {};
        return streams::element_style(c_.walk, c_.builder, c_.engine, page_, styles_, node, p.tag, true);
    }

private:
    [[nodiscard]] qf::ConvResult<void> handle(std::uint32_t node, std::uint32_t tag, bool end) {
        // The element's style as the style handler left it in the engine's parent area.
        return image::handle_tag(c_, c_.builder, page_, node, tag, end, c_.address, c_.engine.parent_style());
    }

    // The element's first `id`, less one leading '#', cleaned, as an anchor.
    [[nodiscard]] qf::ConvResult<void> add_id(std::uint32_t node) {
        const auto record = dom::find_attribute(page_, node, dom::ATTRIBUTE_ID, "id");
        if (!record) return {};
        qf::ByteView value = page_.bytes(page_.attributes[*record].value);
        if (value.size() > ID_BYTES) return qf::refuse("FUN_1000b3b0", "an id value longer than the 0x800 bytes read");
        if (!value.empty() && value.front() == '#') value = value.subspan(1);
        if (value.empty()) return {};
        std::string name(value.begin(), value.end());
        name.resize(link::clean(name));
        return cb::check_answer(c_.builder.add_anchor(qf::as_bytes(name)).status, "FUN_10018e10");
    }

    [[nodiscard]] qf::ConvResult<void> write_8bit(std::span<const std::uint8_t> chars) {
        for (std::size_t at = 0; at < chars.size(); at += PIECE_8BIT) {
            const auto piece = chars.subspan(at, std::min(PIECE_8BIT, chars.size() - at));
            if (auto written = text::add_8bit_text(c_, c_.builder, piece); !written) return written;
        }
        return {};
    }

    // The characters of a wide run as UTF-16 units, in pieces of at most PIECE_WIDE units: a
    // character past U+FFFF (a numeric reference) is its surrogate pair, kept in one piece, and
    // so are a high and a low surrogate next to each other (two references, as a page of units
    // writes the pair); a surrogate without its other half and a value past U+10FFFF are no
    // character: U+FFFD, which only a UTF-8 document holds (the document is then written in
    // UTF-8, as for any character its charset lacks).
    [[nodiscard]] qf::ConvResult<void> write_wide(std::span<const std::uint32_t> chars) {
        std::array<char16_t, PIECE_WIDE> units{};
        std::size_t n = 0;
        const auto flush = [&]() -> qf::ConvResult<void> {
            if (n == 0) return {};
            const std::u16string_view piece(units.data(), n);
            n = 0;
            return text::add_16bit_text(c_, c_.builder, piece);
        };
        const auto high = [](std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; };
        const auto low = [](std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const std::uint32_t c = chars[i];
            const bool units_pair = high(c) && i + 1 < chars.size() && low(chars[i + 1]);
            const bool pair = (c > 0xFFFF && c <= 0x10FFFF) || units_pair;
            if (n == PIECE_WIDE || (pair && n + 1 == PIECE_WIDE)) {
                if (auto written = flush(); !written) return written;
            }
            if (units_pair) {
                units[n++] = static_cast<char16_t>(c);
                units[n++] = static_cast<char16_t>(chars[++i]);
            } else if (high(c) || low(c) || c > 0x10FFFF) {
                units[n++] = u'\uFFFD';
            } else if (c <= 0xFFFF) {
                units[n++] = static_cast<char16_t>(c);
            } else {
                units[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                units[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
        return flush();
    }

    Converter& c_;
    const dom::Builder& page_;
    std::span<const css::NodeStyle> styles_;
};

}  // namespace

qf::ConvResult<void> walk_page(Converter& converter, const dom::Builder& page, std::span<const css::NodeStyle> styles,
                               bool has_ids) {
    if (has_ids)
        converter.walk.walk_flags |= WALK_HAS_IDS;
    else
        converter.walk.walk_flags &= ~WALK_HAS_IDS;
    const std::uint32_t root = page.list_heads[dom::HEAD_BODY];
    if (root >= page.nodes.size()) return {};

    cb::DocumentBuilder& builder = converter.builder;
    const std::size_t groups_before = builder.groups.records.size();
    std::uint32_t body_group = cb::NONE;
    Walk walk(converter, page, styles);
    std::uint32_t node = root;
    for (;;) {
        if (auto entered = walk.enter(node); !entered) return entered;
        // A body that is a block opens its group first.
        if (node == root && builder.groups.records.size() > groups_before)
            body_group = qf::narrow<std::uint32_t>(groups_before * cb::GROUP_SIZE);
        if (const std::uint32_t child = page.at(node).first_child; child != dom::NONE) {
            node = child;
            continue;
        }
        for (;;) {
            if (auto left = walk.leave(node); !left) return left;
            if (node == root) {
                // Text after the last block (the body's end writes no line end) leaves its line
                // open for a page that may follow, as a block that followed it would end it.
                builder.line_open = converter.walk.last_byte != LINE_START;
                builder.line_group = body_group;
                return {};
            }
            const dom::Node& n = page.at(node);
            if (n.next_sibling != dom::NONE) {
                node = n.next_sibling;
                break;
            }
            node = n.parent;
            if (node == dom::NONE) return {};
        }
    }
}

}  // namespace quorbel::conv
