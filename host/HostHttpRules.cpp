/*
 * Reports the host cycle unhealthy while paused, or when its last beat is older than three cycle
 * times.
 */
#include "host/HostHttpRules.h"

#include <string>

THttpHealth TCycleHeartbeat::Health(TClock::time_point now) const {
    if (paused_)
        return {false, "paused"};
    const auto silent = now - TClock::time_point(TClock::duration(lastBeat_.load()));
    // For example, with cycleMs 5000 silence up to 15 s is healthy; at 20 s the text names 20 s.
    const auto limit = 3 * std::chrono::milliseconds(cycleMs_.load());
    if (silent <= limit)
        return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silent).count();
    return {false, "the host cycle has not ticked for " + std::to_string(seconds) +
                       " s (cycle time " + std::to_string(cycleMs_.load()) + " ms)"};
}
