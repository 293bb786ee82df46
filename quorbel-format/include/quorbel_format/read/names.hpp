#pragma once
// Name records and bookmarks of a read document. Section 16 holds the name records: exported
// names (04 0f: the pages and anchors other documents may link to) and link targets (04 10:
// the document, page and anchor of each target of a link into another document). Both are
// levels of name chunks, each chunk stored raw or coded with its level's code description
// (a coded chunk decodes into at most 33024 bytes). The bookmark record, named by record 0,
// lists the bookmarks: a name and a link target number each.
//
// Names are kept as the bytes stored, in the document's charset: each result holds one pool
// of its record's chunks (copied or decoded) and its names are ranges of it, so reading a
// record costs about its decoded size. Only bookmark names are turned into text.
//
// Link target numbers: below 0x40000000 a text position of this document; 0x40000000 + k the
// external target k, numbered across the 04 10 records; 0x80000000 and above unresolved.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format {

// A name held in a pool of bytes: where it starts there and how long it is.
struct NameRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    friend bool operator==(const NameRef&, const NameRef&) = default;
};

// The names of one 04 0f record: its pages in order, each with its anchors.
struct ExportedNames {
    struct Anchor {
        NameRef name;
        std::uint32_t position = 0;  // the anchor's text position
    };
    struct Page {
        NameRef name;
        std::uint32_t first_anchor = 0;  // index in `anchors`
        std::uint32_t anchor_count = 0;
    };

    Bytes pool;
    std::vector<Page> pages;
    std::vector<Anchor> anchors;           // page after page
    std::array<std::uint16_t, 4> header{};  // the record's four header values, unread

    [[nodiscard]] ByteView name(NameRef ref) const { return ByteView(pool).subspan(ref.offset, ref.length); }
    [[nodiscard]] std::span<const Anchor> anchors_of(const Page& page) const {
        return std::span(anchors).subspan(page.first_anchor, page.anchor_count);
    }
};

// The targets of one 04 10 record, numbered from `first` on.
struct LinkTargets {
    struct Target {
        NameRef anchor;  // empty for a whole page
        std::uint32_t document = 0;  // index in `documents`
        std::uint32_t page = 0;      // index in `pages`
    };

    Bytes pool;
    std::vector<NameRef> documents;  // the other documents
    std::vector<NameRef> pages;      // their pages, shared by the targets that name them
    std::vector<Target> targets;
    std::uint32_t first = 0;

    [[nodiscard]] ByteView name(NameRef ref) const { return ByteView(pool).subspan(ref.offset, ref.length); }
    // The number of the last target: first + count - 1, at most 0xFFFFFFFF (first when there is
    // no target).
    [[nodiscard]] std::uint32_t last() const;
};

// A read error of one record of a part, by record number.
struct RecordError {
    std::uint32_t record = 0;
    ReadError error;
    friend bool operator==(const RecordError&, const RecordError&) = default;
};

// The link targets of a document: the records that have targets, sorted by first target number
// (no two with one number: the later record in record order is left out), and the errors of the
// records that could not be read, in record order.
struct LinkTargetTable {
    std::vector<LinkTargets> records;
    std::vector<RecordError> errors;
};

struct Bookmark {
    std::string name;  // UTF-8
    std::uint32_t target = 0;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// Reads one 04 10 record.
[[nodiscard]] tl::expected<LinkTargets, ReadError> parse_link_record(ByteView record);

namespace reader {

// The section of the name records.
inline constexpr std::size_t NAME_SECTION = 16;

// Whether the bytes of a record (its first two at least) start 04 `kind`.
[[nodiscard]] inline bool starts_as(ByteView record, std::uint8_t kind) {
    return record.size() >= 2 && record[0] == 0x04 && record[1] == kind;
}
// Record i of the document when it exists, holds at least 2 bytes and starts 04 `kind`. Inline,
// as the readers of the name section ask it for every number of the section's run.
[[nodiscard]] inline std::optional<ByteView> name_record(const Document& document, std::size_t i, std::uint8_t kind) {
    const auto record = document.record(i);
    if (!record || !starts_as(*record, kind)) return std::nullopt;
    return record;
}

// Reads one 04 0f record.
[[nodiscard]] tl::expected<ExportedNames, ReadError> exported_names(ByteView record);

// The most bytes of a 04 0f record that reading it can use, however long the record is (the
// last record of a file runs to the file's end, so its length is no bound): the head of 14
// bytes and the two chunk counts (16, an even offset); per level a description length and at
// most 255 chunk lengths of 2 bytes each (to 1,040, a multiple of 4); then per level a
// description of at most 65,535 bytes and at most 255 chunks of at most 65,535 bytes, each
// padded to a multiple of 4. A reader of a file needs no more of the record than this.
inline constexpr std::size_t EXPORTED_NAMES_MOST_READ =
    (14 + 2) + 2 * (2 + 2 * 255) + 2 * (0xFFFF + 255 * std::size_t{0x10000});

// The first bytes of a 04 0f record that tell how much of it its reading uses: the head and the
// chunk counts, and per level a description length and at most 255 chunk lengths.
inline constexpr std::size_t EXPORTED_NAMES_HEAD = (14 + 2) + 2 * (2 + 2 * 255);

// The bytes of a 04 0f record that its reading uses, told by its first bytes (`head`: its first
// EXPORTED_NAMES_HEAD bytes, or the whole of a shorter record): the head, the chunk lengths, and
// per level the description and the chunks, each chunk padded to a multiple of 4; at most
// EXPORTED_NAMES_MOST_READ. A head that does not tell (cut short, or not of a 04 0f record)
// answers its own size: the reading fails on it as on the whole record.
[[nodiscard]] std::size_t exported_names_extent(ByteView head);

// Names stay inside a budget of memory: every 04 10 name is estimated at its length plus
// NAME_OVERHEAD bytes, every record at RECORD_OVERHEAD more, and the records of a document
// together at most BUDGET_PER_BYTE times the length of its file. A record that would pass it is
// left out with an error of its own.
inline constexpr std::uint64_t NAME_OVERHEAD = 32;
inline constexpr std::uint64_t RECORD_OVERHEAD = 64;
inline constexpr std::uint64_t BUDGET_PER_BYTE = 32;

// Record i of the document read as a 04 0f record (none when it is not one), decoded once per
// document: what it decodes to, its names or its error, is kept for every later reader of the
// document, on any thread, while the names kept stay within BUDGET_PER_BYTE times the length of
// the file (each record estimated at RECORD_OVERHEAD bytes more than its pool and its lists);
// a record past that is decoded anew for each reader, to the same result.
[[nodiscard]] std::shared_ptr<const tl::expected<ExportedNames, ReadError>> exported_names(const Document& document,
                                                                                         std::size_t i);

// The document's link targets, read from the 04 10 records of section 16 on first use.
[[nodiscard]] const LinkTargetTable& link_targets(const Document& document);

// The document's bookmarks, read on first use (none for a PalmDoc document), or the error met.
[[nodiscard]] tl::expected<std::span<const Bookmark>, ReadError> bookmarks(const Document& document);

// What a link target number leads to.
struct InternalPosition {
    std::uint32_t position = 0;
    friend bool operator==(const InternalPosition&, const InternalPosition&) = default;
};
struct ExternalTarget {  // names as stored; they live as long as the document
    ByteView document;
    ByteView page;
    ByteView anchor;
};
struct TargetNotFound {
    friend bool operator==(const TargetNotFound&, const TargetNotFound&) = default;
};
using TargetLookup = std::variant<TargetNotFound, InternalPosition, ExternalTarget>;

// Looks a link target number up: the top bit set is not found, below 0x40000000 a position of
// this document, else the external target of that number when a record holds it.
[[nodiscard]] TargetLookup link_target(const Document& document, std::uint32_t number);

}  // namespace reader

}  // namespace quorbel_format
