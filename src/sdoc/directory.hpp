#pragma once
// The directory record (kind 0x06): for each kind of typed record the document holds, where
// its records are and the widths of its fields. Kinds 0-8 are the property records, 9 the
// image table, 10 the records of preformatted blocks, 11 the table instances.

#include <cstdint>
#include <span>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::sdoc {

inline constexpr std::uint8_t MAX_DIRECTORY_KIND = 11;

struct DirectoryEntry {
    std::uint16_t first = 0;  // number of the first record
    std::uint8_t kind = 0;    // 0 to 11
    std::uint16_t count = 0;  // number of records
    friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// Orders the entries by kind, ascending; entries of one kind keep their order.
void sort_directory(std::span<DirectoryEntry> entries);

// The sealed directory record of entries already in order: 04 00, the entry count, 08, then
// per entry its kind, the number n of width bytes, the kind's unit byte, 0, the first record,
// the count, the kind's lead byte, the n widths, and a zero byte when n is even. A kind
// above 11 or more than 255 entries is a program fault.
[[nodiscard]] quorbel_format::SealedRecord directory_record(std::span<const DirectoryEntry> entries);

}  // namespace quorbel::sdoc
