#include "css/builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/text_record.hpp"
#include "support/builder.hpp"
#include "support/bytes.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel::test::hex;
using quorbel::test::register_target;
using quorbel::test::to_hex;
using quorbel_format::as_bytes;
using quorbel_format::Bytes;

constexpr std::uint32_t NONE = b::NONE;

Bytes zeros(std::size_t n) { return Bytes(n, 0); }
Bytes operator+(Bytes a, const Bytes& c) {
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// A builder as the driver sets it up for the css engine.
b::DocumentBuilder css_builder() {
    b::DocumentBuilder builder;
    builder.option_flags = b::OPTION_CHARSET_FROM_PAGE;
    return builder;
}

void add_text(b::DocumentBuilder& builder, std::string_view text) {
    ASSERT_TRUE(b::append_bytes(builder.text, builder.document_charset, as_bytes(text)));
}

b::ParagraphFormat paragraph(std::uint8_t byte0, std::uint8_t spacing4 = 0, std::uint8_t spacing5 = 0) {
    b::ParagraphFormat f{};
    f[0] = byte0;
    f[4] = spacing4;
    f[5] = spacing5;
    return f;
}

b::CharacterFormat character(std::uint8_t size) {
    b::CharacterFormat f{};
    f[4] = size;
    return f;
}

// ---- Construction ----

TEST(DocumentBuilder, StartsWithTheDefaultFormatsAndNoPage) {
    const b::DocumentBuilder builder;
    EXPECT_EQ(to_hex(builder.records.bytes()),
              to_hex(hex("3C 00") + zeros(60) + hex("38 00 00 00 00 00 0A") + zeros(51)));
    EXPECT_EQ(builder.records.last_record(), 62u);
    EXPECT_EQ(builder.paragraph_formats.written, 1u);
    EXPECT_EQ(builder.character_formats.written, 1u);
    EXPECT_EQ(builder.style, (b::StyleFrame{0, 0, 0}));
    EXPECT_EQ(builder.paragraph_runs.open, (b::FormatRun{0, 0}));
    EXPECT_EQ(builder.paragraph_runs.last, (b::FormatRun{0, NONE}));
    EXPECT_EQ(builder.character_runs.open, (b::FormatRun{0, 0}));
    EXPECT_EQ(builder.character_runs.last, (b::FormatRun{0, NONE}));
    EXPECT_EQ(builder.tag_flags, 0x866u);
    EXPECT_EQ(builder.page.marker, NONE);
    EXPECT_EQ(builder.link.marker, NONE);
    EXPECT_EQ(builder.document_charset, 0u);
}

// ---- Document charset ----

struct CharsetCase {
    const char* name;
    std::vector<std::uint32_t> page_charsets;  // of the pages begun in order
    std::uint32_t document_charset;
};

TEST(DocumentBuilder, DocumentCharsetComesFromTheFirstPage) {
    const std::vector<CharsetCase> cases = {
        {"8-bit page without charset", {0}, 2252},
        {"utf-8 kept whatever later pages say", {106, 2252, 0, 1014}, 106},
        {"windows-1252", {2252, 106}, 2252},
        {"shift_jis", {17, 106}, 17},
        {"windows-1250", {2250}, 2250},
        {"windows-1258", {2258}, 2258},
        {"8000", {8000}, 8000},
        {"UTF-16 pages give windows-1252", {1015, 106}, 2252},
        {"ISO-8859-1 gives windows-1252", {4}, 2252},
        // Pages without a charset fix windows-1252 for the time being: the first page with one
        // gives its own when the text so far is ASCII alone (none here).
        {"8-bit pages, then UTF-8", {0, 0, 106, 2252}, 106},
        {"8-bit pages, then windows-1250", {0, 2250}, 2250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = css_builder();
        for (std::size_t i = 0; i < c.page_charsets.size(); ++i) {
            const std::string address = "p" + std::to_string(i) + ".htm";
            (void)register_target(builder, address);
            EXPECT_EQ(builder.begin_page(as_bytes(address), c.page_charsets[i]), 0u);
        }
        EXPECT_EQ(builder.document_charset, c.document_charset);
    }
}

// After 8-bit pages whose text holds a byte from 0x80 up, the document stays windows-1252: that
// text is written in it. The byte is found wherever it stands: sealed since, or written where a
// trimmed space stood.
TEST(DocumentBuilder, EightBitTextFromAPageWithoutCharsetKeepsWindows1252) {
    const struct {
        const char* name;
        std::vector<std::string> pages;  // the text of each 8-bit page
        std::uint32_t charset;           // after a UTF-8 page
    } cases[] = {
        {"ASCII alone", {"plain ", "text"}, 106},
        {"a byte from 0x80 up", {"caf\xE9"}, 2252},
        {"in a page before the last", {"caf\xE9", "plain"}, 2252},
        {"where a trimmed space stood", {"plain ", "\xE9"}, 2252},
        {"then sealed", {std::string(10 * 32768, 'a') + "\xE9", std::string(10 * 32768, 'b')}, 2252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = css_builder();
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            const std::string address = "p" + std::to_string(i) + ".htm";
            (void)register_target(builder, address);
            ASSERT_EQ(builder.begin_page(as_bytes(address), 0), 0u);
            if (!builder.text.empty() && builder.text.back() == ' ') builder.trim_trailing_space();
            builder.text.insert(builder.text.end(), c.pages[i].begin(), c.pages[i].end());
            builder.seal_text(nullptr);
        }
        (void)register_target(builder, "u.htm");
        ASSERT_EQ(builder.begin_page(as_bytes("u.htm"), 106), 0u);
        EXPECT_EQ(builder.document_charset, c.charset);
    }
}

TEST(DocumentBuilder, CharsetRuleHoldsForARefusedPageAndNeedsTheOption) {
    auto builder = css_builder();
    EXPECT_EQ(builder.begin_page(as_bytes("nowhere.htm"), 106), b::E_NOT_A_TARGET);
    EXPECT_EQ(builder.document_charset, 106u);

    b::DocumentBuilder without_option;
    (void)register_target(without_option, "a.htm");
    EXPECT_EQ(without_option.begin_page(as_bytes("a.htm"), 106), 0u);
    EXPECT_EQ(without_option.document_charset, 0u);
}

TEST(DocumentBuilder, ADocumentInShiftJisReceivesNoText) {
    auto builder = css_builder();
    (void)register_target(builder, "a.htm");
    ASSERT_EQ(builder.begin_page(as_bytes("a.htm"), 17), 0u);
    EXPECT_EQ(b::encode_bytes(builder.document_charset, as_bytes("a")), std::nullopt);
    EXPECT_EQ(b::encode_units(builder.document_charset, u"a"), std::nullopt);
}

// ---- Pages ----

TEST(DocumentBuilder, PageFailuresEndThePreviousPage) {
    auto builder = css_builder();
    (void)register_target(builder, "a.htm");
    (void)register_target(builder, "b.htm");
    ASSERT_EQ(builder.begin_page(as_bytes("a.htm"), 0), 0u);
    add_text(builder, "x");

    // Not a target: page a ends all the same, and no page is open afterwards.
    EXPECT_EQ(builder.begin_page(as_bytes("c.htm"), 0), b::E_NOT_A_TARGET);
    ASSERT_EQ(builder.pages.size(), 1u);
    EXPECT_EQ(builder.pages[0].end, 1u);
    EXPECT_EQ(builder.page.marker, NONE);

    // Begun twice.
    ASSERT_EQ(builder.begin_page(as_bytes("b.htm"), 0), 0u);
    EXPECT_EQ(builder.targets[1].page_slot, 72u);
    EXPECT_EQ(builder.begin_page(as_bytes("a.htm"), 0), b::E_PAGE_BEGUN_TWICE);
    EXPECT_EQ(builder.pages.size(), 2u);
    EXPECT_EQ(builder.page.marker, NONE);
    EXPECT_EQ(builder.targets[0].page_slot, 0u);

    // Ending again appends nothing.
    builder.end_page();
    builder.end_page();
    EXPECT_EQ(builder.pages.size(), 2u);
}

TEST(DocumentBuilder, TrimTrailingSpace) {
    struct Case {
        const char* name;
        std::uint32_t charset;
        const char* text;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"space removed", 2252, "61 20", "61"},
        {"one space only", 2252, "61 20 20", "61 20"},
        {"no space", 2252, "61", "61"},
        {"empty", 2252, "", ""},
        {"utf-8", 106, "C3 A9 20", "C3 A9"},
        {"UTF-16LE pair", 1014, "61 00 20 00", "61 00"},
        {"UTF-16LE 20 as a high byte stays", 1014, "00 20", "00 20"},
        {"UTF-16LE one byte stays", 1014, "20", "20"},
        {"UTF-16 as little-endian", 1015, "61 00 20 00", "61 00"},
        {"UTF-16BE pair", 1013, "00 61 00 20", "00 61"},
        {"UTF-16BE 20 00 stays", 1013, "20 00", "20 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        builder.document_charset = c.charset;
        builder.text = hex(c.text);
        builder.trim_trailing_space();
        EXPECT_EQ(to_hex(builder.text), to_hex(hex(c.after)));
    }
}

// Text slices are sealed between pages only where no trim of a trailing space can reach
// back: the slices themselves compress as the assembler would, the position stays, and the
// text that stays open ends as before however often a trim runs.
TEST(DocumentBuilder, SealsFullSlicesNoTrimCanReach) {
    constexpr std::size_t S = quorbel_format::deflate::TEXT_SLICE;
    constexpr std::size_t KEPT = b::DocumentBuilder::KEPT_TEXT;
    const auto filled = [](std::size_t n, const std::string& unit) {
        Bytes out;
        while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
        out.resize(n);
        return out;
    };
    Bytes varied;  // lines of many lengths, so that slices differ
    for (std::size_t i = 0; varied.size() < 12 * S; ++i) {
        const std::string line = std::string(i % 97, static_cast<char>('a' + i % 26)) + "\n";
        varied.insert(varied.end(), line.begin(), line.end());
    }
    varied.resize(12 * S);
    const struct {
        const char* name;
        std::uint32_t charset;
        Bytes text;
        std::size_t sealed;
    } cases[] = {
        {"eight slices and less than the kept bytes wait", 106, filled(8 * S + KEPT - 1, "ab"), 0},
        {"full slices before the kept bytes", 106, varied + filled(KEPT, "x"), 12},
        {"a long run of spaces keeps only itself and the slice before it open", 106, varied + filled(3 * S, " "), 11},
        {"spaces at the end keep the slice before them open", 106, varied + filled(10000, " "), 11},
        {"UTF-16LE: 00 and 20 bytes are passed over", 1014, filled(10 * S, "a") + hex("62 00") + filled(6000, std::string(" \0", 2)), 10},
        {"UTF-16BE", 1013, filled(10 * S, "a") + hex("00 62") + filled(6000, std::string("\0 ", 2)), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        builder.document_charset = c.charset;
        builder.text = c.text;
        quorbel_format::WorkerPool workers(4);
        builder.seal_text(&workers);
        ASSERT_EQ(builder.sealed_text.size(), c.sealed);
        EXPECT_EQ(builder.position(), c.text.size());
        for (std::size_t i = 0; i < c.sealed; ++i) {
            EXPECT_EQ(builder.sealed_text[i],
                      quorbel_format::deflate::build_text_record(quorbel_format::ByteView(c.text).subspan(i * S, S)));
        }
        EXPECT_TRUE(std::equal(builder.text.begin(), builder.text.end(), c.text.begin() + static_cast<std::ptrdiff_t>(c.sealed * S)));
        // Every trailing space trimmed, from the open text as from the whole one.
        b::DocumentBuilder whole;
        whole.document_charset = c.charset;
        whole.text = c.text;
        for (std::size_t trims = 0; trims < S + KEPT; ++trims) {
            builder.trim_trailing_space();
            whole.trim_trailing_space();
        }
        ASSERT_EQ(builder.position(), whole.text.size());
        EXPECT_TRUE(std::equal(builder.text.begin(), builder.text.end(), whole.text.begin() + static_cast<std::ptrdiff_t>(c.sealed * S)));
    }
}

// Pages that each end in a long run of spaces, some of it trimmed at the next page's start:
// sealing keeps up, sealing just what the same pages without it hold, and only the last
// run and a slice before it stay open.
TEST(DocumentBuilder, SealingKeepsUpWithPagesEndingInSpaces) {
    constexpr std::size_t S = quorbel_format::deflate::TEXT_SLICE;
    b::DocumentBuilder sealed;
    b::DocumentBuilder whole;
    for (b::DocumentBuilder* builder : {&sealed, &whole}) builder->document_charset = 106;
    quorbel_format::WorkerPool workers(2);
    for (int page = 0; page < 30; ++page) {
        std::string text;
        for (int line = 0; text.size() < 20000; ++line) {
            text += std::string(static_cast<std::size_t>((page * 31 + line) % 80), static_cast<char>('a' + line % 26)) + "\n";
        }
        text += "x" + std::string(40000 + static_cast<std::size_t>(page) * 7, ' ');
        for (b::DocumentBuilder* builder : {&sealed, &whole}) {
            for (int trims = 0; trims < page % 4; ++trims) builder->trim_trailing_space();
            builder->text.insert(builder->text.end(), text.begin(), text.end());
        }
        sealed.seal_text(&workers);
    }
    ASSERT_EQ(sealed.position(), whole.text.size());
    ASSERT_LE(sealed.text.size(), 40000 + 30 * 7 + 2 * S);
    for (std::size_t i = 0; i < sealed.sealed_text.size(); ++i) {
        ASSERT_EQ(sealed.sealed_text[i],
                  quorbel_format::deflate::build_text_record(quorbel_format::ByteView(whole.text).subspan(i * S, S)));
    }
    EXPECT_TRUE(std::equal(sealed.text.begin(), sealed.text.end(),
                           whole.text.begin() + static_cast<std::ptrdiff_t>(sealed.sealed_length())));
}

// What a page ending in "t" and a page ending in "t " whose space is then trimmed leave in
// the builder, once the text end is settled, for a table of steps taken before the trim
// (the space is written where the step writes "_").
struct SettledState {
    b::RunState paragraphs, characters;
    std::vector<std::uint32_t> paragraph_uses, character_uses;
    std::vector<b::LinkEntry> links;
    b::OpenLink link;
    std::vector<std::uint32_t> anchors;
};

void settle_step(b::DocumentBuilder& builder, char step, bool space) {
    switch (step) {
    case 't': add_text(builder, "t"); break;
    case '_': if (space) add_text(builder, " "); break;
    case 'B': builder.push_style(1, std::nullopt, character(12)); break;
    case 'I': builder.push_style(2, std::nullopt, character(14)); break;
    case 'S': builder.push_style(3, paragraph(1, 6), std::nullopt); break;
    case 'P': builder.push_style(4, paragraph(2), std::nullopt); break;
    case 'p': builder.pop_style(); break;
    case 'L':
        ASSERT_EQ(builder.begin_link(as_bytes("a.htm"), false, std::nullopt, NONE), 0u);
        builder.link.entry.start = builder.position();
        builder.link.entry.end = builder.position();
        break;
    case 'l': builder.close_link(); break;
    case 'A': ASSERT_EQ(builder.add_anchor(as_bytes(std::to_string(builder.page.name_count))).status, 0u); break;
    default: FAIL() << step;
    }
}

SettledState settled(std::string_view before, std::string_view after, bool space) {
    auto builder = css_builder();
    register_target(builder, "a.htm");
    EXPECT_EQ(builder.begin_page(as_bytes("a.htm"), 0), 0u);
    add_text(builder, "x");
    for (const char step : before) settle_step(builder, step, space);
    builder.trim_trailing_space();
    builder.settle_text_end();
    for (const char step : after) settle_step(builder, step, space);
    SettledState state{builder.paragraph_runs, builder.character_runs, builder.paragraph_formats.use_counts,
                       builder.character_formats.use_counts, builder.links, builder.link, {}};
    if (builder.page.name_list != 0)
        for (const b::NameEntry& e : builder.name_lists[builder.page.name_list - 1].entries) state.anchors.push_back(e.value);
    return state;
}

void expect_settled_alike(const SettledState& with_space, const SettledState& without) {
    EXPECT_EQ(with_space.paragraphs.runs, without.paragraphs.runs);
    EXPECT_EQ(with_space.paragraphs.open, without.paragraphs.open);
    EXPECT_EQ(with_space.paragraphs.last, without.paragraphs.last);
    EXPECT_EQ(with_space.characters.runs, without.characters.runs);
    EXPECT_EQ(with_space.characters.open, without.characters.open);
    EXPECT_EQ(with_space.characters.last, without.characters.last);
    EXPECT_EQ(with_space.paragraph_uses, without.paragraph_uses);
    EXPECT_EQ(with_space.character_uses, without.character_uses);
    EXPECT_EQ(with_space.links, without.links);
    EXPECT_EQ(with_space.link, without.link);
    EXPECT_EQ(with_space.anchors, without.anchors);
}

TEST(DocumentBuilder, ASettledTrimLeavesWhatTheTextWithoutTheSpaceLeaves) {
    const struct {
        const char* before;  // steps up to the trim
        const char* after;   // steps after it, then both runs closed by "p" steps and text
    } cases[] = {
        {"Bt_p", "Btp"},          // a run ended after the space
        {"tB_p", "Itp"},          // a run holding only the space
        {"tB_pIp", "Btp"},        // a run of the space alone, then a push and pop on its end
        {"Bt_", "pItp"},          // the open run holds the space
        {"St_p", "Stp"},          // a spaced paragraph format, appended without merging
        {"tS_p", "Ptp"},          // a spaced run holding only the space
        {"BtpBt_p", "tBtp"},      // the run merged back into the last one
        {"Lt_l", "Ltl"},          // a link ending after the space
        {"tL_l", "Ltl"},          // a link holding only the space
        {"Lt_", "tl"},            // the open link
        {"At_A", "tA"},           // an anchor after the space
        {"tBL_lAp", "LtlA"},      // all of them at once
        {"t_B", "tp"},            // a run opened after the space
        {"t_L", "tl"},            // a link opened after the space
        {"t_A", "t"},             // an anchor after the space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " | " + c.after);
        expect_settled_alike(settled(c.before, "", true), settled(c.before, "", false));
        expect_settled_alike(settled(c.before, c.after, true), settled(c.before, c.after, false));
    }
}

TEST(DocumentBuilder, SettlingTheTextEndChangesNothingWithinTheText) {
    // A trimmed space replaced by a line feed, as at the end of a block, keeps the runs, the
    // link and the anchor that reach the line feed's end.
    auto builder = css_builder();
    register_target(builder, "a.htm");
    ASSERT_EQ(builder.begin_page(as_bytes("a.htm"), 0), 0u);
    add_text(builder, "x");
    builder.push_style(1, std::nullopt, character(12));
    ASSERT_EQ(builder.begin_link(as_bytes("a.htm"), false, std::nullopt, NONE), 0u);
    builder.link.entry.start = builder.position();
    add_text(builder, "t ");
    builder.close_link();
    ASSERT_EQ(builder.add_anchor(as_bytes("n")).status, 0u);
    builder.pop_style();
    builder.trim_trailing_space();
    add_text(builder, "\n");
    const b::RunState characters = builder.character_runs;
    const std::vector<b::LinkEntry> links = builder.links;
    builder.settle_text_end();
    EXPECT_EQ(builder.character_runs.runs, characters.runs);
    EXPECT_EQ(builder.character_runs.runs, (std::vector<b::FormatRun>{{0, 0}, {1, 1}}));
    EXPECT_EQ(builder.character_runs.open, (b::FormatRun{3, 0}));
    EXPECT_EQ(builder.links, links);
    EXPECT_EQ(builder.links.at(0).end, 3u);
    EXPECT_EQ(builder.name_lists.at(0).entries.at(0).value, 3u);
}

// ---- Interning ----

TEST(DocumentBuilder, InterningWritesEachFormatOnce) {
    b::DocumentBuilder builder;
    const std::size_t before = builder.records.bytes().size();
    const auto p = paragraph(0x03, 0, 0x07);
    EXPECT_EQ(builder.intern_paragraph_format(p), 1u);
    EXPECT_EQ(builder.intern_paragraph_format(p), 1u);
    EXPECT_EQ(builder.intern_paragraph_format(b::ParagraphFormat{}), 0u);
    EXPECT_EQ(builder.records.bytes().size(), before + 62);
    EXPECT_EQ(builder.records.last_record(), before);
    EXPECT_EQ(builder.paragraph_formats.written, 2u);
    EXPECT_EQ(builder.paragraph_formats.use_counts, (std::vector<std::uint32_t>{0, 0}));

    EXPECT_EQ(builder.intern_character_format(character(12)), 1u);
    EXPECT_EQ(builder.intern_character_format(character(12)), 1u);
    EXPECT_EQ(builder.records.bytes().size(), before + 62 + 58);
    EXPECT_EQ(builder.character_formats.written, 2u);
    const auto record = builder.records.read(builder.records.last_record());
    ASSERT_TRUE(record);
    EXPECT_EQ(to_hex(record->data(), record->size()), to_hex(hex("00 00 00 00 0C") + zeros(51)));
}

TEST(RecordStream, AppendReadTruncate) {
    b::RecordStream stream;
    EXPECT_EQ(stream.append(as_bytes("ab")), 0u);
    EXPECT_EQ(stream.append(as_bytes("")), 4u);
    EXPECT_EQ(stream.append(Bytes(b::RecordStream::MAX_RECORD, 0x7A)), 6u);
    EXPECT_EQ(stream.last_record(), 6u);
    EXPECT_EQ(to_hex(Bytes(stream.bytes().begin(), stream.bytes().begin() + 10)), "02 00 61 62 00 00 00 7D 7A 7A");

    stream.truncate(6);  // the long record taken back
    EXPECT_EQ(to_hex(stream.bytes()), "02 00 61 62 00 00");
    const auto first = stream.read(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(to_hex(first->data(), first->size()), "61 62");
    ASSERT_TRUE(stream.read(4));
    EXPECT_TRUE(stream.read(4)->empty());
    EXPECT_FALSE(stream.read(5));  // a length byte past the end
    EXPECT_FALSE(stream.read(6));
    EXPECT_FALSE(stream.read(NONE));
    stream.truncate(1);            // now the length says more than the stream holds
    EXPECT_FALSE(stream.read(0));

    const quorbel_format::SilentInternalErrors quiet;
    EXPECT_THROW((void)stream.append(Bytes(b::RecordStream::MAX_RECORD + 1, 0)), quorbel_format::InternalError);
}

// ---- Runs ----

// Two paragraphs of one format, each pushed and popped around its text.
std::vector<b::FormatRun> two_paragraphs(const b::ParagraphFormat& format) {
    b::DocumentBuilder builder;
    for (const char* text : {"one", "two"}) {
        builder.push_style(1, format, std::nullopt);
        add_text(builder, text);
        builder.pop_style();
    }
    builder.close_runs();
    return builder.paragraph_runs.runs;
}

TEST(DocumentBuilder, ParagraphsOfOneFormatShareARunUnlessSpaced) {
    EXPECT_EQ(two_paragraphs(paragraph(1)), (std::vector<b::FormatRun>{{0, 1}}));
    EXPECT_EQ(two_paragraphs(paragraph(1, 6, 0)), (std::vector<b::FormatRun>{{0, 1}, {3, 1}}));
    EXPECT_EQ(two_paragraphs(paragraph(1, 0, 6)), (std::vector<b::FormatRun>{{0, 1}, {3, 1}}));
}

TEST(DocumentBuilder, APushAndPopWithoutTextLeaveNoRun) {
    b::DocumentBuilder builder;
    builder.push_style(7, paragraph(1, 6), character(12));
    builder.pop_style();
    EXPECT_TRUE(builder.paragraph_runs.runs.empty());
    EXPECT_TRUE(builder.character_runs.runs.empty());
    EXPECT_EQ(builder.paragraph_runs.open, (b::FormatRun{0, 0}));
    EXPECT_EQ(builder.character_runs.open, (b::FormatRun{0, 0}));

    // Between texts the push ends the open runs, and the runs after the pop merge back.
    add_text(builder, "ab");
    builder.push_style(7, paragraph(1, 6), character(12));
    builder.pop_style();
    add_text(builder, "cd");
    builder.close_runs();
    EXPECT_EQ(builder.paragraph_runs.runs, (std::vector<b::FormatRun>{{0, 0}}));
    EXPECT_EQ(builder.character_runs.runs, (std::vector<b::FormatRun>{{0, 0}}));
    EXPECT_EQ(builder.paragraph_runs.open, (b::FormatRun{4, NONE}));
    EXPECT_EQ(builder.character_runs.open, (b::FormatRun{4, NONE}));
    EXPECT_EQ(builder.paragraph_formats.use_counts, (std::vector<std::uint32_t>{1, 0}));
}

TEST(DocumentBuilder, PopOnAnEmptyStackClearsTheFormatsOnly) {
    b::DocumentBuilder builder;
    add_text(builder, "ab");
    builder.pop_style();
    EXPECT_EQ(builder.style, (b::StyleFrame{0, NONE, NONE}));
    EXPECT_EQ(builder.paragraph_runs.open, (b::FormatRun{0, 0}));
    EXPECT_EQ(builder.character_runs.open, (b::FormatRun{0, 0}));
    EXPECT_TRUE(builder.paragraph_runs.runs.empty());

    builder.push_style(5, std::nullopt, std::nullopt);
    EXPECT_EQ(builder.style_stack, (std::vector<b::StyleFrame>{{0, NONE, NONE}}));
    EXPECT_EQ(builder.style, (b::StyleFrame{5, NONE, NONE}));
}

TEST(DocumentBuilder, APushOntoAFormatIndexOutsideTheTableChangesNothing) {
    b::DocumentBuilder builder;
    builder.style.paragraph = 9;
    builder.push_style(5, std::nullopt, character(12));
    EXPECT_TRUE(builder.style_stack.empty());
    EXPECT_EQ(builder.style, (b::StyleFrame{0, 9, 0}));
    EXPECT_EQ(builder.character_formats.records.size(), 1u);  // the character format was not interned
}

TEST(DocumentBuilder, RunsMergeCountTheirFormatsAndSpacedFormatsEndTheOpenRun) {
    b::DocumentBuilder builder;
    builder.push_style(1, paragraph(1), character(12));
    add_text(builder, "a");
    builder.pop_style();
    builder.push_style(1, paragraph(1), character(12));
    add_text(builder, "b");
    // The open paragraph run "b" has the last run's format, yet a spaced push appends it.
    builder.push_style(2, paragraph(2, 4), std::nullopt);
    add_text(builder, "c");
    builder.pop_style();
    builder.pop_style();  // the character run "bc" merges into "a"
    add_text(builder, "d");
    builder.close_runs();
    EXPECT_EQ(builder.paragraph_runs.runs, (std::vector<b::FormatRun>{{0, 1}, {1, 1}, {2, 2}, {3, 0}}));
    EXPECT_EQ(builder.character_runs.runs, (std::vector<b::FormatRun>{{0, 1}, {3, 0}}));
    EXPECT_EQ(builder.paragraph_formats.use_counts, (std::vector<std::uint32_t>{1, 2, 1}));
    EXPECT_EQ(builder.character_formats.use_counts, (std::vector<std::uint32_t>{1, 1}));
}

// ---- Groups ----

TEST(DocumentBuilder, GroupsLinkSiblingsAndMarkParents) {
    b::DocumentBuilder builder;
    EXPECT_EQ(builder.open_group(2), 1u);   // depth 0
    add_text(builder, "a");
    EXPECT_EQ(builder.open_group(0), 2u);   // depth 1, first child
    add_text(builder, "b");
    EXPECT_EQ(builder.close_group(), 0u);
    EXPECT_EQ(builder.open_group(0), 2u);   // depth 1, its sibling
    add_text(builder, "c");
    EXPECT_EQ(builder.close_group(), 0u);
    EXPECT_EQ(builder.close_group(), 0u);
    EXPECT_EQ(builder.close_group(), b::E_GROUP_NOT_OPEN);
    EXPECT_EQ(builder.groups.records, (std::vector<b::GroupRecord>{
                                          {NONE, 0, 3, 0, 0, 2 | b::GROUP_HAS_CHILDREN},
                                          {40, 1, 2, 0, 1, 0},
                                          {NONE, 2, 3, 0, 1, 0},
                                      }));
    EXPECT_EQ(builder.groups.depth, 0u);
    EXPECT_EQ(builder.groups.max_depth, 2u);
}

TEST(DocumentBuilder, GroupsDeeperThan256AreOnlyCounted) {
    b::DocumentBuilder builder;
    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(builder.open_group(0), i + 1);
    add_text(builder, "x");
    EXPECT_EQ(builder.open_group(0), 257u);
    EXPECT_EQ(builder.open_group(0), 258u);
    EXPECT_EQ(builder.groups.records.size(), 256u);
    EXPECT_EQ(builder.close_group(), 0u);
    EXPECT_EQ(builder.close_group(), 0u);
    EXPECT_EQ(builder.groups.depth, 256u);
    EXPECT_EQ(builder.groups.records.back().end, 0u);  // the deeper closes recorded nothing
    EXPECT_EQ(builder.close_group(), 0u);               // the 256th group closes
    EXPECT_EQ(builder.groups.records.back().end, 1u);
    EXPECT_EQ(builder.groups.max_depth, 256u);
}

// ---- A whole document ----

// Two pages by hand: an anchor, a styled "Hi", "!" and a break on page a (with a
// background and a title), then on page b an "é" in the first page's paragraph format
// inside a link. Page b has no names: its entry says so, whatever page a had. Page a has no
// charset and wrote ASCII alone: page b's UTF-8 is the document's.
TEST(DocumentBuilder, TwoPageDocument) {
    auto builder = css_builder();
    EXPECT_EQ(register_target(builder, "a.htm"), 0u);
    EXPECT_EQ(register_target(builder, "b.htm"), 1u);

    ASSERT_EQ(builder.begin_page(as_bytes("a.htm"), 0), 0u);
    // An anchor as the anchor operation records it: its name in the record stream and in
    // the page's new name list.
    (void)builder.records.append(as_bytes("top"));
    builder.name_lists.push_back(b::NameList{{{quorbel::test::bytes_of("top"), 0}}, {{"top", 0}}});
    builder.page.name_list = 1;
    builder.page.name_count = 1;
    builder.push_style(1, paragraph(1), character(12));
    add_text(builder, "Hi");
    builder.pop_style();
    add_text(builder, "!");
    // A line break as the break writer records it.
    builder.breaks.push_back({builder.position(), 0, 1});
    ++builder.page.break_count;
    add_text(builder, "\n");
    builder.append_title(u"A");
    builder.page.flags = b::PAGE_BACKGROUND;

    ASSERT_EQ(builder.begin_page(as_bytes("b.htm"), 106), 0u);
    // A link as the link operations open it, left open at the end of the page.
    builder.link.marker = builder.link_total;
    builder.link.entry.target = 0;
    builder.link.entry.start = builder.position();
    builder.push_style(2, paragraph(1), std::nullopt);
    ASSERT_TRUE(b::append_units(builder.text, builder.document_charset, u"\u00E9"));
    builder.pop_style();
    builder.end_page();
    builder.end_page();
    builder.close_runs();

    EXPECT_EQ(builder.document_charset, 106u);
    EXPECT_EQ(to_hex(builder.text), "48 69 21 0A C3 A9");
    EXPECT_EQ(builder.pages, (std::vector<b::PageEntry>{
                                 // target x2, names, maps, links, images, breaks, 0, tables,
                                 // start, end, flags, title
                                 {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1, 0},
                                 {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 12, 0, 0, 0, 4, 6, 0, NONE},
                             }));
    EXPECT_EQ(builder.targets[0].page_slot, 0u);
    EXPECT_EQ(builder.targets[1].page_slot, 72u);
    EXPECT_EQ(builder.links, (std::vector<b::LinkEntry>{{0, NONE, NONE, 72, 4, 6, NONE}}));
    EXPECT_EQ(builder.link_total, 28u);
    EXPECT_EQ(builder.link.marker, NONE);

    EXPECT_EQ(builder.paragraph_runs.runs, (std::vector<b::FormatRun>{{0, 1}, {2, 0}, {4, 1}}));
    EXPECT_EQ(builder.character_runs.runs, (std::vector<b::FormatRun>{{0, 1}, {2, 0}}));
    EXPECT_EQ(builder.paragraph_formats.use_counts, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(builder.character_formats.use_counts, (std::vector<std::uint32_t>{1, 1}));

    EXPECT_EQ(to_hex(builder.records.bytes()),
              to_hex(hex("3C 00") + zeros(60)                            // 0: default paragraph format
                     + hex("38 00 00 00 00 00 0A") + zeros(51)           // 62: default character format
                     + hex("05 00 61 2E 68 74 6D 05 00 62 2E 68 74 6D")  // 120, 127: the target keys
                     + hex("03 00 74 6F 70")                             // 134: the anchor
                     + hex("3C 00 01") + zeros(59)                       // 139: paragraph format 1
                     + hex("38 00 00 00 00 00 0C") + zeros(51)));        // 201: character format 1
    EXPECT_EQ(builder.records.last_record(), 201u);
    EXPECT_EQ(to_hex(builder.titles.bytes()), "01 00 41 00");
}

}  // namespace
