#pragma once
// The CSS parser and its tokenizer: Parser reads a style sheet (open) or a declaration list
// (declarations, the text of a `style` attribute) and reports every construct, value and
// error to a CssSink (css/syntax/sink.hpp). The tokenizer is part of the same record: the
// parser asks it for one token at a time and reads the token's parts from `token()`.
//
// The text is borrowed bytes. When it starts with FF FE it is read from its third byte as
// 16-bit little-endian characters (a last lone byte counts as the end of the text);
// otherwise each byte is one character. A Parser serves one parse and allocates nothing:
// its token text and the few names it keeps while a construct is read are fixed buffers
// inside it. Every loop of the tokenizer and the parser ends at the end of the text, and the
// number of tokens is bounded by the text's length in bytes; value nesting is bounded at 16
// levels, so no input can make a parse run away.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css/syntax/sink.hpp"
#include "css/syntax/tokens.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::css {

class Parser {
public:
    // The answer of read_char past the end of the text.
    static constexpr std::uint32_t END_OF_TEXT = 0xFFFFFFFF;
    // The answer of declarations for a block that failed before the end of the text.
    static constexpr std::int32_t FAILED = -1;
    // The most blanks skipped after `#` and `!`.
    static constexpr std::size_t MAX_SKIPPED_BLANKS = 4194304;

    // A parser over `text` reporting to `sink`; both must outlive it. Each Parser serves one
    // call of open or declarations.
    Parser(quorbel_format::ByteView text, CssSink& sink);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads the whole text as a style sheet. A failed rule or at-rule ends the reading; the
    // sink has seen everything up to there, errors included.
    void open();
    // Reads a declaration list: begin(8), the declarations, end(8). The end of the text ends
    // the block like a `}`. Answers 0, or FAILED when the block failed before the end of the
    // text (a separator other than `;` or `}` after a declaration, or a negative answer of
    // begin(8) or end(8)). The rule readers call it after their `{`; the style engine calls
    // it on a `style` attribute's text.
    [[nodiscard]] std::int32_t declarations();

    // The tokenizer. next_token reads the next token into token() and answers true, or false
    // at the end of the text (token() then keeps the last token read). Comments are skipped
    // inside it. next_significant does the same for the next token that is not a blank
    // (Whitespace, Cdo or Cdc).
    [[nodiscard]] bool next_token();
    [[nodiscard]] bool next_significant();
    [[nodiscard]] const Token& token() const { return token_; }
    [[nodiscard]] bool wide() const { return wide_; }

    // Characters. read_char answers the next character (a byte, or a 16-bit unit of a wide
    // text) or END_OF_TEXT. step_back undoes the last read_char; a Mark taken before several
    // reads steps back over all of them. Lines and columns are those of the characters'
    // places, so a character read again keeps the line and column it had when first read: a
    // character after LF, or after a CR that is not followed by LF, starts a new line (CR LF
    // is one break), and the first character of the text is at line 1, column 1.
    struct Mark {
        std::size_t at = 0;  // offset into the characters' bytes
    };
    [[nodiscard]] std::uint32_t read_char();
    void step_back() { cursor_ = last_; }
    [[nodiscard]] Mark mark() const { return cursor_; }
    void restore(Mark m) { cursor_ = m; }

private:
    // A name kept while later tokens overwrite the token text.
    struct SavedText {
        std::array<char, TOKEN_TEXT_CAPACITY> bytes{};
        std::size_t length = 0;
        void assign(std::string_view text, std::size_t most = TOKEN_TEXT_CAPACITY);
        [[nodiscard]] std::string_view view() const { return {bytes.data(), length}; }
    };

    // Tokenizer steps (tokenizer.cpp).
    [[nodiscard]] std::uint32_t offset() const;
    [[nodiscard]] std::uint32_t unit_at(std::size_t at) const;
    void place_token();
    void start_token(std::uint32_t start);
    void finish(TokenKind kind, std::uint32_t delimiter = 0);
    void put(std::uint32_t c);
    // Puts the bytes [from, to) of a text of one byte per character, as put does each.
    void put_bytes(std::size_t from, std::size_t to);
    // The place of the first byte `byte` at or after `at` in a text of one byte per
    // character (the text's size when none), through `found`, which keeps the last answer so
    // that counting lines reads each byte of the text about once.
    struct FoundByte {
        std::size_t from = SIZE_MAX;  // where the search that gave `at` started
        std::size_t at = 0;
    };
    [[nodiscard]] std::size_t next_byte(FoundByte& found, std::size_t at, unsigned char byte) const;
    [[nodiscard]] std::uint32_t escape(std::uint32_t first);
    [[nodiscard]] std::uint32_t skip_blanks_after_mark();
    void read_name();
    void read_string(std::uint32_t quote);
    void read_url();
    void read_number(std::uint32_t first);
    void read_unicode_range();
    void read_name_token();
    void skip_comment();
    // Passes over each blank from the cursor on that another blank follows: a caller skipping
    // blanks would read each as a Whitespace token of its own and drop it. The last blank of the
    // run is left to be read as a token, and the token budget is spent as if each were read.
    void skip_blank_run();

    // Grammar (parser.cpp). Each answers false when its construct failed (after reporting
    // what the construct itself reports) or the text ended inside it.
    [[nodiscard]] bool skip_blanks();
    std::int32_t report(std::uint32_t code);
    [[nodiscard]] bool statement();
    [[nodiscard]] bool rule();
    [[nodiscard]] bool rule_parts();
    [[nodiscard]] bool selector();
    [[nodiscard]] bool simple_selector();
    [[nodiscard]] bool condition();
    [[nodiscard]] bool class_condition();
    [[nodiscard]] bool import_rule();
    [[nodiscard]] bool media_rule();
    [[nodiscard]] bool page_rule();
    [[nodiscard]] bool font_face_rule();
    [[nodiscard]] bool charset_rule();
    [[nodiscard]] bool skip_at_rule();
    [[nodiscard]] std::uint32_t declaration();
    [[nodiscard]] bool value(std::uint32_t depth);
    [[nodiscard]] bool term(std::uint32_t depth, std::uint32_t sign);
    [[nodiscard]] bool rgb_value();
    [[nodiscard]] bool function_value(std::uint32_t depth, std::uint32_t sign);

    quorbel_format::ByteView chars_;  // the bytes of the characters (after FF FE)
    std::uint32_t base_ = 0;          // the offset of chars_ in the given text
    bool wide_ = false;
    Mark cursor_;
    Mark last_;   // before the last read_char
    Mark first_;  // before the first character of the current token
    std::uint32_t first_char_ = 0;  // the first character of the current token
    // Line breaks are counted up to the place of the latest token (tokens start at rising
    // places): the line there and the offset where that line starts.
    std::size_t counted_to_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    FoundByte next_lf_;
    FoundByte next_cr_;
    std::size_t budget_ = 0;  // tokens left to read
    bool ended_ = false;      // next_token found the end of the text
    Token token_;
    SavedText saved_name_;
    SavedText saved_value_;
    CssSink& sink_;
};

}  // namespace quorbel::css
