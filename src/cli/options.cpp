/*
 * Turns the arguments of a conversion command into a filled ConvertOptions, a print request or an
 * error text. The parser walks the list once and moves the texts out of it, while the pre-scans go
 * through option_pairs, which walks the same list without judging or changing it. Both walks ask
 * is_value_option and treat a leading "info" alike, so they agree on which argument is a value and
 * which is an option. A new option therefore needs its entry in the header's tables as well as a
 * branch in the parser.
 */
#include "cli/options.hpp"

#include <algorithm>
#include <limits>

#include "quorbel_format/decimal.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

// Wraps the text so that a plain return converts into the error side of whatever expected type the
// caller answers.
tl::unexpected<std::string> fail(std::string text) { return tl::unexpected(std::move(text)); }

// The comparison is exact, so the caller lowers the word first; "DOC" matches only because the
// parser passes "doc".
std::optional<OutputFormat> format_of(std::string_view word) {
    if (word == "derev" || word == "sdoc") return OutputFormat::Derev;
    if (word == "doc" || word == "palmdoc" || word == "text") return OutputFormat::Doc;
    return std::nullopt;
}

std::optional<PageCharset> charset_of(std::string_view word) {
    if (word == "auto") return PageCharset::Auto;
    if (word == "latin1" || word == "latin-1" || word == "iso-8859-1") return PageCharset::Latin1;
    if (word == "1252" || word == "cp1252" || word == "windows-1252") return PageCharset::Cp1252;
    if (word == "utf8" || word == "utf-8") return PageCharset::Utf8;
    return std::nullopt;
}

std::optional<Engine> engine_of(std::string_view word) {
    if (word == "css") return Engine::Css;
    if (word == "legacy") return Engine::Legacy;
    return std::nullopt;
}

// A linear search by whole text: "--output=x" is not found, since a value is always a separate
// argument.
bool is_value_option(std::string_view arg) {
    return std::find(VALUE_OPTIONS.begin(), VALUE_OPTIONS.end(), arg) != VALUE_OPTIONS.end();
}

// Every option of the conversion commands, those without a value first.
constexpr auto CONVERT_OPTIONS = [] {
    // Sized as the sum of both tables, so no empty entry is left over that a suggestion could pick
    // up.
    std::array<std::string_view, FLAG_OPTIONS.size() + VALUE_OPTIONS.size()> all{};
    // The inner copy returns the end of what it wrote, which is where the outer one starts: the 11
    // flags take places 0 to 10 and the 15 value options places 11 to 25.
    std::copy(VALUE_OPTIONS.begin(), VALUE_OPTIONS.end(), std::copy(FLAG_OPTIONS.begin(), FLAG_OPTIONS.end(), all.begin()));
    return all;
}();

}  // namespace

tl::expected<ParsedOptions, std::string> parse_convert_options(std::vector<std::string> args) {
    ConvertOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // "crawl" and "info" are command words only in first place; later in the list they are
        // ordinary input names.
        const bool first = i == 0;
        const std::string& arg = args[i];
        // The value of a value option: the next argument as it stands.
        auto value = [&]() -> std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        auto needs_value = [&arg] { return fail(arg + " needs a value"); };

        // Answers at once, so whatever was read before is dropped and later arguments are never
        // checked. As a value, as in "-t -h", the word does not reach this test.
        if (arg == "-h" || arg == "--help") return PrintRequest::Help;
        if (arg == "-V" || arg == "--version") return PrintRequest::Version;
        if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--export") {
            o.export_all = true;
        } else if (arg == "--follow") {
            o.follow = true;
        } else if (arg == "--show-urls") {
            o.show_urls = true;
        } else if (arg == "--no-group") {
            // Read by the entry's pre-scan.
        } else if (first && arg == "crawl") {
            o.crawl = true;
        } else if (is_value_option(arg) || (first && arg == "info")) {
            // Taking the value also moves i past it, so it is never read as an option itself: "-o
            // --force" names the output "--force" and leaves force off. The reference arg still
            // points at the option, whose text is not moved.
            std::string* v = value();
            if (v == nullptr && arg == "info")
                return fail("info needs the .pdb file to describe: quorbel-builder info <document.pdb>");
            if (v == nullptr) return needs_value();
            if (arg == "-o" || arg == "--output") {
                o.output = std::move(*v);
            } else if (arg == "-t" || arg == "--title") {
                o.title = std::move(*v);
            } else if (arg == "--screenshot") {
                o.screenshot = std::move(*v);
            } else if (arg == "--exclude") {
                // Checked before the move, while the pattern is still whole.
                if (auto bad = exclude_error(*v)) return fail(std::move(*bad));
                o.excludes.push_back(std::move(*v));
            } else if (arg == "info") {
                // "info --help" asks for the usage instead of naming a file; other words that look
                // like options are taken as the file.
                if (*v == "-h" || *v == "--help") return PrintRequest::Help;
                o.info = std::move(*v);
            } else if (arg == "-f" || arg == "--format") {
                const std::string word = text::ascii_lowered(*v);
                const auto format = format_of(word);
                if (!format) return fail("unknown format '" + word + "' (use derev or doc)");
                o.format = *format;
            } else if (arg == "-c" || arg == "--charset") {
                const std::string word = text::ascii_lowered(*v);
                const auto charset = charset_of(word);
                if (!charset) return fail("unknown charset '" + word + "' (use auto, latin1, cp1252 or utf8)");
                o.charset = *charset;
            } else if (arg == "--engine") {
                o.engine_given = true;
                const std::string word = text::ascii_lowered(*v);
                const auto engine = engine_of(word);
                if (!engine) return fail("unknown engine '" + word + "' (use legacy or css)");
                o.engine = *engine;
            } else if (arg == "--diagnostics") {
                const auto format = parse_output_format(*v);
                if (!format) return fail("unknown diagnostics format '" + *v + "' (use text or json)");
                // A later --diagnostics overwrites an earlier one, in line with diagnostics_json,
                // which searches from the end.
                o.json = *format == TextOrJson::Json;
            } else if (arg == "--report") {
                // Only validates the word and stores nothing in the record; report_json is what
                // reads the choice.
                if (!text::equal_ascii_folded(*v, "json")) return fail("unknown report format '" + *v + "' (use json)");
            } else if (arg == "--depth") {
                // The range is tested on the parsed number before it is narrowed: 4294967295
                // passes, while 4294967296 is refused instead of wrapping to 0.
                const auto depth = quorbel_format::parse_decimal(*v, true);
                if (!depth || *depth > std::numeric_limits<std::uint32_t>::max())
                    return fail("--depth needs a whole number");
                o.depth = static_cast<std::uint32_t>(*depth);
            } else {  // --external
                // This last branch takes whatever value option has no branch above, so a new entry
                // in VALUE_OPTIONS must get its own. The split is at the first '=': "a=b=c" gives
                // the prefix "a" and the document "b=c".
                const std::size_t equals = v->find('=');
                if (equals == std::string::npos) return fail("--external needs prefix=document");
                o.externals.push_back({v->substr(0, equals), v->substr(equals + 1)});
            }
        } else if (arg.size() >= 2 && arg.front() == '-') {
            // A lone "-" is too short to get here and counts as an input, as does an empty
            // argument.
            return fail(unknown_option(arg, CONVERT_OPTIONS));
        } else {
            // Moves from args[i] because arg is a const reference and would be copied. The emptied
            // slot is not read again, as i only goes forward.
            o.inputs.push_back(std::move(args[i]));
        }
    }
    return o;
}

std::string unknown_option(std::string_view arg, std::span<const std::string_view> known, std::string_view detail) {
    std::string message = "unknown option '";
    message.append(arg).append("'").append(detail);
    constexpr std::string_view LONG = "--";
    // Too short a word would be one edit from unrelated options: "--x" has three characters and
    // gets no suggestion, "--forc" has six and is compared.
    if (!arg.starts_with(LONG) || arg.size() < LONG.size() + 2) return message;
    const auto meant = std::find_if(known.begin(), known.end(), [arg, LONG](std::string_view option) {
        // Short options are left out of the suggestions even when the caller's list holds them.
        return option.starts_with(LONG) && text::one_edit_apart(arg, option);
    });
    if (meant != known.end()) message.append("\n  fix: did you mean ").append(*meant).append("?");
    return message;
}

std::optional<TextOrJson> parse_output_format(std::string_view word) {
    if (text::equal_ascii_folded(word, "text")) return TextOrJson::Text;
    if (text::equal_ascii_folded(word, "json")) return TextOrJson::Json;
    return std::nullopt;
}

std::vector<OptionPair> option_pairs(const std::vector<std::string>& args) {
    std::vector<OptionPair> pairs;
    pairs.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        OptionPair pair{arg, std::nullopt};
        if (is_value_option(arg) || (i == 0 && arg == "info")) {
            // Skipping the value keeps it from becoming a pair of its own: "-t --no-group" gives
            // one pair, so grouping stays on. A value option in last place keeps an empty value.
            if (i + 1 < args.size()) pair.value = args[++i];
        }
        pairs.push_back(pair);
    }
    return pairs;
}

bool diagnostics_json(const std::vector<std::string>& args) {
    const std::vector<OptionPair> pairs = option_pairs(args);
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        // The last --diagnostics with a value decides alone: after "json", a later unknown word
        // parses to nothing, which is not equal to Json, so the answer is false. One without a
        // value is passed over in favour of an earlier one.
        if (it->argument == "--diagnostics" && it->value) return parse_output_format(*it->value) == TextOrJson::Json;
    }
    return false;
}

// True unless --no-group stands as an option of its own, so an empty list answers true.
bool grouping_on(const std::vector<std::string>& args) {
    const std::vector<OptionPair> pairs = option_pairs(args);
    return std::none_of(pairs.begin(), pairs.end(), [](const OptionPair& p) { return p.argument == "--no-group"; });
}

// One matching pair is enough, wherever it stands; other words after --report are ignored here and
// left for the parser to refuse.
bool report_json(const std::vector<std::string>& args) {
    const std::vector<OptionPair> pairs = option_pairs(args);
    return std::any_of(pairs.begin(), pairs.end(), [](const OptionPair& p) {
        return p.argument == "--report" && p.value && text::equal_ascii_folded(*p.value, "json");
    });
}

}  // namespace quorbel::cli
