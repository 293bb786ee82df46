// What a browser shows of a page reaches the document on both engines: every character of the
// text of the page's body appears in the text read back from the document, in its order.
//
// "What a browser shows" is read by the css engine's page reader, which builds its tree as
// browsers do: the text under the body, wherever the page's tags put it (text before a stray
// <body>, text of a head never closed, captions); titles, style sheets and scripts are kept
// out of the body by the reader. White space and controls are not compared (each engine lays
// them out its own way), ASCII letters compare without their case (a style may change it),
// U+FFFD compares as "?" and a run of "?" as one (a broken sequence is one mark or one a byte),
// and the text read back may hold more (list numbers, an image's alternative text). A page the css
// engine refuses is left out of that engine's comparison. No page here holds a character the
// document's charset lacks: without --charset both engines choose one that holds the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dom/dom.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/read/charset.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/utf8.hpp"
#include "support/build_paths.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"
#include "text.hpp"

namespace fs = std::filesystem;
namespace qf = quorbel_format;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

// A character as it is compared, or none for one that is not compared.
std::optional<char32_t> compared_char(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || quorbel::text::is_white_space(c)) return std::nullopt;
    if (c == 0xFFFD) return U'?';
    if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');  // a style may change letter case
    return c;
}

// A run of "?" compares as one: the engines may write one mark for each byte of a broken
// sequence, or one for the sequence.
void put_compared(std::u32string& out, char32_t c) {
    const auto kept = compared_char(c);
    if (kept && !(*kept == U'?' && !out.empty() && out.back() == U'?')) out += *kept;
}

// The characters of the body of a page as the css engine's reader builds it, or none when the
// reader refuses the page. 8-bit text is windows-1252, as every reader of pages takes it; wide
// text joins its surrogate pairs.
std::optional<std::u32string> body_text(std::string page) {
    // A browser drops a NUL of the body's text, which this reader reads as "?": it is read as a
    // blank, which is not compared (a UTF-16 page aside, whose bytes are units).
    if (!page.starts_with("\xFE\xFF") && !page.starts_with("\xFF\xFE")) {
        std::replace(page.begin(), page.end(), '\0', ' ');
    }
    auto tree = quorbel::dom::parse_observed(qf::as_bytes(page), nullptr);
    if (!tree) return std::nullopt;
    const quorbel::dom::Builder& b = *tree;
    std::u32string out;
    std::vector<std::uint32_t> stack{quorbel::dom::HEAD_BODY};
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        const quorbel::dom::Node& n = b.at(node);
        if (n.payload.tag == quorbel::dom::TEXT_8BIT) {
            for (const std::uint8_t c : b.chars_8bit(node)) {
                // The css engine writes the bytes 0x80-0x9F of an 8-bit page into a UTF-8
                // document as the controls of their value, so they are not compared.
                if (c < 0x80 || c > 0x9F) put_compared(out, qf::mbcs::page_char(c));
            }
        } else if (n.payload.tag == quorbel::dom::TEXT_WIDE) {
            const auto units = b.chars_wide(node);
            for (std::size_t i = 0; i < units.size(); ++i) {
                char32_t c = units[i];
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                    units[i + 1] <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
                } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
                    c = 0xFFFD;
                }
                put_compared(out, c);
            }
        }
        // Children last to first, so that the first is taken next.
        for (std::uint32_t child = n.last_child; child != quorbel::dom::NONE; child = b.at(child).previous_sibling) {
            stack.push_back(child);
        }
    }
    return out;
}

// The whole text of a written document, read in its charset as a reader reads it (a document
// that names no charset, or windows-1252, in windows-1252).
std::string document_utf8(const fs::path& pdb) {
    const std::string file = quorbel::test::read_file(pdb);
    auto document = qf::read(qf::Bytes(file.begin(), file.end()));
    EXPECT_TRUE(document.has_value()) << pdb;
    if (!document) return {};
    const qf::DocumentFields& fields = document->fields();
    qf::Bytes bytes;
    EXPECT_TRUE(qf::reader::text_range(*document, 0, fields.text_length, bytes).has_value()) << pdb;
    return qf::mbcs::decode_text(qf::reader::charset_class(fields.text_flags, fields.charset_mib), bytes);
}

// The same as compared.
std::u32string read_back(const fs::path& pdb) {
    const std::string text = document_utf8(pdb);
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto one = qf::utf8::decode_one(text, at);
        at += one.length;
        put_compared(out, one.valid ? one.value : 0xFFFD);
    }
    return out;
}

// The characters of `expected` that a longest common subsequence with `got` leaves out, in
// their order: empty when `got` holds all of `expected` in order. Pages are small: the table is
// the two lengths' product.
std::u32string lost_characters(const std::u32string& expected, const std::u32string& got) {
    const std::size_t n = expected.size();
    const std::size_t m = got.size();
    const auto same = [&](std::size_t i, std::size_t j) { return expected[i] == got[j]; };
    // common[i][j]: the longest common subsequence of expected[i..] and got[j..].
    std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return common[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::u32string lost;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n) {
        if (j < m && same(i, j) && at(i, j) == at(i + 1, j + 1) + 1) {
            ++i;
            ++j;
        } else if (j < m && at(i, j + 1) >= at(i + 1, j)) {
            ++j;
        } else {
            lost += expected[i++];
        }
    }
    return lost;
}

std::string u32_utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) qf::mbcs::append_utf8(out, c);
    return out;
}

// Pages written for the constructs a reader may lose text at, each with a word in every place.
const std::vector<std::pair<std::string, std::string>> TEXT_PAGES = {
    {"before_body.html", "<title>t</title><p>before</p><body><p>in</p>"},
    {"html_before_body.html", "<html><p>before</p><body><p>in</p>"},
    {"loose_before_body.html", "<html>loose <b>bold</b><body>in"},
    {"head_not_closed.html", "<html><head><title>T</title><meta name=a content=b><h1>Heading</h1><p>text"},
    {"head_then_body.html",
     "<html><head><title>T</title><style>p{color:red}</style><script>var a;</script></head>\n"
     "<body><p>one</p><p>two</p></body></html>"},
    {"caption.html", "<table><caption>Cap</caption><tr><td>1</td><td>2</td></tr></table><p>after</p>"},
    {"references.html", "<p>a&#xD800;b&#0;c&#x263A;d&amp;e&#xD83D;&#xDE00;f</p>"},
    {"utf8_cut.html", "<meta http-equiv=Content-Type content='text/html; charset=utf-8'><body><p>Caf\xC3\xA9 \xE2\x82"},
    {"sjis_cut.html",
     "<meta http-equiv=Content-Type content='text/html; charset=Shift_JIS'><body><p>\x93\xFA\x96\x7B \x82"},
    {"lists_and_pre.html", "<ul><li>one<li>two</ul><pre>a\n  b</pre><dl><dt>t<dd>d</dl>"},
};

}  // namespace

TEST(PageText, EveryCharacterABrowserShowsReachesTheDocument) {
    TempDir t;
    std::vector<fs::path> pages;
    // Seeds of the fuzzers that read HTML pages; each is given as an .html page, so that no
    // seed is read as a text page.
    for (const char* target : {"legacy_html", "page_decode", "page_encoding", "html_lexer", "markup_check",
                               "page_convert"}) {
        for (const auto& entry : fs::directory_iterator(quorbel::test::source_dir() / "tests/data/fuzz" / target)) {
            pages.push_back(t / (std::string(target) + "_" + entry.path().filename().native() + ".html"));
            fs::copy_file(entry.path(), pages.back());
        }
    }
    for (const auto& [name, bytes] : TEXT_PAGES) {
        t.write(name, bytes);
        pages.push_back(t / name);
    }
    std::sort(pages.begin(), pages.end());
    std::size_t compared_pages = 0;
    std::string losses;
    for (const fs::path& page : pages) {
        const std::optional<std::u32string> expected = body_text(quorbel::test::read_file(page));
        if (!expected) continue;
        for (const char* engine : {"css", "legacy"}) {
            SCOPED_TRACE(page.filename().native() + ", " + engine);
            const fs::path pdb = t / "page.pdb";
            fs::remove(pdb);
            const auto r = run_cli({page.native(), "--engine", engine, "-o", pdb.native(), "-q"});
            if (r.status != 0) {
                // A page the css engine refuses is the legacy engine's; the legacy engine
                // refuses only a page without text.
                if (std::string(engine) == "legacy" && !expected->empty()) {
                    losses += page.filename().native() + " legacy: no document\n";
                }
                continue;
            }
            ++compared_pages;
            const std::u32string got = read_back(pdb);
            const std::u32string lost = lost_characters(*expected, got);
            if (!lost.empty()) {
                losses += page.filename().native() + " " + engine + ": \"" + u32_utf8(lost) + "\"\n";
            }
        }
    }
    // What the engines still lose, each for a rule of its own: the legacy reader's comment ends
    // only at "-->" (as in a browser; the css reader's ends at the first '>'), it drops the
    // text of a table outside its cells and the tables around an inner table the page leaves
    // open, and reads a stray '=' in a tag, a raw-text element and the characters around a
    // name it skips by its own tag rules.
    EXPECT_EQ(losses,
              "html_lexer_comments.html legacy: no document\n"
              "html_lexer_raw.html legacy: \"<b>\"\n"
              "legacy_html_skipped-character.html.html legacy: \"b'\u00BEb'>\"\n"
              "legacy_html_tables.html.html legacy: \"xab\"\n"
              "legacy_html_tokens.html.html legacy: \"y\"\n"
              "markup_check_nesting.htm.html legacy: \"2\"\n"
              "markup_check_wide.htm.html legacy: \"u<vafterq\"\n");
    EXPECT_GE(compared_pages, pages.size());
}

// The pages whose text the legacy engine dropped: both engines write their text, the same but
// for how a table is laid out (a page in Shift_JIS only the legacy engine reads).
TEST(PageText, TextBeforeTheBodyCaptionsAndReferencesOnBothEngines) {
    TempDir t;
    const struct {
        const char* name;
        std::string page;
        std::string text;  // the document's text, both engines
        bool css = true;   // the css engine reads the page
        std::optional<std::string> legacy_text = std::nullopt;  // when the legacy engine's differs
    } cases[] = {
        {"a paragraph after the title, before the body", "<title>t</title><p>before</p><body><p>in</p>",
         "before\nin\n"},
        {"a paragraph inside html, before the body", "<html><p>before</p><body><p>in</p>", "before\nin\n"},
        {"loose text before the body", "<html>loose <i>text</i><body><p>in</p>", "loose text\nin\n"},
        {"a head never closed", "<html><head><title>T</title><h1>Heading</h1><p>text", "Heading\ntext\n"},
        {"white space and scripts before the body", "<head>\n<script>s()</script> <style>p{}</style>\n<body>in",
         "in"},
        {"a caption", "<table><caption>Cap</caption><tr><td>1</td></tr></table>", "\nCap\n1\n\n", true,
         "Cap\n\n1\n\n"},
        {"a lone surrogate and U+0000 in a UTF-8 page", "\xEF\xBB\xBF<p>a&#xD800;b &#0; c&#xD83D;&#xDE00;",
         "a\xEF\xBF\xBD" "b &#0; c\xF0\x9F\x98\x80\n"},
        {"a character cut by the end of a Shift_JIS page",
         "<meta http-equiv=Content-Type content='text/html; charset=Shift_JIS'><body><p>\x93\xFA\x96\x7B \x82",
         "\xE6\x97\xA5\xE6\x9C\xAC ?\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.write("p.html", c.page);
        for (const char* engine : {"css", "legacy"}) {
            SCOPED_TRACE(engine);
            const fs::path pdb = t / "p.pdb";
            fs::remove(pdb);
            const auto r = run_cli({(t / "p.html").native(), "--engine", engine, "-o", pdb.native(), "-q"});
            if (!c.css && std::string(engine) == "css") {
                EXPECT_NE(r.status, 0);
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(document_utf8(pdb), std::string(engine) == "legacy" ? c.legacy_text.value_or(c.text) : c.text);
        }
    }
}

// The markers of list items whose first paragraph is inside a block, as manuals write their
// lists: every item keeps its number or bullet on both engines, numbered on through the items
// of its own list.
TEST(PageText, ListItemMarkersOnBothEngines) {
    TempDir t;
    const struct {
        const char* name;
        std::string page;
        std::string css;
        std::string legacy;
    } cases[] = {
        {"items opening with a paragraph, then a plain one",
         "<ol><li><p>first step</p></li><li><p>second step</p></li><li>third</li></ol>\n",
         "1.\nfirst step\n2.\nsecond step\n3. third\n", "\n1.\nfirst step\n\n2.\nsecond step\n\n3.\nthird\n"},
        {"a nested list, a second paragraph and a start",
         "<ol start=3><li><p>a</p><ul><li><p>b</p></li></ul><p>more</p></li><li><p>c</p></li></ol>",
         "3.\na\n\n\nb\nmore\n4.\nc\n", "\n3.\na\n\n\n\nb\nmore\n\n4.\nc\n"},
        {"a page in the shape of one generated from reStructuredText",
         "<section id=\"steps\">\n<p>refresh() does two things:</p>\n<ol class=\"arabic simple\">\n"
         "<li><p>Calls the <a class=\"reference internal\" href=\"#steps\"><code class=\"xref py py-meth docutils "
         "literal notranslate\"><span class=\"pre\">noutrefresh()</span></code></a> method.</p></li>\n"
         "<li><p>Calls <code class=\"docutils literal notranslate\"><span class=\"pre\">doupdate()</span></code>."
         "</p></li>\n</ol>\n<ol class=\"arabic\">\n<li><p>Install:</p>\n<div class=\"highlight-shell-session "
         "notranslate\"><div class=\"highlight\"><pre><span></span>pip install x\n</pre></div>\n</div>\n"
         "<p>(this assumes a list).</p>\n</li>\n<li><p>Package it.</p></li>\n</ol>\n<ul class=\"simple\">\n"
         "<li><p>a bullet</p></li>\n</ul>\n</section>\n",
         "refresh() does two things:\n1.\nCalls the noutrefresh() method.\n2.\nCalls doupdate().\n1.\nInstall:\n"
         "pip install x\n(this assumes a list).\n2.\nPackage it.\n\n\na bullet\n",
         "refresh() does two things:\n\n1.\nCalls the noutrefresh() method.\n\n2.\nCalls doupdate().\n\n1.\n"
         "Install:\npip install x\n(this assumes a list).\n\n2.\nPackage it.\n\n\n\na bullet\n"},
        {"a page in the shape of one generated from DocBook",
         "<div class=\"orderedlist\"><ol class=\"orderedlist\" type=\"1\"><li class=\"listitem\"><p>\n"
         "        Unpack the sources.\n      </p></li><li class=\"listitem\"><p>\n        Run <code class=\"command\">"
         "make</code>:\n</p><pre class=\"screen\">make all</pre><p>\n      </p></li><li class=\"listitem\">"
         "<p>Install.</p><div class=\"itemizedlist\"><ul class=\"itemizedlist\" style=\"list-style-type: disc; \">"
         "<li class=\"listitem\"><p>the binaries</p></li><li class=\"listitem\"><p>the manual</p></li></ul></div>"
         "</li></ol></div>\n",
         "1.\nUnpack the sources.\n2.\nRun make:\nmake all\n3.\nInstall.\n\n\nthe binaries\n\n\nthe manual\n",
         "\n1.\nUnpack the sources.\n\n2.\nRun make:\nmake all\n\n3.\nInstall.\n\n\n\nthe binaries\n\n\n\n"
         "the manual\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.write("p.html", c.page);
        for (const char* engine : {"css", "legacy"}) {
            SCOPED_TRACE(engine);
            const fs::path pdb = t / "p.pdb";
            fs::remove(pdb);
            const auto r = run_cli({(t / "p.html").native(), "--engine", engine, "-o", pdb.native(), "-q"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(document_utf8(pdb), std::string(engine) == "legacy" ? c.legacy : c.css);
        }
    }
}

// One reading of references, bytes and NULs on both engines: the references to 0x80-0x9F are
// windows-1252 (the five bytes it leaves undefined stay "?" but in the css engine's
// windows-1252 document, which keeps such a byte as the page writes it); a NUL is dropped
// from the text of a page read in 8 bits and "?" in that of a page read as UTF-8; a reference
// to a surrogate without its other half or past U+10FFFF is U+FFFD. The legacy engine reads
// them alike whatever charset --charset gives the document.
TEST(PageText, ReferencesBytesAndNulsReadAlikeOnBothEngines) {
    using namespace std::string_literals;
    TempDir t;
    const struct {
        const char* name;
        const char* file;
        std::string page;
        std::string css;  // the document's text and charset, css engine
        std::string css_charset;
        std::string legacy;  // the same, legacy engine
        std::string legacy_charset;
        std::string latin1;  // legacy engine, --charset latin1, cp1252 and utf8
        std::string cp1252;
        std::string utf8;
    } cases[] = {
        {"references to 0x80-0x9F", "refs.html", "<p>a&#150;b&#146;c&#x80;d&#159;</p>",
         "a\u2013b\u2019c\u20ACd\u0178\n", "Windows-1252", "a\u2013b\u2019c\u20ACd\u0178\n", "Windows-1252",
         "a?b?c?d?\n", "a\u2013b\u2019c\u20ACd\u0178\n", "a\u2013b\u2019c\u20ACd\u0178\n"},
        {"the five undefined, in a windows-1252 document", "undefined.html", "<p>a&#129;b\x81" "c&#x9D;d\x8F</p>",
         "a\u0081b\u0081c\u009Dd\u008F\n", "Windows-1252", "a?b?c?d?\n", "Latin-1", "a?b?c?d?\n", "a?b?c?d?\n",
         "a?b?c?d?\n"},
        {"the five undefined, in a UTF-8 document", "undefined_utf8.html",
         "<p>a&#129;b\x81" "c&#x9D;d\x8F&#x416;</p>", "a?b?c?d?\u0416\n", "UTF-8", "a?b?c?d?\u0416\n", "UTF-8",
         "a?b?c?d??\n", "a?b?c?d??\n", "a?b?c?d?\u0416\n"},
        {"NULs of a page read in 8 bits", "nul.html", "x\0y<body><p>a\0b <img alt=\"c\0d\">\xE9</p>"s,
         "xy\nab \u00E9\n", "Windows-1252", "xy\nab [cd]\u00E9\n", "Latin-1", "xy\nab [cd]\u00E9\n",
         "xy\nab [cd]\u00E9\n", "xy\nab [cd]\u00E9\n"},
        {"NULs of a page read as UTF-8", "nul_utf8.html",
         "\xEF\xBB\xBFx\0y<body><p>a\0b \xC3\xA9</p>"s, "x?y\na?b \u00E9\n", "UTF-8",
         "x?y\na?b \u00E9\n", "UTF-8", "x?y\na?b \u00E9\n", "x?y\na?b \u00E9\n", "x?y\na?b \u00E9\n"},
        {"surrogates without their other half and past U+10FFFF", "past.html",
         "<p>a&#x110000;b&#xDC00;c&#xD800;d&#xD83D;&#xDE00;e&#4294967295;</p>",
         "a\uFFFDb\uFFFDc\uFFFDd\U0001F600e\uFFFD\n", "UTF-8", "a\uFFFDb\uFFFDc\uFFFDd\U0001F600e\uFFFD\n", "UTF-8",
         "a?b?c?d?e?\n", "a?b?c?d?e?\n", "a\uFFFDb\uFFFDc\uFFFDd\U0001F600e\uFFFD\n"},
        {"a text page in 8 bits", "t.txt", "a\x81" "b\x93\0c\n"s, "a\u0081b\u201Cc\n", "Windows-1252",
         "a?b\u201Cc\n", "Windows-1252", "a?b?c\n", "a?b\u201Cc\n", "a?b\u201Cc\n"},
    };
    const auto charset_of = [](const std::string& out) {
        const std::size_t at = out.rfind(" format, ");
        if (at == std::string::npos) return "(no Wrote line) " + out;
        return out.substr(at + 9, out.find(')', at) - at - 9);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.write(c.file, c.page);
        const struct {
            std::vector<std::string> args;
            std::string text;
            std::string charset;
        } roads[] = {
            {{"--engine", "css"}, c.css, c.css_charset},
            {{"--engine", "legacy"}, c.legacy, c.legacy_charset},
            {{"--engine", "legacy", "--charset", "latin1"}, c.latin1, "Latin-1"},
            {{"--engine", "legacy", "--charset", "cp1252"}, c.cp1252, "Windows-1252"},
            {{"--engine", "legacy", "--charset", "utf8"}, c.utf8, "UTF-8"},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.args.back());
            const fs::path pdb = t / "r.pdb";
            fs::remove(pdb);
            std::vector<std::string> args{(t / c.file).native()};
            args.insert(args.end(), road.args.begin(), road.args.end());
            args.insert(args.end(), {"-o", pdb.native()});
            const auto r = run_cli(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(document_utf8(pdb), road.text);
            EXPECT_EQ(charset_of(r.out), road.charset);
        }
    }
}
