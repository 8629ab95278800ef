#include "host/RuleStatus.h"

void TRuleStatus::PassStarted(const TPassStarted& pass) {
    std::lock_guard lock(mutex_);
    status_.Running = true;
    status_.LastPassStarted = pass.Time;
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
}

void TRuleStatus::TransferProgress(const TTransferProgress& progress) {
    std::lock_guard lock(mutex_);
    status_.Transferring = !progress.Finished;
    status_.Transfer = progress.Finished ? TTransferProgress{} : progress;
}

TRuleStatusSnapshot TRuleStatus::Snapshot() const {
    std::lock_guard lock(mutex_);
    return status_;
}
