// The host's cycle timer: a period that fires one full period after enabling, never catching up.
#pragma once

#include <chrono>
#include <optional>

// Keeps the next due moment of a repeating tick on a steady clock; the owner's loop asks when
// the next tick is due and takes each tick. Ticks keep their cadence; ticks missed while the
// owner was busy are dropped, never queued. An interval of 0 or less never fires.
// Not thread-safe: used from the host's main thread only.
class TCycleTimer {
public:
    using TClock = std::chrono::steady_clock;

    void SetInterval(int milliseconds) { interval_ = std::chrono::milliseconds(milliseconds); }
    std::chrono::milliseconds Interval() const { return interval_; }
    bool Enabled() const { return enabled_; }

    // Enabling (again) starts a full period from now; disabling forgets the due moment.
    void SetEnabled(bool enabled, TClock::time_point now = TClock::now()) {
        enabled_ = enabled;
        due_ = now + interval_;
    }
    // The next due moment, or nothing while disabled or with no positive interval.
    std::optional<TClock::time_point> Due() const {
        if (!enabled_ || interval_.count() <= 0) return std::nullopt;
        return due_;
    }
    // True when a tick is due at now; the next one is then scheduled a full period later.
    bool TakeTick(TClock::time_point now = TClock::now()) {
        const auto due = Due();
        if (!due || now < *due) return false;
        due_ += interval_;
        if (due_ <= now) due_ = now + interval_;  // ran late: skip what was missed
        return true;
    }

private:
    std::chrono::milliseconds interval_{5000};
    bool enabled_ = false;
    TClock::time_point due_{};
};
