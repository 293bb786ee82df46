#pragma once
// The program's entry: argument handling and dispatch by command.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::cli {

// The text printed without arguments and by -h/--help (no final line break).
extern const std::string_view USAGE;
// The line printed by -V/--version.
inline constexpr std::string_view VERSION_LINE = "Quorbel Builder 0.1.29";

// Runs the program on the arguments after the program name, as the process received them
// (bytes, not yet checked for UTF-8), writing what it prints on standard output to `out` and
// what it prints on standard error to `err`. Answers the exit status. Reads no other stream.
[[nodiscard]] int run(const std::vector<std::string>& raw_args, std::ostream& out, std::ostream& err);

}  // namespace quorbel::cli
