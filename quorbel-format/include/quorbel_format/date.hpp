#pragma once
// Calendar dates and times of a count of seconds: the date the program writes into its documents
// and the dates the reader finds in them. Proleptic Gregorian, without time zone.

#include <cstdint>

namespace quorbel_format {

struct DateTime {
    std::uint16_t year = 1970;
    std::uint8_t month = 1;  // 1 to 12 (0 only in the all-zero date of an undated document)
    std::uint8_t day = 1;    // 1 to 31 (likewise)
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Epochs as days after 0000-03-01 (the day count the conversion starts from, so that leap
// days end the year).
inline constexpr std::uint64_t DAYS_TO_1970 = 719468;  // 1970-01-01 00:00:00
inline constexpr std::uint64_t DAYS_TO_1904 = 695361;  // 1904-01-01 00:00:00, the Palm epoch

// The date and time `seconds` after the start of the day `epoch_day`; a year past 65535 gives
// 65535-12-31 23:59:59.
[[nodiscard]] DateTime civil_from_seconds(std::uint64_t seconds, std::uint64_t epoch_day);

}  // namespace quorbel_format
