#pragma once
// Sealed section records: 0x04, a kind byte, a 16-bit check of the payload (big-endian),
// then the payload. The check is the low 16 bits of the reflected CRC-32 register
// (polynomial 0xEDB88320, start 0xFFFFFFFF) with no final complement.

#include <cstdint>

#include "quorbel_format/bytes.hpp"

namespace quorbel_format {

using SealedRecord = Bytes;

// The kind byte of a sealed record.
namespace RecordKind {
inline constexpr std::uint8_t TEXT = 0x00;
inline constexpr std::uint8_t PROPERTY = 0x01;
inline constexpr std::uint8_t TABLE = 0x02;
inline constexpr std::uint8_t GROUPS = 0x03;
inline constexpr std::uint8_t IMAGE = 0x04;
inline constexpr std::uint8_t TYPED_TABLE = 0x05;
inline constexpr std::uint8_t DIRECTORY = 0x06;
inline constexpr std::uint8_t CLASS_HEADER = 0x07;
inline constexpr std::uint8_t CLASS_ENTRIES = 0x08;
inline constexpr std::uint8_t CELL_LAYOUT = 0x09;
inline constexpr std::uint8_t MESSAGES = 0x0B;
inline constexpr std::uint8_t EXPORTED_NAMES = 0x0F;
inline constexpr std::uint8_t LINK_TARGETS = 0x10;
inline constexpr std::uint8_t MAP_TABLES = 0x11;
}  // namespace RecordKind

inline constexpr std::uint32_t CRC_START = 0xFFFFFFFFu;

// Advances the CRC-32 register over `bytes` (no initial or final complement applied here).
[[nodiscard]] std::uint32_t crc_register(std::uint32_t reg, ByteView bytes);
// The register after all of `bytes`, from the start value.
[[nodiscard]] inline std::uint32_t crc_register(ByteView bytes) { return crc_register(CRC_START, bytes); }
// The 16-bit check of a payload. Also the key of a name in the name records.
[[nodiscard]] inline std::uint16_t seal_check(ByteView payload) {
    return static_cast<std::uint16_t>(crc_register(payload) & 0xFFFF);
}

// The sealed record of a payload: payload length + 4 bytes.
[[nodiscard]] SealedRecord seal_record(std::uint8_t kind, ByteView payload);

// The bytes a record built in place keeps for its seal, before its payload.
inline constexpr std::size_t SEAL_SIZE = 4;

// Seals a record built in place: its first SEAL_SIZE bytes are overwritten with the seal of
// the payload that follows them. A record shorter than SEAL_SIZE is a program fault.
void seal_in_place(std::uint8_t kind, SealedRecord& record);

}  // namespace quorbel_format
