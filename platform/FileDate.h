// Packed file dates (32-bit date-time of the local time, 2-second resolution) and the clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string_view>

// Seconds since the epoch; tests may replace the source with SetClockSource.
std::time_t ClockNow();
// nullptr restores the system clock. Not for use while worker threads run.
void SetClockSource(std::function<std::time_t()> source);

// Packs a moment as the local date (high 16 bits: year-1980, month, day) and time (low 16 bits:
// hour, minute, second/2). Moments before 1980 pack as 1980-01-01 00:00:00.
std::int32_t PackFileDate(std::time_t moment);
// The moment a packed date stands for (local time); 0 for an invalid packed value.
std::time_t UnpackFileDate(std::int32_t packed);

// Packed last-write date of a file or folder, or -1 when it does not exist.
std::int32_t FileAge(std::string_view path);
