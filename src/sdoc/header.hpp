#pragma once
// Record 0 of a dErev document as the assembler builds it (its layout is the format
// library's, document_header.hpp).

#include <array>
#include <cstddef>
#include <cstdint>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/date.hpp"
#include "quorbel_format/document_header.hpp"

namespace quorbel::sdoc {

inline constexpr std::size_t HEADER_SIZE = quorbel_format::DOCUMENT_HEADER_SIZE;
using quorbel_format::SECTION_COUNT;
using quorbel_format::Section;
using quorbel_format::Sections;
namespace header_at = quorbel_format::header_at;

// The values record 0 is built from. Record numbers are indices in the document's record
// list; 0 in an optional record field means the document has no such record.
struct DocumentHeader {
    // Packed date: year in bits 0-15, month 16-23, day 24-31, hour 32-39, minute 40-47,
    // second 48-55.
    std::uint64_t date = 0;
    std::uint32_t text_bytes = 0;     // text length before compression
    std::size_t page_count = 0;       // written saturated at 0xFFFF
    std::uint16_t first_closing = 0;  // m; the second closing record is m + 1
    std::uint8_t text_mode = 0;       // 0 Latin-1, 1 Windows-1252, 2 UTF-8
    std::uint16_t exported_name_records = 0;
    std::uint16_t link_target_records = 0;
    std::uint16_t directory = 0;
    std::uint16_t paragraph_groups = 0;
    std::uint16_t table_groups = 0;
    std::uint16_t messages = 0;
    Sections sections{};
};

// A date packed as `DocumentHeader::date` holds it.
[[nodiscard]] std::uint64_t pack_date(const quorbel_format::DateTime& date);

// The 212 bytes of record 0. A text mode above 2 is a program fault.
[[nodiscard]] quorbel_format::Bytes header_record(const DocumentHeader& header);

}  // namespace quorbel::sdoc
