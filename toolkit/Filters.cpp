#include "toolkit/Filters.h"

#include <ctime>

#include "platform/FileDate.h"

namespace {

// Limits past this many days are clamped; they lie far outside the packed date range anyway
// and must not overflow the calendar fields.
constexpr std::int64_t kMaxDays = 200000;
// 2107-12-31 23:59:58, the last moment a packed date can hold.
constexpr std::uint32_t kLastPackedDate =
    ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// Now minus the amounts on the local wall clock (minutes, then hours, then days), packed.
std::uint32_t PackedLimit(std::int32_t minutes, std::int32_t hours, std::int32_t days) {
    const std::time_t now = ClockNow();
    std::tm local{};
    localtime_r(&now, &local);
    std::int64_t minute = static_cast<std::int64_t>(local.tm_min) - minutes;
    std::int64_t hour = static_cast<std::int64_t>(local.tm_hour) - hours + FloorDiv(minute, 60);
    minute -= FloorDiv(minute, 60) * 60;
    std::int64_t day = static_cast<std::int64_t>(local.tm_mday) - days + FloorDiv(hour, 24);
    hour -= FloorDiv(hour, 24) * 24;
    if (day < -kMaxDays)
        day = -kMaxDays;
    if (day > kMaxDays)
        day = kMaxDays;
    local.tm_min = static_cast<int>(minute);
    local.tm_hour = static_cast<int>(hour);
    local.tm_mday = static_cast<int>(day);
    local.tm_isdst = -1;
    const std::time_t limit = std::mktime(&local);
    if (local.tm_year > 2107 - 1900)
        return kLastPackedDate;
    return static_cast<std::uint32_t>(PackFileDate(limit));
}

std::int64_t SizeLimit(std::int32_t mb, std::int32_t kb, std::int32_t bytes) {
    return static_cast<std::int64_t>(mb) * 1048576 + static_cast<std::int64_t>(kb) * 1024 + bytes;
}

}  // namespace

bool CheckDateFilter(bool older, std::int32_t olderMinutes, std::int32_t olderHours,
                     std::int32_t olderDays, bool younger, std::int32_t youngerMinutes,
                     std::int32_t youngerHours, std::int32_t youngerDays, std::int32_t itemDate) {
    // Packed dates order correctly only as unsigned numbers (the year is in the top bits).
    const auto item = static_cast<std::uint32_t>(itemDate);
    bool result = true;
    if (older && (olderMinutes != 0 || olderHours != 0 || olderDays != 0))
        result = item < PackedLimit(olderMinutes, olderHours, olderDays);
    if (result && younger && (youngerMinutes != 0 || youngerHours != 0 || youngerDays != 0))
        result = item > PackedLimit(youngerMinutes, youngerHours, youngerDays);
    return result;
}

bool CheckSizeFilter(bool larger, std::int32_t largerMB, std::int32_t largerKB,
                     std::int32_t largerBytes, bool smaller, std::int32_t smallerMB,
                     std::int32_t smallerKB, std::int32_t smallerBytes, std::int64_t itemSize) {
    bool result = true;
    if (larger && (largerMB != 0 || largerKB != 0 || largerBytes != 0))
        result = itemSize > SizeLimit(largerMB, largerKB, largerBytes);
    if (result && smaller && (smallerMB != 0 || smallerKB != 0 || smallerBytes != 0))
        result = itemSize < SizeLimit(smallerMB, smallerKB, smallerBytes);
    return result;
}
