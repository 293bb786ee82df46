/*
 * Pins down, with hand-built inputs, how a run settles on the css or the legacy engine and what it
 * tells the user. An option or a document the css engine does not port moves the run to the legacy
 * engine, unless the user named an engine. A failure is a CssJobError, built by css_job_error or
 * convert_css and worded by the warning and error functions. Diagnostics whose codes describe the
 * conversion are held apart, then replayed or dropped, and page outcomes are counted on their way
 * to an inner sink. Most messages are compared whole, so one changed word fails here.
 */
#include "cli/engine.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

using quorbel::cli::ConvertOptions;
using quorbel::cli::CssJobError;
using quorbel::cli::Engine;
using quorbel::cli::HeldDiagnostics;
using quorbel::cli::OutputFormat;
using quorbel::cli::PageCharset;
using quorbel::lint::Diagnostic;
using quorbel::lint::RunEvent;
using quorbel::lint::emit::DiagnosticSink;

namespace {

// The callers here pass string literals as the code; their characters live as long as the program,
// so the diagnostic may be kept after the call.
Diagnostic coded(std::string_view code, std::string message) {
    Diagnostic d;
    d.code = code;
    d.message = std::move(message);
    return d;
}

// The events sent to a target, one line each.
struct Recorder {
    std::vector<std::string> lines;
    // The returned function captures this, so the recorder must stay in place and outlive each
    // target made from it.
    quorbel::cli::EventTarget target() {
        return [this](const RunEvent& e) {
            if (const auto* d = std::get_if<RunEvent::Diagnostic>(&e.value)) {
                lines.push_back("diagnostic " + std::string(d->diagnostic.code) + " " + d->diagnostic.message);
            } else if (const auto* c = std::get_if<RunEvent::CodeCount>(&e.value)) {
                lines.push_back("count " + std::string(c->code) + " " + std::to_string(c->count));
            } else {
                // An event of another kind still leaves a line, so that an unexpected one breaks
                // the exact comparisons instead of passing unseen.
                lines.emplace_back("other");
            }
        };
    }
};

// The codes are out of order on purpose of the checks below: a function that sorted them, or
// grouped them by letter, would give another sequence than the expected one.
HeldDiagnostics held_sample() {
    HeldDiagnostics held;
    for (const char* code : {"P0005", "L0001", "P0007", "L0004", "L0103", "L0002", "L0003"})
        held.diagnostics.push_back(coded(code, std::string("m") + code));
    // The counts mix codes that describes_conversion accepts (L0001, P0005) with codes it rejects
    // (H0201, C0001), so a replay that drops the first kind leaves exactly two of the four.
    held.code_counts = {{"L0001", 3}, {"H0201", 2}, {"P0005", 1}, {"C0001", 4}};
    held.identities = {"file:///a.htm"};
    return held;
}

}  // namespace

// With default options nothing is unported. The names come back in a fixed order, format, charset,
// show-urls, although the test sets the three options in the reverse order.
TEST(EngineChoice, UnportedOptionsAndTheirWarning) {
    ConvertOptions options;
    EXPECT_TRUE(quorbel::cli::unported_options(options).empty());
    options.charset = PageCharset::Auto;  // auto is ported
    EXPECT_TRUE(quorbel::cli::unported_options(options).empty());
    options.show_urls = true;
    options.charset = PageCharset::Latin1;
    options.format = OutputFormat::Doc;
    const auto unported = quorbel::cli::unported_options(options);
    EXPECT_EQ(unported, (std::vector<std::string_view>{"--format doc", "--charset", "--show-urls"}));
    // The text joins all the names with commas in both the first line and the option line, and
    // ends without a line break; the rule tested next prints it with one.
    EXPECT_EQ(quorbel::cli::unported_options_warning(unported),
              "warning: legacy engine chosen: --format doc, --charset, --show-urls is not ported to the css engine\n"
              "  option: --format doc, --charset, --show-urls\n"
              "  output: not identical to vErazO's\n"
              "  fix: remove the option for a document identical to vErazO's, or pass --engine legacy to keep this "
              "engine without this warning");
}

// The rule changes the engine only when the user gave none and the run is no crawl. Quiet and json
// decide how the move is told, not whether it happens.
TEST(EngineChoice, TheRuleMovesTheRunOnce) {
    const std::string p0004 =
        "warning: legacy engine chosen: --format doc is not ported to the css engine\n"
        "  option: --format doc\n"
        "  output: not identical to vErazO's\n"
        "  fix: remove the option for a document identical to vErazO's, or pass --engine legacy to keep this "
        "engine without this warning\n";
    // err is the whole expected standard error; json_line says that standard output must start
    // with a P0004 line instead of being empty.
    struct Case {
        const char* name;
        bool engine_given;
        Engine engine;
        bool crawl;
        bool quiet;
        bool json;
        Engine after;
        std::string err;
        bool json_line;
    };
    // The json row also sets quiet: the JSON line is written all the same, while the text warning
    // is the thing that quiet holds back.
    const Case cases[] = {
        {"moved with the warning", false, Engine::Css, false, false, false, Engine::Legacy, p0004, false},
        {"quiet: moved, not printed", false, Engine::Css, false, true, false, Engine::Legacy, "", false},
        {"json: one JSON line", false, Engine::Css, false, true, true, Engine::Legacy, "", true},
        {"--engine css given", true, Engine::Css, false, false, false, Engine::Css, "", false},
        {"--engine legacy given", true, Engine::Legacy, false, false, false, Engine::Legacy, "", false},
        {"crawl", false, Engine::Css, true, false, false, Engine::Css, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        // The format is the one unported option in every row, so the rows differ only in the flags
        // and the warning names just --format doc.
        options.format = OutputFormat::Doc;
        options.engine_given = c.engine_given;
        options.engine = c.engine;
        options.crawl = c.crawl;
        options.quiet = c.quiet;
        options.json = c.json;
        // The sink gets the same json setting as the options; the rule is handed both, and they
        // have to agree on the form of the output.
        DiagnosticSink sink({.json = c.json, .group = true, .report = false});
        std::ostringstream out;
        std::ostringstream err;
        quorbel::cli::apply_unported_options_rule(options, sink, out, err);
        EXPECT_EQ(options.engine, c.after);
        EXPECT_EQ(err.str(), c.err);
        if (c.json_line) {
            // Only the start of the line is compared: type, code and severity. The count below
            // shows that the sink also took it as one warning of the run.
            EXPECT_TRUE(out.str().starts_with(R"({"type":"diagnostic","code":"P0004","severity":"warning",)"));
            EXPECT_EQ(sink.run_warnings(), 1u);
        } else {
            EXPECT_EQ(out.str(), "");
        }
    }
}

// The first field of a CssJobError decides its road. False is a refusal, which the legacy engine
// can take over with a warning; true is a final error, whose text is already complete and gets no
// such warning.
TEST(EngineChoice, FailureTexts) {
    const CssJobError refusal{false, "--engine css: FUN_10011530: a document without source"};
    EXPECT_EQ(quorbel::cli::legacy_chosen_warning(refusal, false),
              "warning: legacy engine chosen: the css engine does not port this document\n"
              "  reason: --engine css: FUN_10011530: a document without source\n"
              "  output: not identical to vErazO's\n"
              "  fix: pass --engine legacy to keep this engine without this warning, or --engine css to make it an "
              "error");
    // With the second argument true there is no warning, even for a refusal that would otherwise
    // give one.
    EXPECT_EQ(quorbel::cli::legacy_chosen_warning(refusal, true), std::nullopt);
    EXPECT_EQ(quorbel::cli::legacy_chosen_warning(CssJobError{true, "x"}, false), std::nullopt);

    // The page the refusal was met at is the warning's file; a page over http names first the
    // pattern that leaves such pages out.
    const CssJobError at_page{false, "--engine css: FUN_1001a8b0: a row", "/site/t.html"};
    // The page adds a file line between the reason and the output; the refusal without a page
    // above has no such line.
    EXPECT_EQ(quorbel::cli::legacy_chosen_warning(at_page, false),
              "warning: legacy engine chosen: the css engine does not port this document\n"
              "  reason: --engine css: FUN_1001a8b0: a row\n"
              "  file: /site/t.html\n"
              "  output: not identical to vErazO's\n"
              "  fix: pass --engine legacy to keep this engine without this warning, or --engine css to make it an "
              "error");
    const CssJobError web{false, "--engine css: FUN_100102b0: a page over http", "https://example.org/a.html"};
    EXPECT_EQ(quorbel::cli::legacy_chosen_warning(web, false),
              "warning: legacy engine chosen: the css engine does not port this document\n"
              "  reason: --engine css: FUN_100102b0: a page over http\n"
              "  file: https://example.org/a.html\n"
              "  output: not identical to vErazO's\n"
              "  fix: pass --exclude 'RE::https?://.*' to leave the pages over http out and keep the css engine; or "
              "pass --engine legacy to keep this engine without this warning, or --engine css to make it an error");

    // The error the command ends with (P0001 under --engine css and for check).
    EXPECT_EQ(quorbel::cli::css_error_text(at_page),
              "error: --engine css: FUN_1001a8b0: a row\n"
              "  file: /site/t.html\n"
              "  fix: convert the document without --engine css (check converts as --engine css does): the legacy "
              "engine then takes over a document the css engine refuses, with the warning P0003");
    // For a page over http the error offers the --exclude pattern alone, not the change of engine
    // that the other refusals are offered.
    EXPECT_EQ(quorbel::cli::css_error_text(web),
              "error: --engine css: FUN_100102b0: a page over http\n"
              "  file: https://example.org/a.html\n"
              "  fix: leave the pages over http out of the document with --exclude 'RE::https?://.*' (the css engine "
              "does not fetch them)");
    EXPECT_EQ(quorbel::cli::css_error_text(refusal),
              "error: --engine css: FUN_10011530: a document without source\n"
              "  fix: convert the document without --engine css (check converts as --engine css does): the legacy "
              "engine then takes over a document the css engine refuses, with the warning P0003");
    // A final error comes back word for word: the page it carries is not added as a file line,
    // because the maker of the text has already put in what belongs there.
    EXPECT_EQ(quorbel::cli::css_error_text(CssJobError{true, "error: final", "/site/t.html"}), "error: final");

    // A refusal met in a file the page names gives that file after the page: an image as it is, a
    // sheet with the line of the refused thing in it.
    const CssJobError in_image{false, "--engine css: FUN_1008e0a0: palette", "/site/t.html",
                               quorbel::conv::RefusedFile{"image", "/site/icon.png", std::nullopt}};
    // The first field of a RefusedFile becomes the label of its line, and a line number follows
    // the path after a colon: sheet and 12 give "sheet: /site/Style.css:12". The image has no line
    // number, so its path stands alone.
    const CssJobError in_sheet{false, "--engine css: FUN_10078dd0: an @import", "/site/t.html",
                               quorbel::conv::RefusedFile{"sheet", "/site/Style.css", 12}};
    EXPECT_EQ(quorbel::cli::legacy_chosen_warning(in_image, false),
              "warning: legacy engine chosen: the css engine does not port this document\n"
              "  reason: --engine css: FUN_1008e0a0: palette\n"
              "  file: /site/t.html\n"
              "  image: /site/icon.png\n"
              "  output: not identical to vErazO's\n"
              "  fix: pass --engine legacy to keep this engine without this warning, or --engine css to make it an "
              "error");
    EXPECT_EQ(quorbel::cli::css_error_text(in_sheet),
              "error: --engine css: FUN_10078dd0: an @import\n"
              "  file: /site/t.html\n"
              "  sheet: /site/Style.css:12\n"
              "  fix: convert the document without --engine css (check converts as --engine css does): the legacy "
              "engine then takes over a document the css engine refuses, with the warning P0003");
}

// The same facts as in the warnings, but as separate fields: the reason, the refusal, and the
// page, file and line it was met at. A field without a value stays nullopt instead of becoming an
// empty text.
TEST(EngineChoice, FallbackFacts) {
    ConvertOptions options;
    options.format = OutputFormat::Doc;
    // No refusal is passed, so the reason comes from the options alone, worded as in the first
    // line of the P0004 warning.
    auto facts = quorbel::cli::fallback_reason(options, std::nullopt);
    EXPECT_EQ(facts.fallback_reason, "--format doc is not ported to the css engine");
    EXPECT_EQ(facts.refusal, std::nullopt);
    EXPECT_EQ(facts.pages, std::nullopt);
    EXPECT_FALSE(facts.css);

    options.engine_given = true;  // --engine legacy --format doc: no reason
    // Only engine_given has changed since the call above, so that flag by itself takes the reason
    // away: an engine the user named is no fallback.
    EXPECT_EQ(quorbel::cli::fallback_reason(options, std::nullopt).fallback_reason, std::nullopt);

    // The refusal loses its "--engine css: " start and keeps the rest, so "--engine css:
    // FUN_10013af0: the name" becomes "FUN_10013af0: the name". The reason is the general
    // sentence, since the default options give none of their own.
    facts = quorbel::cli::fallback_reason(ConvertOptions{}, "--engine css: FUN_10013af0: the name");
    EXPECT_EQ(facts.fallback_reason, "the css engine does not port this document");
    EXPECT_EQ(facts.refusal, "FUN_10013af0: the name");
    EXPECT_EQ(facts.refusal_page, std::nullopt);
    facts = quorbel::cli::fallback_reason(ConvertOptions{}, "--engine css: FUN_1001a8b0: a row", "/s/t.html");
    EXPECT_EQ(facts.refusal_page, "/s/t.html");
    EXPECT_EQ(facts.refusal_file, std::nullopt);
    EXPECT_EQ(facts.refusal_line, std::nullopt);
    // The page and the file are kept apart: the page names the sheet, and the line, 3, counts in
    // the sheet, not in the page.
    facts = quorbel::cli::fallback_reason(ConvertOptions{}, "--engine css: FUN_10078dd0: an @import", "/s/t.html",
                                          quorbel::conv::RefusedFile{"sheet", "/s/a.css", 3});
    EXPECT_EQ(facts.refusal_page, "/s/t.html");
    EXPECT_EQ(facts.refusal_file, "/s/a.css");
    EXPECT_EQ(facts.refusal_line, 3u);
}

// The codes are matched whole, not by letter or range. L0004 is in and L0005 is out, L0103 is in
// and L0102 is out; a lower-case l0001 and the empty code are out too.
TEST(HeldDiagnostics, CodesThatDescribeTheConversion) {
    for (const char* code : {"P0005", "P0007", "L0103", "L0001", "L0002", "L0003", "L0004"}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(quorbel::cli::describes_conversion(code));
    }
    for (const char* code : {"L0005", "L0101", "L0102", "P0008", "H0201", "", "l0001"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(quorbel::cli::describes_conversion(code));
    }
}

// A code that describes_conversion rejects goes straight to the target; the others go into held
// and the target hears nothing of them until a replay.
TEST(HeldDiagnostics, HoldingSinkHoldsOrPasses) {
    Recorder recorder;
    const quorbel::cli::EventTarget target = recorder.target();
    quorbel::lint::held::Findings held;
    const quorbel::cli::HoldingSink holding(held, target);
    holding.receive(coded("H0201", "page"));
    holding.receive(coded("L0001", "link"));
    const Diagnostic kept = coded("P0007", "kept");
    // This diagnostic is a const object, not a temporary as the two before it, so receive has to
    // leave its argument as it is.
    holding.receive(kept);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"diagnostic H0201 page"}));
    std::vector<std::string> messages;
    // The held diagnostics come back in the order they were received, which the later replay
    // relies on for its own order.
    held.for_each([&messages](const Diagnostic& d) { messages.push_back(d.message); });
    EXPECT_EQ(messages, (std::vector<std::string>{"link", "kept"}));
}

// A replay with true sends all the held diagnostics first, in their order, and then all the
// counts, also in theirs.
TEST(HeldDiagnostics, ReplayKeptOrNot) {
    Recorder recorder;
    HeldDiagnostics held = held_sample();
    quorbel::cli::replay_held(held, true, recorder.target());
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                  "diagnostic P0005 mP0005", "diagnostic L0001 mL0001", "diagnostic P0007 mP0007",
                                  "diagnostic L0004 mL0004", "diagnostic L0103 mL0103", "diagnostic L0002 mL0002",
                                  "diagnostic L0003 mL0003", "count L0001 3", "count H0201 2", "count P0005 1",
                                  "count C0001 4"}));
    // A replay empties the diagnostics and the counts, so a second one would send nothing twice.
    // The identities are not part of what is sent and stay.
    EXPECT_TRUE(held.diagnostics.empty());
    EXPECT_TRUE(held.code_counts.empty());
    EXPECT_EQ(held.identities.size(), 1u);

    recorder.lines.clear();
    // The sample has to be built again, since the first replay emptied it.
    held = held_sample();
    quorbel::cli::replay_held(held, false, recorder.target());
    // With false the codes that describe the conversion are dropped. That takes away all seven
    // diagnostics and the counts of L0001 and P0005, and leaves the counts of H0201 and C0001,
    // which are still sent.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"count H0201 2", "count C0001 4"}));
    EXPECT_TRUE(held.diagnostics.empty());
    EXPECT_TRUE(held.code_counts.empty());
}

// Only L0001 to L0004 go, from the diagnostics and from the counts alike. L0103 stays despite its
// letter, and so does the P0005 count, which a replay with false would drop.
TEST(HeldDiagnostics, DropLinkTargetsKeepsTheOrder) {
    HeldDiagnostics held = held_sample();
    quorbel::cli::drop_link_target_diagnostics(held);
    std::vector<std::string> codes;
    held.diagnostics.for_each([&codes](const Diagnostic& d) { codes.emplace_back(d.code); });
    EXPECT_EQ(codes, (std::vector<std::string>{"P0005", "P0007", "L0103"}));
    EXPECT_EQ(held.code_counts,
              (std::vector<std::pair<std::string, std::uint64_t>>{{"H0201", 2}, {"P0005", 1}, {"C0001", 4}}));
}

namespace {

// An inner sink that writes one line per call.
class LineSink final : public quorbel::conv::PageSink {
public:
    void page(const quorbel::conv::ObservedPage& page) override {
        // The outcome is written as the number of its enumerator, so the expected lines below
        // depend on the order of PageOutcome: Html is 0, Skipped is 4 and Elsewhere is 6. Moving
        // an enumerator changes them.
        lines += "page " + std::to_string(static_cast<int>(page.outcome)) + " " + std::to_string(page.page_number) + "\n";
    }
    void image_unloaded(quorbel_format::ByteView address, std::int32_t code) override {
        // The address is a view of bytes; its characters are copied into the line, so nothing
        // refers to the caller's memory after the call.
        lines += "image " + std::string(address.begin(), address.end()) + " " + std::to_string(code) + "\n";
    }
    std::string lines;
};

}  // namespace

// Counting must not filter: the inner sink gets each call unchanged and in order, including the
// Elsewhere page that no count includes.
TEST(CountingSink, CountsEachOutcomeAndPassesEveryCallOn) {
    using quorbel::conv::PageOutcome;
    LineSink inner;
    quorbel::cli::CountingSink counting(inner);
    EXPECT_EQ(counting.counts(), quorbel::cli::PageCounts{});
    // An address Elsewhere (a mailto: link) is no page: it counts nowhere.
    const PageOutcome outcomes[] = {PageOutcome::Html,    PageOutcome::Text,    PageOutcome::Unopened,
                                    PageOutcome::Untyped, PageOutcome::Skipped, PageOutcome::Html,
                                    PageOutcome::Elsewhere};
    // The pages are numbered 0 to 6 in the order sent, so each line of the inner sink shows which
    // call it came from, even for the outcome that occurs twice.
    std::uint32_t number = 0;
    for (const PageOutcome outcome : outcomes) {
        quorbel::conv::ObservedPage page;
        page.outcome = outcome;
        page.page_number = number++;
        counting.page(page);
    }
    counting.image_unloaded(quorbel_format::as_bytes("img.gif"), -2147024894);
    // Seven pages were sent, and the Elsewhere one is left out, which makes 6 in the first count.
    // The other three add up to it: 3 + 2 + 1. The unloaded image changes none of them.
    EXPECT_EQ(counting.counts(), (quorbel::cli::PageCounts{6, 3, 2, 1}));
    EXPECT_EQ(inner.lines,
              "page 0 0\npage 1 1\npage 2 2\npage 3 3\npage 4 4\npage 0 5\npage 6 6\nimage img.gif -2147024894\n");
}

// A ConversionError is either a refusal or a result code. A refusal stays open to the legacy
// engine and has a one-line text; a code is final, so its text already holds the place and the
// fix.
TEST(CssJob, HowAFailureIsWorded) {
    const quorbel_format::ConversionError refusal = quorbel_format::PortRefusal{"FUN_10011530", "a document without source"};
    const quorbel_format::ConversionError code = quorbel_format::DllCode{0x800C0006};
    const std::optional<quorbel::conv::RefusedFile> sheet = quorbel::conv::RefusedFile{"sheet", "/s/a.css", 7};
    struct Case {
        const char* name;
        // A reference, so the two errors above must live as long as the table; they are named
        // objects for that reason.
        const quorbel_format::ConversionError& error;
        bool engine_given;
        std::optional<quorbel::conv::RefusedFile> file;
        CssJobError expected;
    };
    // For a refusal, engine_given changes nothing in the result. For a code it changes the first
    // line and drops the fix, since a user who asked for the css engine is not sent to the other
    // one.
    const Case cases[] = {
        // Whatever pages the document holds (text pages too): the legacy engine converts them all.
        {"a refusal", refusal, false, std::nullopt,
         {false, "--engine css: FUN_10011530: a document without source", "/s/a.htm"}},
        {"a refusal under --engine", refusal, true, std::nullopt,
         {false, "--engine css: FUN_10011530: a document without source", "/s/a.htm"}},
        {"a refusal in a sheet", refusal, false, sheet,
         {false, "--engine css: FUN_10011530: a document without source", "/s/a.htm", sheet}},
        // A result code names its page, and the file it was met in, as a refusal does.
        {"a result code", code, false, std::nullopt,
         {true,
          "error: the css engine stopped with the DLL code 0x800c0006\n"
          "  file: /s/a.htm\n"
          "  fix: pass --engine legacy to convert it with the older engine",
          "/s/a.htm"}},
        {"a result code under --engine", code, true, std::nullopt,
         {true, "error: --engine css: the DLL code 0x800c0006\n  file: /s/a.htm", "/s/a.htm"}},
        {"a result code in a sheet", code, false, sheet,
         {true,
          "error: the css engine stopped with the DLL code 0x800c0006\n"
          "  file: /s/a.htm\n"
          "  sheet: /s/a.css:7\n"
          "  fix: pass --engine legacy to convert it with the older engine",
          "/s/a.htm", sheet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole error is compared: flag, text, page and file. A refusal thus has to carry its
        // page and sheet in the fields, even though its text does not mention them.
        EXPECT_EQ(quorbel::cli::css_job_error(c.error, c.engine_given, "/s/a.htm", c.file), c.expected);
    }
    // Without a page, the texts name no place.
    EXPECT_EQ(quorbel::cli::css_job_error(code, false, std::nullopt).text,
              "error: the css engine stopped with the DLL code 0x800c0006\n"
              "  fix: pass --engine legacy to convert it with the older engine");
    // A small code keeps its eight digits.
    EXPECT_EQ(quorbel::cli::css_job_error(quorbel_format::DllCode{0x80}, true, std::nullopt).text,
              "--engine css: the DLL code 0x00000080");
}

// The request is empty, so these errors can only come from the options: convert_css looks at them
// before it needs anything from the request.
TEST(CssJob, OptionsTheEngineDoesNotPortComeFirst) {
    struct Case {
        const char* name;
        OutputFormat format;
        PageCharset charset;
        bool show_urls;
        std::string error;
    };
    // One error is given at a time, in the order format, charset, show-urls. Each row puts right
    // the option the row before was stopped by, so that the next one comes to light.
    const Case cases[] = {
        {"all three", OutputFormat::Doc, PageCharset::Utf8, true, "--engine css writes dErev documents only"},
        {"charset and urls", OutputFormat::Derev, PageCharset::Cp1252, true,
         "--engine css: --charset is not ported (codec DAT_10132104)"},
        {"urls", OutputFormat::Derev, PageCharset::Auto, true, "--engine css: --show-urls is not ported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        options.format = c.format;
        options.charset = c.charset;
        options.show_urls = c.show_urls;
        quorbel::conv::NullSink none;
        const auto converted = quorbel::cli::convert_css(quorbel::ConversionRequest{}, options, none);
        // A success here has no error to read, so the test stops instead of going on to error()
        // below.
        ASSERT_FALSE(converted);
        // The flag is true: an option the user combined with the css engine is a final error and
        // not a refusal. It names no page, because none was reached.
        EXPECT_EQ(converted.error(), (CssJobError{true, c.error}));
    }
}
