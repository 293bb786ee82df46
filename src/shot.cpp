#include "shot.hpp"

#include <png.h>

#include <algorithm>
#include <utility>

#include "diag/write.hpp"
#include "html/reader.hpp"
#include "legacy.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::shot {

namespace {

namespace pdb = quorbel_format::pdb;
namespace utf8 = quorbel_format::utf8;

// The glyphs as drawn, eight to a band: for each band, its seven rows from the top, each glyph
// five characters wide ('#' a set pixel) and one blank between two glyphs.
constexpr std::array<std::string_view, 12 * 7> GLYPH_ART = {
    //       !     "     #     $     %     &     '
    "..... ..#.. .#.#. .#.#. ..#.. ##... .##.. ..#..",
    "..... ..#.. .#.#. .#.#. .#### ##..# #..#. ..#..",
    "..... ..#.. .#.#. ##### #.#.. ...#. #.#.. .#...",
    "..... ..#.. ..... .#.#. .###. ..#.. .#... .....",
    "..... ..#.. ..... ##### ..#.# .#... #.#.# .....",
    "..... ..... ..... .#.#. ####. #..## #..#. .....",
    "..... ..#.. ..... .#.#. ..#.. ...## .##.# .....",
    // (     )     *     +     ,     -     .     /
    "...#. .#... ..... ..... ..... ..... ..... .....",
    "..#.. ..#.. ..#.. ..#.. ..... ..... ..... ....#",
    ".#... ...#. #.#.# ..#.. ..... ..... ..... ...#.",
    ".#... ...#. .###. ##### ..... ##### ..... ..#..",
    ".#... ...#. #.#.# ..#.. .##.. ..... ..... .#...",
    "..#.. ..#.. ..#.. ..#.. ..#.. ..... .##.. #....",
    "...#. .#... ..... ..... .#... ..... .##.. .....",
    // 0     1     2     3     4     5     6     7
    ".###. ..#.. .###. ##### ...#. ##### ..##. #####",
    "#...# .##.. #...# ...#. ..##. #.... .#... ....#",
    "#..## ..#.. ....# ..#.. .#.#. ####. #.... ...#.",
    "#.#.# ..#.. ...#. ...#. #..#. ....# ####. ..#..",
    "##..# ..#.. ..#.. ....# ##### ....# #...# .#...",
    "#...# ..#.. .#... #...# ...#. #...# #...# .#...",
    ".###. .###. ##### .###. ...#. .###. .###. .#...",
    // 8     9     :     ;     <     =     >     ?
    ".###. .###. ..... ..... ...#. ..... .#... .###.",
    "#...# #...# .##.. .##.. ..#.. ..... ..#.. #...#",
    "#...# #...# .##.. .##.. .#... ##### ...#. ....#",
    ".###. .#### ..... ..... #.... ..... ....# ...#.",
    "#...# ....# .##.. .##.. .#... ##### ...#. ..#..",
    "#...# ...#. .##.. ..#.. ..#.. ..... ..#.. .....",
    ".###. .##.. ..... .#... ...#. ..... .#... ..#..",
    // @     A     B     C     D     E     F     G
    ".###. .###. ####. .###. ###.. ##### ##### .###.",
    "#...# #...# #...# #...# #..#. #.... #.... #...#",
    "....# #...# #...# #.... #...# #.... #.... #....",
    ".##.# #...# ####. #.... #...# ####. ####. #.###",
    "#.#.# ##### #...# #.... #...# #.... #.... #...#",
    "#.#.# #...# #...# #...# #..#. #.... #.... #...#",
    ".###. #...# ####. .###. ###.. ##### #.... .####",
    // H     I     J     K     L     M     N     O
    "#...# .###. ..### #...# #.... #...# #...# .###.",
    "#...# ..#.. ...#. #..#. #.... ##.## #...# #...#",
    "#...# ..#.. ...#. #.#.. #.... #.#.# ##..# #...#",
    "##### ..#.. ...#. ##... #.... #.#.# #.#.# #...#",
    "#...# ..#.. ...#. #.#.. #.... #...# #..## #...#",
    "#...# ..#.. #..#. #..#. #.... #...# #...# #...#",
    "#...# .###. .##.. #...# ##### #...# #...# .###.",
    // P     Q     R     S     T     U     V     W
    "####. .###. ####. .#### ##### #...# #...# #...#",
    "#...# #...# #...# #.... ..#.. #...# #...# #...#",
    "#...# #...# #...# #.... ..#.. #...# #...# #...#",
    "####. #...# ####. .###. ..#.. #...# #...# #.#.#",
    "#.... #.#.# #.#.. ....# ..#.. #...# #...# #.#.#",
    "#.... #..#. #..#. ....# ..#.. #...# .#.#. #.#.#",
    "#.... .##.# #...# ####. ..#.. .###. ..#.. .#.#.",
    // X     Y     Z     [     \     ]     ^     _
    "#...# #...# ##### .###. ..... .###. ..#.. .....",
    "#...# #...# ....# .#... #.... ...#. .#.#. .....",
    ".#.#. #...# ...#. .#... .#... ...#. #...# .....",
    "..#.. .#.#. ..#.. .#... ..#.. ...#. ..... .....",
    ".#.#. ..#.. .#... .#... ...#. ...#. ..... .....",
    "#...# ..#.. #.... .#... ....# ...#. ..... .....",
    "#...# ..#.. ##### .###. ..... .###. ..... #####",
    // `     a     b     c     d     e     f     g
    ".#... ..... #.... ..... ....# ..... ..##. .....",
    "..#.. ..... #.... ..... ....# ..... .#..# .....",
    "...#. .###. #.##. .###. .##.# .###. .#... .####",
    "..... ....# ##..# #.... #..## #...# ###.. #...#",
    "..... .#### #...# #.... #...# ##### .#... .####",
    "..... #...# #...# #...# #...# #.... .#... ....#",
    "..... .#### ####. .###. .#### .###. .#... .###.",
    // h     i     j     k     l     m     n     o
    "#.... ..#.. ...#. #.... .##.. ..... ..... .....",
    "#.... ..... ..... #.... ..#.. ..... ..... .....",
    "#.##. .##.. ..##. #..#. ..#.. ##.#. #.##. .###.",
    "##..# ..#.. ...#. #.#.. ..#.. #.#.# ##..# #...#",
    "#...# ..#.. ...#. ##... ..#.. #.#.# #...# #...#",
    "#...# ..#.. #..#. #.#.. ..#.. #...# #...# #...#",
    "#...# .###. .##.. #..#. .###. #...# #...# .###.",
    // p     q     r     s     t     u     v     w
    "..... ..... ..... ..... .#... ..... ..... .....",
    "..... ..... ..... ..... .#... ..... ..... .....",
    "####. .#### #.##. .###. ###.. #...# #...# #...#",
    "#...# #...# ##..# #.... .#... #...# #...# #...#",
    "####. .#### #.... .###. .#... #...# #...# #.#.#",
    "#.... ....# #.... ....# .#..# #..## .#.#. #.#.#",
    "#.... ....# #.... ####. ..##. .##.# ..#.. .#.#.",
    // x     y     z     {     |     }     ~
    "..... ..... ..... ...#. ..#.. .#... .....",
    "..... ..... ..... ..#.. ..#.. ..#.. ..#..",
    "#...# #...# ##### ..#.. ..#.. ..#.. ...#.",
    ".#.#. #...# ...#. .#... ..#.. ...#. #####",
    "..#.. .#### ..#.. ..#.. ..#.. ..#.. ...#.",
    ".#.#. ....# .#... ..#.. ..#.. ..#.. ..#..",
    "#...# .###. ##### ...#. ..#.. .#... .....",
};

constexpr std::array<std::uint8_t, GLYPH_COUNT * 5> font_from_art() {
    std::array<std::uint8_t, GLYPH_COUNT * 5> font{};
    for (std::size_t glyph = 0; glyph < GLYPH_COUNT; ++glyph) {
        for (std::size_t row = 0; row < 7; ++row) {
            const std::string_view line = GLYPH_ART[(glyph / 8) * 7 + row];
            for (std::size_t column = 0; column < 5; ++column) {
                const char pixel = line.at((glyph % 8) * 6 + column);  // out of range: no constant
                if (pixel == '#') font[glyph * 5 + column] = static_cast<std::uint8_t>(font[glyph * 5 + column] | (1u << row));
                else if (pixel != '.') throw "a glyph pixel is '#' or '.'";
            }
        }
    }
    return font;
}

}  // namespace

constexpr std::array<std::uint8_t, GLYPH_COUNT * 5> FONT = font_from_art();

Picture::Picture(std::uint32_t width, std::uint32_t height, Rgb background)
    : width_(std::min<std::uint32_t>(width, 16384)), height_(std::min<std::uint32_t>(height, 16384)),
      samples_(std::size_t{width_} * height_ * 3) {
    fill(0, 0, std::int64_t{width_} - 1, std::int64_t{height_} - 1, background);
}

void Picture::paint(std::int64_t x, std::int64_t y, Rgb colour) {
    if (x < 0 || y < 0 || x >= std::int64_t{width_} || y >= std::int64_t{height_}) return;
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
    samples_[at] = colour.red;
    samples_[at + 1] = colour.green;
    samples_[at + 2] = colour.blue;
}

void Picture::fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb colour) {
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, std::int64_t{width_} - 1);
    y1 = std::min<std::int64_t>(y1, std::int64_t{height_} - 1);
    if (x0 > x1 || y0 > y1) return;
    const auto left = static_cast<std::size_t>(x0);
    const auto right = static_cast<std::size_t>(x1);
    for (auto y = static_cast<std::size_t>(y0); y <= static_cast<std::size_t>(y1); ++y) {
        std::uint8_t* row = samples_.data() + y * width_ * 3;
        for (std::size_t x = left; x <= right; ++x) {
            row[x * 3] = colour.red;
            row[x * 3 + 1] = colour.green;
            row[x * 3 + 2] = colour.blue;
        }
    }
}

Rgb Picture::at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = (std::size_t{y} * width_ + x) * 3;
    return {samples_.at(at), samples_.at(at + 1), samples_.at(at + 2)};
}

char fold(char32_t c) {
    if (c >= 32 && c <= 126) return static_cast<char>(c);
    switch (c) {
        case U'\u00AB': case U'\u00BB': case U'\u201C': case U'\u201D': return '"';
        case U'\u00B7': case U'\u2022': return '*';
        case U'\u00C7': return 'C';
        case U'\u00E7': return 'c';
        case U'\u00F1': return 'n';
        case U'\u2013': case U'\u2014': return '-';
        case U'\u2018': case U'\u2019': return '\'';
        default: break;
    }
    if (c >= 0xC0 && c <= 0xC5) return 'A';
    if (c >= 0xC8 && c <= 0xCB) return 'E';
    if (c >= 0xE0 && c <= 0xE5) return 'a';
    if (c >= 0xE8 && c <= 0xEB) return 'e';
    if (c >= 0xEC && c <= 0xEF) return 'i';
    if (c >= 0xF2 && c <= 0xF6) return 'o';
    if (c >= 0xF9 && c <= 0xFC) return 'u';
    return '?';
}

namespace {

// Calls `op` with each character of UTF-8 text: a valid sequence is its code point, every other
// byte a character of its own (U+FFFD). Answers the number of characters.
template <class Op>
std::size_t each_character(std::string_view text, Op&& op) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const utf8::Decoded d = utf8::decode_one(text, at);
        const std::size_t length = d.valid ? d.length : 1;
        op(d.valid ? d.value : utf8::REPLACEMENT, text.substr(at, length));
        at += length;
    }
    return count;
}

std::size_t character_count(std::string_view text) {
    return each_character(text, [](char32_t, std::string_view) {});
}

// The text cut into pieces of at most `most` characters.
std::vector<std::string_view> pieces_of(std::string_view text, std::size_t most) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t in_piece = 0;
    std::size_t at = 0;
    each_character(text, [&](char32_t, std::string_view character) {
        if (in_piece == most) {
            pieces.push_back(text.substr(start, at - start));
            start = at;
            in_piece = 0;
        }
        ++in_piece;
        at += character.size();
    });
    if (at > start) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

TextEnd draw_text(Picture& picture, std::int32_t x, std::int32_t y, std::string_view text, Rgb colour, bool bold) {
    std::int64_t left = x;
    const std::int64_t top = y;
    each_character(text, [&](char32_t c, std::string_view) {
        const std::size_t glyph = static_cast<std::size_t>(fold(c) - ' ');
        for (std::int64_t column = 0; column < 5; ++column) {
            const std::uint8_t bits = FONT[glyph * 5 + static_cast<std::size_t>(column)];
            for (std::int64_t row = 0; row < 7; ++row) {
                if ((bits >> row & 1u) == 0) continue;
                const std::int64_t px = left + 2 * column;
                const std::int64_t py = top + 2 * row;
                for (std::int64_t dy = 0; dy < 2; ++dy) {
                    picture.paint(px, py + dy, colour);
                    picture.paint(px + 1, py + dy, colour);
                    if (bold) picture.paint(px + 2, py + dy, colour);
                }
            }
        }
        left += 12;
    });
    return {left, top};
}

std::vector<TranscriptLine> transcript(const sdoc::LegacyDocument& written, const std::string& title,
                                       const pdb::ParsedDatabase& read, std::string_view usage) {
    const auto four = [](const pdb::FourCc& code) { return std::string(code.begin(), code.end()); };
    std::vector<TranscriptLine> lines = {
        {"$ quorbel-builder guide.html -o guide.pdb", COMMAND_BLUE},
        {"Reading guide.html (" + std::to_string(written.block_count) + " blocks, " +
             std::to_string(written.link_count) + " links)",
         OUTPUT_GREY},
        {"Title: " + title, OUTPUT_GREY},
        {"Wrote guide.pdb: " + std::to_string(written.bytes.size()) + " bytes, " +
             std::to_string(written.record_count) + " records",
         RESULT_GREEN},
        {"", OUTPUT_GREY},
        {"$ quorbel-builder info guide.pdb", COMMAND_BLUE},
        {"Title:    " + read.name, OUTPUT_GREY},
        {"Type:     " + four(read.type) + "  Creator: " + four(read.creator), OUTPUT_GREY},
        {"Records:  " + std::to_string(read.records.size()), OUTPUT_GREY},
        {"Kind:     dErev document", RESULT_GREEN},
        {"", OUTPUT_GREY},
        {"$ quorbel-builder --help", COMMAND_BLUE},
    };
    std::size_t start = 0;
    for (int n = 0; n < 12 && start <= usage.size(); ++n) {
        const std::size_t end = std::min(usage.find('\n', start), usage.size());
        std::string_view line = usage.substr(start, end - start);
        if (end < usage.size() && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back({std::string(line), OUTPUT_GREY});
        start = end + 1;
    }
    return lines;
}

namespace {

// Appends the lines of one block's text, cut at blanks.
void cut_into_lines(std::string_view text, bool bold, bool underline, std::vector<ScreenLine>& out) {
    constexpr std::size_t MOST = 32;
    std::string line;
    std::size_t line_characters = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        const std::size_t word_characters = character_count(word);
        if (!line.empty() && line_characters + 1 + word_characters > MOST) {
            out.push_back({std::move(line), bold, underline});
            line.clear();
            line_characters = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++line_characters;
        }
        line += word;
        line_characters += word_characters;
        at = end;
    }
    if (!line.empty()) out.push_back({std::move(line), bold, underline});
}

}  // namespace

std::vector<ScreenLine> screen_lines(const html::LegacyPage& page) {
    std::vector<ScreenLine> out;
    for (const html::LegacyBlock& block : page.blocks) {
        const auto* text = std::get_if<html::TextBlock>(&block);
        const bool heading = text != nullptr && text->kind == html::BlockKind::Heading;
        const bool item = text != nullptr && text->kind == html::BlockKind::ListItem;
        cut_into_lines((item ? "* " : "") + sdoc::block_text(block), heading, item, out);
        out.push_back({});
    }
    return out;
}

std::vector<DrawnPiece> draw_transcript(Picture& picture, std::span<const TranscriptLine> lines) {
    std::vector<DrawnPiece> drawn;
    std::int32_t y = 80;
    for (const TranscriptLine& line : lines) {
        if (line.text.empty()) {
            y += 12;
            continue;
        }
        if (y > 759) continue;
        for (const std::string_view piece : pieces_of(line.text, 60)) {
            draw_text(picture, 44, y, piece, line.colour, false);
            drawn.push_back({y, std::string(piece)});
            y += 22;
            if (y > 737) break;
        }
    }
    return drawn;
}

Picture draw_picture(std::span<const TranscriptLine> lines, const std::string& title,
                     std::span<const ScreenLine> screen) {
    Picture picture(WIDTH, HEIGHT, {24, 26, 33});
    // The terminal window, its title bar, its three buttons and its title.
    picture.fill(24, 24, 783, 775, {12, 13, 18});
    picture.fill(24, 24, 783, 59, {44, 47, 58});
    picture.fill(40, 36, 51, 47, {237, 106, 94});
    picture.fill(62, 36, 73, 47, {245, 191, 79});
    picture.fill(84, 36, 95, 47, {98, 197, 84});
    draw_text(picture, 120, 36, "Terminal - Quorbel Builder", {200, 204, 214}, false);
    draw_transcript(picture, lines);

    // The handheld: its body, its screen and the title band.
    picture.fill(804, 44, 1255, 755, {58, 62, 74});
    picture.fill(820, 60, 1239, 739, {214, 222, 196});
    picture.fill(820, 60, 1239, 89, {52, 70, 120});
    draw_text(picture, 830, 68, title, {255, 255, 255}, true);
    std::int32_t y = 104;
    for (const ScreenLine& line : screen) {
        if (y > 716) break;
        const TextEnd end = draw_text(picture, 830, y, line.text, {20, 24, 20}, line.bold);
        if (line.underline && end.x > 832) {
            const std::int64_t length = std::min<std::int64_t>(end.x - 832, 450);
            picture.fill(830, y + 16, 830 + length - 1, y + 17, {40, 60, 160});
        }
        y += 20;
    }
    return picture;
}

tl::expected<quorbel_format::Bytes, std::string> encode_png(const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width();
    image.height = picture.height();
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    const auto fail = [&image]() -> tl::expected<quorbel_format::Bytes, std::string> {
        std::string message = image.message[0] != '\0' ? image.message : "the PNG encoder failed";
        png_image_free(&image);
        return tl::unexpected(std::move(message));
    };
    // The first call measures, the second writes.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, picture.samples().data(), 0, nullptr) == 0) return fail();
    quorbel_format::Bytes bytes(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.samples().data(), 0, nullptr) == 0)
        return fail();
    bytes.resize(size);
    png_image_free(&image);
    return bytes;
}

diag::RunResult<void> write_screenshot(const std::filesystem::path& path, bool force, std::string_view usage,
                                       const files::InputFiles* inputs) {
    const html::LegacyPage page = html::parse_page(SAMPLE_PAGE);
    const std::string title = legacy::document_title(page, "guide.html");
    auto written = sdoc::write_legacy(page, title, {}, 1, sdoc::LegacyWriteOptions{});
    if (!written) return tl::unexpected(diag::RunError{std::move(written.error().message)});
    auto read = pdb::parse(written->bytes);
    if (!read) return tl::unexpected(diag::RunError{pdb::to_text(read.error())});

    const std::vector<TranscriptLine> lines = transcript(*written, title, *read, usage);
    const std::vector<ScreenLine> screen = screen_lines(page);
    const Picture picture = draw_picture(lines, title, screen);
    auto png = encode_png(picture);
    if (!png)
        return tl::unexpected(diag::RunError{"cannot save " + utf8::lossy(path.native()) + ": " + png.error()});
    // The picture's path is the value of --screenshot: that is what a fix names.
    diag::OutputChecks checks;
    checks.inputs = inputs;
    checks.fix = "give another file to --screenshot";
    checks.exists_fix = "add --force to replace it, or give another file to --screenshot";
    return diag::create_output_file(path, force, *png, checks);
}

}  // namespace quorbel::shot
