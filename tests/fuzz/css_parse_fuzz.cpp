// Any bytes as a style sheet and as a declaration list (FF FE texts read 16 bits wide): the
// parse ends without a fault, every error is placed at a line and column from 1, texts keep
// at most 2048 bytes and functions nest less than 16 deep.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css/syntax/parser.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

namespace {

// A receiver that keeps nothing and only checks what every call may be given.
class CheckingSink : public css::CssSink {
public:
    // The first argument is left unnamed because no rule is checked on it. Line and column are
    // unsigned, so the test refuses exactly the value 0.
    std::int32_t error(std::uint32_t, std::uint32_t line, std::uint32_t column) override {
        require(line >= 1 && column >= 1, "an error has a line and column from 1");
        return 0;
    }
    // The upper bound is exclusive here and inclusive in end(): a function is announced through
    // function(), which also carries its depth and name, but is closed through end() like the
    // other constructs. Both range tests lean on CONSTRUCT_IMPORT being the lowest constant and
    // CONSTRUCT_FUNCTION the highest.
    std::int32_t begin(std::uint32_t construct) override {
        require(construct >= css::CONSTRUCT_IMPORT && construct < css::CONSTRUCT_FUNCTION, "a construct begun");
        return 0;
    }
    std::int32_t end(std::uint32_t construct) override {
        require(construct >= css::CONSTRUCT_IMPORT && construct <= css::CONSTRUCT_FUNCTION, "a construct ended");
        return 0;
    }
    std::int32_t charset(std::string_view text) override { return text_ok(text); }
    std::int32_t import(std::string_view text) override { return text_ok(text); }
    std::int32_t import_medium(std::uint32_t code, std::string_view text) override {
        require(code <= 10, "a medium code");
        return text_ok(text);
    }
    std::int32_t media_medium(std::uint32_t code, std::string_view text) override {
        require(code <= 10, "a medium code");
        return text_ok(text);
    }
    // The page name has its own, tighter limit of 255 bytes, while the pseudo part falls under the
    // general text limit. Attribute names are held to the same 255.
    std::int32_t page_pseudo(std::string_view page, std::string_view pseudo) override {
        require(page.size() <= 255, "a page name of at most 255 bytes");
        return text_ok(pseudo);
    }
    std::int32_t element(std::string_view text) override { return text_ok(text); }
    std::int32_t attribute(std::string_view name, std::uint32_t op, std::uint32_t kind,
                           std::string_view value) override {
        require(name.size() <= 255, "an attribute name of at most 255 bytes");
        // The operator test is a range, so it relies on the ATTRIBUTE_ constants being numbered in
        // one run from PRESENT to DASH.
        require(op >= css::ATTRIBUTE_PRESENT && op <= css::ATTRIBUTE_DASH && kind <= 1, "an attribute condition");
        return text_ok(value);
    }
    std::int32_t id(std::string_view text) override { return text_ok(text); }
    std::int32_t pseudo(std::uint32_t, std::string_view name, std::string_view argument) override {
        (void)text_ok(name);
        return text_ok(argument);
    }
    std::int32_t combinator(std::uint32_t kind) override {
        require(kind == css::COMBINATOR_CHILD || kind == css::COMBINATOR_ADJACENT, "a combinator");
        return 0;
    }
    std::int32_t property(std::string_view text) override { return text_ok(text); }
    // The three unnamed numbers go unchecked. A digits count of 0 passes; only more than 10 is
    // refused.
    std::int32_t number(std::uint32_t sign, std::uint32_t type, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t digits) override {
        require(sign == css::SIGN_NONE || sign == css::SIGN_PLUS || sign == css::SIGN_MINUS, "a sign");
        require(type >= css::VALUE_NUMBER && type <= css::VALUE_FREQUENCY && digits <= 10, "a number");
        return 0;
    }
    std::int32_t color(std::uint32_t rgb) override {
        require(rgb <= 0xFFFFFF, "a colour of three bytes");
        return 0;
    }
    std::int32_t string(std::string_view text) override { return text_ok(text); }
    std::int32_t ident(std::string_view text) override { return text_ok(text); }
    std::int32_t url(std::string_view text) override { return text_ok(text); }
    // Six hexadecimal digits reach 0xFFFFFF, so values above the last Unicode code point 0x10FFFF
    // pass, and no order between first and last is demanded.
    std::int32_t unicode_range(std::uint32_t first, std::uint32_t last) override {
        require(first <= 0xFFFFFF && last <= 0xFFFFFF, "code points of at most 6 digits");
        return 0;
    }
    std::int32_t function(std::uint32_t depth, std::uint32_t, std::string_view name) override {
        // Depths 0 to 15 pass. The depth is unsigned, so a counter that dropped below zero would
        // wrap to a huge value and fail here as well.
        require(depth < 16, "functions nest less than 16 deep");
        return text_ok(name);
    }
    std::int32_t operator_token(std::uint32_t op) override {
        require(op == css::OPERATOR_COMMA || op == css::OPERATOR_SLASH, "an operator");
        return 0;
    }
    std::int32_t important() override { return 0; }

private:
    // Returns the 0 that the callbacks hand back to the parser, so they can check and answer in
    // one statement. A failed check leaves by exception and never reaches the return.
    static std::int32_t text_ok(std::string_view text) {
        require(text.size() <= css::TOKEN_TEXT_CAPACITY, "a text of at most 2048 bytes");
        return 0;
    }
};

}  // namespace

// Both parsers read the same bytes from the start. They can share the sink because it has no
// fields, so nothing of the first parse reaches the second.
void css_parse(quorbel_format::ByteView data) {
    CheckingSink sink;
    css::Parser sheet(data, sink);
    sheet.open();
    css::Parser list(data, sink);
    const std::int32_t answer = list.declarations();
    require(answer == 0 || answer == css::Parser::FAILED, "declarations answers 0 or FAILED");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(css_parse)
