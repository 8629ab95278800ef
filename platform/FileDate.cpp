/*
 * Keeps a replaceable clock behind a mutex and converts moments to and from a packed local
 * date-time. FileAge stats a path and packs its last-write time.
 */
#include "platform/FileDate.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

namespace {

std::mutex clockMutex;
std::function<std::time_t()> clockSource;

}  // namespace

std::time_t ClockNow() {
    std::lock_guard lock(clockMutex);
    return clockSource ? clockSource() : std::time(nullptr);
}

void SetClockSource(std::function<std::time_t()> source) {
    std::lock_guard lock(clockMutex);
    clockSource = std::move(source);
}

std::int32_t PackFileDate(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    // Example: any moment in 1979 gives tm_year 79 and packs as 0x00210000, which is month 1 at
    // bit 21 and day 1 at bit 16, with the year and time fields 0.
    if (local.tm_year < 80) return static_cast<std::int32_t>((1u << 21) | (1u << 16));
    // Example: 15 March 2024 gives ((124 - 80) << 9) | (3 << 5) | 15 = 0x586F, which the return
    // moves into the high 16 bits.
    const auto date = static_cast<std::uint32_t>(((local.tm_year - 80) << 9) |
                                                 ((local.tm_mon + 1) << 5) | local.tm_mday);
    const auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                 (local.tm_sec / 2));
    return static_cast<std::int32_t>((date << 16) | time);
}

std::time_t UnpackFileDate(std::int32_t packed) {
    const auto value = static_cast<std::uint32_t>(packed);
    std::tm local{};
    local.tm_year = static_cast<int>((value >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((value >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((value >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((value >> 11) & 0x1F);
    local.tm_min = static_cast<int>((value >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(value & 0x1F) * 2;
    local.tm_isdst = -1;
    // A zero month or day field, as in a packed 0, is no date, so 0 is returned instead of letting
    // mktime roll it into the previous month.
    if (local.tm_mon < 0 || local.tm_mday == 0) return 0;
    return std::mktime(&local);
}

std::int32_t FileAge(std::string_view path) {
    struct stat info {};
    if (::stat(std::string(path).c_str(), &info) != 0) return -1;
    return PackFileDate(info.st_mtime);
}
