/*
 * These tests pin the conversion of Unix seconds to UTC calendar fields, the strict reading of a
 * SOURCE_DATE_EPOCH string, and the current time that joins the two. A DateTime is turned into one
 * string by text(), so a failure shows a readable date. The last two tests set environment
 * variables through guard objects, which must be alive while reproducible_now() is called.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "diag/clock.hpp"
#include "support/env_guard.hpp"

namespace diag = quorbel::diag;
using diag::DateTime;

namespace {

std::string text(const DateTime& t) {
    char buffer[64];
    // Brace initialisation refuses a narrowing conversion, so a field type that does not fit
    // `unsigned` stops the build instead of mismatching `%u`.
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year}, unsigned{t.month},
                  unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    return buffer;
}

using quorbel::test::EnvGuard;

}  // namespace

TEST(Clock, CivilFromUnix) {
    struct Case {
        std::uint64_t seconds;
        const char* date;
    };
    // 2000 is a leap year and 2100 is not. 2005949145599 is the last second of year 65535; larger
    // inputs stay at that date instead of wrapping.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"},
        {86399, "1970-01-01 23:59:59"},
        {951782400, "2000-02-29 00:00:00"},
        {951868799, "2000-02-29 23:59:59"},
        {951868800, "2000-03-01 00:00:00"},
        {4107542400, "2100-03-01 00:00:00"},
        {253402300800, "10000-01-01 00:00:00"},
        {2005949145599, "65535-12-31 23:59:59"},
        {2005949145600, "65535-12-31 23:59:59"},
        {std::numeric_limits<std::uint64_t>::max(), "65535-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(text(diag::civil_from_unix(c.seconds)), c.date);
    }
}

TEST(Clock, SourceDateEpochValues) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> seconds;
    };
    // Outer white space and one leading `+` are accepted, then digits only. 18446744073709551615
    // is the largest 64-bit value, so one more gives no value.
    const Case cases[] = {
        {"0", 0},
        {" 86399 ", 86399},
        {"\t+951782400\n", 951782400},
        {"\xE3\x80\x80" "12", 12},  // ideographic space
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {"++5", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"1 2", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"123456789012345678901", std::nullopt},
        {"12\xFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(diag::parse_source_date_epoch(c.value), c.seconds);
    }
}

TEST(Clock, ReproducibleNowFollowsSourceDateEpochInAnyZone) {
    EnvGuard epoch("SOURCE_DATE_EPOCH", " +951782400 ");
    {
        EnvGuard zone("TZ", "UTC0");
        EXPECT_EQ(text(diag::reproducible_now()), "2000-02-29 00:00:00");
    }
    {
        // POSIX reverses the sign: `JST-9` is nine hours ahead of UTC, so local time would read
        // 09:00:00 here.
        EnvGuard zone("TZ", "JST-9");
        EXPECT_EQ(text(diag::reproducible_now()), "2000-02-29 00:00:00");
    }
}

TEST(Clock, InvalidSourceDateEpochFallsBackToLocalTime) {
    // With the zone at UTC, local time equals what civil_from_unix() gives, so that function can
    // supply the expected value.
    EnvGuard zone("TZ", "UTC0");
    for (const char* value : {"", "-5", "12a", "1.5", "123456789012345678901"}) {
        SCOPED_TRACE(value);
        EnvGuard epoch("SOURCE_DATE_EPOCH", value);
        // The second may change during the call, so the times read before and after it are both
        // accepted.
        const auto before = static_cast<std::uint64_t>(std::time(nullptr));
        const DateTime now = diag::reproducible_now();
        const auto after = static_cast<std::uint64_t>(std::time(nullptr));
        EXPECT_TRUE(now == diag::civil_from_unix(before) || now == diag::civil_from_unix(after)) << text(now);
    }
}
