#pragma once
// Record 0 of a dErev document: 212 bytes, not sealed, big-endian. It names the format
// version, the document date, the text length, the closing records, the text charset, the
// records found through it (directory, group records, messages) and the 18 sections, each
// as the number of its first record and its record count.

#include <array>
#include <cstddef>
#include <cstdint>

#include "quorbel_format/bytes.hpp"

namespace quorbel::sdoc {

inline constexpr std::size_t HEADER_SIZE = 212;
inline constexpr std::size_t SECTION_COUNT = 18;

// A run of consecutive records: (0, 0) when the section holds none.
struct Section {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
    friend bool operator==(const Section&, const Section&) = default;
};

using Sections = std::array<Section, SECTION_COUNT>;

// Where the fields of record 0 live.
namespace header_at {
inline constexpr std::size_t TEXT_BYTES = 0x14;
inline constexpr std::size_t PAGE_COUNT = 0x1E;
inline constexpr std::size_t FIRST_CLOSING = 0x20;
inline constexpr std::size_t LAST_CLOSING = 0x22;
inline constexpr std::size_t TEXT_FLAGS = 0x24;
inline constexpr std::size_t COLOUR_USE = 0x34;
inline constexpr std::size_t IMAGE_BYTE = 0x35;
inline constexpr std::size_t CHARSET = 0x3A;
inline constexpr std::size_t EXPORTED_NAMES = 0x3C;
inline constexpr std::size_t LINK_TARGETS = 0x40;
inline constexpr std::size_t DIRECTORY = 0x82;
inline constexpr std::size_t PARAGRAPH_GROUPS = 0x84;
inline constexpr std::size_t TABLE_GROUPS = 0x86;
inline constexpr std::size_t MESSAGES = 0x88;
inline constexpr std::size_t SECTION_FIRSTS = 0x8C;
inline constexpr std::size_t SECTION_COUNTS = 0xB0;
}  // namespace header_at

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

// The 212 bytes of record 0. A text mode above 2 is a program fault.
[[nodiscard]] quorbel_format::Bytes header_record(const DocumentHeader& header);

}  // namespace quorbel::sdoc
