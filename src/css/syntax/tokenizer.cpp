// The CSS tokenizer: characters, escapes and tokens of Parser.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "css/syntax/parser.hpp"
#include "lex.hpp"
#include "text.hpp"

namespace quorbel::css {

namespace {

// Cuts CSS text, held as bytes or as 16-bit units, into tokens, one at a time, in token_.
// next_significant calls next_token, which passes over comments, resets the token through
// start_token, picks a reader by the first character and closes the token with finish. The readers
// share cursor_: read_char moves it on, step_back undoes the latest read, and restore returns to a
// saved Mark. A reader that has looked too far must go back before finish, which takes the token's
// end from the cursor. budget_ bounds the number of tokens.
constexpr std::uint32_t END = Parser::END_OF_TEXT;

// Token offsets are 32-bit: a longer text is read up to its first 4 GiB less one unit.
constexpr std::size_t MAX_TEXT_BYTES = 0xFFFFFFFE;

constexpr bool is_blank(std::uint32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
constexpr bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(std::uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_hex(std::uint32_t c) { return lex::hex_digit(c) >= 0; }
// The value of a character that is_hex accepts.
constexpr std::uint32_t hex_value(std::uint32_t c) { return static_cast<std::uint32_t>(lex::hex_digit(c)); }
// A character that starts a name: a letter, a backslash or any character above 127.
constexpr bool starts_name(std::uint32_t c) { return c != END && (is_letter(c) || c == '\\' || c > 127); }
// A character that continues a name (a backslash starts an escape).
constexpr bool continues_name(std::uint32_t c) {
    return starts_name(c) || is_digit(c) || c == '-' || c == '_' || c == '/' || c == '@' || c == '`';
}

// The bytes that continue_name accepts but the backslash, as a table for runs of one-byte
// characters.
constexpr std::array<bool, 256> NAME_BYTES = [] {
    std::array<bool, 256> table{};
    // The backslash is left out so that a run stops at it and read_name can decode the escape
    // instead of copying its bytes.
    for (std::uint32_t c = 0; c < 256; ++c) table[c] = c != '\\' && continues_name(c);
    return table;
}();

// Digits of a number part: the first 10 are kept; more, or a value above 4294967295, overflow.
struct DigitRun {
    std::array<char, 10> kept{};
    std::size_t count = 0;

    void add(std::uint32_t digit) {
        // Digits past the tenth are dropped but still counted, which is how value learns of them.
        // Leading zeros count too: 00000000001 has 11 digits and overflows although its value is
        // 1.
        if (count < kept.size()) kept[count] = static_cast<char>(digit);
        ++count;
    }
    // The value, or nothing (false) on overflow.
    [[nodiscard]] bool value(std::uint32_t& out) const {
        if (count > kept.size()) return false;
        return lex::parse_u32(std::string_view(kept.data(), count), out) == 0;
    }
};

}  // namespace

Parser::Parser(quorbel_format::ByteView text, CssSink& sink) : sink_(sink) {
    std::size_t begin = 0;
    // The limit applies before the two-byte mark is taken off, so base_ plus a place in chars_
    // stays within 0xFFFFFFFE and offset() fits in 32 bits.
    std::size_t length = std::min(text.size(), MAX_TEXT_BYTES);
    // FF FE is the little-endian UTF-16 byte order mark. The seven bytes FF FE 61 00 62 00 63
    // leave a length of 4, the units a and b; an even length means that a unit's second byte is
    // there whenever its first is.
    if (length >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
        wide_ = true;
        begin = 2;
        length = (length - 2) & ~std::size_t{1};  // a last lone byte ends the text
    }
    // Places such as cursor_.at and line_start_ count from after the mark; base_ adds its 2 bytes
    // back for the offsets in tokens.
    chars_ = *quorbel_format::slice(text, begin, length);
    base_ = static_cast<std::uint32_t>(begin);
    // A token takes at least one byte, so this many tokens are enough to read the text through
    // once.
    budget_ = length;
}

// A text longer than `most` or than the array is cut; length tells how many bytes are valid, since
// older bytes after them are not cleared.
void Parser::SavedText::assign(std::string_view text, std::size_t most) {
    length = std::min({text.size(), most, bytes.size()});
    std::copy_n(text.data(), length, bytes.data());
}

std::uint32_t Parser::offset() const { return quorbel_format::narrow<std::uint32_t>(base_ + cursor_.at); }

// The character at a place inside the text.
std::uint32_t Parser::unit_at(std::size_t at) const {
    std::uint32_t c = chars_[at];
    // The low byte comes first: AC 20 gives 0x20AC. The caller must have checked that both bytes
    // lie inside the text.
    if (wide_) c |= static_cast<std::uint32_t>(chars_[at + 1]) << 8;
    return c;
}

std::uint32_t Parser::read_char() {
    // Set even when END follows: the cursor does not move then, so readers can call step_back
    // after a failed read without testing for END.
    last_ = cursor_;
    const std::size_t width = wide_ ? 2 : 1;
    if (chars_.size() - cursor_.at < width) return END;
    const std::uint32_t c = unit_at(cursor_.at);
    cursor_.at += width;
    return c;
}

// Sets the line and column of the token whose first character is at first_, counting the
// line breaks from the place of the previous token.
std::size_t Parser::next_byte(FoundByte& found, std::size_t at, unsigned char byte) const {
    // The last search is remembered: the byte does not occur from found.from up to found.at, so a
    // place in that range needs no new search. A search without a hit stores the text size, which
    // spares a text without CR a scan to its end for each token.
    if (found.from <= at && at <= found.at) return found.at;
    const std::size_t size = chars_.size();
    const void* hit = at < size ? std::memchr(chars_.data() + at, byte, size - at) : nullptr;
    found.from = at;
    found.at = hit != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - chars_.data()) : size;
    return found.at;
}

// Works from first_, the token's first character, and not from token_.start, which may lie before
// a comment. Counting resumes at counted_to_, so text already counted is not walked again as
// tokens advance.
void Parser::place_token() {
    const std::size_t width = wide_ ? 2 : 1;
    const std::size_t to = first_.at;
    if (to < counted_to_) {  // not reached: tokens start at rising places
        counted_to_ = 0;
        line_ = 1;
        line_start_ = 0;
    }
    if (!wide_) {
        // From one line break to the next: LF, or CR not followed by LF.
        for (std::size_t at = counted_to_; at < to;) {
            const std::size_t found = std::min(next_byte(next_lf_, at, '\n'), next_byte(next_cr_, at, '\r'));
            if (found >= to) break;
            const std::size_t next = found + 1;
            if (chars_[found] == '\n' || (next < chars_.size() && chars_[next] != '\n')) {
                ++line_;
                line_start_ = next;
            }
            at = next;
        }
        counted_to_ = to;
        token_.line = line_;
        token_.column = quorbel_format::narrow<std::uint32_t>(to - line_start_ + 1);
        return;
    }
    for (std::size_t at = counted_to_; at < to; at += width) {
        const std::uint32_t c = unit_at(at);
        const std::size_t next = at + width;
        if (c == '\n' || (c == '\r' && chars_.size() - next >= width && unit_at(next) != '\n')) {
            ++line_;
            line_start_ = next;
        }
    }
    counted_to_ = to;
    token_.line = line_;
    // The distance is in bytes and is halved for 16-bit units: a token 6 bytes after the line
    // start is in column 4.
    token_.column = quorbel_format::narrow<std::uint32_t>(((to - line_start_) >> (wide_ ? 1 : 0)) + 1);
}

// Clears what an earlier token left, since readers fill in just the parts of their own kind. The
// old bytes stay in place, but length 0 makes the text empty. first_ must be set before the call
// because place_token reads it.
void Parser::start_token(std::uint32_t start) {
    token_.start = start;
    place_token();
    token_.delimiter = 0;
    token_.length = 0;
    token_.full_length = 0;
    token_.integer = 0;
    token_.fraction = 0;
    token_.fraction_digits = 0;
    token_.unit = UNIT_NONE;
    token_.range_first = 0;
    token_.range_last = 0;
}

// The end is wherever the cursor stands, so characters read as lookahead must be given back first.
void Parser::finish(TokenKind kind, std::uint32_t delimiter) {
    token_.kind = kind;
    token_.delimiter = delimiter;
    token_.end = offset();
}

// Past the capacity a character is still counted, so full_length greater than length shows that
// the text was cut. 0x20AC is kept as the byte AC.
void Parser::put(std::uint32_t c) {
    if (token_.length < token_.bytes.size()) token_.bytes[token_.length++] = static_cast<char>(c & 0xFF);
    ++token_.full_length;
}

// For byte text only, as it copies raw bytes. length never passes the capacity, so the subtraction
// cannot wrap; with a full buffer nothing is copied and the count still grows.
void Parser::put_bytes(std::size_t from, std::size_t to) {
    const std::size_t count = to - from;
    const std::size_t kept = std::min<std::size_t>(count, token_.bytes.size() - token_.length);
    std::memcpy(token_.bytes.data() + token_.length, chars_.data() + from, kept);
    token_.length += static_cast<std::uint32_t>(kept);
    token_.full_length += static_cast<std::uint32_t>(count);
}

// The character an escape stands for, `first` being the character after the backslash: that
// character itself, or the code point of up to 6 hexadecimal digits, one blank after them
// being consumed.
std::uint32_t Parser::escape(std::uint32_t first) {
    if (!is_hex(first)) return first;
    std::uint32_t value = hex_value(first);
    for (int digits = 1; digits < 6; ++digits) {
        const std::uint32_t c = read_char();
        if (!is_hex(c)) {
            step_back();
            break;
        }
        value = value * 16 + hex_value(c);
    }
    // The blank separates the escape from a following digit: `\26 B` gives 0x26 and leaves `B`,
    // while `\26B` would give 0x26B. After six digits no blank is needed.
    if (!is_blank(read_char())) step_back();
    return value;
}

// Skips at most MAX_SKIPPED_BLANKS blanks and answers the first character not skipped (read).
std::uint32_t Parser::skip_blanks_after_mark() {
    std::uint32_t c = read_char();
    for (std::size_t skipped = 0; is_blank(c) && skipped < MAX_SKIPPED_BLANKS; ++skipped) c = read_char();
    return c;
}

// Appends to the token's text up to the first character that cannot continue a name, which stays
// unread. It may add nothing; the callers for `@` and `#` test full_length for that.
void Parser::read_name() {
    for (;;) {
        if (!wide_) {
            // A run of name bytes at once; what ends it is read below.
            const std::size_t from = cursor_.at;
            std::size_t to = from;
            while (to < chars_.size() && NAME_BYTES[chars_[to]]) ++to;
            if (to != from) {
                put_bytes(from, to);
                cursor_.at = to;
            }
        }
        const std::uint32_t c = read_char();
        if (c == '\\') {
            const std::uint32_t next = read_char();
            // A backslash that ends the text is consumed and adds nothing to the name.
            if (next == END) return;
            put(escape(next));
        } else if (continues_name(c)) {
            put(c);
        } else {
            step_back();
            return;
        }
    }
}

// Starts after the opening quote. The closing quote is consumed but not kept, and a string without
// one runs to the end of the text.
void Parser::read_string(std::uint32_t quote) {
    for (;;) {
        const std::uint32_t c = read_char();
        if (c == END || c == quote) return;
        if (c != '\\') {
            put(c);
            continue;
        }
        const std::uint32_t next = read_char();
        if (next == END) return;
        if (next == '\n' || next == '\f') continue;  // an escaped line break is removed
        if (next == '\r') {
            // CR LF after a backslash is one line break, so its LF is taken as well; any other
            // character is given back.
            if (read_char() != '\n') step_back();
            continue;
        }
        put(escape(next));
    }
}

// After `url(`: the address, quoted or not, then the closing `)` when it comes after blanks.
void Parser::read_url() {
    std::uint32_t c = read_char();
    while (is_blank(c)) c = read_char();
    if (c == '"' || c == '\'') {
        read_string(c);
    } else {
        while (c != END && !is_blank(c) && c != ')') {
            put(c);
            c = read_char();
        }
        // Gives back the blank or `)` that ended the address, so the steps below treat it as they
        // do after a quoted one. In `url(a b)` the text is `a`, and `b` is left for the next
        // token.
        step_back();
    }
    c = read_char();
    while (is_blank(c)) c = read_char();
    if (c != ')') step_back();
    finish(TokenKind::Uri);
}

void Parser::read_number(std::uint32_t first) {
    std::uint32_t c = first;
    // A number that begins with a point keeps the integer part 0 from start_token.
    if (first != '.') {
        DigitRun integer;
        while (is_digit(c)) {
            integer.add(c);
            c = read_char();
        }
        if (!integer.value(token_.integer)) token_.integer = 0xFFFFFFFF;
    }
    if (c == '.') {
        DigitRun fraction;
        for (;;) {
            c = read_char();
            if (!is_digit(c)) break;
            fraction.add(c);
        }
        step_back();
        // A point with no digit on either side is no number. The character after it has already
        // been given back, so the token ends right after the point.
        if (fraction.count == 0 && first == '.') {
            finish(TokenKind::Delimiter, '.');
            return;
        }
        if (fraction.value(token_.fraction)) {
            // The count keeps leading zeros that the value loses: 1.05 gives integer 1, fraction 5
            // and 2 digits, where 1.5 gives fraction 5 and 1 digit.
            token_.fraction_digits = static_cast<std::uint32_t>(fraction.count);
        } else {
            token_.fraction = 999999999;
            token_.fraction_digits = 9;
        }
    } else {
        step_back();
    }

    c = read_char();
    if (starts_name(c)) {
        // read_name must see the unit from its first character, which may be an escape. For `12px`
        // the text becomes `px`, the unit code 5 and the kind Length.
        step_back();
        read_name();
        token_.unit = code_of(UNIT_NAMES, token_.text(), UNIT_UNKNOWN);
        finish(kind_of_unit(token_.unit));
    } else if (c == '%') {
        token_.unit = UNIT_PERCENT;
        finish(TokenKind::Percentage);
    } else {
        step_back();
        finish(TokenKind::Number);
    }
}

// After `U+`: up to 6 hexadecimal digits or `?` (no digit after a `?`), then, without `?`,
// an optional `-` and up to 6 digits of the last code point.
void Parser::read_unicode_range() {
    std::uint32_t first = 0;
    std::size_t kept = 0;
    bool wildcard = false;
    for (std::size_t taken = 0; taken < 6; ++taken) {
        const std::uint32_t c = read_char();
        if (!wildcard && is_hex(c)) {
            first = first * 16 + hex_value(c);
            ++kept;
        } else if (c == '?') {
            // Every `?` after the first keeps a 0 digit; the last digit becomes F in the last
            // code point.
            if (wildcard) {
                first *= 16;
                ++kept;
            }
            wildcard = true;
        } else {
            step_back();
            break;
        }
    }
    token_.range_first = first;
    token_.range_last = first;
    if (wildcard) {
        if (kept > 0) token_.range_last = first | 0xF;
    } else {
        // The dash belongs to the range only when a digit follows. `U+25-7F` gives 0x25 to 0x7F;
        // in `U+25-x` the dash goes back and both ends are 0x25.
        const Mark before_dash = mark();
        if (read_char() == '-' && is_hex(read_char())) {
            step_back();
            std::uint32_t last = 0;
            for (std::size_t taken = 0; taken < 6; ++taken) {
                const std::uint32_t c = read_char();
                if (!is_hex(c)) {
                    step_back();
                    break;
                }
                last = last * 16 + hex_value(c);
            }
            token_.range_last = last;
        } else {
            restore(before_dash);
        }
    }
    finish(TokenKind::UnicodeRange);
}

// A name from the token's first character on, then Function when `(` follows it directly.
void Parser::read_name_token() {
    // Rereading from the start undoes the lookahead made for `U+` and `url(`, and lets read_name
    // decode an escape in first position.
    restore(first_);
    read_name();
    if (read_char() == '(') {
        finish(TokenKind::Function);
    } else {
        step_back();
        finish(TokenKind::Ident);
    }
}

// Entered just after the opening mark. It leaves the cursor past the closing one, or at the end of
// the text when there is none, where next_token then meets END.
void Parser::skip_comment() {
    if (!wide_) {
        // From one `*` to the next, until one is followed by `/`.
        const std::size_t size = chars_.size();
        for (;;) {
            const void* star =
                cursor_.at < size ? std::memchr(chars_.data() + cursor_.at, '*', size - cursor_.at) : nullptr;
            if (star == nullptr) {
                cursor_.at = size;
                last_ = cursor_;
                return;
            }
            cursor_.at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(star) - chars_.data()) + 1;
            while (cursor_.at < size && chars_[cursor_.at] == '*') ++cursor_.at;
            if (cursor_.at == size) {
                last_ = cursor_;
                return;
            }
            if (chars_[cursor_.at] == '/') {
                // This path does not go through read_char, so last_ is set by hand to the place
                // before the `/`, as a read would have left it.
                last_ = cursor_;
                ++cursor_.at;
                return;
            }
        }
    }
    std::uint32_t c = read_char();
    while (c != END) {
        if (c == '*') {
            c = read_char();
            if (c == '/') return;
        } else {
            c = read_char();
        }
    }
}

// Answers false, with ended_ set, at the end of the text or when the budget is used up; token_
// then still holds the previous token.
bool Parser::next_token() {
    if (budget_ == 0) {
        ended_ = true;
        return false;
    }
    --budget_;
    const std::uint32_t start = offset();
    std::uint32_t c = END;
    for (;;) {
        first_ = cursor_;
        c = read_char();
        if (c == END) {
            ended_ = true;
            return false;
        }
        if (c != '/') break;
        if (read_char() == '*') {
            skip_comment();
            continue;
        }
        step_back();
        break;
    }
    start_token(start);
    first_char_ = c;

    if (is_blank(c)) {
        finish(TokenKind::Whitespace, c);
        return true;
    }
    switch (c) {
    case '"':
    case '\'':
        read_string(c);
        finish(TokenKind::String);
        return true;
    case '-': {
        // Marks the place after the dash, so a failed match costs just that one character: `--x`
        // gives two Delimiter tokens and then the name `x`.
        const Mark after = mark();
        if (read_char() == '-' && read_char() == '>') {
            finish(TokenKind::Cdc);
            return true;
        }
        restore(after);
        finish(TokenKind::Delimiter, c);
        return true;
    }
    case '<': {
        const Mark after = mark();
        if (read_char() == '!' && read_char() == '-' && read_char() == '-') {
            finish(TokenKind::Cdo);
            return true;
        }
        restore(after);
        finish(TokenKind::Delimiter, c);
        return true;
    }
    case 'U':
    case 'u': {
        // Tries `U+` with a digit or `?`, then `url(`. Whatever was read in a failed try is undone
        // by read_name_token, so `ul` still comes out as a whole name.
        const std::uint32_t next = read_char();
        if (next == '+') {
            const std::uint32_t digit = read_char();
            if (is_hex(digit) || digit == '?') {
                step_back();
                read_unicode_range();
                return true;
            }
        } else if ((next == 'r' || next == 'R')) {
            const std::uint32_t l = read_char();
            if ((l == 'l' || l == 'L') && read_char() == '(') {
                read_url();
                return true;
            }
        }
        read_name_token();
        return true;
    }
    case '@':
        read_name();
        if (token_.full_length == 0) {
            finish(TokenKind::Delimiter, c);
        } else {
            finish(static_cast<TokenKind>(
                code_of(AT_KEYWORDS, token_.text(), kind_number(TokenKind::AtKeyword))));
        }
        return true;
    case '#':
        (void)skip_blanks_after_mark();
        // The blanks were passed with one character read too many; without this step the name
        // would lose its first letter.
        step_back();
        read_name();
        if (token_.full_length == 0)
            finish(TokenKind::Delimiter, c);
        else
            finish(TokenKind::Hash);
        return true;
    case '!': {
        const Mark after = mark();
        std::uint32_t next = skip_blanks_after_mark();
        constexpr std::string_view WORD = "important";
        for (std::size_t i = 0;; ++i) {
            // The test against 127 must come before the cast, which would cut a wide unit to its
            // low byte: 0x0169 would pass for `i`, 0x69.
            if (next > 127 || text::ascii_lower(static_cast<char>(next)) != WORD[i]) {
                // Blanks passed over after the mark are given back too, so they become tokens of
                // their own after the Delimiter.
                restore(after);
                finish(TokenKind::Delimiter, c);
                return true;
            }
            if (i + 1 == WORD.size()) break;
            next = read_char();
        }
        finish(TokenKind::ImportantSym);
        return true;
    }
    case '~':
    case '|':
        if (read_char() == '=') {
            finish(c == '~' ? TokenKind::Includes : TokenKind::DashMatch);
        } else {
            step_back();
            finish(TokenKind::Delimiter, c);
        }
        return true;
    default:
        break;
    }
    if (is_digit(c) || c == '.') {
        read_number(c);
        return true;
    }
    if (starts_name(c)) {
        read_name_token();
        return true;
    }
    finish(TokenKind::Delimiter, c);
    return true;
}

// A shortcut for next_significant that ends as reading each blank as a token would. It stops
// before the last blank of a run, which next_token then reads, so token_ describes that blank.
// Each skipped blank costs one unit of budget, and the test for 2 leaves one for the last blank.
void Parser::skip_blank_run() {
    const std::size_t width = wide_ ? 2 : 1;
    while (budget_ >= 2 && chars_.size() - cursor_.at >= 2 * width && is_blank(unit_at(cursor_.at)) &&
           is_blank(unit_at(cursor_.at + width))) {
        cursor_.at += width;
        --budget_;
    }
}

// Gives the next token that is neither a blank nor `<!--` or `-->`. Code for which blanks matter
// has to call next_token instead.
bool Parser::next_significant() {
    for (;;) {
        if (!next_token()) return false;
        const TokenKind k = token_.kind;
        if (k == TokenKind::Whitespace) {
            skip_blank_run();
            continue;
        }
        if (k != TokenKind::Cdo && k != TokenKind::Cdc) return true;
    }
}

}  // namespace quorbel::css
