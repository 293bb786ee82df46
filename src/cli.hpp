#pragma once
// The program's entry: argument handling and dispatch by command.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "charset/decode.hpp"

namespace quorbel::cli {

// The page-text decoders of files read outside the css engine, under the command line's names
// (charset/decode.hpp).
using charset::decode_page_bytes;
using charset::decode_text;
using charset::PageText;

// The text printed without arguments and by -h/--help (no final line break).
extern const std::string_view USAGE;
// The program's version, which the version line and every capabilities topic state.
inline constexpr std::string_view VERSION = "0.1.29";
// The line printed by -V/--version.
inline constexpr std::string_view VERSION_LINE = "Quorbel Builder 0.1.29";
static_assert(VERSION_LINE.ends_with(VERSION) && VERSION_LINE.size() == VERSION.size() + 16);

// The arguments as text. At the first one that is not valid UTF-8 the answer is the E0004
// message text instead: its `argument` field holds that argument with each invalid sequence
// replaced by U+FFFD.
[[nodiscard]] tl::expected<std::vector<std::string>, std::string> arg_to_string(
    const std::vector<std::string>& raw_args);

// Runs the program on the arguments after the program name, as the process received them
// (bytes, not yet checked for UTF-8): installs the report of program faults, chooses the
// command, runs it and ends the run, writing what it prints on standard output to `out` and
// what it prints on standard error to `err`. Answers the exit status, never 0 when a write to
// `out` failed. Reads no other stream.
[[nodiscard]] int run(const std::vector<std::string>& raw_args, std::ostream& out, std::ostream& err);

}  // namespace quorbel::cli
