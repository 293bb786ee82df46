/*
 * Pins down how command-line words become a ConvertOptions record, a print request or an error
 * text, and how separate scans read the same words. Each parse test hands parse_convert_options a
 * plain argument list, without a program name, and compares the outcome with a table row. The
 * result is an error or a variant, so a test first asserts success and then which alternative it
 * holds. The scans take the raw list themselves and answer even for lists the full parse refuses,
 * such as one with an unknown option.
 */
#include "cli/options.hpp"
#include "diag.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using quorbel::cli::ConvertOptions;
using quorbel::cli::Engine;
using quorbel::cli::ExternalPair;
using quorbel::cli::OptionPair;
using quorbel::cli::OutputFormat;
using quorbel::cli::PageCharset;
using quorbel::cli::PrintRequest;
using quorbel::cli::TextOrJson;

namespace {

using Args = std::vector<std::string>;

// The record a case expects: the defaults changed by `set`.
ConvertOptions expected(const std::function<void(ConvertOptions&)>& set) {
    // Starting from a default record means that a row names only what its arguments change. Since
    // the whole record is compared, an option that also touched some other field fails its row.
    ConvertOptions o;
    set(o);
    return o;
}

}  // namespace

// The other tests build their expected records from the same defaults, so a changed default could
// move both sides of a comparison there and go unseen. Here the values are written out.
TEST(ConvertOptions, Defaults) {
    const ConvertOptions o;
    EXPECT_TRUE(o.inputs.empty() && o.excludes.empty() && o.externals.empty());
    // These are asked for presence, not content: a title given as an empty string is still a title
    // and differs from none, as the "empty title" row shows.
    EXPECT_FALSE(o.output || o.title || o.screenshot || o.info || o.depth);
    EXPECT_EQ(o.format, OutputFormat::Derev);
    EXPECT_EQ(o.engine, Engine::Css);
    EXPECT_EQ(o.charset, PageCharset::Auto);
    EXPECT_FALSE(o.quiet || o.show_urls || o.force || o.export_all || o.crawl || o.follow || o.engine_given ||
                 o.json);
    // The charset numbers the legacy engine stores.
    EXPECT_EQ(static_cast<int>(PageCharset::Auto), 255);
    EXPECT_EQ(static_cast<int>(PageCharset::Latin1), 0);
    EXPECT_EQ(static_cast<int>(PageCharset::Cp1252), 1);
    EXPECT_EQ(static_cast<int>(PageCharset::Utf8), 2);
}

// The rows fix the reading order. A command word counts only as the first argument, and an option
// that takes a value takes the next argument whatever it looks like, so "-o -q" writes to a file
// named "-q" and leaves quiet off. A repeated single-valued option keeps its last value, while
// inputs, excludes and externals gather in order.
TEST(ConvertOptions, ParsesIntoTheRecord) {
    struct Case {
        const char* name;
        Args args;
        // An option without a field of its own shows as a row that does not set it: --report JSON
        // and --no-group are accepted but leave the record as it was; report_json and grouping_on
        // find them in the arguments.
        std::function<void(ConvertOptions&)> set;
    };
    // An external pair is cut at its first '=' only: "docs/=Other=2" gives the prefix "docs/" and
    // the document "Other=2", and a lone "=" gives two empty parts. The depth 4294967295 is the
    // largest taken; one more is an error in ErrorTexts.
    const Case cases[] = {
        {"no argument", {}, [](ConvertOptions&) {}},
        {"crawl first", {"crawl", "a.htm"}, [](auto& o) { o.crawl = true; o.inputs = {"a.htm"}; }},
        {"crawl later is an input", {"a.htm", "crawl"}, [](auto& o) { o.inputs = {"a.htm", "crawl"}; }},
        {"info first", {"info", "doc.pdb", "-q"}, [](auto& o) { o.info = "doc.pdb"; o.quiet = true; }},
        {"info later is an input", {"a.htm", "info", "b"}, [](auto& o) { o.inputs = {"a.htm", "info", "b"}; }},
        {"info takes -V as its path", {"info", "-V"}, [](auto& o) { o.info = "-V"; }},
        {"lone dash and empty are inputs", {"-", ""}, [](auto& o) { o.inputs = {"-", ""}; }},
        {"Check is an input", {"Check", "page"}, [](auto& o) { o.inputs = {"Check", "page"}; }},
        {"format PalmDoc", {"--format", "PalmDoc"}, [](auto& o) { o.format = OutputFormat::Doc; }},
        {"format SDOC", {"-f", "SDOC"}, [](auto& o) { o.format = OutputFormat::Derev; }},
        {"format text", {"-f", "text"}, [](auto& o) { o.format = OutputFormat::Doc; }},
        {"charset 1252", {"--charset", "1252"}, [](auto& o) { o.charset = PageCharset::Cp1252; }},
        {"charset Latin1", {"-c", "Latin1"}, [](auto& o) { o.charset = PageCharset::Latin1; }},
        {"charset ISO-8859-1", {"-c", "ISO-8859-1"}, [](auto& o) { o.charset = PageCharset::Latin1; }},
        {"charset UTF-8", {"-c", "UTF-8"}, [](auto& o) { o.charset = PageCharset::Utf8; }},
        {"charset auto", {"-c", "utf8", "-c", "AUTO"}, [](auto& o) { o.charset = PageCharset::Auto; }},
        {"engine CSS", {"--engine", "CSS"}, [](auto& o) { o.engine_given = true; }},
        {"engine Legacy", {"--engine", "Legacy"}, [](auto& o) { o.engine_given = true; o.engine = Engine::Legacy; }},
        {"diagnostics JSON", {"--diagnostics", "JSON"}, [](auto& o) { o.json = true; }},
        {"diagnostics json then text", {"--diagnostics", "json", "--diagnostics", "Text"}, [](auto&) {}},
        {"report JSON", {"a", "--report", "JSON"}, [](auto& o) { o.inputs = {"a"}; }},
        {"depth +7", {"--depth", "+7"}, [](auto& o) { o.depth = 7; }},
        {"depth leading zeros", {"--depth", "007"}, [](auto& o) { o.depth = 7; }},
        {"depth largest", {"--depth", "4294967295"}, [](auto& o) { o.depth = 4294967295U; }},
        {"depth 0", {"--depth", "0"}, [](auto& o) { o.depth = 0; }},
        {"external cut at the first =", {"--external", "docs/=Other=2"},
         [](auto& o) { o.externals = {ExternalPair{"docs/", "Other=2"}}; }},
        {"external empty parts", {"--external", "=", "--external", "a=b"},
         [](auto& o) { o.externals = {ExternalPair{"", ""}, ExternalPair{"a", "b"}}; }},
        {"output twice", {"-o", "a.pdb", "--output", "b.pdb"}, [](auto& o) { o.output = "b.pdb"; }},
        {"output -q", {"-o", "-q"}, [](auto& o) { o.output = "-q"; }},
        {"title --no-group", {"a", "-t", "--no-group"}, [](auto& o) { o.inputs = {"a"}; o.title = "--no-group"; }},
        {"empty title", {"--title", ""}, [](auto& o) { o.title = ""; }},
        {"everything else",
         {"a.htm", "--exclude", "x", "b.htm", "--exclude", "RE::y", "--follow", "--export", "--force", "--show-urls",
          "--screenshot", "s.png", "--no-group", "--quiet"},
         [](auto& o) {
             // The inputs stand on both sides of an --exclude and its value, so the parse has to
             // go on collecting them after options.
             o.inputs = {"a.htm", "b.htm"};
             o.excludes = {"x", "RE::y"};
             o.follow = o.export_all = o.force = o.show_urls = o.quiet = true;
             o.screenshot = "s.png";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = quorbel::cli::parse_convert_options(c.args);
        // An assertion rather than an expectation, because the next line dereferences the result,
        // which is valid only on success. It also ends the test at the first row that fails here.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        // The pointer is null when the arguments were read as a help or version request, hence the
        // check before it is dereferenced.
        const ConvertOptions* options = std::get_if<ConvertOptions>(&*parsed);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(*options, expected(c.set));
    }
}

// The texts are compared whole, letter case included. An unknown format, charset or engine is
// quoted in lower case ("XML" comes back as 'xml'), but an unknown diagnostics word as it was
// typed ('Xml'). Option names are case-sensitive, a value joined to its option ("-oa.pdb",
// "--output=a.pdb") is not split off, and "--" has no special meaning.
TEST(ConvertOptions, ErrorTexts) {
    struct Case {
        Args args;
        std::string error;
    };
    const Case cases[] = {
        {{"info"}, "info needs the .pdb file to describe: quorbel-builder info <document.pdb>"},
        {{"a", "-o"}, "-o needs a value"},
        {{"a", "--exclude"}, "--exclude needs a value"},
        {{"--diagnostics"}, "--diagnostics needs a value"},
        {{"-x"}, "unknown option '-x'"},
        {{"--"}, "unknown option '--'"},
        {{"--output=a.pdb"}, "unknown option '--output=a.pdb'"},
        {{"-oa.pdb"}, "unknown option '-oa.pdb'"},
        {{"-Q"}, "unknown option '-Q'"},
        {{"--format", "XML"}, "unknown format 'xml' (use derev or doc)"},
        {{"-f", ""}, "unknown format '' (use derev or doc)"},
        {{"-c", "KOI8-R"}, "unknown charset 'koi8-r' (use auto, latin1, cp1252 or utf8)"},
        {{"--engine", "Gecko"}, "unknown engine 'gecko' (use legacy or css)"},
        {{"--diagnostics", "Xml"}, "unknown diagnostics format 'Xml' (use text or json)"},
        {{"--diagnostics", " json"}, "unknown diagnostics format ' json' (use text or json)"},
        {{"--report", "yaml"}, "unknown report format 'yaml' (use json)"},
        {{"--report", "jsonl"}, "unknown report format 'jsonl' (use json)"},
        {{"--depth", "4294967296"}, "--depth needs a whole number"},
        {{"--depth", "-1"}, "--depth needs a whole number"},
        {{"--depth", ""}, "--depth needs a whole number"},
        {{"--depth", "+"}, "--depth needs a whole number"},
        {{"--depth", "++1"}, "--depth needs a whole number"},
        {{"--depth", "1 "}, "--depth needs a whole number"},
        {{"--depth", "99999999999999999999999"}, "--depth needs a whole number"},
        {{"--external", "docs"}, "--external needs prefix=document"},
        // The first error wins, whatever follows it.
        {{"a.htm", "--bogus", "-h"}, "unknown option '--bogus'"},
        {{"-f", "xml", "--bogus"}, "unknown format 'xml' (use derev or doc)"},
        {{"--bogus", "-f", "xml"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto parsed = quorbel::cli::parse_convert_options(c.args);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// The arguments are read from left to right and the first request ends the reading: in "a --help
// --bogus" the unknown option is never reached, and "a -V -h" asks for the version. The order
// matters, as "--bogus -h" is an error in ErrorTexts. After a leading info, -h is still help,
// whereas -V there is taken as the path.
TEST(ConvertOptions, HelpAndVersionEndTheParse) {
    struct Case {
        Args args;
        PrintRequest request;
    };
    const Case cases[] = {
        {{"-h"}, PrintRequest::Help},
        {{"a", "--help", "--bogus"}, PrintRequest::Help},
        {{"info", "-h"}, PrintRequest::Help},
        {{"info", "--help"}, PrintRequest::Help},
        {{"a", "-V", "-h"}, PrintRequest::Version},
        {{"--version"}, PrintRequest::Version},
    };
    for (const Case& c : cases) {
        // back() needs at least one argument, so a row with an empty list cannot be added here as
        // it stands.
        SCOPED_TRACE(c.args.back());
        const auto parsed = quorbel::cli::parse_convert_options(c.args);
        ASSERT_TRUE(parsed.has_value());
        const PrintRequest* request = std::get_if<PrintRequest>(&*parsed);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(*request, c.request);
    }
}

// The word before the first ':' decides. RE or WC in any letter case leaves the value untouched,
// and any other value gets "WC::" in front: "rex:a" becomes "WC::rex:a", and ":x", whose word is
// empty, becomes "WC:::x". A bare "Re" also passes unchanged, which is why the option parse has to
// refuse it. Order and number of the values are kept.
TEST(ConvertOptions, ExcludePatterns) {
    const std::vector<std::string> values = {"RE:C:^a", "wc::*.gif", "Re", "ftp://x/*", "*.gif", "", "rex:a", ":x"};
    const std::vector<std::string> patterns = {"RE:C:^a",  "wc::*.gif", "Re",       "WC::ftp://x/*",
                                               "WC::*.gif", "WC::",      "WC::rex:a", "WC:::x"};
    EXPECT_EQ(quorbel::cli::exclude_patterns(values), patterns);
}

// A value that starts with a kind word needs two colons, one on each side of the options. Further
// colons belong to the pattern, so "re::a:b" is accepted, and so is "rex:a", since "rex" is no
// kind word.
TEST(ConvertOptions, AnExcludePatternTheProgramCannotUseIsAnOptionError) {
    // Opens with the quote that closes the value and stops just before the count of colons, so
    // each row supplies the start and the end of its message around it.
    const std::string forms =
        "': --exclude takes WC:{options}:{wildcard}, RE:{options}:{regular expression} or a wildcard alone, and this "
        "value has ";
    const struct {
        const char* value;
        std::string error;  // empty: accepted
    } cases[] = {
        {"RE:x", "bad pattern 'RE:x" + forms + "one ':' (with no option: RE::x)"},
        {"wc:*.gif", "bad pattern 'wc:*.gif" + forms + "one ':' (with no option: wc::*.gif)"},
        {"re:", "bad pattern 're:" + forms + "one ':' (with no option: re::)"},
        {"Re", "bad pattern 'Re" + forms + "no ':' (as a wildcard of these letters: WC::Re)"},
        {"RE::x", ""},
        {"WC:c:*.GIF", ""},
        {"re::a:b", ""},
        {"rex:a", ""},
        {"*.gif", ""},
        {"ftp://x/*", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto parsed = quorbel::cli::parse_convert_options({"a.htm", "--exclude", c.value});
        // An accepted value has no error to read, so the row must end before the lines that call
        // error().
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value());
            continue;
        }
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.error);
        // The code is looked up from the parse error alone, so a reworded message must still lead
        // code_of to E0003.
        EXPECT_EQ(quorbel::diag::code_of(parsed.error()), "E0003");
    }
}

// Letter case is ignored but the whole word must match: a trailing space or an extra letter, as in
// "jsonl", gives no value.
TEST(ConvertOptions, OutputFormatWords) {
    EXPECT_EQ(quorbel::cli::parse_output_format("TEXT"), TextOrJson::Text);
    EXPECT_EQ(quorbel::cli::parse_output_format("jSoN"), TextOrJson::Json);
    for (const char* word : {"", "json ", "jsonl", "txt"}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(quorbel::cli::parse_output_format(word).has_value());
    }
}

// The scan splits the arguments by position and reports no errors; an unknown option simply stands
// alone.
TEST(PreScans, OptionPairsByPositionOnly) {
    using P = std::vector<OptionPair>;
    // A leading info takes the next argument as its path, so --no-group is a value here and not a
    // switch. The closing -t has nothing after it and is paired with nullopt.
    EXPECT_EQ(quorbel::cli::option_pairs({"info", "--no-group", "-t"}),
              (P{{"info", "--no-group"}, {"-t", std::nullopt}}));
    // Here info is not first, so it pairs with nothing and "x" stands by itself, while -o still
    // takes "-q" as its value.
    EXPECT_EQ(quorbel::cli::option_pairs({"a", "info", "x", "--bogus", "-o", "-q"}),
              (P{{"a", std::nullopt}, {"info", std::nullopt}, {"x", std::nullopt}, {"--bogus", std::nullopt},
                 {"-o", "-q"}}));
}

// The last --diagnostics that has a value decides: json followed by the unknown xml gives false,
// but json followed by a bare --diagnostics stays true. A word used as another option's value does
// not count, so in "-t --diagnostics json" the title is "--diagnostics" and JSON stays off.
TEST(PreScans, JsonGroupAndReport) {
    struct Case {
        const char* name;
        Args args;
        bool json;
        // True unless --no-group stands as an option of its own; as a title or as the info path it
        // leaves grouping on.
        bool group;
        bool report;
    };
    const Case cases[] = {
        {"nothing", {"a"}, false, true, false},
        {"json", {"a", "--diagnostics", "JSON"}, true, true, false},
        {"json then text", {"--diagnostics", "json", "--diagnostics", "text"}, false, true, false},
        {"text then json", {"--diagnostics", "text", "--diagnostics", "json"}, true, true, false},
        {"json then unknown", {"--diagnostics", "json", "--diagnostics", "xml"}, false, true, false},
        {"json then no value", {"--diagnostics", "json", "--diagnostics"}, true, true, false},
        {"diagnostics as a title", {"-t", "--diagnostics", "json"}, false, true, false},
        {"check counts too", {"check", "--diagnostics", "json", "--no-group"}, true, false, false},
        {"no-group", {"a", "--no-group"}, false, false, false},
        {"no-group as a title", {"a", "-t", "--no-group"}, false, true, false},
        {"no-group as the info path", {"info", "--no-group"}, false, true, false},
        {"report JSON", {"a", "--report", "JSON"}, false, true, true},
        {"report yaml", {"a", "--report", "yaml"}, false, true, false},
        {"report without value", {"a", "--report"}, false, true, false},
        {"report as an output", {"-o", "--report", "json"}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Expectations rather than assertions, so one row reports on all three scans even when the
        // first of them differs.
        EXPECT_EQ(quorbel::cli::diagnostics_json(c.args), c.json);
        EXPECT_EQ(quorbel::cli::grouping_on(c.args), c.group);
        EXPECT_EQ(quorbel::cli::report_json(c.args), c.report);
    }
}
