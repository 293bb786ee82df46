/*
 * The tests cover the arithmetic that charges time to nested phases, the switch that turns timing
 * on, and the report that reads and clears the counters. The counters in PHASE_TOTALS are global,
 * so tests that use them set them to zero first.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "diag/timings.hpp"

namespace diag = quorbel::diag;
using namespace std::chrono_literals;

namespace {
// Counter units in one millisecond, which makes the counters nanoseconds.
constexpr std::uint64_t MS = 1000000;
}

TEST(Timings, NestedTimerIsTakenOutOfTheEnclosingOne) {
    // builder starts (saving the outer total 0), deflate starts inside it and ends after
    // 30 ms, builder ends after 100 ms in all.
    const diag::TimerEnd deflate = diag::end_of_timer(30 * MS, 0, 0);
    // Nothing was nested inside this timer, so its whole 30 ms is its own, and the same 30 ms is
    // handed to the enclosing timer.
    EXPECT_EQ(deflate.exclusive, 30 * MS);
    EXPECT_EQ(deflate.nested_total, 30 * MS);
    const diag::TimerEnd builder = diag::end_of_timer(100 * MS, deflate.nested_total, 0);
    // 100 ms elapsed less 30 ms nested leaves 70 ms; without the subtraction the deflate time
    // would be counted in both phases.
    EXPECT_EQ(builder.exclusive, 70 * MS);
    EXPECT_EQ(builder.nested_total, 100 * MS);

    // An enclosing timer that had already seen 5 ms of nested time keeps it after this one.
    EXPECT_EQ(diag::end_of_timer(100 * MS, 30 * MS, 5 * MS).nested_total, 105 * MS);
    // Never below zero, and saturating.
    EXPECT_EQ(diag::end_of_timer(10, 20, 0).exclusive, 0u);
    // A plain addition would wrap round to 9 here.
    EXPECT_EQ(diag::end_of_timer(10, 0, UINT64_MAX).nested_total, UINT64_MAX);
}

TEST(Timings, FlagIsExactlyOne) {
    EXPECT_TRUE(diag::timings_flag("1"));
    for (const char* value : {"01", "1 ", " 1", "true", "0", "", "2"}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(diag::timings_flag(value));
    }
    // A null pointer is what std::getenv gives for an unset variable, so it has to mean off.
    EXPECT_FALSE(diag::timings_flag(nullptr));
}

TEST(Timings, LinesTakeAndResetTheCounters) {
    for (auto& total : diag::PHASE_TOTALS) total.store(0);
    // The extra 999999 ns is just short of another millisecond; the report must cut it off and
    // print 70, not 71.
    diag::PHASE_TOTALS[static_cast<std::size_t>(diag::Phase::Builder)].store(70 * MS + 999999);
    diag::PHASE_TOTALS[static_cast<std::size_t>(diag::Phase::LintWait)].store(3 * MS);
    // The start is one second after the clock's epoch, so the earlier end used below falls on the
    // epoch itself.
    const auto start = diag::MonotonicClock::time_point{} + 1s;
    EXPECT_EQ(diag::take_timings("Doc", start, start + 1234ms + 999us),
              "timing: Doc: read 0 ms\n"
              "timing: Doc: dom 0 ms\n"
              "timing: Doc: css 0 ms\n"
              "timing: Doc: builder 70 ms\n"
              "timing: Doc: deflate 0 ms\n"
              "timing: Doc: names 0 ms\n"
              "timing: Doc: assemble 0 ms\n"
              "timing: Doc: serialize 0 ms\n"
              "timing: Doc: write 0 ms\n"
              "timing: Doc: lint 0 ms\n"
              "timing: Doc: lint-wait 3 ms\n"
              "timing: Doc: total 1234 ms\n");
    for (const auto& total : diag::PHASE_TOTALS) EXPECT_EQ(total.load(), 0u);
    // A clock that went backwards gives 0.
    EXPECT_NE(diag::take_timings("D", start, start - 1s).find("timing: D: total 0 ms\n"), std::string::npos);
}

TEST(Timings, TimerDoesNothingWhenOff) {
    if (diag::timings_enabled()) GTEST_SKIP() << "QUORBEL_TIMINGS=1 in the environment";
    for (auto& total : diag::PHASE_TOTALS) total.store(0);
    {
        // The inner block makes both destructors run, the later timer first, before the counters
        // are read.
        diag::PhaseTimer outer(diag::Phase::Builder);
        diag::PhaseTimer inner(diag::Phase::Deflate);
    }
    for (const auto& total : diag::PHASE_TOTALS) EXPECT_EQ(total.load(), 0u);
}
