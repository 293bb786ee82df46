#pragma once
// Text records: the document text cut into slices of 0x8000 bytes, each stored in one sealed
// record (kind 0x00) as a code description (the model) and up to eight blocks of 4096 bytes,
// each block coded with the record compressor or stored when coding does not make it shorter.
// The head gives the length of the head in words, where each segment ends and a flag byte per
// segment (its pad count, plus 4 for a stored block).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format {
class WorkerPool;
}

namespace quorbel_format::deflate {

inline constexpr std::size_t TEXT_BLOCK = 4096;    // text per block
inline constexpr std::size_t TEXT_SLICE = 0x8000;  // text per record
inline constexpr std::size_t TEXT_HEAD = 36;       // record bytes before the model (seal included)
inline constexpr std::size_t TEXT_SEGMENTS = 9;    // the model and eight blocks
inline constexpr std::uint8_t SEGMENT_STORED = 4;  // flag of a stored block
inline constexpr std::uint8_t SEGMENT_PAD = 3;     // its pad count

struct RecordScratch;

// The sealed text record (kind 0x00) of a slice of at most 0x8000 bytes of document text. The
// second form works in the caller's scratch, which a run of records keeps from one to the next.
[[nodiscard]] SealedRecord build_text_record(ByteView slice);
[[nodiscard]] SealedRecord build_text_record(ByteView slice, RecordScratch& scratch);

// The text records of `text` cut into slices of TEXT_SLICE bytes (the last one shorter), one
// per entry of `out` (which holds exactly as many as there are slices), on the threads of
// `workers` when given: each thread keeps one scratch for all the records it compresses. When
// they are all compressed on the calling thread, the caller's `scratch` serves if given.
void build_text_records(ByteView text, std::span<SealedRecord> out, WorkerPool* workers,
                        RecordScratch* scratch = nullptr);

// Seals the first `count` slices of TEXT_SLICE bytes of `text` (which holds them) into text
// records appended to `sealed` in order, on the threads of `workers` when given, and takes them
// off the front of `text`; its room is given back when it exceeds `kept_room` bytes and is more
// than half unused, so that an unusually large page does not keep its room.
void seal_leading_slices(Bytes& text, std::vector<SealedRecord>& sealed, std::size_t count, WorkerPool* workers,
                         std::size_t kept_room);

// A one-block text record from a model and one coded piece, both already padded and reversed
// (each length a multiple of 4 and below 65536: the caller checks pieces read from outside).
[[nodiscard]] SealedRecord text_record(ByteView model, ByteView block);

// The head of a text record as read from outside bytes.
struct TextRecordHead {
    std::size_t words = 0;     // length of the head in 4-byte words, 3 to 9
    std::size_t segments = 0;  // (4 * words - 8) / 3: the model, then one segment per block
    std::array<std::size_t, TEXT_SEGMENTS> ends{};     // where each segment ends, in bytes
    std::array<std::uint8_t, TEXT_SEGMENTS> flags{};  // the flag byte of each segment
};

enum class HeadFault : std::uint8_t {
    Short,    // fewer than 8 bytes
    NotText,  // the first two bytes are not 04 00
    Length,   // a head length outside 3 to 9 words
    Table,    // the segment ends or flags run past the record
};

// Reads the head of a text record; the seal's check is not looked at, nor the segment ends.
[[nodiscard]] tl::expected<TextRecordHead, HeadFault> read_text_head(ByteView record);

// The text of a text record, or nothing when the record cannot be decoded. `max` is the most
// text one block may hold. The seal's check is not looked at. Safe on any bytes.
[[nodiscard]] std::optional<Bytes> inflate_text_record(ByteView record, std::size_t max);

}  // namespace quorbel_format::deflate
