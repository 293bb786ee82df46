#pragma once
// The regular expressions of RE: link patterns: the small part of Perl-compatible expressions
// that documents use (literal bytes, "." and greedy "?" and "*" after a byte or "."), with the
// option letters of the /expression/letters form. Expressions are compiled once per document
// into a PatternCache and searched by bounded backtracking. Anything outside this part is
// refused, so that the document can go to the older engine; an expression that the full
// engine would reject with one of its compile errors is kept as that error and never matches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quorbel_format/bytes.hpp"

namespace quorbel::css::pcre {

// Compile options (bits of the cache key).
inline constexpr std::uint32_t CASELESS = 0x1;
inline constexpr std::uint32_t MULTILINE = 0x2;
inline constexpr std::uint32_t DOTALL = 0x4;
inline constexpr std::uint32_t EXTENDED = 0x8;
inline constexpr std::uint32_t ANCHORED = 0x10;
inline constexpr std::uint32_t DOLLAR_ENDONLY = 0x20;
inline constexpr std::uint32_t EXTRA = 0x40;
inline constexpr std::uint32_t UNGREEDY = 0x200;
inline constexpr std::uint32_t UTF8 = 0x800;
// Search options.
inline constexpr std::uint32_t NOTBOL = 0x80;
inline constexpr std::uint32_t NOTEOL = 0x100;
inline constexpr std::uint32_t NOTEMPTY = 0x400;

// The largest program, in bytes of its stored layout: an opening bracket (an op byte and a
// 16-bit link), the items, a closing bracket of the same form and an end byte. A literal run
// takes an op byte and a count byte per 255 bytes of it, plus the bytes; "." one byte; a
// repeat of a byte or of "." two bytes.
inline constexpr std::size_t MAX_PROGRAM_SIZE = 65535;

// The standard errors, texts of the compile errors of the full engine.
inline constexpr std::string_view NO_UTF8 = "this version of PCRE is not compiled with PCRE_UTF8 support";
inline constexpr std::string_view TOO_LARGE = "regular expression too large";
inline constexpr std::string_view NOTHING_TO_REPEAT = "nothing to repeat";

// What one search may spend: the calls of the matcher at one start position (one for the
// position, one per repetition count that a "*" or "?" tries), and the nesting depth of a
// call (1 at the start position, plus the repeats entered on the way to it). The call past
// `calls`, or a call at depth `depth`, ends the search as refused.
struct Limits {
    std::uint32_t calls = 10'000'000;
    std::uint32_t depth = 200;
};

enum class Answer : std::uint8_t { Match, NoMatch, Refused };

// An expression with the options it was written with.
struct Expression {
    std::string_view text;  // ends before the first NUL byte
    std::uint32_t compile_options = 0;
    std::uint32_t search_options = 0;
};

// Reads a link pattern's expression: caseless unless `keep_case`; with `slashed` a pattern
// written /expression/letters takes the text between the first and the last "/", and each
// letter after the last "/" adds an option (i m s x A E X U 8 compile, B Z N search; other
// bytes are ignored). The answer views `pattern`.
[[nodiscard]] Expression read_expression(std::string_view pattern, bool keep_case, bool slashed);

enum class ItemKind : std::uint8_t {
    Literal,    // the bytes [offset, offset + length) of Program::literals
    Any,        // one byte, not a line feed unless dotall
    StarByte,   // `byte` any number of times, as many as possible first
    QueryByte,  // `byte` once or not at all, once first
    StarAny,
    QueryAny,
};

struct Item {
    ItemKind kind = ItemKind::Literal;
    std::uint8_t byte = 0;     // of StarByte and QueryByte (folded when caseless)
    std::uint32_t offset = 0;  // of Literal
    std::uint32_t length = 0;  // of Literal
};

// A compiled expression and what the search knows of every match before it starts.
struct Program {
    std::vector<Item> items;
    std::string literals;  // bytes of the literal runs, folded to lower case when caseless
    std::uint32_t options = 0;
    std::size_t size = 0;  // bytes of the stored layout
    std::vector<std::uint32_t> repeat_items;  // the indices of the repeats, in order
    bool anchored = false;                      // only position 0 can start a match
    bool start_of_line = false;                 // a match starts at 0 or after a line feed
    std::optional<std::uint8_t> first_byte;     // every match starts with it
    std::optional<std::uint8_t> required_byte;  // every match holds it after its first byte
};

// An expression the full engine rejects: it never matches.
struct StandardError {
    std::string_view text;
};

// An expression outside the supported part.
struct Refusal {
    std::string_view reason;
};

using Compiled = std::variant<Program, StandardError, Refusal>;

[[nodiscard]] Compiled compile(std::string_view expression, std::uint32_t options);

// Working memory of searches, kept between them so that the search of a short address
// allocates nothing. What it holds belongs to the search under way.
struct SearchScratch {
    // A repeat being tried: the call into `row` at `position` reached the repeat item `item` at
    // `at` and tries its repetition counts, the next one ending at `at + left - 1`.
    struct Frame {
        std::uint32_t row = 0;
        std::uint32_t calls_before = 0;  // the count before the call into the row
        std::size_t position = 0;
        std::size_t item = 0;
        std::size_t at = 0;
        std::size_t end = 0;   // at + the most repetitions
        std::size_t left = 0;  // counts not yet tried
    };
    std::vector<Frame> frames;
    // The calls of failed states, by row and position (0: unknown); rows are placed in `cells`
    // when first written, at `row_at` (NONE until then).
    std::vector<std::uint32_t> cells;
    std::vector<std::uint32_t> row_at;
};

// Searches `address` for a match of `program`. Refused when the search meets its limits.
[[nodiscard]] Answer search(const Program& program, std::string_view address, std::uint32_t search_options,
                            SearchScratch& scratch, Limits limits = {});

// The compiled expressions of one document, by (expression bytes, compile options): programs,
// standard errors and refusals alike, kept as long as the cache. One user at a time.
class PatternCache {
public:
    // The entry of the expression, compiled on its first use. The reference stays valid as long
    // as the cache.
    [[nodiscard]] const Compiled& entry(std::string_view expression, std::uint32_t options);
    // How many expressions were compiled so far.
    [[nodiscard]] std::size_t compilations() const { return entries_.size(); }
    [[nodiscard]] SearchScratch& scratch() { return scratch_; }

private:
    struct Key {
        std::string expression;
        std::uint32_t options = 0;
    };
    struct KeyView {
        std::string_view expression;
        std::uint32_t options = 0;
    };
    struct KeyHash {
        using is_transparent = void;
        [[nodiscard]] std::size_t operator()(KeyView key) const;
        [[nodiscard]] std::size_t operator()(const Key& key) const {
            return (*this)(KeyView{key.expression, key.options});
        }
    };
    struct KeyEqual {
        using is_transparent = void;
        [[nodiscard]] static KeyView view(const Key& key) { return {key.expression, key.options}; }
        [[nodiscard]] static KeyView view(KeyView key) { return key; }
        template <class A, class B>
        [[nodiscard]] bool operator()(const A& a, const B& b) const {
            const KeyView x = view(a);
            const KeyView y = view(b);
            return x.options == y.options && x.expression == y.expression;
        }
    };

    std::unordered_map<Key, Compiled, KeyHash, KeyEqual> entries_;
    SearchScratch scratch_;
};

// Whether the link pattern `pattern` (the text after its option letters, with the C and O
// letters given) matches `address`: match or no match, or refused when the expression, or its
// search of this address, goes outside what is supported. A standard error answers no match
// for every address.
[[nodiscard]] Answer exec_cached(PatternCache& cache, quorbel_format::ByteView pattern, bool c_flag, bool o_flag,
                                 quorbel_format::ByteView address);

}  // namespace quorbel::css::pcre
