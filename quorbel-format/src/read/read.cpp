/*
 * Opens a database file held in memory: read checks the header, picks a path by type and creator,
 * and returns a Document that owns the bytes, the record offsets and the fields. Both paths first
 * build the offset list, which ends with the file size as an extra entry, so record i spans
 * entries i to i + 1. The helpers in reader rely on that layout, and the Document constructor
 * refuses an empty list. Bad input comes back as a ReadError.
 */
#include <algorithm>

#include "parts.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/palmdoc.hpp"

namespace quorbel_format {

namespace {

// Database header fields.
constexpr std::size_t ATTRIBUTES_AT = 32;
constexpr std::size_t CREATION_AT = 36;
constexpr std::size_t MODIFICATION_AT = 40;
constexpr std::size_t TYPE_AT = 60;
constexpr std::size_t CREATOR_AT = 64;
constexpr std::size_t RECORD_COUNT_AT = 76;
// Recognised so that read can report this type as unsupported instead of as an unknown file.
constexpr pdb::FourCc OLD_DEREV_TYPE = {'T', 'o', 'G', 'o'};

constexpr std::size_t CLOSING_MIN = 8;

// Does no bounds check: the caller must have made sure that four bytes exist from this position.
[[nodiscard]] pdb::FourCc four_cc(ByteView b, std::size_t at) { return {b[at], b[at + 1], b[at + 2], b[at + 3]}; }

// The fields of the database header (the caller has checked its 78 bytes).
[[nodiscard]] DocumentFields header_fields(ByteView file) {
    DocumentFields f;
    const ByteView name = file.first(pdb::NAME_SIZE);
    // The name stops at its first zero byte; with no zero, find returns the end and the whole
    // field is the name.
    f.name = mbcs::decode_cp1252(name.first(static_cast<std::size_t>(std::find(name.begin(), name.end(), 0) - name.begin())));
    f.attributes = get_u16be(file, ATTRIBUTES_AT);
    f.creation_date = get_u32be(file, CREATION_AT);
    f.modification_date = get_u32be(file, MODIFICATION_AT);
    f.type = four_cc(file, TYPE_AT);
    f.creator = four_cc(file, CREATOR_AT);
    return f;
}

// Adds the fields of record 0 (at least DOCUMENT_HEADER_SIZE bytes).
void add_record0_fields(ByteView r, DocumentFields& f) {
    constexpr std::size_t d = header_at::DATE;
    f.date = DateTime{get_u16be(r, d), r[d + 2], r[d + 3], r[d + 4], r[d + 5], r[d + 6]};
    f.text_length = get_u32be(r, header_at::TEXT_BYTES);
    f.first_closing = get_u16be(r, header_at::FIRST_CLOSING);
    f.bookmark_record = get_u16be(r, header_at::LAST_CLOSING);
    f.text_flags = get_u16be(r, header_at::TEXT_FLAGS);
    f.charset_mib = get_u16be(r, header_at::CHARSET);
    f.directory_record = get_u16be(r, header_at::DIRECTORY);
    f.named_record = get_u16be(r, header_at::MESSAGES);
    for (std::size_t i = 0; i < SECTION_COUNT; ++i) {
        // First records and counts lie in two parallel arrays of 16-bit values, so section 3 is
        // read at byte 6 of both.
        f.sections[i] = {get_u16be(r, header_at::SECTION_FIRSTS + 2 * i),
                         get_u16be(r, header_at::SECTION_COUNTS + 2 * i)};
    }
}

[[nodiscard]] tl::expected<Document, ReadError> read_derev(Bytes bytes, DocumentFields fields) {
    auto offsets = reader::record_offsets(bytes);
    if (!offsets) return tl::unexpected(offsets.error());
    const std::optional<ByteView> record0 = reader::record_in(bytes, *offsets, 0);
    // A missing record 0 is passed as an empty view, which fails the size check, so record0 can be
    // dereferenced below.
    if (auto error = reader::record0_error(record0.value_or(ByteView{}), *offsets)) return tl::unexpected(*error);
    // record0 is a view into bytes, so its fields must be copied out before bytes is moved into
    // the Document.
    add_record0_fields(*record0, fields);
    return Document(std::move(bytes), std::move(*offsets), std::move(fields), std::nullopt);
}

// Unlike read_derev, decodes the whole text now and stores it in the Document, so a damaged text
// record makes opening fail.
[[nodiscard]] tl::expected<Document, ReadError> read_text(Bytes bytes, const DocumentFields& header) {
    auto offsets = reader::record_offsets(bytes);
    if (!offsets) return tl::unexpected(offsets.error());
    auto values = reader::read_palmdoc(header, bytes, *offsets);
    if (!values) return tl::unexpected(values.error());
    return Document(std::move(bytes), std::move(*offsets), std::move(values->fields), std::move(values->text));
}

}  // namespace

// parts_ is built from the member palmdoc_, as the parameter has been moved from by then. Members
// are initialised in declaration order, so palmdoc_ has to be declared before parts_.
Document::Document(Bytes bytes, std::vector<std::size_t> offsets, DocumentFields fields,
                   std::optional<PalmDocText> palmdoc)
    : bytes_(std::move(bytes)),
      offsets_(std::move(offsets)),
      fields_(std::move(fields)),
      palmdoc_(std::move(palmdoc)),
      parts_(std::make_unique<DocumentParts>(palmdoc_.has_value())) {
    // record_count subtracts one from the size, which would wrap on an empty list.
    if (offsets_.empty()) internal_error("a document needs its record offsets");
}
// Defaulted here because parts.hpp makes DocumentParts a complete type, which destroying it
// through its owning pointer requires.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::uint32_t Document::record_count() const { return narrow<std::uint32_t>(offsets_.size() - 1); }

// Relaxed order is enough for a plain counter: the value read says nothing about whether other
// threads' data is visible.
std::uint64_t Document::records_decoded() const { return parts_->records_decoded.load(std::memory_order_relaxed); }

tl::expected<Document, ReadError> read(Bytes bytes) {
    // This one check covers the fixed positions that header_fields reads without checks of its
    // own.
    if (bytes.size() < pdb::HEADER_SIZE) return tl::unexpected(ReadError::truncated("PDB header"));
    DocumentFields header = header_fields(bytes);
    if (header.type == DEREV_TYPE && header.creator == DEREV_CREATOR) {
        return read_derev(std::move(bytes), std::move(header));
    }
    // The type alone decides here; the creator may be anything.
    if (header.type == palmdoc::TYPE) return read_text(std::move(bytes), header);
    if (header.type == OLD_DEREV_TYPE) {
        return tl::unexpected(ReadError::unsupported("dErev 1.x/2.x document (ToGo), not supported"));
    }
    // The error carries the type in bytes 0 to 3 and the creator in bytes 4 to 7.
    std::array<std::uint8_t, 8> type_creator{};
    std::copy(header.type.begin(), header.type.end(), type_creator.begin());
    std::copy(header.creator.begin(), header.creator.end(), type_creator.begin() + 4);
    return tl::unexpected(ReadError::not_derev(type_creator));
}

namespace reader {

tl::expected<std::vector<std::size_t>, ReadError> record_offsets(ByteView file) {
    if (file.size() < pdb::HEADER_SIZE) return tl::unexpected(ReadError::truncated("PDB header"));
    const std::size_t n = record_count(file);
    const auto list = slice(file, pdb::HEADER_SIZE, pdb::ENTRY_SIZE * n);
    if (!list) return tl::unexpected(ReadError::truncated("record list"));
    return offsets_of_list(*list, file.size());
}

std::size_t record_count(ByteView header) { return get_u16be(header, RECORD_COUNT_AT); }

std::pair<pdb::FourCc, pdb::FourCc> type_and_creator(ByteView header) {
    return {four_cc(header, TYPE_AT), four_cc(header, CREATOR_AT)};
}

// Needs just the record list and the file size, not the record data. Three entries give four
// offsets, the last being file_size; an empty list gives file_size alone.
tl::expected<std::vector<std::size_t>, ReadError> offsets_of_list(ByteView list, std::size_t file_size) {
    const std::size_t n = list.size() / pdb::ENTRY_SIZE;
    std::vector<std::size_t> offsets;
    offsets.reserve(n + 1);
    // The first record may not start inside the header or the list, so the lower bound begins at
    // the end of the list.
    std::size_t previous = pdb::HEADER_SIZE + pdb::ENTRY_SIZE * n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t o = get_u32be(list, pdb::ENTRY_SIZE * i);
        // Equal offsets pass and make an empty record; a smaller one would give a record a
        // negative length.
        if (o < previous) return tl::unexpected(ReadError::damaged("record offsets out of order"));
        if (o > file_size) return tl::unexpected(ReadError::truncated("record data"));
        offsets.push_back(o);
        previous = o;
    }
    offsets.push_back(file_size);
    return offsets;
}

// Returns nullopt when record 0 is acceptable. The offsets give its real size, while head may hold
// just its beginning, so both must reach DOCUMENT_HEADER_SIZE before the fields are read.
std::optional<ReadError> record0_error(ByteView head, std::span<const std::size_t> offsets) {
    if (offsets.size() < 2) return ReadError::damaged("no record 0");
    if (offsets[1] - offsets[0] < DOCUMENT_HEADER_SIZE || head.size() < DOCUMENT_HEADER_SIZE)
        return ReadError::truncated("record 0");
    if (!std::equal(DOCUMENT_HEADER_VERSION.begin(), DOCUMENT_HEADER_VERSION.end(), head.begin()))
        return ReadError::unsupported("record 0 other than version 3 (00 80 03 00)");
    const std::size_t n = offsets.size() - 1;
    for (const std::size_t at : {header_at::FIRST_CLOSING, header_at::LAST_CLOSING}) {
        const std::size_t i = get_u16be(head, at);
        // The index is tested first, because offsets[i + 1] exists only for i below n.
        if (i >= n || offsets[i + 1] - offsets[i] < CLOSING_MIN) return ReadError::truncated("closing record");
    }
    return std::nullopt;
}

std::optional<ByteView> record_in(ByteView file, std::span<const std::size_t> offsets, std::size_t i) {
    // The empty test must come first, or size() - 1 would wrap. The closing entry is no record:
    // with 4 offsets, i may be 0 to 2.
    if (offsets.empty() || i >= offsets.size() - 1 || offsets[i + 1] < offsets[i]) return std::nullopt;
    return slice(file, offsets[i], offsets[i + 1] - offsets[i]);
}

}  // namespace reader

}  // namespace quorbel_format
