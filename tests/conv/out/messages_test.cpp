/*
 * Checks the record built from the message texts of a ListOptions by decoding it again and
 * comparing its parts. read_messages verifies the seal and layout, splits the payload into sized
 * pieces and inflates them into a slot table and text chunks. The tests compare those with literal
 * expectations, in which slots pads the offsets and z adds the NUL after a text. Refused inputs
 * are compared by their error text alone, since they give no record to decode.
 */
#include "conv/out/messages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/text_record.hpp"
#include "support/results.hpp"

namespace qf = quorbel_format;
namespace out = quorbel::conv::out;
using quorbel::ListOptions;
using quorbel::test::error_of;

namespace {

// A messages record read back: every piece decoded with the record's code description.
struct ReadMessages {
    // Counts the text chunks alone; sizes holds two entries more, for the code description and the
    // slot table.
    std::uint8_t n = 0;
    std::vector<std::uint16_t> sizes;  // in 4-byte units
    std::vector<std::uint16_t> slots;  // 17 offsets
    std::vector<std::string> chunks;
};

// Structural damage that would make later reads meaningless ends in nullopt, while wrong values
// only fail an EXPECT and decoding goes on. ADD_FAILURE with a return is used because the ASSERT
// macros need a function returning void.
std::optional<ReadMessages> read_messages(const qf::Bytes& record) {
    const qf::ByteView all(record);
    if (record.size() < 8 || record[0] != 0x04 || record[1] != 0x0B) {
        ADD_FAILURE() << "not a sealed 04 0B record";
        return std::nullopt;
    }
    // The check value sits in bytes 2 and 3 and covers everything from byte 4 on, so it has to be
    // compared over the same span that is parsed as payload.
    EXPECT_EQ(qf::get_u16be(all, 2), qf::seal_check(all.subspan(4))) << "check";
    const qf::ByteView payload = all.subspan(4);
    EXPECT_EQ(payload[0], 4);
    EXPECT_EQ(payload[2], 0);
    EXPECT_EQ(payload[3], 0);
    ReadMessages r;
    r.n = payload[1];
    std::size_t pos = 4;
    // The sizes start behind the 4 head bytes, two bytes each. With one chunk, n is 1, so three
    // sizes take 6 bytes and pos reaches 10; two zero bytes then pad the head to 12, where the
    // first piece starts.
    const auto sizes = qf::slice(payload, pos, 2 * (r.n + 2u));
    if (!sizes) {
        ADD_FAILURE() << "short head";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < r.n + 2u; ++i) r.sizes.push_back(qf::get_u16be(*sizes, 2 * i));
    pos += sizes->size();
    for (; pos % 4 != 0; ++pos) EXPECT_EQ(payload[pos], 0) << "head padding";
    std::vector<qf::ByteView> pieces;
    for (std::uint16_t size : r.sizes) {
        // Sizes count 4-byte units, so a size of 3 takes 12 bytes. A zero size is rejected as
        // well, as no piece may be empty.
        const auto piece = qf::slice(payload, pos, 4u * size);
        if (!piece || size == 0) {
            ADD_FAILURE() << "bad piece size " << size;
            return std::nullopt;
        }
        pieces.push_back(*piece);
        pos += piece->size();
    }
    EXPECT_EQ(pos, payload.size()) << "bytes after the pieces";
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // Piece 0 is the code description shared by all the others, so it is joined to each of
        // them before inflating. Piece 1 gives the slot table and the rest give text.
        const auto text = qf::deflate::inflate_text_record(qf::deflate::text_record(pieces[0], pieces[i]), 4096);
        if (!text) {
            ADD_FAILURE() << "piece " << i << " does not decode";
            return std::nullopt;
        }
        if (i == 1) {
            EXPECT_EQ(text->size(), 34U);
            // The size test above does not stop the function, so the loop bound keeps a short or
            // odd-sized table from being read past its end.
            for (std::size_t s = 0; s + 1 < text->size(); s += 2) r.slots.push_back(qf::get_u16be(*text, s));
        } else {
            // Built from iterators, not from a C string, so the NULs inside a chunk survive for
            // the comparison.
            r.chunks.emplace_back(text->begin(), text->end());
        }
    }
    return r;
}

// Fills the table to its 17 entries with 0, the value expected for a slot without text. That is
// why a real text never has offset 0: the first chunk opens with a NUL.
std::vector<std::uint16_t> slots(std::initializer_list<std::uint16_t> given) {
    std::vector<std::uint16_t> all(given);
    all.resize(17, 0);
    return all;
}

std::string z(const std::string& text) { return text + std::string(1, '\0'); }

}  // namespace

// Two layers are tested: the call succeeds, and the optional inside it is empty because no slot
// holds a text.
TEST(MessagesRecord, NoTextNoRecord) {
    const auto r = out::messages_record(ListOptions::defaults());
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
}

TEST(MessagesRecord, OnlyATitle) {
    ListOptions o;
    o.messages[0] = "Hello";
    const auto r = out::messages_record(o);
    ASSERT_EQ(error_of(r), "ok");
    ASSERT_TRUE(r->has_value());
    const auto read = read_messages(**r);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->n, 1);
    EXPECT_EQ(read->sizes.size(), 3U);
    EXPECT_EQ(read->slots, slots({1}));
    // The explicit length 7 counts the leading NUL, five letters and the closing NUL; without it
    // the string would end at its first byte.
    EXPECT_EQ(read->chunks, std::vector<std::string>{std::string("\0Hello\0", 7)});
}

TEST(MessagesRecord, TextsInChunks) {
    const std::string a(1500, 'a'), b(1500, 'b'), c3(1500, 'c'), long_text(3000, 'x');
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::string>> texts;  // slot, text
        std::vector<std::uint16_t> slots;
        std::vector<std::string> chunks;
    };
    // An offset is 2048 times the chunk's index plus the place in it, so 4096 is the start of the
    // third chunk. Here d is the fill of the current chunk and L the text length: 1000 letters
    // after the leading NUL and before their own give d = 1002, so 1046 more reach 2048 and open a
    // chunk, while 1045 join at 1002. Only the first chunk has the leading NUL, hence cuts to 2046
    // there and 2047 later.
    const Case cases[] = {
        {"three 1500-byte texts start a chunk each",
         {{0, a}, {1, b}, {9, c3}},
         slots({1, 2048, 0, 0, 0, 0, 0, 0, 0, 4096}),
         {z(z("") + a), z(b), z(c3)}},
        {"texts join a chunk while d + L < 2048, in slot order",
         {{3, "Notes"}, {0, "T"}, {7, "Pub"}},
         slots({1, 0, 0, 3, 0, 0, 0, 9}),
         {z(z(z(z("") + "T") + "Notes") + "Pub")}},
        {"d + L = 2048 starts a new chunk",
         {{0, std::string(1000, 'a')}, {1, std::string(1046, 'b')}},
         slots({1, 2048}),
         {z(z("") + std::string(1000, 'a')), z(std::string(1046, 'b'))}},
        {"d + L = 2047 joins",
         {{0, std::string(1000, 'a')}, {1, std::string(1045, 'b')}},
         slots({1, 1002}),
         {z(z(z("") + std::string(1000, 'a')) + std::string(1045, 'b'))}},
        {"an empty text gets an offset",
         {{0, "T"}, {1, ""}, {2, "C"}},
         slots({1, 3, 4}),
         {std::string("\0T\0\0C\0", 6)}},
        {"an empty text alone",
         {{4, ""}},
         slots({0, 0, 0, 0, 1}),
         {std::string(2, '\0')}},
        {"a 3000-byte first text is cut to 2046 bytes",
         {{0, long_text}},
         slots({1}),
         {z(z("") + long_text.substr(0, 2046))}},
        {"a 3000-byte later text is cut to 2047 bytes",
         {{0, "T"}, {1, long_text}, {2, "V"}},
         slots({1, 2048, 4096}),
         {std::string("\0T\0", 3), z(long_text.substr(0, 2047)), z("V")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListOptions o;
        for (const auto& [slot, text] : c.texts) o.messages[slot] = text;
        const auto r = out::messages_record(o);
        ASSERT_EQ(error_of(r), "ok");
        ASSERT_TRUE(r->has_value());
        const auto read = read_messages(**r);
        ASSERT_TRUE(read);
        // n follows the chunks, not the texts: three short texts that share a chunk still give 1.
        EXPECT_EQ(read->n, c.chunks.size());
        EXPECT_EQ(read->slots, c.slots);
        EXPECT_EQ(read->chunks, c.chunks);
    }
}

TEST(MessagesRecord, Refusals) {
    const std::string nel =
        "FUN_100595b0: a <Messages> text holding U+0085 or U+2028, which the XML reader of the DLL turns into a line "
        "feed";
    const std::string over =
        "FUN_100590c0: a <Messages> text over U+007F in a list whose charset conversion is not ported (windows-1252, "
        "UTF-16, another declared charset, or UTF-8 that is not valid)";
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::string>> texts;
        bool not_utf8;
        std::string expected;
    };
    // Texts are judged one by one in slot order, and within one text the line-feed characters are
    // tested before the bytes over 0x7F. So slot 0 with an accented letter wins over U+0085 in
    // slot 1. The literal "\x85" is split from "b" because a hex escape would otherwise take the b
    // as another digit.
    const Case cases[] = {
        {"U+0085", {{2, "a\xC2\x85" "b"}}, false, nel},
        {"U+2028", {{0, "T"}, {5, "\xE2\x80\xA8"}}, false, nel},
        {"U+2028 before the byte test in one text", {{0, "\xE2\x80\xA8"}}, true, nel},
        {"over 0x7F in a list not ported", {{1, "caf\xC3\xA9"}}, true, over},
        {"over 0x7F in a UTF-8 list is kept", {{1, "caf\xC3\xA9"}}, false, "ok"},
        {"slot order decides", {{0, "caf\xC3\xA9"}, {1, "\xC2\x85"}}, true, over},
        {"U+2029 is kept", {{0, "\xE2\x80\xA9"}}, false, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListOptions o;
        o.list_not_utf8 = c.not_utf8;
        for (const auto& [slot, text] : c.texts) o.messages[slot] = text;
        EXPECT_EQ(error_of(out::messages_record(o)), c.expected);
    }
}
