#pragma once
// The formatting of a dErev document read back: the 04 06 directory record, the nine property
// kinds held in 04 01 records, the paragraph and run formats resolved against them, and the
// image table (04 05 records of type 0, directory kind 9).
//
// A property entry has a fixed part of 2 or 4 bytes whose first byte carries flag bits; an
// entry that needs more bytes takes them from up to three pools of fixed-width items stored
// after the entries of its record (pool 1, 2, 3 for the bits 0x10, 0x20, 0x40). Entries are
// decoded into fixed lengths per kind; the 16-bit references inside decoded entries are
// little-endian, 0 for none and i for the i-th entry of the referenced kind.
//
// The directory itself must be sound, or the whole part is its error. A kind whose directory
// entry or records are faulty stops at its first error; a format that does not resolve is
// invalid but keeps its index. Both kinds of fault are kept as `KindError` values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format {

inline constexpr std::size_t PROPERTY_KIND_COUNT = 9;  // kinds 0 to 8
inline constexpr std::uint8_t IMAGE_TABLE_KIND = 9;   // the directory kind of the image table
inline constexpr std::size_t MAX_IMAGES = 65536;

// One entry of the 04 06 directory.
struct DirectoryEntry {
    std::uint8_t kind = 0;
    Bytes widths;              // the entry size, then the pool item widths
    std::uint16_t unused = 0;  // bytes 2-3, kept as read
    std::uint16_t first = 0;   // first record number
    std::uint16_t count = 0;   // record count
    friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// The decoded entries of one kind, all of the kind's decoded length, held end to end.
struct DecodedEntries {
    std::size_t length = 0;  // bytes per entry
    Bytes bytes;

    [[nodiscard]] std::size_t size() const { return length == 0 ? 0 : bytes.size() / length; }
    // Entry i, numbered from 0 (the caller keeps i below size()).
    [[nodiscard]] ByteView operator[](std::size_t i) const { return ByteView(bytes).subspan(i * length, length); }
    friend bool operator==(const DecodedEntries&, const DecodedEntries&) = default;
};

using DecodedKinds = std::array<DecodedEntries, PROPERTY_KIND_COUNT>;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A kind-2 entry resolved: two optional colours.
struct ColourPair {
    std::optional<Rgb> first;
    std::optional<Rgb> second;
    friend bool operator==(const ColourPair&, const ColourPair&) = default;
};

// One side of a kind-5 entry: its optional colour, its width byte and its style byte.
struct BorderSide {
    std::optional<Rgb> colour;
    std::uint8_t width = 0;
    std::uint8_t style = 0;
    friend bool operator==(const BorderSide&, const BorderSide&) = default;
};
using Borders = std::array<BorderSide, 4>;
using Margins = std::array<std::uint8_t, 8>;
using Padding = std::array<std::uint8_t, 4>;

// A kind-6 entry resolved. The all-zero default (`valid` true, everything 0) sits at index 0.
struct ParagraphFormat {
    bool valid = true;           // false: a reference did not resolve; users treat it as no format
    std::uint8_t alignment = 0;  // 0 to 3
    bool flag = false;           // bit 0 of the entry's second byte
    ColourPair colours;
    Margins margins{};
    Borders borders{};
    Padding padding{};
    std::uint8_t byte10 = 0;
    std::uint8_t byte11 = 0;
    std::uint16_t value12 = 0;  // little-endian at decoded byte 12
    std::uint16_t value14 = 0;  // little-endian at decoded byte 14
    friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

// A kind-7 entry resolved. The all-zero default sits at index 0.
struct RunFormat {
    bool valid = true;
    std::uint8_t style_low = 0;   // bits 0-3 of the entry's first byte
    std::uint8_t style_high = 0;  // bits 0-5 of its second byte
    std::uint8_t font_family = 0;  // 0 to 4 (0 also without a font)
    bool font_flag = false;        // bit 0x10 of the font's first byte
    std::uint8_t font_byte = 0;    // the font's second byte
    ColourPair colours;
    Margins margins{};
    Borders borders{};
    Padding padding{};
    friend bool operator==(const RunFormat&, const RunFormat&) = default;
};

// A fault met while reading one kind (place 0: its directory entry or one of its records;
// `number` the entry's first record or the failing record) or resolving one format (place 1;
// `number` the format's reference, from 1).
struct KindError {
    std::uint8_t place = 0;
    std::uint8_t kind = 0;
    std::uint32_t number = 0;
    ReadError error;
    friend bool operator==(const KindError&, const KindError&) = default;
};

struct PropertyKinds {
    std::vector<DirectoryEntry> directory;
    DecodedKinds entries;  // kinds 0 to 8, in the order of their records
    std::vector<ParagraphFormat> paragraphs;  // index i is reference i; [0] the default
    std::vector<RunFormat> runs;              // likewise
    std::vector<KindError> errors;            // reading errors, then resolution errors
};

// One parsed 04 01 record.
struct PropertyRecord {
    std::uint8_t kind = 0;
    std::uint16_t first_entry = 0;
    DecodedEntries entries;
};

// One image of the image table.
struct ImageTableItem {
    std::uint16_t a = 0;  // entry byte 2 + 256 × pool-1 byte 0
    std::uint16_t b = 0;  // entry byte 3 + 256 × pool-1 byte 1
    std::uint16_t first_record = 0;
    std::uint16_t record_count = 0;
    std::array<std::uint8_t, 2> pool_bytes{};  // pool-1 bytes 2 and 3
    std::uint8_t flags = 0;                    // entry byte 0 as stored
    std::uint8_t kind = 0;                     // entry byte 1
    std::uint8_t extra = 0;                    // pool-2 byte 0
    friend bool operator==(const ImageTableItem&, const ImageTableItem&) = default;
};

// The images read, and the error that stopped the reading with the record it was met in.
struct ImageTable {
    struct Stop {
        std::uint32_t record = 0;
        ReadError error;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    std::vector<ImageTableItem> items;
    std::optional<Stop> stop;
};

namespace reader {

// Computes the property kinds of a document (Document::property_kinds keeps the result).
[[nodiscard]] tl::expected<PropertyKinds, ReadError> property_kinds(const Document& doc);

// Parses one 04 01 record into its kind, its first entry number and its decoded entries.
[[nodiscard]] tl::expected<PropertyRecord, ReadError> property_record(ByteView record);

// The entries a reference names, resolved; reference 0 (none) answers the empty value.
[[nodiscard]] tl::expected<std::optional<Rgb>, ReadError> resolve_colour(const DecodedKinds& kinds,
                                                                   std::uint16_t index);
[[nodiscard]] tl::expected<ColourPair, ReadError> resolve_pair(const DecodedKinds& kinds, std::uint16_t index);
[[nodiscard]] tl::expected<Margins, ReadError> resolve_margins(const DecodedKinds& kinds, std::uint16_t index);
[[nodiscard]] tl::expected<Borders, ReadError> resolve_borders(const DecodedKinds& kinds, std::uint16_t index);
[[nodiscard]] tl::expected<Padding, ReadError> resolve_padding(const DecodedKinds& kinds, std::uint16_t index);

// The image table, read once on first use. It needs the directory; without a directory entry
// of kind 9 it is empty.
[[nodiscard]] const ImageTable& image_table(const Document& doc);

}  // namespace reader

}  // namespace quorbel_format
