// The property value analysers: declarations fed as events through the CSS parser
// (support/declarations.hpp), and the slots they mark, printed "slot=kind value" and written
// out by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "props.hpp"
#include "support/bytes.hpp"
#include "support/declarations.hpp"

namespace {

namespace css = quorbel::css;
namespace props = quorbel::props;
using quorbel::test::feed;
using quorbel::test::slots;

// The declaration text is also the trace label, so a failing case names itself. Both members are
// views, so the text they point at must outlive the table, as string literals do.
struct Case {
    std::string_view declarations;
    std::string_view slots;
};

// Each case in a new context.
void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->declarations);
        props::DeclarationContext context;
        // A value the analysers turn down is not an error: `display: foo` also gives 0 here and
        // shows only as an empty slot text.
        EXPECT_EQ(feed(context, c->declarations), 0u);
        EXPECT_EQ(slots(context), c->slots);
    }
}
template <std::size_t N>
void check(const Case (&cases)[N]) {
    check(cases, cases + N);
}

// Slots of a group run top, right, bottom, left. With two values the second goes to right and left
// (`1px 2px` gives 1, 2, 1, 2), with three left copies right, and a fifth is ignored. A word the
// property does not take uses up no place, so `1px foo 2px` counts as two values.
TEST(Analysers, FourSideShorthands) {
    const Case cases[] = {
        {"margin: 1px", "1=26 1px; 2=26 1px; 3=26 1px; 4=26 1px"},
        {"margin: 1px 2px", "1=26 1px; 2=26 2px; 3=26 1px; 4=26 2px"},
        {"margin: 1px 2px 3px", "1=26 1px; 2=26 2px; 3=26 3px; 4=26 2px"},
        {"margin: 1px 2px 3px 4px 5px", "1=26 1px; 2=26 2px; 3=26 3px; 4=26 4px"},
        {"margin: 1px foo 2px", "1=26 1px; 2=26 2px; 3=26 1px; 4=26 2px"},
        {"margin: auto inherit", "1=3; 2=20; 3=3; 4=20"},
        {"padding: auto -1.5em", "5=26 -1.5em; 6=26 -1.5em; 7=26 -1.5em; 8=26 -1.5em"},
        {"border-width: thin 2px", "9=5 1; 10=26 2px; 11=5 1; 12=26 2px"},
        {"border-style: none solid dotted", "17=23; 18=4 4; 19=4 2; 20=4 4"},
        {"border-color: transparent", "13=40; 14=40; 15=40; 16=40"},
        // Each part of `border` counts its own values.
        {"border: 1px 2px", "9=26 1px; 10=26 2px; 11=26 1px; 12=26 2px"},
        {"border: solid red 2px",
         "9=26 2px; 10=26 2px; 11=26 2px; 12=26 2px; 13=34 #ff0000; 14=34 #ff0000; 15=34 #ff0000; "
         "16=34 #ff0000; 17=4 4; 18=4 4; 19=4 4; 20=4 4"},
        {"border-left: thick dashed #00f", "12=5 3; 16=34 #0000ff; 20=4 3"},
        {"outline: invert dotted thin", "77=21; 78=4 2; 79=5 1"},
    };
    check(cases);
}

// Words of one text-decoration join into one number (`underline blink` gives 9), while a later
// declaration replaces the earlier: the 2 of `overline` keeps nothing of `underline`. A weight in
// hundreds is stored as its hundreds plus 6, so 100 becomes 7 and 900 becomes 15. A single border
// spacing is stored twice, and the `rect` of `clip` needs all four sides.
TEST(Analysers, OneSlotKeywordsAndNumbers) {
    const Case cases[] = {
        {"display: table-cell", "21=14 15"},
        {"display: foo", ""},
        {"position: fixed", "22=29 4"},
        {"direction: rtl", "30=13 2"},
        {"direction: ltr", "30=19 1"},
        {"unicode-bidi: normal", "31=24"},
        {"caption-side: right", "72=29 11"},
        {"white-space: nowrap", "71=45 2"},
        {"list-style-type: KATAKANA-IROHA", "48=22 20"},
        {"max-width: none", "34=23"},
        {"min-width: none", ""},
        {"z-index: -3", "29=26 -3"},
        {"width: 50%", "32=26 50%"},
        {"line-height: 1.05", "38=26 1.05"},
        {"letter-spacing: 3q", "68=26 3?"},
        {"vertical-align: text-top", "39=43 5"},
        {"font-size: smaller", "62=18 18"},
        {"text-decoration: underline blink", "66=37 9"},
        {"text-decoration: underline; text-decoration: overline", "66=37 2"},
        {"text-align: justify", "65=36 4"},
        {"text-align: \".\"", "65=35 \".\""},
        // The font slots that store `inherit` as `normal`.
        {"font-style: inherit", "58=24"},
        {"font-variant: inherit", "59=24"},
        {"font-stretch: inherit", "61=24"},
        {"font-weight: inherit", "60=20"},
        // Weights: plain numbers 100 to 900 in hundreds only.
        {"font-weight: 100", "60=19 7"},
        {"font-weight: 900", "60=19 15"},
        {"font-weight: 700.0", ""},
        {"font-weight: 750", ""},
        {"font-weight: 1000", ""},
        {"font-weight: -100", ""},
        {"font-weight: 400px", ""},
        {"font-weight: bolder", "60=19 5"},
        {"border-spacing: 2px", "75=27 2px 2px"},
        {"border-spacing: 1px 2px 3px", "75=27 1px 2px"},
        {"clip: rect(1px, auto, 3px, 4px)", "41=32 [26 1px] [3] [26 3px] [26 4px]"},
        {"clip: rect(1px, 2px, 3px)", ""},
        {"clip: auto", "41=3"},
        {"clip: 1px", ""},
        // Properties without analyser.
        {"cursor: pointer", ""},
        {"azimuth: left", ""},
    };
    check(cases);
}

// What counts as a colour depends on the property: `color` does not take `transparent`, and
// `invert` is for the outline. Quoted text is read like a bare value, with three digits doubled
// (`#f00` to ff0000), but four digits give nothing.
TEST(Analysers, Colours) {
    const Case cases[] = {
        {"color: transparent", ""},
        {"background-color: transparent", "52=40"},
        {"border-top-color: transparent", "13=40"},
        {"color: \"#f00\"", "51=34 #ff0000"},
        {"color: \"AliceBlue\"", "51=34 #f0f8ff"},
        {"color: \"#ff00\"", ""},
        {"color: ActiveBorder", ""},
        {"color: aliceblue", "51=34 #f0f8ff"},
        {"color: navy", "51=34 #000080"},
        {"color: rgb(1, 2, 3)", "51=34 #010203"},
        {"color: invert", ""},
        {"outline-color: invert", "77=21"},
        {"color: inherit", "51=20"},
    };
    check(cases);
}

// The horizontal part is stored first whatever the order written, and a lone `top` gets 29 9, the
// value of `center`, beside it. Keywords and lengths do not mix: `10px top` ends as 0 like a lone
// length, while after `right` the length is dropped. A third keyword is ignored.
TEST(Analysers, BackgroundPosition) {
    const Case cases[] = {
        {"background-position: 10px", "56=0"},
        {"background-position: 10px 20px", "56=30 [26 10px] [26 20px]"},
        {"background-position: top", "56=30 [29 9] [29 7]"},
        {"background-position: left top", "56=30 [29 10] [29 7]"},
        {"background-position: 10px top", "56=0"},
        {"background-position: center right", "56=30 [29 11] [29 9]"},
        {"background-position: top left bottom", "56=30 [29 10] [29 7]"},
        {"background-position: right 10px", "56=30 [29 11] [29 9]"},
        {"background-position: left inherit", "56=20"},
    };
    check(cases);
}

// `background` and `list-style` mark the slots of the parts they find, so `none` marks one. `font`
// writes all eight of its slots, 38 and 57 to 63, so a part left out is reset and does not keep an
// older value. Even `font: inherit` stores these resets and not 20.
TEST(Analysers, OtherShorthands) {
    const Case cases[] = {
        {"background: inherit", "52=20; 53=20; 54=20; 55=20; 56=20"},
        {"background: url(x.png) red no-repeat fixed left",
         "52=34 #ff0000; 53=42 \"x.png\"; 54=33 4; 55=2 2; 56=30 [29 10] [29 9]"},
        {"background: none", "53=23"},
        {"list-style: square inside url(b.png)", "48=22 3; 49=42 \"b.png\\x00\\x00\\x00\\x00\"; 50=29 5"},
        {"list-style: none", "48=23"},
        {"list-style: inherit", "48=20; 49=20; 50=20"},
        // The tokenizer reads `/` as part of a name, so the operator stands apart here.
        {"font: bold 12pt / 14pt serif !important", "38=24; 57=1 [16 1]; 58=24; 59=24; 60=19 4; 61=24; 62=26 12pt; 63=23"},
        {"font: 400.0 10px a", "38=24; 57=1 [35 \"a\"]; 58=24; 59=24; 60=24; 61=24; 62=26 10px; 63=23"},
        {"font: italic small-caps 600 large / 2 Times New Roman",
         "38=24; 57=1 [35 \"Times\", 35 \"New\", 35 \"Roman\"]; 58=19 1; 59=19 3; 60=19 12; 61=24; 62=18 15; 63=23"},
        {"font: inherit", "38=24; 57=24; 58=24; 59=24; 60=24; 61=24; 62=18 14; 63=23"},
    };
    check(cases);
}

// One `inherit` takes the place of a whole font list. `counter-reset: a` gives nothing, yet in `a
// 2 b` the second name gets 0, and in `x -3 3` the second number repeats the name. An unpaired
// quote is dropped, as is a shadow with one length; a shadow without a colour takes red from the
// one before it.
TEST(Analysers, Lists) {
    const Case cases[] = {
        {"font-family: \"Courier New\", monospace, inherit", "57=20"},
        {"font-family: Courier New, monospace", "57=1 [35 \"Courier\", 35 \"New\", 16 5]"},
        {"counter-reset: a", ""},
        {"counter-reset: a 2 b", "45=1 [\"a\" 2, \"a\" 0]"},
        {"counter-increment: x -3 3", "46=1 [\"x\" -3, \"x\" 3]"},
        {"counter-reset: none", "45=23"},
        {"quotes: \"<\" \">\" \"[\"", "44=1 [\"<\" \">\"]"},
        {"quotes: none", "44=23"},
        {"content: counter(a) \"x\"", "43=1 [10 \"a\" \"\" 0 1]"},
        {"content: counter(a, lower-alpha)", "43=1 [10 \"a\" \"\" 22 9]"},
        {"content: counters(a, \".\", upper-roman)", "43=1 [11 \"a\" \".\" 22 7]"},
        {"content: counters(a, \".\", inherit)", "43=1 [11 \"a\" \".\" 20 0]"},
        {"content: counter()", ""},
        {"content: open-quote \"x\" url(i.png) attr(title)", "43=1 [7 1, 35 \"x\", 42 \"i.png\", 9 \"title\" \"\" 0 0]"},
        {"content: inherit", "43=20"},
        {"text-shadow: 1px 1px red, 2px 2px", "67=1 [1px 1px 23 34 #ff0000, 2px 2px 23 34 #ff0000]"},
        {"text-shadow: 1px 2px 3px 4px", "67=1 [1px 2px 26 3px 23]"},
        {"text-shadow: 1px, 2px 2px aliceblue", "67=1 [2px 2px 23 23]"},
        {"text-shadow: none", "67=23"},
    };
    check(cases);
}

// A function item keeps, in the fields it does not set, what an earlier one left there.
TEST(Analysers, ContentItemsKeepEarlierFields) {
    props::DeclarationContext context;
    EXPECT_EQ(feed(context, "content: counters(a, \"-\", disc)"), 0u);
    // `counter(b)` names no separator and no style, so the `-` and the 22 1 expected below are
    // left over from `counters`. In a new context they read "" and 0 1, as in the list cases.
    EXPECT_EQ(feed(context, "content: counter(b)"), 0u);
    EXPECT_EQ(slots(context), "43=1 [10 \"b\" \"-\" 22 1]");
}

// The mark goes on all slots of `list-style` and `border-top`, also those without a value: `red`
// leaves 9 and 17 with a bare mark. The slots of `font` come out unmarked.
TEST(Analysers, Important) {
    const Case cases[] = {
        {"margin: 1px !important", "1!=26 1px; 2!=26 1px; 3!=26 1px; 4!=26 1px"},
        {"list-style: none !important", "48!=23; 49!; 50!"},
        {"border-top: red !important", "9!; 13!=34 #ff0000; 17!"},
        {"font: 12px serif !important", "38=24; 57=1 [16 1]; 58=24; 59=24; 60=24; 61=24; 62=26 12px; 63=23"},
    };
    check(cases);
}

TEST(Analysers, ListStyleImageKeepsTheSheetIndex) {
    props::DeclarationContext context;
    // The index follows the URL text as a little-endian 32-bit word, so 0x0102 ends as 02 01 00
    // 00. Two different bytes make the byte order visible.
    context.sheet = 0x0102;
    EXPECT_EQ(feed(context, "list-style-image: url(a.png)"), 0u);
    EXPECT_EQ(slots(context), "49=42 \"a.png\\x02\\x01\\x00\\x00\"");
}

TEST(Analysers, InlineMarksSetTheOrigin) {
    props::DeclarationContext context;
    // The origin is stored when a slot is marked, so the flag has to be set before the feed; the
    // untouched slot keeps 0.
    context.inline_style = true;
    EXPECT_EQ(feed(context, "color: red"), 0u);
    EXPECT_EQ(context.origins[css::slot::COLOR], -1);
    EXPECT_EQ(context.origins[css::slot::BACKGROUND_COLOR], 0);
    context.inline_style = false;
    EXPECT_EQ(feed(context, "background-color: red"), 0u);
    EXPECT_EQ(context.origins[css::slot::BACKGROUND_COLOR], 0);
}

// Values sit at their slot's place as little-endian words: margin-right (slot 2) at 24-47,
// color (slot 51) at 844-846.
TEST(Analysers, ValueBlockBytes) {
    props::DeclarationContext context;
    EXPECT_EQ(feed(context, "margin-right: 1.5em; color: #123456"), 0u);
    const std::vector<std::uint8_t> block(context.values.begin(), context.values.end());
    // The digit count is needed beside the fraction: 1.5 and 1.05 both have the fraction 5 and
    // differ only in having one digit or two.
    EXPECT_EQ(quorbel::test::to_hex(block.data() + 24, 24),
              "04 00 00 00 "   // value type: em
              "03 00 00 00 "   // unit code: em
              "00 00 00 00 "   // not negative
              "01 00 00 00 "   // integer part
              "05 00 00 00 "   // fraction
              "01 00 00 00");  // one fraction digit
    EXPECT_EQ(quorbel::test::to_hex(block.data() + 844, 3), "12 34 56");
    // The words on both sides of margin-right are still zero, so the write did not run into the
    // neighbouring slots.
    EXPECT_EQ(quorbel::test::to_hex(block.data() + 20, 4), "00 00 00 00");
    EXPECT_EQ(quorbel::test::to_hex(block.data() + 48, 4), "00 00 00 00");
}

// A write whose position lies past its stream's end fails: the analyser stops there, what it
// wrote before stays, and the parser goes on with the next declaration.
TEST(Analysers, StreamWriteOutsideTheStream) {
    props::DeclarationContext context;
    // The stream is empty, so position 1 is already past its end and the first write to it fails.
    context.a.write = 1;
    EXPECT_EQ(feed(context, "font: bold serif; color: red"), props::E_STREAM_WRITE);
    // These are the slots `font` had written when its family list failed: bold is there as 19 4,
    // while 57 still holds its reset value 24 and no list.
    EXPECT_EQ(slots(context), "38=24; 51=34 #ff0000; 57=24; 58=24; 59=24; 60=19 4; 61=24; 62=18 14; 63=23");
    EXPECT_TRUE(context.a.bytes.empty());

    props::DeclarationContext texts;
    texts.b.write = 5;
    EXPECT_EQ(feed(texts, "content: \"x\"; quotes: \"a\" \"b\""), props::E_STREAM_WRITE);
    EXPECT_EQ(slots(texts), "");
    EXPECT_TRUE(texts.b.bytes.empty());
}

TEST(Analysers, StreamAppend) {
    props::Stream s;
    s.bytes = {1, 2, 3};
    s.write = 1;
    const std::uint8_t nine[] = {9};
    // An append writes at `write`, over what is there, and returns the position it began at: 9
    // replaces the 2 and the length stays 3.
    EXPECT_EQ(s.append(nine), 1u);
    EXPECT_EQ(s.bytes, (std::vector<std::uint8_t>{1, 9, 3}));
    EXPECT_EQ(s.write, 2u);
    EXPECT_EQ(s.current, 2u);
    const std::uint8_t pair[] = {7, 8};
    s.write = 2;
    // A write that begins inside the stream and runs past its end lengthens it: 7 replaces the 3
    // and 8 is added.
    EXPECT_EQ(s.append(pair), 2u);
    EXPECT_EQ(s.bytes, (std::vector<std::uint8_t>{1, 9, 7, 8}));
    s.write = 5;
    // Position 5 lies beyond the 4 bytes, and a write there would leave a gap. The failure changes
    // neither the bytes nor the position.
    EXPECT_EQ(s.append(pair), std::nullopt);
    EXPECT_EQ(s.bytes.size(), 4u);
    EXPECT_EQ(s.write, 5u);
}

TEST(Analysers, AnalyserAddresses) {
    // Address 0 stands for no analyser. It is the answer for ids between others, such as 41, and
    // for 0 and 123 at the two ends.
    const std::pair<std::uint32_t, std::uint32_t> addresses[] = {
        {0, 0}, {1, 0}, {2, 0x1007e070}, {41, 0}, {47, 0x1007ea40}, {122, 0x1007ba10}, {123, 0},
    };
    for (const auto& [id, address] : addresses) {
        SCOPED_TRACE(id);
        EXPECT_EQ(props::analyser_address(id), address);
    }
    // A context without analyser takes no event.
    props::DeclarationContext context;
    context.start_property(css::property_id("cursor"));
    EXPECT_EQ(props::analyze(context, props::Event::Ident, css::Value::of_word(css::keyword_id("auto"), "auto")), 0u);
    EXPECT_EQ(slots(context), "");
}

}  // namespace
