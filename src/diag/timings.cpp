/*
 * Measures how long the phases of a run take and prints the sums. A timer that opens sets aside
 * the nested total of the timer around it and starts its own at zero; when it closes, it books its
 * own share in the counters all threads use and hands its whole time to the timer around it. This
 * needs timers of one thread to close in the reverse order of their opening, as scoped guards do.
 */
#include "diag/timings.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorbel::diag {

std::array<std::atomic<std::uint64_t>, 11> PHASE_TOTALS{};

namespace {

// Nanoseconds that the timers of inner phases on this thread used since the current timer began.
thread_local std::uint64_t nested_total = 0;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares with the room left above `a`, because `a + b` itself could wrap.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Nanoseconds from `from` to `to`: 0 when the clock went backwards, saturating.
std::uint64_t nanoseconds_between(MonotonicClock::time_point from, MonotonicClock::time_point to) {
    if (to <= from) return 0;
    const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return span > 0 ? static_cast<std::uint64_t>(span) : 0;
}

}  // namespace

bool timings_flag(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

bool timings_enabled() {
    static const bool enabled = timings_flag(std::getenv("QUORBEL_TIMINGS"));
    return enabled;
}

// With elapsed 100, nested 30 and saved 5 the timer counts 70 for itself and leaves 105 to the
// enclosing one. An unsigned difference below zero would wrap, so it stops at 0.
TimerEnd end_of_timer(std::uint64_t elapsed, std::uint64_t nested, std::uint64_t saved) {
    return {elapsed > nested ? elapsed - nested : 0, saturating_add(saved, elapsed)};
}

PhaseTimer::PhaseTimer(Phase phase) : phase_(phase) {
    if (!timings_enabled()) return;
    saved_ = nested_total;
    nested_total = 0;
    start_ = MonotonicClock::now();
}

PhaseTimer::~PhaseTimer() {
    // Without a start the constructor left `nested_total` alone, so it must stay untouched here
    // too.
    if (!start_) return;
    const TimerEnd end = end_of_timer(nanoseconds_between(*start_, MonotonicClock::now()), nested_total, saved_);
    nested_total = end.nested_total;
    PHASE_TOTALS[static_cast<std::size_t>(phase_)].fetch_add(end.exclusive, std::memory_order_relaxed);
}

std::string take_timings(std::string_view title, MonotonicClock::time_point start, MonotonicClock::time_point now) {
    std::string out;
    auto line = [&out, title](std::string_view name, std::uint64_t ms) {
        out.append("timing: ").append(title).append(": ").append(name).append(" ");
        out.append(std::to_string(ms)).append(" ms\n");
    };
    for (const PhaseRow& row : TIMING_PHASES) {
        // Reading and clearing are one step, so time added meanwhile lands in this report or a
        // later one.
        const std::uint64_t ns = PHASE_TOTALS[static_cast<std::size_t>(row.phase)].exchange(0, std::memory_order_relaxed);
        line(row.name, ns / 1000000);
    }
    line("total", nanoseconds_between(start, now) / 1000000);
    return out;
}

void print_timings(std::string_view title, std::optional<MonotonicClock::time_point> start) {
    if (!start) return;
    const std::string text = take_timings(title, *start, MonotonicClock::now());
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace quorbel::diag
