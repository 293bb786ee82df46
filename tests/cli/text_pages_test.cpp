// Text files on every road: alone on the command line, through dir, as a source of a list and
// as a page a link reaches, by both engines. A text file behind a byte-order mark is read in
// the mark's charset and the mark is never shown; the legacy engine writes the lines the css
// engine writes; every walk takes a linked text page. The text of each document is read back
// as info shows it.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"

#include "support/env_guard.hpp"
#include "support/list_text.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;
using quorbel::test::list_of;
using quorbel::test::run_cli;
using quorbel::test::TempDir;
using quorbel::test::text_of_conversion;
using quorbel::test::text_read_back;

namespace {

// "Grüße", a CR LF, a tab and "zwei" in UTF-16, in either byte order, behind its mark.
std::string utf16_file(bool big_endian) {
    const std::u16string text = u"Gr\u00FC\u00DFe\r\n\tzwei\n";
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

}  // namespace

TEST(TextPages, ReadInTheCharsetOfTheirMarkOnEveryRoad) {
    const std::string page_text = "Gr\u00FC\u00DFe\n        zwei\n";
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"UTF-16LE", utf16_file(false)},
        {"UTF-16BE", utf16_file(true)},
        {"UTF-8 behind its mark", "\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e\r\n\tzwei\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        TempDir t;
        t.write("t.txt", file.bytes);
        t.write("d/t.txt", file.bytes);
        t.write("index.html", "<p><a href=\"t.txt\">link</a></p>\n");
        t.write("l.ixl", list_of({{{"t.txt"}, "L", ""}}));
        const std::string txt = (t / "t.txt").native();
        const std::string index = (t / "index.html").native();
        const std::string list = (t / "l.ixl").native();
        const struct {
            const char* name;
            std::vector<std::string> args;
            std::string text;
        } roads[] = {
            {"alone, css engine", {txt}, page_text},
            {"alone, legacy engine", {txt, "--engine", "legacy"}, page_text},
            {"a source of a list, css engine", {list}, page_text},
            {"a source of a list, legacy engine", {list, "--engine", "legacy"}, page_text},
            {"linked, css engine", {index, "--follow"}, "link\n" + page_text},
            {"linked, legacy engine", {index, "--follow", "--engine", "legacy"}, "link\n" + page_text},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.name);
            EXPECT_EQ(text_of_conversion(t / "out.pdb", road.args), road.text + "\n");
        }
        // dir: the index page of the folder comes first.
        const std::string folder = text_of_conversion(t / "out.pdb", {"dir", (t / "d").native()});
        EXPECT_TRUE(folder.ends_with("\n" + page_text + "\n")) << folder;
    }
}

// The legacy engine writes the lines of a text page as the css engine's text converter writes
// them: line ends (CR LF, CR alone, LF) as line feeds, blank lines kept, tabs to stops of 8,
// NULs dropped (whatever the charset the text is read in), no line end added after the text.
TEST(TextPages, TheLegacyEngineWritesTheLinesOfTheCssEngine) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } files[] = {
        {"UTF-8", "one caf\xC3\xA9\n\ttab\r\nab\tc\r\rthree\n\nfour\0five\n  end"s,
         "one caf\u00E9\n        tab\nab      c\n\nthree\n\nfourfive\n  end"},
        {"8-bit", "one caf\xE9\n\ttab\r\nab\tc\r\rthree\n\nfour\0five\n  end"s,
         "one caf\u00E9\n        tab\nab      c\n\nthree\n\nfourfive\n  end"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        TempDir t;
        t.write("t.txt", file.bytes);
        const std::string txt = (t / "t.txt").native();
        const std::string css = text_of_conversion(t / "css.pdb", {txt});
        EXPECT_EQ(css, file.text + "\n");
        EXPECT_EQ(text_of_conversion(t / "utf8.pdb", {txt, "--charset", "utf8"}), css);
        EXPECT_EQ(text_of_conversion(t / "legacy.pdb", {txt, "--engine", "legacy"}), css);
    }
}

// Every walk takes a linked text page as a page, searched for no link: --follow under either
// engine, and crawl, whose list then converts to a document holding it (no link of it left
// unresolved). An Exclude pattern leaves it out.
TEST(TextPages, EveryWalkTakesALinkedTextPage) {
    TempDir t;
    const std::string d = t.path().native();
    t.write("index.html", "<p><a href=\"notes.txt\">n</a> <a href=\"b.html\">b</a></p>\n");
    t.write("notes.txt", "notes <a href=\"hidden.html\">h</a>\n");
    t.write("hidden.html", "<p>hidden</p>\n");
    t.write("b.html", "<p>B</p>\n");
    const std::string all = "n b\nnotes <a href=\"hidden.html\">h</a>\nB\n\n";

    EXPECT_EQ(text_of_conversion(t / "css.pdb", {d + "/index.html", "--follow"}), all);
    auto r = run_cli({d + "/index.html", "--follow", "--engine", "legacy", "-o", d + "/legacy.pdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Followed links: 3 pages, 0 links to other documents, 0 links excluded, "
                                  "0 missing files\nTitle: index\nWrote "))
        << r.out;
    EXPECT_EQ(text_read_back(t / "legacy.pdb"), all);
    EXPECT_EQ(text_of_conversion(t / "x.pdb", {d + "/index.html", "--follow", "--engine", "legacy", "--exclude", "*.txt"}),
              "n b\nB\n\n");

    r = run_cli({"crawl", d + "/index.html", "-o", d + "/c.ixl", "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string list = quorbel::test::read_file(t / "c.ixl");
    EXPECT_NE(list.find("<Path>" + d + "/index.html</Path>\n        <Path>" + d + "/notes.txt</Path>\n        <Path>" +
                        d + "/b.html</Path>\n"),
              std::string::npos)
        << list;
    EXPECT_EQ(text_of_conversion(t / "crawled.pdb", {d + "/c.ixl"}), all);
    EXPECT_EQ(text_of_conversion(t / "crawled.pdb", {d + "/c.ixl", "--engine", "legacy"}), all);

    r = run_cli({"crawl", d + "/index.html", "-o", d + "/x.ixl", "-q", "--exclude", "*.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(quorbel::test::read_file(t / "x.ixl").find("notes.txt"), std::string::npos);
}

namespace {

// The text of a document converted from the files (each written into a folder of its own as
// t.txt, so that every road names them alike) by a road, with the engine given.
struct Road {
    const char* name;
    bool legacy;
    enum Kind { Alone, List, Linked } kind;
};
constexpr Road ROADS[] = {
    {"alone, css engine", false, Road::Alone},   {"alone, legacy engine", true, Road::Alone},
    {"a list, css engine", false, Road::List},   {"a list, legacy engine", true, Road::List},
    {"linked, css engine", false, Road::Linked}, {"linked, legacy engine", true, Road::Linked},
};

// The files' text by the road: given on the command line, as the sources of a list, or linked
// from a page "<p>" followed by one link per file, named after its number, "</p>" (whose text
// then comes first).
std::string text_by_road(const TempDir& t, const Road& road, const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    std::string links = "<p>";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        t.write(name, files[i]);
        paths.push_back((t / name).native());
        links += "<a href=\"" + name + "\">" + std::to_string(i) + "</a> ";
    }
    std::vector<std::string> args;
    switch (road.kind) {
        case Road::Alone: args = paths; break;
        case Road::List:
            t.write("l.ixl", list_of({{paths, "L", ""}}));
            args = {(t / "l.ixl").native()};
            break;
        case Road::Linked:
            t.write("index.html", links + "</p>\n");
            args = {(t / "index.html").native(), "--follow"};
            break;
    }
    if (road.legacy) args.insert(args.end(), {"--engine", "legacy"});
    return text_of_conversion(t / "out.pdb", args);
}

// The text of the linking page on the road, for files.size() files.
std::string linking_text(const Road& road, std::size_t files) {
    if (road.kind != Road::Linked) return "";
    std::string text;
    for (std::size_t i = 0; i < files; ++i) text += (i == 0 ? "" : " ") + std::to_string(i);
    return text + "\n";
}

}  // namespace

// A text file that ends without a line end still ends its last line when another page follows
// it, on both engines and every road; the last page of a document keeps its text as it is.
TEST(TextPages, EachPageStartsOnALineOfItsOwn) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string text;
    } cases[] = {
        {"two text files", {"a\nlast", "next\n"}, "a\nlast\nnext\n"},
        {"an empty text file between", {"a\nlast", "", "next\n"}, "a\nlast\nnext\n"},
        {"a text file ending in blanks", {"a\n  ", "next"}, "a\n  \nnext"},
        {"a line ended by a CR alone", {"a\r", "next\n"}, "a\nnext\n"},
        {"a text file that ends with its line end", {"a\nlast\n", "next\n"}, "a\nlast\nnext\n"},
        {"the last page keeps its open line", {"next\n", "a\nlast"}, "next\na\nlast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Road& road : ROADS) {
            SCOPED_TRACE(road.name);
            TempDir t;
            EXPECT_EQ(text_by_road(t, road, c.files), linking_text(road, c.files.size()) + c.text + "\n");
        }
    }

    TempDir t;
    t.write("a.txt", "a\nlast");
    t.write("b.html", "<p>x</p>\n");
    t.write("d/a.txt", "a\nlast");
    t.write("d/b.txt", "next\n");
    t.write("missing.html", "<p><a href=\"gone.html\">m</a> <a href=\"a.txt\">a</a></p>\n");
    const std::string a = (t / "a.txt").native();
    const std::string b = (t / "b.html").native();
    // Followed by an HTML page.
    EXPECT_EQ(text_of_conversion(t / "css.pdb", {a, b}), "a\nlast\nx\n\n");
    EXPECT_EQ(text_of_conversion(t / "legacy.pdb", {a, b, "--engine", "legacy"}), "a\nlast\nx\n\n");
    // A Palm Doc text starts the text of each page on a line of its own already: no line end is
    // added to it.
    EXPECT_EQ(text_of_conversion(t / "doc.pdb", {a, (t / "d" / "b.txt").native(), "--format", "doc"}),
              "a\nlast\n\nnext\n\n\n\n");
    // Followed by the page of unresolved links, which only the css engine writes.
    const std::string unresolved = text_of_conversion(t / "css.pdb", {(t / "missing.html").native(), "--follow"});
    EXPECT_TRUE(unresolved.starts_with("m a\na\nlast\nUnresolved links:\nfile:///")) << unresolved;
    EXPECT_TRUE(unresolved.ends_with("/gone.html\n\n")) << unresolved;
    // dir: after the index page, a.txt then b.txt.
    const std::string folder = text_of_conversion(t / "dir.pdb", {"dir", (t / "d").native()});
    EXPECT_TRUE(folder.ends_with("\na\nlast\nnext\n\n")) << folder;
}

// The line end a text file without one gets when a page follows it is the one it would have
// had: the css engine's document is, byte for byte, that of the same text ending with a line
// end, under the list's text options too (the line end is written in the text's style and
// group).
TEST(TextPages, ALineEndedForTheNextPageIsTheTextsOwn) {
    const struct {
        const char* name;
        std::string options;
    } cases[] = {
        {"default options", ""},
        {"preformatted in a monospace font",
         "<TextOptions><Preformatted value=\"yes\"/><UseMonospaceFont value=\"yes\"/></TextOptions>"},
    };
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1767225600");  // both documents written then
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        t.write("x/a.txt", "a\nlast\n");
        t.write("y/a.txt", "a\nlast");
        for (const char* folder : {"x", "y"}) {
            t.write(std::string(folder) + "/b.txt", "<p>next</p>\n");
            t.write(std::string(folder) + ".ixl",
                    list_of({{{(t / folder / "a.txt").native(), (t / folder / "b.txt").native()}, "L", c.options}}));
            const auto r = run_cli({(t / (std::string(folder) + ".ixl")).native(), "-o",
                                    (t / (std::string(folder) + ".pdb")).native(), "-q"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        EXPECT_EQ(quorbel::test::read_file(t / "x.pdb"), quorbel::test::read_file(t / "y.pdb"));
        EXPECT_EQ(text_read_back(t / "y.pdb"), "a\nlast\n<p>next</p>\n\n");
    }
}

// A NUL is dropped from a text file whatever the charset the file is read in, on both engines
// and every road.
TEST(TextPages, ANulIsDroppedWhateverTheCharset) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } files[] = {
        {"UTF-8", "caf\xC3\xA9 x\0y\n"s, "caf\u00E9 xy\n"},
        {"UTF-8 behind its mark", "\xEF\xBB\xBF" "caf\xC3\xA9 x\0y\n"s, "caf\u00E9 xy\n"},
        {"mostly UTF-8", "caf\xC3\xA9 na\xC3\xAFve d\xC3\xA9j\xC3\xA0 x\0y pr\xE9\n"s,
         "caf\u00E9 na\u00EFve d\u00E9j\u00E0 xy pr\uFFFD\n"},
        {"8-bit", "caf\xE9 x\0y\n"s, "caf\u00E9 xy\n"},
        {"ASCII", "x\0y\n"s, "xy\n"},
        {"UTF-16LE", "\xFF\xFEx\0\0\0y\0\n\0"s, "xy\n"},
        {"UTF-16BE", "\xFE\xFF\0x\0\0\0y\0\n"s, "xy\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        for (const Road& road : ROADS) {
            SCOPED_TRACE(road.name);
            TempDir t;
            EXPECT_EQ(text_by_road(t, road, {file.bytes}), linking_text(road, 1) + file.text + "\n");
        }
    }
    // dir takes a file whose first NUL comes after its first 8 KiB (past what info shows of the
    // text): it counts the characters of the same file without its NUL.
    TempDir t;
    t.write("nul/t.txt", std::string(8192, 'w') + "\ncaf\xC3\xA9\0!\n"s);
    t.write("non/t.txt", std::string(8192, 'w') + "\ncaf\xC3\xA9!\n"s);
    const auto characters = [&t](const std::string& folder) {
        (void)text_of_conversion(t / (folder + ".pdb"), {"dir", (t / folder).native(), "-t", "T"});
        const std::string out = run_cli({"info", (t / (folder + ".pdb")).native()}).out;
        return quorbel::test::lines_starting(out, "Text:");
    };
    EXPECT_EQ(characters("nul"), characters("non"));
    EXPECT_EQ(characters("nul").size(), 1u);
}

// A text file of UTF-8 with a few stray bytes is read as UTF-8 by the rule HTML pages follow
// (bytes from 0x80 up forming UTF-8 characters at least four times as often as stray bytes),
// each stray byte U+FFFD, on both engines and every road; check reports each stray byte as an
// H0401, as it does on an HTML page, and each sequence of no UTF-8 behind a UTF-8 mark.
TEST(TextPages, MostlyUtf8TextIsReadAsUtf8WithItsStrayBytes) {
    const std::string mostly = "Caf\xC3\xA9 na\xC3\xAFve d\xC3\xA9j\xC3\xA0 vu\nPr\xE9" "face\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } files[] = {
        {"four characters to one stray byte", mostly, "Caf\u00E9 na\u00EFve d\u00E9j\u00E0 vu\nPr\uFFFDface\n"},
        {"four characters to two stray bytes: 8 bits", "Caf\xC3\xA9 na\xC3\xAFve d\xC3\xA9j\xC3\xA0 Pr\xE9" "f\xE9\n",
         "Caf\u00C3\u00A9 na\u00C3\u00AFve d\u00C3\u00A9j\u00C3\u00A0 Pr\u00E9f\u00E9\n"},
        {"8-bit", "Pr\xE9" "face na\xEFve\n", "Pr\u00E9face na\u00EFve\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        for (const Road& road : ROADS) {
            SCOPED_TRACE(road.name);
            TempDir t;
            EXPECT_EQ(text_by_road(t, road, {file.bytes}), linking_text(road, 1) + file.text + "\n");
        }
        TempDir t;
        t.write("d/t.txt", file.bytes);
        const std::string folder = text_of_conversion(t / "dir.pdb", {"dir", (t / "d").native()});
        EXPECT_TRUE(folder.ends_with("\n" + file.text + "\n")) << folder;
    }

    TempDir t;
    t.write("mostly.txt", mostly);
    t.write("marked.txt", "\xEF\xBB\xBFPr\xE9" "face \xC0\x80\n");
    t.write("eight.txt", "Pr\xE9" "face na\xEFve\n");
    const std::string path = (t / "mostly.txt").native();
    auto r = run_cli({"check", path, "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path + ":2:3: warning[H0401]: invalid UTF-8 sequence E9\n"
                            "  bytes: E9\n"
                            "  excerpt: Pr\uFFFDface\n"
                            "  cause: the text file is read as UTF-8, as its bytes from 0x80 up mostly form UTF-8 "
                            "characters: this byte forms none and is read as U+FFFD\n"
                            "  fix: save the file in UTF-8: a text file cannot declare the charset it is written in\n");
    r = run_cli({"check", (t / "marked.txt").native(), "-q", "--diagnostics", "json"});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = quorbel::test::lines_starting(r.out, "{\"type\":\"diagnostic\"");
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_NE(lines[0].find("\"code\":\"H0401\",\"severity\":\"warning\",\"message\":\"invalid UTF-8 sequence E9\","),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"line\":1,\"column\":3,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"cause\":\"the text file is read as UTF-8 (its byte order mark, or its list's "
                            "charset), and these bytes are no UTF-8 character: the converter writes ?, which the "
                            "reader shows\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\"message\":\"invalid UTF-8 sequence C0 80\","), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"column\":9,"), std::string::npos) << lines[1];
    // The text as both engines read it behind the mark: each sequence of no UTF-8 as "?".
    EXPECT_EQ(text_of_conversion(t / "css.pdb", {(t / "marked.txt").native()}), "Pr?face ?\n\n");
    EXPECT_EQ(text_of_conversion(t / "legacy.pdb", {(t / "marked.txt").native(), "--engine", "legacy"}), "Pr?face ?\n\n");
    // A text file read in 8 bits has nothing to report.
    r = run_cli({"check", (t / "eight.txt").native(), "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

namespace {

// A text file made of pieces, and the characters it holds when read by the rules of text files.
struct MadeText {
    std::string bytes;
    std::u32string utf8_read;    // its characters when read as UTF-8, each stray byte U+FFFD
    std::size_t characters = 0;  // UTF-8 characters of two bytes or more
    std::size_t strays = 0;      // bytes that form none
};

// The characters of a text read back, those from U+0021 up: line ends, tabs, blanks and dropped
// NULs are how a text page lays out its text, not characters of it.
std::u32string shown_characters(std::string_view utf8) {
    std::u32string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto one = quorbel_format::utf8::decode_one(utf8, at);
        const char32_t c = one.valid ? one.value : U'\uFFFD';
        at += one.valid ? one.length : 1;
        if (c > U' ') out.push_back(c);
    }
    return out;
}

std::u32string shown_characters(std::u32string_view text) {
    std::u32string out;
    for (const char32_t c : text)
        if (c > U' ') out.push_back(c);
    return out;
}

// A text of words, line ends of every kind, tabs and NULs, with UTF-8 characters and stray
// bytes mixed in at the rates given (per cent of the pieces).
MadeText make_text(std::mt19937& random, int utf8_rate, int stray_rate) {
    static constexpr char32_t CHARACTERS[] = {U'\u00E9', U'\u00FC', U'\u03A9', U'\u20AC', U'\u4E2D', U'\U0001F600'};
    static constexpr std::string_view CONTROLS[] = {"\n", "\r\n", "\r", "\t", std::string_view("\0", 1), " "};
    static constexpr std::uint8_t STRAYS[] = {0xE9, 0xFC, 0xA9, 0x80};
    MadeText made;
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::size_t pieces = 20 + pick(200);
    for (std::size_t i = 0; i < pieces; ++i) {
        const auto roll = static_cast<int>(pick(100));
        if (roll < utf8_rate) {
            const char32_t c = CHARACTERS[pick(std::size(CHARACTERS))];
            quorbel_format::mbcs::append_utf8(made.bytes, c);
            made.utf8_read.push_back(c);
            ++made.characters;
        } else if (roll < utf8_rate + stray_rate) {
            made.bytes.push_back(static_cast<char>(STRAYS[pick(std::size(STRAYS))]));
            made.utf8_read.push_back(U'\uFFFD');
            ++made.strays;
        } else if (roll < utf8_rate + stray_rate + 15) {
            const std::string_view control = CONTROLS[pick(std::size(CONTROLS))];
            made.bytes.append(control);
            for (const char c : control) made.utf8_read.push_back(static_cast<char32_t>(c));
        }
        // Every piece ends in a letter, so that no stray byte begins a character with what follows.
        const char letter = static_cast<char>('a' + pick(26));
        made.bytes.push_back(letter);
        made.utf8_read.push_back(static_cast<char32_t>(letter));
    }
    return made;
}

// The characters of the bytes read in 8 bits, as windows-1252.
std::u32string eight_bit_read(std::string_view bytes) {
    std::u32string out;
    for (const char b : bytes) out.push_back(quorbel_format::mbcs::cp1252_char(static_cast<std::uint8_t>(b)));
    return out;
}

}  // namespace

// Every character of a text file appears, in order, in the text info reads back from a document
// of either engine, but for the stray bytes of a text read as UTF-8, each of which is U+FFFD
// there and counted by check as an H0401: over made texts of 8-bit bytes, of UTF-8 with and
// without stray bytes on either side of four characters to one, behind a UTF-8 mark, and in
// UTF-16.
TEST(TextPages, EveryCharacterOfATextFileIsReadBackOrCounted) {
    std::mt19937 random(20261218);
    const struct {
        const char* name;
        int utf8_rate;
        int stray_rate;
    } kinds[] = {
        {"ASCII", 0, 0},           {"UTF-8", 20, 0},          {"UTF-8 with a few stray bytes", 30, 3},
        {"stray bytes alone", 0, 10}, {"about as many strays", 10, 5},
    };
    for (const auto& kind : kinds) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(kind.name) + ", round " + std::to_string(round));
            const MadeText made = make_text(random, kind.utf8_rate, kind.stray_rate);
            const bool as_utf8 = made.characters > 0 && made.characters >= 4 * made.strays;
            const std::u32string expected = shown_characters(as_utf8 ? made.utf8_read : eight_bit_read(made.bytes));
            const std::size_t counted = as_utf8 ? made.strays : 0;

            std::vector<std::pair<std::string, std::u32string>> files{{made.bytes, expected}};
            if (made.strays == 0) {
                // The same characters behind a UTF-8 mark, and in UTF-16 either way round.
                files.emplace_back("\xEF\xBB\xBF" + made.bytes, shown_characters(made.utf8_read));
                std::u16string units;
                for (const char32_t c : made.utf8_read) {
                    if (c > 0xFFFF) {
                        units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                        units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                    } else {
                        units.push_back(static_cast<char16_t>(c));
                    }
                }
                std::string le = "\xFF\xFE";
                std::string be = "\xFE\xFF";
                for (const char16_t u : units) {
                    le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
                    be += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
                }
                files.emplace_back(le, shown_characters(made.utf8_read));
                files.emplace_back(be, shown_characters(made.utf8_read));
            }
            for (const auto& [bytes, want] : files) {
                TempDir t;
                t.write("t.txt", bytes);
                const std::string txt = (t / "t.txt").native();
                EXPECT_EQ(shown_characters(text_of_conversion(t / "css.pdb", {txt})), want);
                EXPECT_EQ(shown_characters(text_of_conversion(t / "legacy.pdb", {txt, "--engine", "legacy"})), want);
                const auto r = run_cli({"check", txt, "-q", "--diagnostics", "json"});
                const std::string summary = "\"codes\":{" + (counted == 0 || &bytes != &files.front().first
                                                                 ? std::string()
                                                                 : "\"H0401\":" + std::to_string(counted)) +
                                            "}";
                EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
            }
        }
    }
}

// A UTF-16 text file of an odd length loses its last byte, on both engines: check tells it as it
// tells it of an HTML page (H0405, a warning), and the text before it converts.
TEST(TextPages, AnOddUtf16TextFileLosesItsLastByteWithAWarning) {
    TempDir t;
    t.write("t.txt", "\xFF\xFEh\0i\0\n\0!"s);
    const std::string txt = (t / "t.txt").native();
    auto r = run_cli({"check", txt, "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, txt + ":2:1: warning[H0405]: UTF-16 page of an odd length (9 bytes): its last byte is lost\n"
                           "  bytes: 21\n"
                           "  excerpt: \uFEFFhi\n"
                           "  cause: a UTF-16 text file holds 2 bytes per unit; a last odd byte is dropped\n"
                           "  fix: remove the stray last byte, or save the file again in UTF-16\n");
    EXPECT_EQ(text_of_conversion(t / "css.pdb", {txt}), "hi\n\n");
    EXPECT_EQ(text_of_conversion(t / "legacy.pdb", {txt, "--engine", "legacy"}), "hi\n\n");
}
