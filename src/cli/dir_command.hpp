#pragma once
// The dir command's command line: its options read into `dir::DirOptions`, then the command
// (`dir::run_command`) with the document written as the convert command writes one, and the
// run ended as for a command that never writes JSON.

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "dir.hpp"

namespace quorbel::cli {

// -h/--help: print the usage of dir and end with status 0.
struct DirHelp {
    friend bool operator==(const DirHelp&, const DirHelp&) = default;
};

using DirParse = std::variant<dir::DirOptions, DirHelp>;

// Reads the arguments after "dir" left to right; the first error ends the parse and is
// answered as its message text (the usage errors followed by an empty line and the usage),
// the first -h/--help met before any error ends it with DirHelp. A value option takes the next
// argument whatever it is. Prints nothing, reads no file.
[[nodiscard]] tl::expected<DirParse, std::string> parse_dir_options(const std::vector<std::string>& args);

// Runs dir on the arguments after its word: the usage on `out` for -h, the "Title:" and
// "Wrote …" lines on `out`, notes, warnings, the progress line and the error line on `err`.
// Answers the exit status (0 or 1).
[[nodiscard]] int run_dir_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quorbel::cli
