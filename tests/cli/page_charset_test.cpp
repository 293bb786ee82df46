// Every road a page takes reads it in the same charset, and every character of every page
// reaches the document as that character: pages that declare UTF-8 with <meta charset>, pages
// that declare nothing but whose bytes are UTF-8, text files (which cannot declare anything),
// and documents made of pages in two charsets, through either engine, dir and a list. The text
// of each document is read back as info shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <variant>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charset/decode.hpp"
#include "html/tokenize.hpp"
#include "quorbel_format/utf8.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/build_paths.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using quorbel::test::run_cli;
using quorbel::test::TempDir;

namespace {

// The text of a written document as info shows it: what follows its "---" line, without the
// line feeds that end it.
std::string document_text(const fs::path& pdb) {
    const std::string out = run_cli({"info", pdb.native()}).out;
    const std::size_t rule = out.find("---\n");
    if (rule == std::string::npos) return "(no text) " + out;
    std::string text = out.substr(rule + 4);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Converts with the arguments into t/out.pdb and answers the document's text.
std::string converted(const TempDir& t, std::vector<std::string> args) {
    const fs::path pdb = t / "out.pdb";
    fs::remove(pdb);
    args.insert(args.end(), {"-o", pdb.native(), "-q"});
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return document_text(pdb);
}

const std::string META_CHARSET =
    "<html><head><meta charset=\"utf-8\"><title>u</title></head><body><p>Caf\xC3\xA9 \xE2\x80\x94 \xC3\x87"
    "elik</p></body></html>\n";
const std::string UNDECLARED = "<p>Caf\xC3\xA9 \xE2\x80\x94</p>";
const std::string TEXT_FILE = "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve\n";
const std::string LATIN1 = "<p>Caf\xE9 \x93q\x94</p>";
const std::string HTTP_EQUIV =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body><p>Na\xC3\xAF"
    "ve \xE2\x80\x94 \xE2\x82\xAC \xF0\x9F\x98\x80</p></body></html>";

}  // namespace

TEST(PageCharset, EveryRoadReadsAPageInOneCharset) {
    TempDir t;
    t.write("u.html", META_CHARSET);
    t.write("h.html", UNDECLARED);
    t.write("t.txt", TEXT_FILE);
    t.write("d/t.txt", TEXT_FILE);
    t.write("list/t.txt", TEXT_FILE);
    t.write("list/l.ixl",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList><vErazODocument><Source><Sources>"
            "<Path>t.txt</Path></Sources></Source><Destination><Title>T</Title></Destination>"
            "</vErazODocument></vErazODocumentList>\n");
    const std::string u = (t / "u.html").native();
    const std::string h = (t / "h.html").native();
    const std::string txt = (t / "t.txt").native();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {"meta charset, css engine", {u}, "Caf\u00E9 \u2014 \u00C7elik"},
        {"meta charset, legacy engine", {u, "--engine", "legacy"}, "Caf\u00E9 \u2014 \u00C7elik"},
        {"no declaration, css engine", {h}, "Caf\u00E9 \u2014"},
        {"no declaration, legacy engine", {h, "--engine", "legacy"}, "Caf\u00E9 \u2014"},
        {"a text file", {txt}, "Caf\u00E9 \u2014 na\u00EFve"},
        {"a text file, --charset utf8 (legacy engine)", {txt, "--charset", "utf8"}, "Caf\u00E9 \u2014 na\u00EFve"},
        {"a text file, legacy engine", {txt, "--engine", "legacy"}, "Caf\u00E9 \u2014 na\u00EFve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(converted(t, c.args), c.text);
    }

    // dir: the index page (ASCII) fixes windows-1252, which holds every character of the file.
    const std::string folder = converted(t, {"dir", (t / "d").native()});
    EXPECT_NE(folder.find("Caf\u00E9 \u2014 na\u00EFve"), std::string::npos) << folder;

    // A list's document reads its text file as the direct conversion does.
    const auto listed = run_cli({(t / "list/l.ixl").native(), "-o", (t / "out").native() + "/", "-q"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(document_text(t / "out/T.pdb"), "Caf\u00E9 \u2014 na\u00EFve");
}

// A UTF-8 byte-order mark decides a page's charset whatever a <meta> of its head declares, in
// either form: the css engine converts such a page (--engine css makes a refusal an error), dir
// converts the folder, and check judges the page without refusing it.
TEST(PageCharset, AByteOrderMarkOutweighsAStaleMeta) {
    TempDir t;
    const auto page = [](std::string_view meta) {
        return "\xEF\xBB\xBF<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
               "\"http://www.w3.org/TR/html4/strict.dtd\">\n<html><head>" +
               std::string(meta) + "<title>T</title></head><body>\n<p>Caf\xC3\xA9 \xED\x95\x9C</p>\n</body></html>\n";
    };
    t.write("site/a.htm", page("<meta charset=\"euc-kr\">"));
    t.write("other/b.htm", page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">"));
    t.write("other/c.htm", page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"));
    // The css engine reads the marked page whatever its <meta charset> says. The attribute form
    // is no HTML 4.01 (H0304, H0302), and vErazO does not read it (X0103).
    const std::string a = (t / "site" / "a.htm").native();
    EXPECT_EQ(converted(t, {a, "--engine", "css"}), "Caf\u00E9 \uD55C");
    const auto checked = run_cli({"check", a, "--diagnostics", "json"});
    EXPECT_EQ(checked.status, 1) << checked.out;
    std::vector<std::string> codes;
    const std::string head = "{\"type\":\"diagnostic\",\"code\":\"";
    for (std::size_t at = checked.out.find(head); at != std::string::npos; at = checked.out.find(head, at + 1))
        codes.push_back(checked.out.substr(at + head.size(), 5));
    EXPECT_EQ(codes, (std::vector<std::string>{"H0304", "H0302", "X0103"})) << checked.out;
    EXPECT_EQ(converted(t, {"dir", (t / "site").native()}), "site\nsite\n\n a.htm\nCaf\u00E9 \uD55C");
    // The http-equiv form is refused by the css engine on a marked page as by vErazO, and the
    // legacy engine reads the page in the mark's charset.
    for (const char* name : {"b.htm", "c.htm"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(converted(t, {(t / "other" / name).native()}), "Caf\u00E9 \uD55C");
    }
}

// Pages of two charsets in one document: a UTF-8 document gets an 8-bit page's characters in
// UTF-8 (0x80-0x9F as windows-1252 reads them); a document of an 8-bit first page is
// windows-1252 when that holds every character, else UTF-8; the text read back holds no U+FFFD
// and is the pages' text.
TEST(PageCharset, PagesOfTwoCharsetsInOneDocument) {
    TempDir t;
    t.write("latin1.html", LATIN1);
    t.write("utf8.html", HTTP_EQUIV);
    t.write("found.html", UNDECLARED);
    t.write("latin1.txt", "Caf\xE9 \x93q\x94\n");
    const std::string latin1 = (t / "latin1.html").native();
    const std::string utf8 = (t / "utf8.html").native();
    const std::string found = (t / "found.html").native();
    const std::string text = (t / "latin1.txt").native();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {"UTF-8 then 8-bit", {utf8, latin1}, "Na\u00EFve \u2014 \u20AC \U0001F600\nCaf\u00E9 \u201Cq\u201D"},
        {"found UTF-8 then 8-bit", {found, latin1}, "Caf\u00E9 \u2014\nCaf\u00E9 \u201Cq\u201D"},
        {"UTF-8 then an 8-bit text file", {utf8, text}, "Na\u00EFve \u2014 \u20AC \U0001F600\nCaf\u00E9 \u201Cq\u201D"},
        // The windows-1252 document of the first page lacks U+1F600: the document is UTF-8.
        {"8-bit then UTF-8", {latin1, utf8}, "Caf\u00E9 \u201Cq\u201D\nNa\u00EFve \u2014 \u20AC \U0001F600"},
        {"8-bit alone", {latin1}, "Caf\u00E9 \u201Cq\u201D"},
        {"legacy, UTF-8 then 8-bit", {utf8, latin1, "--engine", "legacy"},
         "Na\u00EFve \u2014 \u20AC \U0001F600\nCaf\u00E9 \u201Cq\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = converted(t, c.args);
        EXPECT_EQ(got, c.text);
        EXPECT_EQ(got.find("\uFFFD"), std::string::npos);
    }
}

// Pages of mixed charsets, from the fuzz seeds of the page readers and the pages above, two at a
// time in both orders: whatever each page is, the text read back holds no U+FFFD that the pages'
// own text (as the page readers read them) does not hold.
TEST(PageCharset, MixedSeedsAddNoReplacementCharacter) {
    TempDir t;
    std::vector<fs::path> seeds;
    for (const char* target : {"page_decode", "page_encoding"}) {
        for (const auto& entry : fs::directory_iterator(quorbel::test::source_dir() / "tests/data/fuzz" / target)) {
            seeds.push_back(entry.path());
        }
    }
    std::sort(seeds.begin(), seeds.end());
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"latin1.html", LATIN1}, {"utf8.html", HTTP_EQUIV}, {"found.html", UNDECLARED}, {"meta.html", META_CHARSET}};
    for (const auto& [name, bytes] : pages) t.write(name, bytes);
    // Whether a page's own text, as read outside the css engine, holds U+FFFD or a control
    // (which info shows as U+FFFD).
    const auto replaced = [](const fs::path& page) {
        const std::string bytes = quorbel::test::read_file(page);
        const std::string text = quorbel::charset::decode_page_bytes(quorbel_format::as_bytes(bytes)).text;
        if (text.find("\uFFFD") != std::string::npos) return true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto u = static_cast<unsigned char>(text[i]);
            const bool c0 = (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F;
            const bool c1 = u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            if (c0 || c1) return true;
        }
        return false;
    };
    std::vector<fs::path> firsts;
    for (const fs::path& seed : seeds) {
        firsts.push_back(t / (seed.filename().native() + ".html"));
        fs::copy_file(seed, firsts.back(), fs::copy_options::overwrite_existing);
    }
    for (const auto& [name, bytes] : pages) firsts.push_back(t / name);
    std::size_t compared = 0;
    for (const fs::path& page : firsts) {
        for (const auto& [name, bytes] : pages) {
            const fs::path other = t / name;
            for (const auto& order : {std::vector<fs::path>{page, other}, std::vector<fs::path>{other, page}}) {
                SCOPED_TRACE(order[0].filename().native() + " + " + order[1].filename().native());
                const fs::path pdb = t / "mixed.pdb";
                fs::remove(pdb);
                const auto r = run_cli({order[0].native(), order[1].native(), "-o", pdb.native(), "-q"});
                if (r.status != 0 || replaced(page)) continue;
                ++compared;
                EXPECT_EQ(document_text(pdb).find("\uFFFD"), std::string::npos);
            }
        }
    }
    EXPECT_GE(compared, 2 * pages.size() * pages.size());
}

namespace {

// A page declaring `charset` in the http-equiv form (or the charset attribute), around `body`.
std::string declared_page(std::string_view charset, std::string_view body, bool attribute = false) {
    const std::string meta = attribute ? "<meta charset=\"" + std::string(charset) + "\">"
                                       : "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
                                             std::string(charset) + "\">";
    return "<html><head>" + meta + "<title>t</title></head><body><p>" + std::string(body) + "</p></body></html>\n";
}

// The "Wrote" line's last words: the charset written.
std::string written_charset(const std::string& out) {
    const std::size_t at = out.rfind(" format, ");
    if (at == std::string::npos) return "(no Wrote line) " + out;
    return out.substr(at + 9, out.find(')', at) - at - 9);
}

}  // namespace

// Pages in the charsets the program has tables for, each holding letters Latin-1 lacks, in both
// forms of declaration: every letter reads back, whichever engine converts, alone or as a page of
// a list; the document is written in UTF-8.
TEST(PageCharset, EveryTableCharsetReadsBack) {
    const struct {
        const char* charset;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ISO-8859-2", "\x5A\x61\xBF\xF3\xB3\xE6\x20\x67\xEA\xB6\x6C\xB1", "Zażółć gęślą"},
        {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2\x20\xDC\xD8\xE0", "Привет мир"},
        {"ISO-8859-7", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"},
        {"ISO-8859-9", "\xDE\x69\xFE\x6C\x69\x20\xF0\xFC\x7A\x65\x6C", "Şişli ğüzel"},
        {"ISO-8859-15", "\xA4\x20\xBC\x75\x76\x72\x65\x20\xA6\xE1\x72\x6B\x61", "€ Œuvre Šárka"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4\x20\xCD\xC9\xD2", "Привет мир"},
        {"KOI8-U", "\xF0\xD2\xC9\xD7\xA6\xD4\x20\xAD\xC1\xCE\xCF\xCB", "Привіт ґанок"},
        {"windows-1250", "\x5A\x61\xBF\xF3\xB3\xE6\x20\x67\xEA\x9C\x6C\xB9", "Zażółć gęślą"},
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2\x20\xEC\xE8\xF0", "Привет мир"},
        {"windows-1253", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"},
        {"windows-1255", "\xF9\xEC\xE5\xED", "שלום"},
        {"windows-1256", "\xE3\xD1\xCD\xC8\xC7", "مرحبا"},
        {"windows-1257", "\xCD\xE7\xED\x69\x73\x20\xBA\xFB\xED\x69\x73", "Ķēķis ŗūķis"},
        {"windows-874", "\xCA\xC7\xD1\xCA\xB4\xD5", "สวัสดี"},
        {"Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67", "日本語のテキスト"},
        {"EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8", "日本語のテキスト"},
        {"EUC-KR", "\xB8\xF0\xB5\xE2\x20\xC1\xF6\xBD\xC3\xBE\xEE", "모듈 지시어"},
        {"GB2312", "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", "中文文本"},
        {"GBK", "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", "中文文本"},
        {"Big5", "\xA4\xA4\xA4\xE5\xA4\xE5\xA5\xBB", "中文文本"},
    };
    TempDir t;
    for (const auto& c : cases) {
        for (const bool attribute : {false, true}) {
            SCOPED_TRACE(std::string(c.charset) + (attribute ? ", charset attribute" : ", http-equiv"));
            t.write("p.html", declared_page(c.charset, c.bytes, attribute));
            const std::string page = (t / "p.html").native();
            EXPECT_EQ(converted(t, {page}), c.text);
            EXPECT_EQ(converted(t, {page, "--engine", "legacy"}), c.text);
            // (Every letter of the ISO-8859-15 page is one of windows-1252.)
            const auto r = run_cli({page, "-o", (t / "w.pdb").native(), "--force"});
            EXPECT_EQ(written_charset(r.out), std::string_view(c.charset) == "ISO-8859-15" ? "Windows-1252" : "UTF-8");
        }
    }
    // A list's document reads its page the same way.
    t.write("list/p.html", declared_page("KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4"));
    t.write("list/l.ixl",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList><vErazODocument><Source><Sources>"
            "<Path>p.html</Path></Sources></Source><Destination><Title>T</Title></Destination>"
            "</vErazODocument></vErazODocumentList>\n");
    const auto listed = run_cli({(t / "list/l.ixl").native(), "-o", (t / "out").native() + "/", "-q"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(document_text(t / "out/T.pdb"), "Привет");
}

// A document's charset is its first page's when that holds every character of its text, else
// windows-1252 when that does, else UTF-8: an ASCII start page no longer makes a Latin-1
// document of pages in Japanese and windows-1252.
TEST(PageCharset, TheDocumentCharsetHoldsTheText) {
    TempDir t;
    t.write("start.html", "<p>start <a href=\"ja.html\">ja</a> <a href=\"w.html\">w</a></p>\n");
    t.write("ja.html", "<html><head><meta charset=\"utf-8\"></head><body><p>日本語 cœur ’q’</p></body></html>\n");
    t.write("w.html",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
            "<body><p>\x93" "curly\x94 \x80 \x99</p></body></html>\n");
    t.write("ascii.html", "<p>plain</p>\n");
    t.write("refs.html", "<p>&#x263A; &#x1F600; &#66615; &#x10FFFF;</p>\n");
    const std::string start = (t / "start.html").native();
    const std::string w = (t / "w.html").native();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string text;
        std::string charset;
    } cases[] = {
        {"followed from an ASCII page", {start, "--follow"}, "start ja w\n日本語 cœur ’q’\n“curly” € ™", "UTF-8"},
        {"followed, legacy engine", {start, "--follow", "--engine", "legacy"},
         "start ja w\n日本語 cœur ’q’\n“curly” € ™", "UTF-8"},
        {"a windows-1252 page alone", {w}, "“curly” € ™", "Windows-1252"},
        {"an ASCII page keeps Latin-1 (legacy engine)", {(t / "ascii.html").native(), "--engine", "legacy"}, "plain",
         "Latin-1"},
        {"an ASCII page keeps windows-1252 (css engine)", {(t / "ascii.html").native()}, "plain", "Windows-1252"},
        {"references past U+FFFF (css engine)", {(t / "refs.html").native()}, "☺ 😀 𐐷 \U0010FFFF", "UTF-8"},
        {"references past U+FFFF (legacy engine)", {(t / "refs.html").native(), "--engine", "legacy"},
         "☺ 😀 𐐷 \U0010FFFF", "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", (t / "c.pdb").native(), "--force"});
        const auto r = run_cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(written_charset(r.out), c.charset);
        EXPECT_EQ(document_text(t / "c.pdb"), c.text);
        EXPECT_EQ(r.err.find(" written \"?\""), std::string::npos) << r.err;
    }

    // A charset given that lacks characters: they are written "?" and one warning counts them by
    // page, with the fix.
    const auto r = run_cli({start, "--follow", "--charset", "latin1", "-o", (t / "l.pdb").native(), "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(document_text(t / "l.pdb"), "start ja w\n??? c?ur ?q?\n?curly? ? ?");
    EXPECT_NE(r.err.find("warning: 10 characters of the text are not in Latin-1, the document's charset: they are "
                         "written \"?\"\n"
                         "  pages: ja.html (6), w.html (4)\n"
                         "  option: --charset latin1\n"
                         "  fix: convert with --charset utf8, which holds every character (or without --charset, "
                         "and the program chooses a charset that holds them)\n"),
              std::string::npos)
        << r.err;
    // A Palm Doc text is windows-1252.
    const auto doc = run_cli({start, "--follow", "--format", "doc", "-o", (t / "d.pdb").native(), "--force"});
    ASSERT_EQ(doc.status, 0) << doc.err;
    EXPECT_NE(doc.err.find("warning: 3 characters of the text are not in windows-1252, the document's charset: they "
                           "are written \"?\"\n"
                           "  option: --format doc\n"
                           "  fix: write a dErev document (without --format doc), whose charset holds every "
                           "character\n"),
              std::string::npos)
        << doc.err;
}

// The bytes windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), and the references to
// them, are written "?" wherever no byte of the document's charset stands for them (every
// document of the legacy engine, a UTF-8 one of the css engine), and the warning that counts
// every character written "?" counts them, by page; check reports each byte, of an HTML page
// or of a text file, as H0403.
TEST(PageCharset, UndefinedBytesAreCountedWhereverTheyAreWrittenAsQuestionMarks) {
    TempDir t;
    const std::string zh_page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n<html><head>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>z</title></head><body><p>"
        "\xD0\x96</p></body></html>\n";
    t.write("t.txt", "a\x81" "b\x9D\n");
    t.write("zh.html", zh_page);
    t.write("p.html", "<p>x\x8D&#129;y&#150;</p>");
    t.write("d/t.txt", "a\x81" "b\x9D\n");
    t.write("d/zh.html", zh_page);
    const std::string txt = (t / "t.txt").native();
    const std::string zh = (t / "zh.html").native();
    const std::string p = (t / "p.html").native();
    const std::string fix =
        "  fix: write the characters meant in place of the undefined bytes (check reports each such byte as H0403 and "
        "each reference to one as H0412)\n";
    const std::string two = "warning: 2 characters of the text stand for bytes that windows-1252 leaves undefined (0x81, "
                            "0x8D, 0x8F, 0x90 or 0x9D): they are written \"?\"\n"
                            "  pages: t.txt (2)\n" + fix;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string text;
        std::string charset;
        std::string warning;  // empty: none
    } cases[] = {
        {"a text file in a UTF-8 document (css)", {txt, zh}, "a?b?\n\u0416", "UTF-8", two},
        {"a text file in a UTF-8 document (legacy)", {txt, zh, "--engine", "legacy"}, "a?b?\n\u0416", "UTF-8", two},
        {"a windows-1252 document of the css engine keeps the bytes", {txt}, "a\uFFFDb\uFFFD", "Windows-1252", ""},
        {"a windows-1252 document of the legacy engine", {txt, "--engine", "legacy"}, "a?b?", "Windows-1252", two},
        {"dir", {"dir", (t / "d").native()}, "d\nd\n\n t.txt\n\n zh.html\na?b?\n\u0416", "UTF-8", two},
        {"bytes and references of an HTML page", {p, txt, zh}, "x??y\u2013\na?b?\n\u0416", "UTF-8",
         "warning: 4 characters of the text stand for bytes that windows-1252 leaves undefined (0x81, 0x8D, 0x8F, "
         "0x90 or 0x9D): they are written \"?\"\n"
         "  pages: p.html (2), t.txt (2)\n" + fix},
        {"beside characters --charset lacks", {p, zh, "--engine", "legacy", "--charset", "latin1"}, "x??y?\n?",
         "Latin-1",
         "warning: 4 characters of the text are written \"?\": 2 are not in Latin-1, the document's charset, and 2 "
         "stand for bytes that windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90 or 0x9D)\n"
         "  pages: p.html (3), zh.html (1)\n"
         "  option: --charset latin1\n"
         "  fix: convert with --charset utf8, which holds every character (or without --charset, and the program "
         "chooses a charset that holds them); and write the characters meant in place of the undefined bytes (check "
         "reports each such byte as H0403 and each reference to one as H0412)\n"},
        {"a Palm Doc text", {txt, "--format", "doc"}, "", "",
         "warning: 2 characters of the text stand for bytes that windows-1252 leaves undefined (0x81, 0x8D, 0x8F, "
         "0x90 or 0x9D): they are written \"?\"\n" + fix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", (t / "c.pdb").native(), "--force"});
        const auto r = run_cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (!c.charset.empty()) {
            EXPECT_EQ(written_charset(r.out), c.charset);
            EXPECT_EQ(document_text(t / "c.pdb"), c.text);
        }
        if (c.warning.empty()) {
            EXPECT_EQ(r.err.find(" written \"?\""), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        }
    }

    // The title of the legacy engine's document shows them as its text does.
    t.write("title.html", "<title>a\x81" "b&#x8F;</title><p>x");
    const auto titled = run_cli({(t / "title.html").native(), "--engine", "legacy", "-o", (t / "c.pdb").native(),
                                 "--force"});
    ASSERT_EQ(titled.status, 0) << titled.err;
    EXPECT_TRUE(titled.out.starts_with("Title: a?b?\n")) << titled.out;

    // check: each byte of the text file, then the warning, in text and in JSON lines.
    const std::string h0403 = "  cause: 0x81, 0x8D, 0x8F, 0x90 and 0x9D are no character of windows-1252 (C1 controls in "
                              "ISO-8859-1)\n"
                              "  fix: remove the byte, or save the file in UTF-8 with the character meant: a text file "
                              "cannot declare the charset it is written in\n";
    auto r = run_cli({"check", txt, zh, "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, txt + ":1:2: warning[H0403]: byte 0x81 is undefined in windows-1252\n"
                           "  bytes: 81\n"
                           "  excerpt: a\uFFFDb\uFFFD\n" +
                         h0403 + txt +
                         ":1:4: warning[H0403]: byte 0x9D is undefined in windows-1252\n"
                         "  bytes: 9D\n"
                         "  excerpt: a\uFFFDb\uFFFD\n" +
                         h0403 + two);
    r = run_cli({"check", txt, zh, "-q", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 1);
    const std::string h0403_json =
        R"j(,"cause":"0x81, 0x8D, 0x8F, 0x90 and 0x9D are no character of windows-1252 (C1 controls in ISO-8859-1)",)j"
        R"j("fix":"remove the byte, or save the file in UTF-8 with the character meant: a text file cannot declare )j"
        R"j(the charset it is written in","referenced_by":null,"document":"t",)j";
    EXPECT_EQ(r.out,
              R"j({"type":"diagnostic","code":"H0403","severity":"warning","message":"byte 0x81 is undefined in )j"
              R"j(windows-1252","file":")j" + txt + R"j(","line":1,"column":2,"excerpt":"a\u0081b\u009d")j" +
                  h0403_json + R"j("fields":{"bytes":"81"}})j" "\n"
                  R"j({"type":"diagnostic","code":"H0403","severity":"warning","message":"byte 0x9D is undefined in )j"
                  R"j(windows-1252","file":")j" + txt + R"j(","line":1,"column":4,"excerpt":"a\u0081b\u009d")j" +
                  h0403_json + R"j("fields":{"bytes":"9D"}})j" "\n"
                  R"j({"type":"diagnostic","code":"E0000","severity":"warning","message":"2 characters of the text )j"
                  R"j(stand for bytes that windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90 or 0x9D): they are )j"
                  R"j(written \"?\"\n  pages: t.txt (2)","file":null,"line":null,"column":null,"excerpt":null,)j"
                  R"j("cause":null,"fix":"write the characters meant in place of the undefined bytes (check reports )j"
                  R"j(each such byte as H0403 and each reference to one as H0412)","referenced_by":null,"document":"t",)j"
                  R"j("fields":{}})j" "\n"
                  R"j({"type":"summary","document":"t","errors":0,"warnings":3,"notes":0,"codes":{"H0403":2,)j"
                  R"j("E0000":1}})j" "\n");
}

// The charset of a page, its letters and its warnings come out the same through both engines:
// a declaration the legacy engine once missed (far into the head, or a value in blanks), a
// "charset=" that declares nothing, a page of UTF-8 with one stray byte, a charset the program
// cannot read.
TEST(PageCharset, BothEnginesReadAPageOneWay) {
    TempDir t;
    const struct {
        const char* name;
        std::string page;
        std::string text;
    } cases[] = {
        {"a declaration after a long title",
         "<html><head><title>" + std::string(5000, 't') + "</title><meta charset=koi8-r></head><body><p>"
         "\xF0\xD2\xC9\xD7\xC5\xD4</p>",
         "Привет"},
        {"a value in blanks", "<html><head><meta charset=\" koi8-r \"></head><body><p>\xF0\xD2\xC9\xD7\xC5\xD4</p>",
         "Привет"},
        {"a UTF-8 declaration in blanks", "<html><head><meta charset=\"utf-8 \"></head><body><p>Caf\xC3\xA9</p>",
         "Caf\u00E9"},
        {"charset= in a comment, a description and the body",
         "<html><head><!-- charset=iso-8859-1 --><meta name=description content=\"text/html; charset=iso-8859-1\">"
         "</head><body><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"><p>Caf\xC3\xA9 "
         "\xE2\x80\x94</p>",
         "Caf\u00E9 \u2014"},
        {"UTF-8 with a stray byte", "<p>Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9C \xE9</p>",
         "Caf\u00E9 na\u00EFve \u2014 \u201C \uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.write("p.html", c.page);
        const std::string page = (t / "p.html").native();
        EXPECT_EQ(converted(t, {page}), c.text);
        EXPECT_EQ(converted(t, {page, "--engine", "legacy"}), c.text);
    }

    // A charset without a table: read as the rules without a declaration read it, and one
    // warning per charset for the run, whichever engine.
    t.write("a.html", "<html><head><meta charset=\"x-mac-roman\"></head><body><p>Caf\xC3\xA9</p>");
    t.write("b.html", "<html><head><meta charset=\"X-Mac-Roman\"></head><body><p>Th\xC3\xA9</p>");
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const auto r = run_cli({(t / "a.html").native(), (t / "b.html").native(), "--engine", engine, "-o",
                                (t / "m.pdb").native(), "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(document_text(t / "m.pdb"), "Caf\u00E9\nTh\u00E9");
        const std::string warning =
            "warning: the page declares the charset \"x-mac-roman\", which this program cannot read: it is read as "
            "UTF-8, which its bytes are\n"
            "  file: " +
            (t / "a.html").native() +
            "\n"
            "  cause: other pages that declare this charset are read the same way, without this warning\n"
            "  fix: save the page in UTF-8 and declare that with <meta http-equiv=\"Content-Type\" "
            "content=\"text/html; charset=utf-8\">\n";
        const std::size_t at = r.err.find(warning);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("which this program cannot read", at + warning.size()), std::string::npos) << r.err;
    }
}

// A handheld lists a document by its database name, 31 bytes of windows-1252: a title that does
// not fit it is warned of, with the name stored; one that fits is not.
TEST(PageCharset, AStoredNameThatIsNotTheTitleIsWarnedOf) {
    TempDir t;
    t.write("p.html", "<p>text</p>");
    const std::string page = (t / "p.html").native();
    const struct {
        const char* title;
        std::optional<std::string> stored;
    } cases[] = {
        {"Short title", std::nullopt},
        {"Caf\u00E9 \u20AC", std::nullopt},
        {"Apache HTTP サーバ バージョン 2.4 ドキュメント", "Apache HTTP ??? ????? 2.4 ?????"},
        {"A title of more than thirty-one letters", "A title of more than thirty-one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (const char* engine : {"css", "legacy"}) {
            const auto r = run_cli({page, "-t", c.title, "--engine", engine, "-o", (t / "n.pdb").native(), "--force"});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::size_t at = r.err.find("warning: the document is named \"");
            if (!c.stored) {
                EXPECT_EQ(at, std::string::npos) << r.err;
                continue;
            }
            EXPECT_NE(r.err.find("warning: the document is named \"" + *c.stored +
                                 "\" on the handheld: a database name holds 31 bytes of windows-1252\n"
                                 "  cause: the title does not fit that name; the document's text keeps the whole "
                                 "title, as the Title line shows it\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

namespace {

// The characters from U+00A0 up of a page's text as the legacy engine reads it: the text of its
// body (after its <body> tag, when it has one; not its title, scripts, styles or form fields),
// but U+FFFD.
std::set<char32_t> page_letters(const fs::path& page) {
    const std::string bytes = quorbel::test::read_file(page);
    const std::string text = quorbel::charset::decode_page_bytes(quorbel_format::as_bytes(bytes)).text;
    std::vector<quorbel::html::LegacyToken> tokens = quorbel::html::tokenize(text);
    const auto body = std::find_if(tokens.begin(), tokens.end(), [](const quorbel::html::LegacyToken& token) {
        const auto* start = std::get_if<quorbel::html::StartTag>(&token);
        return start != nullptr && start->name == "body";
    });
    if (body != tokens.end()) tokens.erase(tokens.begin(), body);
    std::set<char32_t> letters;
    int hidden = 0;  // open elements whose text is not the document's
    for (const quorbel::html::LegacyToken& token : tokens) {
        if (const auto* start = std::get_if<quorbel::html::StartTag>(&token)) {
            if (start->name == "title" || start->name == "select" || start->name == "textarea") ++hidden;
        } else if (const auto* end = std::get_if<quorbel::html::EndTag>(&token)) {
            if ((end->name == "title" || end->name == "select" || end->name == "textarea") && hidden > 0) --hidden;
        } else if (const auto* run = std::get_if<quorbel::html::Text>(&token); run != nullptr && hidden == 0) {
            for (std::size_t at = 0; at < run->text.size();) {
                const auto one = quorbel_format::utf8::decode_one(run->text, at);
                at += one.length;
                if (one.value >= 0xA0 && one.value != 0xFFFD) letters.insert(one.value);
            }
        }
    }
    return letters;
}

std::set<char32_t> letters_of(const std::string& text) {
    std::set<char32_t> letters;
    for (std::size_t at = 0; at < text.size();) {
        const auto one = quorbel_format::utf8::decode_one(text, at);
        at += one.length;
        letters.insert(one.value);
    }
    return letters;
}

// The text info shows of a document, when it shows the whole text; none when it shows a part.
std::optional<std::string> whole_text(const fs::path& pdb) {
    const std::string out = run_cli({"info", pdb.native()}).out;
    const std::size_t count = out.find("Text:     ");
    if (count == std::string::npos || std::stoul(out.substr(count + 10)) > 300) return std::nullopt;
    return document_text(pdb);
}

}  // namespace

// Pages of mixed charsets two at a time, in both orders, through both engines: no letter of a
// page's text is missing from the document's text; with --charset latin1, every letter that
// Latin-1 lacks is written "?" and a warning counts them.
TEST(PageCharset, NoLetterIsLostUnlessAWarningCountsIt) {
    TempDir t;
    std::vector<fs::path> pages;
    for (const char* target : {"page_decode", "page_encoding", "legacy_html"}) {
        for (const auto& entry : fs::directory_iterator(quorbel::test::source_dir() / "tests/data/fuzz" / target)) {
            pages.push_back(t / (std::string(target) + "_" + entry.path().filename().native() + ".html"));
            fs::copy_file(entry.path(), pages.back());
        }
    }
    const std::vector<std::pair<std::string, std::string>> made = {
        {"latin1.html", LATIN1},
        {"utf8.html", HTTP_EQUIV},
        {"found.html", UNDECLARED},
        {"meta.html", META_CHARSET},
        {"koi8.html", declared_page("koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4")},
        {"sjis.html", declared_page("Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA", true)},
        {"cp1252.html", declared_page("windows-1252", "\x93q\x94 \x80")},
        {"stray.html", "<p>Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9C \xE9</p>"},
    };
    std::vector<fs::path> others;
    for (const auto& [name, bytes] : made) {
        t.write(name, bytes);
        others.push_back(t / name);
    }
    pages.insert(pages.end(), others.begin(), others.end());
    std::sort(pages.begin(), pages.end());
    std::size_t compared = 0;
    for (const fs::path& page : pages) {
        for (const fs::path& other : others) {
            for (const auto& order : {std::vector<fs::path>{page, other}, std::vector<fs::path>{other, page}}) {
                std::set<char32_t> expected = page_letters(order[0]);
                expected.merge(page_letters(order[1]));
                for (const char* engine : {"css", "legacy"}) {
                    SCOPED_TRACE(order[0].filename().native() + " + " + order[1].filename().native() + ", " + engine);
                    const fs::path pdb = t / "mixed.pdb";
                    fs::remove(pdb);
                    auto r = run_cli({order[0].native(), order[1].native(), "--engine", engine, "-o", pdb.native()});
                    // A document the css engine refuses is the legacy engine's (its pages are judged there).
                    if (r.status != 0) continue;
                    const std::optional<std::string> text = whole_text(pdb);
                    if (!text) continue;
                    ++compared;
                    const std::set<char32_t> got = letters_of(*text);
                    for (const char32_t c : expected) EXPECT_TRUE(got.contains(c)) << "U+" << std::hex << std::uint32_t{c};
                    // (A warning may count the bytes windows-1252 leaves undefined, which no charset holds.)
                    EXPECT_EQ(r.err.find(", the document's charset"), std::string::npos) << r.err;

                    fs::remove(pdb);
                    r = run_cli({order[0].native(), order[1].native(), "--engine", "legacy", "--charset", "latin1", "-o",
                                 pdb.native()});
                    ASSERT_EQ(r.status, 0) << r.err;
                    const std::optional<std::string> latin1 = whole_text(pdb);
                    if (!latin1) continue;
                    const std::set<char32_t> kept = letters_of(*latin1);
                    bool lacked = false;
                    for (const char32_t c : expected) {
                        if (c <= 0xFF) {
                            EXPECT_TRUE(kept.contains(c)) << "U+" << std::hex << std::uint32_t{c};
                        } else {
                            lacked = true;
                            EXPECT_FALSE(kept.contains(c)) << "U+" << std::hex << std::uint32_t{c};
                        }
                    }
                    if (lacked) {
                        EXPECT_NE(r.err.find(" written \"?\""), std::string::npos) << r.err;
                    }
                }
            }
        }
    }
    EXPECT_GE(compared, 4 * others.size() * others.size());
}
