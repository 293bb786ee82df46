#pragma once
// Phase timings: with QUORBEL_TIMINGS=1 the program tells, after each document, how many
// milliseconds each phase of the conversion took. A phase's time is exclusive: a timed phase
// nested in another on the same thread counts for itself alone and is taken out of the
// enclosing one. Without the variable a timer costs one test of a flag.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel::diag {

enum class Phase : std::uint8_t {
    Read = 0,       // reading the pages in the css engine's page loop
    Dom = 1,        // the HTML lexer and page tree of a page
    Css = 2,        // the style sheets and styles of an HTML page
    Builder = 3,    // the conversion of a document, less the phases nested in it
    Deflate = 4,    // the compression of the section records
    Names = 5,      // the name, export and external-link records
    Assemble = 6,   // the ordering and writing of the section records
    Serialize = 7,  // the bytes of the Palm database
    Write = 8,      // writing the output file
    Lint = 9,       // the check session's work on its own thread
    LintWait = 10,  // the conversion thread waiting for the session's end
};

struct PhaseRow {
    Phase phase;
    std::string_view name;
};

inline constexpr std::array<PhaseRow, 11> TIMING_PHASES = {{
    {Phase::Read, "read"},
    {Phase::Dom, "dom"},
    {Phase::Css, "css"},
    {Phase::Builder, "builder"},
    {Phase::Deflate, "deflate"},
    {Phase::Names, "names"},
    {Phase::Assemble, "assemble"},
    {Phase::Serialize, "serialize"},
    {Phase::Write, "write"},
    {Phase::Lint, "lint"},
    {Phase::LintWait, "lint-wait"},
}};

// Nanoseconds per phase, shared by all threads: added to by the timers, taken and reset by
// `print_timings`.
extern std::array<std::atomic<std::uint64_t>, 11> PHASE_TOTALS;

using MonotonicClock = std::chrono::steady_clock;

// Whether QUORBEL_TIMINGS is exactly "1"; read once per process.
[[nodiscard]] bool timings_enabled();
// Whether a value of the variable turns the timings on.
[[nodiscard]] bool timings_flag(const char* value);

// What ending a timer does, as numbers: its exclusive time, and the thread's nested total
// afterwards (the enclosing timer subtracts this timer's whole time).
struct TimerEnd {
    std::uint64_t exclusive;
    std::uint64_t nested_total;
};
[[nodiscard]] TimerEnd end_of_timer(std::uint64_t elapsed, std::uint64_t nested_total, std::uint64_t saved);

// Times a phase for the lifetime of the guard; does nothing when timings are off.
class PhaseTimer {
public:
    explicit PhaseTimer(Phase phase);
    ~PhaseTimer();
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    std::optional<MonotonicClock::time_point> start_;
    std::uint64_t saved_ = 0;
    Phase phase_;
};

// The timing lines of a document: one "timing: {title}: {phase} {ms} ms" per phase (each
// counter taken and reset), then the "total" since `start`; each line ends with a line feed.
[[nodiscard]] std::string take_timings(std::string_view title, MonotonicClock::time_point start,
                                       MonotonicClock::time_point now);

// Writes the timing lines on standard error; nothing without a start.
void print_timings(std::string_view title, std::optional<MonotonicClock::time_point> start);

}  // namespace quorbel::diag
