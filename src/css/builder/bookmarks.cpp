// The bookmark record.

#include "css/builder/bookmarks.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

// Runs after finish_document, which copies resolved link destinations into the bookmarks; an
// earlier call would miss them.
std::optional<qf::Bytes> write_bookmark_names(const DocumentBuilder& builder) {
    if (builder.bookmarks.empty()) return std::nullopt;
    const std::span<const BookmarkEntry> written =
        std::span(builder.bookmarks).first(std::min(builder.bookmarks.size(), MAX_BOOKMARKS));

    qf::Bytes names;
    names.reserve(written.size() * (MAX_BOOKMARK_NAME + 1) + 1);
    // Cannot overflow: 1024 names of at most 31 bytes plus a zero each give 32768.
    std::uint16_t size = 0;
    for (const BookmarkEntry& bookmark : written) {
        const auto name = qf::slice(builder.bookmark_text, bookmark.name_offset, bookmark.name_length);
        if (!name) qf::internal_error("a bookmark names bytes outside the bookmark text");
        // The cut counts bytes, so it can split a multi-byte character.
        const auto cut = name->first(std::min(name->size(), MAX_BOOKMARK_NAME));
        qf::put_bytes(names, cut);
        names.push_back(0);
        size = static_cast<std::uint16_t>(size + cut.size() + 1);
    }
    // Keeps the destinations at an even offset: names "ab" and "c" give size 5, one pad byte, and
    // destinations from 8 + 6 = 14.
    if (size % 2 != 0) names.push_back(0);

    qf::Bytes record;
    record.reserve(8 + names.size() + 4 * written.size());
    qf::put_bytes(record, std::array<std::uint8_t, 4>{0x00, 0x08, 0x00, 0x00});
    qf::put_u16be(record, qf::narrow<std::uint16_t>(written.size()));
    qf::put_u16be(record, size);
    qf::put_bytes(record, names);
    // Walks the same capped span as the names, so the nth destination belongs to the nth name.
    for (const BookmarkEntry& bookmark : written) qf::put_u32be(record, bookmark.destination);
    return record;
}

}  // namespace quorbel::css::builder
