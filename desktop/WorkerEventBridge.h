// The bridge from one rule worker's thread to the GUI thread: every report is re-posted to
// the rule activity on the GUI thread. Pop-ups do not pass here: the host's presenter
// listener hands them to the desktop's presenter (THostContext::Popups).
#pragma once

#include <memory>

#include "engine/WorkerEvents.h"

class TRuleActivity;

// Implements the engine's event sink for the worker of rule index. Calls come from the
// worker's pass thread; none of them touches a widget or blocks. activity must outlive the
// worker.
class TWorkerEventBridge final : public TWorkerEvents {
public:
    TWorkerEventBridge(TRuleActivity& activity, int index);

    void LogLine(const TWorkerLogLine& line) override;
    void PassStarted(const TPassStarted& pass) override;
    void PassEnded(const TPassEnded& pass) override;
    void FileOutcome(const TFileOutcome& outcome) override;
    void TransferProgress(const TTransferProgress& progress) override;

private:
    template <class TCall>
    void Post(TCall call);

    TRuleActivity& activity_;
    const int index_;
};
