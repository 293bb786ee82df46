/*
 * Checks how a finished document builder is closed into the sections that the assembler writes.
 * The tests fill a builder with pages, links, tables or images, end the page and close the runs,
 * and then call the close, whose result or exact error text is compared. The order matters,
 * because a builder with an open page is refused before anything else is looked at. Several tests
 * carry the result on through sdoc::assemble, and some write the Palm database and read it back,
 * so that positions chosen in the builder can be followed to the reader. The close leaves the text
 * in the builder, and whoever assembles must hand it over first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "conv/imgout.hpp"
#include "conv/pixel_image.hpp"
#include "css/builder.hpp"
#include "css/builder/finish.hpp"
#include "css/cells/close.hpp"
#include "css/cells/columns.hpp"
#include "css/cells/state.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/page.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/assemble.hpp"
#include "support/builder.hpp"
#include "support/bytes.hpp"
#include "support/image_stream.hpp"
#include "support/palmtopnm.hpp"
#include "support/results.hpp"
#include "support/table_stream.hpp"

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
namespace imgout = quorbel::conv::imgout;
namespace sdoc = quorbel::sdoc;
namespace qf = quorbel_format;
using b::NONE;
using quorbel::test::error_of;
using quorbel::test::to_hex;

namespace {

// Appends text to the open page as the page converters do.
void add_text(b::DocumentBuilder& builder, std::string_view text) { builder.text.insert(builder.text.end(), text.begin(), text.end()); }

// One page "Hello" in one group, with the default formats, ended and its runs closed.
void hello_page(b::DocumentBuilder& builder) {
    // The target is registered before its page begins. The calls return 0 for success. The helper
    // returns nothing because the ASSERT macros need a void function, and a failure here leaves
    // only the helper, not the test that called it.
    quorbel::test::register_target(builder, "a.htm");
    ASSERT_EQ(builder.begin_page(qf::as_bytes("a.htm"), 0), 0u);
    (void)builder.open_group(0);
    add_text(builder, "Hello");
    ASSERT_EQ(builder.close_group(), 0u);
    builder.end_page();
    builder.close_runs();
}

// These constants are compared with the whole error text, so any change of wording in the close
// has to be repeated here.
const char* const OPEN_PAGE = "FUN_10018370: a page still open: the final flush (Converter::finish) was not run";
const char* const UNFOLD = "FUN_100b6040: UnfoldFullPageTables (+0x270 & 8): a table alone in its paragraph";
// The literal is split after \xA9 because a hex escape takes in every hex digit that follows, and
// the c of the next word is one.
const char* const BOTTOM = "FUN_100b6320: UseMaximumBottomReach (+0x270 & 4): the ranges of \xC3\xA9" "crivain[0x1c]";
const char* const MINIMUM = "FUN_100b63e0: UseMinimumDepth (+0x270 & 2): the text rewrite of a table set aside";
const char* const SHARED =
    "FUN_100c2c00: an image record with +0x18 bit 0 (an image shared by a larger record): bytes +0x10..+0x13 of its "
    "entry of +0x198 are a stack byte FUN_100c2c00 never writes, which FUN_100b4ad0 and FUN_100b4b70 read";

// The close with the builder's text handed over, as the converter does before assembling.
qf::ConvResult<sdoc::WriterSections> close_with_text(const b::DocumentBuilder& builder, std::uint32_t table_options,
                                                     std::uint32_t image_flags) {
    auto closed = cells::close_writer(builder, table_options, imgout::image_writer(builder, image_flags));
    // The builder is const, so its text is copied, and only after a successful close; an error
    // passes through untouched.
    if (closed) closed->text = builder.text;
    return closed;
}

}  // namespace

TEST(CloseWriter, HelloPage) {
    b::DocumentBuilder builder;
    hello_page(builder);
    auto closed = cells::close_writer(builder, 0, imgout::image_writer(builder, 0));
    ASSERT_TRUE(closed.has_value()) << error_of(closed);
    const sdoc::WriterSections& s = *closed;
    // The text stays the builder's, for the caller to move in: it is never held twice.
    EXPECT_TRUE(s.text.empty());
    EXPECT_EQ(std::string(builder.text.begin(), builder.text.end()), "Hello");
    std::vector<std::uint8_t> kinds;
    for (const auto& k : s.kind_records) kinds.push_back(k.kind);
    // Only the kinds that the page uses get a record.
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0, 7}));
    EXPECT_EQ(s.pages, (std::vector<sdoc::PageStart>{{0, 0}}));
    EXPECT_EQ(s.runs_a_keys, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(s.runs_a_values, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(s.runs_b_keys, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(s.runs_b_values, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(s.links.empty());
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.paragraph_groups.empty());
    EXPECT_TRUE(s.table_regions.empty());
    EXPECT_TRUE(s.image_table_records.empty());
    EXPECT_EQ(s.map_tables.map_count, 0u);
    // A document without tables or images has no such section at all. That differs from tables
    // that are present but ignored, which give a section with empty lists.
    EXPECT_FALSE(s.tables.has_value());
    EXPECT_FALSE(s.images.has_value());
    EXPECT_FALSE(s.pre_blocks.has_value());
    EXPECT_FALSE(s.legacy_tables.has_value());
    EXPECT_FALSE(s.table_limit_warning.has_value());
    EXPECT_EQ(s.colour_use, 0);
    EXPECT_TRUE(s.link_kind_records.empty());
    EXPECT_TRUE(s.named_links.empty());
    EXPECT_TRUE(s.name_map.empty());
}

TEST(CloseWriter, OpenPageRunIndicesAndTableOptionsInThatOrder) {
    struct Case {
        const char* name;
        bool open_page;
        bool tables;
        bool bad_run;
        std::uint32_t options;
        std::string expected;
    };
    // The words are sums of option bits: 8 unfolds, 4 is the bottom reach, 2 the minimum depth and
    // 1 ignores tables. The bits are tested from 8 downwards, so 12 and 14 report the unfolding
    // and 6 the bottom reach, while 15 contains bit 1 and passes.
    const Case cases[] = {
        {"an open page before everything", true, true, true, 8, OPEN_PAGE},
        {"a run index equal to the count before the options", false, true, true, 8, "0x80000000"},
        {"without tables word 8 passes", false, false, false, 8, "ok"},
        {"without tables word 14 passes", false, false, false, 14, "ok"},
        {"word 8", false, true, false, 8, UNFOLD},
        {"word 12", false, true, false, 12, UNFOLD},
        {"word 14", false, true, false, 14, UNFOLD},
        {"word 6", false, true, false, 6, BOTTOM},
        {"word 2", false, true, false, 2, MINIMUM},
        {"IgnoreTables silences the three", false, true, false, 15, "ok"},
        {"no option: the table pass reads the missing table", false, true, false, 0, "0xffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        hello_page(builder);
        // hello_page has already ended its page; a marker other than NONE is enough to make it
        // count as open again.
        if (c.open_page) builder.page.marker = 0;
        // Only the total is raised and no table is put in the stream. The option errors must
        // therefore come before any table is read, and with no option set the table pass fails
        // with 0xffffffff.
        if (c.tables) builder.tables.table_total = 1;
        // Index 0 is the only valid one here, so 1 is the smallest index that must be refused.
        if (c.bad_run) builder.character_runs.runs.push_back({3, 1});  // one character format only
        EXPECT_EQ(error_of(cells::close_writer(builder, c.options, imgout::image_writer(builder, 0))), c.expected);
    }
}

TEST(CloseWriter, FirstImageRecord) {
    // The text fills records of 32768 bytes and the images start after them and after record 0, so
    // 32769 bytes take two text records and the images start at 3. The last row follows from
    // rounding up in 32 bits: 0xFFFFFFFF + 32767 wraps to 0x7FFE, which gives 0 text records and
    // the number 1.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 2}, {32768, 2}, {32769, 3}, {0xFFFF8000u, 0x1FFFF + 1}, {0xFFFFFFFFu, 1},
    };
    for (const auto& [length, first] : cases) {
        SCOPED_TRACE(length);
        EXPECT_EQ(cells::first_image_record(length), first);
    }
}

TEST(CloseWriter, SharedImages) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> references;  // key, state
        std::string expected;
    };
    // Bit 0 of the state marks a shared image, so states 0, 2 and 4 pass, even for key 150, which
    // was never written. Only for a shared image is the key looked up: one that was written gives
    // the long message, while a missing one or NONE gives 0x80000000.
    const Case cases[] = {
        {"no shared image", {{100, 0}, {200, 2}, {150, 4}}, "ok"},
        {"a shared image whose key was written", {{100, 0}, {200, 1}}, SHARED},
        {"a shared image whose key was not written", {{150, 1}}, "0x80000000"},
        {"a shared image without key", {{NONE, 1}}, "0x80000000"},
        {"the first shared image decides", {{150, 1}, {100, 1}}, "0x80000000"},
    };
    const std::vector<std::uint32_t> keys = {100, 200, 300};
    const auto written = quorbel::test::written_images(keys);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        for (const auto& [key, state] : c.references) {
            b::ImageReference r{};
            r.image_record = key;
            r.state = state;
            builder.images.references.push_back(r);
        }
        // The references are checked in their order and the first shared one ends the check, so in
        // the last case the written key 100 is not reached.
        EXPECT_EQ(error_of(cells::check_shared_images(builder, written)), c.expected);
    }
}

TEST(CloseWriter, ImagesNeedOneDepth) {
    b::DocumentBuilder builder;
    hello_page(builder);
    // A reference whose image was not loaded: the document is written without it.
    b::ImageReference unloaded{};
    // The flags 0 used below name no depth, which is accepted as long as no reference leads to a
    // loaded image.
    unloaded.image_record = NONE;
    builder.images.references.push_back(unloaded);
    EXPECT_EQ(error_of(cells::close_writer(builder, 0, imgout::image_writer(builder, 0))), "ok");
    // A loaded image is written at exactly one depth.
    auto image = quorbel::conv::PixelImage::make(2, 2, quorbel::conv::PIXEL_COLOUR).value();
    quorbel::test::append_stream_image(builder, image);
    // 0x800 alone names one depth; adding 0x80 names a second one, and the image can then no
    // longer be written.
    EXPECT_EQ(error_of(cells::close_writer(builder, 0, imgout::image_writer(builder, 0x800))), "ok");
    // Only the 14 characters of the function prefix are compared, so the wording behind it may
    // change.
    EXPECT_EQ(error_of(cells::close_writer(builder, 0, imgout::image_writer(builder, 0x880))).substr(0, 14), "FUN_100c1040: ");
}

namespace {

// The first number takes the low 16 bits and the others one byte each from bit 16 upwards; the ull
// suffix is needed because shifts of 32 and more do not fit an int. The stamp is constant so that
// two assemblies of one document can be compared byte for byte.
constexpr std::uint64_t DATE = 2024 | 3ull << 16 | 5ull << 24 | 14ull << 32 | 7ull << 40 | 9ull << 48;

// The assembler's options of a UTF-8 document.
sdoc::AssembleOptions utf8_options() {
    sdoc::AssembleOptions options;
    options.text_mode = 2;
    // 106 is the number of UTF-8 in the IANA list of character sets.
    options.charset_mib = 106;
    return options;
}

// The Palm database file of a document's records.
tl::expected<qf::Bytes, qf::pdb::WriteError> database_of(const std::vector<qf::Bytes>& records, const char* name) {
    qf::pdb::PalmDatabase db;
    db.name = name;
    db.type = {'S', 'D', 'o', 'c'};
    db.creator = {'V', 'o', 'r', 'I'};
    db.fixed_stamps = true;
    // The records come in by const reference, so the caller can still inspect them after the file
    // is written, as the image test does.
    db.records = records;
    return qf::pdb::write(db);
}

// Two pages made through the builder's own operations: a.htm with a link to b.htm and a
// preformatted paragraph, then b.htm. The link's destination is set as the finish sets it
// for a page of the document: the text position of the page's start.
b::DocumentBuilder two_pages() {
    b::DocumentBuilder builder;
    quorbel::test::register_target(builder, "a.htm");
    EXPECT_EQ(builder.begin_page(qf::as_bytes("a.htm"), 0), 0u);
    add_text(builder, "Go to ");
    EXPECT_EQ(builder.begin_link(qf::as_bytes("b.htm"), true, std::nullopt, NONE), 0u);
    // The start is taken before the link text is added, so the span covers just the "b": start 6,
    // length 1.
    builder.link.entry.start = builder.position();
    add_text(builder, "b");
    builder.close_link();
    add_text(builder, "\n");
    b::ParagraphFormat pre{};
    pre[0] = cells::PARAGRAPH_PRE;
    // The style applies to what is added until pop_style, so the region begins and ends exactly
    // with these two lines.
    builder.push_style(1, pre, std::nullopt);
    add_text(builder, "x  y\nzz\n");
    builder.pop_style();
    add_text(builder, "end\n");
    builder.end_page();
    EXPECT_EQ(builder.begin_page(qf::as_bytes("b.htm"), 0), 0u);
    add_text(builder, "Page b\n");
    builder.end_page();
    builder.close_runs();
    // This has to wait until b.htm has begun, since the start of that page, 20, is not known
    // earlier.
    builder.links.at(0).destination = builder.pages.at(1).start;
    return builder;
}

}  // namespace

TEST(CloseWriter, TwoPagesCloseAssembleAndReadBack) {
    const b::DocumentBuilder builder = two_pages();
    auto closed = close_with_text(builder, 0, 0);
    ASSERT_TRUE(closed.has_value()) << error_of(closed);
    EXPECT_EQ(closed->links, (std::vector<sdoc::LinkSpan>{{6, 1, 20}}));
    EXPECT_EQ(closed->pages, (std::vector<sdoc::PageStart>{{0, 0}, {20, 0}}));
    // The preformatted paragraph "x  y\nzz\n" at 8..16: lines of 4 and 2 bytes.
    EXPECT_EQ(closed->table_regions, (std::vector<sdoc::Triple>{{8, 8, cells::COLUMN_PRE}}));
    ASSERT_TRUE(closed->pre_blocks.has_value());
    EXPECT_EQ(closed->pre_blocks->count, 1);
    ASSERT_EQ(closed->pre_blocks->records.size(), 1u);
    // Each byte prints as three characters, so 12 characters skip the four bytes of the seal. In
    // the record, 00 00 00 08 and 00 00 00 10 are the start 8 and the end 16 of the block, and the
    // closing 04 02 are the lengths of its two lines.
    EXPECT_EQ(to_hex(closed->pre_blocks->records[0]).substr(12),
              to_hex(quorbel::test::hex("10 02 00 00 00 14 00 01 00 00 00 08 00 00 00 10 | 04 03 00 08 08 00 00 00 |"
                                        "00 04 00 0A 04 02")));

    // Assembling takes the sections by move, so the text needed for the later comparison is copied
    // out first.
    const qf::Bytes text = closed->text;
    auto assembled = sdoc::assemble(std::move(*closed), utf8_options(), DATE);
    ASSERT_TRUE(assembled.has_value()) << qf::to_text(assembled.error());
    EXPECT_EQ(assembled->link_count, 1u);
    auto file = database_of(assembled->records, "Two pages");
    ASSERT_TRUE(file.has_value());
    auto read = qf::read(*file);
    ASSERT_TRUE(read.has_value()) << qf::to_text(read.error());
    qf::Bytes all;
    // Reading the whole range back proves that the split into text records and the assembly lose
    // or add no byte.
    const auto whole = qf::reader::text_range(*read, 0, read->fields().text_length, all);
    ASSERT_TRUE(whole.has_value()) << qf::to_text(whole.error());
    EXPECT_EQ(all, text);
    // The link: section 5 holds (start 6, length 1, target 20).
    const auto links = qf::reader::section_rows(*read, 5, 0, 0xFFFFFFFF);
    ASSERT_TRUE(links.has_value()) << qf::to_text(links.error());
    ASSERT_EQ(links->size(), 1u);
    EXPECT_EQ(links->at(0).key, 6u);
    EXPECT_EQ(links->at(0).value, 1u);
    EXPECT_EQ(links->at(0).second, 20u);

    // Read as pages: the first holds the link and the preformatted paragraph, the second starts
    // at the link's target, an anchor without a name.
    const auto first = qf::reader::page(*read, 0);
    ASSERT_TRUE(first.has_value()) << qf::to_text(first.error());
    EXPECT_EQ(first->end, 20u);
    ASSERT_EQ(first->links.size(), 1u);
    EXPECT_EQ(first->links[0].kind, qf::PageLink::Kind::Internal);
    EXPECT_EQ(first->links[0].value, 20u);
    EXPECT_EQ(first->links[0].start, 6u);
    EXPECT_EQ(first->links[0].end, 7u);
    // Start 8, end 16, a longest line of 4 and 2 lines, the same values that the closed record
    // held.
    EXPECT_EQ(first->pre_blocks, (std::vector<qf::PreBlock>{{8, 16, 4, 2, 10}}));
    EXPECT_TRUE(first->errors.empty());
    const auto second = qf::reader::page(*read, 1);
    ASSERT_TRUE(second.has_value()) << qf::to_text(second.error());
    EXPECT_TRUE(second->links.empty());
    EXPECT_EQ(second->anchors, (std::vector<qf::PageAnchor>{{std::nullopt, 20}}));
}

// A document long enough that the builder seals slices of its text between pages (with
// preformatted paragraphs across the slices, paragraph groups and trimmed spaces) is
// byte for byte the document of the same builder that sealed nothing; the conversion's
// close takes the runs and groups of its builder, and the close that only reads gives the
// same document again.
TEST(CloseWriter, ASealedTextAndATakingCloseMakeTheSameDocument) {
    // Both builders run through identical calls, and the seal flag is the only difference, so any
    // difference in the records comes from the sealing. The lambda returns nothing, which the
    // ASSERT macros inside it need.
    const auto build = [](b::DocumentBuilder& builder, bool seal) {
        b::ParagraphFormat pre{};
        pre[0] = cells::PARAGRAPH_PRE;
        b::ParagraphFormat spaced{};
        spaced[4] = 6;
        qf::WorkerPool workers(2);
        for (int page = 0; page < 40; ++page) {
            const std::string address = "p" + std::to_string(page) + ".htm";
            quorbel::test::register_target(builder, address);
            ASSERT_EQ(builder.begin_page(qf::as_bytes(address), 0), 0u);
            for (int block = 0; block < 12; ++block) {
                (void)builder.open_group(0);
                // Blocks 0, 3, 6 and 9 of each page are preformatted and the other eight are
                // spaced, so the paragraph format keeps changing across the places where the text
                // is cut.
                builder.push_style(1, block % 3 == 0 ? pre : spaced, std::nullopt);
                std::string text;
                // A block has 6 to 45 lines of 0 to 89 letters, so the cuts fall at uneven places
                // and empty lines occur too.
                for (int line = 0; line < 6 + (page * 7 + block) % 40; ++line) {
                    text += std::string(static_cast<std::size_t>((page + line * 13) % 90), static_cast<char>('a' + line % 26));
                    text += block % 3 == 0 ? "\n" : " ";
                }
                add_text(builder, text);
                // Blocks that are not preformatted end in a space, so the trimming has something
                // to remove just before the style and the group are closed.
                builder.trim_trailing_space();
                builder.pop_style();
                ASSERT_EQ(builder.close_group(), 0u);
            }
            builder.end_page();
            // The sealing is done only between pages, after end_page, and it moves finished text
            // out of the open buffer.
            if (seal) builder.seal_text(&workers);
        }
        builder.close_runs();
    };
    const auto document = [](b::DocumentBuilder& builder, bool take) {
        // close_document takes the runs and groups out of the builder, while close_writer only
        // reads them and can be repeated.
        auto closed = take ? cells::close_document(builder, 0, imgout::image_writer(builder, 0))
                           : cells::close_writer(builder, 0, imgout::image_writer(builder, 0));
        EXPECT_TRUE(closed.has_value()) << error_of(closed);
        if (!closed) return std::vector<qf::Bytes>{};
        // The sealed slices have to be handed over together with the open rest, since the text
        // alone lacks what was sealed. For the builder that sealed nothing the slices are empty.
        closed->sealed_text = builder.sealed_text;
        closed->text = builder.text;
        auto assembled = sdoc::assemble(std::move(*closed), utf8_options(), DATE);
        EXPECT_TRUE(assembled.has_value()) << qf::to_text(assembled.error());
        return assembled ? assembled->records : std::vector<qf::Bytes>{};
    };
    b::DocumentBuilder open;
    build(open, false);
    b::DocumentBuilder sealed;
    build(sealed, true);
    ASSERT_TRUE(open.sealed_text.empty());
    // This guards the test itself: with few or no sealed slices, the comparison below would say
    // little about the sealing.
    ASSERT_GE(sealed.sealed_text.size(), 8u);
    // The position counts the sealed text too, so sealing must not shift any later run, link or
    // page start.
    ASSERT_EQ(sealed.position(), open.position());

    const std::vector<qf::Bytes> expected = document(open, false);
    ASSERT_GT(expected.size(), sealed.sealed_text.size() + 3);
    // The reading close has to come first: the taking close on the next line empties this
    // builder's paragraph runs and groups, as the two checks after it confirm.
    EXPECT_EQ(document(sealed, false), expected);
    EXPECT_EQ(document(sealed, true), expected);
    EXPECT_TRUE(sealed.paragraph_runs.runs.empty());
    EXPECT_TRUE(sealed.groups.records.empty());
    // The unsealed builder is closed by taking last, for the same reason; it shows that taking
    // gives the same result without any sealing.
    EXPECT_EQ(document(open, true), expected);
}

TEST(CloseWriter, AKindPast255EntriesIsRefused) {
    b::DocumentBuilder builder;
    hello_page(builder);
    // 256 character formats of style bit value 1 and 256 font sizes, each used: 256 font entries.
    for (std::uint32_t size = 0; size < 256; ++size) {
        b::CharacterFormat format{};
        format[1] = 0x01;
        format[4] = static_cast<std::uint8_t>(size);
        // All of these runs start at 5, which would also be refused as starts that do not grow.
        // The error expected below shows that the limit on the entries of a kind is checked before
        // that.
        builder.character_runs.runs.push_back({5, builder.intern_character_format(format)});
    }
    EXPECT_EQ(error_of(cells::close_writer(builder, 0, imgout::image_writer(builder, 0))),
              "FUN_100bee00: a kind past 0xff entries: the widening of FUN_100bfb50 is not ported");
}

TEST(CloseWriter, FinishedByTheFinishThenClosedAndAssembled) {
    // The same two pages, left to the finish: it ends the last page, closes the runs and
    // resolves the link to the start of b.htm.
    b::DocumentBuilder builder;
    quorbel::test::register_target(builder, "a.htm");
    ASSERT_EQ(builder.begin_page(qf::as_bytes("a.htm"), 0), 0u);
    add_text(builder, "Go to ");
    ASSERT_EQ(builder.begin_link(qf::as_bytes("b.htm"), true, std::nullopt, NONE), 0u);
    builder.link.entry.start = builder.position();
    add_text(builder, "b");
    builder.close_link();
    add_text(builder, "\n");
    ASSERT_EQ(builder.begin_page(qf::as_bytes("b.htm"), 0), 0u);
    add_text(builder, "Page b\n");
    // There is no end_page for b.htm and no close_runs above. Without the finish the page would
    // still be open, and the close would refuse the builder.
    const auto finished = b::finish_document(builder, std::nullopt);
    ASSERT_TRUE(finished.has_value()) << qf::to_text(finished.error());

    auto closed = close_with_text(builder, 0, 0);
    ASSERT_TRUE(closed.has_value()) << error_of(closed);
    // Without the preformatted paragraph b.htm starts at 8, after "Go to ", "b" and the line end,
    // and the finish found that target by the page's address.
    EXPECT_EQ(closed->links, (std::vector<sdoc::LinkSpan>{{6, 1, 8}}));
    EXPECT_EQ(closed->pages, (std::vector<sdoc::PageStart>{{0, 0}, {8, 0}}));
    auto assembled = sdoc::assemble(std::move(*closed), utf8_options(), DATE);
    ASSERT_TRUE(assembled.has_value()) << qf::to_text(assembled.error());
    EXPECT_EQ(assembled->link_count, 1u);
}

namespace {

// The page "Hello" and a 2 x 2 table: its anchor at 5, cells "a" "b" / "c" "d" at 6 to 9 in
// columns 0 and 1, its end at 10.
b::DocumentBuilder table_page(const std::vector<quorbel::test::TableShape>& more = {}) {
    b::DocumentBuilder builder;
    quorbel::test::register_target(builder, "a.htm");
    EXPECT_EQ(builder.begin_page(qf::as_bytes("a.htm"), 0), 0u);
    // The line end after Hello sits at 5 and serves as the table's anchor, the four letters at 6
    // to 9 are the cells, and the last line end at 10 is the table's end.
    add_text(builder, "Hello\nabcd\n");
    quorbel::test::add_cell_formats(builder, 2);
    quorbel::test::TableShape shape;
    shape.columns = 2;
    shape.format = 1;
    shape.start = 5;
    shape.end = 10;
    shape.rows = {{{0, 6, 0}, {1, 7, 1}}, {{0, 8, 0}, {1, 9, 1}}};
    quorbel::test::TableStream stream(builder);
    stream.add(shape);
    // Further tables follow the first one in the stream, so the instance numbers follow the order
    // of the list given.
    for (const auto& other : more) stream.add(other);
    EXPECT_TRUE(stream.ok());
    // The total is set by hand and has to match the number of tables in the stream.
    builder.tables.table_total = static_cast<std::uint32_t>(1 + more.size());
    builder.end_page();
    builder.close_runs();
    return builder;
}

}  // namespace

TEST(CloseWriter, IgnoredTablesGiveEmptyTableSections) {
    const b::DocumentBuilder builder = table_page();
    EXPECT_EQ(error_of(cells::close_writer(builder, 8, imgout::image_writer(builder, 0))),
              "FUN_100b6040: UnfoldFullPageTables (+0x270 & 8): a table alone in its paragraph");
    // 9 is the refused 8 with bit 1 added, so the ignoring of tables takes away the error that the
    // same builder has just given.
    auto closed = close_with_text(builder, 9, 0);
    ASSERT_TRUE(closed.has_value()) << error_of(closed);
    ASSERT_TRUE(closed->tables.has_value());
    const sdoc::TableSections& t = *closed->tables;
    // Both classes: an index record without pieces.
    EXPECT_EQ(t.class0_records, (std::vector<qf::SealedRecord>{qf::seal_record(0x07, quorbel::test::hex("02 00 00 00"))}));
    EXPECT_EQ(t.class1_records, (std::vector<qf::SealedRecord>{qf::seal_record(0x07, quorbel::test::hex("02 01 00 00"))}));
    EXPECT_TRUE(t.table_groups.empty());
    ASSERT_NE(t.cell_layout_writer, nullptr);
    EXPECT_TRUE(closed->table_regions.empty());
    EXPECT_FALSE(closed->table_limit_warning.has_value());

    auto assembled = sdoc::assemble(std::move(*closed), utf8_options(), DATE);
    EXPECT_TRUE(assembled.has_value()) << qf::to_text(assembled.error());
}

TEST(CloseWriter, ATwoByTwoTableClosesAssemblesAndReadsBack) {
    const b::DocumentBuilder builder = table_page();
    auto closed = close_with_text(builder, 0, 0);
    ASSERT_TRUE(closed.has_value()) << error_of(closed);
    ASSERT_TRUE(closed->tables.has_value());
    const sdoc::TableSections& t = *closed->tables;
    EXPECT_EQ(t.class0_records.size(), 2u);  // the index record and one piece
    EXPECT_EQ(t.class1_records.size(), 2u);
    // Start 5, length 10 - 5 = 5 and instance number 0; the region on the next line covers the
    // same range of text.
    EXPECT_EQ(t.table_groups, (std::vector<sdoc::GroupLevel>{{{5, 5, 0}}}));
    EXPECT_EQ(closed->table_regions, (std::vector<sdoc::Triple>{{5, 5, cells::COLUMN_TABLE}}));
    EXPECT_FALSE(closed->table_limit_warning.has_value());

    auto assembled = sdoc::assemble(std::move(*closed), utf8_options(), DATE);
    ASSERT_TRUE(assembled.has_value()) << qf::to_text(assembled.error());
    auto file = database_of(assembled->records, "Table");
    ASSERT_TRUE(file.has_value());
    auto read = qf::read(*file);
    ASSERT_TRUE(read.has_value()) << qf::to_text(read.error());

    // The reader finds the table in the page with its four cells where the text has them.
    const auto page = qf::reader::page(*read, 0);
    ASSERT_TRUE(page.has_value()) << qf::to_text(page.error());
    ASSERT_EQ(page->tree.tables.size(), 1u);
    const qf::Table& table = page->tree.tables[0].table;
    EXPECT_TRUE(table.errors.empty());
    EXPECT_EQ(table.start, 5u);
    EXPECT_EQ(table.end, 10u);
    EXPECT_EQ(table.columns, 2);
    EXPECT_EQ(table.rows, 2u);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>> cells_read;  // row, start, column
    for (const qf::TableCell& cell : table.cells) cells_read.emplace_back(cell.row, cell.start, cell.column);
    // The rows are counted by the reader, and the starts 6 to 9 are the very positions that
    // table_page gave to the cells.
    EXPECT_EQ(cells_read, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>>{
                              {0, 6, 0}, {0, 7, 1}, {1, 8, 0}, {1, 9, 1}}));
}

TEST(CloseWriter, InstanceStartsOfALevelMustGrow) {
    quorbel::test::TableShape again;
    again.start = 5;  // where the first table starts too
    again.end = 10;
    again.rows = {{{0, 6, 0}}};
    // Two tables on one level both start at 5. Equal starts already count as not growing, since
    // the key delta between them would be 0.
    const b::DocumentBuilder builder = table_page({again});
    EXPECT_EQ(error_of(cells::close_writer(builder, 0, imgout::image_writer(builder, 0))),
              "FUN_100c5030: a depth of the instance table whose starts do not grow: FUN_100c5030 wraps the key deltas "
              "and sdoc::table_record writes the wrap as is, but no vErazO reference exercises such a depth");
}

TEST(CloseWriter, RunStartsMustGrow) {
    const std::string paragraphs =
        "FUN_100c5030: paragraph runs whose starts do not grow: FUN_100c5030 wraps the key deltas and "
        "sdoc::run_tables writes the wrap as is, but no vErazO reference exercises such runs";
    const std::string characters =
        "FUN_100c5030: character runs whose starts do not grow: FUN_100c5030 wraps the key deltas and "
        "sdoc::run_tables writes the wrap as is, but no vErazO reference exercises such runs";
    const struct {
        const char* name;
        std::vector<b::FormatRun> paragraph_runs;
        std::vector<b::FormatRun> character_runs;
        std::string expected;
    } cases[] = {
        {"growing", {{0, 0}, {2, 0}}, {{0, 0}, {1, 0}, {4, 0}}, "ok"},
        {"paragraph runs back to an earlier start", {{0, 0}, {2, 0}, {1, 0}}, {{0, 0}}, paragraphs},
        {"paragraph runs on one start", {{0, 0}, {3, 0}, {3, 0}}, {{0, 0}}, paragraphs},
        {"character runs of the fault", {{0, 0}}, {{0, 0}, {2, 0}, {1, 0}, {3, 0}, {2, 0}, {4, 0}}, characters},
        {"both: the paragraph runs first", {{0, 0}, {0, 0}}, {{1, 0}, {0, 0}}, paragraphs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        hello_page(builder);
        // The runs that hello_page closed are replaced whole and each new run uses format 0, which
        // exists, so nothing but the starts can decide the outcome.
        builder.paragraph_runs.runs = c.paragraph_runs;
        builder.character_runs.runs = c.character_runs;
        EXPECT_EQ(error_of(cells::close_writer(builder, 0, imgout::image_writer(builder, 0))), c.expected);
    }
}

TEST(CloseWriter, PastTheInstanceLimitTheWarningNamesThePageOfTheFirstInstancePastIt) {
    // 65537 one-cell tables three bytes apart; the second page starts where instance 65536 does.
    b::DocumentBuilder builder;
    quorbel::test::register_target(builder, "a.htm");
    quorbel::test::register_target(builder, "b.htm");
    ASSERT_EQ(builder.begin_page(qf::as_bytes("a.htm"), 0), 0u);
    // 3 * 65536 characters put the start of b.htm at 196608, exactly where the table with index
    // 65536 begins.
    builder.text.assign(3 * 65536, 'x');
    builder.end_page();
    ASSERT_EQ(builder.begin_page(qf::as_bytes("b.htm"), 0), 0u);
    // The last table needs text of its own on the second page, so four more characters follow.
    builder.text.resize(builder.text.size() + 4, 'y');
    builder.end_page();
    builder.close_runs();
    quorbel::test::add_cell_formats(builder, 1);
    ASSERT_TRUE(quorbel::test::add_grid_tables(builder, 65537, 1, 1, [](auto...) { return 0; }));
    builder.tables.table_total = 65537;
    auto closed = cells::close_writer(builder, 0, imgout::image_writer(builder, 0));
    // Passing the limit is no error: the close succeeds and only adds the warning.
    ASSERT_TRUE(closed.has_value()) << error_of(closed);
    // The page is counted from 1 in the warning, so the second page, b.htm, appears as 2.
    EXPECT_EQ(closed->table_limit_warning,
              "warning: the document has 65537 table instances, more than the 65536 dErev.exe reads\n  page: 2\n"
              "  file: b.htm\n  fix: split the document with 'quorbel-builder init', or use fewer tables");
}

// A page of text showing two loaded images, one tiled at 16 bits: the close writes their
// records after the text record (first number 2) and their image table; assembled and read
// back, the page finds each image at its position, the image table gives each image's size,
// first record and tile count, and palmtopnm reads each bitmap after its seal.
TEST(CloseWriter, ImagesCloseAssembleAndReadBack) {
    b::DocumentBuilder builder;
    hello_page(builder);
    auto photo = quorbel::conv::PixelImage::make(300, 200, quorbel::conv::PIXEL_COLOUR).value();
    // The first plane holds the column, cut to a byte so that column 256 starts at 0 again, and
    // the second the row from 0 to 199. Neighbouring tiles therefore differ in content.
    for (std::uint32_t i = 0; i < 300 * 200; ++i) {
        photo.planes[0][i] = static_cast<std::uint8_t>(i % 300);
        photo.planes[1][i] = static_cast<std::uint8_t>(i / 300);
        photo.planes[2][i] = 90;
    }
    auto small = quorbel::conv::PixelImage::make(40, 30, quorbel::conv::PIXEL_COLOUR).value();
    for (auto& plane : small.planes) {
        // The value rises with the column from 0 to 39 * 6 = 234, which stays within a byte.
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i % 40 * 6);
    }
    const auto tiled = quorbel::test::append_stream_image(builder, photo);
    const auto untiled = quorbel::test::append_stream_image(builder, small, 128);
    // Both positions lie inside "Hello", in rising order.
    for (const auto& [position, key] : {std::pair{1u, tiled}, std::pair{3u, untiled}}) {
        b::ImageReference r{};
        r.previous = NONE;
        r.position = position;
        r.image_record = key;
        builder.images.references.push_back(r);
    }

    auto closed = close_with_text(builder, 0, 0x866);  // Compress, Dither, ImproveContrast, BitDepth16
    ASSERT_TRUE(closed.has_value()) << error_of(closed);
    ASSERT_TRUE(closed->images.has_value());
    // The five characters of text fill one record, number 1, so the images begin at 2. The photo
    // is cut into 5 tiles and the small image takes one record, 6 in all.
    EXPECT_EQ(closed->images->first_number, 2);
    EXPECT_EQ(closed->images->records.size(), 6u);
    // Each object pairs a text position with 0x10000 plus the index of the image.
    EXPECT_EQ(closed->objects, (std::vector<sdoc::ObjectEntry>{{1, 0x10000}, {3, 0x10001}}));
    ASSERT_EQ(closed->image_table_records.size(), 1u);
    // Flags 0x11 (tiled, a large side), then 0x20 (a scale); the size block, then the scale block.
    EXPECT_EQ(to_hex(closed->image_table_records[0]).substr(12),
              to_hex(quorbel::test::hex("06 00 00 00 00 01 00 10 00 14 | 11 00 2C C8 00 02 00 05 |"
                                        "20 00 28 1E 00 07 00 04 | 01 00 06 08 | 80 00 00 00")));

    auto assembled = sdoc::assemble(std::move(*closed), utf8_options(), DATE);
    ASSERT_TRUE(assembled.has_value()) << qf::to_text(assembled.error());
    auto file = database_of(assembled->records, "Images");
    ASSERT_TRUE(file.has_value());
    auto read = qf::read(*file);
    ASSERT_TRUE(read.has_value()) << qf::to_text(read.error());
    const qf::ImageTable& table = qf::reader::image_table(*read);
    EXPECT_FALSE(table.stop.has_value());
    ASSERT_EQ(table.items.size(), 2u);
    EXPECT_EQ(table.items[0].a, 300);
    EXPECT_EQ(table.items[0].b, 200);
    EXPECT_EQ(table.items[0].first_record, 2);
    EXPECT_EQ(table.items[0].record_count, 5);
    EXPECT_EQ(table.items[1].a, 40);
    EXPECT_EQ(table.items[1].b, 30);
    // The tiles take records 2 to 6, so the small image is found at 7. Its count field reads 4
    // although it fills a single record, so for an untiled image it must not be taken as a number
    // of records.
    EXPECT_EQ(table.items[1].first_record, 7);
    EXPECT_EQ(table.items[1].record_count, 4);
    const auto page = qf::reader::page(*read, 0);
    ASSERT_TRUE(page.has_value()) << qf::to_text(page.error());
    ASSERT_EQ(page->images.size(), 2u);
    EXPECT_EQ(page->images[0].position, 1u);
    EXPECT_EQ(page->images[1].position, 3u);
    EXPECT_EQ(page->images[1].item, table.items[1]);

    // The checks above need no outside tool and have already run, so a machine without netpbm
    // skips only the decoding of the bitmaps.
    if (!quorbel::test::palmtopnm_installed()) GTEST_SKIP() << "netpbm is not installed";
    const quorbel::test::TempDir dir;
    // Tiles of 64 x 200 (the last 44 wide), then the 40 x 30 image.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{64, 200}, {64, 200}, {64, 200},
                                                             {64, 200}, {44, 200}, {40, 30}};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The index 2 is the first image number checked above, and the four bytes of the seal are
        // cut off because palmtopnm expects a bare bitmap.
        const qf::Bytes& record = assembled->records.at(2 + i);
        std::string error;
        const auto bitmap = quorbel::test::run_palmtopnm(dir, qf::Bytes(record.begin() + 4, record.end()), &error);
        ASSERT_TRUE(bitmap.has_value()) << error;
        EXPECT_EQ(bitmap->width, sizes[i].first);
        EXPECT_EQ(bitmap->height, sizes[i].second);
    }
}
