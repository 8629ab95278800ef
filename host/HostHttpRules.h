// The status page's view of the host's rule workers.
#pragma once

#include "host/HostCycle.h"
#include "toolkit/UnitHttp.h"

// Reads the workers without locking (names, flags and thread states are single values the
// workers publish); the worker list must stay as it is while the status server runs.
class THostHttpRules final : public THttpRuleList {
  public:
    explicit THostHttpRules(const TWorkerList& workers) : workers_(workers) {}

    int RuleCount() const override { return static_cast<int>(workers_.size()); }
    std::string DisplayName(int index) const override { return At(index).DisplayName(); }
    bool RuleEnabled(int index) const override { return At(index).IsEnabled(); }
    bool ThreadRunning(int index) const override { return At(index).IsRunning(); }
    // Running with every thread flagged: the worker has been told to stop.
    bool StopRequested(int index) const override { return At(index).AllTerminated(); }
    const TThreadStringList& RunTimeLog(int index) const override { return At(index).RunTimeLog(); }

  private:
    TCycleWorker& At(int index) const { return *workers_[static_cast<std::size_t>(index)]; }
    const TWorkerList& workers_;
};
