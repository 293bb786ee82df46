#pragma once
// The options of the conversion commands (convert, crawl, info and check): the record they
// fill, its parser (the one reader of these arguments), and the entry's pre-scans, which look
// at a few options before the parser runs and whatever it says.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace quorbel::cli {

// What a conversion writes.
enum class OutputFormat : std::uint8_t {
    Derev,  // a dErev document
    Doc,    // a Palm Doc text document
};

enum class Engine : std::uint8_t {
    Css,     // the default converter
    Legacy,  // the older converter, which takes over what the css engine refuses
};

// The charset the pages are read in; the numbers are the ones the legacy engine stores.
enum class PageCharset : std::uint8_t {
    Latin1 = 0,   // ISO-8859-1
    Cp1252 = 1,   // Windows-1252
    Utf8 = 2,     // UTF-8
    Auto = 255,   // the engine decides from the page
};

// One --external value, cut at its first "=" (either part may be empty).
struct ExternalPair {
    std::string prefix;
    std::string document;
    friend bool operator==(const ExternalPair&, const ExternalPair&) = default;
};

// The parsed options. A default-made record holds the defaults.
struct ConvertOptions {
    std::vector<std::string> inputs;         // positional arguments, in order
    std::vector<std::string> excludes;       // --exclude values, in order
    std::vector<ExternalPair> externals;     // --external values, in order
    std::optional<std::string> output;       // -o, --output
    std::optional<std::string> title;        // -t, --title (empty allowed)
    std::optional<std::string> screenshot;   // --screenshot: the PNG file to write
    std::optional<std::string> info;         // the document after a first word "info"
    std::optional<std::uint32_t> depth;      // --depth
    OutputFormat format = OutputFormat::Derev;
    bool quiet = false;         // -q, --quiet
    bool show_urls = false;     // --show-urls
    bool force = false;         // --force
    bool export_all = false;    // --export
    bool crawl = false;         // a first word "crawl"
    bool follow = false;        // --follow
    Engine engine = Engine::Css;
    bool engine_given = false;  // any --engine, valid or not
    bool json = false;          // --diagnostics json
    PageCharset charset = PageCharset::Auto;
    friend bool operator==(const ConvertOptions&, const ConvertOptions&) = default;
};

// What -h/--help and -V/--version ask the entry to print (the usage, the version line) before
// it ends with status 0.
enum class PrintRequest : std::uint8_t { Help, Version };

using ParsedOptions = std::variant<ConvertOptions, PrintRequest>;

// Reads the arguments of a conversion command (for check, those after the word) left to
// right; the texts move into the record. The first error ends the parse and is answered as
// its message text (no severity word); the first -h/--help or -V/--version met before any
// error ends it with its print request. An empty list answers the defaults. Prints nothing.
[[nodiscard]] tl::expected<ParsedOptions, std::string> parse_convert_options(std::vector<std::string> args);

// The list patterns of --exclude values, in order: a value whose part before its first ":"
// (the whole value without one) is "re" or "wc" in any ASCII case is kept as written; any
// other value becomes the wildcard pattern "WC::{value}".
[[nodiscard]] std::vector<std::string> exclude_patterns(const std::vector<std::string>& values);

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
