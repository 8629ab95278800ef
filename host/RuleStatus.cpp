/*
 * Keeps one worker's reported state under a mutex: the worker's thread calls the four event
 * handlers as a pass runs, and any thread reads a copy through Snapshot. PassStarted stamps the
 * steady clock, and PassEnded uses that stamp to time the pass and folds it into the running
 * totals.
 */
#include "host/RuleStatus.h"

#include <algorithm>

void TRuleStatus::PassStarted(const TPassStarted& pass) {
    std::lock_guard lock(mutex_);
    status_.Running = true;
    status_.LastPassStarted = pass.Time;
    passStarted_ = std::chrono::steady_clock::now();
}

void TRuleStatus::PassEnded(const TPassEnded& pass) {
    std::lock_guard lock(mutex_);
    status_.Running = false;
    ++status_.PassesEnded;
    status_.LastPassEnded = pass.Time;
    status_.Delivered = pass.Delivered;
    status_.Failed = pass.Failed;
    status_.Skipped = pass.Skipped;
    status_.Stopped = pass.Stopped;
    status_.Transferring = false;
    status_.Transfer = {};
    THttpRuleMetrics& totals = status_.Totals;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - passStarted_).count();
    // The pass counts in the first bucket whose bound it does not exceed; if the bounds were 1, 10
    // and 60, a 4.2 s pass would count in the second only, and a pass longer than the last bound
    // counts in none.
    for (std::size_t b = 0; b < kPassDurationBuckets.size(); ++b)
        if (seconds <= kPassDurationBuckets[b]) {
            ++totals.PassesWithin[b];
            break;
        }
    ++totals.Passes;
    totals.PassSeconds += seconds;
    totals.LastPassEnded = pass.Time;
    // A negative count is taken as zero before the unsigned add, so it cannot wrap the total.
    totals.FtpConnectionErrors += static_cast<std::uint64_t>(std::max(pass.FtpConnectionErrors, 0));
}

void TRuleStatus::FileOutcome(const TFileOutcome& outcome) {
    std::lock_guard lock(mutex_);
    THttpRuleMetrics& totals = status_.Totals;
    switch (outcome.Kind) {
        case TFileOutcomeKind::Delivered:
            ++totals.Delivered;
            totals.BytesDelivered +=
                static_cast<std::uint64_t>(std::max<std::int64_t>(outcome.Size, 0));
            break;
        case TFileOutcomeKind::Failed:
            ++totals.Failed;
            break;
        case TFileOutcomeKind::Skipped:
            ++totals.Skipped;
            break;
    }
}

void TRuleStatus::TransferProgress(const TTransferProgress& progress) {
    std::lock_guard lock(mutex_);
    status_.Transferring = !progress.Finished;
    // A finished transfer clears the shown progress, just as PassEnded does.
    status_.Transfer = progress.Finished ? TTransferProgress{} : progress;
}

TRuleStatusSnapshot TRuleStatus::Snapshot() const {
    std::lock_guard lock(mutex_);
    return status_;
}
