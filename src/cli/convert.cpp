#include "cli/convert.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "cli/engine.hpp"
#include "cli/events.hpp"
#include "cli/info.hpp"
#include "cli/list.hpp"
#include "cli/output.hpp"
#include "cli/paths.hpp"
#include "crawl/check.hpp"
#include "crawl/follow.hpp"
#include "crawl/links.hpp"
#include "crawl/named.hpp"
#include "crawl/sources.hpp"
#include "diag.hpp"
#include "diag/timings.hpp"
#include "diag/write.hpp"
#include "files/lookup.hpp"
#include "files/place.hpp"
#include "files/write.hpp"
#include "ixl.hpp"
#include "ixl/write.hpp"
#include "legacy.hpp"
#include "lint/session.hpp"
#include "quorbel_format/parallel.hpp"
#include "quorbel_format/utf8.hpp"
#include "report.hpp"
#include "request.hpp"
#include "shot.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

// What the walk of a run from its sources gives the legacy engine or the crawl list: the pages
// in reading order, and the other paths it met their files by. With `names`, the files the
// pages name are shown to it from the walk's read.
diag::RunResult<crawl::FollowResult> walk(const ConvertOptions& options, const std::vector<std::string>& sources,
                                          const EventTarget& target, std::ostream& out, conv::PageSink* names) {
    auto settings = crawl::follow_settings(options.depth.value_or(FOLLOW_DEPTH), options.excludes, options.externals);
    if (!settings) return tl::unexpected(std::move(settings.error()));
    crawl::FollowResult found =
        crawl::follow_links(sources, *settings, options.quiet || options.json, target, out, names);
    if (!options.quiet || options.json) crawl::warn_outside(found, target);
    // A page that is no text is neither converted nor listed.
    if (auto refused = crawl::not_text_error(found)) return fail(std::move(*refused));
    if (options.crawl && (!options.quiet || options.json))
        crawl::check_crawl_links(found.pages, *settings, options.json, target);
    return found;
}

// What a run keeps from its set-up to its end.
struct RunState {
    std::string title;
    // The inputs that no --exclude pattern leaves out: the sources converted or walked from.
    std::vector<std::string> sources;
    std::optional<diag::MonotonicClock::time_point> start;
    PageIdentities identities;
    // The files the run read: the inputs named, then every file a conversion opened.
    files::InputFiles inputs;
    // The fix of an output that is a folder: its path with the file name the input gives.
    std::string folder_fix;
    // The files the pages read name, which the output may not replace either, found from the
    // read the engine or the walk makes of each page. Only an output that exists can be
    // replaced, and only with --force: else nothing is looked for.
    crawl::NamedFiles named;
    conv::NamedFilesRecorder* recorder = nullptr;
};

// The checks of the run's output file against what the run read.
diag::OutputChecks output_checks(const RunState& state) {
    diag::OutputChecks checks;
    checks.inputs = &state.inputs;
    checks.folder_fix = state.folder_fix;
    checks.referenced_by = "command line";
    return checks;
}

// The fix of an output that names a folder: "give the file's name too, for example -o
// {folder}/{stem}.{extension}" ("document" without a stem).
std::string folder_output_fix(const std::filesystem::path& output, std::string_view extension,
                              const std::vector<std::string>& inputs) {
    std::string name = inputs.empty() ? std::string() : file_stem_text(inputs.front());
    if (name.empty()) name = "document";
    std::string example = quorbel_format::utf8::lossy(output.native());
    if (!example.empty() && example.back() != '/') example.push_back('/');
    example.append(name).append(".").append(extension);
    return "give the file's name too, for example -o " + example;
}

// The inputs named on the command line, each as the file it names: a page, or the list.
files::InputFiles named_inputs(const ConvertOptions& options) {
    files::InputFiles inputs;
    for (const std::string& input : options.inputs)
        diag::add_input(inputs, input, is_list_path(input) ? files::InputRole::List : files::InputRole::Page);
    return inputs;
}

// The crawl command's list of the pages found, written at -o or beside the first input. A page
// the list cannot name so that its reader finds the same file is left out with a warning; a
// destination it cannot name is written empty, which names the same folder (the list's own).
// None of the pages read (nor the start pages) is replaced by it.
Outcome write_crawl_list(const ConvertOptions& options, std::vector<std::string> pages, RunState& state,
                         const EventTarget& target, std::ostream& out) {
    const std::filesystem::path output = output_path(options, "ixl");
    const std::string title = options.title ? *options.title : file_stem_text(options.inputs.front());
    std::string base_folder;
    const std::filesystem::path parent = std::filesystem::path(absolute_path_text(output)).parent_path();
    if (!parent.empty()) {
        base_folder = quorbel_format::utf8::lossy(parent.native());
        if (!base_folder.ends_with('/')) base_folder.push_back('/');
        std::error_code ec;
        const std::filesystem::path whole = std::filesystem::absolute(output, ec);
        if (ec || ixl::unlisted_reason(whole.parent_path().native())) base_folder.clear();
    }
    for (const std::string& page : pages) diag::add_input(state.inputs, page, files::InputRole::Page);
    std::erase_if(pages, [&](const std::string& page) { return !keep_in_list(page, page, options, target); });
    std::vector<std::string> patterns = exclude_patterns(options.excludes);
    if (patterns.empty()) patterns.emplace_back("RE::https?://.*");
    const std::string list = ixl::new_list(title, pages, base_folder, patterns, options.externals);
    state.folder_fix = folder_output_fix(output, "ixl", options.inputs);
    // As the documents are: the list's missing folders are made, once nothing else refuses it.
    if (auto refused = diag::output_refusal(output, options.force, output_checks(state)))
        return fail(std::move(*refused));
    if (auto made = make_output_folder(output); !made) return made;
    if (auto written = create_output_file(output, options.force, quorbel_format::as_bytes(list), output_checks(state));
        !written)
        return written;
    if (!options.quiet && !options.json)
        out << "Wrote " << text::controls_escaped(output.native()) << " (" << pages.size() << " pages)\n";
    return {};
}

std::optional<std::filesystem::path> first_source(const RunState& state) {
    if (state.sources.empty()) return std::nullopt;
    return std::filesystem::path(state.sources.front());
}

// The css conversion: the document written, or the refusal the legacy engine takes over (the
// P0003 warning given), or the run's error.
struct CssOutcome {
    bool written = false;
    std::optional<CssJobError> refusal;
};

diag::RunResult<CssOutcome> convert_with_css(const ConvertOptions& options, RunState& state,
                                             const lint::emit::DiagnosticSink& sink, const EventTarget& target,
                                             std::ostream& out) {
    const std::filesystem::path output = output_path(options, "pdb");
    const ConversionRequest request = css_request(options, state.sources, state.title);
    target(lint::RunEvent::Step{"converting"});
    PageCounts counts;
    lint::held::Findings held;
    const HoldingSink holding(held, target);
    const lint::session::DiagnosticHandler handler = [&holding](lint::Finding f) { holding.receive(f); };
    auto ran = lint::session::run(options.quiet, options.json, handler, request.sources, [&](conv::PageSink& pages) {
        CountingSink counting(pages);
        conv::RecordingSink recording(counting, state.inputs, state.recorder);
        auto converted = convert_css(request, options, recording);
        counts = counting.counts();
        return converted;
    });
    state.identities = std::move(ran.held.identities);
    ran.held.diagnostics = std::move(held);
    replay_held(ran.held, ran.result.has_value(), target);

    if (ran.result) {
        const conv::out::ConvertedDocument& document = *ran.result;
        if (!options.quiet || options.json)
            for (const std::string& warning : document.warnings) target(lint::RunEvent::Message{warning});
        auto written = write_document(output, css_output_document(document, counts.converted), options,
                                      first_source(state), target, out, output_checks(state));
        if (!written) return tl::unexpected(std::move(written.error()));
        report::report_line(out, sink.flags().report, document.title, quorbel_format::ByteView(document.bytes),
                            ConversionFacts{std::nullopt, std::nullopt, counts, true});
        diag::print_timings(state.title, state.start);
        return CssOutcome{true, std::nullopt};
    }
    CssJobError& error = ran.result.error();
    auto warning = legacy_chosen_warning(error, options.engine_given);
    if (!warning) return fail(css_error_text(error));
    if (!options.quiet || options.json) target(lint::RunEvent::Message{*warning});
    return CssOutcome{false, std::move(error)};
}

// The conversion of the run's one document, after its set-up.
Outcome convert_document(ConvertOptions& options, RunState& state, const lint::emit::DiagnosticSink& sink,
                         const EventTarget& target, std::ostream& out) {
    auto sources = crawl::kept_sources(options.inputs, options.excludes, std::nullopt, !options.quiet || options.json,
                                       target);
    if (!sources) return tl::unexpected(std::move(sources.error()));
    state.sources = std::move(*sources);
    std::optional<CssJobError> refused;  // the css engine's, when the legacy engine takes over
    if (options.engine == Engine::Css && !options.crawl) {
        auto css = convert_with_css(options, state, sink, target, out);
        if (!css) return tl::unexpected(std::move(css.error()));
        if (css->written) return {};
        refused = std::move(css->refusal);
    }
    std::optional<std::string_view> refusal;
    if (refused) refusal = refused->text;

    std::vector<std::string> pages;
    crawl::OtherPaths other_paths;
    std::vector<std::string> unreadable;
    std::vector<crawl::WrittenLink> written_links;
    if (options.crawl || options.follow || (refusal && options.depth)) {
        // crawl reads the pages in its walk alone; an engine reads them again, and finds their
        // names then.
        conv::NullSink none;
        conv::RecordingSink names(none, state.inputs, state.recorder);
        auto walked = walk(options, state.sources, target, out, options.crawl ? &names : nullptr);
        if (!walked) return tl::unexpected(std::move(walked.error()));
        pages = std::move(walked->pages);
        other_paths = std::move(walked->other_paths);
        unreadable = std::move(walked->unreadable);
        written_links = std::move(walked->written_links);
    } else {
        pages = state.sources;
    }
    if (options.crawl) return write_crawl_list(options, std::move(pages), state, target, out);

    const std::filesystem::path output = output_path(options, "pdb");
    SharedFeed feed(target);
    const lint::session::DiagnosticHandler filter = [&feed](lint::Diagnostic d) { session_code_filter(feed, d); };
    auto document = lint::session::run_legacy(
        options.quiet, options.json, filter, state.identities, state.sources,
        [&](conv::PageSink& pages_seen, PageIdentities& identities) {
            return run_legacy_job(pages, legacy::FailureAdvice{state.sources, refusal.has_value(), other_paths, unreadable, written_links},
                                  options, output, pages_seen, identities, target, out, state.inputs,
                                  output_checks(state), state.recorder);
        });
    if (!document) return tl::unexpected(std::move(document.error()));
    const ConversionFacts facts = fallback_reason(options, refusal, refused ? refused->page : std::nullopt,
                                                     refused ? refused->file : std::nullopt);
    if (!options.quiet && !options.json)
        if (auto line = fallback_line(facts, *document, options)) out << *line << '\n';
    report::report_line(out, sink.flags().report, document->title, quorbel_format::ByteView(document->bytes), facts);
    diag::print_timings(state.title, state.start);
    return {};
}

// The words that name a command when they come first.
constexpr std::array<std::string_view, 6> COMMAND_WORDS = {"capabilities", "check", "crawl", "dir", "info", "init"};

// The start page a walk of a folder's pages begins with: index.html or index.htm (in any
// letter case), else the first HTML page by name; none without an HTML page or when the folder
// cannot be listed.
std::optional<std::string> folder_start_page(const std::filesystem::path& folder) {
    std::error_code ec;
    std::optional<std::string> index;
    std::optional<std::string> first;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code type;
        if (!crawl::is_html_path(it->path().native()) || !it->is_regular_file(type)) continue;
        if (text::equal_ascii_folded(name, "index.html") || text::equal_ascii_folded(name, "index.htm")) {
            if (!index || name < *index) index = name;
        } else if (!first || text::compare_ascii_folded(name, *first) < 0) {
            first = name;
        }
    }
    return index ? index : first;
}

}  // namespace

std::string missing_input_error(std::string_view input, bool check) {
    if (diag::standing_at(std::filesystem::path(input)) != diag::Standing::Folder) return input_not_found(input);
    const std::string folder(input);
    std::string fix;
    if (!check) fix = "convert the text and HTML files of the folder with: quorbel-builder dir " + shell_value(folder);
    if (const std::optional<std::string> start = folder_start_page(folder)) {
        std::string page = folder;
        if (!page.ends_with('/')) page.push_back('/');
        page.append(*start);
        fix.append(fix.empty() ? "check" : "; or convert");
        fix.append(" the pages its start page leads to with: quorbel-builder ");
        if (check) fix.append("check ");
        fix.append(shell_value(page)).append(" --follow");
    } else if (check) {
        fix = "give the path of a page of the folder";
    }
    return diag::file_error("input file not found: the path names a folder, not a page", std::filesystem::path(input),
                            "command line", fix);
}

std::optional<std::string> mistyped_command(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    const std::string& word = args.front();
    if (word.empty() || word.front() == '-' ||
        std::find(COMMAND_WORDS.begin(), COMMAND_WORDS.end(), word) != COMMAND_WORDS.end())
        return std::nullopt;
    const auto meant = std::find_if(COMMAND_WORDS.begin(), COMMAND_WORDS.end(),
                                    [&word](std::string_view command) { return text::one_edit_apart(word, command); });
    if (meant == COMMAND_WORDS.end()) return std::nullopt;
    // A name that files have, in its letter case or another, is no command mistyped.
    if (diag::path_taken(word)) return std::nullopt;
    if (const crawl::NocaseMatch match = crawl::match_path_nocase(word); match.path || !match.candidates.empty())
        return std::nullopt;
    std::string command = "quorbel-builder " + std::string(*meant);
    for (std::size_t i = 1; i < args.size(); ++i) command.append(" ").append(shell_value(args[i]));
    return diag::file_error("input file not found", std::filesystem::path(word), "command line",
                            "no file has that name: did you mean the command " + std::string(*meant) + "? " + command);
}

bool is_list_path(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return text::equal_ascii_folded(std::string_view(name).substr(dot + 1), "ixl");
}

std::optional<std::string> output_folder_error(const std::filesystem::path& output, std::string_view extension,
                                               const std::vector<std::string>& inputs) {
    if (!crawl::names_folder(output.native())) return std::nullopt;
    return diag::file_error("cannot write the output: it names a folder, not a file", output, "command line",
                            folder_output_fix(output, extension, inputs));
}

std::string run_title(const ConvertOptions& options) {
    if (options.title) return *options.title;
    return options.inputs.empty() ? std::string() : file_stem_text(options.inputs.front());
}

std::filesystem::path output_path(const ConvertOptions& options, std::string_view extension) {
    if (options.output) return *options.output;
    if (options.inputs.empty()) return {};
    std::filesystem::path path = options.inputs.front();
    path.replace_extension(extension);
    return path;
}

ConversionRequest css_request(const ConvertOptions& options, const std::string& title) {
    return css_request(options, options.inputs, title);
}

ConversionRequest css_request(const ConvertOptions& options, std::vector<std::string> sources,
                              const std::string& title) {
    ConversionRequest request;
    request.sources = std::move(sources);
    request.title = title;
    request.excludes = exclude_patterns(options.excludes);
    request.depth = options.depth ? *options.depth : options.follow ? FOLLOW_DEPTH : 0;
    request.command_line_externals = !options.externals.empty();
    request.export_all = options.export_all;
    request.sniff_text = true;
    request.workers = options.workers;
    request.count_sources_first = true;
    return request;
}

void close_progress(progress::ProgressLine& line) { line.close(); }

Outcome run_convert(ConvertOptions& options, lint::emit::DiagnosticSink& sink, std::ostream& out, std::ostream& err) {
    if (options.screenshot) {
        // The picture replaces none of the files the command line names, as -o does not.
        files::InputFiles named = named_inputs(options);
        if (options.info) diag::add_input(named, *options.info, files::InputRole::Document);
        return shot::write_screenshot(*options.screenshot, options.force, USAGE, &named);
    }
    if (options.info) return info_report(*options.info, out);
    apply_unported_options_rule(options, sink, out, err);
    if (options.inputs.empty()) return fail("no input file given\n\n" + std::string(USAGE));
    for (const std::string& input : options.inputs)
        if (!crawl::regular_file_nocase(input)) return fail(missing_input_error(input, false));
    const bool list_first = is_list_path(options.inputs.front());
    // A list's -o is a folder for its documents, but a file for the list its crawl writes.
    if (options.output && (options.crawl || !(options.inputs.size() == 1 && list_first))) {
        if (auto folder = output_folder_error(*options.output, options.crawl ? "ixl" : "pdb", options.inputs))
            return fail(std::move(*folder));
    }
    if (options.inputs.size() == 1 && list_first) return convert_list(options.inputs.front(), options, sink, out, err);

    RunState state{run_title(options), {}, std::nullopt, {}, named_inputs(options), {}, {}, nullptr};
    if (options.force && diag::path_taken(output_path(options, options.crawl ? "ixl" : "pdb")))
        state.recorder = &state.named;
    if (options.crawl) {
        // A list that no file can be made for is refused before the walk; its other checks
        // need the pages the walk finds, and come when the list is written.
        if (auto refused = diag::unwritable_output(output_path(options, "ixl"), output_checks(state)))
            return fail(std::move(*refused));
    } else if (!list_first) {
        // Before anything is read: the output is no folder, no special file, none of the pages
        // named, and new unless --force.
        const std::filesystem::path output = output_path(options, "pdb");
        state.folder_fix = folder_output_fix(output, "pdb", options.inputs);
        if (auto refused = diag::output_refusal(output, options.force, output_checks(state)))
            return fail(std::move(*refused));
    }

    progress::ProgressLine line(err, !options.quiet && !options.json);
    RunSink run{line, sink, out};
    const EventTarget target = [&run](const lint::RunEvent& e) { forward_event(run, e); };
    target(lint::RunEvent::DocumentStart{1, 1, state.title});
    if (diag::timings_enabled()) state.start = diag::MonotonicClock::now();
    Outcome outcome = convert_document(options, state, sink, target, out);
    close_progress(line);
    return outcome;
}

}  // namespace quorbel::cli
