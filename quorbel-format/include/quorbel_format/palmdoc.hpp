#pragma once
// Palm Doc texts: windows-1252 text cut into records of 4096 bytes, each compressed on its
// own with the PalmDoc scheme, behind a 16-byte record 0, in a Palm database of type "TEXt"
// and creator "REAd".
//
// The compressed form is a stream of codes:
//   00          the byte 00
//   01-08       that many bytes follow, copied as they are
//   09-7F       that byte
//   80-BF xx    a back-reference: the 16 bits are 0x8000 + (distance << 3) + (length - 3),
//               distance 1-2047, length 3-10
//   C0-FF       a space, then the byte XOR 0x80

#include <cstdint>
#include <string>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/pdb.hpp"

namespace quorbel_format::palmdoc {

inline constexpr std::size_t RECORD_SIZE = 4096;
inline constexpr pdb::FourCc TYPE = {'T', 'E', 'X', 't'};
inline constexpr pdb::FourCc CREATOR = {'R', 'E', 'A', 'd'};

// The compressed form of one record's text (at most RECORD_SIZE bytes in a document; any
// length works). An empty text gives an empty result.
[[nodiscard]] Bytes compress(ByteView text);

// Record 0 of a text of `text_length` bytes: compression 2, 0, the length, the number of
// text records, the record size 4096, 0.
[[nodiscard]] Bytes record0(std::uint64_t text_length);

// The database of a windows-1252 text: record 0, then each 4096-byte piece compressed. The
// dates are `unix_time` (seconds since 1970, read by the caller from the system clock).
// `pdb::write` refuses it when the text needs more records or bytes than a file can hold.
[[nodiscard]] pdb::PalmDatabase database(std::string name, ByteView text, std::int64_t unix_time);

}  // namespace quorbel_format::palmdoc
