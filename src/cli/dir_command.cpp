/*
 * Turns the argument list of dir into a DirOptions or a help request, and hands the options to
 * dir::run_command together with a callback that writes the finished document. Parsing is one
 * left-to-right pass that touches neither streams nor disk, so a bad command line ends before any
 * work starts. Error texts travel back as plain strings and reach the error stream only through
 * end_plain, which also gives the exit status.
 */
#include "cli/dir_command.hpp"

#include <array>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "cli/end.hpp"
#include "cli/options.hpp"
#include "cli/output.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

// Every option of dir.
constexpr std::array<std::string_view, 12> DIR_OPTIONS = {
    "-h", "--help", "-o", "--output", "-t", "--title", "--exclude", "--include-build", "--force", "--no-toc", "-q",
    "--quiet",
};

std::string with_usage(std::string message) {
    message.append("\n\n").append(dir::DIR_USAGE);
    return message;
}

// Adds the folder names of one --exclude value, or answers the error of a bad piece.
std::optional<std::string> add_excluded(std::string_view value, std::vector<std::string>& names) {
    // Each turn takes the piece from `at` to the next comma: "build, tmp" adds "build", then
    // "tmp". An empty piece is an error, so "a,,b" and a trailing comma as in "a," are both
    // refused. Names added before the bad piece stay in the vector; the caller drops its options
    // on an error.
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = value.find(',', at);
        const std::string_view piece = text::trim(value.substr(at, comma == std::string_view::npos ? value.npos : comma - at));
        if (piece.empty()) return with_usage("--exclude needs a folder name");
        if (piece.find_first_of("/\\*?") != std::string_view::npos)
            return with_usage("dir --exclude takes folder names, not patterns or paths ('" + std::string(piece) + "')");
        names.emplace_back(piece);
        if (comma == std::string_view::npos) return std::nullopt;
        at = comma + 1;
    }
}

}  // namespace

tl::expected<DirParse, std::string> parse_dir_options(const std::vector<std::string>& args) {
    dir::DirOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as the folder. There is no "--" separator, so a
        // folder whose name starts with a dash has to be written as "./-name".
        if (arg.size() < 2 || arg.front() != '-') {
            if (options.folder) return tl::unexpected("dir takes one folder ('" + arg + "' is a second one)");
            options.folder = arg;
            continue;
        }
        if (arg == "-h" || arg == "--help") return DirHelp{};
        if (arg == "-o" || arg == "--output" || arg == "-t" || arg == "--title" || arg == "--exclude") {
            // Values come only from a separate argument: "--title=x" matches no name here and ends
            // as an unknown option. A repeated -o or -t keeps the last value, while repeated
            // --exclude values add up.
            if (i + 1 == args.size()) return tl::unexpected(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--exclude") {
                if (auto bad = add_excluded(value, options.exclude)) return tl::unexpected(std::move(*bad));
            } else if (arg == "-o" || arg == "--output") {
                options.output = value;
            } else {
                options.title = value;
            }
            continue;
        }
        if (arg == "--include-build") {
            options.include_build = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--no-toc") {
            options.no_toc = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else {
            return tl::unexpected(with_usage(unknown_option(arg, DIR_OPTIONS)));
        }
    }
    return options;
}

int run_dir_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = parse_dir_options(args);
    if (!parsed) return end_plain(tl::unexpected(diag::RunError{std::move(parsed.error())}), err);
    if (std::holds_alternative<DirHelp>(*parsed)) {
        out << dir::DIR_USAGE << '\n';
        out.flush();
        return 0;
    }
    // The callback holds `out` by reference, which is enough because it is used while run_command
    // runs below. It dereferences options.output without a test, so the options passed to it must
    // have an output path set.
    const dir::DocumentWriter writer = [&out](const conv::out::ConvertedDocument& document,
                                              const ConvertOptions& options, progress::ProgressLine& line,
                                              const diag::OutputChecks& checks) {
        const EventTarget target = [&line](const lint::RunEvent& e) { line.show(e); };
        return write_document(*options.output, output_document(document), options, std::nullopt, target, out, checks);
    };
    return end_plain(dir::run_command(std::get<dir::DirOptions>(*parsed), err, writer), err);
}

}  // namespace quorbel::cli
