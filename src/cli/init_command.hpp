#pragma once
// The init command's command line: its options read into `init::InitOptions` and checked, then
// the command (`init::run_init`) with a progress line on standard error and, when standard
// input is a terminal, a prompter on it; the report of the plan printed on standard output, or
// the error line. init never writes JSON.

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "init.hpp"

namespace quorbel::cli {

// -h/--help: print the usage of init and end with status 0.
struct InitHelp {
    friend bool operator==(const InitHelp&, const InitHelp&) = default;
};

using InitParse = std::variant<init::InitOptions, InitHelp>;

// Reads the arguments after "init" left to right, then checks --year and the --toc/--no-toc
// conflict. The first error ends the parse and is answered as its message text; -h/--help met
// before any error ends it with InitHelp. A value option takes the next argument whatever it
// is; the last value of a repeated option counts. Prints nothing, reads no file.
[[nodiscard]] tl::expected<InitParse, std::string> parse_init_options(const std::vector<std::string>& args);

// Runs init on the arguments after its word with the given prompter (none: no question is
// asked): the usage or the report on `out`; notes, progress and the error line on `err`.
// Answers the exit status (0 or 1).
[[nodiscard]] int run_init_command(const std::vector<std::string>& args, init::Prompter* prompter, std::ostream& out,
                                   std::ostream& err);

// The same with a prompter on the process's standard input when it is a terminal (questions
// on `err`), and none otherwise: a closed or redirected standard input is never read.
[[nodiscard]] int run_init_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quorbel::cli
