#pragma once
// The screenshot: a picture of the program at work, computed rather than captured. A sample page
// held in the program is converted by the legacy engine and read back; the picture shows a
// terminal window with the transcript of that conversion, of an info run on the result and of
// the start of the help text, and a handheld screen with the converted document. Text is drawn
// with a built-in 5x7 font at double size; the picture is written as an 8-bit RGB PNG.
//
// Nothing drawn depends on the clock, the environment or the run: every run writes the same
// bytes. Everything is built in memory; the only output is the file, written whole or not at all.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "diag/run_result.hpp"
#include "files/place.hpp"
#include "html/page.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/pdb.hpp"
#include "sdoc/legacy.hpp"

namespace quorbel::shot {

inline constexpr std::uint32_t WIDTH = 1280;
inline constexpr std::uint32_t HEIGHT = 800;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An RGB picture held in memory: one byte per sample, row by row from the top. Positions are
// signed; whatever lies outside the picture is never painted.
class Picture {
public:
    // A picture of `width` x `height` (each at most 16384) filled with `background`.
    Picture(std::uint32_t width, std::uint32_t height, Rgb background);

    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }
    [[nodiscard]] const std::vector<std::uint8_t>& samples() const { return samples_; }

    // Paints one pixel; nothing when (x, y) lies outside.
    void paint(std::int64_t x, std::int64_t y, Rgb colour);
    // Fills the rectangle from (x0, y0) to (x1, y1), both included, cut to the picture, row by row.
    void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb colour);
    // The colour of a pixel inside the picture.
    [[nodiscard]] Rgb at(std::uint32_t x, std::uint32_t y) const;

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> samples_;
};

// The font: a glyph for each character from 32 (blank) to 126, in character order, five bytes
// each, one per column from the left; bit 0 is the top row, bit 6 the bottom one, bit 7 is
// clear. Character 126 is drawn as a small arrow pointing right.
inline constexpr std::size_t GLYPH_COUNT = 95;
extern const std::array<std::uint8_t, GLYPH_COUNT * 5> FONT;

// The character of the font a code point is drawn with: 32 to 126 themselves, a few quotation
// marks, bullets, dashes and accented Latin letters their plain form, anything else '?'.
[[nodiscard]] char fold(char32_t c);

// Where drawn text ends: the x after its last character, and its y.
struct TextEnd {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const TextEnd&, const TextEnd&) = default;
};

// Draws UTF-8 text from (x, y), its top left corner, each character folded to a glyph (every
// byte that is not part of a valid character counts as one '?') and drawn at double size: a set
// bit of column c and row r paints x + 2c .. x + 2c + 1 by y + 2r .. y + 2r + 1, and with `bold`
// x + 2c + 2 as well. Characters are 12 pixels apart; pixels outside the picture are left out.
// Answers (x + 12 n, y) for n characters.
TextEnd draw_text(Picture& picture, std::int32_t x, std::int32_t y, std::string_view text, Rgb colour, bool bold);

// The page the picture converts, named guide.html in the transcript: 474 bytes, no line feed
// after its last line.
inline constexpr std::string_view SAMPLE_PAGE =
    "<html><head><title>Field Guide</title></head><body>\n"
    "<h1>Field Guide</h1>\n"
    "<p>A <b>pocket</b> edition made from an <i>HTML</i> page.</p>\n"
    "<h2>Contents</h2>\n"
    "<ul><li><a href=\"#birds\">Birds</a></li><li><a href=\"#trees\">Trees</a></li></ul>\n"
    "<h2 id=\"birds\">Birds</h2>\n"
    "<p>Look up early in the morning, when they sing the most.</p>\n"
    "<h2 id=\"trees\">Trees</h2>\n"
    "<p>Bark, leaves and seeds tell them apart.</p>\n"
    "<p>More online: <a href=\"http://example.org/\">example.org</a></p>\n"
    "</body></html>";

// The colours of the transcript: commands, output, results.
inline constexpr Rgb COMMAND_BLUE{110, 200, 230};
inline constexpr Rgb OUTPUT_GREY{190, 194, 204};
inline constexpr Rgb RESULT_GREEN{120, 220, 120};

struct TranscriptLine {
    std::string text;
    Rgb colour;
    friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};

struct ScreenLine {
    std::string text;
    bool bold = false;
    bool underline = false;
    friend bool operator==(const ScreenLine&, const ScreenLine&) = default;
};

// The transcript of the terminal window: the conversion of guide.html (the counts of `written`,
// `title`), the info run on the database read back (`read`), then `--help` with the first 12
// lines of `usage` (a carriage return before a line feed dropped).
[[nodiscard]] std::vector<TranscriptLine> transcript(const sdoc::LegacyDocument& written, const std::string& title,
                                                     const quorbel_format::pdb::ParsedDatabase& read,
                                                     std::string_view usage);

// The lines of the handheld screen, block by block: a heading's lines bold, a list item's
// "* " and its text underlined, any other block plain; each block's text cut at blanks into
// lines of at most 32 characters (a longer word stays whole on a line of its own), and one empty
// line after the block.
[[nodiscard]] std::vector<ScreenLine> screen_lines(const html::LegacyPage& page);

// A piece of transcript text and where it was drawn.
struct DrawnPiece {
    std::int64_t y = 0;
    std::string text;
    friend bool operator==(const DrawnPiece&, const DrawnPiece&) = default;
};

// Draws the transcript at x 44 from y 80 and answers the pieces drawn, in order: a line in
// pieces of at most 60 characters, 22 pixels apart, its pieces stopping once y passes 737; a
// non-empty line that would start below 759 is left out; an empty line moves down 12 pixels.
std::vector<DrawnPiece> draw_transcript(Picture& picture, std::span<const TranscriptLine> lines);

// The whole picture: the terminal window with its title bar, buttons, title and `lines`, and the
// handheld with `title` in its title band and `screen` below it.
[[nodiscard]] Picture draw_picture(std::span<const TranscriptLine> lines, const std::string& title,
                                   std::span<const ScreenLine> screen);

// The PNG file of the picture (RGB, 8 bits, not interlaced); a failure is the encoder's message.
[[nodiscard]] tl::expected<quorbel_format::Bytes, std::string> encode_png(const Picture& picture);

// Converts the sample page, reads it back, draws the session (the help text is `usage`) and
// writes the picture at `path` through the no-clobber writer: an existing file is replaced only
// with `force`, and never one of `inputs` (the files the command line names; none: no check).
// Errors: the conversion's or the read-back's own text, the writer's, or "cannot save {path}:
// {error}" when the picture cannot be encoded. No file is left on failure.
[[nodiscard]] diag::RunResult<void> write_screenshot(const std::filesystem::path& path, bool force,
                                                     std::string_view usage,
                                                     const files::InputFiles* inputs = nullptr);

}  // namespace quorbel::shot
