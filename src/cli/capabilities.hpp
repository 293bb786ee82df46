#pragma once
// The capabilities command's command line: the help, the topic and --format read from the
// arguments after "capabilities", the topics built and printed, and the errors written in the
// format in force when they are met (text on standard error, or one JSON diagnostic line on
// standard output). No diagnostics sink: nothing is counted.

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "capabilities/records.hpp"
#include "cli/options.hpp"

namespace quorbel::cli {

// "quorbel-builder capabilities [index|html|css|ixl|diagnostics|cli|all] [--format text|json]".
[[nodiscard]] std::string capabilities_usage();

// The help printed by -h/--help (no final line break): the usage line, the topics with their
// sentences, the --format line.
[[nodiscard]] std::string capabilities_help();

// What the command is asked: one topic (or all) in a format, or its help.
struct CapabilitiesRequest {
    capabilities::CapabilityTopic topic = capabilities::CapabilityTopic::index;
    TextOrJson format = TextOrJson::Text;
};
struct CapabilitiesHelp {};
using CapabilitiesParse = std::variant<CapabilitiesRequest, CapabilitiesHelp>;

// A command-line error: its message (no severity word) and the format it is written in.
struct CapabilitiesError {
    std::string message;
    TextOrJson format = TextOrJson::Text;
};

// Reads the arguments after "capabilities": -h/--help anywhere wins; else the arguments are
// read left to right, the first option error or second topic ends the reading, and the topic
// word is checked after the last argument. Prints nothing.
[[nodiscard]] tl::expected<CapabilitiesParse, CapabilitiesError> parse_capabilities_options(
    const std::vector<std::string>& args);

// Runs the command on the arguments after its word: the help, or the topics, on `out`; an error
// as its line on `err` (text) or as one JSON diagnostic line on `out` (json). Answers 0 or 1.
[[nodiscard]] int run_capabilities_command(const std::vector<std::string>& args, std::ostream& out,
                                           std::ostream& err);

}  // namespace quorbel::cli
