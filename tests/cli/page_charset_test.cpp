// Every road a page takes reads it in the same charset, and every character of every page
// reaches the document as that character: pages that declare UTF-8 with <meta charset>, pages
// that declare nothing but whose bytes are UTF-8, text files (which cannot declare anything),
// and documents made of pages in two charsets, through either engine, dir and a list. The text
// of each document is read back as info shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "charset/decode.hpp"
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
