// Page text, 8-bit and 16-bit: white space collapsed outside a `pre`, tabs and line breaks
// inside one, the text transforms, and the chunks.

#include "conv/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/results.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace text = quorbel::conv::text;
using quorbel::conv::Converter;
using quorbel::conv::PageWalkState;
using quorbel::test::error_of;

// What one run leaves behind: the bytes in the builder and the result of the last piece tried,
// "ok" or the error's text.
struct Written {
    std::string text;
    std::string error;
};

// The text the pieces write, one add_8bit_text each, from the page state given (which takes
// the state they leave).
Written write(PageWalkState& state, const std::vector<std::string>& pieces, std::uint32_t charset = 0) {
    // Each call starts with an empty builder, so the text returned belongs to this call alone.
    // What has to survive between calls, such as the column or a waiting line break, travels in
    // the state, copied in here and out again at the end.
    Converter converter(quorbel::ListOptions::defaults());
    converter.walk = state;
    converter.builder.document_charset = charset;
    std::string error = "ok";
    for (const std::string& piece : pieces) {
        error = error_of(text::add_8bit_text(converter, converter.builder, quorbel_format::as_bytes(piece)));
        // Stops at the first failure so that a later piece can't replace the error. The state is
        // still handed back afterwards.
        if (error != "ok") break;
    }
    state = converter.walk;
    const auto& written = converter.builder.text;
    return {std::string(written.begin(), written.end()), error};
}

TEST(Text8Bit, WhiteSpaceCollapsesOutsidePre) {
    struct Case {
        const char* label;
        std::vector<std::string> pieces;
        // The last_byte the page starts with: 10 or 32 means white space came before, so leading
        // white space of the piece is dropped, and 0 means it did not.
        std::uint8_t state_before;
        std::string text;
        std::uint8_t state_after;
        std::uint32_t last_character;
    };
    // A run of white space becomes one space, and last_byte carries the run across pieces. In "a "
    // then " b" the first piece writes its space and leaves 32, so the second drops its own and
    // adds just the b, giving "a b".
    const std::vector<Case> cases = {
        {"runs of every kind", {"a  \n\t b"}, 0, "a b", 0, 'b'},
        {"across pieces", {"a ", " b"}, 0, "a b", 0, 'b'},
        {"leading white space of a page", {" \r\n a"}, 10, "a", 0, 'a'},
        {"form feed is white space", {"a\x0C\x0C" "b"}, 0, "a b", 0, 'b'},
        {"vertical tab is not", {"a\x0B" "b"}, 0, "a\x0B" "b", 0, 'b'},
        {"trailing space kept", {"ab "}, 0, "ab ", 32, ' '},
        {"after a collapsed space", {" x"}, 32, "x", 0, 'x'},
        {"bytes above 0x7f are characters", {"\xA0\xFF"}, 0, "\xA0\xFF", 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PageWalkState state;
        state.last_byte = c.state_before;
        const Written w = write(state, c.pieces);
        EXPECT_EQ(w.error, "ok");
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(state.last_byte, c.state_after);
        EXPECT_EQ(state.last_character, c.last_character);
    }
}

TEST(Text8Bit, InsidePre) {
    // These values go into pre_allowance and decide what becomes of a single line break: 0 keeps
    // it, 1 turns it into a space, 2 keeps it when a space or tab follows and otherwise turns it
    // into a space. Two or more breaks in a row are kept under each setting tried here.
    constexpr std::uint8_t KEEP_ALL = 0;
    constexpr std::uint8_t REMOVE_ALL = 1;
    constexpr std::uint8_t KEEP_IF_SPACE_TAB = 2;
    struct Case {
        const char* label;
        std::vector<std::string> pieces;
        std::uint8_t options;
        std::string text;
    };
    // A tab fills up to the next multiple of the width: after "ab" the column is 2, so six spaces
    // follow, and after a line break it is 0, so all eight do. A break at the end of a piece can't
    // be judged yet and is held until the next piece shows what follows.
    const std::vector<Case> cases = {
        {"tab to the next stop", {"ab\tc"}, KEEP_ALL, "ab      c"},
        {"tab after a line break", {"abc\n\tx"}, KEEP_ALL, "abc\n        x"},
        {"tab across pieces", {"abc", "\t"}, KEEP_ALL, "abc     "},
        {"single break kept", {"a\nb"}, KEEP_ALL, "a\nb"},
        {"single break removed", {"a\nb"}, REMOVE_ALL, "a b"},
        {"single break before a space kept", {"a\n b"}, KEEP_IF_SPACE_TAB, "a\n b"},
        {"single break before a letter removed", {"a\nb"}, KEEP_IF_SPACE_TAB, "a b"},
        {"two breaks kept, removing", {"a\n\nb"}, REMOVE_ALL, "a\n\nb"},
        {"two breaks kept, space or tab", {"a\n\nb"}, KEEP_IF_SPACE_TAB, "a\n\nb"},
        {"three breaks", {"a\n\n\nb"}, REMOVE_ALL, "a\n\n\nb"},
        {"a break at the end of a piece waits", {"a\n", "b"}, REMOVE_ALL, "a b"},
        {"and is decided by the next piece", {"a\n", "\n"}, REMOVE_ALL, "a\n\n"},
        {"white space kept", {"a  \x0C" "b"}, KEEP_ALL, "a  \x0C" "b"},
        {"CR is an ordinary character", {"a\r\nb"}, REMOVE_ALL, "a\r b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PageWalkState state;
        state.pre_depth = 1;
        state.tab_width = 8;
        state.pre_allowance = c.options;
        const Written w = write(state, c.pieces);
        EXPECT_EQ(w.error, "ok");
        EXPECT_EQ(w.text, c.text);
        // Inside a pre the last character is reported as 0, unlike collapsed text, which reports
        // the character itself.
        EXPECT_EQ(state.last_character, 0U);
    }
}

TEST(Text8Bit, PreColumnsPendingBreaksAndTheWhiteSpaceState) {
    PageWalkState state;
    state.pre_depth = 1;
    state.tab_width = 4;
    state.last_byte = 0;
    state.last_character = 'q';
    // With stops every 4 columns, "ab" needs two spaces to reach 4, and "c" at 5 needs three to
    // reach 8, the column left in the state.
    EXPECT_EQ(write(state, {"ab\tc\t"}).text, "ab  c   ");
    EXPECT_EQ(state.pre_column, 8U);
    EXPECT_EQ(state.pending_line_feed, 0U);
    EXPECT_EQ(state.last_character, 0U);

    // The column was 8 from the call before; the line break sets it back to 0 even though the
    // break itself is not written yet.
    EXPECT_EQ(write(state, {"x\n"}).text, "x");  // the line break waits
    EXPECT_EQ(state.pre_column, 0U);
    EXPECT_EQ(state.pending_line_feed, 1U);
    EXPECT_EQ(state.last_byte, 10);  // the piece ended in a line feed

    // Cleared so that the 10 expected below must come from the next piece and not from the one
    // before.
    state.last_byte = 0;
    EXPECT_EQ(write(state, {"\n"}).text, "\n\n");  // the second break writes both
    EXPECT_EQ(state.pending_line_feed, 2U);
    EXPECT_EQ(state.last_byte, 10);

    // A piece that writes nothing leaves the white-space state.
    PageWalkState waiting;
    // The lone break is held back as pending, so nothing reaches the builder and the 32 must
    // survive.
    waiting.pre_depth = 1;
    waiting.last_byte = 32;
    EXPECT_EQ(write(waiting, {"\n"}).text, "");
    EXPECT_EQ(waiting.last_byte, 32);
}

TEST(Text8Bit, ATabWhoseSpacesDoNotFitTheChunkRepeatsThePendingBreak) {
    PageWalkState state;
    state.pre_depth = 1;
    state.tab_width = 8;
    // 505 letters and the line break's LF leave 6 places of 512; the tab needs 8.
    const std::string letters(505, 'x');
    EXPECT_EQ(write(state, {letters + "\n\ty"}).text, letters + "\n\n        y");

    // With room enough the break is written once.
    PageWalkState roomy;
    roomy.pre_depth = 1;
    roomy.tab_width = 8;
    // 503 letters and the LF take 504 places, and the tab's eight spaces then fill the chunk to
    // exactly 512, so an exact fit counts as room enough.
    const std::string fewer(503, 'x');
    EXPECT_EQ(write(roomy, {fewer + "\n\ty"}).text, fewer + "\n        y");
}

TEST(Text8Bit, TabsWiderThanAChunkRunOn) {
    PageWalkState state;
    state.pre_depth = 1;
    state.tab_width = 1000;
    // The a stands in column 0, so the tab needs 999 spaces to reach column 1000, more than a
    // whole chunk of 512 can hold.
    EXPECT_EQ(write(state, {"a\tb"}).text, "a" + std::string(999, ' ') + "b");
}

TEST(Text8Bit, Refusals) {
    PageWalkState pre;
    pre.pre_depth = 1;
    // The distance to the next stop is found by dividing by the width, so zero is refused. The
    // "ab" before the tab was still waiting in its chunk and is not written either.
    pre.tab_width = 0;
    const Written tab = write(pre, {"ab\tc"});
    EXPECT_EQ(tab.error, "FUN_1000ac50: a tab in pre with conv+0x60 = 0 (1000ade2 DIV ECX by zero)");
    EXPECT_EQ(tab.text, "");

    PageWalkState outside;
    const Written encoded = write(outside, {"ab"}, 2253);  // a charset without encoder
    EXPECT_EQ(encoded.error, "FUN_1000ab90: a builder slot met a case whose code is not established (css/builder)");
    EXPECT_EQ(encoded.text, "");
}

TEST(Text8Bit, TextTransforms) {
    struct Case {
        const char* label;
        std::uint32_t transform;
        std::uint8_t state_before;
        std::string piece;
        std::string text;
    };
    // 1 capitalizes, 2 makes upper case, 3 lower case, and 7 changes nothing. Capitalizing touches
    // letters that follow white space, so "wide-world" gets one capital, and capitals already
    // there stay. Bytes above 0x7F keep their value under 2 and 3.
    const std::vector<Case> cases = {
        {"capitalize after white space", 1, 10, "hello wide-world\tx", "Hello Wide-world X"},
        {"capitalize: no word start before the piece", 1, 0, "ab cd", "ab Cd"},
        {"capitalize keeps capitals", 1, 10, "aBC dEF", "ABC DEF"},
        {"upper case, ASCII only", 2, 0, "ab\xE9z", "AB\xE9Z"},
        {"lower case", 3, 0, "AB\xC9Z", "ab\xC9z"},
        {"another value: none", 7, 0, "aB", "aB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PageWalkState state;
        state.text_transform = c.transform;
        // Decides whether the piece's first letter begins a word: 10 turns "hello" into "Hello",
        // while 0 leaves the "ab" of "ab cd" alone.
        state.last_byte = c.state_before;
        EXPECT_EQ(write(state, {c.piece}).text, c.text);
    }
}

TEST(Text8Bit, ChunksOf512BytesTakeTheWhiteSpaceStateAtTheirStart) {
    // The first chunk ends with the space; the second starts at a word.
    PageWalkState state;
    state.text_transform = 1;
    // 511 letters and the space fill the first chunk exactly, so b opens the second and gets its
    // capital from the state that space left. The very first a is capitalized too, because a fresh
    // page state counts as following white space.
    const std::string piece = std::string(511, 'a') + " bc";
    EXPECT_EQ(write(state, {piece}).text, "A" + std::string(510, 'a') + " Bc");

    // Inside a pre a chunk is written at 511 bytes, with the state as it stood before the piece.
    PageWalkState pre;
    pre.pre_depth = 1;
    pre.text_transform = 1;
    // With 0 neither the first a nor the b that opens the second chunk begins a word. The c gets
    // its capital from the space before it inside the same chunk.
    pre.last_byte = 0;
    EXPECT_EQ(write(pre, {std::string(511, 'a') + "b c"}).text, std::string(511, 'a') + "b C");
}

TEST(Text8Bit, WritesSetTheTextFlagsAndClearTheBlockFlag) {
    PageWalkState state;
    state.walk_flags = quorbel::conv::WALK_BLOCK_PUSHED | quorbel::conv::WALK_IN_LINK;
    EXPECT_EQ(write(state, {"a"}).text, "a");
    // Writing clears the block flag, sets bits 1 and 4, and leaves the link flag as it was.
    EXPECT_EQ(state.walk_flags, quorbel::conv::WALK_IN_LINK | 1U | 4U);

    // A piece whose white space is all dropped still writes its (empty) chunk.
    PageWalkState dropped;
    dropped.last_byte = 32;
    dropped.walk_flags = quorbel::conv::WALK_BLOCK_PUSHED;
    EXPECT_EQ(write(dropped, {"  "}).text, "");
    EXPECT_EQ(dropped.walk_flags, 5U);

    // UTF-8 and UTF-16 documents.
    PageWalkState wide;
    // The byte is converted as a character, not copied: 0xE9 becomes the two UTF-8 bytes of
    // U+00E9.
    EXPECT_EQ(write(wide, {"\xE9"}, b::MIB_UTF8).text, "\xC3\xA9");
    // The length is given because the expected text starts with a NUL, the high byte of the
    // big-endian unit, where a plain C string would end.
    EXPECT_EQ(write(wide, {"a"}, b::MIB_UTF16BE).text, std::string("\0a", 2));
}

TEST(WriteBytes, TransformsEncodesAndAnswersTheEncoderCode) {
    Converter converter(quorbel::ListOptions::defaults());
    PageWalkState& state = converter.walk;
    state.text_transform = 1;
    state.walk_flags = quorbel::conv::WALK_BLOCK_PUSHED;
    b::DocumentBuilder& builder = converter.builder;
    // The last argument says whether the text begins at a word start; with 1 the first a becomes a
    // capital.
    EXPECT_EQ(text::write_bytes(converter, builder, quorbel_format::as_bytes("ab cd"), 1), 0U);
    EXPECT_EQ(std::string(builder.text.begin(), builder.text.end()), "Ab Cd");
    // Bits 1 and 4 are not set here, so callers that need them, as the piece functions do, must
    // set them on their own.
    EXPECT_EQ(state.walk_flags, 0U);

    state.walk_flags = quorbel::conv::WALK_BLOCK_PUSHED;
    builder.document_charset = 2253;
    // On failure the answer is all ones, the five bytes written before stay as they were, and the
    // block flag is not cleared, so a failed write leaves no trace in either.
    EXPECT_EQ(text::write_bytes(converter, builder, quorbel_format::as_bytes("x"), 0), 0xFFFFFFFFU);
    EXPECT_EQ(builder.text.size(), 5U);
    EXPECT_EQ(state.walk_flags, quorbel::conv::WALK_BLOCK_PUSHED);
}

// ---- 16-bit text

// The text the pieces write, one add_16bit_text each, into a UTF-16LE document (read back as
// units), from the page state given (which takes the state they leave).
struct Written16 {
    std::u16string text;
    std::string error;
};
// The 16-bit counterpart of write, with the same copying of the state in and out and the same stop
// at the first error.
Written16 write16(PageWalkState& state, const std::vector<std::u16string>& pieces,
                  std::uint32_t charset = b::MIB_UTF16LE) {
    Converter converter(quorbel::ListOptions::defaults());
    converter.walk = state;
    converter.builder.document_charset = charset;
    std::string error = "ok";
    for (const std::u16string& piece : pieces) {
        error = error_of(text::add_16bit_text(converter, converter.builder, piece));
        if (error != "ok") break;
    }
    state = converter.walk;
    const auto& written = converter.builder.text;
    std::u16string units;
    // Joins two bytes into a unit, low byte first, and drops an odd byte at the end. The units
    // therefore make sense for UTF-16LE alone; with another charset the tests look just at the
    // error.
    for (std::size_t i = 0; i + 1 < written.size(); i += 2)
        units.push_back(static_cast<char16_t>(written[i] | written[i + 1] << 8));
    return {units, error};
}

TEST(Text16Bit, TheRulesOfEightBitText) {
    struct Case {
        const char* label;
        std::vector<std::u16string> pieces;
        std::uint32_t pre_depth;
        std::uint32_t transform;
        std::u16string text;
        std::uint32_t last_character;
    };
    const std::vector<Case> cases = {
        {"runs of white space", {u"a \u2014  \n\t b"}, 0, 0, u"a \u2014 b", 'b'},
        {"across pieces", {u"\u00e9 ", u" \u0101"}, 0, 0, u"\u00e9 \u0101", 0x0101},
        {"vertical tab and no-break space are no white space", {u"a\x0b\u00a0b"}, 0, 0, u"a\x0b\u00a0b", 'b'},
        {"a wide last character", {u"x\u2014"}, 0, 0, u"x\u2014", 0x2014},
        {"tab in pre", {u"\u2014b\tc"}, 1, 0, u"\u2014b      c", 0},
        {"single break in pre removed", {u"a\n", u"\u2014"}, 1, 0, u"a \u2014", 0},
        {"capitalize, ASCII only", {u"hello wide-world \u00e9x"}, 0, 1, u"Hello Wide-world \u00e9x", 'x'},
        {"upper case, ASCII only", {u"a\u00e9\u0101z"}, 0, 2, u"A\u00e9\u0101Z", 'z'},
        {"lower case", {u"A\u00c9Z"}, 0, 3, u"a\u00c9z", 'Z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PageWalkState state;
        // Counts as white space before the first piece, which is why "hello" at the very start is
        // capitalized.
        state.last_byte = 10;
        state.pre_depth = c.pre_depth;
        // Matters just for the rows inside a pre, where the single break between the two pieces
        // becomes a space.
        state.pre_allowance = 1;  // RemoveAll
        state.tab_width = 8;
        state.text_transform = c.transform;
        const Written16 w = write16(state, c.pieces);
        EXPECT_EQ(w.error, "ok");
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(state.last_character, c.last_character);
    }
}

TEST(Text16Bit, ChunksOf256Units) {
    // Outside a pre a chunk is written at 256 units: the second starts at a word.
    PageWalkState state;
    state.text_transform = 1;
    // 255 letters and the space make 256 units, so b opens the second chunk and finds white space
    // in the state.
    EXPECT_EQ(write16(state, {std::u16string(255, u'a') + u" bc"}).text, u"A" + std::u16string(254, u'a') + u" Bc");

    // Inside a pre at 255 units, with the state as it stood before the piece.
    PageWalkState pre;
    pre.pre_depth = 1;
    pre.text_transform = 1;
    // As with bytes, 0 keeps the opening a and the b at the start of the second chunk in lower
    // case, while c follows a space and is capitalized.
    pre.last_byte = 0;
    EXPECT_EQ(write16(pre, {std::u16string(255, u'a') + u"b c"}).text, std::u16string(255, u'a') + u"b C");

    // 249 letters and the line break's LF leave 6 places of 256; the tab needs 8, so the
    // pending break is written again in the next chunk.
    PageWalkState tab;
    tab.pre_depth = 1;
    tab.tab_width = 8;
    const std::u16string letters(249, u'x');
    EXPECT_EQ(write16(tab, {letters + u"\n\ty"}).text, letters + u"\n\n        y");
    PageWalkState roomy;
    roomy.pre_depth = 1;
    roomy.tab_width = 8;
    // 247 letters, the LF and eight spaces come to exactly 256, so the tab still fits and the
    // break is written once.
    const std::u16string fewer(247, u'x');
    EXPECT_EQ(write16(roomy, {fewer + u"\n\ty"}).text, fewer + u"\n        y");
}

TEST(Text16Bit, Refusals) {
    PageWalkState pre;
    pre.pre_depth = 1;
    pre.tab_width = 0;
    // The dash stands before the tab in the same chunk, so the refusal keeps it from being written
    // as well.
    const Written16 tab = write16(pre, {u"\u2014\tc"});
    EXPECT_EQ(tab.error, "FUN_1000b030: a tab in pre with conv+0x60 = 0 (1000b1ce DIV ECX by zero)");
    EXPECT_EQ(tab.text, u"");

    const std::string unencoded =
        "FUN_10016c60: 16-bit text in code page 0x3f5 (text stream slot +0x30), in a codec target other than 3, 4, "
        "0x8cc, or ending in a high surrogate (10016ec0 loops)";
    PageWalkState outside;
    // A high surrogate at the end has no partner to form a character with and is refused. The
    // complete pair two lines down is accepted for the same charset.
    EXPECT_EQ(write16(outside, {u"a\xd83d"}, b::MIB_WINDOWS_1252).error, unencoded);
    EXPECT_EQ(write16(outside, {u"a"}, 2253).error, unencoded);
    EXPECT_EQ(write16(outside, {u"a\xd83d\xde00"}, b::MIB_WINDOWS_1252).error, "ok");
}

TEST(WriteUnits, TransformsEncodesAndAnswersTheEncoderCode) {
    Converter converter(quorbel::ListOptions::defaults());
    converter.walk.text_transform = 2;
    converter.walk.walk_flags = quorbel::conv::WALK_BLOCK_PUSHED;
    b::DocumentBuilder& builder = converter.builder;
    builder.document_charset = b::MIB_UTF8;
    EXPECT_EQ(text::write_units(converter, builder, u"ab \u00e9", 0), 0U);
    EXPECT_EQ(std::string(builder.text.begin(), builder.text.end()), "AB \xc3\xa9");
    EXPECT_EQ(converter.walk.walk_flags, 0U);

    converter.walk.walk_flags = quorbel::conv::WALK_BLOCK_PUSHED;
    // Big-endian UTF-16 is refused for 16-bit input, although 8-bit text can be written to such a
    // document.
    builder.document_charset = b::MIB_UTF16BE;
    EXPECT_EQ(text::write_units(converter, builder, u"x", 0), 0xFFFFFFFFU);
    // Still the five bytes of the first call, so the refused unit added nothing.
    EXPECT_EQ(builder.text.size(), 5U);
    EXPECT_EQ(converter.walk.walk_flags, quorbel::conv::WALK_BLOCK_PUSHED);
}

}  // namespace
