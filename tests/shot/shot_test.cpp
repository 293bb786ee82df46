/*
 * Checks a screenshot that is painted in memory, from single font glyphs up to the finished PNG
 * file. Text is folded to the characters the font has, painted at double size, and set out as a
 * terminal transcript on the left and a small handheld screen on the right. The tests follow that
 * path: font and folding, text drawing and clipping, line breaking, the composed picture, then
 * encoding and writing through the command line. Positions and colours are typed in as numbers, so
 * a change to the layout has to be made here as well.
 */
#include "shot.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.hpp"
#include "html/reader.hpp"
#include "legacy.hpp"
#include "support/env_guard.hpp"
#include "support/image_files.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace shot = quorbel::shot;
namespace pdb = quorbel_format::pdb;
using quorbel::test::EnvGuard;
using quorbel::test::read_file;
using quorbel::test::read_png_rgb;
using quorbel::test::run_cli;
using quorbel::test::TempDir;
using shot::Picture;
using shot::Rgb;

namespace {

constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb INK{255, 255, 255};

// Every pixel of a picture that is not the background, as "x,y" texts in row order.
std::vector<std::string> inked(const Picture& p, Rgb background = BLACK) {
    std::vector<std::string> out;
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x)
            if (p.at(x, y) != background) out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
}

// The pixels a glyph of five column bytes paints at (0, 0) at double size, as typed by hand.
std::vector<std::string> glyph_pixels(const std::array<std::uint8_t, 5>& columns, bool bold) {
    Picture expected(14, 14, BLACK);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 7; ++r)
            if ((columns[static_cast<std::size_t>(c)] >> r & 1) != 0)
                for (int dx = 0; dx < (bold ? 3 : 2); ++dx)
                    for (int dy = 0; dy < 2; ++dy) expected.paint(2 * c + dx, 2 * r + dy, INK);
    return inked(expected);
}

std::string file_text(const fs::path& path) { return read_file(path); }

}  // namespace

// The font is one flat table with five bytes for each character, starting at the space: 'A' is 65
// - 32 = 33, so its bytes start at 165.
TEST(ShotFont, GivenGlyphsAndTheTopBitClear) {
    struct Case {
        char c;
        std::array<std::uint8_t, 5> columns;
    };
    const Case cases[] = {
        {' ', {0x00, 0x00, 0x00, 0x00, 0x00}}, {'!', {0x00, 0x00, 0x5F, 0x00, 0x00}},
        {'"', {0x00, 0x07, 0x00, 0x07, 0x00}}, {'#', {0x14, 0x7F, 0x14, 0x7F, 0x14}},
        {'0', {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {'A', {0x7E, 0x11, 0x11, 0x11, 0x7E}},
        {'a', {0x20, 0x54, 0x54, 0x54, 0x78}}, {'?', {0x02, 0x01, 0x51, 0x09, 0x06}},
        {'~', {0x08, 0x08, 0x2A, 0x1C, 0x08}},  // 126: an arrow pointing right, not a tilde
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.c));
        const auto at = static_cast<std::size_t>(c.c - ' ') * 5;
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(shot::FONT[at + i], c.columns[i]) << "column " << i;
    }
    // A glyph is seven rows high, so bit 7 has no row to go to and must stay clear.
    for (std::size_t i = 0; i < shot::FONT.size(); ++i) EXPECT_EQ(shot::FONT[i] & 0x80, 0) << "byte " << i;
    // Every glyph but the blank paints something.
    for (std::size_t g = 1; g < shot::GLYPH_COUNT; ++g) {
        int bits = 0;
        // Joining the five bytes with OR gives zero only if every column is empty.
        for (std::size_t i = 0; i < 5; ++i) bits |= shot::FONT[g * 5 + i];
        EXPECT_NE(bits, 0) << "character " << g + 32;
    }
}

TEST(ShotFont, FoldedCharacters) {
    const struct {
        char32_t c;
        char glyph;
    } cases[] = {
        {U' ', ' '},     {U'~', '~'},     {U'\x7F', '?'},  {U'\t', '?'},    {U'\u00AB', '"'}, {U'\u00BB', '"'},
        {U'\u201C', '"'}, {U'\u201D', '"'}, {U'\u00B7', '*'}, {U'\u2022', '*'}, {U'\u00C0', 'A'}, {U'\u00C5', 'A'},
        {U'\u00C6', '?'}, {U'\u00C7', 'C'}, {U'\u00C8', 'E'}, {U'\u00CB', 'E'}, {U'\u00CC', '?'}, {U'\u00E0', 'a'},
        {U'\u00E5', 'a'}, {U'\u00E6', '?'}, {U'\u00E7', 'c'}, {U'\u00E8', 'e'}, {U'\u00EB', 'e'}, {U'\u00EC', 'i'},
        {U'\u00EF', 'i'}, {U'\u00F0', '?'}, {U'\u00F1', 'n'}, {U'\u00F2', 'o'}, {U'\u00F6', 'o'}, {U'\u00F7', '?'},
        {U'\u00F8', '?'}, {U'\u00F9', 'u'}, {U'\u00FC', 'u'}, {U'\u00FD', '?'}, {U'\u2013', '-'}, {U'\u2014', '-'},
        {U'\u2018', '\''}, {U'\u2019', '\''}, {U'\u20AC', '?'}, {U'\U0001F600', '?'},
    };
    // The cast makes the message print the code point as a number, in hex.
    for (const auto& c : cases) EXPECT_EQ(shot::fold(c.c), c.glyph) << "U+" << std::hex << std::uint32_t{c.c};
}

TEST(ShotDrawText, GlyphsAtDoubleSizeBoldOneColumnMore) {
    struct Case {
        const char* name;
        std::string text;
        bool bold;
        std::array<std::uint8_t, 5> columns;
    };
    const Case cases[] = {
        {"A", "A", false, {0x7E, 0x11, 0x11, 0x11, 0x7E}},
        {"A bold", "A", true, {0x7E, 0x11, 0x11, 0x11, 0x7E}},
        {"!", "!", false, {0x00, 0x00, 0x5F, 0x00, 0x00}},
        {"! bold", "!", true, {0x00, 0x00, 0x5F, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(14, 14, BLACK);
        // The end lies 12 pixels on for one character: five columns of 2 pixels and a gap of 2.
        // Bold does not change the step, because its extra pixel falls into the gap.
        EXPECT_EQ(shot::draw_text(p, 0, 0, c.text, INK, c.bold), (shot::TextEnd{12, 0}));
        EXPECT_EQ(inked(p), glyph_pixels(c.columns, c.bold));
    }
    // Bold paints exactly the column right of each set bit: '!' has six set bits, 2 px each.
    Picture plain(14, 14, BLACK);
    Picture bold(14, 14, BLACK);
    shot::draw_text(plain, 0, 0, "!", INK, false);
    shot::draw_text(bold, 0, 0, "!", INK, true);
    // The column after the bar of '!' is empty, so none of the extra pixels overlap and the full 6
    // * 2 = 12 are new. In a glyph with neighbouring set columns the gain would be smaller.
    EXPECT_EQ(inked(bold).size(), inked(plain).size() + 12);
}

// Each case is drawn twice, once as given and once as the plain ASCII it should turn into, and
// both must paint the same pixels.
TEST(ShotDrawText, CharactersFoldedOnceEachInvalidByteOneQuestionMark) {
    struct Case {
        const char* name;
        std::string text;
        std::string as;
    };
    // The 'z' also ends the hex escape before it: a letter from a to f there would be read as part
    // of the byte value.
    const Case cases[] = {
        {"e acute then euro", "\u00E9\u20AC", "e?"},
        {"a lone continuation byte", "a\x80z", "a?z"},
        {"a cut sequence is one mark per byte", "\xE2\x82z", "??z"},
        {"a surrogate in UTF-8", "\xED\xA0\x80", "???"},
        {"guillemets and dashes", "\u00AB\u2014\u00BB", "\"-\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture drawn(80, 14, BLACK);
        Picture expected(80, 14, BLACK);
        const shot::TextEnd end = shot::draw_text(drawn, 2, 0, c.text, INK, false);
        shot::draw_text(expected, 2, 0, c.as, INK, false);
        EXPECT_EQ(inked(drawn), inked(expected));
        // The end counts characters after decoding, not bytes: "e?" starts at 2 and ends at 2 + 24
        // = 26, although its source text has five bytes.
        EXPECT_EQ(end, (shot::TextEnd{2 + 12 * static_cast<std::int64_t>(c.as.size()), 0}));
    }
}

TEST(ShotDrawText, EdgesClipWithoutWritingOutside) {
    // The sanitizers catch any write outside the buffer.
    Picture p(shot::WIDTH, shot::HEIGHT, BLACK);
    // Clipped characters still move the end on: 1275 + 3 * 12 = 1311, beyond the right edge at
    // 1280.
    EXPECT_EQ(shot::draw_text(p, 1275, 795, "###", INK, true), (shot::TextEnd{1311, 795}));
    EXPECT_EQ(p.at(1279, 795), INK);  // '#' column 1 is full: x 1277, 1278 and bold 1279
    EXPECT_EQ(p.at(1276, 799), INK);    // column 0, row 2
    EXPECT_EQ(p.at(1275, 795), BLACK);  // column 0, row 0
    // The second '#' starts at x -8: its column 4 (rows 2 and 4) falls on x 0 and 1, y -2, -1, 2, 3.
    EXPECT_EQ(shot::draw_text(p, -20, -6, "##", INK, false), (shot::TextEnd{-20 + 24, -6}));
    EXPECT_EQ(p.at(0, 2), INK);
    EXPECT_EQ(p.at(1, 3), INK);
    EXPECT_EQ(p.at(0, 0), BLACK);
    EXPECT_EQ(p.at(2, 2), BLACK);
    // Far outside: nothing is painted and the answer does not wrap.
    Picture small(4, 4, BLACK);
    // The end is kept in 64 bits, since 24 more than INT32_MAX does not fit the 32-bit start
    // position.
    EXPECT_EQ(shot::draw_text(small, INT32_MAX, INT32_MAX, "AB", INK, true),
              (shot::TextEnd{std::int64_t{INT32_MAX} + 24, INT32_MAX}));
    EXPECT_EQ(shot::draw_text(small, INT32_MIN, INT32_MIN, "AB", INK, true),
              (shot::TextEnd{std::int64_t{INT32_MIN} + 24, INT32_MIN}));
    EXPECT_TRUE(inked(small).empty());
}

// Both corners belong to the filled area. In a 5 by 4 picture, 3,2 to 9,9 is cut to columns 3 and
// 4 of rows 2 and 3, and -5,-5 to 0,0 leaves the single pixel 0,0.
TEST(ShotPicture, FillIsInclusiveAndCutToThePicture) {
    Picture p(5, 4, BLACK);
    p.fill(3, 2, 9, 9, INK);
    p.fill(-5, -5, 0, 0, INK);
    // The right edge 1 is left of the left edge 2, so nothing is painted; the corners are not
    // swapped.
    p.fill(2, 2, 1, 3, INK);  // empty
    EXPECT_EQ(inked(p), (std::vector<std::string>{"0,0", "3,2", "4,2", "3,3", "4,3"}));
}

TEST(ShotTranscript, PiecesOfSixtyCharactersAndTheBottomOfTheWindow) {
    // 122 characters make pieces of 60, 60 and 2, at y 80, 102 and 124.
    const std::string long_line = std::string(60, 'a') + std::string(60, 'b') + "cc";
    std::vector<shot::TranscriptLine> lines = {{long_line, shot::OUTPUT_GREY}, {"", shot::OUTPUT_GREY}};
    // From y 80 + 3 * 22 + 12 = 158, 26 short lines reach y 730.
    for (int i = 0; i < 26; ++i) lines.push_back({"line " + std::to_string(i), shot::OUTPUT_GREY});
    // The other ten characters are dropped. Going on with a line has the tighter limit, 737, while
    // a new line may still start as low as 759, which is why the next line is drawn after a cut
    // one.
    lines.push_back({std::string(70, 'x'), shot::OUTPUT_GREY});  // at 730: one piece, y 752 passes 737
    lines.push_back({"at 752", shot::OUTPUT_GREY});              // starts at 752 <= 759: drawn
    lines.push_back({"below 759", shot::OUTPUT_GREY});           // starts at 774: left out
    lines.push_back({"", shot::OUTPUT_GREY});

    Picture p(shot::WIDTH, shot::HEIGHT, BLACK);
    const std::vector<shot::DrawnPiece> drawn = shot::draw_transcript(p, lines);
    // Three pieces of the long line, the 26 short lines, and the two at 730 and 752. An empty line
    // adds no piece; it only moves y down by 12 instead of 22.
    ASSERT_EQ(drawn.size(), 3u + 26u + 2u);
    EXPECT_EQ(drawn[0], (shot::DrawnPiece{80, std::string(60, 'a')}));
    EXPECT_EQ(drawn[1], (shot::DrawnPiece{102, std::string(60, 'b')}));
    EXPECT_EQ(drawn[2], (shot::DrawnPiece{124, "cc"}));
    EXPECT_EQ(drawn[3], (shot::DrawnPiece{158, "line 0"}));
    EXPECT_EQ(drawn[28], (shot::DrawnPiece{708, "line 25"}));
    EXPECT_EQ(drawn[29], (shot::DrawnPiece{730, std::string(60, 'x')}));
    EXPECT_EQ(drawn[30], (shot::DrawnPiece{752, "at 752"}));
    // The pieces are drawn at x 44 in their colour: 'a' column 1 row 2 is set (0x54).
    EXPECT_EQ(p.at(44 + 2, 80 + 4), shot::OUTPUT_GREY);
    // Pieces count characters, not bytes.
    std::string accented;
    // 61 characters are 122 bytes in UTF-8. Counting bytes would give three pieces; counting
    // characters gives 60 and 1.
    for (int i = 0; i < 61; ++i) accented += "\u00E9";
    Picture q(shot::WIDTH, shot::HEIGHT, BLACK);
    const auto cut = shot::draw_transcript(q, std::vector<shot::TranscriptLine>{{accented, shot::OUTPUT_GREY}});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1], (shot::DrawnPiece{102, "\u00E9"}));
}

// The two inputs differ on purpose, 9 records against 8 and "The Title" against "Field Guide", so
// a line that takes its value from the wrong one is noticed.
TEST(ShotTranscript, LinesOfTheRunAndTheHelpText) {
    quorbel::sdoc::LegacyDocument written;
    written.bytes.assign(1234, 0);
    written.block_count = 10;
    written.link_count = 3;
    written.record_count = 9;
    pdb::ParsedDatabase read;
    read.name = "Field Guide";
    read.type = {'S', 'D', 'o', 'c'};
    read.creator = {'V', 'o', 'r', 'I'};
    read.records.resize(8);
    const std::string usage = "one\r\ntwo\n\r\nfour\r\n5\n6\n7\n8\n9\n10\n11\n12 \r\n13\n14";

    const std::vector<shot::TranscriptLine> lines = shot::transcript(written, "The Title", read, usage);
    const shot::Rgb blue = shot::COMMAND_BLUE;
    const shot::Rgb grey = shot::OUTPUT_GREY;
    const shot::Rgb green = shot::RESULT_GREEN;
    // Pins the colour values themselves; the comparison below uses the same constants and would
    // pass with any colours.
    EXPECT_EQ(blue, (Rgb{110, 200, 230}));
    EXPECT_EQ(grey, (Rgb{190, 194, 204}));
    EXPECT_EQ(green, (Rgb{120, 220, 120}));
    const std::vector<shot::TranscriptLine> expected = {
        {"$ quorbel-builder guide.html -o guide.pdb", blue},
        {"Reading guide.html (10 blocks, 3 links)", grey},
        {"Title: The Title", grey},
        {"Wrote guide.pdb: 1234 bytes, 9 records", green},
        {"", grey},
        {"$ quorbel-builder info guide.pdb", blue},
        {"Title:    Field Guide", grey},
        {"Type:     SDoc  Creator: VorI", grey},
        {"Records:  8", grey},
        {"Kind:     dErev document", green},
        {"", grey},
        {"$ quorbel-builder --help", blue},
        {"one", grey}, {"two", grey}, {"", grey}, {"four", grey}, {"5", grey}, {"6", grey},
        {"7", grey}, {"8", grey}, {"9", grey}, {"10", grey}, {"11", grey}, {"12 ", grey},
    };
    EXPECT_EQ(lines, expected);
    // A short help text gives the lines it has.
    EXPECT_EQ(shot::transcript(written, "T", read, "only\r").size(), 13u);
    // Without a line feed after it the carriage return is ordinary text and stays.
    EXPECT_EQ(shot::transcript(written, "T", read, "only\r").back().text, "only\r");
}

// Runs the built-in page through the parser and the line breaker. Lines hold at most 32
// characters, headings are bold, list items get "* " and an underline, and an empty line follows
// every block, the last one too.
TEST(ShotSample, PageTitleAndScreenLines) {
    EXPECT_EQ(shot::SAMPLE_PAGE.size(), 474u);
    EXPECT_TRUE(shot::SAMPLE_PAGE.ends_with("</body></html>"));
    const quorbel::html::LegacyPage page = quorbel::html::parse_page(shot::SAMPLE_PAGE);
    EXPECT_EQ(quorbel::legacy::document_title(page, "guide.html"), "Field Guide");

    const std::vector<shot::ScreenLine> expected = {
        {"Field Guide", true, false},
        {},
        {"A pocket edition made from an", false, false},  // " HTML" would make 34
        {"HTML page.", false, false},
        {},
        {"Contents", true, false},
        {},
        {"* Birds", false, true},
        {},
        {"* Trees", false, true},
        {},
        {"Birds", true, false},
        {},
        {"Look up early in the morning,", false, false},
        {"when they sing the most.", false, false},
        {},
        {"Trees", true, false},
        {},
        {"Bark, leaves and seeds tell them", false, false},  // exactly 32
        {"apart.", false, false},
        {},
        {"More online: example.org", false, false},
        {},
    };
    EXPECT_EQ(shot::screen_lines(page), expected);
}

TEST(ShotSample, LongWordsStayWholeAndEveryBlockGetsItsEmptyLine) {
    // Longer than the 32 characters of a line: a word like this is neither cut nor dropped but
    // stands alone, and the "x" after it moves to the next line.
    const std::string word(40, 'w');
    // Also covers a run of two blanks, which shrinks to one, and a rule, which becomes ten
    // hyphens. The accented words would be broken too early if the width were counted in bytes.
    const std::string page_text = "<p>" + word + " x</p><ul><li>a  b</li></ul><hr><p>\u00E9\u00E9\u00E9\u00E9\u00E9"
                                  "\u00E9\u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
                                  "\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9</p>";
    const std::string ten = "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9";
    const std::vector<shot::ScreenLine> expected = {
        {word, false, false}, {"x", false, false}, {},
        {"* a b", false, true}, {},
        {"----------", false, false}, {},
        {ten + " " + ten + " " + ten, false, false}, {},  // 32 characters, 62 bytes
    };
    EXPECT_EQ(shot::screen_lines(quorbel::html::parse_page(page_text)), expected);
}

TEST(ShotPicture, FramesTitleAndUnderline) {
    // The three lines are drawn 20 pixels apart, at y 104, 124 and 144, each underline 16 pixels
    // below the top of its line.
    const std::vector<shot::ScreenLine> screen = {{"Bold", true, false}, {"* Birds", false, true}, {"* ", false, true}};
    const Picture p = shot::draw_picture({}, "T", screen);
    EXPECT_EQ(p.width(), 1280u);
    EXPECT_EQ(p.height(), 800u);
    // The second line sits at y 124: its underline at y 140 and 141, from x 830 over
    // 830 + 7 * 12 - 832 = 82 pixels.
    const Rgb underline{40, 60, 160};
    const Rgb screen_colour{214, 222, 196};
    EXPECT_EQ(p.at(830, 140), underline);
    EXPECT_EQ(p.at(911, 141), underline);
    // Just past the line: 830 + 82 = 912. Taking 832 off the text end instead of 830 leaves out
    // the 2-pixel gap after the last character.
    EXPECT_EQ(p.at(912, 140), screen_colour);
    EXPECT_EQ(p.at(830, 139), screen_colour);
    EXPECT_EQ(p.at(830, 142), screen_colour);
    // "* " ends at 854 > 832: a line of 22 pixels.
    EXPECT_EQ(p.at(851, 160), underline);
    EXPECT_EQ(p.at(852, 160), screen_colour);
    // The title in white at (830, 68): 'T' column 0 row 0.
    EXPECT_EQ(p.at(830, 68), (Rgb{255, 255, 255}));
}

TEST(ShotPicture, ScreenLinesStopAtTheBottomOfTheScreen) {
    // More lines than fit. The 32nd would start at 104 + 31 * 20 = 724 and have its underline at
    // 740.
    std::vector<shot::ScreenLine> screen(40, shot::ScreenLine{"__________", false, true});
    const Picture p = shot::draw_picture({}, "", screen);
    // Lines at 104, 124, ... 704 (31 lines): the last underline at 720, none at 740.
    const Rgb underline{40, 60, 160};
    EXPECT_EQ(p.at(830, 720), underline);
    EXPECT_NE(p.at(830, 740), underline);
    // The underline is at most 450 pixels long.
    const Picture wide = shot::draw_picture({}, "", std::vector<shot::ScreenLine>{{std::string(50, 'x'), false, true}});
    EXPECT_EQ(wide.at(830 + 449, 120), underline);
    EXPECT_NE(wide.at(830 + 450, 120), underline);
}

// Writes a real file and decodes it with the test reader, so encoder and layout are checked
// together. The header bytes are compared on their own first, because decoded pixels alone would
// not show which PNG options were used.
TEST(ShotWrite, PictureFileAndItsFixedPixels) {
    TempDir dir;
    const fs::path path = dir / "shot.png";
    ASSERT_TRUE(shot::write_screenshot(path, false, quorbel::cli::USAGE));
    const std::string bytes = file_text(path);
    const quorbel::test::ImageBytes file(bytes.begin(), bytes.end());
    // Signature, then IHDR: 1280 x 800, depth 8, colour type 2, deflate, filter 0, no interlace.
    const quorbel::test::ImageBytes head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                            0, 0, 0x05, 0x00, 0, 0, 0x03, 0x20, 8, 2, 0, 0, 0};
    // Must stop the test: the next line copies the first 29 bytes, and a shorter file would be
    // read past its end.
    ASSERT_GE(file.size(), head.size());
    EXPECT_EQ(quorbel::test::ImageBytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head.size())), head);

    const auto png = read_png_rgb(file);
    // The pixel checks below read through this value, so a file that cannot be decoded has to end
    // the test here.
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1280u);
    EXPECT_EQ(png->height, 800u);
    EXPECT_TRUE(png->rgb8);
    const auto pixel = [&](std::size_t x, std::size_t y) {
        // Samples lie row by row, three to a pixel: the pixel at 0, 1 starts at sample 3840.
        const std::size_t at = (y * 1280 + x) * 3;
        return Rgb{png->samples[at], png->samples[at + 1], png->samples[at + 2]};
    };
    const struct {
        const char* what;
        std::size_t x, y;
        Rgb colour;
    } fixed[] = {
        {"background", 0, 0, {24, 26, 33}},
        {"terminal", 30, 400, {12, 13, 18}},
        {"title bar", 700, 40, {44, 47, 58}},
        {"red button", 45, 41, {237, 106, 94}},
        {"yellow button", 67, 41, {245, 191, 79}},
        {"green button", 89, 41, {98, 197, 84}},
        {"handheld body", 1250, 50, {58, 62, 74}},
        {"screen", 1230, 730, {214, 222, 196}},
        {"title band", 1230, 75, {52, 70, 120}},
        {"terminal corner", 24, 775, {12, 13, 18}},
        {"past the terminal", 784, 400, {24, 26, 33}},
    };
    for (const auto& f : fixed) EXPECT_EQ(pixel(f.x, f.y), f.colour) << f.what;
    // The transcript starts at (44, 80) in blue: '$' reaches the top row somewhere in its cell.
    bool blue_text = false;
    // Looks through the 12 pixels of one character cell, so the test does not depend on which
    // column of '$' touches the top.
    for (std::size_t x = 44; x < 56; ++x) blue_text = blue_text || pixel(x, 80) == shot::COMMAND_BLUE;
    EXPECT_TRUE(blue_text);
    // The heading "Field Guide" bold at (830, 104): 'F' column 0 is full, with its bold column.
    EXPECT_EQ(pixel(830, 104), (Rgb{20, 24, 20}));
    // The far corner of that stroke: 117 is the last of the 14 pixel rows from 104, and 832 is the
    // third pixel, which only bold paints.
    EXPECT_EQ(pixel(832, 117), (Rgb{20, 24, 20}));

    // An extra check by an outside tool, skipped without a failure where the tool is not
    // installed.
    if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
        const std::string command = "pngcheck -q '" + path.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "pngcheck accepts the file";
    }
}

// The file must not depend on the clock or on SOURCE_DATE_EPOCH. Two runs get values far apart,
// and the third runs after both guards have gone out of scope.
TEST(ShotWrite, SameBytesOnEveryRun) {
    TempDir dir;
    std::string first;
    {
        const EnvGuard epoch("SOURCE_DATE_EPOCH", "0");
        ASSERT_TRUE(shot::write_screenshot(dir / "a.png", false, quorbel::cli::USAGE));
        first = file_text(dir / "a.png");
    }
    {
        const EnvGuard epoch("SOURCE_DATE_EPOCH", "2000000000");
        ASSERT_TRUE(shot::write_screenshot(dir / "b.png", false, quorbel::cli::USAGE));
    }
    ASSERT_TRUE(shot::write_screenshot(dir / "c.png", false, quorbel::cli::USAGE));
    // Without this, three empty files would count as equal and the test would prove nothing.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(file_text(dir / "b.png"), first);
    EXPECT_EQ(file_text(dir / "c.png"), first);
}

// Goes through the command line to check exit status, output streams and the file together. A
// refused write has to leave the old content as it was.
TEST(ShotWrite, ExistingFileNeedsForce) {
    TempDir dir;
    dir.write("shot.png", "old");
    const fs::path path = dir / "shot.png";
    const auto refused = run_cli({"--screenshot", path.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "error: output file already exists (it is never replaced without --force)\n  file: " + path.string() +
                  "\n  fix: add --force to replace it, or give another file to --screenshot\n");
    EXPECT_EQ(file_text(path), "old");

    const auto forced = run_cli({"--screenshot", path.string(), "--force"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.out, "");
    EXPECT_EQ(forced.err, "");
    EXPECT_TRUE(file_text(path).starts_with("\x89PNG"));
    // One entry in the folder means that replacing the file left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);

    // A folder that does not exist: the writer's error, and nothing is left.
    const auto missing = run_cli({"--screenshot", (dir / "no/shot.png").string()});
    EXPECT_EQ(missing.status, 1);
    // Only the start is compared, because the reason after the path can differ between systems.
    EXPECT_TRUE(missing.err.starts_with("error: cannot write " + (dir / "no/shot.png").string() + ": ")) << missing.err;
    // The missing folder is not created on the way to the error.
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(ShotWrite, EncoderFailureIsItsMessage) {
    // The encoder refuses a picture without pixels; its message comes back.
    const auto png = shot::encode_png(Picture(0, 0, BLACK));
    // The error text may only be read from a failed result, so an unexpected success has to stop
    // here.
    ASSERT_FALSE(png);
    EXPECT_FALSE(png.error().empty());
}
