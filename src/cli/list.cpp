#include "cli/list.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cli/convert.hpp"
#include "cli/engine.hpp"
#include "cli/output.hpp"
#include "crawl/named.hpp"
#include "crawl/sources.hpp"
#include "diag.hpp"
#include "diag/timings.hpp"
#include "diag/write.hpp"
#include "files/identity.hpp"
#include "files/lookup.hpp"
#include "files/place.hpp"
#include "files/write.hpp"
#include "ixl.hpp"
#include "ixl/output.hpp"
#include "ixl/splice.hpp"
#include "ixl/write.hpp"
#include "legacy.hpp"
#include "lint/session.hpp"
#include "progress.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/utf8.hpp"
#include "report.hpp"
#include "text.hpp"

namespace quorbel::cli {

namespace {

namespace fs = std::filesystem;

tl::unexpected<diag::RunError> fail(std::string text) { return tl::unexpected(diag::RunError{std::move(text)}); }

std::string path_text(const fs::path& path) { return quorbel_format::utf8::lossy(path.native()); }

// Whether the session's diagnostics, the warnings and the messages of a run are shown.
bool diagnostics_shown(const ConvertOptions& options) { return !options.quiet || options.json; }

bool starts_with_ascii_folded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text::equal_ascii_folded(text.substr(0, prefix.size()), prefix);
}

// Whether a link target's document is a web or mail address rather than another document.
bool names_no_document(std::string_view document) {
    return document.find("://") != std::string_view::npos || starts_with_ascii_folded(document, "mailto:") ||
           starts_with_ascii_folded(document, "tel:");
}

// The set key of a triple: each part after its length, so no two triples share one.
std::string triple_key(std::string_view document, std::string_view page, std::string_view anchor) {
    std::string key;
    key.reserve(document.size() + page.size() + anchor.size() + 24);
    for (const std::string_view part : {document, page, anchor}) key.append(std::to_string(part.size())).append(":").append(part);
    return key;
}

std::string bytes_text(quorbel_format::ByteView bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The folder a written document's links to other documents are looked for in: the output
// path's parent as written (empty for a bare file name), "." when the path has none.
fs::path output_folder(const fs::path& output) { return ixl::list_folder(output); }

// Where a document is written, whether its file name comes from its title, and whether it is
// the list's own destination (no -o).
struct Placement {
    fs::path output;
    bool is_folder = false;
    bool destination = false;
};

// The fix of a list destination that cannot be written.
constexpr std::string_view DESTINATION_FIX =
    "add -o <folder> to write the documents there, or change the document's <Destination> in the list";

// The refusal of a list destination where something other than a Palm database stands (what
// an earlier run of the list wrote is the only file a destination replaces), or none.
std::optional<std::string> foreign_destination(const fs::path& output, const std::string& position) {
    if (diag::standing_at(output) != diag::Standing::RegularFile || diag::holds_palm_database(output))
        return std::nullopt;
    return diag::file_error(
        "cannot write the output: it is a file but not a Palm database (a list's destination replaces only a "
        "document an earlier run wrote)",
        output, position, DESTINATION_FIX);
}

// What the conversion of a document hands to its write.
struct Converted {
    conv::out::ConvertedDocument document;
    ConversionFacts facts;
    // The css conversion's session, kept when the document has ExternalDocuments
    // specifications: what the checks of links into other documents need.
    std::optional<lint::session::SessionResult> session;
};

// The run of one list: its state lives for the call of convert_list.
class ListRun {
public:
    ListRun(const fs::path& list, const ixl::ParsedList& parsed, const ConvertOptions& options,
            const lint::emit::DiagnosticSink& sink, const EventTarget& target, std::ostream& out)
        : list_(list), parsed_(parsed), options_(options), sink_(sink), target_(target), out_(out) {}

    Outcome run() {
        // A name of the list that tells no file apart from others of its letter case ends the run
        // before anything is read.
        for (const ixl::ListDocument& doc : parsed_.documents)
            if (auto refused = ixl::letter_case_refusal(doc, converted_sources(doc), list_, parsed_.text))
                return fail(std::move(*refused));
        if (options_.crawl) return crawl();
        // Every file the list names is the run's from the start: no document's output replaces
        // the source of a document after it either.
        for (const ixl::ListDocument& doc : parsed_.documents) add_named_inputs(doc, read_);
        for (std::size_t i = 0; i < parsed_.documents.size(); ++i)
            if (auto done = document(i); !done) return done;
        externals_step();
        return {};
    }

private:
    [[nodiscard]] std::size_t count() const { return parsed_.documents.size(); }

    Outcome document(std::size_t i) {
        const ixl::ListDocument& listed = parsed_.documents[i];
        if (!options_.quiet && !options_.json) out_ << "== " << text::controls_escaped(listed.title) << '\n';
        target_(lint::RunEvent::DocumentStart{i + 1, count(), listed.title});
        std::optional<diag::MonotonicClock::time_point> start;
        if (diag::timings_enabled()) start = diag::MonotonicClock::now();

        // The document as converted: its sources that no --exclude pattern leaves out.
        auto chosen = chosen_sources(listed);
        if (!chosen) return tl::unexpected(std::move(chosen.error()));
        const ixl::ListDocument& doc = *chosen;

        if (options_.engine == Engine::Legacy) {
            if (auto checked = ixl::check_sources(doc, list_, parsed_.text, options_, target_); !checked)
                return checked;
        }
        auto placed = place(doc);
        if (!placed) return tl::unexpected(std::move(placed.error()));
        if (auto titled = ixl::check_title(doc, list_, parsed_.text, placed->is_folder, placed->output, written_);
            !titled)
            return fail(std::move(titled.error()));
        // Before the conversion: the output against the files every document of the list names
        // and every file the documents before it read; before the first, the outputs of the
        // documents after it too, so that a refusal comes before anything is written.
        const diag::OutputChecks checks = output_checks(doc, *placed, read_);
        if (auto refused = output_refusal(*placed, checks, options_.force)) return fail(std::move(*refused));
        if (i == 0)
            if (auto refused = hold_later_outputs()) return fail(std::move(*refused));

        // What this document's conversion reads, held against the outputs still to come before
        // it is written, then against every later output as the run's.
        files::InputFiles reads;
        auto converted =
            options_.engine == Engine::Css ? css_route(doc, reads) : legacy_route(doc, std::nullopt, {}, reads);
        if (!converted) return tl::unexpected(std::move(converted.error()));
        read_.add_all(reads);
        if (auto refused = later_output_read(i, reads)) return fail(std::move(*refused));

        const conv::out::ConvertedDocument& document = converted->document;
        const OutputDocument view = converted->facts.css && converted->facts.pages
                                        ? css_output_document(document, converted->facts.pages->converted)
                                        : output_document(document);
        if (auto stored =
                write_document(placed->output, view, options_, start_page(doc.sources), target_, out_, checks);
            !stored)
            return stored;
        if (!options_.quiet && !options_.json)
            if (auto line = fallback_line(converted->facts, document, options_)) out_ << *line << '\n';
        report::report_line(out_, sink_.flags().report, doc.title, quorbel_format::ByteView(document.bytes),
                            converted->facts);
        if (converted->session) {
            const diag::PhaseTimer timer(diag::Phase::Lint);
            records_.push_back(Record{i, lint::externals::ExternalsRecord{
                                             collect_link_targets(std::move(converted->document.bytes)), doc.title,
                                             path_text(list_), output_folder(placed->output),
                                             doc.options.specifications, std::move(converted->session->spec_uses),
                                             std::move(converted->session->external_links)}});
        }
        diag::print_timings(doc.title, start);
        return {};
    }

    // The crawl of the list: each document's pages gathered in list order (its sources checked
    // first when its links are followed; its own sources at depth 0, none looked up), nothing
    // converted; then the list rewritten with them, each document's MaximumDepth 0, and
    // written once at the end, so that an error leaves no new list behind.
    Outcome crawl() {
        const fs::path output = ixl::crawl_list_path(list_, options_.output);
        const fs::path folder = ixl::list_folder(output);
        // The new list replaces neither the list nor a page it reaches.
        files::InputFiles inputs;
        diag::add_input(inputs, list_, files::InputRole::List);
        diag::OutputChecks checks;
        checks.inputs = &inputs;
        checks.referenced_by = "command line";
        // A new list no file can be made for is refused before any page is gathered.
        if (auto refused = diag::unwritable_output(output, checks)) return fail(std::move(*refused));
        std::vector<std::vector<std::string>> page_lists;
        page_lists.reserve(count());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < count(); ++i) {
            const ixl::ListDocument& given = parsed_.documents[i];
            if (!options_.quiet && !options_.json) out_ << "== " << text::controls_escaped(given.title) << '\n';
            target_(lint::RunEvent::DocumentStart{i + 1, count(), given.title});
            auto chosen = chosen_sources(given);
            if (!chosen) return tl::unexpected(std::move(chosen.error()));
            const ixl::ListDocument& doc = *chosen;
            if (options_.depth.value_or(doc.depth_value) != 0) {
                if (auto checked = ixl::check_sources(doc, list_, parsed_.text, options_, target_); !checked)
                    return checked;
            }
            auto found = ixl::gather_pages(doc, options_, target_, out_);
            if (!found) return tl::unexpected(std::move(found.error()));
            for (const std::string& page : found->pages) diag::add_input(inputs, page, files::InputRole::Page);
            // The new list may stand in another folder than the pages were named from. A page
            // the new list cannot name so that its reader finds the same file is left out.
            std::vector<std::string> listed;
            listed.reserve(found->pages.size());
            for (const std::string& page : found->pages) {
                std::string written = ixl::path_in_list(page, folder);
                if (ixl::unlisted_reason(written)) {
                    // A relative path the reader would take apart ('\\', a drive) stands whole
                    // when written absolute.
                    std::error_code ec;
                    std::string whole = fs::absolute(page, ec).lexically_normal().native();
                    if (!ec && !ixl::unlisted_reason(whole)) written = std::move(whole);
                }
                if (keep_in_list(page, written, options_, target_)) listed.push_back(std::move(written));
            }
            total += listed.size();
            page_lists.push_back(std::move(listed));
        }
        const std::string text = ixl::crawl_list_text(parsed_, page_lists);
        if (auto written = create_output_file(output, options_.force, quorbel_format::as_bytes(text), checks);
            !written)
            return written;
        if (!options_.quiet && !options_.json)
            out_ << "Wrote " << text::controls_escaped(path_text(output)) << " (" << total << " pages in " << count() << " documents)\n";
        return {};
    }

    // The output of a document: under -o, "{title}.pdb" in that folder, or -o itself for the
    // one document of a list when -o names no folder (neither an existing one nor by a final
    // '/' or '\'); without -o, the list's destination, taken only with --force (E0011).
    diag::RunResult<Placement> place(const ixl::ListDocument& doc) const {
        if (options_.output) {
            const std::string& given = *options_.output;
            const bool folder = count() > 1 || given.ends_with('/') || given.ends_with('\\') ||
                                diag::standing_at(given) == diag::Standing::Folder;
            if (!folder) return Placement{given, false, false};
            return Placement{fs::path(given) / ixl::title_file_name(doc.title), true, false};
        }
        const bool is_folder = ixl::destination_is_folder(doc, ixl::list_folder(list_));
        fs::path output = ixl::output_path(doc, list_);
        if (!options_.force) {
            // --force is suggested only when every destination of the list could then be written.
            const bool forced_works = std::all_of(
                parsed_.documents.begin(), parsed_.documents.end(), [this](const ixl::ListDocument& other) {
                    const Placement there{ixl::output_path(other, list_), false, true};
                    return !output_refusal(there, output_checks(other, there, read_), true);
                });
            return fail(diag::file_error("no output folder given: the list's own destination, " + path_text(output) +
                                             ", is used only with --force",
                                         list_, "command line",
                                         forced_works ? "add -o <folder> to write the documents there, or --force to "
                                                        "write them to the list's destination"
                                                      : "add -o <folder> to write the documents there"));
        }
        return Placement{std::move(output), is_folder, true};
    }

    // The document with the sources that no --exclude pattern of the command line leaves out,
    // each left out one named in a note; the error of a document left without one. The list's
    // own Exclude patterns act on its links only.
    [[nodiscard]] diag::RunResult<ixl::ListDocument> chosen_sources(const ixl::ListDocument& listed) const {
        auto kept = crawl::kept_sources(listed.sources, options_.excludes, listed.title, diagnostics_shown(options_),
                                        target_);
        if (!kept) return tl::unexpected(std::move(kept.error()));
        ixl::ListDocument doc = listed;
        doc.sources = std::move(*kept);
        return doc;
    }

    // The sources of a document that no --exclude value leaves out, found without a note; all of
    // them when a value does not compile (the document's turn gives that error).
    [[nodiscard]] std::vector<std::string> converted_sources(const ixl::ListDocument& doc) const {
        if (options_.excludes.empty()) return doc.sources;
        auto choice = crawl::choose_sources(doc.sources, options_.excludes);
        return choice ? std::move(choice->kept) : doc.sources;
    }

    // The files a document names before it is converted: the list, its sources, its
    // bookmarks file.
    void add_named_inputs(const ixl::ListDocument& doc, files::InputFiles& inputs) const {
        diag::add_input(inputs, list_, files::InputRole::List);
        for (const std::string& source : doc.sources) diag::add_input(inputs, source, files::InputRole::Page);
        if (doc.options.bookmarks_file)
            diag::add_input(inputs, *doc.options.bookmarks_file, files::InputRole::BookmarksFile);
    }

    // The checks of a document's output against `inputs`: under -o, the fixes of any output
    // given with -o; at the list's destination, the fixes that name -o and the destination.
    [[nodiscard]] diag::OutputChecks output_checks(const ixl::ListDocument& doc, const Placement& placed,
                                                   const files::InputFiles& inputs) const {
        diag::OutputChecks checks;
        checks.inputs = &inputs;
        if (placed.destination) {
            checks.fix = DESTINATION_FIX;
            checks.referenced_by = ixl::title_position(doc, list_, parsed_.text);
        } else {
            checks.referenced_by = "command line";
        }
        return checks;
    }

    // Why a document's output cannot be written now: `diag::output_refusal`, and at the list's
    // destination a file that is not a Palm database.
    [[nodiscard]] std::optional<std::string> output_refusal(const Placement& placed, const diag::OutputChecks& checks,
                                                            bool force) const {
        if (auto refused = diag::output_refusal(placed.output, force, checks)) return refused;
        if (placed.destination) return foreign_destination(placed.output, checks.referenced_by.value_or(""));
        return std::nullopt;
    }

    // Before the first document is converted: the output of each document after it (up to one
    // whose title ends the run before it is written) against the files the list names, by
    // identity. The file standing at each of those outputs is kept, so that each document's
    // reads are held against it too (`later_output_read`).
    [[nodiscard]] std::optional<std::string> hold_later_outputs() {
        ixl::WrittenOutputs titles = written_;
        for (std::size_t k = 1; k < count(); ++k) {
            const ixl::ListDocument& other = parsed_.documents[k];
            auto placed = place(other);
            if (!placed || !ixl::check_title(other, list_, parsed_.text, placed->is_folder, placed->output, titles))
                break;
            if (auto refused = diag::same_file_output(placed->output, output_checks(other, *placed, read_)))
                return refused;
            if (diag::standing_at(placed->output) == diag::Standing::RegularFile)
                if (const std::optional<files::FileId> id = files::of_path(placed->output)) later_.try_emplace(*id, k);
        }
        return std::nullopt;
    }

    // The refusal of the first later document whose output is a file document `i` read (a page
    // its walk reached, a sheet, an image), as that document's own turn would give it, now that
    // nothing of this document is written yet; or none.
    [[nodiscard]] std::optional<std::string> later_output_read(std::size_t i, const files::InputFiles& reads) const {
        std::optional<std::size_t> first;
        for (const auto& [id, input] : reads.all()) {
            const auto later = later_.find(id);
            if (later != later_.end() && later->second > i && (!first || later->second < *first)) first = later->second;
        }
        if (!first) return std::nullopt;
        const ixl::ListDocument& other = parsed_.documents[*first];
        auto placed = place(other);
        if (!placed) return std::nullopt;
        return diag::same_file_output(placed->output, output_checks(other, *placed, read_));
    }

    // The css engine's conversion of the document beside the check session (given the
    // document's ExternalDocuments specifications), or over a sink that keeps nothing when
    // diagnostics are not shown. A refusal the legacy engine may take over goes to it, after
    // the warning P0003.
    diag::RunResult<Converted> css_route(const ixl::ListDocument& doc, files::InputFiles& inputs) {
        target_(lint::RunEvent::Step{"converting"});
        const ConversionRequest request = ixl::conversion_request(doc, options_);
        PageCounts counts;
        lint::held::Findings held;
        const HoldingSink holding(held, target_);
        const lint::session::DiagnosticHandler handler = [&holding](lint::Finding f) {
            holding.receive(f);
        };
        const auto serve = [&doc, &request](lint::session::PageChannel& pages,
                                            lint::session::DiagnosticChannel& diagnostics) {
            return lint::session::serve(pages, diagnostics, doc.options.specifications, crawl::site_of(request.sources),
                                        {}, lint::session::Judging::Everything, lint::links::PagesOf::List);
        };
        auto ran = lint::session::run_with(serve, options_.quiet, options_.json, handler, [&](conv::PageSink& pages) {
            CountingSink counting(pages);
            conv::RecordingSink recording(counting, inputs, recorder());
            auto converted = convert_css(request, options_, recording);
            counts = counting.counts();
            return converted;
        });
        ran.held.diagnostics = std::move(held);
        const bool kept = ran.result.has_value();
        replay_held(ran.held, kept, target_);
        for (const auto& [code, count] : ran.session.hidden_counts)
            if (kept || !describes_conversion(code)) target_(lint::RunEvent::CodeCount{count, code});

        if (kept) {
            Converted converted{std::move(*ran.result), ConversionFacts{std::nullopt, std::nullopt, counts, true},
                                std::nullopt};
            if (diagnostics_shown(options_))
                for (const std::string& warning : converted.document.warnings)
                    target_(lint::RunEvent::Message{warning});
            // What the checks of links into other documents judge: only a session that ran to its
            // end counted the uses of every specification (none runs when diagnostics are not
            // shown, and a session thread that failed answers nothing).
            if (!doc.options.specifications.empty() && diagnostics_shown(options_) &&
                ran.session.spec_uses.size() == doc.options.specifications.size())
                converted.session = std::move(ran.session);
            return converted;
        }
        CssJobError& error = ran.result.error();
        const auto warning = legacy_chosen_warning(error, options_.engine_given);
        if (!warning) return fail(css_error_text(error));
        if (diagnostics_shown(options_)) target_(lint::RunEvent::Message{*warning});
        return legacy_route(doc, std::move(error), std::move(ran.held.identities), inputs);
    }

    // The legacy engine's conversion of the document, beside a session that shows only the
    // markup, CSS and fault diagnostics of its pages (none when diagnostics are not shown).
    // After a refusal of the css engine it runs on a copy of the options with the depth the
    // refused request had, after the sources check, and skips the pages the css run passed
    // to its session.
    diag::RunResult<Converted> legacy_route(const ixl::ListDocument& doc, std::optional<CssJobError> refused,
                                            lint::session::PageIdentities identities, files::InputFiles& inputs) {
        std::optional<std::string_view> refusal;
        if (refused) refusal = refused->text;
        ConvertOptions copy = options_;
        if (refusal) {
            copy.depth = options_.depth.value_or(doc.options.maximum_depth);
            copy.engine = Engine::Legacy;
            if (auto checked = ixl::check_sources(doc, list_, parsed_.text, copy, target_); !checked)
                return tl::unexpected(std::move(checked.error()));
        }
        SharedFeed feed(target_);
        const EventTarget fed = [&feed](const lint::RunEvent& e) { shared_feed(feed, e); };
        const lint::session::DiagnosticHandler filter = [&feed](lint::Diagnostic d) { session_code_filter(feed, d); };
        auto document = lint::session::run_legacy(
            copy.quiet, copy.json, filter, identities, doc.sources,
            [&](conv::PageSink& pages, lint::session::PageIdentities& seen) {
                lint::session::Once once(pages, seen);
                conv::RecordingSink recording(once, inputs, recorder());
                return convert_legacy(doc, copy, refusal, fed, recording, out_);
            });
        if (!document) return tl::unexpected(std::move(document.error()));
        return Converted{std::move(*document),
                         fallback_reason(copy, refusal, refused ? refused->page : std::nullopt,
                                                     refused ? refused->file : std::nullopt), std::nullopt};
    }

    // After the last document: the checks of each kept document's links into other
    // documents, in the order the documents were written, with one cache of other documents
    // for the run. A document whose checks find something is reopened for them.
    void externals_step() {
        lint::externals::OtherDocuments others;
        for (const Record& record : records_) {
            std::vector<lint::Diagnostic> found;
            {
                const diag::PhaseTimer timer(diag::Phase::Lint);
                found = lint::externals::check(record.record, others);
            }
            if (found.empty()) continue;
            target_(lint::RunEvent::ExternalsStep{record.index + 1, count(), record.record.title});
            for (const lint::Diagnostic& d : found) target_(lint::RunEvent::Diagnostic{d});
        }
    }

    struct Record {
        std::size_t index = 0;
        lint::externals::ExternalsRecord record;
    };

    const fs::path& list_;
    const ixl::ParsedList& parsed_;
    const ConvertOptions& options_;
    const lint::emit::DiagnosticSink& sink_;
    const EventTarget& target_;
    std::ostream& out_;
    ixl::WrittenOutputs written_;
    // Every file the list names and the run's documents read so far: no later document's output
    // replaces one.
    files::InputFiles read_;
    // The files standing, before the first document was converted, at the outputs of the
    // documents after it, each with the number of the first document that writes there.
    std::unordered_map<files::FileId, std::size_t, files::FileIdHash> later_;
    // With --force, the files their pages name go there too (without it, no existing file is
    // replaced anyway).
    crawl::NamedFiles named_;
    std::vector<Record> records_;

    [[nodiscard]] conv::NamedFilesRecorder* recorder() { return options_.force ? &named_ : nullptr; }
};

}  // namespace

fs::path list_as_found(const fs::path& given) { return fs::path(crawl::path_as_found(given.native())); }

std::optional<fs::path> start_page(const std::vector<std::string>& pages) {
    if (pages.empty()) return std::nullopt;
    for (const std::string& page : pages) {
        const std::string name = quorbel_format::utf8::lossy(fs::path(page).filename().native());
        if (text::equal_ascii_folded(name, "index.html") || text::equal_ascii_folded(name, "index.htm")) return page;
    }
    return pages.back();
}

tl::expected<std::vector<ExternalLinkTarget>, std::string> collect_link_targets(quorbel_format::Bytes bytes) {
    const auto document = quorbel_format::read(std::move(bytes));
    if (!document) return tl::unexpected(quorbel_format::to_text(document.error()));
    std::vector<ExternalLinkTarget> targets;
    std::unordered_set<std::string> met;
    const quorbel_format::Section section = document->fields().sections[quorbel_format::reader::NAME_SECTION];
    const std::size_t end = document->section_end(section);
    for (std::size_t i = section.first; i < end; ++i) {
        const auto record = quorbel_format::reader::name_record(*document, i, quorbel_format::RecordKind::LINK_TARGETS);
        if (!record) continue;
        const auto parsed = quorbel_format::parse_link_record(*record);
        if (!parsed) {
            return tl::unexpected("04 10 record " + std::to_string(i) + ": " +
                                  quorbel_format::to_text(parsed.error()));
        }
        const auto name_at = [&](const std::vector<quorbel_format::NameRef>& names, std::uint32_t index) {
            return index < names.size() ? bytes_text(parsed->name(names[index])) : std::string();
        };
        for (const quorbel_format::LinkTargets::Target& target : parsed->targets) {
            std::string other = name_at(parsed->documents, target.document);
            if (names_no_document(other)) continue;
            std::string page = name_at(parsed->pages, target.page);
            std::string anchor = bytes_text(parsed->name(target.anchor));
            if (!met.insert(triple_key(other, page, anchor)).second) continue;
            targets.push_back(ExternalLinkTarget{std::move(other), std::move(page), std::move(anchor)});
        }
    }
    return targets;
}

diag::RunResult<conv::out::ConvertedDocument> convert_legacy(const ixl::ListDocument& document,
                                                           const ConvertOptions& options,
                                                           std::optional<std::string_view> refusal,
                                                           const EventTarget& target, conv::PageSink& pages,
                                                           std::ostream& out) {
    auto found = ixl::gather_pages(document, options, target, out);
    if (!found) return tl::unexpected(std::move(found.error()));

    std::optional<std::string> title = options.title;
    if (!title && !document.title.empty()) title = document.title;
    std::vector<std::string> patterns = document.excludes;
    patterns.insert(patterns.end(), options.excludes.begin(), options.excludes.end());
    std::vector<ExternalPair> prefixes = document.externals;
    prefixes.insert(prefixes.end(), options.externals.begin(), options.externals.end());
    auto settings = crawl::follow_settings(0, patterns, prefixes);
    if (!settings) return tl::unexpected(std::move(settings.error()));

    ConvertOptions copy = options;
    copy.export_all = options.export_all || document.export_all;
    return legacy::convert(pages, found->pages, found->page_keys, title, prefixes, *settings, copy, target,
                           legacy::FailureAdvice{document.sources, refusal.has_value(), std::move(found->other_paths),
                                                 std::move(found->unreadable), std::move(found->written_links)},
                           legacy::TextReading{document.options.text_line_rules(), false});
}

Outcome convert_list(const fs::path& given, const ConvertOptions& options, lint::emit::DiagnosticSink& sink,
                     std::ostream& out, std::ostream& err) {
    const fs::path list = list_as_found(given);
    const auto parsed = ixl::read_list(list);
    if (!parsed) return fail(parsed.error());

    progress::ProgressLine line(err, !options.quiet && !options.json);
    // The progress line is closed however the run ends.
    struct Closer {
        progress::ProgressLine& line;
        ~Closer() { close_progress(line); }
    } closer{line};
    RunSink run{line, sink, out};
    const EventTarget target = [&run](const lint::RunEvent& e) { forward_event(run, e); };
    ListRun list_run(list, *parsed, options, sink, target, out);
    return list_run.run();
}

}  // namespace quorbel::cli
