#pragma once
// PalmDoc texts read back: record 0 (compression, text length, record count, record size), then
// text records, each stored as it is or compressed with the PalmDoc scheme, decoded all at once
// and cut into pages of at most 65536 bytes.

#include <cstdint>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/date.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format::reader {

// What a PalmDoc database gives its document.
struct PalmDocValues {
    DocumentFields fields;
    Document::PalmDocText text;
};

// Decodes a PalmDoc database. `header` holds the fields of the database header (the others are
// set here); `offsets` are the database's record offsets.
[[nodiscard]] tl::expected<PalmDocValues, ReadError> read_palmdoc(const DocumentFields& header, ByteView file,
                                                                   std::span<const std::size_t> offsets);

// The page starts of a text: from 0, a page never longer than 65536 bytes; a page ends after
// the last line feed of its second half when there is one.
[[nodiscard]] std::vector<std::uint32_t> palmdoc_pages(ByteView text);

// The date of a count of seconds since 1904-01-01 00:00:00; all zeros for 0.
[[nodiscard]] DateTime palm_date(std::uint32_t seconds);

}  // namespace quorbel_format::reader
