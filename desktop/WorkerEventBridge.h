// The bridge from one rule worker's thread to the GUI thread: every report is re-posted to
// the rule activity on the GUI thread; pop-ups go to the desktop's presenter.
#pragma once

#include <memory>

#include "engine/WorkerEvents.h"

class TRuleActivity;
class TDesktopPopups;
class TDMDrovix;

// Implements the engine's event sink for the worker of rule index. Calls come from the
// worker's pass thread; none of them touches a widget or blocks, except ShowPopup, which
// waits until the GUI thread has shown the pop-up. activity must outlive the worker.
class TWorkerEventBridge final : public TWorkerEvents {
public:
    TWorkerEventBridge(TRuleActivity& activity, int index, std::shared_ptr<TDesktopPopups> popups,
                       TDMDrovix* worker);

    void LogLine(const TWorkerLogLine& line) override;
    void PassStarted(const TPassStarted& pass) override;
    void PassEnded(const TPassEnded& pass) override;
    void FileOutcome(const TFileOutcome& outcome) override;
    void TransferProgress(const TTransferProgress& progress) override;

    bool CanShowPopups() const override { return popups_ != nullptr; }
    bool ShowPopup(const TPopup& popup) override;
    void CloseAllPopups() override;

private:
    template <class TCall>
    void Post(TCall call);

    TRuleActivity& activity_;
    const int index_;
    std::shared_ptr<TDesktopPopups> popups_;
    TDMDrovix* worker_;
};
