// A space that the end of a page's body trims, after runs, links or anchors were recorded at
// its end: the page converts as if the space had never been written, and every document the
// css engine writes reads back without a read error.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "conv/out/convert.hpp"
#include "conv/sink.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/page.hpp"
#include "quorbel_format/read/tables.hpp"
#include "report.hpp"
#include "support/build_paths.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
using quorbel::ConversionRequest;
using quorbel::test::error_of;
using quorbel::test::TempDir;

// A document written by the css engine from pages p1.html, p2.html ... of a folder, or the
// engine's refusal.
struct TrailWritten {
    std::string error = "ok";
    qf::Bytes bytes;
};

TrailWritten trail_convert(const TempDir& dir, const std::vector<std::string>& pages, std::uint32_t depth = 0) {
    ConversionRequest request;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string name = "p" + std::to_string(i + 1) + ".html";
        dir.write(name, pages[i]);
        if (depth == 0 || i == 0) request.sources.push_back((dir / name).native());
    }
    request.depth = depth;
    bool text_page = false;
    quorbel::conv::RefusalPlace place;
    quorbel::conv::NullSink sink;
    auto result = out::convert_to_pdb(request, text_page, place, sink);
    TrailWritten written;
    written.error = error_of(result);
    if (result) written.bytes = std::move(result->bytes);
    return written;
}

// The read errors of a written document, as `--report json` lists them.
std::vector<std::string> trail_read_errors(const qf::Bytes& bytes) {
    const auto report = quorbel::report::of(bytes);
    if (!report) return {"unreadable: " + report.error()};
    return report->read_errors;
}

// What the document's runs, pages, links and anchors say: "key=value" rows of the paragraph
// runs (section 2) and of the character runs (section 3), every row, past the text as well.
std::string trail_rows(const qf::Document& doc, std::size_t section) {
    const auto rows = qf::reader::section_rows(doc, section, 0, 0xFFFFFFFFu);
    if (!rows) return qf::to_text(rows.error());
    std::string text;
    for (const qf::SectionRow& row : *rows) {
        if (!text.empty()) text += ' ';
        text += std::to_string(row.key) + "=" + std::to_string(row.value);
    }
    return text;
}

std::string trail_summary(const qf::Bytes& bytes) {
    auto doc = qf::read(bytes);
    if (!doc) return qf::to_text(doc.error());
    const std::uint32_t length = doc->fields().text_length;
    std::string text = "text " + std::to_string(length) + "; paragraph runs " + trail_rows(*doc, 2) +
                       "; character runs " + trail_rows(*doc, 3) + "; pages";
    const auto starts = qf::reader::page_starts(*doc);
    if (!starts) return text + " " + qf::to_text(starts.error());
    for (std::uint32_t i = 0; i < starts->size(); ++i) {
        const auto page = qf::reader::page(*doc, i);
        if (!page) return text + " " + qf::to_text(page.error());
        text += " [" + std::to_string(page->start) + "," + std::to_string(page->end) + ")";
        for (const qf::PageLink& link : page->links)
            text += " link " + std::to_string(link.start) + "-" + std::to_string(link.end);
        for (const qf::PageAnchor& anchor : page->anchors) text += " anchor " + std::to_string(anchor.position);
    }
    return text;
}

std::vector<std::string> repeated(std::string_view page, std::size_t count) {
    return std::vector<std::string>(count, std::string(page));
}

}  // namespace

// The three documents of the fault: each page's last run ended after a space the end of its
// body trimmed, and the run list stopped growing. The text of each page ends outside a block,
// so each page but the last ends its line with a LF in the formats of its last text.
TEST(TrailingSpace, TheRunsOfTheFaultsDocuments) {
    TempDir dir;
    const struct {
        const char* name;
        std::vector<std::string> pages;
        std::uint32_t depth;
        const char* summary;
    } cases[] = {
        {"<b>t </b> on three pages", repeated("<b>t </b>", 3), 0,
         "text 5; paragraph runs 0=0; character runs 0=1; pages [0,2) [2,4) [4,5)"},
        {"<p><b>b</p>t and a line feed on three pages", repeated("<p><b>b</p>t\n", 3), 0,
         "text 11; paragraph runs 0=1 2=0 4=1 6=0 8=1 10=0; character runs 0=1; pages [0,4) [4,8) [8,11)"},
        {"a followed site of five pages <p><b>bold</p>...",
         {"<p><b>bold</p><a href=\"p2.html\">two</a>\n", "<p><b>bold</p><a href=\"p3.html\">three</a>\n",
          "<p><b>bold</p><a href=\"p4.html\">four</a>\n", "<p><b>bold</p><a href=\"p5.html\">five</a>\n",
          "<p><b>bold</p>end\n"},
         99,
         "text 48; paragraph runs 0=1 5=0 9=1 14=0 20=1 25=0 30=1 35=0 40=1 45=0; character runs 0=1 5=2 9=1 14=2 20=1 "
         "25=2 30=1 35=2 40=1; pages [0,9) link 5-8 [9,20) link 14-19 anchor 9 [20,30) link 25-29 anchor 20 [30,40) "
         "link 35-39 anchor 30 [40,48) anchor 40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrailWritten written = trail_convert(dir, c.pages, c.depth);
        ASSERT_EQ(written.error, "ok");
        EXPECT_EQ(trail_read_errors(written.bytes), std::vector<std::string>{});
        EXPECT_EQ(trail_summary(written.bytes), c.summary);
    }
}

// A page with a trailing blank at the end of its body converts as the same page without it:
// the same text, runs, pages, links and anchors, on one page and across pages.
TEST(TrailingSpace, ATrimmedSpaceLeavesWhatThePageWithoutItGets) {
    TempDir dir;
    const struct {
        const char* with_space;
        const char* without;
    } cases[] = {
        {"<b>t </b>", "<b>t</b>"},
        {"<b><i>t </i></b>", "<b><i>t</i></b>"},
        {"<p><b>b</p>t\n", "<p><b>b</p>t"},
        {"t<b> </b>", "t<b></b>"},
        {"t<b> </b><i> </i>", "t<b></b><i></i>"},
        {"<b>t </b><i>u </i>", "<b>t </b><i>u</i>"},
        {"<span style=\"color:red\">t\t</span>", "<span style=\"color:red\">t</span>"},
        {"<a href=\"p1.html\">t </a>", "<a href=\"p1.html\">t</a>"},
        {"t<a href=\"p1.html\"> </a>", "t<a href=\"p1.html\"></a>"},
        {"<a href=\"p1.html\"><b>t </b></a>", "<a href=\"p1.html\"><b>t</b></a>"},
        {"t <a name=\"x\"></a><a href=\"#x\">u </a>", "t <a name=\"x\"></a><a href=\"#x\">u</a>"},
        {"<a href=\"#x\">t </a><a name=\"x\"></a>", "<a href=\"#x\">t</a><a name=\"x\"></a>"},
        {"<a href=\"#x\">t</a> <b id=\"x\"></b>", "<a href=\"#x\">t</a><b id=\"x\"></b>"},
    };
    for (const auto& c : cases) {
        for (const std::size_t pages : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.with_space) + " on " + std::to_string(pages) + " pages");
            const TrailWritten with_space = trail_convert(dir, repeated(c.with_space, pages));
            const TrailWritten without = trail_convert(dir, repeated(c.without, pages));
            EXPECT_EQ(with_space.error, "ok");
            EXPECT_EQ(without.error, "ok");
            if (with_space.error != "ok" || without.error != "ok") continue;
            EXPECT_EQ(trail_read_errors(with_space.bytes), std::vector<std::string>{});
            EXPECT_EQ(trail_summary(with_space.bytes), trail_summary(without.bytes));
        }
    }
}

// Every document the css engine writes from pages of inline elements with trailing blanks, and
// from the seeds of the page fuzz targets, reads back without a read error: pages of one shape
// on 1, 2, 3 and 5 pages, in 8 bits, UTF-8 and UTF-16.
TEST(TrailingSpace, EveryWrittenDocumentReadsBackClean) {
    TempDir dir;
    const char* const shapes[] = {
        "<b>t </b>",
        "<p><b>b</p>t\n",
        "t<b> </b>",
        "<b>t </b><i>u </i>",
        "<b><i>t </i></b> ",
        "<big>t </big><small>u\n</small>",
        "<tt>t </tt><b>x</b>",
        "<font size=5>t </font>",
        "<span style=\"font-size:20pt\">t </span>",
        "<b>t&nbsp; </b>",
        "<a href=\"#x\">t </a>",
        "<a href=\"p1.html\">t </a>",
        "t<a href=\"p1.html\"> </a>",
        "t <a name=\"x\"></a>",
        "t<a name=\"x\"> </a><a href=\"#x\">x</a>",
        "<a name=\"y\">t </a>",
        "t <b id=\"z\"></b>",
        "<div><b>t </b></div><b>u </b>",
        "<p style=\"margin-bottom:2em\"><b>t </b></p><b>u </b>",
        "<p style=\"margin-top:1em\">a</p><i>t </i>",
        "<ul><li><b>t </b></ul><b>u </b>",
        "<table><tr><td><b>t </b></td></tr></table><b>u </b>",
        "<table><tr><td style=\"white-space:pre\"><b>t \n</b></td></tr></table>",
        "<table><tr><th style=\"white-space:pre\"><b>t </b></th><td><pre><i>u \n</i></pre></td></tr></table> ",
        "<pre><b>t </b></pre><b>u </b>",
        "<b>t </b><img src=\"none.png\"> ",
        "<b>t </b><br><b>u </b>",
    };
    const std::string heads[] = {
        "",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
    };
    for (const char* shape : shapes) {
        for (const std::string& head : heads) {
            for (const std::size_t pages : {1u, 2u, 3u, 5u}) {
                SCOPED_TRACE(std::string(shape) + " with the head " + head + " on " + std::to_string(pages) + " pages");
                const TrailWritten written = trail_convert(dir, repeated(head + shape, pages));
                EXPECT_EQ(written.error, "ok");
                if (written.error != "ok") continue;
                EXPECT_EQ(trail_read_errors(written.bytes), std::vector<std::string>{});
            }
        }
        // The same page in UTF-16 (little-endian, with its byte-order mark).
        std::string wide = "\xFF\xFE";
        for (const char* p = shape; *p != '\0'; ++p) {
            wide += *p;
            wide += '\0';
        }
        SCOPED_TRACE(std::string(shape) + " in UTF-16");
        const TrailWritten written = trail_convert(dir, repeated(wide, 3));
        if (written.error != "ok") continue;  // a refusal writes nothing
        EXPECT_EQ(trail_read_errors(written.bytes), std::vector<std::string>{});
    }

    const fs::path seeds = quorbel::test::source_dir() / "tests" / "data" / "fuzz";
    for (const char* folder : {"page_convert", "page_decode", "page_tree", "html_lexer", "legacy_html", "page_style",
                               "page_checkers", "markup_check", "page_encoding", "init_page", "legacy_write",
                               "text_decode", "code_page_decode"}) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(seeds / folder)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string page = quorbel::test::read_file(file);
            for (const std::size_t pages : {1u, 3u}) {
                SCOPED_TRACE(file.string() + " on " + std::to_string(pages) + " pages");
                const TrailWritten written = trail_convert(dir, repeated(page, pages));
                if (written.error != "ok") continue;  // a refusal writes nothing
                EXPECT_EQ(trail_read_errors(written.bytes), std::vector<std::string>{});
            }
        }
    }
}
