/*
 * Turns the arguments after the command word into a request, a call for help or an error, and
 * prints the answer. Parsing is kept apart from printing: the parser returns a variant or an error
 * that carries its own output format, and the run function alone touches the streams. The topic
 * table supplies the words for the usage line, the help and the unknown-topic message, so the
 * three stay in step.
 */
#include "cli/capabilities.hpp"

#include <array>
#include <ostream>
#include <string_view>

#include "capabilities/render.hpp"
#include "capabilities/topics.hpp"
#include "cli.hpp"
#include "cli/end.hpp"
#include "cli/options.hpp"
#include "diag.hpp"
#include "lint/output.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

// Every option of capabilities.
constexpr std::array<std::string_view, 3> CAPABILITIES_OPTIONS = {"-h", "--help", "--format"};

using capabilities::CapabilityTopic;
using capabilities::TOPIC_SENTENCES;

tl::unexpected<CapabilitiesError> fail(std::string message, TextOrJson format) {
    return tl::unexpected(CapabilitiesError{std::move(message), format});
}

// "index, html, css, ixl, diagnostics, cli or all".
std::string topic_list() {
    // The last word is joined with " or " instead of a comma, so the loop stops one row short. The
    // table must hold at least one row, since back() is read unconditionally.
    std::string out;
    for (std::size_t i = 0; i + 1 < TOPIC_SENTENCES.size(); ++i) {
        if (i > 0) out += ", ";
        out += TOPIC_SENTENCES[i].word;
    }
    return out + " or " + std::string(TOPIC_SENTENCES.back().word);
}

}  // namespace

std::string capabilities_usage() {
    std::string words;
    for (const auto& row : TOPIC_SENTENCES) {
        if (!words.empty()) words += '|';
        words += row.word;
    }
    return "quorbel-builder capabilities [" + words + "] [--format text|json]";
}

std::string capabilities_help() {
    std::string out = capabilities_usage();
    out += "\n\nTopics, one at a time (index when none is given):\n";
    // append returns the string itself, so the closing += adds the line break to `out` and not to
    // a copy.
    for (const auto& row : TOPIC_SENTENCES) out.append("  ").append(row.word).append(": ").append(row.sentence) += '\n';
    out += "\n--format text|json  text (default): one fact per line; json: one JSON line per topic";
    return out;
}

tl::expected<CapabilitiesParse, CapabilitiesError> parse_capabilities_options(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "-h" || arg == "--help") return CapabilitiesHelp{};

    // The format an error is written in: every readable --format value, the last one winning.
    TextOrJson format = TextOrJson::Text;
    // This first pass lets an error that stands before --format still use its format: `--bogus
    // --format json` is reported as JSON. The bound leaves out a --format in last place, which has
    // no value.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--format") continue;
        if (const auto read = parse_output_format(args[i + 1])) format = *read;
        // Steps over the value, pairing words as the second loop does: in `--format --format json`
        // the second --format is a value and json is a topic word.
        ++i;
    }

    // Points into `args`, which outlives the parse; null means no topic was given.
    const std::string* word = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--format") {
            if (i + 1 == args.size()) return fail("--format needs a value", format);
            const auto read = parse_output_format(args[++i]);
            if (!read) return fail("unknown format '" + args[i] + "' (use text or json)", format);
            format = *read;
        } else if (arg.size() >= 2 && arg[0] == '-') {
            // A lone "-" or an empty argument fails the length test above and is taken as the
            // topic word.
            return fail(unknown_option(arg, CAPABILITIES_OPTIONS) + "\n\n" + capabilities_usage(), format);
        } else if (word != nullptr) {
            return fail("capabilities takes one topic ('" + arg + "' is a second one)", format);
        } else {
            word = &arg;
        }
    }
    CapabilitiesRequest request{CapabilityTopic::index, format};
    if (word != nullptr) {
        const auto topic = capabilities::topic_of(*word);
        if (!topic) return fail("unknown topic '" + *word + "' (use " + topic_list() + ")", format);
        request.topic = *topic;
    }
    return request;
}

int run_capabilities_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto parsed = parse_capabilities_options(args);
    if (!parsed) {
        const std::string line = error_line(parsed.error().message);
        if (parsed.error().format == TextOrJson::Json) {
            out << lint::write_diagnostic_json(diag::from_message(line), std::nullopt) << '\n';
        } else {
            err << text::controls_replaced(line, true) << '\n';
        }
        return 1;
    }
    if (std::holds_alternative<CapabilitiesHelp>(*parsed)) {
        out << capabilities_help() << '\n';
        return 0;
    }
    const auto& request = std::get<CapabilitiesRequest>(*parsed);
    const capabilities::CommandTexts texts{VERSION, USAGE};
    std::vector<capabilities::TopicData> topics;
    // `all` is expanded here by hand, in printing order, so a new topic must be added to this list
    // as well.
    if (request.topic == CapabilityTopic::all) {
        for (const CapabilityTopic each : {CapabilityTopic::index, CapabilityTopic::html, CapabilityTopic::css,
                                           CapabilityTopic::ixl, CapabilityTopic::diagnostics, CapabilityTopic::cli})
            topics.push_back(capabilities::topic(each, texts));
    } else {
        topics.push_back(capabilities::topic(request.topic, texts));
    }
    bool first = true;
    for (const capabilities::TopicData& data : topics) {
        if (request.format == TextOrJson::Json) {
            out << capabilities::write_json(data) << '\n';
        } else {
            // Text topics are parted by a blank line, with none before the first; JSON output
            // keeps exactly one line per topic.
            if (!first) out << '\n';
            out << capabilities::write_text(data) << '\n';
        }
        first = false;
    }
    return 0;
}

}  // namespace quorbel::cli
