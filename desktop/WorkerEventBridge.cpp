/*
 * Turns each worker report into a queued call on the rule activity's thread. Every override copies
 * its report and the rule index into a lambda, and Post hands that lambda to Qt's event loop,
 * where the activity's matching handler runs later.
 */
#include "desktop/WorkerEventBridge.h"

#include <QMetaObject>

#include "desktop/RuleActivity.h"

TWorkerEventBridge::TWorkerEventBridge(TRuleActivity& activity, int index)
    : activity_(activity), index_(index) {}

// The posted lambda captures the activity pointer and the moved call; invokeMethod with the
// activity as context runs it on the thread that owns that object.
template <class TCall>
void TWorkerEventBridge::Post(TCall call) {
    // Queued even from the GUI thread, so reports always arrive in the order they were made.
    QMetaObject::invokeMethod(
        &activity_, [activity = &activity_, call = std::move(call)] { call(*activity); },
        Qt::QueuedConnection);
}

void TWorkerEventBridge::LogLine(const TWorkerLogLine& line) {
    Post([index = index_, line](TRuleActivity& activity) { activity.OnLogLine(index, line); });
}

void TWorkerEventBridge::PassStarted(const TPassStarted& pass) {
    Post([index = index_, pass](TRuleActivity& activity) { activity.OnPassStarted(index, pass); });
}

void TWorkerEventBridge::PassEnded(const TPassEnded& pass) {
    Post([index = index_, pass](TRuleActivity& activity) { activity.OnPassEnded(index, pass); });
}

void TWorkerEventBridge::FileOutcome(const TFileOutcome& outcome) {
    Post([index = index_, outcome](TRuleActivity& activity) {
        activity.OnFileOutcome(index, outcome);
    });
}

void TWorkerEventBridge::TransferProgress(const TTransferProgress& progress) {
    Post([index = index_, progress](TRuleActivity& activity) {
        activity.OnTransferProgress(index, progress);
    });
}
