// The status page's view of the host's rule workers.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "host/HostCycle.h"
#include "host/RuleStatus.h"
#include "toolkit/UnitHttp.h"

// The host cycle's heartbeat as /health reads it. The owner's main thread beats at every
// cycle tick and says when it pauses; Health may be called from any thread.
class TCycleHeartbeat {
  public:
    using TClock = std::chrono::steady_clock;

    void SetCycleTime(std::chrono::milliseconds cycleTime) { cycleMs_ = cycleTime.count(); }
    void Beat(TClock::time_point now = TClock::now()) {
        lastBeat_ = now.time_since_epoch().count();
    }
    void SetPaused(bool paused) { paused_ = paused; }
    // Unhealthy while paused, or when no tick came for three cycle times.
    THttpHealth Health(TClock::time_point now = TClock::now()) const;

  private:
    std::atomic<long long> cycleMs_{5000};
    std::atomic<TClock::rep> lastBeat_{TClock::now().time_since_epoch().count()};
    std::atomic<bool> paused_{false};
};

// Reads the workers without locking (names, flags and thread states are single values the
// workers publish); the worker list must stay as it is while the status server runs. The
// counters come from the workers' status listeners (one per worker, in order) when given,
// the health from the heartbeat when given.
class THostHttpRules final : public THttpRuleList {
  public:
    explicit THostHttpRules(const TWorkerList& workers,
                            std::vector<std::shared_ptr<TRuleStatus>> statuses = {},
                            const TCycleHeartbeat* heartbeat = nullptr)
        : workers_(workers), statuses_(std::move(statuses)), heartbeat_(heartbeat) {}

    int RuleCount() const override { return static_cast<int>(workers_.size()); }
    std::string DisplayName(int index) const override { return At(index).DisplayName(); }
    bool RuleEnabled(int index) const override { return At(index).IsEnabled(); }
    bool ThreadRunning(int index) const override { return At(index).IsRunning(); }
    // Running with every thread flagged: the worker has been told to stop.
    bool StopRequested(int index) const override { return At(index).AllTerminated(); }
    const TThreadStringList& RunTimeLog(int index) const override { return At(index).RunTimeLog(); }
    THttpRuleMetrics Metrics(int index) const override {
        const auto at = static_cast<std::size_t>(index);
        return at < statuses_.size() && statuses_[at] ? statuses_[at]->Snapshot().Totals
                                                      : THttpRuleMetrics{};
    }
    THttpHealth Health() const override {
        return heartbeat_ ? heartbeat_->Health() : THttpHealth{};
    }

  private:
    TCycleWorker& At(int index) const { return *workers_[static_cast<std::size_t>(index)]; }
    const TWorkerList& workers_;
    const std::vector<std::shared_ptr<TRuleStatus>> statuses_;
    const TCycleHeartbeat* heartbeat_;
};
