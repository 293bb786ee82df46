#pragma once
// A document read back from the bytes of its database file: `read` checks the database header,
// the record list and, for a dErev document, record 0 and the two closing records it names;
// every other part is read on first use and fails on its own, leaving the document usable.
//
// Three kinds of database are told apart by their type and creator bytes, compared exactly:
// "SDoc" with "VorI" is a dErev document, "TEXt" with any creator a PalmDoc text (decoded at
// once), "ToGo" the older dErev format (refused); anything else is not a dErev document.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/date.hpp"
#include "quorbel_format/document_header.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format {


// The fields of the database header and of record 0 (a PalmDoc document has no such record 0:
// its closing records, flags, directory, named record and sections are 0, its charset is
// windows-1252 and its date the database's).
struct DocumentFields {
    // Database header.
    std::string name;  // the bytes up to the first NUL of the 32, as windows-1252, in UTF-8
    pdb::FourCc type{};
    pdb::FourCc creator{};
    std::uint16_t attributes = 0;
    std::uint32_t creation_date = 0;      // seconds since 1904-01-01
    std::uint32_t modification_date = 0;  // likewise
    // Record 0.
    DateTime date{0, 0, 0, 0, 0, 0};
    std::uint32_t text_length = 0;     // bytes of text
    std::uint16_t first_closing = 0;   // record number
    std::uint16_t bookmark_record = 0; // the second closing record
    std::uint16_t text_flags = 0;      // 0x0008 UTF-8, 0x0010 UTF-16BE
    std::uint16_t charset_mib = 0;     // MIBenum
    std::uint16_t directory_record = 0;
    std::uint16_t named_record = 0;    // one more sealed record that record 0 names, 0 when none
    Sections sections{};               // section 0 holds the text records
    friend bool operator==(const DocumentFields&, const DocumentFields&) = default;
};

// The once-computed parts and the text-block cache of a document (private to the reader).
struct DocumentParts;
// Read in quorbel_format/read/kinds.hpp.
struct PropertyKinds;
struct ImageTableItem;
// Read in quorbel_format/read/anchors.hpp.
struct AnchorIndex;

class Document {
public:
    // The decoded text of a PalmDoc document and its page starts.
    struct PalmDocText {
        Bytes text;                         // exactly the text length
        std::vector<std::uint32_t> pages;   // from 0, strictly increasing
    };

    Document(Bytes bytes, std::vector<std::size_t> offsets, DocumentFields fields,
             std::optional<PalmDocText> palmdoc);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    [[nodiscard]] const DocumentFields& fields() const { return fields_; }
    [[nodiscard]] ByteView bytes() const { return bytes_; }
    // n + 1 offsets, the last one the file length: record i is [offset i, offset i+1).
    [[nodiscard]] std::span<const std::size_t> record_offsets() const { return offsets_; }
    [[nodiscard]] std::uint32_t record_count() const;
    // The end of a section's run of record numbers, as far as the file has records (a damaged
    // record 0 may name a run of up to 65,535 records past the file's last), and never before
    // its first: the run holds end - first records.
    [[nodiscard]] std::uint32_t section_end(const Section& section) const {
        return std::max(std::uint32_t{section.first}, std::min(std::uint32_t{section.first} + section.count, record_count()));
    }
    // The bytes of record i, or none when there is no such record. Inline, as the readers of a
    // section ask it for every record number of the section's run, most of which a damaged file
    // may not have.
    [[nodiscard]] std::optional<ByteView> record(std::size_t i) const {
        if (offsets_.size() < 2 || i > offsets_.size() - 2 || offsets_[i + 1] < offsets_[i]) return std::nullopt;
        return slice(bytes_, offsets_[i], offsets_[i + 1] - offsets_[i]);
    }

    // The text of a PalmDoc document; none for a dErev document, whose text is in its records.
    [[nodiscard]] const std::optional<PalmDocText>& palmdoc() const { return palmdoc_; }

    // The property kinds (quorbel_format/read/kinds.hpp), computed once on first use, or the
    // error of the directory.
    [[nodiscard]] const tl::expected<PropertyKinds, ReadError>& property_kinds() const;
    // Image `id` of the image table (quorbel_format/read/kinds.hpp): also when the table stopped
    // at an error later on; past the images read, the table's error or "image id past the
    // image table".
    [[nodiscard]] tl::expected<ImageTableItem, ReadError> image(std::uint16_t id) const;

    // The anchor names and internal link targets (quorbel_format/read/anchors.hpp), gathered
    // once on first use on as many threads as the machine runs at once (at most 16; on the
    // calling thread alone for a document under 256 KiB).
    [[nodiscard]] const AnchorIndex& anchor_index() const;
    // The page starts of the text (quorbel_format/read/page.hpp), computed once on first use,
    // or the error met.
    [[nodiscard]] const tl::expected<std::vector<std::uint32_t>, ReadError>& page_starts() const;

    // The parts computed on first use; shared by every thread that reads the document.
    [[nodiscard]] DocumentParts& parts() const { return *parts_; }

    // How many text records have been decoded so far (each decoding counts, also a repeated one).
    [[nodiscard]] std::uint64_t records_decoded() const;

private:
    Bytes bytes_;
    std::vector<std::size_t> offsets_;
    DocumentFields fields_;
    std::optional<PalmDocText> palmdoc_;
    std::unique_ptr<DocumentParts> parts_;
};

// Reads a document from the bytes of its file, which it keeps. Nothing is answered but the
// error when a check fails.
[[nodiscard]] tl::expected<Document, ReadError> read(Bytes bytes);

namespace reader {

// The record list of a database file as n + 1 offsets, the file length last.
[[nodiscard]] tl::expected<std::vector<std::size_t>, ReadError> record_offsets(ByteView file);

// The number of records the database header (its 78 bytes) gives.
[[nodiscard]] std::size_t record_count(ByteView header);
// The type and the creator of a database header (its 78 bytes).
[[nodiscard]] std::pair<pdb::FourCc, pdb::FourCc> type_and_creator(ByteView header);

// The record list `list` (its entries of 8 bytes, as they follow the database header) of a file
// of `file_size` bytes as n + 1 offsets, checked as `record_offsets` checks them: each from the
// list's end on, never going back, inside the file; the file length last.
[[nodiscard]] tl::expected<std::vector<std::size_t>, ReadError> offsets_of_list(ByteView list,
                                                                              std::size_t file_size);

// What `read` checks of record 0 of a dErev document, given the record's first bytes (`head`,
// at least DOCUMENT_HEADER_SIZE when the record is that long) and the record offsets: a record
// 0 of DOCUMENT_HEADER_SIZE bytes or more, of version 3, whose two closing records are there
// with 8 bytes or more each. The error `read` answers, or none.
[[nodiscard]] std::optional<ReadError> record0_error(ByteView head, std::span<const std::size_t> offsets);

// Record i of a file cut by `offsets`, or none when i is not below n or the record does not lie
// inside the file.
[[nodiscard]] std::optional<ByteView> record_in(ByteView file, std::span<const std::size_t> offsets,
                                                std::size_t i);

}  // namespace reader

}  // namespace quorbel_format
