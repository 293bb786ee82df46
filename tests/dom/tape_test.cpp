// The recording of a read of a page and its replay: shown again, a read is the same calls, with
// the same fields, over the same texts, with the same answer, as the read itself.
#include "dom/tape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dom/dom.hpp"
#include "support/build_paths.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

namespace dom = quorbel::dom;
namespace qf = quorbel_format;
namespace fs = std::filesystem;

namespace {

// Widening to 64 bits lets one function print counts, offsets, enum values and flags alike; a bool
// comes out as 0 or 1.
std::string number(std::uint64_t n) { return std::to_string(n); }

// "ok", or the error's text.
std::string answer_of(const qf::ConvResult<void>& read) { return read ? "ok" : qf::to_text(read.error()); }

// Every field of every call whatever its kind, and each pass's text as hex: a replay that
// differs from its read in any of them differs here.
class FieldRecorder final : public dom::PageObserver {
public:
    // One string for the whole read, so a single comparison catches a call that is missing, extra
    // or out of order as well as a field that differs.
    std::string lines;

    // Nothing is cleared here: a page read in two passes leaves both in `lines`, one after the
    // other, and a replay has to show both.
    void begin_page(const std::uint8_t* text, std::size_t length, bool wide, const dom::Builder& /*builder*/) override {
        lines += "begin " + number(length) + (wide ? " wide " : " 8-bit ") + quorbel::test::to_hex(text, length) + "\n";
    }
    void token(const dom::LexEvent& e) override {
        // The name is written out as characters beside its offsets, so a replay that gives the
        // right range over the wrong text still differs.
        lines += "kind " + number(static_cast<std::uint64_t>(e.kind)) + " unterminated " + number(e.unterminated) +
                 " tag " + number(e.tag_start) + "-" + number(e.tag_end) + " name " + number(e.name_start) + "-" +
                 number(e.name_end) + " '" + std::string(e.name) + "' code " + number(e.tag_code) + " slash " +
                 number(e.slash) + " closed " + number(e.closed) + " at " + number(e.start) + "-" + number(e.end) +
                 " body " + number(e.body_start) + "-" + number(e.body_end) + " decoded " + number(e.decoded) +
                 " semicolon " + number(e.semicolon) + " value " + number(e.value) + " text " + number(e.text_start) +
                 "-" + number(e.text_end) + " end_tag " + number(e.end_tag_start) + "-" + number(e.end_tag_end) + "\n";
        // Attributes follow their token on indented lines, which puts their number and order into
        // the comparison too.
        for (const dom::LexAttribute& a : e.attributes) {
            lines += "  '" + std::string(a.name) + "' " + number(a.name_start) + "-" + number(a.name_end) + " code " +
                     number(a.code) + " value " + number(a.value_start) + "-" + number(a.value_end) + " quote " +
                     number(a.quote) + " closed " + number(a.closed) + "\n";
        }
    }
};

// The read of `page` observed, then recorded and replayed over a copy of the page (so that
// nothing of the replay reads the bytes the recording saw): both with their answers.
struct ReadAndReplay {
    std::string read_lines;
    std::string replay_lines;
    // The two answers are kept as text, so a refusal is compared by its message and not only by
    // the fact that it failed.
    std::string read;
    std::string replayed;
    dom::CharsetMib read_charset = 0;
    dom::CharsetMib replayed_charset = 0;
    bool read_utf8 = false;
    bool replayed_utf8 = false;
};

// The page is read twice, each time into a tree of its own: once with a FieldRecorder watching,
// once with the tape. The tape then plays its calls to a second FieldRecorder, so both sets of
// lines are written by the same code and can be compared as strings.
ReadAndReplay read_and_replay(const std::string& page) {
    ReadAndReplay out;
    const qf::ByteView bytes = qf::as_bytes(page);
    FieldRecorder direct;
    dom::Builder tree;
    out.read = answer_of(dom::parse_observed(bytes, &direct, tree));
    out.read_lines = direct.lines;
    out.read_charset = tree.page_charset;
    out.read_utf8 = tree.utf8_found;

    dom::TokenTape tape(bytes);
    dom::Builder recorded_tree;
    const qf::ConvResult<void> recorded = dom::parse_observed(bytes, &tape, recorded_tree);
    // The tape learns the answer, the charset and the UTF-8 finding only here, after the read.
    // Without this call it replays nothing, as WhatATapeDoesNotReplay checks.
    tape.end(recorded, recorded_tree);
    const std::vector<std::uint8_t> copy(page.begin(), page.end());
    // ASSERT_TRUE would not compile in a function that returns a value, so after a failure here
    // the replay still runs and its lines are compared.
    EXPECT_TRUE(tape.replays(copy));
    FieldRecorder replayed;
    // A new Builder will do, since FieldRecorder ignores the one it is handed.
    tape.replay(copy, replayed, dom::Builder());
    out.replay_lines = replayed.lines;
    out.replayed = answer_of(tape.read());
    out.replayed_charset = tape.page_charset();
    out.replayed_utf8 = tape.utf8_found();
    return out;
}

// Passes when both sides agree, whatever the answer: a refused page must be refused again with the
// same text after the same calls.
void expect_same(const std::string& page) {
    const ReadAndReplay r = read_and_replay(page);
    EXPECT_EQ(r.replay_lines, r.read_lines);
    EXPECT_EQ(r.replayed, r.read);
    EXPECT_EQ(r.replayed_charset, r.read_charset);
    EXPECT_EQ(r.replayed_utf8, r.read_utf8);
}

}  // namespace

TEST(TokenTape, AReplayIsTheReadItself) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string_view name;
        std::string page;
    };
    // The two pages with NULs give their length, because a string made from a bare literal would
    // stop at the first NUL. The 8 is a two-byte mark and three two-byte units; the 15 takes in
    // the literal's closing NUL after the y.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"every kind of token in 8 bits",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head><title>T &amp; x</title>"
         "<style>p { color: red }</style><script><!-- var a = '<b>'; --></script></head>"
         "<BODY bgcolor=red ID=\"a\" checked><!-- c --><p>&eacute &#233; &#x41 &bogus; &#0;"
         "<a href='x&amp;y' name=n title=\"&amp\">t</a><br/><xmp><b></xmp><textarea>a &lt;</textarea>"
         "<? pi ?><!doc></body></html>"},
        {"names and values cut by the end", "<p><!-- open --x> <a href=\"x"},
        {"a name longer than is kept", "<" + std::string(200, 'q') + " " + std::string(150, 'r') + "=1>"},
        {"a comment without its close, a raw element without its end", "<!-- a > b <style>p{}"},
        {"UTF-8 behind a mark: a wide text", bom + "<p title=\"caf\xC3\xA9\">\xE2\x82\xAC<B>x</B>"},
        {"a name of characters above 255", bom + "<p\xE2\x82\xAC" "x a\xE2\x82\xAC=1>"},
        {"UTF-8 found without a mark", "<p>caf\xC3\xA9 na\xC3\xAFve</p>"},
        {"a declared charset read in a second pass",
         "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
         "<body>caf\xC3\xA9\xA0</body>"},
        {"a declared 8-bit charset", "<head><meta charset=\"iso-8859-1\"></head><body>caf\xE9</body>"},
        {"a read refused after its first tokens", "<p>a<!-- saved from url=(0014)about:internet --><p>b"},
        {"UTF-16 behind a mark, refused", std::string("\xFF\xFE<\0p\0>\0", 8)},
        {"a NUL in names and text", std::string("<p\0q a\0b=1>x\0y", 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(c.page);
    }
}

// The pages the fuzz targets of the reader and of the checks start from.
TEST(TokenTape, AReplayOfEveryReaderSeedIsItsRead) {
    std::size_t pages = 0;
    for (const char* target : {"html_lexer", "page_checkers", "page_encoding", "page_decode", "page_tree",
                               "markup_check"}) {
        // A directory that is missing makes the iterator throw, which fails the test instead of
        // skipping the target.
        const fs::path dir = quorbel::test::source_dir() / "tests" / "data" / "fuzz" / target;
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
        // Directory order is unspecified; sorting makes each run take the seeds in the same order.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            expect_same(quorbel::test::read_file(file));
            ++pages;
        }
    }
    // Counted over all the targets together, so that empty directories cannot let the test pass
    // without comparing anything.
    EXPECT_GT(pages, 20u);
}

TEST(TokenTape, WhatATapeDoesNotReplay) {
    const std::string page = "<p><a href=x>y</a>";
    const qf::ByteView bytes = qf::as_bytes(page);
    dom::Builder tree;
    {
        SCOPED_TRACE("a read that did not end");
        dom::TokenTape tape(bytes);
        (void)dom::parse_observed(bytes, &tape, tree);
        // The tape saw every call of this read but was never given its answer through end(), and
        // the same bytes are not enough.
        EXPECT_FALSE(tape.replays(bytes));
    }
    {
        SCOPED_TRACE("another page's length");
        dom::TokenTape tape(bytes);
        // The read is an argument, so it has finished before end() is entered.
        tape.end(dom::parse_observed(bytes, &tape, tree), tree);
        EXPECT_TRUE(tape.replays(bytes));
        // The line above accepts the full 18 bytes, so the refusal of the first 17 comes from the
        // length alone.
        EXPECT_FALSE(tape.replays(bytes.first(bytes.size() - 1)));
        FieldRecorder shown;
        tape.replay(bytes.first(bytes.size() - 1), shown, tree);
        // Replaying over bytes the tape refuses makes no call at all, not even begin_page.
        EXPECT_EQ(shown.lines, "");
    }
}

// A page of tags alone shows more tokens than its bound holds: the tape gives up, keeping
// nothing, and its reader reads the page itself. An ordinary page stays within the bound.
TEST(TokenTape, APageOfTagsAlonePassesTheBound) {
    std::string tags;
    // Three bytes to a token, 120,000 bytes in all. By the bound checked at the end of this test,
    // that leaves 12 bytes a token beside the fixed slack.
    for (int i = 0; i < 40'000; ++i) tags += "<a>";
    dom::Builder tree;
    dom::TokenTape tape(qf::as_bytes(tags));
    tape.end(dom::parse_observed(qf::as_bytes(tags), &tape, tree), tree);
    // The read has ended and the bytes are the same, so only the bound can be the reason.
    EXPECT_FALSE(tape.replays(qf::as_bytes(tags)));
    EXPECT_EQ(tape.held_bytes(), 0u);

    std::string text;
    // Each line has four tags in 49 to 52 bytes, against one tag in three bytes above, which gives
    // the tape about 200 bytes a line.
    for (int i = 0; i < 2'000; ++i) text += "<p>See <a href=\"p" + std::to_string(i) + ".htm#x\">page</a> for more.</p>\n";
    dom::TokenTape kept(qf::as_bytes(text));
    kept.end(dom::parse_observed(qf::as_bytes(text), &kept, tree), tree);
    EXPECT_TRUE(kept.replays(qf::as_bytes(text)));
    // Shows that a tape which keeps its calls reports a size, so the 0 above means that they were
    // dropped.
    EXPECT_GT(kept.held_bytes(), 0u);
    EXPECT_LE(kept.held_bytes(), dom::TokenTape::TAPE_SLACK + 4 * text.size());
}
