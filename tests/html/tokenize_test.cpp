/*
 * Checks the legacy tokenizer and its character-reference decoders against tables of literal input
 * and typed-out results. Token lists are compared as printed text with one line per token, so a
 * failing case shows the whole reading at once. The main table serves twice: its expected text is
 * compared with the full token list, then filtered to give the expected result of the markup
 * reader. Further tests stop a reading early, run a page of many scripts, and put each input
 * through the text rule and the stricter attribute rule. The tests share no state and may run in
 * any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/tokenize.hpp"

namespace {

namespace html = quorbel::html;

// One line per token: `<name a="v" b="" />`, `</name>`, `text:...`, `raw:...`.
std::string print(const std::vector<html::LegacyToken>& tokens) {
    // The alternatives are tried in turn, and the last one is taken with std::get. A token of a
    // further kind would throw std::bad_variant_access there instead of being printed as raw text.
    std::string out;
    for (const html::LegacyToken& token : tokens) {
        if (const auto* start = std::get_if<html::StartTag>(&token)) {
            out += "<" + start->name;
            // Names and values are printed as they stand, quotes included: the page `<a x"y=1>`
            // reads as `<a x"y="1">`. A bare attribute prints as an empty value.
            for (const html::Attribute& a : start->attributes) out += " " + a.name + "=\"" + a.value + "\"";
            if (start->self_closing) out += " /";
            out += ">";
        } else if (const auto* end = std::get_if<html::EndTag>(&token)) {
            out += "</" + end->name + ">";
        } else if (const auto* text = std::get_if<html::Text>(&token)) {
            out += "text:" + text->text;
        } else {
            out += "raw:" + std::get<html::RawText>(token).text;
        }
        // The line end is written after an empty token too, so an empty style still shows a "raw:"
        // line, which differs from having no raw token. The markup filter in the Cases test cuts
        // the expected text at these line ends.
        out += "\n";
    }
    return out;
}

// Pages with a NUL are built with an explicit length, because a std::string made from the bare
// literal would end at the first NUL. Where '=' stands at the start of a name, follow `<p
// =x>text<b>`: the value x is dropped, the next character '>' is skipped, and reading goes on
// inside the tag, so `text<b` becomes a bare attribute and the second '>' closes the tag.
TEST(LegacyTokenize, Cases) {
    const struct {
        const char* name;
        std::string page;
        std::string tokens;
    } cases[] = {
        {"empty page", "", ""},
        {"text only", "plain", "text:plain\n"},
        {"names lower-cased, values keep their case", "<P CLASS=Intro>",
         "<p class=\"Intro\">\n"},
        {"self-closing flag", "<br/>", "<br />\n"},
        {"a slash belongs to an unquoted value", "<a href=x/>", "<a href=\"x/\">\n"},
        {"slash before a blank sets the flag", "<a href=x />", "<a href=\"x\" />\n"},
        {"bare attribute, '>' inside quotes", "<input disabled value='a>b'>",
         "<input disabled=\"\" value=\"a>b\">\n"},
        {"blanks around '='", "<td width = \"5\"\talign\n=\fleft>", "<td width=\"5\" align=\"left\">\n"},
        {"duplicates kept in order", "<a name=1 NAME=2 name>", "<a name=\"1\" name=\"2\" name=\"\">\n"},
        {"name runs to '='", "<a x\"y=1>", "<a x\"y=\"1\">\n"},
        {"vertical tab is no blank", "<a\vb=1>", "<a \vb=\"1\">\n"},
        {"tag-name characters", "<ns:my-tag1 a=b>", "<ns:my-tag1 a=\"b\">\n"},
        {"name ends at another character", "<p.x>", "<p .x=\"\">\n"},
        {"'=' where a name begins: value dropped, next character skipped", "<p =x y=1>", "<p y=\"1\">\n"},
        {"dropped value swallows the '>'", "<p =x>text<b>", "<p text<b=\"\">\n"},
        {"dropped quoted value then one character", "<p ='a'zq=1>", "<p q=\"1\">\n"},
        {"the skipped character may be more than one byte", "<p ='a'\xC3\xA9q=1>", "<p q=\"1\">\n"},
        {"unclosed quoted value runs to the end", "<a title=\"x>y", "<a title=\"x>y\">\n"},
        {"tag ended by the end of the text", "<a href=x", "<a href=\"x\">\n"},
        {"lone '<' is text", "a < b", "text:a < b\n"},
        {"'<' and a digit is text", "x<3", "text:x<3\n"},
        {"'<' at the very end is text", "a<", "text:a<\n"},
        {"DOCTYPE vanishes", "<!DOCTYPE html>x", "text:x\n"},
        {"XML declaration vanishes", "<?xml version=\"1.0\"?>x", "text:x\n"},
        {"comment", "<!-- a --> b", "text: b\n"},
        {"comment ends at the first '-->' from the fourth character", "a<!-->b-->c", "text:a\ntext:c\n"},
        {"'<!-->' alone does not end", "<!-->x", ""},
        {"unclosed comment drops the rest", "a<!-- b <p>", "text:a\n"},
        {"short '<!-' is a declaration", "a<!-", "text:a\n"},
        {"unclosed declaration drops the rest", "a<!DOCTYPE <p b", "text:a\n"},
        {"end tag with a blank dropped", "a</ p>b", "text:a\ntext:b\n"},
        {"empty end tag dropped", "a</>b", "text:a\ntext:b\n"},
        {"end tag keeps its name only", "</P class=x >", "</p>\n"},
        {"end tag attributes read over quotes", "</p title='>'>x", "</p>\ntext:x\n"},
        {"style raw text and its end tag", "<style>p{}</STYLE>", "<style>\nraw:p{}\n</style>\n"},
        {"empty style still gives raw text", "<style></style>", "<style>\nraw:\n</style>\n"},
        {"style raw text keeps references and tags", "<style>a&amp;<b></style >",
         "<style>\nraw:a&amp;<b>\n</style>\n"},
        {"style end found by prefix", "<style>x</styles>y", "<style>\nraw:x\n</styles>\ntext:y\n"},
        {"unclosed style runs to the end", "<style>p{}<p>x", "<style>\nraw:p{}<p>x\n"},
        {"script content dropped", "<script>if(a<b)</script>", "<script>\n</script>\n"},
        {"unclosed script drops the rest", "<script>x</scrip>y", "<script>\n"},
        {"self-closing script is not raw", "<script/><b>", "<script />\n<b>\n"},
        {"script end tag found case-blind", "<SCRIPT>x</sCrIpT>y", "<script>\n</script>\ntext:y\n"},
        {"text references decoded", "<p>a&amp;b&lt;", "<p>\ntext:a&b<\n"},
        {"attribute references decoded by the attribute rule", "<a title='a&amp;b&ampc'>",
         "<a title=\"a&b&ampc\">\n"},
        {"text between tags", "<b>x</b> y", "<b>\ntext:x\n</b>\ntext: y\n"},
        // A NUL is left out of text and values; in markup it is a character like another.
        {"NULs of text and values dropped", std::string("a\0b<p title=\"c\0d\" x=e\0f>\0<b>", 28),
         "text:ab\n<p title=\"cd\" x=\"ef\">\n<b>\n"},
        {"a NUL in a name", std::string("<p\0 t\0=1>", 9), std::string("<p \0=\"\" t\0=\"1\">\n", 16)},
        {"a NUL after '<' is text", std::string("<\0p>", 4), "text:<p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(print(html::tokenize(c.page)), c.tokens);
        // A reader of markup alone gets the start tags and raw texts of the same reading.
        std::string markup;
        // Each expected text that isn't empty must end in a line end. Without one, find would
        // return npos, adding 1 would wrap to 0, and the loop would start over without end. A text
        // token in the table must hold no line end either, as its second half would pass for
        // markup.
        for (std::size_t at = 0; at < c.tokens.size();) {
            const std::size_t end = c.tokens.find('\n', at) + 1;
            // The view includes the line end. For `<b>\ntext:x\n` the first cut runs from 0 to 4
            // and is kept whole; the second starts at 4 and is left out as text. End tags are left
            // out in the same way, while start tags and raw texts stay.
            const std::string_view line = std::string_view(c.tokens).substr(at, end - at);
            if (!line.starts_with("text:") && !line.starts_with("</")) markup += line;
            at = end;
        }
        std::vector<html::LegacyToken> tokens;
        // The callback receives a token it may change, so it moves the contents out instead of
        // copying them. Returning true asks for the next token.
        html::each_markup_token(c.page, [&tokens](html::LegacyToken& token) {
            tokens.push_back(std::move(token));
            return true;
        });
        EXPECT_EQ(print(tokens), markup);
    }
}

// A callback that returns false ends the reading, and the token it was just given is still kept.
// The style cases show that a start tag and the raw text behind it are handed over separately, so
// a reader can stop between them. The first case asks for 10 tokens and gets 3, because the page
// ends first and the comment gives no token.
TEST(LegacyTokenize, EachTokenStopsWhenAsked) {
    const struct {
        const char* name;
        std::string page;
        std::size_t wanted;
        std::string tokens;
    } cases[] = {
        {"all of them", "<a>b<!-- c --></a>", 10, "<a>\ntext:b\n</a>\n"},
        {"after a text", "<a>b</a>", 2, "<a>\ntext:b\n"},
        {"before the raw text of a style", "<style>x</style>", 1, "<style>\n"},
        {"after the raw text of a style", "<style>x</style>", 2, "<style>\nraw:x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<html::LegacyToken> tokens;
        html::each_token(c.page, [&](html::LegacyToken& token) {
            tokens.push_back(std::move(token));
            // The size is compared after the push: with 2 wanted, the first token gives 1 < 2 and
            // reading goes on, the second gives 2 < 2 and it stops.
            return tokens.size() < c.wanted;
        });
        EXPECT_EQ(print(tokens), c.tokens);
    }
}

TEST(LegacyTokenize, ManyRawElementsStayLinear) {
    // Every script searches its own end from where it starts: 20,000 of them read at once.
    std::string page;
    // Each script adds 18 bytes, which makes a page of 360,000 bytes. Its content x is dropped, so
    // a script gives two tokens, the start tag and the end tag, and 20,000 scripts give 40,000.
    // Only the count is asserted: a search that became quadratic would show as a slow test, not as
    // a failed one.
    for (int i = 0; i < 20000; ++i) page += "<script>x</script>";
    const auto tokens = html::tokenize(page);
    EXPECT_EQ(tokens.size(), 40000u);
}

// The text rule decodes the longest known start of a name, so `&ampx` becomes `&x`. The attribute
// rule needs the whole name to be known and leaves `&ampx` alone. It also reads at most 11 bytes
// after the '&': `#0000000065` has 11 and becomes A, one more zero makes 12 and the reference
// stays. Only the text rule joins two surrogates: D83D and DE00 give U+1F600 in text and two
// U+FFFD in a value.
TEST(LegacyDecode, TextAndAttributeRules) {
    // Some literals are split, as in "\xBD" "a", because a hex escape takes in every hex digit
    // that follows it and would swallow the letter.
    const struct {
        const char* name;
        std::string input;
        std::string text;       // by decode_entities
        std::string attribute;  // by decode_attribute
    } cases[] = {
        {"no reference", "plain", "plain", "plain"},
        {"numeric forms", "&#65;&#x42&#X43;", "ABC", "ABC"},
        {"U+0000 stays", "&#0;&#x0;&#00", "&#0;&#x0;&#00", "&#0;&#x0;&#00"},
        {"a lone surrogate is U+FFFD", "&#xD800;a&#56320;", "\xEF\xBF\xBD" "a\xEF\xBF\xBD",
         "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
        {"a pair of surrogates in text is its character", "&#xD83D;&#xDE00;|&#55357;&#56832x",
         "\xF0\x9F\x98\x80|\xF0\x9F\x98\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD&#56832x"},
        {"a high surrogate and no low one", "&#xD83D;&#x41;&#xD83D;&#xD83D;&#xDE00",
         "\xEF\xBF\xBD" "A\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xEF\xBF\xBD" "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF is U+FFFD", "&#x110000;&#4294967295", "\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"0x80-0x9F are windows-1252", "&#150;&#x80;&#X9f;&#146", "\xE2\x80\x93\xE2\x82\xAC\xC5\xB8\xE2\x80\x99",
         "\xE2\x80\x93\xE2\x82\xAC\xC5\xB8\xE2\x80\x99"},
        {"the five bytes windows-1252 leaves undefined are C1 controls", "&#129;&#x8D;&#143;&#x90;&#157;",
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"around 0x80-0x9F", "&#127;&#160;", "\x7F\xC2\xA0", "\x7F\xC2\xA0"},
        {"32-bit overflow stays", "&#99999999999;", "&#99999999999;", "&#99999999999;"},
        {"leading zeros; too long a name in a value", "&#000000000000065;", "A", "&#000000000000065;"},
        {"plus sign only in a value", "&#+65;", "&#+65;", "A"},
        {"hex plus sign only in a value", "&#x+41;", "&#x+41;", "A"},
        {"digits then other characters", "&#65x", "Ax", "&#65x"},
        {"no digits", "&#;&#x;&#", "&#;&#x;&#", "&#;&#x;&#"},
        {"named with and without ';'", "&amp;&amp", "&&", "&&"},
        {"named then a letter", "&ampx", "&x", "&ampx"},
        {"both rules at once", "a&amp;b&ampc", "a&b&c", "a&b&ampc"},
        {"longest known prefix", "&times3", "\xC3\x97" "3", "&times3"},
        {"longest name among many letters", "&thetasymabcdefgh", "\xCF\x91" "abcdefgh", "&thetasymabcdefgh"},
        {"accented letters", "&Auml;&Yacute;&Yuml;&thetasym;", "\xC3\x84\xC3\x9D\xC5\xB8\xCF\x91",
         "\xC3\x84\xC3\x9D\xC5\xB8\xCF\x91"},
        {"no such letter", "&Ygrave;", "&Ygrave;", "&Ygrave;"},
        {"letter case counts", "&AUML;", "&AUML;", "&AUML;"},
        {"apos is known", "&apos;", "'", "'"},
        {"lone ampersands", "a & b &", "a & b &", "a & b &"},
        {"value name ends at a no-break space", "&amp\xC2\xA0x", "&\xC2\xA0x", "&\xC2\xA0x"},
        {"value name ends at an ideographic space", "&lt\xE3\x80\x80", "<\xE3\x80\x80", "<\xE3\x80\x80"},
        {"value name ends at '&' and '<'", "&lt&gt<", "<><", "<><"},
        {"value name of 12 bytes", "&#00000000065", "A", "&#00000000065"},
        {"value name of 11 bytes", "&#0000000065", "A", "A"},
        {"text name is ASCII only", "&amp\xC3\xA9", "&\xC3\xA9", "&amp\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(html::decode_entities(c.input), c.text);
        EXPECT_EQ(html::decode_attribute(c.input), c.attribute);
    }
}

// The name is what stands between '&' and ';', and it must match as a whole: neither `ampx` nor
// `#65;` gives a character, unlike in running text. A number beyond U+10FFFF gives U+FFFD as long
// as it fits 32 bits, so 1114112 does and 4294967296 gives nothing.
TEST(LegacyDecode, EntityChar) {
    // Empty braces in the second column are an empty optional, meaning no character, and not the
    // character U+0000.
    const struct {
        const char* name;
        std::optional<char32_t> c;
    } cases[] = {
        {"amp", U'&'},       {"nbsp", 0xA0},      {"AElig", 0xC6},    {"oelig", 0x153},   {"Alpha", 0x391},
        {"thetasym", 0x3D1}, {"euro", 0x20AC},    {"apos", U'\''},    {"#65", U'A'},      {"#+65", U'A'},
        {"#x41", U'A'},      {"#X+41", U'A'},     {"#0", {}},          {"#x10FFFF", 0x10FFFF},
        {"#xD800", 0xFFFD},      {"#1114112", 0xFFFD},    {"#4294967296", {}}, {"#", {}},          {"#x", {}},
        {"#+", {}},          {"#-65", {}},        {"#65;", {}},       {"#6 5", {}},       {"#+x41", {}},
        {"AUML", {}},        {"Ygrave", {}},      {"", {}},           {"ampx", {}},
        {"#150", 0x2013},    {"#x+80", 0x20AC},   {"#x81", 0x81},     {"#159", 0x178},    {"#x9D", 0x9D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(html::entity_char(c.name), c.c);
    }
}

}  // namespace
