#include "quorbel_format/deflate.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "format/zlib_oracle.hpp"
#include "quorbel_format/decode_table.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace df = quorbel_format::deflate;
using quorbel::test::bytes_of;
using quorbel::test::random_bytes;
using quorbel::test::to_hex;

namespace {

// Text with many repeats at every distance, as pages give.
std::vector<std::uint8_t> prose(std::size_t n, unsigned seed) {
    static const char* const WORDS[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "a ",
                                        "lazy ", "dog", ". ", "<p>", "</p>\n", "document ", "page "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += WORDS[rng() % std::size(WORDS)];
    s.resize(n);
    return bytes_of(s);
}

// The text a piece's tokens stand for.
std::vector<std::uint8_t> expand(const std::vector<df::Token>& tokens) {
    std::vector<std::uint8_t> out;
    for (const auto& t : tokens) {
        if (t.kind == df::LITERAL) {
            out.push_back(t.literal);
        } else {
            for (std::size_t i = 0; i < t.length; ++i) out.push_back(out[out.size() - t.distance]);
        }
    }
    return out;
}

double kraft(const std::vector<std::uint8_t>& lengths) {
    double sum = 0;
    for (auto l : lengths)
        if (l) sum += 1.0 / static_cast<double>(1u << l);
    return sum;
}

}  // namespace

TEST(Tokenize, ShortPiecesAreLiteralsOnly) {
    for (const char* text : {"", "a", "ab", "aa"}) {
        SCOPED_TRACE(text);
        const auto piece = bytes_of(text);
        const auto tokens = df::tokenize(piece);
        ASSERT_EQ(tokens.size(), piece.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i], df::literal_token(piece[i]));
    }
}

TEST(Tokenize, OverlappingMatch) {
    const auto tokens = df::tokenize(std::vector<std::uint8_t>(10, 0x61));
    EXPECT_EQ(tokens, (std::vector<df::Token>{df::literal_token(0x61), df::match_token(9, 1)}));
}

TEST(Tokenize, LazyMatchAndNearestOfEqualMatches) {
    struct Case {
        const char* text;
        std::vector<df::Token> tokens;
    };
    const auto lit = [](char c) { return df::literal_token(static_cast<std::uint8_t>(c)); };
    const std::vector<Case> cases = {
        // At 9 "abc" matches 3 bytes; at 10 "bcde" matches 4: a literal first, then the longer match.
        {"abcXbcdeYabcdeZ", {lit('a'), lit('b'), lit('c'), lit('X'), lit('b'), lit('c'), lit('d'), lit('e'),
                             lit('Y'), lit('a'), df::match_token(4, 6), lit('Z')}},
        // "xyz" occurs at 0 and 4: the nearer copy wins for the third.
        {"xyz-xyz+xyz", {lit('x'), lit('y'), lit('z'), lit('-'), df::match_token(3, 4), lit('+'),
                         df::match_token(3, 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(df::tokenize(bytes_of(c.text)), c.tokens);
    }
}

TEST(LongestMatch, NearestOfTheLongestAndOnlyLongerThanAsked) {
    struct Case {
        const char* text;
        std::size_t p;  // every position before it is inserted
        std::size_t longer_than;
        df::Match match;
    };
    const std::vector<Case> cases = {
        // At 9 "abcd": the copy at 5 gives 3 bytes, the one at 0 all 4 (the end of the piece).
        {"abcd-abc-abcd", 9, 0, {4, 9}},
        {"abcd-abc-abcd", 9, 3, {4, 9}},
        {"abcd-abc-abcd", 9, 4, {}},  // nothing can be longer than the 4 bytes left
        {"abcd-abc-abcd", 5, 0, {3, 5}},
        {"abcd-abc-abcd", 5, 3, {}},
        // Two copies of 3 bytes: the nearer wins, also when asked for more than 2.
        {"xyz-xyz+xyz", 8, 0, {3, 4}},
        {"xyz-xyz+xyz", 8, 2, {3, 4}},
        {"xyz-xyz+xyz", 8, 3, {}},
        // No copy of the first 3 bytes.
        {"xyz-xyq", 4, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.p) + " longer than " + std::to_string(c.longer_than));
        const auto piece = bytes_of(c.text);
        df::MatchTables tables;
        tables.start(piece.size());
        tables.insert_run(piece, 0, c.p);
        EXPECT_EQ(df::longest_match(piece, c.p, tables, c.longer_than), c.match);
    }
}

TEST(Tokenize, TokensRebuildThePieceAndRespectLimits) {
    std::vector<std::vector<std::uint8_t>> pieces = {prose(4096, 1), random_bytes(4096, 2, 4),
                                                     random_bytes(3000, 3), std::vector<std::uint8_t>(5000, 0)};
    df::MatchTables tables;  // shared between pieces: nothing may carry over
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        SCOPED_TRACE(k);
        const auto tokens = df::tokenize(pieces[k], tables);
        EXPECT_EQ(tokens, df::tokenize(pieces[k]));
        EXPECT_EQ(expand(tokens), pieces[k]);
        for (const auto& t : tokens) {
            if (t.kind != df::MATCH) continue;
            EXPECT_GE(t.length, 3);
            EXPECT_LE(t.length, 258);
            EXPECT_GE(t.distance, 1);
        }
    }
}

// Tables made once and used for one piece after another, of every length from empty to
// longer than the last: each piece's tokens are those of fresh tables.
TEST(Tokenize, ReusedTablesForgetEveryEarlierPiece) {
    df::MatchTables tables;
    const auto text = prose(6000, 7);
    for (const std::size_t length : {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{700}, std::size_t{5},
                                     std::size_t{4096}, std::size_t{1}, std::size_t{6000}, std::size_t{300}}) {
        SCOPED_TRACE(length);
        const std::vector<std::uint8_t> piece(text.begin() + static_cast<std::ptrdiff_t>(text.size() - length), text.end());
        const auto tokens = df::tokenize(piece, tables);
        EXPECT_EQ(tokens, df::tokenize(piece));
        EXPECT_EQ(expand(tokens), piece);
    }
}

// A decoding table that was never built decodes every code as invalid; built, it decodes.
TEST(DecodeTableUse, UnbuiltDecodesNothingBuiltDecodes) {
    qf::DecodeTable table;
    for (const std::uint32_t bits : {0u, 1u, 0x3FFu, 0x7FFFu}) EXPECT_EQ(table.lookup(bits), qf::INVALID_CODE);
    const std::vector<std::uint8_t> lengths = {1, 2, 2};  // codes 0, 10, 11
    ASSERT_TRUE(table.build(lengths, qf::DecodeTable::symbol_entry));
    EXPECT_EQ(table.lookup(0b0).value(), 0);
    EXPECT_EQ(table.lookup(0b01).value(), 1);  // first bit of the stream least significant
    EXPECT_EQ(table.lookup(0b11).value(), 2);
    EXPECT_EQ(table.lookup(0b11).length(), 2);
}

// Built again, a table answers its new code alone: whatever an earlier, larger code left in its
// room (held or spilled), a code the new one leaves unused decodes as invalid.
TEST(DecodeTableUse, BuiltAgainForgetsTheEarlierCode) {
    // A code of 1 bit and 256 of 15 bits, in 8 second-level tables (spilled); its last code is
    // 100000011111111, read first bit first.
    std::vector<std::uint8_t> large(257, 15);
    large[0] = 1;
    // Codes of 1 and 2 bits and a few of 11 and 12 bits, held in place; its last code is
    // 110000000111, read first bit first.
    const std::vector<std::uint8_t> held = {1, 2, 11, 11, 11, 12, 12};
    const std::pair<std::vector<std::uint8_t>, std::uint32_t> firsts[] = {{large, 0x7F81u}, {held, 0xE03u}};
    for (const auto& [first, last_code] : firsts) {
        SCOPED_TRACE(first.size());
        qf::DecodeTable table;
        ASSERT_TRUE(table.build(first, qf::DecodeTable::symbol_entry));
        ASSERT_EQ(table.lookup(last_code).value(), first.size() - 1);
        // Symbol 0 has the code 0, symbol 1 the 11-bit code 10000000000; the other 11-bit codes
        // that start with 1 are unused.
        ASSERT_TRUE(table.build(std::vector<std::uint8_t>{1, 11}, qf::DecodeTable::symbol_entry));
        EXPECT_EQ(table.lookup(0).value(), 0);
        EXPECT_EQ(table.lookup(1).value(), 1);
        EXPECT_EQ(table.lookup(1).length(), 11);
        for (const std::uint32_t bits : {0x3u, 0x401u, 0x7C01u, 0x7FFFu}) EXPECT_EQ(table.lookup(bits), qf::INVALID_CODE);
    }
}

TEST(Tokenize, NoDistanceBeyond32768) {
    // A 40000-byte piece whose second part repeats text 33000 bytes back, and also 30000 back.
    auto piece = random_bytes(40000, 9);
    std::copy(piece.begin(), piece.begin() + 5000, piece.begin() + 33000);
    const auto tokens = df::tokenize(piece);
    EXPECT_EQ(expand(tokens), piece);
    for (const auto& t : tokens) EXPECT_LE(t.distance, 32768);

    const std::vector<std::vector<df::Token>> group = {tokens};
    const auto code = df::build_code(group);
    const auto description = df::write_code(code);
    EXPECT_EQ(quorbel::test::zlib_inflate(description.bytes, description.bits, df::encode_block(tokens, code)),
              piece);
}

TEST(CodeLengths, Table) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> freq;
        std::vector<std::uint8_t> lengths;
    };
    const std::vector<Case> cases = {
        {"four equal", {1, 1, 1, 1}, {2, 2, 2, 2}},
        {"one heavier", {1, 1, 1, 3}, {3, 3, 2, 1}},
        {"no symbol", {0, 0, 0, 0}, {1, 1, 0, 0}},
        {"only symbol 1", {0, 5, 0, 0}, {1, 1, 0, 0}},
        {"only symbol 0", {7, 0, 0}, {1, 1, 0}},
        {"wrapped count", {65536, 1, 1, 1}, {0, 2, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(df::code_lengths(c.freq, 15), c.lengths);
    }
    std::vector<std::uint32_t> end_only(286, 0);
    end_only[256] = 1;
    const auto lengths = df::code_lengths(end_only, 15);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(lengths[s], (s == 0 || s == 256) ? 1 : 0);
    }
    // An alphabet larger than the literal/length one takes the builder's room from the heap:
    // four equal counts among 300 symbols, the last of them past symbol 286.
    std::vector<std::uint32_t> wide(300, 0);
    for (const std::size_t s : {3u, 100u, 287u, 299u}) wide[s] = 4;
    const auto wide_lengths = df::code_lengths(wide, 15);
    for (std::size_t s = 0; s < wide_lengths.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(wide_lengths[s], (s == 3 || s == 100 || s == 287 || s == 299) ? 2 : 0);
    }
}

TEST(CodeLengths, DoNotDependOnWhereTheUnusedSymbolsLie) {
    // Groups of eight symbols without a count are passed over at once: the same counts moved
    // past any number of unused symbols (whole groups, some of one, to the end) give the same
    // lengths moved likewise.
    const std::vector<std::uint32_t> counts = {5, 1, 1, 9, 2, 2, 7, 1, 3, 3, 1, 4};
    std::vector<std::uint32_t> first(50, 0);
    std::copy(counts.begin(), counts.end(), first.begin());
    const auto expected = df::code_lengths(first, 15);
    for (std::size_t shift = 0; shift + counts.size() <= first.size(); ++shift) {
        SCOPED_TRACE(shift);
        std::vector<std::uint32_t> moved(first.size(), 0);
        std::copy(counts.begin(), counts.end(), moved.begin() + static_cast<std::ptrdiff_t>(shift));
        const auto lengths = df::code_lengths(moved, 15);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_EQ(lengths[s], s >= shift && s < shift + counts.size() ? expected[s - shift] : 0) << s;
        }
    }
}

TEST(CodeLengths, LimitedCodesStayComplete) {
    // Fibonacci-like counts would need lengths up to 18 without the limit.
    std::vector<std::uint32_t> freq(19);
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (auto& f : freq) {
        f = a;
        const std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    for (unsigned limit : {7u, 9u, 15u}) {
        SCOPED_TRACE(limit);
        const auto lengths = df::code_lengths(freq, limit);
        for (auto l : lengths) {
            EXPECT_GE(l, 1);
            EXPECT_LE(l, limit);
        }
        EXPECT_EQ(kraft(lengths), 1.0);
    }
    std::vector<std::uint32_t> wide(286);
    for (std::size_t s = 0; s < wide.size(); ++s) wide[s] = s < 30 ? (1u << (s % 16)) : 1;
    const auto lengths = df::code_lengths(wide, 15);
    EXPECT_EQ(kraft(lengths), 1.0);
    for (auto l : lengths) EXPECT_LE(l, 15);
}

TEST(CanonicalCodes, AreBitReversed) {
    // Lengths 2, 1, 3, 3 give the codes 10, 0, 110, 111.
    const std::vector<std::uint8_t> lengths = {2, 1, 3, 3, 0};
    EXPECT_EQ(df::canonical_codes(lengths), (std::vector<std::uint16_t>{0b01, 0b0, 0b011, 0b111, 0}));
}

TEST(LengthRuns, Table) {
    using R = df::LengthRun;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> lengths;
        std::vector<R> runs;
    };
    const auto rep = [](std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); };
    const std::vector<Case> cases = {
        {"140 zeros", rep(140, 0), {{18, 127, 7}, {0, 0, 0}, {0, 0, 0}}},
        {"eight 5s", rep(8, 5), {{5, 0, 0}, {16, 3, 2}, {5, 0, 0}}},
        {"two zeros", rep(2, 0), {{0, 0, 0}, {0, 0, 0}}},
        {"ten zeros", rep(10, 0), {{17, 7, 3}}},
        {"eleven zeros", rep(11, 0), {{18, 0, 7}}},
        {"276 zeros", rep(276, 0), {{18, 127, 7}, {18, 127, 7}}},
        {"278 zeros", rep(278, 0), {{18, 127, 7}, {18, 127, 7}, {0, 0, 0}, {0, 0, 0}}},
        {"280 zeros", rep(280, 0), {{18, 127, 7}, {18, 127, 7}, {17, 1, 3}}},
        {"150 zeros", rep(150, 0), {{18, 127, 7}, {18, 1, 7}}},
        {"three 4s then 0 7", {4, 4, 4, 0, 7}, {{4, 0, 0}, {4, 0, 0}, {4, 0, 0}, {0, 0, 0}, {7, 0, 0}}},
        {"four 4s", rep(4, 4), {{4, 0, 0}, {16, 0, 2}}},
        {"fourteen 8s", rep(14, 8), {{8, 0, 0}, {16, 3, 2}, {16, 3, 2}, {8, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(df::length_runs(c.lengths), c.runs);
    }
}

TEST(LengthRuns, FewerThanTwoLengthsIsAProgramFault) {
    qf::SilentInternalErrors silent;
    const std::vector<std::uint8_t> one = {3};
    try {
        (void)df::length_runs(one);
        FAIL() << "no fault";
    } catch (const qf::InternalError& e) {
        EXPECT_NE(std::string(e.what()).find("FUN_1009b210 on 1 code length(s): not ported"), std::string::npos)
            << e.what();
    }
}

TEST(EncodeBlock, SymbolWithoutCodeIsAProgramFault) {
    qf::SilentInternalErrors silent;
    const std::vector<std::vector<df::Token>> group = {{df::literal_token('a')}};
    const auto code = df::build_code(group);
    const std::vector<df::Token> other = {df::literal_token('b')};
    EXPECT_THROW((void)df::encode_block(other, code), qf::InternalError);
    const std::vector<df::Token> match = {df::literal_token('a'), df::match_token(3, 1)};
    EXPECT_THROW((void)df::encode_block(match, code), qf::InternalError);
}

TEST(WriteCode, SmallestDescriptions) {
    // One piece of "a": literal 0x61 and end 256; no distance, so 0 and 1 get length 1.
    const std::vector<std::vector<df::Token>> group = {df::tokenize(bytes_of("a"))};
    const auto code = df::build_code(group);
    EXPECT_EQ(code.litlen_lengths[0x61], 1);
    EXPECT_EQ(code.litlen_lengths[256], 1);
    EXPECT_EQ(code.distance_lengths[0], 1);
    EXPECT_EQ(code.distance_lengths[1], 1);
    const auto d = df::write_code(code);
    EXPECT_EQ(d.bits, 96u);
    EXPECT_EQ(d.bytes.size(), 12u);
    // HLIT 257, HDIST 2, HCLEN 18 in the first 14 bits.
    EXPECT_EQ(d.bytes[0] & 0x1F, 0);
    EXPECT_EQ((d.bytes[0] >> 5) | ((d.bytes[1] & 0x03) << 3), 1);
    EXPECT_EQ((d.bytes[1] >> 2) & 0x0F, 14);
}

TEST(Oracle, GroupsOfPiecesInflateWithZlib) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> pieces;
    };
    const std::vector<Case> cases = {
        {"prose blocks", {prose(4096, 1), prose(4096, 2), prose(1000, 3)}},
        {"random bytes", {random_bytes(4096, 4), random_bytes(17, 5)}},
        {"small alphabet", {random_bytes(4096, 6, 3), random_bytes(4096, 7, 2)}},
        {"one long run", {std::vector<std::uint8_t>(4096, 0x20)}},
        {"empty and tiny", {{}, bytes_of("a"), bytes_of("abcabcabc")}},
        {"long piece", {prose(0x8100, 8)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<df::Token>> tokens;
        for (const auto& p : c.pieces) tokens.push_back(df::tokenize(p));
        const auto code = df::build_code(tokens);
        for (auto l : code.litlen_lengths) EXPECT_LE(l, 15);
        const auto d = df::write_code(code);
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(quorbel::test::zlib_inflate(d.bytes, d.bits, df::encode_block(tokens[k], code)), c.pieces[k]);
        }
    }
}

TEST(Pad4, Table) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> piece;
        std::size_t offset;
        std::string padded;
        std::uint8_t pad;
    };
    const std::vector<Case> cases = {
        {"5 bytes at 36", {1, 2, 3, 4, 5}, 36, "01 02 03 04 05 03 01 07", 3},
        {"8 bytes at 40", {1, 2, 3, 4, 5, 6, 7, 8}, 40, "01 02 03 04 05 06 07 08", 0},
        {"1 byte", {0x61}, 48, "61 83 54 CD", 3},
        // r = 0, e = 0: each pad byte is a byte XOR itself.
        {"2 bytes at 4", {0x10, 0x20}, 4, "10 20 00 00", 2},
        {"2 bytes at 7", {0x10, 0x20}, 7, "10 20 83 54 CD", 3},
        // r = 4 mod 3 = 1, L - r = 2 >= p = 1: e = 1.
        {"3 bytes at 4", {0x10, 0x20, 0x40}, 4, "10 20 40 30", 1},
        // r = 38 mod 6 = 2; p = 0 as 44 is a multiple of 4.
        {"6 bytes at 38", {1, 2, 3, 4, 5, 6}, 38, "01 02 03 04 05 06", 0},
        // r = 40 mod 7 = 5, L - r = 2 >= p = 1: e = 5.
        {"7 bytes at 40", {1, 2, 3, 4, 5, 6, 7}, 40, "01 02 03 04 05 06 07 07", 1},
        // r = 40 mod 6 = 4, L - r = 2 >= p = 2: e = 4.
        {"6 bytes at 40", {1, 2, 3, 4, 5, 6}, 40, "01 02 03 04 05 06 04 04", 2},
        // r = 44 mod 5 = 4, L - r = 1 < p = 3: e = 2.
        {"5 bytes at 44", {1, 2, 3, 4, 5}, 44, "01 02 03 04 05 02 06 06", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto padded = df::pad4(c.piece, c.offset);
        EXPECT_EQ(to_hex(padded.bytes), c.padded);
        EXPECT_EQ(padded.pad, c.pad);
    }
}

TEST(ReverseWords, GroupsAndShortTail) {
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"01", "01"},
             {"01 02 03", "03 02 01"},
             {"01 02 03 04 05 06", "04 03 02 01 06 05"},
             {"01 02 03 04 05 06 07 08", "04 03 02 01 08 07 06 05"}}) {
        SCOPED_TRACE(in);
        auto bytes = quorbel::test::hex(in);
        df::reverse_words(bytes);
        EXPECT_EQ(to_hex(bytes), out);
    }
}
