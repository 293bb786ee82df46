/*
 * Turns a count of seconds into a date and time of day by whole-number arithmetic on years that
 * start in March.
 */
#include "quorbel_format/date.hpp"

namespace quorbel_format {

DateTime civil_from_seconds(std::uint64_t seconds, std::uint64_t epoch_day) {
    const std::uint64_t of_day = seconds % 86400;

    // Days since 1 March of year 0, the day epoch_day must be counted from.
    const std::uint64_t shifted = seconds / 86400 + epoch_day;
    const std::uint64_t era = shifted / 146097;
    const std::uint64_t doe = shifted % 146097;
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0: doy 306 gives mp 10, so 1 January, already in the next civil
    // year.
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    // A later year would be cut by the 16-bit cast below.
    if (year > 65535) return DateTime{65535, 12, 31, 23, 59, 59};
    return DateTime{static_cast<std::uint16_t>(year),         static_cast<std::uint8_t>(month),
                    static_cast<std::uint8_t>(day),           static_cast<std::uint8_t>(of_day / 3600),
                    static_cast<std::uint8_t>(of_day % 3600 / 60), static_cast<std::uint8_t>(of_day % 60)};
}

}  // namespace quorbel_format
