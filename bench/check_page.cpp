// One page judged as the check session reads it: the page reader with the page checkers
// observing, then the vErazO notes and the markup checker, beside the same read without an
// observer, so that the observer's cost shows row against row; the markup checker alone over
// the recorded tokens; the whole judgement of the page by a session (`Session::judge_page`, its
// links noted in the book), and libxml2's HTML parser with its errors on, on the same bytes, the
// yardstick judging must not fall below. Generated HTML of 1 MB read as 8-bit bytes and, behind
// a UTF-8 mark, as 16-bit units, and of 4 MB as 8-bit bytes: the MB/s of 1 and 4 MB agree when
// the recording stays linear.
//
// The attribute checks: pages of 1 and 4 MB of tags that carry attributes of every value type,
// beside the same pages with their tags bare, judged whole by a session and by the attribute and
// value passes alone over the recorded tokens; the passes take a small share of the judging, and
// the MB/s of both sizes agree. One tag of 25,000 and of 100,000 attributes (each name given
// twice, through the table of lowered names) and a page of 12,500 and of 50,000 ids (the anchors
// table) stay linear too.
//
// The encoding checks: pages of 1 and 2 MB full of non-ASCII characters and references, read in
// 8 bits (valid UTF-8, so every character is an H0402 and the pre-pass reads the page whole),
// behind a UTF-8 mark, and behind a UTF-16 mark: the byte walk beside its yardstick (one
// utf8::is_valid pass for 8 bits, the C library's iconv(3) turning the bytes into UTF-16 for
// UTF-8), and the whole judgement of the page. The references alone: pages of 50,000 and
// 100,000 references read by the page reader with the encoding checker observing, beside the
// same read without an observer.
//
// The memory of the checks: a page of 100,000 and of 400,000 in-page links, of links to anchors
// the page lacks, of anchors and of table cells judged by a session; the most the heap held
// while the page was judged, per input byte, and what the book keeps after it for the end of
// the document (noted links, anchors), per link or anchor. Both sizes give the same figures
// when the memory grows with the page and no faster.
//
// The link book: a page of 20,000 and of 80,000 links (half to missing pages, a quarter to
// anchors of the page, a quarter to images of a temporary folder, some missing) taken into the
// book and judged at the end; the links per second of both sizes agree when both steps stay
// linear, and every target path is looked at on disk once.

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <iconv.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "conv/link/files.hpp"
#include "dom/dom.hpp"
#include "heap_count.hpp"
#include "lint/attrs.hpp"
#include "lint/checkers.hpp"
#include "lint/encoding_checker.hpp"
#include "lint/links.hpp"
#include "lint/session.hpp"
#include "lint/verazo.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/utf8.hpp"
#include "sample_page.hpp"

namespace {

namespace dom = quorbel::dom;
namespace lint = quorbel::lint;
namespace qf = quorbel_format;
using quorbel::bench::sample_page;

// Running text with characters beyond ASCII and an entity each section notes.
constexpr std::string_view WORD_1252 = "caf\xE9 &apos;quoted&apos; <span style=\"color: red\">na\xEFve</span>";
constexpr std::string_view WORD_UTF8 =
    "caf\xC3\xA9 &apos;quoted&apos; <span style=\"color: red\">na\xC3\xAFve \xE2\x98\xBA</span>";

enum Form : int { Eight1MB, Utf8Mark1MB, Eight4MB };

const std::string& page_of(int form) {
    static const std::string pages[] = {
        sample_page("", WORD_1252),
        "\xEF\xBB\xBF" + sample_page("", WORD_UTF8),
        sample_page("", WORD_1252, std::size_t{4} << 20),
    };
    return pages[form];
}

// The markup tokens of a page, recorded by one read.
std::unique_ptr<lint::HtmlChecker> read_markup(std::string_view page) {
    auto html = std::make_unique<lint::HtmlChecker>("page.htm");
    lint::EncodingChecker encoding("page.htm");
    lint::StyleRecorder style("page.htm");
    lint::LinkChecker links("page.htm");
    lint::VerazoNotes verazo("page.htm");
    lint::PageCheckers checkers(*html, encoding, style, links, verazo);
    if (!dom::parse_observed(qf::as_bytes(page), &checkers)) throw std::runtime_error("the page was not read");
    return html;
}

// libxml2's errors, counted and dropped.
void count_error(void* count, xmlErrorPtr) { ++*static_cast<std::uint64_t*>(count); }

// The diagnostics of `page` judged whole by `session`, as a conversion shows it the page; throws
// when the judgement failed (P0008) or, with `findings`, when it found nothing.
std::vector<lint::Diagnostic> judge(lint::session::Session& session, std::string_view page, bool findings = true) {
    constexpr std::string_view PAGE_URL = "file:///no-such-folder-of-the-benchmark/page.htm";
    quorbel::conv::ObservedPage shown;
    shown.outcome = quorbel::conv::PageOutcome::Html;
    shown.bytes = qf::as_bytes(page);
    shown.address = qf::as_bytes(PAGE_URL);
    session.judge_page(shown);
    std::vector<lint::Diagnostic> ready = session.take_ready();
    if ((findings && ready.empty()) || (!ready.empty() && ready.front().code == "P0008"))
        throw std::runtime_error("the page was not judged");
    return ready;
}

void BM_CheckPage(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const std::int64_t mode = state.range(1);
    const bool observed = mode == 1;
    const std::string& page = page_of(form);
    constexpr const char* MODES[] = {", no observer", ", page checkers, notes and markup", ", Session::judge_page",
                                     ", libxml2 htmlReadMemory", ", markup checker alone"};
    state.SetLabel(std::string(form == Eight1MB ? "1 MB, 8-bit" : form == Utf8Mark1MB ? "1 MB, 16-bit units" : "4 MB, 8-bit") +
                   MODES[mode]);
    std::size_t notes = 0;
    // The tokens the markup checker alone judges, recorded once.
    std::unique_ptr<lint::HtmlChecker> recorded;
    if (mode == 4) recorded = read_markup(page);
    std::uint64_t libxml2_errors = 0;
    if (mode == 3) xmlSetStructuredErrorFunc(&libxml2_errors, count_error);
    for (auto _ : state) {
        if (mode == 2) {
            lint::session::Session session;
            const std::vector<lint::Diagnostic> ready = judge(session, page);
            notes = ready.size();
            benchmark::DoNotOptimize(ready.data());
        } else if (mode == 4) {
            std::vector<lint::Diagnostic> list;
            recorded->check_page(list);
            notes = list.size();
            benchmark::DoNotOptimize(list.data());
        } else if (mode == 3) {
            // Errors on, gathered by a handler that only counts them.
            const htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr,
                                                  form == Utf8Mark1MB ? "UTF-8" : "windows-1252", HTML_PARSE_NONET);
            if (doc == nullptr) throw std::runtime_error("libxml2 read no document");
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        } else if (!observed) {
            auto tree = dom::parse_observed(qf::as_bytes(page), nullptr);
            if (!tree) throw std::runtime_error("the benchmark page was not read");
            benchmark::DoNotOptimize(tree->nodes.data());
        } else {
            lint::HtmlChecker html("page.htm");
            lint::EncodingChecker encoding("page.htm");
            lint::StyleRecorder style("page.htm");
            lint::LinkChecker links("page.htm");
            lint::VerazoNotes verazo("page.htm");
            lint::PageCheckers checkers(html, encoding, style, links, verazo);
            auto tree = dom::parse_observed(qf::as_bytes(page), &checkers);
            if (!tree || links.links.empty() || style.texts.empty()) throw std::runtime_error("the page was not read");
            std::vector<lint::Diagnostic> list;
            html.check_page(list);
            lint::verazo::notes(verazo, list);
            notes = list.size();
            benchmark::DoNotOptimize(list.data());
        }
        benchmark::ClobberMemory();
    }
    if (mode == 3) xmlSetStructuredErrorFunc(nullptr, nullptr);
    state.counters["notes"] = static_cast<double>(notes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_CheckPage)
    ->ArgsProduct({{Eight1MB, Utf8Mark1MB, Eight4MB}, {0, 1, 2, 3, 4}})
    ->ArgNames({"page", "mode"})
    ->Unit(benchmark::kMillisecond);

// Running text of non-ASCII characters and references, as UTF-8.
constexpr std::string_view ENCODED_LINE =
    "caf\xC3\xA9 na\xC3\xAFve &#150; &foo; \xE2\x82\xAC 5 &amp x &#129; \xF0\x9F\x98\x80 Stra\xC3\x9F" "e &eacute;\r\n";

enum EncodedForm : int { EightBit, Utf8Marked, Utf16Marked };

// UTF-8 text as UTF-16 little-endian bytes.
std::string utf16le(std::string_view utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto d = qf::utf8::decode_one(utf8, at);
        at += d.length;
        const auto unit = [&out](std::uint32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        };
        if (d.value >= 0x10000) {
            unit(0xD800 + ((d.value - 0x10000) >> 10));
            unit(0xDC00 + ((d.value - 0x10000) & 0x3FF));
        } else {
            unit(d.value);
        }
    }
    return out;
}

std::string encoded_page(int form, std::size_t megabytes) {
    std::string text;
    while (text.size() < (megabytes << 20)) text += ENCODED_LINE;
    if (form == Utf8Marked) return "\xEF\xBB\xBF" + text;
    if (form == Utf16Marked) return "\xFF\xFE" + utf16le(text);
    return text;
}

void BM_PageBytes(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const auto megabytes = static_cast<std::size_t>(state.range(1));
    const std::int64_t mode = state.range(2);
    const std::string page = encoded_page(form, megabytes);
    constexpr const char* FORMS[] = {"8-bit", "UTF-8", "UTF-16"};
    constexpr const char* MODES[] = {", byte walk", ", yardstick", ", Session::judge_page"};
    state.SetLabel(std::to_string(megabytes) + " MB, " + FORMS[form] + MODES[mode]);
    const quorbel::dom::CharsetMib charset = form == EightBit ? 0 : form == Utf8Marked ? 106 : 1014;
    if (mode == 1 && form == Utf16Marked) {
        state.SkipWithError("no yardstick for UTF-16");
        return;
    }
    const iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::u16string units;
    std::size_t found = 0;
    for (auto _ : state) {
        if (mode == 0) {
            lint::EncodingChecker checker("page.htm");
            checker.check_bytes(qf::as_bytes(page), charset, lint::MetaNote::None);
            const std::vector<lint::Diagnostic> list = checker.take_merged();
            found = list.size();
            benchmark::DoNotOptimize(list.data());
        } else if (mode == 1 && form == EightBit) {
            benchmark::DoNotOptimize(qf::utf8::is_valid(page));
        } else if (mode == 1) {
            units.assign(page.size(), u'\0');
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char* in = const_cast<char*>(page.data()) + 3;
            std::size_t in_left = page.size() - 3;
            char* o = reinterpret_cast<char*>(units.data());
            std::size_t out_left = units.size() * sizeof(char16_t);
            if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1)) {
                state.SkipWithError("iconv refused the page");
                break;
            }
            benchmark::DoNotOptimize(o);
        } else {
            lint::session::Session session;
            const std::vector<lint::Diagnostic> ready = judge(session, page, false);
            found = ready.size();
            benchmark::DoNotOptimize(ready.data());
        }
        benchmark::ClobberMemory();
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    state.counters["diagnostics"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_PageBytes)
    ->ArgsProduct({{EightBit, Utf8Marked, Utf16Marked}, {1, 2}, {0, 1, 2}})
    ->ArgNames({"page", "MB", "mode"})
    ->Unit(benchmark::kMillisecond);

// A page of `count` references of every kind, one per line.
std::string reference_page(int count) {
    constexpr std::string_view REFERENCES[] = {"&amp;", "&foo;", "&#150;", "&#x41;", "&amp x", "&#129;", "&Amp;",
                                               "&#233", "&eacute;", "&#0;"};
    std::string page = "<p title=\"&amp a\">";
    for (int i = 0; i < count; ++i) {
        page += REFERENCES[static_cast<std::size_t>(i) % std::size(REFERENCES)];
        page += " word\n";
    }
    return page;
}

void BM_PageReferences(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool observed = state.range(1) == 1;
    const std::string page = reference_page(count);
    state.SetLabel(observed ? "encoding checker observing" : "no observer");
    std::size_t found = 0;
    for (auto _ : state) {
        lint::EncodingChecker checker("page.htm");
        auto tree = quorbel::dom::parse_observed(qf::as_bytes(page), observed ? &checker : nullptr);
        if (!tree) throw std::runtime_error("the reference page was not read");
        found = checker.diagnostics().size();
        benchmark::DoNotOptimize(checker.diagnostics().data());
        benchmark::ClobberMemory();
    }
    state.counters["diagnostics"] = static_cast<double>(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_PageReferences)
    ->ArgsProduct({{50000, 100000}, {0, 1}})
    ->ArgNames({"references", "observed"})
    ->Unit(benchmark::kMillisecond);

// The images of the link page: IMAGES names, the first half of them PNG files in the folder.
constexpr int IMAGES = 64;

// A temporary folder with the images, and a page of `count` links in it, read once.
struct LinkSite {
    std::filesystem::path folder;
    std::string page_url;
    std::string page;
    std::unique_ptr<lint::LinkChecker> links = std::make_unique<lint::LinkChecker>("page.htm");

    explicit LinkSite(int count) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-links-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < IMAGES / 2; ++i) {
            std::ofstream(folder / ("img" + std::to_string(i) + ".png"), std::ios::binary) << "\x89PNG\r\n\x1A\n";
        }
        auto url = quorbel::conv::link::source_url((folder / "page.htm").string());
        if (!url) throw std::runtime_error("no URL for the link page");
        page_url = *url;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 4) {
                case 0: page += "<a href=\"missing" + n + ".htm\">a</a>\n"; break;
                case 1: page += "<area href=\"missing" + n + ".htm\">\n"; break;
                case 2: page += "<p id=a" + std::to_string(i / 8) + "><a href=\"#a" + n + "\">to an anchor</a>\n"; break;
                default: page += "<img src=\"img" + std::to_string((i / 4) % IMAGES) + ".png\">\n"; break;
            }
        }
        lint::HtmlChecker html("page.htm");
        lint::EncodingChecker encoding("page.htm");
        lint::StyleRecorder style("page.htm");
        lint::VerazoNotes verazo("page.htm");
        lint::PageCheckers checkers(html, encoding, style, *links, verazo);
        if (!dom::parse_observed(qf::as_bytes(page), &checkers) || links->links.size() != static_cast<std::size_t>(count)) {
            throw std::runtime_error("the link page was not read");
        }
    }
    LinkSite(const LinkSite&) = delete;
    LinkSite& operator=(const LinkSite&) = delete;
    ~LinkSite() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_LinkBook(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const LinkSite site(count);
    // The page's path once, each `a` and `area` target once, each missing image once, each PNG's
    // metadata and head once.
    const std::uint64_t expected_looks = 1 + 2 * static_cast<std::uint64_t>(count / 4) + IMAGES / 2 + IMAGES;
    std::size_t judged = 0;
    for (auto _ : state) {
        lint::session::Session session;
        const std::uint32_t index =
            session.book().enter_page(session.probes(), site.page_url, "page.htm",
                                      quorbel::conv::PageOutcome::Html);
        std::vector<lint::Diagnostic> malformed;
        lint::links::note_links(session, *site.links, site.page_url, index, malformed);
        lint::links::Book::judge(session);
        judged = session.take_ready().size();
        if (session.probes().disk_looks != expected_looks) {
            state.SkipWithError("a target path was looked at more than once");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["diagnostics"] = static_cast<double>(judged);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
// Pages built to be hard on the markup checker, at two sizes (the second 4 times the first):
// list items directly in the body, each refused and opened on the one before; deprecated
// elements under the Strict DTD, each refused by the DTD and nested in the one before; one tag
// of many attributes, each given twice; elements overlapping their neighbours. The MB/s of both
// sizes agree when the checks stay linear.
enum Hostile : int { ListItems, StrictFonts, Attributes, Overlaps };

std::string hostile_page(int kind, int count) {
    std::string page;
    switch (kind) {
        case ListItems:
            page = "<body>";
            for (int i = 0; i < count; ++i) page += "<li>item\n";
            break;
        case StrictFonts:
            page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>";
            for (int i = 0; i < count; ++i) page += "<font size=2>text\n";
            break;
        case Attributes:
            page = "<p";
            for (int i = 0; i < count; ++i) page += " a" + std::to_string(i % (count / 2 + 1)) + "=v";
            page += ">x";
            break;
        default:
            for (int i = 0; i < count; ++i) page += "<b><i>x</b></i>\n";
            break;
    }
    return page;
}

void BM_CheckPageHostile(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string page = hostile_page(kind, count);
    constexpr const char* KINDS[] = {"li in body", "font under Strict", "attributes given twice", "overlaps"};
    state.SetLabel(KINDS[kind]);
    const std::unique_ptr<lint::HtmlChecker> recorded = read_markup(page);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<lint::Diagnostic> list;
        recorded->check_page(list);
        found = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["diagnostics"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_CheckPageHostile)
    ->ArgsProduct({{ListItems, StrictFonts, Attributes, Overlaps}, {20000, 80000}})
    ->ArgNames({"page", "count"})
    ->Unit(benchmark::kMillisecond);

// A page of about `size` bytes whose tags carry attributes of every value type (some of them
// wrong), or the same tags bare.
std::string attribute_page(bool with_attributes, std::size_t size) {
    std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head><title>t</title>"
                       "</head>\n<body>\n";
    for (std::size_t n = 0; page.size() < size; ++n) {
        const std::string id = std::to_string(n);
        if (with_attributes) {
            page += "<div id=\"s" + id + "\" class=\"section\" align=\"left\" dir=\"ltr\"><a name=\"a" + id +
                    "\" href=\"#s" + id + "\" shape=\"rect\" tabindex=\"1\">link</a>\n"
                    "<table width=\"100%\" border=\"1\" cellpadding=\"2\" cellspacing=\"0\" frame=\"box\" "
                    "rules=\"all\" bgcolor=\"#fff\"><tr valign=\"top\"><th id=\"h" + id + "\" scope=\"col\">h</th>"
                    "<td headers=\"h" + id + " x1\" colspan=\"2\" nowrap width=\"100px\" valign=\"center\" "
                    "bgcolor=\"Silver\">cell</td></tr></table>\n"
                    "<img src=\"p.png\" alt=\"p\" width=\"100\" height=\"50%\" hspace=\"2\" vspace=\"x\" "
                    "align=\"middle\"><hr size=\"3\" noshade=\"noshade\">\n"
                    "<form action=\"x\" method=\"post\"><label for=\"i" + id + "\">l</label><input id=\"i" + id +
                    "\" type=\"checkbox\" checked=\"true\" maxlength=\"10\" size=\"3\"><select size=\"2\" "
                    "multiple><option selected>o</option></select></form>\n"
                    "<ol type=\"1\" start=\"3\" compact><li value=\"4\" type=\"disc\">i</li></ol><font color=\"red\" "
                    "size=\"+1\">f</font><br clear=\"all\"></div>\n";
        } else {
            page += "<div><a>link</a>\n<table><tr><th>h</th><td>cell</td></tr></table>\n<img><hr>\n"
                    "<form><label>l</label><input><select><option>o</option></select></form>\n"
                    "<ol><li>i</li></ol><font>f</font><br></div>\n";
        }
    }
    page += "</body></html>\n";
    return page;
}

enum AttributeForm : int { Attributes1MB, Attributes4MB, Bare1MB, Bare4MB };

void BM_AttributeChecks(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const bool passes_alone = state.range(1) == 1;
    const std::string page = attribute_page(form == Attributes1MB || form == Attributes4MB,
                                            (form == Attributes1MB || form == Bare1MB ? std::size_t{1} : 4) << 20);
    constexpr const char* FORMS[] = {"1 MB of attributes", "4 MB of attributes", "1 MB bare", "4 MB bare"};
    state.SetLabel(std::string(FORMS[form]) + (passes_alone ? ", attribute and value passes" : ", Session::judge_page"));
    const std::unique_ptr<lint::HtmlChecker> recorded = read_markup(page);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<lint::Diagnostic> list;
        if (passes_alone) {
            lint::attrs::attribute_pass(*recorded, list);
            lint::attrs::value_pass(*recorded, list);
        } else {
            lint::session::Session session;
            list = judge(session, page);
        }
        found = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["diagnostics"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_AttributeChecks)
    ->ArgsProduct({{Attributes1MB, Attributes4MB, Bare1MB, Bare4MB}, {0, 1}})
    ->ArgNames({"page", "passes"})
    ->Unit(benchmark::kMillisecond);

// One tag of `count` attributes, each name given twice (known and unknown names mixed), or a
// page of `count` elements with ids, a quarter of them given before.
std::string attribute_hostile_page(bool one_tag, int count) {
    std::string page;
    if (one_tag) {
        page = "<td";
        for (int i = 0; i < count; ++i) {
            page += (i % 4 == 0 ? " width=" : " a") + std::to_string(i % (count / 2 + 1)) + "=v";
        }
        page += ">x";
    } else {
        for (int i = 0; i < count; ++i) page += "<p id=\"Id" + std::to_string(i % 4 == 0 ? i / 2 : i) + "\">x\n";
    }
    return page;
}

void BM_AttributeChecksHostile(benchmark::State& state) {
    const bool one_tag = state.range(0) == 0;
    const int count = static_cast<int>(state.range(1));
    const std::string page = attribute_hostile_page(one_tag, count);
    state.SetLabel(one_tag ? "one tag, each attribute twice" : "ids, a quarter given before");
    const std::unique_ptr<lint::HtmlChecker> recorded = read_markup(page);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<lint::Diagnostic> list;
        lint::attrs::attribute_pass(*recorded, list);
        lint::attrs::value_pass(*recorded, list);
        found = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["diagnostics"] = static_cast<double>(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_AttributeChecksHostile)
    ->Args({0, 25000})
    ->Args({0, 100000})
    ->Args({1, 12500})
    ->Args({1, 50000})
    ->ArgNames({"page", "count"})
    ->Unit(benchmark::kMillisecond);

enum MemoryShape : int { InPageLinks, MissingAnchors, Anchors, TableCells };

std::string memory_page(int shape, int count) {
    std::string page = "<html><head><title>t</title></head><body>\n";
    if (shape == InPageLinks) page += "<a name=\"a\">x</a>\n";
    if (shape == TableCells) page += "<table>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (shape) {
            case InPageLinks: page += "<a href=\"#a\">x</a>\n"; break;
            case MissingAnchors: page += "<a href=\"#m" + n + "\">x</a>\n"; break;
            case Anchors: page += "<a name=\"a" + n + "\">x</a>\n"; break;
            default:
                if (i % 10 == 0) page += "<tr>";
                page += "<td>x</td>";
                if (i % 10 == 9) page += "</tr>\n";
                break;
        }
    }
    if (shape == TableCells) page += "</table>\n";
    return page + "</body></html>\n";
}

void BM_CheckMemory(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    constexpr const char* SHAPES[] = {"in-page links", "links to missing anchors", "anchors", "table cells"};
    state.SetLabel(SHAPES[shape]);
    const std::string page = memory_page(shape, count);
    std::size_t peak = 0;
    std::size_t book = 0;
    for (auto _ : state) {
        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        {
            lint::session::Session session;
            const std::vector<lint::Diagnostic> ready = judge(session, page);
            benchmark::DoNotOptimize(ready.data());
            peak = bench::heap_peak() - before;
            // What the book keeps for the end of the document: its noted links and anchors.
            const std::size_t with_book = bench::heap_in_use();
            {
                const lint::links::NotedLinks noted = std::exchange(session.book().noted, {});
                const auto anchors = std::exchange(session.book().anchors, {});
            }
            book = with_book - bench::heap_in_use();
        }
    }
    state.counters["peak_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(page.size());
    state.counters["book_per_unit"] = static_cast<double>(book) / count;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_CheckMemory)
    ->ArgsProduct({{InPageLinks, MissingAnchors, Anchors, TableCells}, {100000, 400000}})
    ->ArgNames({"shape", "count"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_LinkBook)->Arg(20000)->Arg(80000)->ArgName("links")->Unit(benchmark::kMillisecond);

}  // namespace
