#pragma once
// The messages record of a document (sealed kind 0x0B): the <Messages> texts of the list, the
// texts the reader shows about the document, by slot.
//
// Payload: 04, the chunk count n, 00 00, then n + 2 big-endian u16 sizes in 4-byte units (the
// code description, the slot table, chunks 1 to n), zero bytes to a multiple of 4, then those
// pieces. The slot table holds 17 big-endian u16 text offsets (0: no text; slots 10 to 16 are
// always 0); a text at offset o lies in chunk o >> 11 at o & 0x7FF. The chunks hold the texts
// in slot order, each ended by a 0 byte, chunk 0 starting with one extra 0 byte; a chunk never
// exceeds 2048 bytes. Every piece is coded with one code over all of them, padded to a
// multiple of 4 of the payload and stored with its 4-byte groups reversed.

#include <cstddef>
#include <optional>

#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "request.hpp"

namespace quorbel::conv::out {

inline constexpr std::size_t MESSAGE_OFFSETS = 17;
inline constexpr std::size_t MESSAGE_CHUNK = 2048;

// The sealed messages record of the list's texts, or none when no slot holds a text (an empty
// text counts). Refuses a text holding U+0085 or U+2028 ("FUN_100595b0"), and, in a list whose
// charset conversion is not ported, a text with a byte over 0x7F ("FUN_100590c0"); texts are
// checked in slot order. A first text is stored cut to 2046 bytes, a later one to 2047.
[[nodiscard]] quorbel_format::ConvResult<std::optional<quorbel_format::SealedRecord>> messages_record(
    const ListOptions& options);

}  // namespace quorbel::conv::out
