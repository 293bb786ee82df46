// The Palm Doc output of the legacy engine: the plain text of blocks and inline items, headings
// in upper case, list markers and line feeds, and the database read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/reader.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "sdoc/legacy.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
namespace html = quorbel::html;

namespace {

html::TextBlock text_block(std::string text, html::BlockKind kind = html::BlockKind::Paragraph) {
    html::TextBlock b;
    b.kind = kind;
    b.items = {html::TextRun{std::move(text), {}, {}}};
    return b;
}

html::LegacyCell cell(std::string text) {
    html::LegacyCell c;
    c.content = html::InlineList{html::TextRun{std::move(text), {}, {}}};
    return c;
}

html::LegacyCell cell_of(html::BlockList blocks) {
    html::LegacyCell c;
    c.content = std::move(blocks);
    return c;
}

html::Table table(std::vector<std::vector<html::LegacyCell>> rows) {
    html::Table t;
    t.rows = std::move(rows);
    return t;
}

std::string text_of(const qf::Bytes& bytes) {
    auto document = qf::read(bytes);
    if (!document || !document->palmdoc()) return "<not a Palm Doc text>";
    return std::string(qf::as_chars(document->palmdoc()->text));
}

}  // namespace

TEST(PalmDocText, InlineItems) {
    const html::LinkTarget link(std::string("http://example.com/"));
    const html::InlineList items = {html::Anchor{"top"},      html::TextRun{"go ", link, {}},
                                    html::LineBreak{link, {}}, html::Image{"logo.gif", "logo"},
                                    html::Image{"x.gif", ""},   html::TextRun{"end", {}, {}}};
    // Anchors, images without alternative text and link targets leave nothing.
    EXPECT_EQ(sdoc::inline_text(items), "go \n[logo]end");
}

TEST(PalmDocText, Blocks) {
    EXPECT_EQ(sdoc::block_text(html::Rule{}), "----------");
    EXPECT_EQ(sdoc::block_text(text_block("Straße", html::BlockKind::Heading)), "Straße");
    EXPECT_EQ(sdoc::block_text(table({{cell("a"), cell("b")}, {cell("c"), cell("d")}})), "a | b\nc | d");
    EXPECT_EQ(sdoc::block_text(table({{cell("a")}, {}, {cell("c"), cell("")}})), "a\n\nc | ");

    // A cell of blocks joins their texts with a blank; a nested table keeps its line feeds.
    html::BlockList nested = {text_block("n"), table({{cell("x"), cell("y")}, {cell("z")}}), html::Rule{}};
    EXPECT_EQ(sdoc::block_text(table({{cell("a"), cell_of(std::move(nested))}})), "a | n x | y\nz ----------");

    // Tables in cells in tables, each level after a text.
    html::LegacyBlock deep = table({{cell("core")}});
    for (int i = 0; i < 50; ++i) {
        html::BlockList inner;
        inner.emplace_back(text_block("l"));
        inner.push_back(std::move(deep));
        deep = table({{cell_of(std::move(inner))}});
    }
    std::string expected = "core";
    for (int i = 0; i < 50; ++i) expected = "l " + expected;
    EXPECT_EQ(sdoc::block_text(deep), expected);
}

TEST(PalmDocText, Document) {
    const struct {
        const char* name;
        const char* page;
        const char* text;
    } cases[] = {
        {"heading upper-cased with the full mapping", "<h1>Stra\xC3\x9F" "e</h1><h2>\xCE\xB1\xCE\xB2</h2>",
         "STRASSE\n\n\xCE\x91\xCE\x92\n\n"},
        {"bullets at depth 1 and 3, then a paragraph",
         "<ul><li>one<ul><li>two<ul><li>three</ul></ul></ul><p>after</p>",
         "\xE2\x80\xA2 one\n  \xE2\x80\xA2 two\n    \xE2\x80\xA2 three\nafter\n\n"},
        {"ordered item numbers", "<ol start=12><li>twelve<li>thirteen</ol>", "12. twelve\n13. thirteen\n"},
        {"items opening with blocks keep their numbers", "<ol start=4><li><p>four</p><p>more</p><li><div>five</div></ol>",
         "4. four\nmore\n\n5. five\n"},
        {"items opening with a list, a table or a heading: the marker on a line of its own",
         "<ul><li><ul><li>in</ul><li><table><tr><td>a<td>b</table><li><h4>Note</h4></ul>",
         "\xE2\x80\xA2 \n\n  \xE2\x80\xA2 in\n\xE2\x80\xA2 \n\na | b\n\n\xE2\x80\xA2 \n\nNOTE\n\n"},
        {"rule and table", "<p>x</p><hr><table><tr><td>a<td>b<tr><td>c<td>d</table>",
         "x\n\n----------\n\na | b\nc | d\n\n"},
        {"image alternative text", "<p><img src=l.gif alt=logo> <a href=x.htm>link</a></p>", "[logo] link\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sdoc::palm_doc_text(html::parse_page(c.page).blocks), c.text);
    }
    // Blocks that render empty still give their line feeds.
    EXPECT_EQ(sdoc::palm_doc_text({table({}), html::Rule{}}), "\n\n----------\n\n");
}

TEST(PalmDocText, WrittenDatabase) {
    const std::vector<std::string> none;
    sdoc::LegacyWriteOptions options;
    options.format = sdoc::LegacyFormat::Doc;
    options.show_urls = true;  // never shows a target in plain text
    options.charset = 2;       // the text is windows-1252 whatever the charset

    html::LegacyPage page = html::parse_page("<p>a \xE2\x80\x93 b \xE2\x86\x92 <a href=\"http://x/\">c</a></p>");
    auto written = sdoc::write_legacy(page, "dErev", none, 3, options);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->title, "dErev");
    EXPECT_EQ(written->charset_name, "Windows-1252");
    EXPECT_EQ(written->page_count, 3u);
    EXPECT_EQ(written->block_count, 1u);
    EXPECT_TRUE(written->image_sources.empty());
    EXPECT_EQ(text_of(written->bytes), "a \x96 b -> c\n\n");
    EXPECT_TRUE(written->replaced.empty());

    // The characters windows-1252 lacks and those that stand for the bytes it leaves undefined
    // are "?", counted apart; the other C1 controls lack a byte.
    html::LegacyPage marks = html::parse_page("<p>\xC2\x81 \xC2\x9D \xC2\x96 \xD0\x96 \xE2\x82\xAC</p>");
    auto marked = sdoc::write_legacy(marks, "T", none, 1, options);
    ASSERT_TRUE(marked.has_value()) << marked.error();
    EXPECT_EQ(text_of(marked->bytes), "? ? ? ? \x80\n\n");
    EXPECT_EQ(marked->replaced, (std::vector<sdoc::ReplacedOnPage>{{0, 2, 2}}));
    auto database = qf::pdb::parse(written->bytes);
    ASSERT_TRUE(database.has_value());
    EXPECT_EQ(database->name, "dErev");  // no blank appended on this road
    EXPECT_EQ(database->type, (qf::pdb::FourCc{'T', 'E', 'X', 't'}));
    EXPECT_EQ(database->creator, (qf::pdb::FourCc{'R', 'E', 'A', 'd'}));

    // An empty text is record 0 alone; 4096 bytes one text record, 4097 two.
    const struct {
        std::size_t letters;
        std::size_t records;
        const char* record0;
    } sizes[] = {
        {0, 1, "\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00"},
        {4094, 2, "\x00\x02\x00\x00\x00\x00\x10\x00\x00\x01\x10\x00\x00\x00\x00\x00"},
        {4095, 3, "\x00\x02\x00\x00\x00\x00\x10\x01\x00\x02\x10\x00\x00\x00\x00\x00"},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.letters);
        html::LegacyPage letters;
        if (s.letters > 0) letters.blocks.emplace_back(text_block(std::string(s.letters, 'w')));
        auto doc = sdoc::write_legacy(letters, "T", none, 1, options);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        auto parsed = qf::pdb::parse(doc->bytes);
        ASSERT_TRUE(parsed.has_value());
        ASSERT_EQ(parsed->records.size(), s.records);
        EXPECT_EQ(std::string(qf::as_chars(parsed->records[0])), std::string(s.record0, 16));
        EXPECT_EQ(text_of(doc->bytes).size(), s.letters == 0 ? 0 : s.letters + 2);
    }
}

// A page can write far more text than it holds: the indentation of a list nested 255 deep
// comes before each of its items. A text longer than a database takes is only measured, never
// held whole: no bytes, and the records it needed, as many as the whole text would have made.
TEST(PalmDocText, TextPastTheBoundIsMeasuredNotHeld) {
    EXPECT_EQ(sdoc::MAX_PALM_DOC_TEXT, 65534u * 4096u);
    std::string page;
    for (int i = 0; i < 300; ++i) page += "<ul>";
    for (int i = 0; i < 40; ++i) page += "<li>x";
    const html::LegacyPage document = html::parse_page(page);
    const std::size_t length = qf::pdb::encode_cp1252(sdoc::palm_doc_text(document.blocks)).size();
    ASSERT_EQ(length, 40u * 512u);  // 508 blanks, the bullet and a blank, "x" and a line feed per item

    const std::vector<std::string> none;
    sdoc::LegacyWriteOptions options;
    options.format = sdoc::LegacyFormat::Doc;
    options.max_palm_doc_text = length;
    auto whole = sdoc::write_legacy(document, "t", none, 1, options);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    EXPECT_EQ(whole->record_count, 6u);
    EXPECT_EQ(text_of(whole->bytes), std::string(qf::as_chars(qf::pdb::encode_cp1252(sdoc::palm_doc_text(document.blocks)))));

    options.max_palm_doc_text = length - 1;
    auto over = sdoc::write_legacy(document, "t", none, 1, options);
    ASSERT_TRUE(over.has_value()) << over.error();
    EXPECT_TRUE(over->bytes.empty());
    EXPECT_EQ(over->record_count, 6u);
}
