/*
 * Picks the date and time from three sources, each tried when the one before gives nothing:
 * SOURCE_DATE_EPOCH, the C library's local time, then the system clock. The first and last pass
 * through civil_from_unix and so are UTC, while the local time fills the DateTime directly.
 */
#include "diag/clock.hpp"

#include <ctime>
#include <cstdlib>

#include <chrono>

#include "quorbel_format/decimal.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::diag {

std::optional<std::uint64_t> parse_source_date_epoch(std::string_view value) {
    if (!quorbel_format::utf8::is_valid(value)) return std::nullopt;
    return quorbel_format::parse_decimal(text::trim(value), true);
}

DateTime civil_from_unix(std::uint64_t seconds) {
    return quorbel_format::civil_from_seconds(seconds, quorbel_format::DAYS_TO_1970);
}

DateTime reproducible_now() {
    if (const char* value = std::getenv("SOURCE_DATE_EPOCH")) {
        // A value that does not parse is passed over silently, as if the variable were unset.
        if (auto seconds = parse_source_date_epoch(value)) return civil_from_unix(*seconds);
    }

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now != static_cast<std::time_t>(-1) && ::localtime_r(&now, &local) != nullptr) {
        const long long year = static_cast<long long>(local.tm_year) + 1900;
        auto fits_byte = [](int v) { return v >= 0 && v <= 255; };
        // Keeps the narrowing casts below from wrapping: year 65536 would become 0.
        if (year >= 0 && year <= 65535 && fits_byte(local.tm_mon + 1) && fits_byte(local.tm_mday) &&
            fits_byte(local.tm_hour) && fits_byte(local.tm_min) && fits_byte(local.tm_sec)) {
            return DateTime{static_cast<std::uint16_t>(year),          static_cast<std::uint8_t>(local.tm_mon + 1),
                            static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_hour),
                            static_cast<std::uint8_t>(local.tm_min),  static_cast<std::uint8_t>(local.tm_sec)};
        }
    }

    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0, as the unsigned cast would turn -1 into a huge number.
    return civil_from_unix(whole > 0 ? static_cast<std::uint64_t>(whole) : 0);
}

}  // namespace quorbel::diag
