/*
 * Runs one document through the css engine or the legacy engine and words what happens when the
 * css engine stops. A run may first be moved by its options; otherwise convert_css answers a
 * document or a CssJobError, whose `final` flag decides the rest. A final error carries its whole
 * text, while a refusal becomes either the warning with which the legacy engine takes over or the
 * error the command ends with. The facts built from the same refusal or options later feed the
 * closing report line. Diagnostics that describe the css conversion wait in a held store, which
 * must be replayed or dropped once the fate of the css document is known.
 */
#include "cli/engine.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/output.hpp"
#include "conv/kind.hpp"
#include "conv/out/pages.hpp"
#include "diag.hpp"
#include "diag/paths.hpp"
#include "files/lookup.hpp"
#include "legacy.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::cli {

namespace {

// css_job_error puts this head before a refusal and without_css_head takes it off again for the
// report facts, so both depend on the exact text, the closing space included.
constexpr std::string_view CSS_HEAD = "--engine css: ";
constexpr std::string_view NOT_IDENTICAL = "not identical to vErazO's";

// The separator is written before each part once there is text, so "--format doc" and "--charset"
// give "--format doc, --charset", and an empty list gives an empty string.
std::string joined(const std::vector<std::string_view>& parts) {
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

// These four codes are also in the list of describes_conversion, which is why they can be among
// the held diagnostics that drop_link_target_diagnostics goes through.
bool is_link_target_code(std::string_view code) {
    return code == "L0001" || code == "L0002" || code == "L0003" || code == "L0004";
}

// Whether a refusal was met at a page over http or https, which the loop does not fetch: an
// Exclude pattern leaves such pages out.
bool refused_web_page(const CssJobError& error) {
    // A refusal that came from no page has no address to classify, so it counts as no web page.
    // The error does not keep the converter that refused, hence the page is classified again here.
    if (!error.page) return false;
    const conv::kind::ContentKind kind = conv::kind::classify(*error.page);
    const auto* refused = std::get_if<conv::kind::Refused>(&kind);
    return refused != nullptr && refused->converter == conv::kind::CONVERTER_NETWORK;
}

// The fields that say where a conversion was refused: `file`, the page, and `image` or `sheet`,
// the file the refused thing stands in (its place is kept in `file_place`, which the fields view).
void add_place_fields(std::vector<diag::MessageField>& fields, const std::optional<std::string>& page,
                      const std::optional<conv::RefusedFile>& file, std::string& file_place) {
    if (page) fields.emplace_back("file", *page);
    if (!file) return;
    // The caller owns `file_place`, because a string local to this function would be gone before
    // the fields are rendered. The page and the file must outlive the fields in the same way.
    file_place = file->place();
    fields.emplace_back(file->kind, file_place);
}

std::string web_pages_exclude() { return "--exclude '" + std::string(WEB_PAGES_PATTERN) + "'"; }

// The result code of a page larger than the loop reads, worded with the page and the limit; none
// for any other failure, or when the page the conversion was at is not that large (the code
// then came from a sheet or an image). Final: the legacy engine reads no larger page.
std::optional<CssJobError> page_too_large(const quorbel_format::ConversionError& error,
                                          const std::optional<std::string>& page, bool engine_given) {
    const auto* code = std::get_if<quorbel_format::DllCode>(&error);
    if (code == nullptr || code->code != conv::out::E_PAGE_TOO_LARGE || !page) return std::nullopt;
    // The error_code overload keeps a file that cannot be measured from throwing: the failure
    // leads to the second lookup below, or to no answer, and the caller then words the plain
    // result code.
    std::error_code ec;
    std::uint64_t size = std::filesystem::file_size(*page, ec);
    if (ec) {
        // The page's name may differ from the name on disk in upper and lower case, so a failed
        // size query is tried once more with the path a case-blind search finds.
        const std::optional<std::filesystem::path> found = crawl::find_path_nocase(*page);
        if (!found) return std::nullopt;
        size = std::filesystem::file_size(*found, ec);
        if (ec) return std::nullopt;
    }
    // The limit itself is allowed: a page of exactly MAX_PAGE_BYTES gives no answer here, and one
    // byte more gives the error.
    if (size <= conv::out::MAX_PAGE_BYTES) return std::nullopt;
    const std::string head = engine_given ? "--engine css: the DLL code " : "the css engine stopped with the DLL code ";
    // The byte counts come from the file and the constant, but "256 MiB" is fixed text and has to
    // be changed together with MAX_PAGE_BYTES.
    const std::string message = head + quorbel_format::code_text(code->code) + ": the page holds " +
                                std::to_string(size) + " bytes, more than the " +
                                std::to_string(conv::out::MAX_PAGE_BYTES) + " (256 MiB) a page may hold";
    return CssJobError{true,
                       diag::render_message("error", message,
                                            {{"file", *page},
                                             {"fix", "split the page into smaller pages, or leave it out of the "
                                                     "document (--exclude leaves out a linked page)"}}),
                       page};
}

}  // namespace

// The views point at string literals, so the result stays valid after `options` is gone. An empty
// result means that the options alone give no reason to leave the css engine.
std::vector<std::string_view> unported_options(const ConvertOptions& options) {
    std::vector<std::string_view> unported;
    if (options.format == OutputFormat::Doc) unported.emplace_back("--format doc");
    if (options.charset != PageCharset::Auto) unported.emplace_back("--charset");
    if (options.show_urls) unported.emplace_back("--show-urls");
    return unported;
}

// Expects at least one option, as the caller ensures; an empty list would leave a gap in the
// sentence where the names belong.
std::string unported_options_warning(const std::vector<std::string_view>& unported) {
    const std::string options = joined(unported);
    return diag::render_message(
        "warning", "legacy engine chosen: " + options + " is not ported to the css engine",
        {{"option", options},
         {"output", NOT_IDENTICAL},
         {"fix", "remove the option for a document identical to vErazO's, or pass --engine legacy to keep this "
                 "engine without this warning"}});
}

void apply_unported_options_rule(ConvertOptions& options, lint::emit::DiagnosticSink& sink, std::ostream& out,
                                 std::ostream& err) {
    // With --engine css given, the options are left as they are, and convert_css then ends the run
    // with a final error instead of changing engines.
    if (options.engine_given || options.engine != Engine::Css || options.crawl) return;
    const std::vector<std::string_view> unported = unported_options(options);
    if (unported.empty()) return;
    // `engine_given` stays false after this change. fallback_reason relies on that to tell a run
    // moved here from one whose user asked for the legacy engine.
    options.engine = Engine::Legacy;
    const std::string warning = unported_options_warning(unported);
    if (options.json) {
        // The sink may answer no line, and then nothing is printed. `quiet` is not asked in JSON
        // mode; it silences the text form alone.
        if (auto line = sink.emit(diag::from_message(warning))) out << *line << '\n';
    } else if (!options.quiet) {
        err << warning << '\n';
    }
}

// The option checks come before any conversion, so an option that is not ported fails without a
// call to `sink`. After a failure the causes are tried from the most specific to the general: a
// page that is no text, a page over the size limit, then css_job_error for the rest.
tl::expected<conv::out::ConvertedDocument, CssJobError> convert_css(const ConversionRequest& request,
                                                                  const ConvertOptions& options,
                                                                  conv::PageSink& sink) {
    auto final_error = [](std::string text) { return tl::unexpected(CssJobError{true, std::move(text)}); };
    if (options.format == OutputFormat::Doc) return final_error("--engine css writes dErev documents only");
    if (options.charset != PageCharset::Auto)
        return final_error("--engine css: --charset is not ported (codec DAT_10132104)");
    if (options.show_urls) return final_error("--engine css: --show-urls is not ported");

    bool text_page = false;
    conv::RefusalPlace place;
    auto converted = conv::out::convert_to_pdb(request, text_page, place, sink);
    if (converted) return std::move(*converted);
    // A page that is no text is no engine's: neither converts it.
    if (place.not_text && place.page) {
        const conv::kind::NotText& found = place.not_text->found;
        const std::optional<std::string>& referrer = place.not_text->referrer;
        // The values in the braces are evaluated from left to right, so the message has read the
        // page before the last value moves it away. Putting the move first would leave the message
        // with an emptied name.
        return tl::unexpected(CssJobError{
            true,
            diag::not_text_page(*place.page, conv::kind::not_text_what(found), conv::kind::not_text_fix(found.kind),
                                referrer ? std::optional<std::string_view>(*referrer) : std::nullopt),
            std::move(place.page)});
    }
    // When a file is named, the code was met in an image or a sheet, and the size of the page
    // would explain nothing. This test also has to come before the call below, which moves the
    // page out of `place`.
    if (!place.file)
        if (auto too_large = page_too_large(converted.error(), place.page, options.engine_given))
            return tl::unexpected(std::move(*too_large));
    return tl::unexpected(
        css_job_error(converted.error(), options.engine_given, std::move(place.page), std::move(place.file)));
}

// A PortRefusal gives a non-final error whose place is kept as data, to be worded later by
// css_error_text or legacy_chosen_warning. The other case is read with std::get, which throws for
// anything but a DllCode, so a further kind of ConversionError would need a branch of its own
// before it.
CssJobError css_job_error(const quorbel_format::ConversionError& error, bool engine_given,
                          std::optional<std::string> page, std::optional<conv::RefusedFile> file) {
    if (const auto* refusal = std::get_if<quorbel_format::PortRefusal>(&error)) {
        const std::string reason = refusal->function + ": " + refusal->reason;
        return CssJobError{false, std::string(CSS_HEAD) + reason, std::move(page), std::move(file)};
    }
    // A result code names where it was met as a refusal does.
    const std::string code = quorbel_format::code_text(std::get<quorbel_format::DllCode>(error).code);
    std::vector<diag::MessageField> fields;
    std::string refused_file;
    add_place_fields(fields, page, file, refused_file);
    std::string text;
    if (engine_given) {
        text = "--engine css: the DLL code " + code;
        // Without a place there are no fields, and the bare sentence is the text. In the other
        // branch the fix is added first, so that message is rendered with or without a place.
        if (!fields.empty()) text = diag::render_message("error", text, fields);
    } else {
        fields.emplace_back("fix", "pass --engine legacy to convert it with the older engine");
        text = diag::render_message("error", "the css engine stopped with the DLL code " + code, fields);
    }
    // The page and the file are moved only now, after rendering, since the fields above still view
    // their strings.
    return CssJobError{true, std::move(text), std::move(page), std::move(file)};
}

std::string css_error_text(const CssJobError& error) {
    // A final text was worded in full where the error was made; rendering it again would put one
    // message inside another.
    if (error.final) return error.text;
    const std::string fix = refused_web_page(error)
                                ? "leave the pages over http out of the document with " + web_pages_exclude() +
                                      " (the css engine does not fetch them)"
                                : std::string("convert the document without --engine css (check converts as --engine "
                                              "css does): the legacy engine then takes over a document the css "
                                              "engine refuses, with the warning P0003");
    std::vector<diag::MessageField> fields;
    std::string refused_file;
    add_place_fields(fields, error.page, error.file, refused_file);
    fields.emplace_back("fix", fix);
    return diag::render_message("error", error.text, fields);
}

// No answer means that the legacy engine may not take over. A caller can therefore use this result
// to choose between going on with that engine and ending with css_error_text.
std::optional<std::string> legacy_chosen_warning(const CssJobError& error, bool engine_given) {
    if (engine_given || error.final) return std::nullopt;
    std::string fix = "pass --engine legacy to keep this engine without this warning, or --engine css to make it an error";
    // The longer fix is put together before the fields are filled, because they view the string
    // and would not follow a later change.
    if (refused_web_page(error))
        fix = "pass " + web_pages_exclude() + " to leave the pages over http out and keep the css engine; or " + fix;
    // The reason keeps its "--engine css: " head here, unlike the refusal in the report facts,
    // from which the head is taken off.
    std::vector<diag::MessageField> fields{{"reason", error.text}};
    std::string refused_file;
    add_place_fields(fields, error.page, error.file, refused_file);
    fields.emplace_back("output", NOT_IDENTICAL);
    fields.emplace_back("fix", fix);
    return diag::render_message("warning", "legacy engine chosen: the css engine does not port this document", fields);
}

// Without a file, the file and line in the facts stay as they were; the page is replaced in either
// case, even by none.
void note_refusal_place(ConversionFacts& facts, std::optional<std::string> page,
                        const std::optional<conv::RefusedFile>& file) {
    facts.refusal_page = std::move(page);
    if (!file) return;
    facts.refusal_file = file->path;
    facts.refusal_line = file->line;
}

ConversionFacts fallback_reason(const ConvertOptions& options, std::optional<std::string_view> refusal,
                                std::optional<std::string> refusal_page,
                                const std::optional<conv::RefusedFile>& refusal_file) {
    ConversionFacts facts;
    // A refusal goes before the options. When there is neither, or the engine was given by the
    // user, the facts hold no reason and fallback_line then writes nothing.
    if (refusal) {
        facts.fallback_reason = "the css engine does not port this document";
        facts.refusal = std::string(without_css_head(*refusal));
        note_refusal_place(facts, std::move(refusal_page), refusal_file);
    } else if (!options.engine_given) {
        // The options are examined again rather than passed along, so they must still be those
        // that apply_unported_options_rule saw.
        const std::vector<std::string_view> unported = unported_options(options);
        if (!unported.empty()) facts.fallback_reason = joined(unported) + " is not ported to the css engine";
    }
    return facts;
}

std::optional<std::string> fallback_line(const ConversionFacts& facts, const conv::out::ConvertedDocument& document,
                                         const ConvertOptions& options) {
    if (facts.css || !facts.fallback_reason || options.format == OutputFormat::Doc) return std::nullopt;
    const std::size_t images = legacy::distinct_images(document.legacy_list).size();
    // Three images after a refusal give "Written by the legacy engine, 3 images left out: the css
    // engine does not port this document (P0003)".
    std::string line = "Written by the legacy engine, ";
    if (images == 0) {
        line.append("no image");
    } else {
        line.append(std::to_string(images)).append(images == 1 ? " image" : " images");
    }
    line.append(" left out: ").append(*facts.fallback_reason);
    // The presence of a refusal, not the wording of the reason, selects the code, so a caller must
    // pass the refusal to fallback_reason to get P0003.
    line.append(facts.refusal ? " (P0003)" : " (P0004)");
    return line;
}

// The answer is a view into the caller's text and lives no longer than that text.
std::string_view without_css_head(std::string_view refusal) {
    if (refusal.starts_with(CSS_HEAD)) refusal.remove_prefix(CSS_HEAD.size());
    return refusal;
}

bool describes_conversion(std::string_view code) {
    // The size has to match the number of codes: with fewer entries the rest would be empty views,
    // and a diagnostic with an empty code would then be held.
    constexpr std::array<std::string_view, 7> CODES = {"P0005", "P0007", "L0103", "L0001", "L0002", "L0003", "L0004"};
    return std::find(CODES.begin(), CODES.end(), code) != CODES.end();
}

void HoldingSink::receive(const lint::Diagnostic& diagnostic) const {
    if (describes_conversion(diagnostic.code)) {
        held_->push_back(diagnostic);
    } else {
        (*target_)(lint::RunEvent::Diagnostic{diagnostic});
    }
}

// A finding without a diagnostic is taken to be a link finding, so link() is dereferenced below
// without a test. A wrapped diagnostic goes through the overload above and follows the same rule
// on codes.
void HoldingSink::receive(const lint::Finding& finding) const {
    if (const lint::Diagnostic* diagnostic = finding.diagnostic()) {
        receive(*diagnostic);
    } else if (describes_conversion(finding.code())) {
        held_->push_back(finding);
    } else {
        (*target_)(lint::RunEvent::LinkFinding{*finding.link()});
    }
}

// Each outcome that is a page adds one to `seen` and one to a single other count, so `seen` equals
// converted, skipped and unopened together. A new outcome needs a case here, or it is passed on
// without being counted.
void CountingSink::page(const conv::ObservedPage& page) {
    switch (page.outcome) {
        case conv::PageOutcome::Html:
        case conv::PageOutcome::Text:
            ++counts_.seen;
            ++counts_.converted;
            break;
        case conv::PageOutcome::Untyped:
        case conv::PageOutcome::Skipped:
        case conv::PageOutcome::SameFile:
            ++counts_.seen;
            ++counts_.skipped;
            break;
        case conv::PageOutcome::Unopened:
            ++counts_.seen;
            ++counts_.unopened;
            break;
        case conv::PageOutcome::Elsewhere:  // no page: an e-mail address, a news group …
            break;
    }
    inner_->page(page);
}

void CountingSink::image_unloaded(quorbel_format::ByteView address, std::int32_t code) {
    inner_->image_unloaded(address, code);
}

diag::RunResult<conv::out::ConvertedDocument> run_legacy_job(const std::vector<std::string>& pages,
                                                             legacy::FailureAdvice advice,
                                                             const ConvertOptions& options,
                                                             const std::filesystem::path& output, conv::PageSink& feed,
                                                             PageIdentities& identities, const EventTarget& target,
                                                             std::ostream& out, files::InputFiles& inputs,
                                                             diag::OutputChecks checks,
                                                             conv::NamedFilesRecorder* named) {
    auto settings = crawl::follow_settings(0, options.excludes, options.externals);
    if (!settings) return tl::unexpected(std::move(settings.error()));
    // The engine's calls go through `recording`, then `once`, then `feed`. Recording stands
    // outermost so that the files are noted even for a page that `once` holds back from the feed.
    lint::session::Once once(feed, identities);
    conv::RecordingSink recording(once, inputs, named);
    // A page of unknown kind given on the command line is tried as text, as the css engine tries it.
    auto document = legacy::convert(recording, pages, legacy::PageNames{}, options.title, options.externals, *settings,
                                    options, target, advice,
                                    legacy::TextReading{ListOptions::defaults().text_line_rules(), true});
    if (!document) return document;
    // The first page is handed to the writer along with the options; with an empty list it stays
    // unset, since front() may not be called on an empty vector.
    std::optional<std::filesystem::path> first_page;
    if (!pages.empty()) first_page = pages.front();
    // Set after the conversion, when `inputs` has been filled with the files read. `checks` is a
    // copy, so the caller's own value is not touched.
    checks.inputs = &inputs;
    if (auto written = write_document(output, output_document(*document), options, first_page, target, out, checks);
        !written)
        return tl::unexpected(std::move(written.error()));
    return document;
}

void replay_held(HeldDiagnostics& held, bool kept, const EventTarget& target) {
    if (kept) {
        held.diagnostics.for_each([&target](const lint::Diagnostic& d) { target(lint::RunEvent::Diagnostic{d}); },
                                  [&target](const lint::LinkFinding& f) { target(lint::RunEvent::LinkFinding{f}); });
    }
    // With `kept` false, a count for L0001 is dropped while a count for P0008 is still sent,
    // because the latter does not describe the conversion.
    for (const auto& [code, count] : held.code_counts)
        if (kept || !describes_conversion(code)) target(lint::RunEvent::CodeCount{count, code});
    // Both stores are emptied whichever way the call went, so a second call sends nothing twice.
    held.diagnostics.clear();
    held.code_counts.clear();
}

// Must run before replay_held to have an effect. Diagnostics and counts are dropped together, or
// the totals would tell of link targets that were not reported.
void drop_link_target_diagnostics(HeldDiagnostics& held) {
    held.diagnostics.drop_codes(is_link_target_code);
    std::erase_if(held.code_counts, [](const auto& entry) { return is_link_target_code(entry.first); });
}

}  // namespace quorbel::cli
