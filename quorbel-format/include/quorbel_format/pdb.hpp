#pragma once
// Palm databases: a 78-byte header, one 8-byte entry per record, two gap bytes, then the
// records back to back. Every number is big-endian. Both kinds of document the program
// writes (type "SDoc" and type "TEXt") are such databases.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"

namespace quorbel_format::pdb {

using FourCc = std::array<std::uint8_t, 4>;

inline constexpr std::size_t HEADER_SIZE = 78;
inline constexpr std::size_t ENTRY_SIZE = 8;
inline constexpr std::size_t NAME_SIZE = 32;
inline constexpr std::size_t MAX_RECORDS = 0xFFFF;
// Seconds from 1904-01-01 (the epoch of the database dates) to 1970-01-01.
inline constexpr std::uint32_t PALM_EPOCH_OFFSET = 2082844800u;

// What `write` puts into a file.
struct PalmDatabase {
    std::string name;  // UTF-8 text; written through `encode_cp1252`, at most 31 bytes
    FourCc type{};
    FourCc creator{};
    std::uint16_t attributes = 0;
    std::uint16_t version = 0;
    // Set: both dates 1, unique IDs 0, 1, 2, ... and seed 0 (documents that must not vary).
    // Clear: both dates from `unix_time`, unique IDs 1, 3, 5, ... and seed 2n + 1.
    bool fixed_stamps = false;
    // The time of the dates when `fixed_stamps` is clear: seconds since 1970 as the caller
    // read them from the system clock (this library reads no clock).
    std::int64_t unix_time = 0;
    std::vector<Bytes> records;
    std::optional<Bytes> app_info;
};

// A database too large to write: more than 0xFFFF records or more than 0xFFFFFFFF bytes.
struct WriteError {
    std::size_t record_count;
};

// What `parse` reads back.
struct ParsedDatabase {
    std::string name;  // UTF-8 text
    FourCc type{};
    FourCc creator{};
    std::vector<Bytes> records;
};

// The database date of a time in seconds since 1970: earlier times count as 1970, later
// ones stop at 0xFFFFFFFF.
[[nodiscard]] std::uint32_t palm_date(std::int64_t unix_time);

// The file offset of each record, given the size of the app-info block (0 when there is
// none) and the size of each record; fails where `write` fails.
[[nodiscard]] tl::expected<std::vector<std::uint32_t>, WriteError> record_offsets(
    std::uint64_t app_info_size, std::span<const std::uint64_t> record_sizes);

// The bytes of the database file.
[[nodiscard]] tl::expected<Bytes, WriteError> write(const PalmDatabase& db);

// The windows-1252 byte of a code point, or nothing. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value.
[[nodiscard]] std::optional<std::uint8_t> cp1252_byte(char32_t c);

// UTF-8 text to windows-1252 bytes. A character without a byte becomes an ASCII stand-in
// ("-", "->", "<=", ...), nothing for the zero-width characters, else "?" (so is each
// maximal invalid UTF-8 subsequence). Never fails.
[[nodiscard]] Bytes encode_cp1252(std::string_view text);

// How many characters of the text encode_cp1252 writes as "?": those windows-1252 lacks and
// that have no stand-in (a text that is no UTF-8 counts its bytes of no character).
[[nodiscard]] std::size_t cp1252_missing(std::string_view text);

// Why the bytes of a file are not a database.
struct ParseError {
    enum class Kind : std::uint8_t {
        TooSmall,         // shorter than the header
        TruncatedList,    // the record list runs past the end
        BadBounds,        // a record starts past the file or before the record ahead of it ends
    };
    Kind kind = Kind::TooSmall;
    std::size_t record = 0;  // BadBounds: the index of the record
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// "file too small to be a Palm database", "truncated record list" or "record {i} has bad
// bounds".
[[nodiscard]] std::string to_text(const ParseError& error);

// Cuts the bytes of a database file into its name, type, creator and records.
[[nodiscard]] tl::expected<ParsedDatabase, ParseError> parse(ByteView file);

// What the header of a database file names, read without its records.
struct HeaderFacts {
    std::string name;  // UTF-8 text
    FourCc type{};
    FourCc creator{};
    std::size_t record_count = 0;
    friend bool operator==(const HeaderFacts&, const HeaderFacts&) = default;
};

// The facts of the file's header when its first HEADER_SIZE bytes read as the header of a Palm
// database, whether the rest of the file is whole, cut short or damaged: the 32-byte name holds
// its closing NUL and no control character (below 0x20, or 0x7F) before it; the type and the
// creator are four printable ASCII characters each (0x20 to 0x7E); the next-record-list field
// (offset 72) is 0; and, unless the type and creator name a document (SDoc and VorI, or TEXt
// with any creator), whose record count may itself be damaged, the app-info and sort-info
// offsets are each 0 or past the record list the count makes, and the first record's offset,
// when the file holds its entry, lies past it too. Anything else, a page, a text or a file
// shorter than the header, answers none. Reads only the header and the first entry of the
// record list: the caller may pass that much of a larger file.
[[nodiscard]] std::optional<HeaderFacts> header_facts(ByteView file);

}  // namespace quorbel_format::pdb
