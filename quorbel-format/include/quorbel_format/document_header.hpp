#pragma once
// Record 0 of a dErev document (type "SDoc", creator "VorI"): 212 bytes, not sealed, big-endian.
// It names the format version, the document date, the text length, the closing records, the
// text charset, the records found through it and the 18 sections, each as the number of its
// first record and its record count. The writer builds it, the reader takes it apart.

#include <array>
#include <cstddef>
#include <cstdint>

#include "quorbel_format/pdb.hpp"

namespace quorbel_format {

inline constexpr pdb::FourCc DEREV_TYPE = {'S', 'D', 'o', 'c'};
inline constexpr pdb::FourCc DEREV_CREATOR = {'V', 'o', 'r', 'I'};

inline constexpr std::size_t DOCUMENT_HEADER_SIZE = 212;
inline constexpr std::array<std::uint8_t, 4> DOCUMENT_HEADER_VERSION = {0x00, 0x80, 0x03, 0x00};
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
inline constexpr std::size_t DATE = 0x0C;  // year u16, then month, day, hour, minute, second
inline constexpr std::size_t TEXT_BYTES = 0x14;
inline constexpr std::size_t PAGE_COUNT = 0x1E;
inline constexpr std::size_t FIRST_CLOSING = 0x20;
inline constexpr std::size_t LAST_CLOSING = 0x22;  // the bookmark record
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

}  // namespace quorbel_format
