/*
 * Builds tables of links into other documents, hands them to ln::write_records and reads the
 * sealed records back to compare bytes, names, counts and target numbers. A typical test registers
 * a specification, adds targets under the index it got, numbers the specification and then writes,
 * and the order of numbering decides the order of documents in the records. Records are decoded
 * raw where exact bytes matter, or through read_back, which also checks the limits on chunk count
 * and chunk size. The failure cases start from finished tables and damage an entry just before the
 * write.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "conv/link_names.hpp"
#include "css/externals.hpp"
#include "format/name_record_reader.hpp"
#include "support/results.hpp"

namespace {

namespace ext = quorbel::css::externals;
namespace ln = quorbel::conv::link_names;
namespace qf = quorbel_format;
namespace test = quorbel::test;
using quorbel::test::error_of;

// ExternalDocuments tables as the document's finish leaves them: specifications, the targets
// links led to, numbered specification after specification.
struct Tables {
    // Held as an optional because that is what write_records takes. It starts engaged, so the
    // helpers below can dereference it; the case of no tables at all passes std::nullopt directly
    // instead.
    std::optional<ext::State> state{ext::State{}};
    // Returns the index of the specification just pushed, which is the handle target and number
    // need. The tests here leave lookup at 0; the failure cases show that flags of 1 or 2 are
    // refused by the writer.
    std::uint32_t spec(std::string_view path, std::uint32_t lookup = 0) {
        ext::push_spec(*state, qf::as_bytes(path), qf::as_bytes("pre/"), qf::as_bytes(""), lookup);
        return static_cast<std::uint32_t>(state->specs.size() - 1);
    }
    // An empty anchor stands for the page itself. The ASSERT leaves only this helper when it
    // fails, not the calling test, which then goes on with a table lacking the target.
    void target(std::uint32_t spec, std::string_view page, std::string_view anchor = "") {
        ASSERT_TRUE(ext::add_target(*state, spec, qf::as_bytes(page), qf::as_bytes(anchor)));
    }
    // Called once per specification after its targets are added. The order of these calls, not
    // that of spec, gives the documents their place in the records.
    void number(std::uint32_t spec) { ASSERT_TRUE(ext::number_targets(*state, spec)); }
};

// One record decoded: the header stays as raw bytes, and the chunks of levels 0, 1 and 2 become
// documents, pages and targets.
struct ReadRecord {
    qf::Bytes header;
    std::vector<test::ReadChunk> documents, pages, targets;
};

// Reads each record with a 12-byte header and three levels. Since it returns a value it can't use
// ASSERT, so at the first unreadable record it notes the failure and returns what it has; callers
// check the size before they index.
std::vector<ReadRecord> read_back(const std::vector<qf::SealedRecord>& records) {
    std::vector<ReadRecord> out;
    for (const auto& record : records) {
        const auto read = test::read_name_record(record, 12, 3);
        EXPECT_TRUE(read);
        if (!read) return out;
        EXPECT_EQ(read->kind, 0x10);
        // Eight chunks is the most a record may hold over its three levels together. One document
        // chunk and one page chunk thus leave room for six target chunks.
        EXPECT_LE(read->levels[0].size() + read->levels[1].size() + read->levels[2].size(), 8u);
        ReadRecord r;
        r.header = read->header;
        // Document and page chunks carry a number beside each name, the count of targets under it;
        // target chunks carry names alone, hence the different form for level 2.
        for (const auto& c : read->levels[0]) r.documents.push_back(test::read_chunk(c, test::ChunkForm::Keyed));
        for (const auto& c : read->levels[1]) r.pages.push_back(test::read_chunk(c, test::ChunkForm::Keyed));
        for (const auto& c : read->levels[2]) r.targets.push_back(test::read_chunk(c, test::ChunkForm::Plain));
        for (const auto& level : read->levels) {
            for (const auto& c : level) EXPECT_LE(c.size(), 4096u);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Names per chunk, so that a test can state where the writer closed one chunk and opened the next.
std::vector<std::size_t> counts(const std::vector<test::ReadChunk>& chunks) {
    std::vector<std::size_t> n;
    for (const auto& c : chunks) n.push_back(c.names.size());
    return n;
}

// "a", the number, then dots up to `length` bytes.
std::string anchor_name(std::size_t i, std::size_t length) {
    // The length must be at least that of the letter and digits: the subtraction is unsigned, so a
    // shorter one would wrap to a huge count and the string constructor would throw. For i = 7 and
    // length 5 the name is "a7...".
    std::string n = "a" + std::to_string(i);
    return n + std::string(length - n.size(), '.');
}

// Both inputs succeed with an empty list: having nothing to write is not an error.
TEST(LinkNames, NoTablesOrNoTargetNoRecord) {
    const auto none = ln::write_records(std::nullopt);
    ASSERT_TRUE(none) << error_of(none);
    EXPECT_TRUE(none->empty());
    Tables t;
    // A document that is registered but that no link leads to; it must not produce a record with
    // an empty target list.
    t.spec("other.pdb");
    const auto unused = ln::write_records(t.state);
    ASSERT_TRUE(unused) << error_of(unused);
    EXPECT_TRUE(unused->empty());
}

TEST(LinkNames, OneLinkGivesOneRecord) {
    Tables t;
    const auto s = t.spec("other.pdb");
    t.target(s, "p.htm");
    t.number(s);
    const auto records = ln::write_records(t.state);
    ASSERT_TRUE(records) << error_of(records);
    ASSERT_EQ(records->size(), 1u);
    // Read directly rather than through read_back, because the levels are compared here byte for
    // byte and not as decoded names.
    const auto read = test::read_name_record(records->front(), 12, 3);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, 0x10);
    // Both target numbers are counted from 0 and the last is inclusive, so a single target gives 0
    // and 0.
    EXPECT_EQ(read->header, (qf::Bytes{0x10, 0x00, 0x00, 0x00,     // the header length the written record gets
                                       0x00, 0x00, 0x00, 0x00,     // first target
                                       0x00, 0x00, 0x00, 0x00}));  // last target
    EXPECT_EQ(read->chunk_counts, (std::vector<std::uint8_t>{1, 1, 1}));
    // After the 8 bytes of head comes one item: a two-byte target count, a length byte, the name
    // and a closing zero. The length counts the letters only, 9 for "other.pdb", not the zero.
    EXPECT_EQ(read->levels[0], (std::vector<qf::Bytes>{{0x08, 0x00,  // document chunk
                                                        0x00, 0x01,  // one document
                                                        0x00, 0x01,  // target total
                                                        0x00, 0x00,  //
                                                        0x00, 0x01,  // its targets
                                                        0x09, 'o', 't', 'h', 'e', 'r', '.', 'p', 'd', 'b', 0x00}}));
    EXPECT_EQ(read->levels[1], (std::vector<qf::Bytes>{{0x08, 0x00,  // page chunk
                                                        0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  //
                                                        0x05, 'p', '.', 'h', 't', 'm', 0x00}}));
    // The head is 4 bytes here, without a target total, and an item has no count. An empty name
    // still takes two bytes, its length 0 and the closing zero.
    EXPECT_EQ(read->levels[2], (std::vector<qf::Bytes>{{0x04, 0x00,  // target chunk of kind 0
                                                        0x00, 0x01,  // one target
                                                        0x00, 0x00}}));  // the page itself: empty
}

TEST(LinkNames, TwoAnchorsAndThePageAreThreeTargetsUnderOnePage) {
    Tables t;
    const auto s = t.spec("other.pdb");
    t.target(s, "p.htm", "a");
    t.target(s, "p.htm", "b");
    // Added last and in capitals, yet it joins the existing page, which keeps the spelling it was
    // first given.
    t.target(s, "P.HTM");  // the same page
    t.number(s);
    const auto records = ln::write_records(t.state);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].pages.size(), 1u);
    EXPECT_EQ(read[0].pages[0].names, std::vector<std::string>{"p.htm"});
    // Two anchors and the page itself make 3 targets, numbered 0 to 2.
    EXPECT_EQ(read[0].pages[0].numbers, std::vector<std::uint32_t>{3});
    ASSERT_EQ(read[0].targets.size(), 1u);
    // The order of the builder's target list: the page itself, then its anchors last first.
    EXPECT_EQ(read[0].targets[0].names, (std::vector<std::string>{"", "b", "a"}));
    EXPECT_EQ(qf::get_u32be(read[0].header, 8), 2u);
}

// The second document is numbered first, so it is written first although it was registered later.
// Within "one.pdb" the page added last, r.htm, comes before q.htm.
TEST(LinkNames, DocumentsAndPagesInTheOrderNumbered) {
    Tables t;
    const auto one = t.spec("one.pdb");
    const auto two = t.spec("two.pdb");
    t.target(two, "x.htm");
    t.target(one, "q.htm");
    t.target(one, "r.htm", "n");
    t.number(two);
    t.number(one);
    const auto records = ln::write_records(t.state);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].documents[0].names, (std::vector<std::string>{"two.pdb", "one.pdb"}));
    // The counts follow the documents into their new order: one target for "two.pdb", two for
    // "one.pdb".
    EXPECT_EQ(read[0].documents[0].numbers, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(read[0].pages[0].names, (std::vector<std::string>{"x.htm", "r.htm", "q.htm"}));
    EXPECT_EQ(read[0].pages[0].numbers, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(read[0].targets[0].names, (std::vector<std::string>{"", "n", ""}));
}

TEST(LinkNames, TheTargetChunkClosesEarlierThanItsBytes) {
    // A target of 100 bytes is budgeted 106 and each target already in the chunk 1 more: the
    // 38th goes in (4 + 37 x 106 + 37 + 106 = 4069), the 39th would reach 4176; the 38 write
    // only 4 + 38 x 103 = 3918 bytes.
    Tables t;
    const auto s = t.spec("other.pdb");
    // Each name has exactly 100 bytes, so the budget above applies evenly. No link goes to the
    // page without an anchor, so there is no empty target and the chunks hold 38 + 2 = 40 names.
    for (std::size_t i = 0; i < 40; ++i) t.target(s, "p.htm", anchor_name(i, 100));
    t.number(s);
    const auto records = ln::write_records(t.state);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(counts(read[0].targets), (std::vector<std::size_t>{38, 2}));
}

TEST(LinkNames, ADocumentGoesOnInTheNextRecordWithItsItemsRepeated) {
    Tables t;
    const auto s = t.spec("other.pdb");
    // With 38 names to a chunk, the six target chunks of the first record take 6 x 38 = 228 of the
    // 250 targets, and the other 22 go to a second record.
    for (std::size_t i = 0; i < 250; ++i) t.target(s, "p.htm", anchor_name(i, 100));
    t.number(s);
    const auto records = ln::write_records(t.state);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    ASSERT_EQ(read.size(), 2u);
    // A document chunk, a page chunk and six target chunks of 38 make the first group.
    EXPECT_EQ(counts(read[0].targets), (std::vector<std::size_t>{38, 38, 38, 38, 38, 38}));
    EXPECT_EQ(qf::get_u32be(read[0].header, 4), 0u);
    EXPECT_EQ(qf::get_u32be(read[0].header, 8), 227u);
    // The count covers the targets of this record alone, not the 250 the document has in all.
    EXPECT_EQ(read[0].documents[0].numbers, std::vector<std::uint32_t>{228});
    EXPECT_EQ(read[0].pages[0].numbers, std::vector<std::uint32_t>{228});

    // The second record goes on where the first ended, 227 + 1, and ends at 249, which makes 249 -
    // 228 + 1 = 22 targets.
    EXPECT_EQ(qf::get_u32be(read[1].header, 4), 228u);
    EXPECT_EQ(qf::get_u32be(read[1].header, 8), 249u);
    EXPECT_EQ(read[1].documents[0].names, std::vector<std::string>{"other.pdb"});
    EXPECT_EQ(read[1].documents[0].numbers, std::vector<std::uint32_t>{22});
    EXPECT_EQ(read[1].pages[0].names, std::vector<std::string>{"p.htm"});
    EXPECT_EQ(read[1].pages[0].numbers, std::vector<std::uint32_t>{22});
    EXPECT_EQ(counts(read[1].targets), std::vector<std::size_t>{22});
    // Numbered from the last registered: the first record starts with a249.
    EXPECT_EQ(read[0].targets[0].names[0], anchor_name(249, 100));
    EXPECT_EQ(read[1].targets[0].names.back(), anchor_name(0, 100));
}

// Mixes name lengths so that document, page and target chunks fill at different rates, then checks
// what must hold however the records are split: numbers run on without a gap, and the counts at
// each level add up to the targets registered.
TEST(LinkNames, ManyDocumentsAndPagesEachTargetOnce) {
    Tables t;
    std::size_t total = 0;
    for (std::size_t d = 0; d < 12; ++d) {
        const auto s = t.spec("doc" + std::to_string(d) + std::string(d * 40, 'd') + ".pdb");
        for (std::size_t p = 0; p < 30; ++p) {
            const std::string page = "page" + std::to_string(p) + std::string((p * 17) % 200, 'p');
            t.target(s, page);
            // Gives (d + p) % 9 anchors, from none to 8, besides the page itself. The lengths
            // start at 3, enough for "a0" to "a7".
            for (std::size_t a = 0; a < (d + p) % 9; ++a) t.target(s, page, anchor_name(a, 3 + (a * 31) % 150));
            // Counted apart from the tables, so it is independent of what they hold; the loops add
            // up to 1782.
            total += 1 + (d + p) % 9;
        }
        t.number(s);
    }
    const auto records = ln::write_records(t.state);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    // More than two records means at least one that both continues an earlier record and is
    // continued by a later one.
    ASSERT_GT(read.size(), 2u);
    // The number the next record must start with, equal to the count of targets seen so far.
    std::uint32_t next = 0;
    std::size_t document_sum = 0;
    std::size_t page_sum = 0;
    for (const auto& r : read) {
        EXPECT_EQ(qf::get_u32be(r.header, 4), next);
        std::size_t targets = 0;
        for (const auto& c : r.targets) targets += c.names.size();
        // Documents and pages that go over into another record are listed again there. The sums
        // still reach the total only if a repeated item counts just the targets of its own record.
        for (const auto& c : r.documents) document_sum += c.sum;
        for (const auto& c : r.pages) page_sum += c.sum;
        next += static_cast<std::uint32_t>(targets);
        EXPECT_EQ(qf::get_u32be(r.header, 8), next - 1);
        for (const auto& c : r.documents) {
            // An item with 0 targets would mean that a document or page was listed in a record
            // ahead of its first target there.
            for (auto n : c.numbers) EXPECT_GT(n, 0u);
        }
        for (const auto& c : r.pages) {
            for (auto n : c.numbers) EXPECT_GT(n, 0u);
        }
    }
    EXPECT_EQ(next, total);
    EXPECT_EQ(document_sum, total);
    EXPECT_EQ(page_sum, total);
}

TEST(LinkNames, Failures) {
    // A damage to finished tables and the answer expected for it. The text "ok" stands for a write
    // that succeeds, which lets the size limits be tried from both sides with the same comparison.
    struct Case {
        const char* what;
        void (*spoil)(ext::State&);
        const char* error;
    };
    // The tables begin with one document, one page and two targets: number 0 the page itself,
    // number 1 the anchor "a". An index past its list answers 0x85030001, and a count that
    // disagrees with the lists answers 0x85030003. Names over 4096 bytes have refusals of their
    // own; shorter ones fail only when their chunk passes 4096, as 8 + 4084 + 5 = 4097 does.
    const Case cases[] = {
        {"Lookup ByID", [](ext::State& s) { s.specs[0].flags = 1; },
         "FUN_100af360: an ExternalDocuments Specification whose Lookup is not ByName: its pages are written without "
         "a name and its leaves as the value slot +0x58 (FUN_1000eff0) gives, not ported"},
        {"Lookup ByOffset", [](ext::State& s) { s.specs[0].flags = 2 | ext::KEEP_PREFIX; },
         "FUN_100af360: an ExternalDocuments Specification whose Lookup is not ByName: its pages are written without "
         "a name and its leaves as the value slot +0x58 (FUN_1000eff0) gives, not ported"},
        {"page name over 4096 bytes", [](ext::State& s) { s.tables[0].pages[0].name.resize(4097, 'p'); },
         "FUN_100af4a0: a target page whose key is longer than the 0x1000 bytes FUN_100af4a0 gives FUN_1000ef40: what "
         "the store read answers then is not established"},
        {"anchor name over 4096 bytes", [](ext::State& s) { (*s.tables[0].pages[0].anchors)[0].name.resize(4097, 'a'); },
         "FUN_100af360: a target anchor longer than the 0x1000 bytes FUN_100af360 gives FUN_1000eff0: what the store "
         "read answers then is not established"},
        {"specification past the list", [](ext::State& s) { s.specs_in_use[0].spec = 9; }, "0x85030001"},
        {"page past its table", [](ext::State& s) { s.pages_in_use[0].page = 9; }, "0x85030001"},
        {"anchor past its page", [](ext::State& s) { std::get<ext::AnchorTarget>(s.targets[1]).anchor = 9; },
         "0x85030001"},
        {"targets not adding up", [](ext::State& s) { s.specs_in_use[0].targets = 3; }, "0x85030003"},
        {"pages past the list", [](ext::State& s) { s.specs_in_use[0].pages = 2; }, "0x85030003"},
        {"targets past the list", [](ext::State& s) { s.pages_in_use[0].targets = 3; }, "0x85030003"},
        // 8 + 4083 + 5 = 4096 fits; a byte more does not.
        {"document path of 4084 bytes", [](ext::State& s) { s.specs[0].path.resize(4084, 'd'); },
         "FUN_100b0010: a chunk of section 16 kind 0x10 over the 0x1000 bytes of its buffer (state +0x13c): the "
         "original writes past it"},
        {"document path of 4083 bytes", [](ext::State& s) { s.specs[0].path.resize(4083, 'd'); }, "ok"},
        {"page name of 4084 bytes", [](ext::State& s) { s.tables[0].pages[0].name.resize(4084, 'p'); },
         "FUN_100b0010: a chunk of section 16 kind 0x10 over the 0x1000 bytes of its buffer (state +0x13c): the "
         "original writes past it"},
        // 4 + 4089 + 3 = 4096.
        {"anchor name of 4090 bytes", [](ext::State& s) { (*s.tables[0].pages[0].anchors)[0].name.resize(4090, 'a'); },
         "FUN_100b0010: a chunk of section 16 kind 0x10 over the 0x1000 bytes of its buffer (state +0x13c): the "
         "original writes past it"},
        {"anchor name of 4089 bytes", [](ext::State& s) { (*s.tables[0].pages[0].anchors)[0].name.resize(4089, 'a'); },
         "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so the damage of one doesn't reach the next.
        Tables t;
        const auto s = t.spec("other.pdb");
        t.target(s, "p.htm");
        t.target(s, "p.htm", "a");
        // Must come before the damage: the cases index the first entries of the lists in use and
        // the second target without a check, so these have to exist.
        t.number(s);
        c.spoil(*t.state);
        EXPECT_EQ(error_of(ln::write_records(t.state)), c.error);
    }
}

}  // namespace
