#pragma once
// The lines of a text file as a text page writes them, whichever engine writes the page: the
// units of the text taken one at a time and turned into the units written for it.
//
// With ProcessLineBreaks a CR, a LF and a CR LF pair are each one line end, written LF; without
// it CR and LF are written as they come. With ConvertSingleLineBreaks a single line end between
// two pieces of text becomes one space, a line end before a tab is kept, and runs of two or more
// are kept; a single line end at the very end of the text disappears (it is never written). A
// tab advances to the next tab stop (the column then counts one more than the spaces written); a
// tab width of 0 drops tabs. NUL characters are dropped. Every unit written is a unit of the
// text, CR, LF or a space, so a text of bytes writes bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorbel::text {

// How the line ends and tabs of a text are written (the TextOptions of a list; these defaults
// are those of a list that gives none).
struct LineRules {
    bool process_line_breaks = true;
    bool convert_single_line_breaks = false;
    std::uint32_t tab_width = 8;  // 0 drops tabs; more than MAX_TAB_WIDTH is MAX_TAB_WIDTH
};

// The widest tab stop.
inline constexpr std::uint32_t MAX_TAB_WIDTH = 80;
// What one unit of the text writes at most: a tab's 80 spaces after a pending CR LF.
inline constexpr std::size_t LINE_PIECE_UNITS = MAX_TAB_WIDTH + 4;

// The writer's state between the units of one text.
class TextLines {
public:
    explicit TextLines(const LineRules& rules);

    // The units written for the next unit of the text, by the rules of the file comment: at most
    // LINE_PIECE_UNITS, valid until the next call.
    [[nodiscard]] std::span<const char16_t> take(char16_t unit) {
        size_ = 0;
        if (unit > CR || (unit != NUL && unit != TAB && unit != LF && unit != CR)) {
            after_cr_ = false;
            if (convert_ && pending()) push(SPACE);
            state_ = Breaks::Idle;
            push(unit);
            column_ += 1;
        } else {
            take_control(unit);
        }
        return {piece_.data(), size_};
    }

private:
    static constexpr char16_t NUL = 0;
    static constexpr char16_t TAB = 9;
    static constexpr char16_t LF = 10;
    static constexpr char16_t CR = 13;
    static constexpr char16_t SPACE = 32;

    // The line ends seen with ConvertSingleLineBreaks and not yet written.
    enum class Breaks : std::uint8_t { Idle, CrPending, LfPending, PairPending, InRun };

    void push(char16_t unit) { piece_[size_++] = unit; }
    [[nodiscard]] bool pending() const {
        return state_ == Breaks::CrPending || state_ == Breaks::LfPending || state_ == Breaks::PairPending;
    }
    // A NUL, tab, CR or LF.
    void take_control(char16_t unit);
    // A pending state written as the line end(s) it stands for.
    void write_pending();
    // A line end (`unit` LF) or a break of its own kind (CR or LF, without ProcessLineBreaks).
    void line_end(char16_t unit);

    bool process_;
    bool convert_;
    std::uint32_t width_;
    std::uint32_t column_ = 0;
    Breaks state_ = Breaks::Idle;
    bool after_cr_ = false;
    std::array<char16_t, LINE_PIECE_UNITS> piece_{};
    std::size_t size_ = 0;
};

}  // namespace quorbel::text
