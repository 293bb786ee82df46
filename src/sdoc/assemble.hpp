#pragma once
// The document assembler: turns the section payloads of one converted document into the
// ordered records of a dErev document (record 0 first), ready for the Palm database writer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/classes.hpp"
#include "sdoc/exports.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/legacy_tables.hpp"
#include "sdoc/maps.hpp"
#include "sdoc/runs.hpp"
#include "sdoc/spans.hpp"
#include "sdoc/tables.hpp"

namespace quorbel_format::deflate {
struct RecordScratch;
}

namespace quorbel::sdoc {

// What a cell-layout writer answers: the cell-layout records (kind 0x09), appended at once,
// and the table-instance records (kind 0x05), appended later under directory kind 11.
struct CellLayoutRecords {
    std::vector<quorbel_format::SealedRecord> cell_layouts;
    std::vector<quorbel_format::SealedRecord> table_instances;
};

// Writes the cell-layout records of a document with tables through its record store.
// Called at most once per document, after the class records of tables, and only when the
// store holds exactly as many records as the document so far. It creates its records in
// the store, numbered from `next_number` on, and copies them out; it keeps no reference to
// the store. An error is the assembler's own.
class CellLayoutWriter {
public:
    virtual ~CellLayoutWriter() = default;
    [[nodiscard]] virtual quorbel_format::ConvResult<CellLayoutRecords> write(quorbel_format::store::Store& store,
                                                                              std::uint16_t next_number) = 0;
};

// Object positions of section 4: a text position and its value.
struct ObjectEntry {
    std::uint32_t position = 0;
    std::uint32_t value = 0;
    friend bool operator==(const ObjectEntry&, const ObjectEntry&) = default;
};

// The tables of a document of the css engine: the sealed class records of table shapes
// (class 0) and row groups (class 1), each list its optional header record then its entry
// records; the store trace that builds these records (class 0 first); the levels of the
// table group record; and the writer of the cell-layout records.
struct TableSections {
    std::vector<quorbel_format::SealedRecord> class0_records;
    std::vector<quorbel_format::SealedRecord> class1_records;
    quorbel_format::store::Trace class_trace;
    std::vector<GroupLevel> table_groups;
    std::unique_ptr<CellLayoutWriter> cell_layout_writer;
};

// The image records of a document (Palm bitmaps, kind 0x04), the store trace that builds
// them, the number the first of them must receive (1 without text, else one more than the
// number of text records) and the byte the conversion driver writes at record 0 offset 0x35.
struct ImageSections {
    std::vector<quorbel_format::SealedRecord> records;
    quorbel_format::store::Trace trace;
    std::uint16_t first_number = 0;
    std::uint8_t header_byte = 0;
};

// One written image, in stream order: where its bitmaps are and how it is tiled. The image
// writer answers one per image; the writer close and the image table records read them.
struct ImageTableEntry {
    std::uint32_t stream_offset = 0;  // of its record in the image stream: the image's key
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t first_record = 0;  // 0 when the image has no tile
    std::uint16_t tile_count = 0;    // 4 (not 1) when it has fewer than two tiles
    std::uint16_t tile_shape = 0;    // log2 of the tile width | log2 of the tile height << 8; 0 untiled
    std::uint8_t scale = 0;          // the scale of the image's stream header
    std::uint8_t tiled = 0;          // 1 from two tiles on
    friend bool operator==(const ImageTableEntry&, const ImageTableEntry&) = default;
};

// The records of preformatted blocks (section 7) and the directory kind they are listed under.
struct PreBlocks {
    std::uint8_t kind = 10;
    std::vector<quorbel_format::SealedRecord> records;
    std::uint16_t count = 0;
};

// The section payloads of one converted document, in the order the assembler reads them.
struct WriterSections {
    // The text, in the document's byte charset: the text records of its leading slices when
    // the writer sealed them as it went (TEXT_SLICE bytes each), then the bytes that follow.
    std::vector<quorbel_format::SealedRecord> sealed_text;
    quorbel_format::Bytes text;
    std::vector<PropertyKindEntry> kind_records;
    std::vector<PropertyKindEntry> link_kind_records;  // used only when the document has links
    std::vector<std::uint32_t> runs_a_keys;             // section 2
    std::vector<std::uint32_t> runs_a_values;
    std::vector<std::uint32_t> runs_b_keys;             // section 3
    std::vector<std::uint32_t> runs_b_values;
    std::vector<GroupLevel> paragraph_groups;  // one list per depth level
    std::vector<ObjectEntry> objects;                   // section 4
    std::vector<NamedLink> named_links;
    std::vector<LinkSpan> links;
    std::vector<PageStart> pages;                       // at least one page
    std::vector<Triple> table_regions;                  // section 6: start, length, flag
    std::vector<quorbel_format::SealedRecord> image_table_records;
    MapStream map_tables;                               // section 17
    std::optional<LegacyTables> legacy_tables;          // only from the legacy writer
    std::optional<TableSections> tables;
    std::optional<ImageSections> images;
    std::optional<PreBlocks> pre_blocks;                // section 7
    NameMap name_map;  // "p{index}:" for a page, "p{index}:{anchor}" for an anchor
    std::uint8_t colour_use = 0;                        // for record 0 offset 0x34
    std::optional<std::string> table_limit_warning;     // the E0019 text, when there are too many tables
};

// What the caller passes beside the sections.
struct AssembleOptions {
    std::optional<quorbel_format::SealedRecord> messages_record;  // appended as is
    std::vector<std::string> export_sources;   // page names, for exported names built here
    std::vector<std::string> document_names;   // the other documents, for external targets
    std::uint32_t charset_mib = 0;             // of the text; 1015 is refused
    std::uint8_t export_names = 0;             // non-zero: build the exported names
    std::uint8_t text_mode = 0;                // 0 Latin-1, 1 Windows-1252, 2 UTF-8
    // The run's threads that compress the text records (none: the calling thread alone).
    quorbel_format::WorkerPool* workers = nullptr;
    // Where the records compressed on the calling thread are compressed, kept by the caller
    // across the steps of one document (none: each step makes its own).
    quorbel_format::deflate::RecordScratch* scratch = nullptr;
};

// The records of the document, record 0 first, and the number of link entries written.
struct AssembledDocument {
    std::vector<quorbel_format::Bytes> records;
    std::uint32_t link_count = 0;
};

// The most records a document can have: record numbers are 16-bit. (A Palm database holds
// one record fewer.)
inline constexpr std::size_t MAX_DOCUMENT_RECORDS = 0x10000;

// The most records `assemble` makes of these sections with `name_record_count` records of
// exported names and external targets (as both engines count them: the legacy engine builds them
// first with name_records), so that a caller can keep a document within the 0xFFFF records a
// store holds before assembling it. Exact but for the property records of a document with links
// and the map tables of a stream that does not cut into records; the cell-layout and
// table-instance records that the writer close of the css engine makes are not counted (the
// record store refuses them past its limit), those of legacy tables are.
[[nodiscard]] std::size_t record_bound(const WriterSections& sections, const AssembleOptions& options,
                                       std::size_t name_record_count);

// The exported-name and external-target records `assemble` builds of these sections when none
// are given. A caller that builds them first counts them for record_bound and hands them on to
// assemble, so that they are compressed once.
struct NameRecords {
    std::vector<quorbel_format::SealedRecord> exported;  // none when no names are exported
    std::vector<quorbel_format::SealedRecord> targets;
};
[[nodiscard]] NameRecords name_records(const WriterSections& sections, const AssembleOptions& options);

// Assembles the records of one document. `date` is the packed date of record 0. Given
// external-target records (kind 0x10) replace those built from the named links; given
// exported-name records (kind 0x0F) replace those built from the name map. A document with
// tables or images is checked against a record store as it is built. On an error nothing but
// the error is answered.
[[nodiscard]] quorbel_format::ConvResult<AssembledDocument> assemble(
    WriterSections sections, const AssembleOptions& options, std::uint64_t date,
    std::optional<std::vector<quorbel_format::SealedRecord>> link_target_records = std::nullopt,
    std::optional<std::vector<quorbel_format::SealedRecord>> exported_name_records = std::nullopt);

}  // namespace quorbel::sdoc
