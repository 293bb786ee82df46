#pragma once
// A CssSink for tests that writes one line per call, so that a whole parse compares as one
// string:
//   error 0x7F 1 13        an ERROR_* code in hexadecimal (a token kind in decimal), line, column
//   begin 6 / end 6        construct numbers
//   charset "x"  import "a.css"  import_medium 6 "print"  media_medium 8 "screen"
//   page_pseudo "" "first"  element "div"  attribute "title" 3 1 "a b"  id "y"
//   pseudo 7 "lang" "fr"  combinator 11  property "color"
//   number 23 6 5 5 0 0    sign, value type, unit code, integer part, fraction, digits
//   color 255 128 0        red, green, blue
//   string "x"  ident "red"  url "x.css"  unicode_range 0x40 0x4F
//   function 0 1 "attr"  operator 32  important
// Texts are quoted; a quote, a backslash and bytes outside 0x20-0x7E are written \xNN.
//
// Every call answers 0, except the calls whose line equals `fail_on`, which answer -1 (to
// show what the parser does with a negative answer).

#include <cstdint>
#include <string>
#include <string_view>

#include "css/syntax/sink.hpp"

namespace quorbel::test {

// A text in double quotes, with a quote, a backslash and bytes outside 0x20-0x7E written \xNN.
std::string quoted(std::string_view text);

class CssRecorder : public css::CssSink {
public:
    std::string lines;    // every call, each line ended by '\n'
    std::string fail_on;  // a line whose call answers -1

    std::int32_t error(std::uint32_t code, std::uint32_t line, std::uint32_t column) override;
    std::int32_t begin(std::uint32_t construct) override;
    std::int32_t end(std::uint32_t construct) override;
    std::int32_t charset(std::string_view text) override;
    std::int32_t import(std::string_view address) override;
    std::int32_t import_medium(std::uint32_t code, std::string_view name) override;
    std::int32_t media_medium(std::uint32_t code, std::string_view name) override;
    std::int32_t page_pseudo(std::string_view page, std::string_view pseudo) override;
    std::int32_t element(std::string_view name) override;
    std::int32_t attribute(std::string_view name, std::uint32_t op, std::uint32_t value_kind,
                           std::string_view value) override;
    std::int32_t id(std::string_view name) override;
    std::int32_t pseudo(std::uint32_t code, std::string_view name, std::string_view argument) override;
    std::int32_t combinator(std::uint32_t kind) override;
    std::int32_t property(std::string_view name) override;
    std::int32_t number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit, std::uint32_t integer,
                        std::uint32_t fraction, std::uint32_t fraction_digits) override;
    std::int32_t color(std::uint32_t rgb) override;
    std::int32_t string(std::string_view text) override;
    std::int32_t ident(std::string_view text) override;
    std::int32_t url(std::string_view text) override;
    std::int32_t unicode_range(std::uint32_t first, std::uint32_t last) override;
    std::int32_t function(std::uint32_t depth, std::uint32_t sign, std::string_view name) override;
    std::int32_t operator_token(std::uint32_t op) override;
    std::int32_t important() override;

private:
    std::int32_t record(const std::string& line);
};

}  // namespace quorbel::test
