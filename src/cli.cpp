/*
 * Turns a command line into one run of the program and its exit status. The raw arguments are
 * checked for UTF-8, then the first word selects a command: dir, init and capabilities go to their
 * own functions, and any other line, check included, is handled as a conversion. A conversion
 * parses its options, gathers diagnostics in one sink and reduces success or failure to a single
 * outcome, from which the closing step gets the status. The streams are passed in by the caller,
 * and the final status is settled only after the command has returned.
 */
#include "cli.hpp"

#include <optional>
#include <ostream>
#include <utility>
#include <variant>

#include "cli/capabilities.hpp"
#include "cli/check.hpp"
#include "cli/convert.hpp"
#include "cli/dir_command.hpp"
#include "cli/end.hpp"
#include "cli/init_command.hpp"
#include "cli/options.hpp"
#include "diag.hpp"
#include "files/lookup.hpp"
#include "lint/emit.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::cli {

// The text ends without a line break because both places that print it add one. Defaults named
// here, such as a depth of 99, are only words: a change in the option parser needs the same change
// in this text.
const std::string_view USAGE =
    "Quorbel Builder - convert HTML into an dErev document (.pdb)\n"
    "\n"
    "USAGE:\n"
    "    quorbel-builder <page.html> [more.html ...] [options]\n"
    "    quorbel-builder <start.html> --follow [--depth N] [options]\n"
    "    quorbel-builder <list.ixl> [options]\n"
    "    quorbel-builder crawl <start.html | list.ixl> [-o pages.ixl] [--depth N] [options]\n"
    "    quorbel-builder check <page.html | list.ixl> [-o folder] [options]\n"
    "    quorbel-builder info <document.pdb>\n"
    "    quorbel-builder init <index.htm> [-o project.ixl] [--name N] [--title T] [--author A]\n"
    "                         [--version V] [--year Y] [--copyright C] [--toc F | --no-toc]\n"
    "                         [--max-records N] [--force]\n"
    "    quorbel-builder dir <folder> [-o file.pdb] [-t title] [--no-toc] [--exclude names]\n"
    "                        [--include-build] [--force] [-q]\n"
    "    quorbel-builder capabilities [index|html|css|ixl|diagnostics|cli|all]\n"
    "                         [--format text|json]\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <file.pdb>   Document to write (default: the first input's name with .pdb)\n"
    "    -t, --title <title>       Title of the document (default: the first input's file name\n"
    "                              without its extension)\n"
    "    -f, --format <derev|doc>  dErev document (default) or Palm Doc text\n"
    "    -c, --charset <set>       Charset of the document written (not of the pages): auto\n"
    "                              (default: the first page's), latin1, cp1252 or utf8\n"
    "        --show-urls           Show the address of each link after its text\n"
    "        --follow              Also convert the local pages reached through links\n"
    "        --depth <N>           How many links deep --follow goes (default: 99)\n"
    "        --exclude <pattern>   Leave out the pages that match (may be repeated)\n"
    "        --external <prefix=doc>  Links starting with prefix go to the other document doc\n"
    "        --export              Export the names of all pages and anchors\n"
    "        --force               Replace an existing output file\n"
    "        --engine <css|legacy> Conversion engine (default: css, falling back to legacy)\n"
    "    -q, --quiet               No progress line, warnings or result lines (errors are shown)\n"
    "        --diagnostics <text|json>  Diagnostics as text on standard error (default) or\n"
    "                              as JSON lines on standard output\n"
    "        --no-group            Do not group defects repeated from page to page\n"
    "        --report json         Print the structure of each written document as JSON\n"
    "        --screenshot <png>    Draw a sample session as a PNG picture\n"
    "    -h, --help                Print this help\n"
    "    -V, --version             Print the version\n"
    "\n"
    "Several input files are joined into one document in the given order; links between them\n"
    "become links inside the document.\n"
    "\n"
    "An .ixl list converts each of its documents with its own sources, title, destination,\n"
    "MaximumDepth, Exclude patterns and ExternalDocuments prefixes. crawl writes an .ixl that\n"
    "lists every page found, in reading order, with MaximumDepth 0. check converts like\n"
    "--engine css, in memory, and writes no file: it reports coded diagnostics for each\n"
    "document under its title (a refused document is the error P0001); -o names a folder for\n"
    "the reports; its exit status is 0 without warning or error, 1 with a warning, 2 with an\n"
    "error. init and dir describe themselves with --help.\n"
    "\n"
    "Language models and scripts: run `quorbel-builder capabilities` first (text, or one JSON\n"
    "line per topic with --format json).";

namespace {

// The conversion commands: convert, crawl, info, and check when `check` (its word removed from
// the arguments).
int run_conversion(std::vector<std::string> args, bool check, std::ostream& out, std::ostream& err) {
    // The pre-scans read the whole command line, the word check included.
    const bool json_prescan = diagnostics_json(args);
    const bool group = grouping_on(args);
    const bool report = report_json(args);
    // Safe on an empty list, since `check` is true only when the first word was found to be
    // "check". From here on the parser sees the same arguments as for a plain conversion.
    if (check) args.erase(args.begin());

    // A first word meant as a command, when nothing else is wrong with the command line.
    std::optional<std::string> mistyped = check ? std::nullopt : mistyped_command(args);
    // The arguments are moved away here, so everything that reads them, the pre-scans and the
    // search for a mistyped command, has to come before.
    auto parsed = parse_convert_options(std::move(args));
    if (parsed) {
        // A request for help or the version ends the run before any worker or sink exists, and
        // wins over a mistyped command: that error is looked at only further down.
        if (const PrintRequest* request = std::get_if<PrintRequest>(&*parsed)) {
            out << (*request == PrintRequest::Help ? USAGE : VERSION_LINE) << '\n';
            out.flush();
            return 0;
        }
    }
    // Points into `parsed`, which must therefore stay alive and unchanged until the conversion
    // ends; null means that parsing failed.
    ConvertOptions* options = parsed ? &std::get<ConvertOptions>(*parsed) : nullptr;
    // The text records of every document of the run are compressed on these threads.
    quorbel_format::WorkerPool workers(quorbel_format::available_threads());
    // The options only borrow the pool, a local that lasts until this function returns, after the
    // conversion is done.
    if (options != nullptr) options->workers = &workers;
    // When parsing failed there are no options to ask, so the pre-scan's answer decides whether
    // that very error is written as JSON.
    lint::emit::DiagnosticSink sink({.json = options ? options->json : json_prescan, .group = group, .report = report});
    // The order of the tests sets which error is told: a parse error comes first, then a mistyped
    // command, and only a line free of both is converted. With check, `mistyped` is empty, so its
    // branch is never taken.
    Outcome outcome = !options  ? Outcome(tl::unexpected(diag::RunError{parsed.error()}))
                      : mistyped ? Outcome(tl::unexpected(diag::RunError{std::move(*mistyped)}))
                      : check    ? run_check(*options, sink, out, err)
                                 : run_convert(*options, sink, out, err);
    return end_conversion(check, outcome, sink, out, err);
}

int dispatch(const std::vector<std::string>& raw_args, std::ostream& out, std::ostream& err) {
    auto args = arg_to_string(raw_args);
    if (!args) {
        // For the choice of JSON, an argument that is not UTF-8 reads as an empty text.
        std::vector<std::string> readable;
        // An empty text stands in for each bad argument rather than being left out, so the others
        // keep their positions: in three arguments with a bad second one, the third is still
        // third.
        readable.reserve(raw_args.size());
        for (const std::string& arg : raw_args)
            readable.push_back(quorbel_format::utf8::is_valid(arg) ? arg : std::string());
        return end_not_utf8(args.error(), diagnostics_json(readable), out, err);
    }
    if (args->empty()) {
        out << USAGE << '\n';
        out.flush();
        return 0;
    }
    const std::string& command = args->front();
    if (command == "dir") return run_dir_command(std::vector<std::string>(args->begin() + 1, args->end()), out, err);
    if (command == "init") return run_init_command(std::vector<std::string>(args->begin() + 1, args->end()), out, err);
    if (command == "capabilities")
        return run_capabilities_command(std::vector<std::string>(args->begin() + 1, args->end()), out, err);
    // `command` refers to a string inside `args`, so the comparison is made before the arguments
    // are moved into the call below.
    const bool check = command == "check";
    return run_conversion(std::move(*args), check, out, err);
}

}  // namespace

// Returns a copy of the arguments when all are valid UTF-8, an empty list included. The first
// invalid one stops the loop and becomes a rendered error message, in which its text is made
// printable by a lossy conversion; later ones are not looked at.
tl::expected<std::vector<std::string>, std::string> arg_to_string(const std::vector<std::string>& raw_args) {
    std::vector<std::string> args;
    args.reserve(raw_args.size());
    for (const std::string& arg : raw_args) {
        if (!quorbel_format::utf8::is_valid(arg)) {
            const std::string argument = quorbel_format::utf8::lossy(arg);
            return tl::unexpected(diag::render_message(
                "error", "command-line argument is not valid UTF-8",
                {{"argument", argument}, {"fix", "rename the file or folder so that its name is valid UTF-8"}}));
        }
        args.push_back(arg);
    }
    return args;
}

int run(const std::vector<std::string>& raw_args, std::ostream& out, std::ostream& err) {
    install_internal_error_report();
    const int status = guarded([&] { return dispatch(raw_args, out, err); }, err);
    // The folders this command listed may change before a next command of the same process.
    crawl::forget_listings();
    // A write that failed is an error of the command: 2 for check, else 1.
    const bool check = !raw_args.empty() && raw_args.front() == "check";
    // The raw arguments are tested again because the command's own list is gone by now. The status
    // passed on is the one the command gave, next to the one to use for failed output.
    return end_output(status, check ? 2 : 1, out, err);
}

}  // namespace quorbel::cli
