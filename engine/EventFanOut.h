// A worker's event sink that hands every report on to the host's listeners.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/WorkerEvents.h"

// The host installs one per worker (TDMDrovix::SetEvents) and adds its listeners: the
// pop-up presenter's sink, the service's status, the desktop's bridge. Each report goes to
// every listener in the order they were added; pop-ups go to the first listener that can
// show them. Listeners follow the TWorkerEvents contract. Add and Remove may be called from
// any thread, also while a pass runs: a report in progress finishes with the listeners it
// began with.
class TWorkerEventFanOut final : public TWorkerEvents {
public:
    TWorkerEventFanOut();

    void Add(std::shared_ptr<TWorkerEvents> listener);
    void Remove(const std::shared_ptr<TWorkerEvents>& listener);

    void LogLine(const TWorkerLogLine& line) override;
    void PassStarted(const TPassStarted& pass) override;
    void PassEnded(const TPassEnded& pass) override;
    void FileOutcome(const TFileOutcome& outcome) override;
    void TransferProgress(const TTransferProgress& progress) override;
    bool CanShowPopups() const override;
    bool ShowPopup(const TPopup& popup) override;
    void CloseAllPopups() override;

private:
    using TListeners = std::vector<std::shared_ptr<TWorkerEvents>>;
    std::shared_ptr<const TListeners> Listeners() const;

    mutable std::mutex mutex_;  // guards the pointer; the lists themselves never change
    std::shared_ptr<const TListeners> listeners_;
};
