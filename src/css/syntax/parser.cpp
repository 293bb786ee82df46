// The CSS grammar of Parser: statements, rules and selectors, at-rules, declaration blocks
// and values, reported to the CssSink.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "css/syntax/parser.hpp"
#include "lex.hpp"
#include "text.hpp"

namespace quorbel::css {

namespace {

constexpr std::size_t MAX_VALUE_DEPTH = 16;
// The most bytes kept of an attribute name or an @page name.
constexpr std::size_t MAX_SHORT_NAME = 255;

bool is_blank_kind(TokenKind kind) {
    return kind == TokenKind::Whitespace || kind == TokenKind::Cdo || kind == TokenKind::Cdc;
}

// Ident, Hash, or one of the delimiters * . : [
bool starts_rule(const Token& t) {
    return t.kind == TokenKind::Ident || t.kind == TokenKind::Hash || t.is_delimiter('*') || t.is_delimiter('.') ||
           t.is_delimiter(':') || t.is_delimiter('[');
}

// The delimiters that end a simple selector: + , > {
bool ends_simple_selector(const Token& t) {
    return t.is_delimiter('+') || t.is_delimiter(',') || t.is_delimiter('>') || t.is_delimiter('{');
}

bool starts_condition(const Token& t) {
    return t.kind == TokenKind::Hash || t.is_delimiter('.') || t.is_delimiter(':') || t.is_delimiter('[');
}

bool ends_value(const Token& t) {
    return t.is_delimiter(')') || t.is_delimiter(';') || t.is_delimiter('}') || t.kind == TokenKind::ImportantSym;
}

bool ends_declaration(const Token& t) { return t.is_delimiter(';') || t.is_delimiter('}'); }

std::uint32_t value_type(TokenKind kind) {
    switch (kind) {
    case TokenKind::Number: return VALUE_NUMBER;
    case TokenKind::Dimension: return VALUE_DIMENSION;
    case TokenKind::Percentage: return VALUE_PERCENTAGE;
    case TokenKind::Ems: return VALUE_EMS;
    case TokenKind::Exs: return VALUE_EXS;
    case TokenKind::Length: return VALUE_LENGTH;
    case TokenKind::Angle: return VALUE_ANGLE;
    case TokenKind::Time: return VALUE_TIME;
    default: return VALUE_FREQUENCY;
    }
}

// The colour of a hash value: 3 or 6 hexadecimal digits, each digit d of the short form
// giving d × 17. Answers false for any other name.
bool hash_colour(const Token& t, std::uint32_t& rgb) {
    const std::string_view name = t.text();
    if (t.full_length != name.size() || (name.size() != 3 && name.size() != 6)) return false;
    std::uint32_t digits[6] = {};
    for (std::size_t i = 0; i < name.size(); ++i) {
        const int d = lex::hex_digit(static_cast<unsigned char>(name[i]));
        if (d < 0) return false;
        digits[i] = static_cast<std::uint32_t>(d);
    }
    std::uint32_t parts[3];
    for (std::size_t i = 0; i < 3; ++i)
        parts[i] = name.size() == 3 ? digits[i] * 17 : digits[2 * i] * 16 + digits[2 * i + 1];
    rgb = parts[0] | (parts[1] << 8) | (parts[2] << 16);
    return true;
}

}  // namespace

std::int32_t Parser::report(std::uint32_t code) { return sink_.error(code, token_.line, token_.column); }

// From the current token on, skips blanks; false when the text ends first.
bool Parser::skip_blanks() {
    while (is_blank_kind(token_.kind)) {
        if (token_.kind == TokenKind::Whitespace) skip_blank_run();
        if (!next_token()) return false;
    }
    return true;
}

void Parser::open() {
    bool more = next_token();
    while (more) {
        if (is_blank_kind(token_.kind)) {
            more = next_token();
        } else if (token_.is_delimiter('-')) {
            // A stray `-` is passed over with a directly following `-` and a `>` after it.
            more = next_token();
            if (more && token_.is_delimiter('-')) {
                more = next_token();
                if (more && token_.is_delimiter('>')) more = next_token();
            }
        } else {
            if (!statement()) return;
            more = next_token();
        }
    }
}

// One statement from the current token; false ends the sheet.
bool Parser::statement() {
    if (starts_rule(token_)) return rule();
    switch (token_.kind) {
    case TokenKind::ImportSym: return import_rule();
    case TokenKind::MediaSym: return media_rule();
    case TokenKind::PageSym:
        if (page_rule()) return true;
        report(ERROR_PAGE);
        return false;
    case TokenKind::FontFaceSym:
        if (font_face_rule()) return true;
        report(ERROR_FONT_FACE);
        return false;
    case TokenKind::CharsetSym: return charset_rule();
    case TokenKind::AtKeyword:
        if (skip_at_rule()) return true;
        report(ERROR_AT_UNKNOWN);
        return false;
    default: break;
    }
    if (token_.is_delimiter('<')) {
        // An HTML tag left in a sheet, such as </style>: passed over through its `>`.
        while (next_token()) {
            if (token_.is_delimiter('>')) return true;
        }
        return true;
    }
    return report(kind_number(token_.kind)) >= 0;
}

bool Parser::rule() {
    if (rule_parts()) return true;
    report(ERROR_RULE);
    return false;
}

bool Parser::rule_parts() {
    if (sink_.begin(CONSTRUCT_RULE) < 0 || sink_.begin(CONSTRUCT_SELECTORS) < 0) return false;
    for (;;) {
        if (!selector()) return false;
        if (token_.is_delimiter('{')) break;
        // After `,`: the next selector, or the block when `{` comes first.
        if (!next_significant()) return false;
        if (token_.is_delimiter('{')) break;
    }
    if (sink_.end(CONSTRUCT_SELECTORS) < 0) return false;
    if (declarations() < 0) return false;
    return sink_.end(CONSTRUCT_RULE) >= 0;
}

// A selector from its first token; it ends on the current token `,` or `{`.
bool Parser::selector() {
    if (sink_.begin(CONSTRUCT_SELECTOR) < 0) return false;
    for (;;) {
        if (!simple_selector()) return false;
        if (token_.is_delimiter(',') || token_.is_delimiter('{')) return sink_.end(CONSTRUCT_SELECTOR) >= 0;
        if (token_.is_delimiter('+') || token_.is_delimiter('>')) {
            const std::uint32_t kind = token_.is_delimiter('>') ? COMBINATOR_CHILD : COMBINATOR_ADJACENT;
            if (sink_.combinator(kind) < 0) return false;
            if (!next_significant()) return false;
        }
        // Otherwise the current token starts the next simple selector: the descendant
        // combinator, which makes no call.
    }
}

// A simple selector from its first token. It ends with the current token being the first one
// after it (after its blanks).
bool Parser::simple_selector() {
    const bool named = token_.kind == TokenKind::Ident || token_.is_delimiter('*');
    if (!named && !starts_condition(token_)) {
        report(ERROR_SELECTOR_HEAD);
        return false;
    }
    if (sink_.begin(CONSTRUCT_SIMPLE) < 0) return false;
    if (sink_.element(token_.kind == TokenKind::Ident ? token_.text() : std::string_view()) < 0) return false;

    bool conditions = !named;
    if (named) {
        // The token after the element, blanks not skipped (a `;` there is passed over).
        do {
            if (!next_token()) return false;
        } while (token_.is_delimiter(';'));
        if (token_.kind == TokenKind::Whitespace) {
            if (!skip_blanks()) return false;
        } else if (starts_condition(token_)) {
            conditions = true;
        } else if (token_.kind == TokenKind::Number && first_char_ == '.' && !wide_) {
            // `p.5`: in a text of one byte per character the digits are read again as the
            // class name after the `.`.
            restore(first_);
            (void)read_char();
            token_.kind = TokenKind::Delimiter;
            token_.delimiter = '.';
            conditions = true;
        } else if (!ends_simple_selector(token_)) {
            report(ERROR_SELECTOR_TOKEN);
            return false;
        }
    }
    while (conditions) {
        if (!condition()) return false;
        if (!next_token()) return false;
        if (token_.kind == TokenKind::Whitespace) {
            if (!skip_blanks()) return false;
            conditions = false;
        } else if (ends_simple_selector(token_)) {
            conditions = false;
        }
    }
    return sink_.end(CONSTRUCT_SIMPLE) >= 0;
}

// `.` and the name directly after it, read as a name even when it starts with a digit.
bool Parser::class_condition() {
    token_.length = 0;
    token_.full_length = 0;
    read_name();
    return sink_.attribute("class", ATTRIBUTE_INCLUDES, ATTRIBUTE_VALUE_IDENT, token_.text()) >= 0;
}

// One condition from its first token, which stays the current token when it is one token.
bool Parser::condition() {
    if (token_.kind == TokenKind::Hash) return sink_.id(token_.text()) >= 0;
    if (token_.is_delimiter('.')) return class_condition();
    if (token_.is_delimiter(':')) {
        if (!next_significant()) return false;
        if (token_.kind == TokenKind::Ident)
            return sink_.pseudo(code_of(PSEUDO_NAMES, token_.text(), 0), token_.text(), {}) >= 0;
        if (token_.kind != TokenKind::Function) {
            report(ERROR_SELECTOR_NAME);
            return false;
        }
        saved_name_.assign(token_.text());
        if (!next_significant()) return false;
        if (token_.kind != TokenKind::Ident && !is_number_kind(token_.kind)) {
            report(ERROR_PSEUDO_ARGUMENT);
            return false;
        }
        const std::string_view name = saved_name_.view();
        if (sink_.pseudo(code_of(PSEUDO_NAMES, name, 0), name, token_.text()) < 0) return false;
        if (!next_significant()) return false;
        if (token_.is_delimiter(')')) return true;
        report(ERROR_CLOSE_PARENTHESIS);
        return false;
    }
    if (token_.is_delimiter('[')) {
        if (!next_token()) return false;
        if (token_.kind != TokenKind::Ident) {
            report(ERROR_SELECTOR_NAME);
            return false;
        }
        saved_name_.assign(token_.text(), MAX_SHORT_NAME);
        if (!next_significant()) return false;
        if (token_.is_delimiter(']'))
            return sink_.attribute(saved_name_.view(), ATTRIBUTE_PRESENT, ATTRIBUTE_VALUE_IDENT, {}) >= 0;
        std::uint32_t op = 0;
        if (token_.is_delimiter('='))
            op = ATTRIBUTE_EQUALS;
        else if (token_.kind == TokenKind::Includes)
            op = ATTRIBUTE_INCLUDES;
        else if (token_.kind == TokenKind::DashMatch)
            op = ATTRIBUTE_DASH;
        if (op == 0) {
            report(ERROR_ATTRIBUTE);
            return false;
        }
        if (!next_significant()) return false;
        std::uint32_t value_kind = 0;
        if (token_.kind == TokenKind::Ident) {
            value_kind = ATTRIBUTE_VALUE_IDENT;
        } else if (token_.kind == TokenKind::String) {
            value_kind = ATTRIBUTE_VALUE_STRING;
        } else {
            report(ERROR_ATTRIBUTE);
            return false;
        }
        saved_value_.assign(token_.text());
        if (!next_significant()) return false;
        if (!token_.is_delimiter(']')) {
            report(ERROR_ATTRIBUTE);
            return false;
        }
        return sink_.attribute(saved_name_.view(), op, value_kind, saved_value_.view()) >= 0;
    }
    report(ERROR_SELECTOR_TOKEN);
    return false;
}

bool Parser::import_rule() {
    const bool done = [&] {
        if (sink_.begin(CONSTRUCT_IMPORT) < 0 || !next_significant()) return false;
        if (token_.kind != TokenKind::String && token_.kind != TokenKind::Uri) {
            report(ERROR_IMPORT_CONTENT);
            return false;
        }
        if (sink_.import(token_.text()) < 0) return false;
        for (;;) {
            if (!next_significant()) return false;
            if (token_.kind == TokenKind::Ident) {
                if (sink_.import_medium(code_of(MEDIA_TYPES, token_.text(), 0), token_.text()) < 0) return false;
            } else if (token_.is_delimiter(';')) {
                return sink_.end(CONSTRUCT_IMPORT) >= 0;
            } else if (!token_.is_delimiter(',')) {
                report(ERROR_IMPORT_MEDIA);
                return false;
            }
        }
    }();
    if (!done) report(ERROR_IMPORT);
    return done;
}

bool Parser::media_rule() {
    const bool done = [&] {
        if (sink_.begin(CONSTRUCT_MEDIA) < 0) return false;
        for (;;) {
            if (!next_significant()) {
                report(ERROR_IMPORT_MEDIA);
                return false;
            }
            if (token_.kind == TokenKind::Ident) {
                if (sink_.media_medium(code_of(MEDIA_TYPES, token_.text(), 0), token_.text()) < 0) return false;
            } else if (token_.is_delimiter('{')) {
                break;
            } else if (!token_.is_delimiter(',')) {
                report(ERROR_IMPORT_MEDIA);
                return false;
            }
        }
        if (sink_.begin(CONSTRUCT_MEDIA_BLOCK) < 0) return false;
        for (;;) {
            if (!next_significant()) return false;
            if (token_.is_delimiter('}'))
                return sink_.end(CONSTRUCT_MEDIA_BLOCK) >= 0 && sink_.end(CONSTRUCT_MEDIA) >= 0;
            if (starts_rule(token_)) {
                if (!rule()) return false;
            } else if (token_.kind == TokenKind::PageSym) {
                if (!page_rule()) {
                    report(ERROR_PAGE);
                    return false;
                }
            } else if (token_.kind == TokenKind::FontFaceSym) {
                if (!font_face_rule()) {
                    report(ERROR_FONT_FACE);
                    return false;
                }
            } else if (token_.kind == TokenKind::AtKeyword) {
                if (!skip_at_rule()) {
                    report(ERROR_AT_UNKNOWN);
                    return false;
                }
            } else if (report(ERROR_MEDIA_BODY) < 0) {
                return false;
            }
        }
    }();
    if (!done) report(ERROR_MEDIA);
    return done;
}

bool Parser::page_rule() {
    if (sink_.begin(CONSTRUCT_PAGE) < 0 || !next_significant()) return false;
    saved_name_.length = 0;
    const bool named = token_.kind == TokenKind::Ident;
    if (named) {
        saved_name_.assign(token_.text(), MAX_SHORT_NAME);
        if (!next_token()) return false;
    }
    if (token_.is_delimiter(':')) {
        if (!next_token()) return false;
        if (token_.kind != TokenKind::Ident) {
            report(ERROR_PAGE_PSEUDO);
            return false;
        }
        if (sink_.page_pseudo(saved_name_.view(), token_.text()) < 0) return false;
        if (!next_token()) return false;
    } else if (named) {
        if (sink_.page_pseudo(saved_name_.view(), {}) < 0) return false;
    }
    if (!skip_blanks()) return false;
    if (!token_.is_delimiter('{')) {
        report(ERROR_PAGE_BLOCK);
        return false;
    }
    if (declarations() < 0) return false;
    return sink_.end(CONSTRUCT_PAGE) >= 0;
}

bool Parser::font_face_rule() {
    if (sink_.begin(CONSTRUCT_FONT_FACE) < 0 || !next_significant()) return false;
    if (!token_.is_delimiter('{')) {
        report(ERROR_FONT_FACE_BLOCK);
        return false;
    }
    if (declarations() < 0) return false;
    return sink_.end(CONSTRUCT_FONT_FACE) >= 0;
}

bool Parser::charset_rule() {
    const bool done = [&] {
        if (!next_significant()) return false;
        if (token_.kind != TokenKind::String) {
            report(ERROR_CHARSET_STRING);
            return false;
        }
        if (sink_.charset(token_.text()) < 0 || !next_significant()) return false;
        if (token_.is_delimiter(';')) return true;
        report(ERROR_CHARSET_SEMICOLON);
        return false;
    }();
    if (!done) report(ERROR_CHARSET_WORD);
    return done;
}

// An unknown at-rule: passed over up to its `;`, or through its block with the nested braces
// counted. False when the text ends first.
bool Parser::skip_at_rule() {
    for (;;) {
        if (!next_token()) return false;
        if (token_.is_delimiter(';')) return true;
        if (token_.is_delimiter('{')) break;
    }
    for (std::size_t depth = 1; depth > 0;) {
        if (!next_token()) return false;
        if (token_.is_delimiter('{'))
            ++depth;
        else if (token_.is_delimiter('}'))
            --depth;
    }
    return true;
}

std::int32_t Parser::declarations() {
    if (sink_.begin(CONSTRUCT_BLOCK) < 0) return FAILED;
    bool more = next_significant();
    while (more) {
        if (token_.is_delimiter('}')) break;
        if (token_.is_delimiter(';')) {
            more = next_significant();
            continue;
        }
        const std::uint32_t failure = declaration();
        if (failure != 0) {
            // A bad declaration is dropped up to its `;` or `}`; its error is reported only
            // when the text ends first.
            while (!ended_ && !ends_declaration(token_)) (void)next_token();
            if (ended_) {
                report(failure);
                more = false;
            }
        } else if (ended_) {
            more = false;
        } else if (!ends_declaration(token_)) {
            report(ERROR_DECLARATION_SEPARATOR);
            return FAILED;
        }
    }
    return sink_.end(CONSTRUCT_BLOCK) < 0 ? FAILED : 0;
}

// One declaration from its first token. Answers 0 when it was reported whole (the current
// token is then what follows it), else the error code of the step that failed (the current
// token is where it failed).
std::uint32_t Parser::declaration() {
    if (token_.kind != TokenKind::Ident) return ERROR_DECLARATION_START;
    if (sink_.begin(CONSTRUCT_DECLARATION) < 0 || sink_.property(token_.text()) < 0) return ERROR_DECLARATION_START;
    if (!next_significant() || !token_.is_delimiter(':')) return ERROR_DECLARATION_COLON;
    if (!value(0)) return ERROR_DECLARATION_VALUE;
    if (!ended_ && token_.kind == TokenKind::ImportantSym) {
        if (next_significant() && !ends_declaration(token_)) return ERROR_DECLARATION_TAIL;
        if (sink_.important() < 0) return ERROR_DECLARATION_TAIL;
    }
    if (sink_.end(CONSTRUCT_DECLARATION) < 0) return ERROR_DECLARATION_TAIL;
    return 0;
}

// A value at a nesting depth: terms up to `)`, `;`, `}`, `!important` or the end of the text,
// which stay the current token. False when a term failed.
bool Parser::value(std::uint32_t depth) {
    if (depth >= MAX_VALUE_DEPTH) {
        report(ERROR_VALUE_DEPTH);
        return false;
    }
    if (!next_significant()) return true;
    std::uint32_t sign = SIGN_NONE;
    for (;;) {
        if (ends_value(token_)) return true;
        std::uint32_t next_sign = SIGN_NONE;
        if (token_.kind == TokenKind::Delimiter) {
            std::int32_t status = 0;
            switch (token_.delimiter) {
            case ',': status = sink_.operator_token(OPERATOR_COMMA); break;
            case '/': status = sink_.operator_token(OPERATOR_SLASH); break;
            case '+': next_sign = SIGN_PLUS; break;
            case '-': next_sign = SIGN_MINUS; break;
            default: report(ERROR_VALUE_DELIMITER); return false;
            }
            if (status < 0) return false;
        } else if (!term(depth, sign)) {
            return false;
        }
        sign = next_sign;
        if (sign == SIGN_NONE) {
            if (!next_significant()) return true;
        } else {
            // A sign holds for the token right after it only; a blank there drops it.
            if (!next_token()) return true;
            if (is_blank_kind(token_.kind)) {
                sign = SIGN_NONE;
                if (!skip_blanks()) return true;
            }
        }
    }
}

bool Parser::term(std::uint32_t depth, std::uint32_t sign) {
    const Token& t = token_;
    switch (t.kind) {
    case TokenKind::String: return sink_.string(t.text()) >= 0;
    case TokenKind::Ident: return sink_.ident(t.text()) >= 0;
    case TokenKind::Uri: return sink_.url(t.text()) >= 0;
    case TokenKind::UnicodeRange: return sink_.unicode_range(t.range_first, t.range_last) >= 0;
    case TokenKind::Hash: {
        std::uint32_t rgb = 0;
        if (!hash_colour(t, rgb)) break;
        return sink_.color(rgb) >= 0;
    }
    case TokenKind::Function:
        if (t.full_length == 3 && text::equal_ascii_folded(t.text(), "rgb")) return rgb_value();
        return function_value(depth, sign);
    default:
        if (is_number_kind(t.kind))
            return sink_.number(sign, value_type(t.kind), t.unit, t.integer, t.fraction, t.fraction_digits) >= 0;
        break;
    }
    report(ERROR_VALUE_TERM);
    return false;
}

// After `rgb(`: three numbers or percentages (integer parts only), separated by `,` and
// closed by `)`.
bool Parser::rgb_value() {
    std::uint32_t rgb = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (!next_significant()) return false;
        std::uint32_t component = 0;
        if (token_.kind == TokenKind::Percentage) {
            component = token_.integer > 99 ? 255 : (token_.integer * 255 + 50) / 100;
        } else if (token_.kind == TokenKind::Number) {
            component = std::min<std::uint32_t>(token_.integer, 255);
        } else {
            report(ERROR_RGB_COMPONENT);
            return false;
        }
        rgb |= component << (8 * i);
        if (!next_significant()) return false;
        if (!token_.is_delimiter(i < 2 ? ',' : ')')) {
            report(ERROR_RGB_COMPONENT);
            return false;
        }
    }
    return sink_.color(rgb) >= 0;
}

// A function value other than rgb(): its arguments are a value one level deeper. A failure
// inside is reported and passed over up to the `)`; end(12) closes the function in any case.
bool Parser::function_value(std::uint32_t depth, std::uint32_t sign) {
    if (sink_.function(depth, sign, token_.text()) < 0) return false;
    std::uint32_t failure = 0;
    if (!value(depth + 1))
        failure = ERROR_FUNCTION_ARGUMENTS;
    else if (ended_ || !token_.is_delimiter(')'))
        failure = ERROR_CLOSE_PARENTHESIS;
    if (failure != 0) {
        report(failure);
        while (!ended_ && !token_.is_delimiter(')')) (void)next_token();
    }
    return sink_.end(CONSTRUCT_FUNCTION) >= 0;
}

}  // namespace quorbel::css
