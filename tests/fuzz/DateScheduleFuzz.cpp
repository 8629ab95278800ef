// Date patterns and time schedule texts.
#include "FuzzInput.h"
#include "platform/DateFormat.h"
#include "toolkit/Schedule.h"

// Two texts cut at the first NUL byte: the pattern or schedule text, and the bytes that choose the
// moment.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = FuzzFields(data, size, 2);
    // FuzzMoment never returns a negative value, so moment % 1000 gives TryFormatDateTime a third
    // argument from 0 to 999.
    const std::time_t moment = FuzzMoment(fields[1]);
    (void)TryFormatDateTime(fields[0], moment, static_cast<int>(moment % 1000));
    (void)FormatDateTime(fields[0], moment);
    (void)IsInTimeSchedule(fields[0], true);
    (void)IsInTimeSchedule(fields[0], false);
    return 0;
}
