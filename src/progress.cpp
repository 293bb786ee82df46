/*
 * Turns the events of a run into text on one stream: a status line redrawn in place on a terminal,
 * separate lines elsewhere. An event enters through show, which builds its text and passes it to
 * draw, finish or message. Those three share drawn_width_, the number of characters to blank out
 * or end before other output may follow. A document's start event sets the prefix that later
 * status lines reuse, so it has to come before them.
 */
#include "progress.hpp"

#include <unistd.h>

#include <iostream>
#include <limits>

#include "lint/diagnostic.hpp"
#include "lint/finding.hpp"
#include "lint/output.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::progress {

using lint::RunEvent;

namespace {

// Byte offset of the character numbered `n` (the text's size when it has fewer).
std::size_t byte_of_char(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        // Only bytes that begin a character use up n, so the result never falls inside a
        // multi-byte character. In "éa" (three bytes), n = 1 passes both bytes of "é" and gives
        // offset 2.
        if (!quorbel_format::utf8::is_continuation(text[at])) {
            if (n == 0) return at;
            --n;
        }
    }
    return at;
}

std::string pad3(std::uint64_t v) {
    std::string s = std::to_string(v);
    if (s.size() < 3) s.insert(0, 3 - s.size(), ' ');
    return s;
}

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    // Counts code points, not screen columns: a combining mark or a double-width character counts
    // as one.
    for (const char c : text) n += quorbel_format::utf8::is_continuation(c) ? 0 : 1;
    return n;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, byte_of_char(text, n)));
}

std::string fit_page_line(std::string_view head, std::string_view name) {
    const std::size_t head_chars = char_count(head);
    // Compared before subtracting, because the unsigned difference would wrap for a head wider
    // than the line.
    const std::size_t room = head_chars < ProgressLine::LINE_WIDTH ? ProgressLine::LINE_WIDTH - head_chars : 0;
    const std::size_t name_chars = char_count(name);
    std::string line(head);
    if (name_chars <= room) {
        line += name;
    } else if (room > 3) {
        // About a third of the space left after the dots goes to the start of the name, the rest
        // to its end. With a head of 40 characters, room is 39, k is 36 * 171 / 512 = 12 and tail
        // is 24; 12 + 3 + 24 fills the 39. The two pieces can't overlap, since the name has more
        // than room characters here.
        const std::size_t k = (room - 3) * 171 / 512;
        const std::size_t tail = room - 3 - k;
        line += name.substr(0, byte_of_char(name, k));
        line += "...";
        line += name.substr(byte_of_char(name, name_chars - tail));
    } else {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    }
    return line;
}

ProgressLine::ProgressLine(bool shown)
    : ProgressLine(std::cerr, shown, ::isatty(STDERR_FILENO) == 1, [] { return Clock::now(); }) {}

ProgressLine::ProgressLine(std::ostream& out, bool shown)
    : ProgressLine(out, shown, &out == &std::cerr && ::isatty(STDERR_FILENO) == 1, [] { return Clock::now(); }) {}

// The stream is kept as a pointer and not owned, so it must outlive this object.
ProgressLine::ProgressLine(std::ostream& out, bool shown, bool terminal, NowFn now)
    : out_(&out), shown_(shown), terminal_(terminal), now_(std::move(now)) {}

void ProgressLine::write(std::string_view text) {
    out_->write(text.data(), static_cast<std::streamsize>(text.size()));
}

void ProgressLine::flush() {
    out_->flush();
    // Without the reset, one failed write would leave the stream in an error state that blocks all
    // later output.
    out_->clear();  // write errors on standard error are ignored
}

void ProgressLine::draw(std::string_view raw) {
    if (!shown_ || !terminal_) return;
    const std::string text = text::controls_replaced(raw);
    const std::size_t width = char_count(text);
    write("\r");
    write(text);
    // A carriage return erases nothing: going from 50 characters to 42 needs 8 blanks to cover the
    // old end.
    if (drawn_width_ > width) write(std::string(drawn_width_ - width, ' '));
    flush();
    // An empty text still counts as one drawn character, so that close and message treat the line
    // as standing.
    drawn_width_ = width > 0 ? width : 1;
}

void ProgressLine::finish(std::string_view text) {
    if (!shown_) return;
    if (terminal_) {
        draw(text);
        write("\n");
        drawn_width_ = 0;
    } else {
        write(text::controls_replaced(text));
        write("\n");
    }
    flush();
}

void ProgressLine::close() {
    // Makes repeated calls harmless, and adds no blank line after a finish, which has already set
    // the width to 0.
    if (drawn_width_ == 0) return;
    write("\n");
    drawn_width_ = 0;
    flush();
}

void ProgressLine::message(std::string_view text) {
    if (terminal_ && drawn_width_ > 0) {
        write("\r");
        write(std::string(drawn_width_, ' '));
        write("\r");
        drawn_width_ = 0;
        // Lets the next progress event redraw the erased line at once instead of waiting out the
        // refresh period.
        last_draw_.reset();
    }
    write(text::controls_replaced(text, true));
    write("\n");
    flush();
}

void ProgressLine::start_document(std::uint64_t index, std::uint64_t count, std::string_view title) {
    prefix_ = "[doc " + std::to_string(index) + "/" + std::to_string(count) + " ";
    prefix_ += text::controls_escaped(title);
    prefix_ += "]";
    // A new document may begin at the percentage where the last one stopped; its first page must
    // still be reported.
    last_percentage_.reset();
    last_draw_.reset();
    draw(prefix_ + "  starting");
}

void ProgressLine::page_progress(const RunEvent::PageProgress& e) {
    const std::uint64_t count = e.count == 0 ? 1 : e.count;
    // Saturates instead of overflowing. Page 7 of 30 gives 700 / 30 = 23 percent, rounded down.
    const std::uint64_t scaled = e.page > std::numeric_limits<std::uint64_t>::max() / 100
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : e.page * 100;
    const std::uint64_t percentage = scaled / count;
    std::string head = prefix_ + "  " + pad3(percentage) + " %  page " + std::to_string(e.page) + "/" +
                       std::to_string(e.count) + "  ";
    if (terminal_) {
        const auto now = now_();
        if (last_draw_ && now - *last_draw_ < REFRESH_PERIOD) {
            // The last page is drawn even within the refresh period, so the line doesn't stop
            // short of the end.
            if (e.page != e.count) return;
        } else {
            last_draw_ = now;
        }
        // Only the terminal line is shortened; the branch below writes the name in full.
        draw(fit_page_line(head, text::controls_escaped(e.name)));
    } else if (last_percentage_ != percentage) {
        last_percentage_ = percentage;
        head += text::controls_escaped(e.name);
        finish(head);
    }
}

void ProgressLine::show(const RunEvent& event) {
    if (!shown_) return;
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RunEvent::DocumentStart> ||
                          std::is_same_v<E, RunEvent::ExternalsStep>) {
                start_document(e.index, e.count, e.title);
            } else if constexpr (std::is_same_v<E, RunEvent::LinksRead>) {
                const std::string text = prefix_ + "  exploring links... " + std::to_string(e.read) +
                                         " pages read, " + std::to_string(e.waiting) + " waiting";
                if (terminal_) {
                    const auto now = now_();
                    if (!last_draw_ || now - *last_draw_ >= REFRESH_PERIOD) {
                        last_draw_ = now;
                        draw(text);
                    }
                } else if (e.read != 0 && e.read % 1000 == 0) {
                    finish(text);
                }
            } else if constexpr (std::is_same_v<E, RunEvent::LinksFound>) {
                finish(prefix_ + "  exploring links... " + std::to_string(e.found) + " pages found");
            } else if constexpr (std::is_same_v<E, RunEvent::PageProgress>) {
                page_progress(e);
            } else if constexpr (std::is_same_v<E, RunEvent::Step>) {
                std::string text = prefix_ + "  ";
                text += text::controls_escaped(e.label);
                text += "...";
                // Steps skip the refresh limit, so each label is shown as soon as its event
                // arrives.
                if (terminal_)
                    draw(text);
                else
                    finish(text);
            } else if constexpr (std::is_same_v<E, RunEvent::Done>) {
                std::string text = prefix_ + "  done, " + std::to_string(e.bytes) + " bytes  ";
                text += text::controls_escaped(e.path);
                finish(text);
            } else if constexpr (std::is_same_v<E, RunEvent::Message>) {
                message(e.text);
            } else if constexpr (std::is_same_v<E, RunEvent::Diagnostic>) {
                message(lint::write_diagnostic_text(e.diagnostic));
            } else if constexpr (std::is_same_v<E, RunEvent::LinkFinding>) {
                message(lint::write_diagnostic_text(lint::whole(e.finding)));
            } else {
                // Code counts print nothing. The assertion stops compilation if the event gains an
                // alternative that no branch handles.
                static_assert(std::is_same_v<E, RunEvent::CodeCount>);
            }
        },
        event.value);
}

}  // namespace quorbel::progress
