#pragma once
// The legacy engine's tokenizer: the decoded text of a page cut into a flat list of tokens
// (start tags, end tags, text, the raw text of style elements), and the two rules that decode
// character and entity references, one for text and a stricter one for attribute values.
//
// Nothing here fails: malformed markup is read by fixed rules (a lone '<' is text, an unclosed
// comment, declaration or quoted value swallows the rest of the page) and a reference that is
// not known stays as written. The input is UTF-8; only ASCII characters are markup, others
// only ever belong to text, names or values. Every function is linear in its input.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorbel::html {

// One attribute of a start tag: its name ASCII lower-cased, its value with references
// decoded by the attribute rule and NULs left out (empty for a bare attribute), and where the
// value is written in the text (after its opening quote; where the name ends for a bare
// attribute), so that a reader can find it there without searching.
struct Attribute {
    std::string name;
    std::string value;
    std::size_t value_at = 0;
    friend bool operator==(const Attribute&, const Attribute&) = default;
};

// '<', a name, attributes, '>': the name ASCII lower-cased; the attributes in document order,
// duplicates kept; whether a '/' stood among the attributes.
struct StartTag {
    std::string name;
    std::vector<Attribute> attributes;
    bool self_closing = false;
    friend bool operator==(const StartTag&, const StartTag&) = default;
};

// "</", a name, anything up to '>': only the name, ASCII lower-cased.
struct EndTag {
    std::string name;
    friend bool operator==(const EndTag&, const EndTag&) = default;
};

// The characters between markup, references decoded by the text rule, NULs left out; never
// empty.
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};

// The content of a style element, verbatim; may be empty.
struct RawText {
    std::string text;
    friend bool operator==(const RawText&, const RawText&) = default;
};

using LegacyToken = std::variant<StartTag, EndTag, Text, RawText>;

// The tokens of a page's text, in order; an empty text gives none.
//
// At each '<': "<!--" starts a comment that ends after the first "-->" found from the fourth
// character after the '<' on; "<!" and "<?" skip up to and including the next '>'; "</" or '<'
// and an ASCII letter start a tag; any other '<' is text. A comment or declaration without its
// end drops the rest of the page. A tag whose name is empty ('</>', '</ p>') is dropped. A
// start tag "style" or "script" without the self-closing flag switches to raw mode: the rest is
// searched, ASCII case ignored, for "</" and the name; a style's content up to there becomes a
// RawText token (even when empty), a script's is dropped; without a match, a style's raw text
// runs to the end and a script's content is dropped.
[[nodiscard]] std::vector<LegacyToken> tokenize(std::string_view text);

// Receives each token in turn and may take its contents; answers false to end the reading.
using TokenSink = std::function<bool(LegacyToken&)>;

// The tokens of `text` as tokenize gives them, one at a time and without a list.
void each_token(std::string_view text, const TokenSink& sink);

// The start tags and the style elements' raw texts of `text`, as `each_token` gives them, for a
// reader of markup alone: no text is decoded and no end tag made.
void each_markup_token(std::string_view text, const TokenSink& sink);

// The text with its references decoded by the text rule: "&#" and decimal digits or "&#x" and
// hexadecimal digits (no sign) give their character when the number fits 32 bits and is not 0
// (which stays as written): 0x80 to 0x9F give the windows-1252 characters of those bytes (the
// five it leaves undefined the C1 controls of their value), a number past U+10FFFF gives
// U+FFFD, and so does a surrogate, except a high one directly followed by a reference to a low
// one: the two give the character of the pair. Otherwise '&' and up to 12 ASCII letters and digits, of which the longest known
// leading part is the reference ("&times3" gives U+00D7 and "3").
// A ';' right after a reference is consumed; a reference that is not known leaves its '&' as
// text. A text without '&' comes back unchanged.
[[nodiscard]] std::string decode_entities(std::string_view text);

// The attribute value with its references decoded by the attribute rule: the name runs from
// after the '&' to the first Unicode white space (U+00A0 included), '&', ';', '<' or the end;
// a name of at most 11 bytes that entity_char knows is replaced with a terminating ';';
// otherwise the '&' stays. So "&ampx" stays in a value.
[[nodiscard]] std::string decode_attribute(std::string_view value);

// The character of a reference name (what follows '&', without the ';'): "#" and decimal
// digits, or "#x"/"#X" and hexadecimal digits, each with an optional '+' before the digits,
// when the number fits 32 bits and is not 0, read as the text rule reads it (0x80 to 0x9F as
// windows-1252, a surrogate or a number past U+10FFFF as U+FFFD); else one of the 252 entity
// names of HTML 4.01 or "apos", letter case counting. None for anything else.
[[nodiscard]] std::optional<char32_t> entity_char(std::string_view name);

}  // namespace quorbel::html
