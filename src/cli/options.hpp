#pragma once
// The options of the conversion commands (convert, crawl, info and check): the parser of the
// record they fill (`ConvertOptions`, in request.hpp), which is the one reader of these
// arguments, and the entry's pre-scans, which look at a few options before the parser runs and
// whatever it says.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "request.hpp"

namespace quorbel::cli {

// What -h/--help and -V/--version ask the entry to print (the usage, the version line) before
// it ends with status 0.
enum class PrintRequest : std::uint8_t { Help, Version };

using ParsedOptions = std::variant<ConvertOptions, PrintRequest>;

// Reads the arguments of a conversion command (for check, those after the word) left to
// right; the texts move into the record. The first error ends the parse and is answered as
// its message text (no severity word); the first -h/--help or -V/--version met before any
// error ends it with its print request. An empty list answers the defaults. Prints nothing.
[[nodiscard]] tl::expected<ParsedOptions, std::string> parse_convert_options(std::vector<std::string> args);

// The text/JSON choice of an option value.
enum class TextOrJson : std::uint8_t { Text, Json };

// "text" or "json" with ASCII letters in any case (no trimming); nothing for any other word.
[[nodiscard]] std::optional<TextOrJson> parse_output_format(std::string_view word);

// The options that take the next argument as their value, compared byte for byte (the word
// "info" does too, but only as the first argument).
inline constexpr std::array<std::string_view, 15> VALUE_OPTIONS = {
    "-o",        "-t",        "-f",        "-c",        "--title",    "--depth",      "--output",
    "--format",  "--report",  "--engine",  "--charset", "--exclude",  "--external",   "--screenshot",
    "--diagnostics",
};

// The options of the conversion commands that take no value (convert, crawl, info, check):
// with VALUE_OPTIONS, every option they know.
inline constexpr std::array<std::string_view, 11> FLAG_OPTIONS = {
    "-h", "--help", "-V", "--version", "-q", "--quiet", "--force", "--export", "--follow", "--show-urls", "--no-group",
};

// The message of an argument that looks like an option but is none of a command's `known`
// options: "unknown option '{arg}'" and `detail`, then, when `arg` is a long option ("--" and
// at least two more characters) one edit (text::one_edit_apart) from a long option of `known`,
// the field line "fix: did you mean {that option}?" naming the first such in `known`.
[[nodiscard]] std::string unknown_option(std::string_view arg, std::span<const std::string_view> known,
                                         std::string_view detail = {});

// One argument and, when it takes a value, the argument after it (none when it is the last).
struct OptionPair {
    std::string_view argument;
    std::optional<std::string_view> value;
    friend bool operator==(const OptionPair&, const OptionPair&) = default;
};

// Pairs the arguments by position only: a value option (or "info" first) takes the next
// argument, whatever it is; every other argument stands alone. Never checks that an option
// exists. The pairs borrow the arguments.
[[nodiscard]] std::vector<OptionPair> option_pairs(const std::vector<std::string>& args);

// Whether the run writes its diagnostics as JSON, by the last --diagnostics that has a value:
// its value read as json; text or any other word gives false. None: false.
[[nodiscard]] bool diagnostics_json(const std::vector<std::string>& args);

// Whether some pair is "--no-group" standing as an option (not as another option's value).
[[nodiscard]] bool grouping_on(const std::vector<std::string>& args);

// Whether some "--report" has the value "json" in any ASCII case.
[[nodiscard]] bool report_json(const std::vector<std::string>& args);

}  // namespace quorbel::cli
