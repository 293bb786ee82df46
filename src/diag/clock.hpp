#pragma once
// The date the program writes into what it produces. SOURCE_DATE_EPOCH (seconds since
// 1970-01-01 00:00:00 UTC) makes it reproducible; otherwise it is the local wall-clock time.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quorbel_format/date.hpp"

namespace quorbel::diag {

// A calendar date and time without time zone: UTC when it comes from SOURCE_DATE_EPOCH or
// the system clock, local time otherwise.
using DateTime = quorbel_format::DateTime;

// The date to write now. Never fails.
[[nodiscard]] DateTime reproducible_now();

// The UTC date of a number of seconds since 1970-01-01 00:00:00 UTC (proleptic Gregorian);
// a year past 65535 gives 65535-12-31 23:59:59.
[[nodiscard]] DateTime civil_from_unix(std::uint64_t seconds);

// The value of SOURCE_DATE_EPOCH as a number: white space at both ends removed, an optional
// "+", then digits fitting 64 bits and nothing else. None for anything else.
[[nodiscard]] std::optional<std::uint64_t> parse_source_date_epoch(std::string_view value);

}  // namespace quorbel::diag
