/*
 * Turns the control characters of a text into written units. Line ends go through line_end, which
 * writes them at once or, when single ones are converted, holds them in state_ until a later unit
 * shows whether they stood alone. Column, pending state and after_cr_ carry over between units, so
 * one object takes a text's units in order.
 */
#include "text/lines.hpp"

#include <algorithm>

namespace quorbel::text {

TextLines::TextLines(const LineRules& rules)
    : process_(rules.process_line_breaks),
      convert_(rules.convert_single_line_breaks),
      width_(std::min(rules.tab_width, MAX_TAB_WIDTH)) {}

void TextLines::take_control(char16_t unit) {
    if (unit == NUL) {
        after_cr_ = false;
        return;
    }
    if (unit == TAB) {
        after_cr_ = false;
        // Returning before write_pending keeps a held line end held: with conversion on, "a", LF,
        // tab, "b" still gives "a b".
        if (width_ == 0) return;
        if (convert_) {
            write_pending();
            state_ = Breaks::Idle;
        }
        if (width_ == 1) {
            push(SPACE);
            column_ += 1;
        } else {
            // With width 8 after two characters, 8 - 2 % 8 gives 6 spaces and column_ becomes 9,
            // so a second tab writes 7.
            const std::uint32_t n = width_ - column_ % width_;
            for (std::uint32_t i = 0; i < n; ++i) push(SPACE);
            column_ += n + 1;
        }
        return;
    }
    // CR or LF.
    if (!process_) {
        line_end(unit);
        return;
    }
    // The CR already wrote this line end. Clearing the flag makes CR LF LF two line ends, not one.
    if (unit == LF && after_cr_) {
        after_cr_ = false;
        return;
    }
    after_cr_ = unit == CR;
    line_end(LF);
}

void TextLines::write_pending() {
    switch (state_) {
        case Breaks::CrPending: push(CR); break;
        case Breaks::LfPending: push(LF); break;
        case Breaks::PairPending:
            push(CR);
            push(LF);
            break;
        default: break;
    }
}

void TextLines::line_end(char16_t unit) {
    column_ = 0;
    if (!convert_) {
        push(unit);
        return;
    }
    switch (state_) {
        case Breaks::Idle: state_ = unit == CR ? Breaks::CrPending : Breaks::LfPending; break;
        case Breaks::CrPending:
            if (unit == CR) {
                push(CR);
                push(CR);
                state_ = Breaks::InRun;
            } else {
                state_ = Breaks::PairPending;
            }
            break;
        case Breaks::LfPending:
            if (unit == CR) {
                state_ = Breaks::PairPending;
            } else {
                push(LF);
                push(LF);
                state_ = Breaks::InRun;
            }
            break;
        case Breaks::PairPending:
            push(CR);
            if (unit == CR) {
                push(LF);
                push(CR);
            } else {
                push(CR);
                push(LF);
            }
            state_ = Breaks::InRun;
            break;
        case Breaks::InRun: push(unit); break;
    }
}

}  // namespace quorbel::text
