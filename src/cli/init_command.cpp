/*
 * Turns the arguments of init into a help request or a filled set of options, runs the command
 * with them and answers an exit status. Parsing hands its error back as plain text, which is
 * wrapped as a run error so that a bad argument and a failed run end the same way. The shorter
 * overload only chooses the prompter, then hands on to the one that prints.
 */
#include "cli/init_command.hpp"

#include <unistd.h>

#include <array>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/end.hpp"
#include "cli/options.hpp"
#include "progress.hpp"
#include "quorbel_format/decimal.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

// Every option of init.
constexpr std::array<std::string_view, 15> INIT_OPTIONS = {
    "-h",      "--help",   "--no-toc",  "--force", "-o",          "--output", "--name",        "-t",
    "--title", "--author", "--version", "--year",  "--copyright", "--toc",    "--max-records",
};

// The field of a value option, or none for any other argument.
std::optional<std::string>* value_field(init::InitOptions& o, std::string_view arg, std::optional<std::string>& max) {
    // The pointer answered leads into `o` or to the caller's `max`, so both must outlive its use.
    // Two spellings share one field: after "-o a --output b" the output is b.
    if (arg == "-o" || arg == "--output") return &o.output;
    if (arg == "--name") return &o.name;
    if (arg == "-t" || arg == "--title") return &o.title;
    if (arg == "--author") return &o.author;
    if (arg == "--version") return &o.version;
    if (arg == "--year") return &o.year;
    if (arg == "--copyright") return &o.copyright;
    if (arg == "--toc") return &o.toc;
    if (arg == "--max-records") return &max;
    return nullptr;
}

}  // namespace

tl::expected<InitParse, std::string> parse_init_options(const std::vector<std::string>& args) {
    init::InitOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument or a lone "-" is too short to be an option and counts as the start
        // page.
        if (arg.size() < 2 || arg.front() != '-') {
            if (options.start_page)
                return tl::unexpected("init takes one start page, '" + arg +
                                      "' is a second one (see quorbel-builder init --help)");
            options.start_page = arg;
            continue;
        }
        if (arg == "-h" || arg == "--help") return InitHelp{};
        if (arg == "--no-toc") {
            options.no_toc = true;
            continue;
        }
        if (arg == "--force") {
            options.force = true;
            continue;
        }
        // Fresh for each argument, so it is set below only when this one is --max-records, whose
        // text must still become a number.
        std::optional<std::string> max;
        std::optional<std::string>* field = value_field(options, arg, max);
        if (field == nullptr)
            return tl::unexpected(unknown_option(arg, INIT_OPTIONS, " for init (see quorbel-builder init --help)"));
        // Checked before `++i` steps onto the value, which would otherwise read past the end.
        if (i + 1 == args.size()) return tl::unexpected(arg + " needs a value");
        *field = args[++i];
        if (max) {
            const auto n = quorbel_format::parse_decimal(text::trim(*max), true);
            if (!n || *n == 0)
                return tl::unexpected("--max-records needs a whole number above 0, not '" + *max + "'");
            options.max_records = *n;
        }
    }
    // Judged after the loop, so a bad --year that a later one replaces raises no error.
    if (options.year && !init::is_year(*options.year))
        return tl::unexpected("--year needs a year, not '" + *options.year + "'");
    if (options.toc && options.no_toc) return tl::unexpected(std::string("--toc and --no-toc cannot be given together"));
    return options;
}

int run_init_command(const std::vector<std::string>& args, init::Prompter* prompter, std::ostream& out,
                     std::ostream& err) {
    auto parsed = parse_init_options(args);
    if (!parsed) return end_plain(tl::unexpected(diag::RunError{std::move(parsed.error())}), err);
    if (std::holds_alternative<InitHelp>(*parsed)) {
        out << init::INIT_USAGE << '\n';
        out.flush();
        return 0;
    }
    // The inner scope ends the progress line before the report or the error is written. `closed`
    // is declared after `line` and so destroyed first, while the line it refers to still exists.
    diag::RunResult<init::InitPlan> plan = [&] {
        progress::ProgressLine line(err, true);
        const progress::ClosedAtEnd closed(line);
        return init::run_init(std::get<init::InitOptions>(*parsed), prompter, line);
    }();
    if (!plan) return end_plain(tl::unexpected(std::move(plan.error())), err);
    out << init::report_text(*plan);
    out.flush();
    return end_plain({}, err);
}

int run_init_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // isatty answers 0 on failure too, as for a closed descriptor.
    if (::isatty(STDIN_FILENO) != 1) return run_init_command(args, nullptr, out, err);
    init::TerminalPrompter prompter(std::cin, err);
    return run_init_command(args, &prompter, out, err);
}

}  // namespace quorbel::cli
