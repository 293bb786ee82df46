#include "streams/element_start.hpp"

#include <optional>

#include "css/builder/formats.hpp"
#include "quorbel_format/bytes.hpp"
#include "streams/records.hpp"
#include "streams/values.hpp"

namespace quorbel::streams {

namespace {

namespace b = css::builder;
namespace qf = quorbel_format;

constexpr std::uint32_t TAG_A = 1;

}  // namespace

qf::ConvResult<void> plain_start(b::DocumentBuilder& builder) {
    auto paragraph = paragraph_at(builder, builder.style.paragraph);
    if (!paragraph) return tl::unexpected(paragraph.error());
    auto character = character_at(builder, builder.style.character);
    if (!character) return tl::unexpected(character.error());
    builder.push_style(0, *paragraph, *character);
    return {};
}

qf::ConvResult<void> inline_start(conv::PageWalkState& walk, b::DocumentBuilder& builder,
                                  const css::ComputedStyle& style, std::span<const FamilyItem> families,
                                  bool has_href) {
    std::optional<std::uint8_t> parent;
    if (const auto current = character_at(builder, builder.style.character)) parent = (*current)[b::character::SIZE];
    auto character = character_format_of(style, walk, parent, families);
    if (!character) return unestablished();

    if (has_href && walk.tag == TAG_A) walk.walk_flags |= conv::WALK_IN_LINK;
    if ((walk.walk_flags & conv::WALK_IN_LINK) != 0)
        qf::set_u32le(*character, b::character::FLAGS, qf::get_u32le(*character, b::character::FLAGS) | b::STYLE_LINK);

    std::uint32_t level = 0;
    walk.text_transform = 0;
    if (style.kinds[css::slot::TEXT_TRANSFORM] == css::kind::TRANSFORM) {
        walk.text_transform = slot_word(style, css::slot::TEXT_TRANSFORM);
        if (walk.text_transform == 1) level = b::LEVEL_CAPITALIZE;
        if (walk.text_transform == 2) level = b::LEVEL_UPPERCASE;
        if (walk.text_transform == 3) level = b::LEVEL_LOWERCASE;
    }

    if ((walk.walk_flags & conv::WALK_INDENT_PENDING) != 0 && (walk.walk_flags & conv::WALK_BLOCK_PUSHED) == 0) {
        auto paragraph = paragraph_at(builder, builder.style.paragraph);
        if (!paragraph) return tl::unexpected(paragraph.error());
        (*paragraph)[b::paragraph::INDENT] = 0;
        (*paragraph)[b::paragraph::INDENT_PERCENT] = 0;
        builder.push_style(level, *paragraph, *character);
    } else {
        builder.push_style(level, std::nullopt, *character);
    }
    return {};
}

}  // namespace quorbel::streams
