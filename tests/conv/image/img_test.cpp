/*
 * Runs img elements over small in-memory pages and checks what they leave in the document builder.
 * A test makes a TagPage from markup, sets options, patterns or styles on its builder, then walks
 * the whole page or runs single elements, and compares the page text, image entries, references,
 * links and record bytes. The settings must be in place before the walk, because the handlers read
 * them while they write. Both walk and run answer "ok" or the text of the first refusal, so
 * failures are compared as plain strings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conv/image/maps.hpp"
#include "conv/image/tags.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"
#include "support/tag_page.hpp"

namespace b = quorbel::css::builder;
namespace image = quorbel::conv::image;
namespace qf = quorbel_format;
using b::NONE;
using quorbel::test::TagPage;

namespace {

// Both constants are bits of the builder's image_options, so a case can join them with a bitwise
// or.
constexpr std::uint32_t IMAGES_LEFT_OUT = 0x01;
constexpr std::uint32_t ALT_TEXTS = 0x10;

// Every element of the page walked as the page walk does; "ok" or the first error.
std::string walk(TagPage& page) { return page.walk(); }

// The image table and references as text: each entry "address refs=count pending=n
// latest=id excluded=e", each reference "id: address w x h prev=id flags=f at=position state=s".
std::string images_of(const b::DocumentBuilder& builder) {
    std::string out;
    for (const auto& e : builder.images.entries) {
        out += std::string(b::key_of(e.address)) + " refs=" + std::to_string(e.reference_count) +
               " pending=" + std::to_string(e.pending_references) + " latest=" + std::to_string(e.latest_reference) +
               " excluded=" + std::to_string(e.excluded) + "\n";
    }
    // A reference is named by its byte offset in the reference table and not by its index: the
    // first is 0, the second 36. The previous and latest fields hold the same kind of offset,
    // which lets the expected texts be followed by eye.
    std::uint32_t id = 0;
    for (const auto& r : builder.images.references) {
        out += std::to_string(id) + ": " + std::string(b::key_of(r.address)) + " " + std::to_string(r.width) + " x " +
               std::to_string(r.height) + " prev=" + (r.previous == NONE ? "-" : std::to_string(r.previous)) +
               " flags=" + std::to_string(r.flags) + " at=" + std::to_string(r.position) +
               " state=" + std::to_string(r.state) + "\n";
        // Checked here so that each test printing the table also proves that the tag handler
        // leaves image_record unset. EXPECT is needed because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        EXPECT_EQ(r.image_record, NONE);
        id += b::IMAGE_SIZE;
    }
    return out;
}

TEST(ImageTag, RecordsEachUseOfAnImage) {
    struct Case {
        const char* name;
        std::string_view markup;
        std::uint32_t options;
        std::string text;
        std::string images;
    };
    // A written image puts one line feed, its anchor, into the text, and "at" is the position of
    // that byte: in "x\ny\n" the anchors are at 1 and 3. In the first alt case "one" and " two"
    // make 7 bytes, so the anchor is at 7 although src stands between the two alts; "three" gets
    // no anchor because its img has no src.
    const std::vector<Case> cases = {
        {"two uses of one address: one entry, the second reference pointing back",
         "x<img src=a.gif>y<img src=a.gif#frag>", 0, "x\ny\n",
         "file:///site/a.gif refs=2 pending=2 latest=36 excluded=0\n"
         "0: file:///site/a.gif 0 x 0 prev=- flags=2 at=1 state=0\n"
         "36: file:///site/a.gif 0 x 0 prev=0 flags=2 at=3 state=0\n"},
        {"two addresses", "<img src=a.gif><img src=sub/b.gif>", 0, "\n\n",
         "file:///site/a.gif refs=1 pending=1 latest=0 excluded=0\n"
         "file:///site/sub/b.gif refs=1 pending=1 latest=36 excluded=0\n"
         "0: file:///site/a.gif 0 x 0 prev=- flags=2 at=0 state=0\n"
         "36: file:///site/sub/b.gif 0 x 0 prev=- flags=2 at=1 state=0\n"},
        {"no src, an empty or a blank one: nothing written", "<img><img src=\"\"><img src=\" \t\">", 0, "", ""},
        {"alt texts with option 0x10, every one, before the anchor",
         "<img alt=one src=a.gif alt=\" two\"><img alt=three>", ALT_TEXTS, "one two\nthree",
         "file:///site/a.gif refs=1 pending=1 latest=0 excluded=0\n"
         "0: file:///site/a.gif 0 x 0 prev=- flags=2 at=7 state=0\n"},
        {"alt texts not written without the option", "<img alt=one>", 0, "", ""},
        {"option 0x01 drops every image; the alt texts stay", "<img src=a.gif alt=A><img src=b.gif>",
         IMAGES_LEFT_OUT | ALT_TEXTS, "A", ""},
        {"a later src replaces an earlier one, an empty one does not", "<img src=a.gif src=b.gif src=\"\">", 0, "\n",
         "file:///site/b.gif refs=1 pending=1 latest=0 excluded=0\n"
         "0: file:///site/b.gif 0 x 0 prev=- flags=2 at=0 state=0\n"},
        {"width and height in pixels; a percentage or an empty value changes nothing",
         "<img src=a.gif width=120 height=\"50%\"><img src=a.gif width=7 width=\"\" height=\" 8 \">", 0, "\n\n",
         "file:///site/a.gif refs=2 pending=2 latest=36 excluded=0\n"
         "0: file:///site/a.gif 120 x 0 prev=- flags=2 at=0 state=0\n"
         "36: file:///site/a.gif 7 x 8 prev=0 flags=2 at=1 state=0\n"},
        {"a usemap clears flag 2, with or without a fragment", "<img src=a.gif usemap=other.htm>", 0, "\n",
         "file:///site/a.gif refs=1 pending=1 latest=0 excluded=0\n"
         "0: file:///site/a.gif 0 x 0 prev=- flags=0 at=0 state=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagPage page(c.markup);
        // The options belong to the page's own builder, so one case cannot leak its setting into
        // the next.
        page.builder.image_options = c.options;
        ASSERT_EQ(walk(page), "ok");
        EXPECT_EQ(page.text(), c.text);
        EXPECT_EQ(images_of(page.builder), c.images);
        // The two totals must move in step with the table: two references give image_count 2 and
        // reference_bytes 72, and a dropped image adds to neither.
        EXPECT_EQ(page.builder.page.image_count, page.builder.images.references.size());
        EXPECT_EQ(page.builder.images.reference_bytes, 36 * page.builder.images.references.size());
    }
}

TEST(ImageTag, TheAddressGoesToTheRecordStreamOnce) {
    TagPage page("<img src=a.gif><img src=a.gif>");
    // Taken before the walk so that the test measures only what the images append, whatever the
    // stream holds already.
    const auto before = page.builder.records.bytes().size();
    ASSERT_EQ(walk(page), "ok");
    const std::string_view address = "file:///site/a.gif";
    const auto& records = page.builder.records.bytes();
    // A record is a two-byte length and then the text. The address has 18 characters, so two
    // images of it add 20 bytes in all, not 40. This is an ASSERT because the iterators below need
    // those bytes to exist.
    ASSERT_EQ(records.size(), before + 2 + address.size());
    // The length is stored low byte first: 18 is 0x12, hence "12 00".
    EXPECT_EQ(quorbel::test::to_hex(std::vector<std::uint8_t>(records.begin() + static_cast<std::ptrdiff_t>(before),
                                                              records.begin() + static_cast<std::ptrdiff_t>(before) + 2)),
              "12 00");
    // A record is known by the offset of its length bytes, which here is the old end of the
    // stream.
    EXPECT_EQ(page.builder.records.last_record(), before);
}

TEST(ImageTag, AnExcludedAddressIsRecordedExcluded) {
    TagPage page("<img src=skip/a.gif><img src=skip/a.gif>");
    // The pattern must be added before the walk, since the entry is marked when the address is
    // recorded. Exclusion does not drop the image: both uses still get a reference and an anchor,
    // at 0 and 1, but with state 4 in place of 0.
    page.builder.exclude_patterns.push_back(quorbel::test::bytes_of("WC::/skip/"));
    ASSERT_EQ(walk(page), "ok");
    EXPECT_EQ(images_of(page.builder),
              "file:///site/skip/a.gif refs=2 pending=2 latest=36 excluded=1\n"
              "0: file:///site/skip/a.gif 0 x 0 prev=- flags=2 at=0 state=4\n"
              "36: file:///site/skip/a.gif 0 x 0 prev=0 flags=2 at=1 state=4\n");
}

TEST(ImageTag, TheParagraphBackgroundGoesWithTheReference) {
    TagPage page("<img src=a.gif><img src=a.gif>");
    b::ParagraphFormat format{};
    format[b::paragraph::BOX] = b::BOX_BACKGROUND;
    format[b::paragraph::BACKGROUND] = 0xFF;
    format[b::paragraph::BACKGROUND + 1] = 0xEE;
    format[b::paragraph::BACKGROUND + 2] = 0x01;
    // The style holds the number that interning gives back, not the format itself, so the
    // background has to be looked up through that number when the image is written.
    page.builder.style.paragraph = page.builder.intern_paragraph_format(format);
    // The elements are run one at a time, because the paragraph style has to change between the
    // two images.
    ASSERT_EQ(page.run(page.element(0)), "ok");
    page.builder.style.paragraph = 77;  // no such format: no background
    ASSERT_EQ(page.run(page.element(1)), "ok");
    const auto& refs = page.builder.images.references;
    ASSERT_EQ(refs.size(), 2u);
    // A background adds its own bit and leaves the bit for an image without usemap as it was.
    EXPECT_EQ(refs[0].flags, b::IMAGE_BACKGROUND | b::IMAGE_NO_USEMAP);
    EXPECT_EQ(refs[0].colour, (std::array<std::uint8_t, 3>{0xFF, 0xEE, 0x01}));
    EXPECT_EQ(refs[1].flags, b::IMAGE_NO_USEMAP);
    // A format number that is not found is no error: the image is still recorded, with the
    // background bit clear and the colour at zero.
    EXPECT_EQ(refs[1].colour, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(ImageTag, TheAnchorEndsTheWhiteSpaceRun) {
    TagPage page("a <img src=a.gif> b");
    ASSERT_EQ(walk(page), "ok");
    // The space after the anchor character is kept: the last character is 0 after an image.
    EXPECT_EQ(page.text(), "a \n b");
}

TEST(ImageTag, AUsemapWithAFragmentLinksTheAnchorToTheMap) {
    TagPage page("x<img src=a.gif usemap=#m1>");
    // link_total counts bytes, 28 for each link, so 56 stands for two. Only the total is set,
    // which is why the links vector below holds a single entry.
    page.builder.link_total = 56;  // two links before
    ASSERT_EQ(walk(page), "ok");
    ASSERT_EQ(page.builder.links.size(), 1u);
    const b::LinkEntry& link = page.builder.links[0];
    EXPECT_EQ(link.target, 0u);  // the page itself
    // The fragment is an offset into the record stream, so it must be known to be set before it is
    // read.
    ASSERT_NE(link.fragment, NONE);
    const auto fragment = page.builder.records.read(link.fragment);
    ASSERT_TRUE(fragment.has_value());
    EXPECT_EQ(std::string(b::key_of(*fragment)), "m1");
    EXPECT_EQ(link.previous, NONE);
    EXPECT_EQ(link.page, NONE);
    EXPECT_EQ(link.start, 1u);  // the anchor character
    // A usemap link covers just its anchor, and its end field holds a fixed mark in place of a
    // text position. Code that reads links must not take this value for an offset.
    EXPECT_EQ(link.end, 0x00070000u);
    EXPECT_EQ(link.destination, NONE);
    EXPECT_EQ(page.builder.link_total, 56u + 28u);
    // The byte total grows with a usemap link but the page's link count does not; the two cannot
    // be derived from each other.
    EXPECT_EQ(page.builder.page.link_count, 0u);
    EXPECT_EQ(page.builder.link.marker, NONE);  // no link left open
    EXPECT_EQ(page.builder.images.references[0].flags, 0u);
}

TEST(ImageTag, AUsemapClosesTheOpenLinkAndLeavesItClosed) {
    TagPage page("<a href=b.htm>go <img src=a.gif usemap=#m></a>");
    ASSERT_EQ(walk(page), "ok");
    // The text link closed after the image's anchor character, then the usemap link.
    ASSERT_EQ(page.builder.links.size(), 2u);
    // "go " fills 0 to 2 and the anchor is at 3, so the text link runs from 0 to 4 and takes in
    // the image. The usemap link starts at 3 as well, so the two overlap on the anchor.
    EXPECT_EQ(page.builder.links[0].start, 0u);
    EXPECT_EQ(page.builder.links[0].end, 4u);
    EXPECT_EQ(page.builder.links[1].end, b::LINK_USEMAP);
    EXPECT_EQ(page.builder.links[1].start, 3u);
    // Only the text link counts for the page. The closing a tag that follows finds no open link
    // and adds nothing.
    EXPECT_EQ(page.builder.page.link_count, 1u);
}

TEST(ImageTag, UsemapLinksToAMapOfThePage) {
    TagPage page("<map name=#m><area coords=1,2,3,4 href=b.htm></map><img src=a.gif usemap=#m>");
    // The maps are read from the tree in a step of their own, ahead of the page walk, so the name
    // list is there before the img is met.
    ASSERT_EQ(image::image_map(page.builder, page.tree, quorbel::dom::HEAD_MAP, page.address).has_value(), true);
    ASSERT_EQ(walk(page), "ok");
    // map_name_list is one-based, so one is taken off to index name_lists.
    const auto& names = page.builder.name_lists.at(page.builder.page.map_name_list - 1);
    ASSERT_EQ(names.entries.size(), 1u);
    EXPECT_EQ(std::string(b::key_of(names.entries[0].name)), "m");
    const b::LinkEntry& usemap = page.builder.links.back();
    EXPECT_EQ(usemap.end, b::LINK_USEMAP);
    // The map was named "#m" and the usemap says "#m"; both are stored without the hash, so the
    // two texts match.
    EXPECT_EQ(std::string(b::key_of(*page.builder.records.read(usemap.fragment))), "m");
}

TEST(ImageTag, Refusals) {
    // One byte more than the 0x800 that are read for an attribute value.
    const std::string long_value(0x801, 'x');
    struct Case {
        const char* name;
        std::string markup;
        std::string expected;
        bool page_url = true;
    };
    const std::vector<Case> cases = {
        {"src over 0x800 bytes", "<img src=" + long_value + ">", "FUN_1001f1e0: a src value longer than the 0x800 bytes read"},
        {"no page URL", "<img src=a.gif>",
         "FUN_1001f1e0: an img src without the page start of FUN_1000bd60 (conv+0xcc0 not written)", false},
        {"a resolution past 2048 bytes", "<img src=" + std::string(0x800 - 4, 'y') + ">",
         "FUN_10036b00: a failed URL resolution of an img src: the length reported is the capacity word"},
        {"a length with a unit", "<img src=a.gif width=12em>",
         "FUN_10075c30: a length with a unit, read by the string service slot +0x48"},
        {"usemap over 0x800 bytes", "<img src=a.gif usemap=" + long_value + ">",
         "FUN_1001ebe0: a usemap value longer than the 0x800 bytes read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagPage page(c.markup);
        if (!c.page_url) page.address.page.reset();
        EXPECT_EQ(page.run(page.element(0)), c.expected);
        // A refusal leaves no half-written reference, even when src was good and a width or usemap
        // in the same tag was refused.
        EXPECT_TRUE(page.builder.images.references.empty());
    }
    {
        SCOPED_TRACE("0x800 bytes of src are read; a blank one without a page URL writes nothing");
        // Exactly 0x800 bytes are still accepted. The value is then found blank and dropped before
        // the page URL is needed, so the absent URL does not matter.
        TagPage page("<img src=\"" + std::string(0x800, ' ') + "\">");
        page.address.page.reset();
        EXPECT_EQ(page.run(page.element(0)), "ok");
    }
    {
        SCOPED_TRACE("alt texts are written before a refusal of a later attribute");
        TagPage page("<img alt=A width=1em>");
        page.builder.image_options = ALT_TEXTS;
        EXPECT_EQ(page.run(page.element(0)), "FUN_10075c30: a length with a unit, read by the string service slot +0x48");
        // Text already written is not taken back when the tag is refused: the "A" stays although
        // the width fails.
        EXPECT_EQ(page.text(), "A");
    }
}

}  // namespace
