#pragma once
// The receiver of the CSS parser: the CssSink interface with its 23 operations, and the codes
// they carry (construct numbers, signs, value types, operators, media and pseudo codes, and
// the ERROR_* codes of parse errors).
//
// The parser builds nothing itself: it reports each construct it recognises, in reading order,
// to one CssSink. The style engine's rule compiler turns the calls into rules; the CSS checker
// turns the errors into diagnostics and passes every call on to a rule compiler.
//
// Contract of every operation:
// - It answers a status: 0 or positive to go on; negative to stop, which the parser treats as
//   a failure of the construct being read (a rule, an at-rule, a declaration block, a
//   declaration, a value), exactly as if that construct had failed to parse. What a failure
//   does is said at each construct below; a failed rule or at-rule ends the whole sheet.
// - Text arguments are views of the parser's token text or of its own buffers: the bytes of
//   the text (the low 8 bits of each character of a wide text), at most 2048 of them. They
//   are valid only during the call; a receiver that keeps a text copies it.
// - Calls come from the thread that runs the parser, one at a time; the parser never calls
//   a receiver again from inside one of its operations.

#include <array>
#include <cstdint>
#include <string_view>

#include "css/syntax/names.hpp"

namespace quorbel::css {

// Construct numbers of CssSink::begin and CssSink::end.
inline constexpr std::uint32_t CONSTRUCT_IMPORT = 1;       // @import
inline constexpr std::uint32_t CONSTRUCT_MEDIA = 2;        // @media
inline constexpr std::uint32_t CONSTRUCT_MEDIA_BLOCK = 3;  // the { } block of @media
inline constexpr std::uint32_t CONSTRUCT_PAGE = 4;         // @page
inline constexpr std::uint32_t CONSTRUCT_FONT_FACE = 5;    // @font-face
inline constexpr std::uint32_t CONSTRUCT_RULE = 6;         // a rule: selectors and a block
inline constexpr std::uint32_t CONSTRUCT_SELECTORS = 7;    // the selector group of a rule
inline constexpr std::uint32_t CONSTRUCT_BLOCK = 8;        // a declaration block
inline constexpr std::uint32_t CONSTRUCT_SELECTOR = 9;     // one selector of the group
inline constexpr std::uint32_t CONSTRUCT_SIMPLE = 10;      // a simple selector
inline constexpr std::uint32_t CONSTRUCT_DECLARATION = 11; // one declaration
inline constexpr std::uint32_t CONSTRUCT_FUNCTION = 12;    // a function value (only ended)

// Signs of numbers and functions in values.
inline constexpr std::uint32_t SIGN_NONE = 1;
inline constexpr std::uint32_t SIGN_PLUS = 22;
inline constexpr std::uint32_t SIGN_MINUS = 23;

// Value types of CssSink::number, by the token kind of the number.
inline constexpr std::uint32_t VALUE_NUMBER = 1;      // Number
inline constexpr std::uint32_t VALUE_DIMENSION = 2;   // Dimension: a unit not in UNIT_NAMES
inline constexpr std::uint32_t VALUE_PERCENTAGE = 3;  // Percentage
inline constexpr std::uint32_t VALUE_EMS = 4;         // Ems
inline constexpr std::uint32_t VALUE_EXS = 5;         // Exs
inline constexpr std::uint32_t VALUE_LENGTH = 6;      // Length
inline constexpr std::uint32_t VALUE_ANGLE = 7;       // Angle
inline constexpr std::uint32_t VALUE_TIME = 8;        // Time
inline constexpr std::uint32_t VALUE_FREQUENCY = 9;   // Frequency

// Operators between values (CssSink::operator_token).
inline constexpr std::uint32_t OPERATOR_SLASH = 31;
inline constexpr std::uint32_t OPERATOR_COMMA = 32;

// Combinators between simple selectors (the descendant combinator makes no call).
inline constexpr std::uint32_t COMBINATOR_CHILD = 11;     // >
inline constexpr std::uint32_t COMBINATOR_ADJACENT = 12;  // +

// Attribute conditions: operators and value kinds.
inline constexpr std::uint32_t ATTRIBUTE_PRESENT = 1;   // [a]
inline constexpr std::uint32_t ATTRIBUTE_EQUALS = 2;    // [a=v]
inline constexpr std::uint32_t ATTRIBUTE_INCLUDES = 3;  // [a~=v], and the class of .v
inline constexpr std::uint32_t ATTRIBUTE_DASH = 4;      // [a|=v]
inline constexpr std::uint32_t ATTRIBUTE_VALUE_IDENT = 0;
inline constexpr std::uint32_t ATTRIBUTE_VALUE_STRING = 1;

// Media types; the code of a medium is its 1-based row, 0 for a name not in the table.
inline constexpr std::array<NamedCode, 10> MEDIA_TYPES = {{
    {"all", 1},      {"aural", 2}, {"braille", 3},    {"embossed", 4}, {"handheld", 5},
    {"print", 6},    {"projection", 7}, {"screen", 8}, {"tty", 9},      {"tv", 10},
}};
static_assert(text::is_sorted_ascii_folded(MEDIA_TYPES));

// Pseudo-classes (codes 1 to 7) and pseudo-elements (101 to 104); 0 for any other name.
inline constexpr std::array<NamedCode, 11> PSEUDO_NAMES = {{
    {"active", 5},      {"after", 104},       {"before", 103},     {"first-child", 1},
    {"first-letter", 102}, {"first-line", 101}, {"focus", 6},     {"hover", 4},
    {"lang", 7},        {"link", 2},          {"visited", 3},
}};
static_assert(text::is_sorted_ascii_folded(PSEUDO_NAMES));

// Parse errors reported through CssSink::error. For a token that starts no statement the
// error code is that token's kind (2 to 29) instead. 0x6B, 0x74 and 0x7E are not used.
inline constexpr std::uint32_t ERROR_CHARSET_WORD = 0x66;           // an @charset rule fails
inline constexpr std::uint32_t ERROR_IMPORT = 0x67;                 // an @import rule fails
inline constexpr std::uint32_t ERROR_MEDIA = 0x68;                  // an @media rule fails
inline constexpr std::uint32_t ERROR_FONT_FACE = 0x69;              // an @font-face rule fails
inline constexpr std::uint32_t ERROR_PAGE = 0x6A;                   // an @page rule fails
inline constexpr std::uint32_t ERROR_RULE = 0x6C;                   // a rule fails, after its cause
inline constexpr std::uint32_t ERROR_IMPORT_CONTENT = 0x6D;         // @import without a string or url()
inline constexpr std::uint32_t ERROR_IMPORT_MEDIA = 0x6E;           // a bad token in a media list
inline constexpr std::uint32_t ERROR_PAGE_PSEUDO = 0x6F;            // @page : without a name
inline constexpr std::uint32_t ERROR_PAGE_BLOCK = 0x70;             // @page without its { block
inline constexpr std::uint32_t ERROR_MEDIA_BODY = 0x71;             // a token in @media that starts no rule
inline constexpr std::uint32_t ERROR_FONT_FACE_BLOCK = 0x72;        // @font-face without its { block
inline constexpr std::uint32_t ERROR_DECLARATION_COLON = 0x73;      // a property name without :
inline constexpr std::uint32_t ERROR_VALUE_TERM = 0x75;             // a value term that cannot be read
inline constexpr std::uint32_t ERROR_VALUE_DELIMITER = 0x76;        // a delimiter not allowed in a value
inline constexpr std::uint32_t ERROR_DECLARATION_TAIL = 0x77;       // a bad tail after a value
inline constexpr std::uint32_t ERROR_VALUE_DEPTH = 0x78;            // functions nested 16 deep
inline constexpr std::uint32_t ERROR_CLOSE_PARENTHESIS = 0x79;      // a function not closed by )
inline constexpr std::uint32_t ERROR_FUNCTION_ARGUMENTS = 0x7A;     // the arguments of a function fail
inline constexpr std::uint32_t ERROR_DECLARATION_VALUE = 0x7B;      // a declaration's value fails
inline constexpr std::uint32_t ERROR_RGB_COMPONENT = 0x7C;          // a bad rgb() component
inline constexpr std::uint32_t ERROR_DECLARATION_START = 0x7D;      // a declaration not starting with a name
inline constexpr std::uint32_t ERROR_SELECTOR_HEAD = 0x7F;          // a token no selector starts with
inline constexpr std::uint32_t ERROR_SELECTOR_TOKEN = 0x80;         // an unexpected token in a selector
inline constexpr std::uint32_t ERROR_SELECTOR_NAME = 0x81;          // [ or : not followed by a name
inline constexpr std::uint32_t ERROR_PSEUDO_ARGUMENT = 0x82;        // a pseudo function's bad argument
inline constexpr std::uint32_t ERROR_ATTRIBUTE = 0x83;              // an unreadable attribute condition
inline constexpr std::uint32_t ERROR_DECLARATION_SEPARATOR = 0x84;  // a delimiter other than ; } after a declaration
inline constexpr std::uint32_t ERROR_AT_UNKNOWN = 0x85;             // an unknown at-rule not ended
inline constexpr std::uint32_t ERROR_CHARSET_STRING = 0x86;         // @charset without a string
inline constexpr std::uint32_t ERROR_CHARSET_SEMICOLON = 0x87;      // @charset's string without ;

// The receiver of the parser. The operations are in the order of the converter's table
// (slots 0 to 22); implementations keep that order. Every operation but page_pseudo must be
// implemented.
class CssSink {
public:
    virtual ~CssSink() = default;

    // 0. A parse error: an ERROR_* code, or the kind of a token that starts no statement
    // (which is then skipped). `line` and `column` (from 1) are those of the current token:
    // the token that failed, or the last token read when the text ended. Several errors can
    // follow one another for one cause (ERROR_SELECTOR_HEAD, then ERROR_RULE). Errors after
    // which the parser goes on: a token that starts no statement (its kind) and
    // ERROR_MEDIA_BODY, which skip the token; ERROR_VALUE_DELIMITER and the other value
    // errors, after which the declaration is dropped; ERROR_FUNCTION_ARGUMENTS and
    // ERROR_CLOSE_PARENTHESIS, after which the function is passed over to its `)`. A negative
    // answer to a skipped token's error ends the sheet (after ERROR_MEDIA for ERROR_MEDIA_BODY);
    // for every other error the construct is failing already and the answer changes nothing.
    virtual std::int32_t error(std::uint32_t code, std::uint32_t line, std::uint32_t column) = 0;
    // 1. A construct starts (CONSTRUCT_*; never CONSTRUCT_FUNCTION, which `function` opens).
    // Negative: that construct fails.
    virtual std::int32_t begin(std::uint32_t construct) = 0;
    // 2. The construct of that number ends. Constructs end innermost first, but a failed
    // construct is not ended (a dropped declaration gets no end(11); a failed rule and the
    // constructs around it get none). Negative: the construct fails; end(8) answering
    // negative fails the declaration block, hence its rule (ERROR_RULE), and ends the sheet.
    virtual std::int32_t end(std::uint32_t construct) = 0;
    // 3. The string of an @charset rule, which may come anywhere in the sheet. Negative: the
    // @charset rule fails (ERROR_CHARSET_WORD) and the sheet ends.
    virtual std::int32_t charset(std::string_view text) = 0;
    // 4. The address of an @import rule (a string or url()), after begin(1). Negative: the
    // @import fails (ERROR_IMPORT) and the sheet ends.
    virtual std::int32_t import(std::string_view address) = 0;
    // 5. One medium of an @import media list: its MEDIA_TYPES code (0 when unknown) and its
    // name. The list ends with end(1). Negative: as for import.
    virtual std::int32_t import_medium(std::uint32_t code, std::string_view name) = 0;
    // 6. One medium of an @media list, after begin(2); the list ends with begin(3). Negative:
    // the @media fails (ERROR_MEDIA) and the sheet ends.
    virtual std::int32_t media_medium(std::uint32_t code, std::string_view name) = 0;
    // 7. The page name (at most 255 bytes) and pseudo-page name of an @page rule, either
    // possibly empty; called after begin(4) only when one of them is present. Negative: the
    // @page fails (ERROR_PAGE) and the sheet ends. Receivers without a use answer 0.
    virtual std::int32_t page_pseudo(std::string_view page, std::string_view pseudo) {
        (void)page;
        (void)pseudo;
        return 0;
    }
    // 8. The element of a simple selector, right after begin(10): its name, or empty for `*`
    // and for a simple selector that starts with a condition. The conditions follow.
    // Negative (this and every selector operation below): the rule fails (ERROR_RULE) and the
    // sheet ends.
    virtual std::int32_t element(std::string_view name) = 0;
    // 9. An attribute condition: the name (at most 255 bytes), an ATTRIBUTE_* operator, the
    // value kind (ATTRIBUTE_VALUE_IDENT or _STRING) and the value (empty for [a]). `.x`
    // arrives as ("class", ATTRIBUTE_INCLUDES, ATTRIBUTE_VALUE_IDENT, "x").
    virtual std::int32_t attribute(std::string_view name, std::uint32_t op, std::uint32_t value_kind,
                                   std::string_view value) = 0;
    // 10. An id condition `#x`: the name.
    virtual std::int32_t id(std::string_view name) = 0;
    // 11. A pseudo-class or pseudo-element: its PSEUDO_NAMES code (0 when unknown), its name
    // and the argument of a pseudo function such as :lang(fr) (empty without one; the text of
    // a number argument is its unit).
    virtual std::int32_t pseudo(std::uint32_t code, std::string_view name, std::string_view argument) = 0;
    // 12. A combinator before the next simple selector: COMBINATOR_CHILD or
    // COMBINATOR_ADJACENT. Two simple selectors with no combinator call between them are
    // joined by the descendant combinator.
    virtual std::int32_t combinator(std::uint32_t kind) = 0;
    // 13. The property of a declaration, right after begin(11); its value operations follow,
    // then important when given, then end(11). A declaration that fails later is dropped
    // without end(11): the receiver sees the next begin(11) or end(8) instead. Negative (this
    // and every value operation below): the declaration is dropped and skipped up to its ;
    // or }; inside the arguments of a function, the function reports
    // ERROR_FUNCTION_ARGUMENTS and is passed over to its `)` instead.
    virtual std::int32_t property(std::string_view name) = 0;
    // 14. A number, percentage or dimension: the sign (SIGN_*), the value type (VALUE_*), the
    // unit code (UNIT_* or a code of UNIT_NAMES), the integer part, the fraction and its
    // digit count (1.25 is 1, 25, 2).
    virtual std::int32_t number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit,
                                std::uint32_t integer, std::uint32_t fraction, std::uint32_t fraction_digits) = 0;
    // 15. A colour from #rgb, #rrggbb or rgb(): red in bits 0-7, green 8-15, blue 16-23.
    virtual std::int32_t color(std::uint32_t rgb) = 0;
    // 16. A string value (its content).
    virtual std::int32_t string(std::string_view text) = 0;
    // 17. An identifier value.
    virtual std::int32_t ident(std::string_view text) = 0;
    // 18. A url() value (the address).
    virtual std::int32_t url(std::string_view text) = 0;
    // 19. A U+ value: its first and last code point.
    virtual std::int32_t unicode_range(std::uint32_t first, std::uint32_t last) = 0;
    // 20. A function value other than rgb() starts: its nesting depth (0 for a function at
    // the top of a value), the sign before it and its name. Its arguments follow as values;
    // end(12) always closes it, also after ERROR_FUNCTION_ARGUMENTS or
    // ERROR_CLOSE_PARENTHESIS.
    virtual std::int32_t function(std::uint32_t depth, std::uint32_t sign, std::string_view name) = 0;
    // 21. An operator between values: OPERATOR_COMMA or OPERATOR_SLASH.
    virtual std::int32_t operator_token(std::uint32_t op) = 0;
    // 22. `!important` after the value of the current declaration, before its end(11).
    virtual std::int32_t important() = 0;
};

// A receiver that takes every operation and does nothing: the base of a reader that wants a
// few of them (and, as it stands, a parse whose events are dropped).
class IgnoringSink : public CssSink {
public:
    std::int32_t error(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t begin(std::uint32_t) override { return 0; }
    std::int32_t end(std::uint32_t) override { return 0; }
    std::int32_t charset(std::string_view) override { return 0; }
    std::int32_t import(std::string_view) override { return 0; }
    std::int32_t import_medium(std::uint32_t, std::string_view) override { return 0; }
    std::int32_t media_medium(std::uint32_t, std::string_view) override { return 0; }
    std::int32_t element(std::string_view) override { return 0; }
    std::int32_t attribute(std::string_view, std::uint32_t, std::uint32_t, std::string_view) override { return 0; }
    std::int32_t id(std::string_view) override { return 0; }
    std::int32_t pseudo(std::uint32_t, std::string_view, std::string_view) override { return 0; }
    std::int32_t combinator(std::uint32_t) override { return 0; }
    std::int32_t property(std::string_view) override { return 0; }
    std::int32_t number(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) override {
        return 0;
    }
    std::int32_t color(std::uint32_t) override { return 0; }
    std::int32_t string(std::string_view) override { return 0; }
    std::int32_t ident(std::string_view) override { return 0; }
    std::int32_t url(std::string_view) override { return 0; }
    std::int32_t unicode_range(std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t function(std::uint32_t, std::uint32_t, std::string_view) override { return 0; }
    std::int32_t operator_token(std::uint32_t) override { return 0; }
    std::int32_t important() override { return 0; }
};

}  // namespace quorbel::css
