// A rule's state as its worker reports it, kept for readers on other threads (the status page).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "engine/WorkerEvents.h"
#include "toolkit/UnitHttp.h"

struct TRuleStatusSnapshot {
    bool Running = false;
    std::uint64_t PassesEnded = 0;
    std::time_t LastPassStarted = 0;  // 0 before the first pass
    std::time_t LastPassEnded = 0;
    // The counts of the last ended pass.
    int Delivered = 0;
    int Failed = 0;
    int Skipped = 0;
    bool Stopped = false;  // the last pass ended on a stop request
    // The long copy or transfer in progress, when Transferring.
    bool Transferring = false;
    TTransferProgress Transfer;
    // Totals since the listener was made (the process start), for /metrics.
    THttpRuleMetrics Totals;
};

// A listener the host adds to a worker (TCycleWorker::AddEventListener). Updated on the
// worker's thread; Snapshot may be called from any thread.
class TRuleStatus final : public TWorkerEvents {
public:
    void PassStarted(const TPassStarted& pass) override;
    void PassEnded(const TPassEnded& pass) override;
    void FileOutcome(const TFileOutcome& outcome) override;
    void TransferProgress(const TTransferProgress& progress) override;

    TRuleStatusSnapshot Snapshot() const;

private:
    mutable std::mutex mutex_;
    TRuleStatusSnapshot status_;
    // The pass's own clock: the reported times are whole seconds.
    std::chrono::steady_clock::time_point passStarted_;
};
