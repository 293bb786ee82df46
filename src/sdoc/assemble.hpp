#pragma once
// The document assembler: turns the section payloads of one converted document into the
// ordered records of a dErev document (record 0 first), ready for the Palm database writer.

#include <cstdint>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format::store {
class Store;
}

namespace quorbel::sdoc {

// A link whose target is a name: an external-target key, or a name of this document
// (leading '#' characters are ignored when it is looked up).
struct NamedLink {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    quorbel_format::Bytes target;
    friend bool operator==(const NamedLink&, const NamedLink&) = default;
};

// A link with a resolved target number.
struct LinkSpan {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t target = 0;
    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

// Where a page starts in the text, and its flag (0 or 1).
struct PageStart {
    std::uint32_t start = 0;
    std::uint32_t flag = 0;
    friend bool operator==(const PageStart&, const PageStart&) = default;
};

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

}  // namespace quorbel::sdoc
