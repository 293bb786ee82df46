// The legacy engine's page of a text file: one preformatted block of the lines the css engine
// writes, its characters as valid UTF-8 whatever the file's charset.

#include "html/text_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

namespace html = quorbel::html;
using namespace std::string_literals;

// The items of the page's one block: a run as its text, a line break as "|"; "(no block)"
// when the page has none.
std::string items_of(const html::TextPage& page) {
    if (page.page.blocks.empty()) return "(no block)";
    const auto& block = std::get<html::TextBlock>(page.page.blocks.front());
    std::string out;
    for (const html::LegacyInline& item : block.items) {
        if (const auto* run = std::get_if<html::TextRun>(&item)) {
            out += "[" + run->text + "]";
        } else if (std::holds_alternative<html::LineBreak>(item)) {
            out += "|";
        } else {
            out += "?";
        }
    }
    return out;
}

TEST(TextPageTree, OneBlockOfLinesInValidUtf8) {
    const quorbel::text::LineRules rules;
    const struct {
        const char* name;
        std::string bytes;
        bool unicode;
        std::string items;
    } cases[] = {
        {"8-bit: windows-1252, its undefined bytes as their C1 controls (the writer writes '?')",
         "a\x80\x81\xE9\r\nb\n", false, "[a\u20AC\u0081\u00E9]|[b]|"},
        {"line ends and tabs as the css engine writes them", "\tx\r\r\ny", false, "[        x]||[y]"},
        {"UTF-8 behind its mark", "\xEF\xBB\xBF" "\xC3\xA9\n", true, "[\u00E9]|"},
        // A pair of surrogates is one character; a half alone is U+FFFD, also before a line end.
        {"UTF-16LE", "\xFF\xFE" "a\0\x3D\xD8\x00\xDE\x3D\xD8\n\0\x00\xDE"s, true, "[a\U0001F600\uFFFD]|[\uFFFD]"},
        {"UTF-16BE, a high half last", "\xFE\xFF\0b\xD8\x3D"s, true, "[b\uFFFD]"},
        {"blanks and NULs alone", "  \0 "s, false, "(no block)"},
        {"empty behind a mark", "\xFF\xFE", true, "(no block)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const html::TextPage page = html::read_text_page(quorbel_format::as_bytes(c.bytes), rules);
        EXPECT_EQ(page.unicode, c.unicode);
        EXPECT_EQ(items_of(page), c.items);
        EXPECT_FALSE(page.page.title.has_value());
        if (page.page.blocks.empty()) continue;
        const auto& block = std::get<html::TextBlock>(page.page.blocks.front());
        EXPECT_EQ(block.kind, html::BlockKind::Preformatted);
        // The block ends in no block element: the writer adds no line end after the text.
        EXPECT_FALSE(block.ends_in_block);
    }
}

}  // namespace
