#pragma once
// The class of a document's text charset: how the reader turns the stored text into UTF-8.

#include <cstdint>

namespace quorbel_format {

struct TextCharset {
    enum class Class : std::uint8_t { Windows1252, Utf8, Utf16Be, SingleByte, Utf16Le, MultiByte };

    Class kind = Class::Windows1252;
    // The index of the single-byte table (below SINGLE_BYTE_TABLES) or of the multibyte table
    // (a MultiByteTable) of the table classes; 0 for the others.
    std::uint8_t table = 0;

    bool operator==(const TextCharset&) const = default;
};

inline constexpr std::uint8_t SINGLE_BYTE_TABLES = 19;

// The multibyte tables by index.
enum class MultiByteTable : std::uint8_t { ShiftJis, EucJp, EucKr, Gb18030, Big5 };
inline constexpr std::uint8_t MULTI_BYTE_TABLES = 5;

}  // namespace quorbel_format
