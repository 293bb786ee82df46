#pragma once
// The charset class of a document, from the text flags and the charset number (MIBenum) of
// its record 0.

#include <cstdint>
#include <optional>

#include "quorbel_format/text_charset.hpp"

namespace quorbel_format::reader {

// Text flag bits of record 0.
inline constexpr std::uint16_t FLAG_UTF8 = 0x0008;
inline constexpr std::uint16_t FLAG_UTF16BE = 0x0010;

// The UTF-16BE flag wins over the UTF-8 flag, both win over the charset number; a number the
// reader has no table for is windows-1252.
[[nodiscard]] TextCharset charset_class(std::uint16_t flags, std::uint16_t mib);

// The single-byte or multibyte table the reader decodes a charset number (MIBenum) with; none
// for a number without such a table (UTF-8, UTF-16, windows-1252, ISO-8859-1 and ASCII among
// them, which need none).
[[nodiscard]] std::optional<TextCharset> table_charset(std::uint32_t mib);

}  // namespace quorbel_format::reader
