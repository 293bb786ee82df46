#pragma once
// The progress line on standard error: which document, how far, which page. On a terminal it
// is one line redrawn in place at most every 100 ms; elsewhere a few full lines. Messages go
// through the same object so that they never mix with a half-drawn line. Whatever it writes
// comes from pages, file names and lists too: the names it shows (a document's title, a page's
// name, a path written) have their control characters escaped as every message writes names
// (`text::controls_escaped`), and every control character left in a text (a page's ESC or BEL
// in a message) is shown as U+FFFD (`text::controls_replaced`; a message keeps its line feeds
// and tabs), so that nothing it prints can drive the terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "lint/run_event.hpp"

namespace quorbel::progress {

using Clock = std::chrono::steady_clock;
// Answers the current instant of the monotonic clock.
using NowFn = std::function<Clock::time_point()>;

class ProgressLine {
public:
    // On standard error; whether it is a terminal is tested here, once.
    explicit ProgressLine(bool shown);
    // On `out`, a terminal only when `out` is the standard error stream and that is a terminal.
    ProgressLine(std::ostream& out, bool shown);
    // On any stream, with the terminal flag and the clock given (tests).
    ProgressLine(std::ostream& out, bool shown, bool terminal, NowFn now);

    // Shows one event of the run. Does nothing when not shown.
    void show(const lint::RunEvent& event);
    // On a terminal: redraws the line in place ("\r", the text, blanks over what the previous
    // line had more). Off a terminal nothing.
    void draw(std::string_view text);
    // Ends a line: on a terminal the text is drawn and kept; elsewhere written as a line.
    void finish(std::string_view text);
    // Ends a status line left standing on a terminal with a line feed and flushes; nothing
    // when none stands.
    void close();

    [[nodiscard]] bool shown() const { return shown_; }
    [[nodiscard]] bool terminal() const { return terminal_; }
    // Characters of the line now on the screen; 0 when none is drawn.
    [[nodiscard]] std::size_t drawn_width() const { return drawn_width_; }

    static constexpr std::chrono::milliseconds REFRESH_PERIOD{100};
    // The widest page line on a terminal, in characters.
    static constexpr std::size_t LINE_WIDTH = 79;

private:
    void message(std::string_view text);
    void page_progress(const lint::RunEvent::PageProgress& e);
    void start_document(std::uint64_t index, std::uint64_t count, std::string_view title);
    void write(std::string_view text);
    void flush();

    std::optional<std::uint64_t> last_percentage_;
    std::string prefix_;
    std::optional<Clock::time_point> last_draw_;
    std::ostream* out_;
    std::size_t drawn_width_ = 0;
    bool shown_;
    bool terminal_;
    NowFn now_;
};

// Closes a progress line (`ProgressLine::close`) when the scope that drew it leaves, whichever
// way it leaves.
class ClosedAtEnd {
public:
    explicit ClosedAtEnd(ProgressLine& line) : line_(line) {}
    ClosedAtEnd(const ClosedAtEnd&) = delete;
    ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;
    ~ClosedAtEnd() { line_.close(); }

private:
    ProgressLine& line_;
};

// The first n characters (UTF-8 characters, not bytes) of a text.
[[nodiscard]] std::string truncate_chars(std::string_view text, std::size_t n);

// The number of UTF-8 characters of a text.
[[nodiscard]] std::size_t char_count(std::string_view text);

// The page line of a terminal: the head, then the page name fitted so that the line holds at
// most `LINE_WIDTH` characters.
[[nodiscard]] std::string fit_page_line(std::string_view head, std::string_view name);

}  // namespace quorbel::progress
