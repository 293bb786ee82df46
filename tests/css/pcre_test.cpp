/*
 * Matches addresses against patterns in a subset of PCRE and pins the three possible answers:
 * match, no match and refused. read_expression separates an expression from its option letters,
 * compile yields a program, a standard error or a refusal, and search runs a program under limits
 * on calls and depth. exec_cached gives the answer for a whole pattern and keeps compiled results
 * in a PatternCache. A standard error comes out as no match, while a refusal stays visible. Tests
 * of the single steps fix program sizes, option bits and call counts, which an answer alone cannot
 * show.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "css/pcre.hpp"

namespace pcre = quorbel::css::pcre;
using pcre::Answer;
using namespace std::string_view_literals;

namespace {

// Gives the answers names so that a failed comparison prints words instead of a raw enum value.
const char* name_of(Answer answer) {
    switch (answer) {
    case Answer::Match: return "match";
    case Answer::NoMatch: return "no match";
    case Answer::Refused: return "refused";
    }
    // Reached just for a value outside the three enumerators. Leaving out a default lets a
    // compiler warn about an enumerator without a name.
    return "?";
}

// The cache belongs to the caller, so each test decides whether compiled results carry over from
// one call to the next.
Answer exec(pcre::PatternCache& cache, std::string_view pattern, bool c, bool o, std::string_view address) {
    return pcre::exec_cached(cache, quorbel_format::as_bytes(pattern), c, o, quorbel_format::as_bytes(address));
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(ExecCached, AnswersOfPatterns) {
    struct Case {
        const char* name;
        // A view, and rows with a NUL in the pattern need the sv suffix: a plain literal would end
        // at the NUL before the tested code saw the rest.
        std::string_view pattern;
        bool c;  // keep case
        bool o;  // /expression/letters
        std::string_view address;
        Answer answer;
    };
    // `docs?/.*` needs `doc`, at most one `s`, then `/`, so `docss/` fails. `*a` is a standard
    // error and does not match even the address `*a`. Unsupported syntax is refused although PCRE
    // itself would match, as with `(a)` and `a`. With `o` the last slash ends the expression:
    // `/a/b/i` is `a/b` with the letter i, which makes it caseless although `c` is set.
    const Case cases[] = {
        {"drafts excluded", "/drafts?/.*", false, false, "file:///site/drafts/a.htm", Answer::Match},
        {"draft excluded", "/drafts?/.*", false, false, "file:///site/draft/a.htm", Answer::Match},
        {"draft page passes", "/drafts?/.*", false, false, "file:///site/draft.htm", Answer::NoMatch},
        {"docs? doc/", "docs?/.*", false, false, "http://example.org/doc/x", Answer::Match},
        {"docs? docs/ at the end", "docs?/.*", false, false, "docs/", Answer::Match},
        {"docs? docss/", "docs?/.*", false, false, "docss/", Answer::NoMatch},
        {"escape refused", ".*\\.gif", false, false, "a.gif", Answer::Refused},
        {".*.gif", ".*.gif", false, false, "images/a.gif", Answer::Match},
        {".*.gif needs a byte before", ".*.gif", false, false, "gif", Answer::NoMatch},
        {".*.gif any byte", ".*.gif", false, false, "xgifs", Answer::Match},
        {"ab*c ac", "ab*c", false, false, "xacx", Answer::Match},
        {"ab*c abc", "ab*c", false, false, "abc", Answer::Match},
        {"ab*c abbbc", "ab*c", false, false, "zzabbbczz", Answer::Match},
        {"ab*c abd", "ab*c", false, false, "abd", Answer::NoMatch},
        {"ab?c ac", "ab?c", false, false, "ac", Answer::Match},
        {"ab?c abc", "ab?c", false, false, "xabcx", Answer::Match},
        {"ab?c abbc", "ab?c", false, false, "abbc", Answer::NoMatch},
        {"a** refused", "a**", false, false, "a", Answer::Refused},
        {"a*? refused", "a*?", false, false, "a", Answer::Refused},
        {"a?? refused", "a??", false, false, "a", Answer::Refused},
        {"a?* refused", "a?*", false, false, "a", Answer::Refused},
        {".** refused", ".**", false, false, "a", Answer::Refused},
        {"a{2} refused", "a{2}", false, false, "aa", Answer::Refused},
        {"(a) refused", "(a)", false, false, "a", Answer::Refused},
        {"a|b refused", "a|b", false, false, "a", Answer::Refused},
        {"^a refused", "^a", false, false, "a", Answer::Refused},
        {"a$ refused", "a$", false, false, "a", Answer::Refused},
        {"a+ refused", "a+", false, false, "a", Answer::Refused},
        {"[a] refused", "[a]", false, false, "a", Answer::Refused},
        {"*a nothing to repeat", "*a", false, false, "*a", Answer::NoMatch},
        {"?a nothing to repeat", "?a", false, false, "a", Answer::NoMatch},
        {"/Index/i", "/Index/i", true, true, "index.htm", Answer::Match},
        {"/Index/ keeps case", "/Index/", true, true, "index.htm", Answer::NoMatch},
        {"/x/U refused", "/x/U", false, true, "x", Answer::Refused},
        {"/x/x refused", "/x/x", false, true, "x", Answer::Refused},
        {"/x/8 never matches", "/x/8", false, true, "x", Answer::NoMatch},
        {"/a/i without O is literal", "/Index/i", false, false, "index.htm", Answer::NoMatch},
        {"/a/i without O", "/Index/i", false, false, "x/index/iy", Answer::Match},
        {"no later slash", "/abc", false, true, "x/abc", Answer::Match},
        {"last slash ends", "/a/b/i", true, true, "A/B", Answer::Match},
        {"other letters ignored", "/a/BZmEXq", true, true, "a", Answer::Match},
        {"A. Ab", "A.", false, false, "Ab", Answer::Match},
        {"A. line feed", "A.", false, false, "A\n", Answer::NoMatch},
        {"/A./s line feed", "/A./s", false, true, "A\n", Answer::Match},
        {"a match after a line feed", ".*b", false, false, "a\nxb", Answer::Match},
        {"ABC caseless", "ABC", false, false, "xabcx", Answer::Match},
        {"ABC keep case", "ABC", true, false, "xabcx", Answer::NoMatch},
        {"aBc caseless", "aBc", false, false, "xABCx", Answer::Match},
        {"only ASCII letters fold", "\xC9", false, false, "\xE9", Answer::NoMatch},
        {"expression ends at NUL", "ab\0zz"sv, false, false, "xab", Answer::Match},
        {"NUL ends the slashed text", "/ab\0zz/i"sv, true, true, "AB", Answer::Match},
        {"empty expression", "//", false, true, "anything", Answer::Match},
        {"x* empty match", "x*", false, false, "yyy", Answer::Match},
        {"/x*/N only empty", "/x*/N", false, true, "yyy", Answer::NoMatch},
        {"/x*/N", "/x*/N", false, true, "yxy", Answer::Match},
        {"/b/A at 0 only", "/b/A", false, true, "ab", Answer::NoMatch},
        {"/a/A", "/a/A", false, true, "ab", Answer::Match},
        {"empty address", "a?", false, false, "", Answer::Match},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each row, so that no row is answered from what an earlier one compiled.
        pcre::PatternCache cache;
        EXPECT_STREQ(name_of(exec(cache, c.pattern, c.c, c.o, c.address)), name_of(c.answer));
    }
}

TEST(PcreCompile, StandardErrorsAndRefusalsInTheirOrder) {
    struct Case {
        const char* name;
        std::string expression;
        std::uint32_t options;
        std::string_view error;  // the standard error, or empty for a refusal
    };
    // These bytes alone exceed the largest program, 65535, before any op or count byte is added.
    const std::string too_large(65536, 'a');
    // Most rows combine two faults and show which one wins. The UTF-8 error comes before extended
    // and before a group, and ungreedy is refused before the text is scanned. Unsupported syntax,
    // even at the very end, comes before the size, and the size before a misplaced repeat. The
    // order matters to callers, since an error answers no match and a refusal does not.
    const Case cases[] = {
        {"nothing to repeat", "*a", 0, "nothing to repeat"},
        {"UTF-8", "a", pcre::UTF8, "this version of PCRE is not compiled with PCRE_UTF8 support"},
        {"UTF-8 before extended", "a", pcre::UTF8 | pcre::EXTENDED,
         "this version of PCRE is not compiled with PCRE_UTF8 support"},
        {"UTF-8 before a group", "(a", pcre::UTF8, "this version of PCRE is not compiled with PCRE_UTF8 support"},
        {"ungreedy before the scan", "*a", pcre::UNGREEDY, ""},
        {"a group before nothing to repeat", "*(a", 0, ""},
        {"an escape before too large", too_large + "\\", 0, ""},
        {"too large", too_large, 0, "regular expression too large"},
        {"too large before nothing to repeat", "*" + too_large, 0, "regular expression too large"},
        {"a lazy repeat after nothing to repeat", "*?", 0, "nothing to repeat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pcre::Compiled compiled = pcre::compile(c.expression, c.options);
        if (c.error.empty()) {
            EXPECT_TRUE(std::holds_alternative<pcre::Refusal>(compiled));
        } else {
            // get_if gives null for the other alternatives, so the ASSERT has to come before the
            // pointer is read. It also ends the whole test at the first such row.
            const auto* error = std::get_if<pcre::StandardError>(&compiled);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->text, c.error);
        }
    }
}

// The size of the stored program: two brackets of 3 bytes and an end byte around the items; a
// literal run takes an op and a count byte per 255 bytes plus its bytes, "." one byte, a
// repeat two.
TEST(PcreCompile, ProgramSizeAndItsLimit) {
    struct Case {
        const char* name;
        std::string expression;
        std::size_t size;
    };
    // For `ab*cd`, 7 fixed bytes, the run `a` with 3, the repeat `b*` with 2 and the run `cd` with
    // 4 make 16. The byte before a repeat leaves its run, so `abc?` is the run `ab` and then `c?`.
    // A run of 256 needs a second chunk: 257 + 3 = 260.
    const Case cases[] = {
        {"empty", "", 7},
        {"one byte", "a", 7 + 3},
        {"any", ".", 7 + 1},
        {"repeat of any", ".*", 7 + 2},
        {"run and a split-off repeat", "abc?", 7 + 4 + 2},
        {"two runs around a repeat", "ab*cd", 7 + 3 + 2 + 4},
        {"a run of 255", std::string(255, 'a'), 7 + 257},
        {"a run of 256", std::string(256, 'a'), 7 + 260},
        // 255 chunks: 7 + 65018 + 2 x 255 = 65535.
        {"the largest run", std::string(65018, 'a'), 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pcre::Compiled compiled = pcre::compile(c.expression, 0);
        const auto* program = std::get_if<pcre::Program>(&compiled);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->size, c.size);
    }
    // The 255th chunk still has room, as 254 x 255 + 249 = 65019. This adds exactly one byte and
    // reaches 65536, one above the limit.
    const pcre::Compiled one_more = pcre::compile(std::string(65019, 'a'), 0);
    const auto* error = std::get_if<pcre::StandardError>(&one_more);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, "regular expression too large");

    pcre::PatternCache cache;
    // The address contains the expression as plain text, yet the answer is no match, because an
    // expression that is too large gives an error and no program.
    EXPECT_EQ(exec(cache, std::string(65536, 'a'), false, false, std::string(70000, 'a')),
              Answer::NoMatch);
}

TEST(PcreReadExpression, OptionLetters) {
    struct Case {
        const char* name;
        std::string_view pattern;
        bool c;
        bool o;
        std::string_view text;
        std::uint32_t compile;
        std::uint32_t search;
    };
    // B, Z and N become search options, the other letters compile options. In the row with every
    // letter CASELESS comes from `i`, as `c` is set. A NUL shortens the text but not the letters:
    // `/a\0b/s` gives `a` and still DOTALL. Without a slash at the start and a later one, the
    // pattern is kept whole and no letters are read.
    const Case cases[] = {
        {"caseless by default", "abc", false, false, "abc", pcre::CASELESS, 0},
        {"C keeps case", "abc", true, false, "abc", 0, 0},
        {"no O", "/abc/i", true, false, "/abc/i", 0, 0},
        {"every letter", "/x/imsxAEXU8BZN", true, true, "x",
         pcre::CASELESS | pcre::MULTILINE | pcre::DOTALL | pcre::EXTENDED | pcre::ANCHORED | pcre::DOLLAR_ENDONLY |
             pcre::EXTRA | pcre::UNGREEDY | pcre::UTF8,
         pcre::NOTBOL | pcre::NOTEOL | pcre::NOTEMPTY},
        {"upper-case I is no letter", "/x/I", true, true, "x", 0, 0},
        {"one slash", "/", true, true, "/", 0, 0},
        {"not at the start", "a/b/i", true, true, "a/b/i", 0, 0},
        {"NUL after slashes", "/a\0b/s"sv, true, true, "a", pcre::DOTALL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pcre::Expression e = pcre::read_expression(c.pattern, c.c, c.o);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.compile_options, c.compile);
        EXPECT_EQ(e.search_options, c.search);
    }
}

TEST(PatternCache, KeptPerExpressionAndCompileOptions) {
    // One cache for the whole test: the expected counts add up from step to step, so the order of
    // the calls matters.
    pcre::PatternCache cache;
    EXPECT_EQ(exec(cache, "(a)", false, false, "a"), Answer::Refused);
    EXPECT_EQ(cache.compilations(), 1u);
    // The refusal is answered from the cache, for any address.
    EXPECT_EQ(exec(cache, "(a)", false, false, "b"), Answer::Refused);
    EXPECT_EQ(cache.compilations(), 1u);
    // The same expression and options written two ways share an entry; search letters are not
    // part of the key.
    EXPECT_EQ(exec(cache, "x", false, false, "X"), Answer::Match);
    // With `c` set, the letter i brings CASELESS back, so expression and compile options equal
    // those of the plain `x` above; N affects the search alone.
    EXPECT_EQ(exec(cache, "/x/iN", true, true, "X"), Answer::Match);
    EXPECT_EQ(cache.compilations(), 2u);
    // Other compile options are another entry.
    EXPECT_EQ(exec(cache, "x", true, false, "X"), Answer::NoMatch);
    EXPECT_EQ(cache.compilations(), 3u);
    // A standard error is kept as well: two addresses, but one more compilation.
    EXPECT_EQ(exec(cache, "*x", true, false, "x"), Answer::NoMatch);
    EXPECT_EQ(exec(cache, "*x", true, false, "*x"), Answer::NoMatch);
    EXPECT_EQ(cache.compilations(), 4u);
}

TEST(PcreSearch, CallsCountedExactly) {
    // ".*.*y" against "yaaa" (only position 0 is tried, as every match could start at a line's
    // start): the start 1, the first ".*" 5 counts, the second ".*" after them 1 + 2 + 3 + 4 + 5
    // counts, the last of which matches: 21 calls.
    const pcre::Compiled compiled = pcre::compile(".*.*y", 0);
    const auto* program = std::get_if<pcre::Program>(&compiled);
    ASSERT_NE(program, nullptr);
    pcre::SearchScratch scratch;
    // The last argument holds the call limit and then the depth limit. With 21 calls the search
    // just reaches its match, with 20 it is refused one call short, so the pair fixes the count
    // from both sides.
    EXPECT_EQ(pcre::search(*program, "yaaa", 0, scratch, {21, 200}), Answer::Match);
    EXPECT_EQ(pcre::search(*program, "yaaa", 0, scratch, {20, 200}), Answer::Refused);
}

TEST(PcreSearch, Limits) {
    // Shared by all calls below, so the last one meets the expression that the first one was
    // refused on.
    pcre::PatternCache cache;
    // About 10^15 calls at position 0: refused at the call limit.
    EXPECT_EQ(exec(cache, repeated(".*", 10) + "y", false, false, "y" + std::string(400, 'a')),
              Answer::Refused);
    // No "z" anywhere: no match without a call.
    EXPECT_EQ(exec(cache, ".*.*.*.*z", false, false, std::string(32000, 'a')), Answer::NoMatch);
    // The 199th repeat makes its calls at depth 200.
    EXPECT_EQ(exec(cache, repeated("a*", 198), false, false, "b"), Answer::Match);
    // Depth grows with the number of repeats, not with the text they take: `b` holds no `a`, every
    // repeat matches nothing, and each still goes one level deeper. `a?` counts like `a*`.
    EXPECT_EQ(exec(cache, repeated("a*", 199), false, false, "b"), Answer::Refused);
    EXPECT_EQ(exec(cache, repeated("a?", 199), false, false, "b"), Answer::Refused);
    // A refusal at search time belongs to the address: the expression itself is kept.
    EXPECT_EQ(exec(cache, repeated(".*", 10) + "y", false, false, "y"), Answer::Match);
}

// Searches whose every start position fails within the limit after some 10^5 to 10^6 calls:
// a plain search makes them all again at each position.
TEST(PcreSearch, FailedStatesAreNotSearchedAgain) {
    pcre::PatternCache cache;
    const std::string as(100, 'a');
    // `b` does occur in the address, so its absence cannot settle the answer early. It stands
    // alone after the line feed, where `.` would have to take it and leave none for the end of the
    // expression.
    EXPECT_EQ(exec(cache, ".a*a*a*a*b", false, false, as + "\nb"), Answer::NoMatch);
    // After the line feed `.` takes `b`, one `a*` takes `a` and the last `b` fits. The match is
    // found only after the starts in the first line have failed.
    EXPECT_EQ(exec(cache, ".a*a*a*a*b", false, false, as + "\nbab"), Answer::Match);
    // Both `x` and `y` occur, but the line feed between them breaks up the `xy` that the
    // expression needs.
    EXPECT_EQ(exec(cache, "a.*.*.*.*xy", false, false, as + "x\ny"), Answer::NoMatch);
    EXPECT_EQ(exec(cache, "a.*.*.*.*xy", false, false, as + "xy"), Answer::Match);
}
