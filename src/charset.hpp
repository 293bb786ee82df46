#pragma once
// Charsets a page declares: the names it may give (CHARSET_NAMES, in charset/names.hpp) with
// the search the converter runs over them, and the reading of the parameters of a
// Content-Type value such as "text/html; charset=utf-8".

#include <cstdint>
#include <optional>
#include <string_view>

#include "charset/names.hpp"

namespace quorbel::charset {

// The MIBenum numbers the page reader and the page checks tell apart.
namespace mib {
inline constexpr CharsetMib ISO_8859_1 = 4;
inline constexpr CharsetMib UTF_8 = 106;
inline constexpr CharsetMib UTF_16BE = 1013;
inline constexpr CharsetMib UTF_16LE = 1014;
inline constexpr CharsetMib UTF_16 = 1015;
inline constexpr CharsetMib WINDOWS_1252 = 2252;
}  // namespace mib

// The MIBenum number of a charset name, searched as the converter does (text::index_upper_sorted:
// bytes compared with ASCII letters folded to lower case over a table stored folded to upper
// case). None for a name not found, which includes five rows of the table: GBK, GB_1988-80,
// KS_C_5601-1987, KS_C_5601-1989 and MS_Kanji.
[[nodiscard]] std::optional<CharsetMib> mib_of(std::string_view name);

// The MIBenum number of a charset name, every row of the table found: the name compared with
// ASCII case ignored. None for a name the table does not hold.
[[nodiscard]] std::optional<CharsetMib> mib_named(std::string_view name);

// Where next_parameter is in a Content-Type value, and the parameter it found last. Offsets
// are into the text handed to next_parameter. Start with position 0 and remaining the text's
// size.
struct ParameterCursor {
    std::uint64_t position = 0;   // where the next search starts
    std::uint64_t remaining = 0;  // bytes left from `position`
    std::uint64_t name_start = 0;
    std::uint64_t name_length = 0;
    std::uint64_t value_start = 0;
    std::uint64_t value_length = 0;  // a quoted value keeps its quotes
};

// What next_parameter answers.
inline constexpr std::uint32_t PARAMETER_FOUND = 0;
inline constexpr std::uint32_t NO_MORE_PARAMETERS = 5;

// Reads the next parameter after a `;` from the cursor on: PARAMETER_FOUND with its name and
// value in the cursor (either may be empty), or NO_MORE_PARAMETERS at the end of the text or
// after a `,` (which ends the parameters; the cursor moves past it). The name is the first run
// of token characters after the `;` (ASCII letters and digits and ! # $ % & ' * + - . ^ _ ` |
// ~); the value follows the next `=` (anywhere after the name) and blanks: a double-quoted
// string, its quotes included and each `\` taking the character after it (unclosed: to the end
// of the text), or else the first run of token characters. A name without any `=` after it
// empties `remaining`, so the next call answers NO_MORE_PARAMETERS. The cursor must lie within
// the text (position + remaining at most its size).
[[nodiscard]] std::uint32_t next_parameter(std::string_view text, ParameterCursor& cursor);

}  // namespace quorbel::charset
