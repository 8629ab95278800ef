// Date and size filters of the rules: pure tests on an item's packed date or byte size.
#pragma once

#include <cstdint>

// True when the item satisfies every switched-on part: "older" when its packed file date is
// strictly earlier than now minus the older amounts (local calendar arithmetic), "younger"
// when strictly later than now minus the younger amounts. A part whose amounts are all zero
// sets no limit. Now is read from ClockNow at every call.
[[nodiscard]] bool CheckDateFilter(bool older, std::int32_t olderMinutes, std::int32_t olderHours,
                                   std::int32_t olderDays, bool younger,
                                   std::int32_t youngerMinutes, std::int32_t youngerHours,
                                   std::int32_t youngerDays, std::int32_t itemDate);

// True when the item satisfies every switched-on part: "larger" when its size is strictly
// greater than MB * 1048576 + KB * 1024 + bytes, "smaller" when strictly less than the smaller
// limit. A part whose amounts are all zero sets no limit.
[[nodiscard]] bool CheckSizeFilter(bool larger, std::int32_t largerMB, std::int32_t largerKB,
                                   std::int32_t largerBytes, bool smaller, std::int32_t smallerMB,
                                   std::int32_t smallerKB, std::int32_t smallerBytes,
                                   std::int64_t itemSize);
