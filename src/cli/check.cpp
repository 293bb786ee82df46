/*
 * Converts pages or the documents of a list in memory while a lint session judges them, and sends
 * what is found as events. run_check validates the inputs, sets up the two lines and the event
 * feed, then hands over to CheckRun, whose pages() and list() describe each document as a
 * DocumentJob for the shared check(). Findings are held back while a conversion runs and replayed
 * once its result is known. Events pass through check_feed, which decides which line they use or
 * whether they are dropped. A list gets a second pass for links between documents, so what that
 * pass needs is saved during the first.
 */
#include "cli/check.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "cli/convert.hpp"
#include "cli/engine.hpp"
#include "cli/list.hpp"
#include "cli/output.hpp"
#include "crawl/sources.hpp"
#include "diag.hpp"
#include "diag/timings.hpp"
#include "files/lookup.hpp"
#include "ixl.hpp"
#include "ixl/list.hpp"
#include "ixl/output.hpp"
#include "lint/externals.hpp"
#include "lint/session.hpp"
#include "quorbel_format/read/other_documents.hpp"
#include "quorbel_format/utf8.hpp"
#include "report.hpp"

namespace quorbel::cli {

namespace {

namespace fs = std::filesystem;
using lint::RunEvent;

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

// Paths are bytes that need not be valid UTF-8, so the text may differ from the path and serves
// for messages, not for opening files.
std::string path_text(const fs::path& path) { return quorbel_format::utf8::lossy(path.native()); }

// One document to check: what names it in the messages and the report line, and its request.
struct DocumentJob {
    // Borrowed, like `specifications` below: the title and the list entry behind them must outlive
    // the job.
    std::string_view title;                    // the report line's title
    fs::path output;                           // the path the record-limit and 4 GiB errors name
    std::optional<fs::path> fix_page;          // the page the record-limit fix starts from
    ConversionRequest request;
    std::span<const ListSpecification> specifications;  // the session's ExternalDocuments part
    lint::links::PagesOf pages_of = lint::links::PagesOf::CommandLine;  // whose options L0004 names
};

// What the check of a document leaves: the converted document when the conversion succeeded,
// and what the session answered at its end.
struct Checked {
    // Empty after a refused conversion; the session's answer is filled in either way.
    std::optional<conv::out::ConvertedDocument> document;
    lint::session::SessionResult session;
};

// A document of a list whose links into other documents are checked after the last one.
struct ExternalsJob {
    // Counted from 0; one is added when the step is shown.
    std::size_t index = 0;
    lint::externals::ExternalsRecord record;
};

// Runs the check of one command line. It keeps references only, so the options, sink, event target
// and stream passed in must outlive it.
class CheckRun {
public:
    CheckRun(const ConvertOptions& options, const lint::emit::DiagnosticSink& sink, const EventTarget& target,
             std::ostream& out)
        : options_(options), sink_(sink), target_(target), out_(out) {}

    // The inputs as the pages of one document, but those an --exclude pattern leaves out.
    void pages() {
        const std::string title = run_title(options_);
        target_(RunEvent::DocumentStart{1, 1, title});
        auto sources = crawl::kept_sources(options_.inputs, options_.excludes, std::nullopt, true, target_);
        if (!sources) {
            report_error(target_, sources.error().text);
            return;
        }
        // Only names the document in messages, as no file is written: a first input `docs/a.html`
        // gives `docs/a.pdb`.
        fs::path output = options_.inputs.front();
        output.replace_extension("pdb");
        // Copied before the next statement moves the sources away.
        const fs::path first(sources->front());
        ConversionRequest request = css_request(options_, std::move(*sources), title);
        // Overrides the true that css_request sets.
        request.count_sources_first = false;
        (void)check(DocumentJob{title, std::move(output), first, std::move(request), {}});
    }

    // Each document of the list, then the checks of their links into one another.
    Outcome list(const fs::path& list) {
        const auto parsed = ixl::read_list(list);
        // An unreadable list ends the run with an error; troubles with single documents below are
        // reported and the loop goes on.
        if (!parsed) return fail(parsed.error());
        const std::vector<ixl::ListDocument>& documents = parsed->documents;
        // The documents are held in memory only when some document links into others.
        const bool hold = std::any_of(documents.begin(), documents.end(), [](const ixl::ListDocument& d) {
            return !d.options.specifications.empty();
        });
        ixl::WrittenOutputs outputs;
        lint::externals::OtherDocuments others;
        std::vector<ExternalsJob> jobs;
        for (std::size_t i = 0; i < documents.size(); ++i) {
            const ixl::ListDocument& listed = documents[i];
            target_(RunEvent::DocumentStart{i + 1, documents.size(), listed.title});
            // The document's sources that no --exclude pattern leaves out.
            auto sources = crawl::kept_sources(listed.sources, options_.excludes, listed.title, true, target_);
            if (!sources) {
                report_error(target_, sources.error().text);
                continue;
            }
            // A copy, because the parsed list is const and the kept sources replace the listed
            // ones. It lives until the end of this iteration, as the job's borrowed title and
            // specifications require.
            ixl::ListDocument doc = listed;
            doc.sources = std::move(*sources);
            // A name of the list that tells no file apart from others of its letter case.
            if (auto refused = ixl::letter_case_refusal(doc, doc.sources, list, parsed->text)) {
                report_error(target_, *refused);
                continue;
            }
            fs::path output;
            bool is_folder = true;
            // With -o, that path is the folder of every document and the file name comes from the
            // title; otherwise the list's own destination decides, and may name a file instead of
            // a folder.
            if (options_.output) {
                output = fs::path(*options_.output) / ixl::title_file_name(doc.title);
            } else {
                output = ixl::output_path(doc, list);
                is_folder = ixl::destination_is_folder(doc, ixl::list_folder(list));
            }
            // A title error is reported, but the document is still converted, so its other
            // findings appear in the same run.
            if (auto titled = ixl::check_title(doc, list, parsed->text, is_folder, output, outputs); !titled)
                report_error(target_, titled.error());

            ConversionRequest request = ixl::conversion_request(doc, options_);
            request.count_sources_first = false;
            Checked checked = check(DocumentJob{doc.title, output, start_page(doc.sources), std::move(request),
                                                doc.options.specifications, lint::links::PagesOf::List});
            // A refused document is neither held nor queued for the link checks.
            if (!checked.document) continue;
            quorbel_format::Bytes& bytes = checked.document->bytes;
            // A session whose thread failed (its P0008 given) counted no use of the
            // specifications: its document's links are not judged.
            const std::vector<ListSpecification>& specifications = doc.options.specifications;
            if (!specifications.empty() && checked.session.spec_uses.size() == specifications.size()) {
                const diag::PhaseTimer timer(diag::Phase::Lint);
                // The link targets must be collected here, while `bytes` is still filled: holding
                // the document below moves it away. The strings and counts are stored in the
                // record because `doc` and `checked` end with this iteration.
                jobs.push_back(ExternalsJob{
                    i, lint::externals::ExternalsRecord{collect_link_targets(bytes), doc.title, path_text(list),
                                                        ixl::list_folder(output), specifications,
                                                        std::move(checked.session.spec_uses),
                                                        std::move(checked.session.external_links)}});
            }
            // Once one document has specifications, each converted document is held, including
            // those without any, since it may be the target of another's links.
            if (hold) {
                (void)quorbel_format::external_document(others.cache, output, std::move(bytes));
                others.in_memory.push_back(output);
            }
        }
        // Runs after the loop so that a link may lead to a document that stands later in the list.
        for (const ExternalsJob& job : jobs) {
            std::vector<lint::Diagnostic> found;
            {
                // The inner block ends the timing before any event is sent, so printing does not
                // count as lint time.
                const diag::PhaseTimer timer(diag::Phase::Lint);
                found = lint::externals::check(job.record, others);
            }
            // Without findings no step is announced, so the run does not return to that document's
            // title for nothing.
            if (found.empty()) continue;
            target_(RunEvent::ExternalsStep{job.index + 1, documents.size(), job.record.title});
            for (const lint::Diagnostic& d : found) target_(RunEvent::Diagnostic{d});
        }
        // Success here means only that the list was worked through; errors of its documents have
        // already gone out as events.
        return {};
    }

private:
    // Converts one document in memory beside its check session and reports what came of it.
    Checked check(const DocumentJob& job) {
        // The caller has already sent DocumentStart, so this step belongs to the document now
        // open.
        target_(RunEvent::Step{"converting"});
        report::PageCounts counts;
        lint::held::Findings held;
        // Findings go into `held` while the session runs and are not shown yet, because a refusal
        // changes which of them may be reported.
        const HoldingSink holding(held, target_);
        const lint::session::DiagnosticHandler handler = [&holding](lint::Finding f) {
            holding.receive(f);
        };
        // Borrows the job, whose request the conversion reads as well, so the job must stay
        // unchanged until run_with returns.
        const auto serve = [&job](lint::session::PageChannel& pages, lint::session::DiagnosticChannel& diagnostics) {
            return lint::session::serve(pages, diagnostics, job.specifications, crawl::site_of(job.request.sources), {},
                                        lint::session::Judging::Everything, job.pages_of);
        };
        auto ran = lint::session::run_with(serve, false, options_.json, handler, [&](conv::PageSink& pages) {
            CountingSink counting(pages);
            auto converted = convert_css(job.request, options_, counting);
            // `counting` ends with this lambda, so its counts are copied out for the report line,
            // which needs them after a refusal too.
            counts = counting.counts();
            return converted;
        });
        // Moved only after run_with has returned, when the handler has no more findings to add.
        // The session's hidden counts then join the same record, so one replay covers both.
        ran.held.diagnostics = std::move(held);
        for (auto& hidden : ran.session.hidden_counts) ran.held.code_counts.push_back(std::move(hidden));
        ran.session.hidden_counts.clear();

        const bool report = sink_.flags().report;
        if (ran.result) {
            replay_held(ran.held, true, target_);
            const conv::out::ConvertedDocument& document = *ran.result;
            for (const std::string& warning : document.warnings) {
                const lint::Diagnostic d = diag::from_message(warning);
                target_(RunEvent::Diagnostic{d});
            }
            // Exceeding the record limit is an error of the run but does not turn the conversion
            // into a refusal: the report line still follows and the document is still returned.
            if (auto too_many = check_record_limit(document.record_count, job.output, job.fix_page))
                report_error(target_, *too_many);
            // Empty bytes are how a converted document shows that it passed the 4 GiB limit.
            if (document.bytes.empty()) report_error(target_, four_gib_error(job.output));
            // Must come before the return below, which moves the bytes that this view looks at.
            report::report_line(out_, report, job.title, quorbel_format::ByteView(document.bytes),
                                ConversionFacts{std::nullopt, std::nullopt, counts, true});
            return Checked{std::move(*ran.result), std::move(ran.session)};
        }
        // The page loop stopped at the refusal: the link targets it judged are not the
        // document's.
        drop_link_target_diagnostics(ran.held);
        replay_held(ran.held, true, target_);
        const CssJobError& error = ran.result.error();
        report_error(target_, css_error_text(error));
        ConversionFacts facts{std::nullopt, std::nullopt, counts, true};
        // Only an error that is not final is recorded as a refusal with its page and file; a final
        // one leaves those facts unset and appears just as the error reported above.
        if (!error.final) {
            facts.refusal = std::string(without_css_head(error.text));
            note_refusal_place(facts, error.page, error.file);
        }
        report::report_line(out_, report, job.title, std::nullopt, facts);
        return Checked{std::nullopt, std::move(ran.session)};
    }

    const ConvertOptions& options_;
    const lint::emit::DiagnosticSink& sink_;
    const EventTarget& target_;
    std::ostream& out_;
};

}  // namespace

void check_feed(CheckFeed& feed, const RunEvent& e) {
    // In JSON mode the progress line passed along is a hidden one, since progress_shown is false
    // there.
    if (feed.progress_shown || !feed.text) {
        event(feed.progress, feed.sink, feed.out, e);
        return;
    }
    std::visit(
        [&feed, &e](const auto& v) {
            using E = std::decay_t<decltype(v)>;
            // The choice is made at compile time because only the branch below reads `v.title`, a
            // field the other event types need not have.
            if constexpr (std::is_same_v<E, RunEvent::Message> || std::is_same_v<E, RunEvent::Diagnostic> ||
                          std::is_same_v<E, RunEvent::LinkFinding> || std::is_same_v<E, RunEvent::CodeCount>) {
                event(feed.messages, feed.sink, feed.out, e);
            } else if constexpr (std::is_same_v<E, RunEvent::DocumentStart> ||
                                 std::is_same_v<E, RunEvent::ExternalsStep>) {
                // The sink returns the closing lines of the document before this one while it
                // opens the new title.
                for (const std::string& line : feed.sink.next_document(v.title))
                    feed.messages.show(RunEvent::Message{line});
                // Comes after next_document, so that the part is set on the document just opened
                // and not on the one being closed.
                if constexpr (std::is_same_v<E, RunEvent::ExternalsStep>) feed.sink.set_part("externals");
            }
        },
        e.value);
}

void report_error(const EventTarget& target, std::string_view text) {
    // error_line adds the severity word first, which lets the parsed diagnostic count as an error.
    const lint::Diagnostic d = diag::from_message(error_line(text));
    target(RunEvent::Diagnostic{d});
}

Outcome run_check(ConvertOptions& options, lint::emit::DiagnosticSink& sink, std::ostream& out, std::ostream& err) {
    // Set whatever the command line chose, so code that reads the options sees the css engine as
    // explicitly asked for.
    options.engine = Engine::Css;
    options.engine_given = true;
    if (options.inputs.empty()) return fail("no input file given\n\n" + std::string(USAGE));
    // All inputs are tested before anything is converted, so one bad path among several ends the
    // run with no partial results.
    for (const std::string& input : options.inputs)
        if (!crawl::regular_file_nocase(input)) return fail(missing_input_error(input, true));
    // Must be read before the next statement clears `quiet`, or -q would no longer hide the
    // progress line.
    const bool progress_shown = !options.quiet && !options.json;
    options.quiet = false;  // -q hides the progress line only

    progress::ProgressLine progress(err, progress_shown);
    progress::ProgressLine messages(err, true);
    // Both lines are closed however the run ends.
    struct Closer {
        // Declared after both lines, so it is destroyed before them and closes them while they
        // still exist, on each return below.
        progress::ProgressLine& progress;
        progress::ProgressLine& messages;
        ~Closer() {
            close_progress(progress);
            close_progress(messages);
        }
    } closer{progress, messages};

    // Filled by position: the two flags, the two lines, the sink, the stream. Swapping the lines
    // would still compile but send quiet-mode messages to the hidden one.
    CheckFeed feed{progress_shown, !sink.flags().json, progress, messages, sink, out};
    const EventTarget target = [&feed](const RunEvent& e) { check_feed(feed, e); };
    CheckRun run(options, sink, target, out);
    // A list is read as one only when it is the sole input; beside other inputs it is passed on as
    // an ordinary source.
    if (options.inputs.size() == 1 && is_list_path(options.inputs.front()))
        return run.list(list_as_found(options.inputs.front()));
    // pages() returns nothing: its errors reach the sink as events, so the outcome here is a
    // success even when the document was refused.
    run.pages();
    return {};
}

}  // namespace quorbel::cli
