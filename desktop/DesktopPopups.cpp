/*
 * Shows and withdraws popups on the thread that owns the popup stack, whichever thread asks. On
 * the stack's thread, calls go straight to the stack. From other threads, Present posts a queued
 * call and blocks until that call reports back, while Withdraw posts and returns at once.
 * BeginShutdown, which the destructor also runs, sets a closing flag under the shared mutex; after
 * that, Present returns false and any blocked caller wakes.
 */
#include "desktop/DesktopPopups.h"

#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "desktop/PopupWindow.h"

// Shared with the queued calls, so a call that runs late finds it alive.
struct TDesktopPopups::TSync {
    std::mutex mutex;
    std::condition_variable done;
    bool closing = false;
};

namespace {

// A null worker gets an empty function, so its popup has no click handler.
std::function<void()> ClickHandler(TDMDrovix* worker) {
    if (worker == nullptr) return {};
    return [worker] { PopupClicked(*worker); };
}

}  // namespace

TDesktopPopups::TDesktopPopups(TPopupStack& stack)
    : stack_(stack), sync_(std::make_shared<TSync>()) {}

TDesktopPopups::~TDesktopPopups() { BeginShutdown(); }

bool TDesktopPopups::Present(TDMDrovix* worker, const TPopup& popup) {
    if (QThread::currentThread() == stack_.thread()) {
        {
            std::lock_guard lock(sync_->mutex);
            if (sync_->closing) return false;
        }
        return stack_.Show(worker, popup, ClickHandler(worker));
    }

    struct TRequest {
        bool done = false;
        bool shown = false;
    };
    auto request = std::make_shared<TRequest>();
    {
        std::lock_guard lock(sync_->mutex);
        if (sync_->closing) return false;
    }
    const auto sync = sync_;
    // The stack is the call's context: Qt drops the call if the stack is gone by then.
    const bool posted = QMetaObject::invokeMethod(
        &stack_,
        [stack = &stack_, sync, request, worker, popup] {
            bool closing = false;
            {
                std::lock_guard lock(sync->mutex);
                closing = sync->closing;
            }
            // After shutdown the worker may be gone; nothing is shown for it any more.
            const bool shown = !closing && stack->Show(worker, popup, ClickHandler(worker));
            {
                std::lock_guard lock(sync->mutex);
                request->done = true;
                request->shown = shown;
            }
            sync->done.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted) return false;
    std::unique_lock lock(sync->mutex);
    // The wait also ends on closing, so a caller is not left blocked when shutdown comes before
    // the queued call runs. It then returns false unless that call had already shown the popup.
    sync->done.wait(lock, [&] { return request->done || sync->closing; });
    return request->done && request->shown;
}

void TDesktopPopups::Withdraw(TDMDrovix* worker) {
    if (QThread::currentThread() == stack_.thread()) {
        stack_.CloseAll(worker);
        return;
    }
    // Withdraw does not wait for the queued call and ignores whether it was posted.
    QMetaObject::invokeMethod(
        &stack_, [stack = &stack_, worker] { stack->CloseAll(worker); },
        Qt::QueuedConnection);
}

void TDesktopPopups::BeginShutdown() {
    {
        std::lock_guard lock(sync_->mutex);
        sync_->closing = true;
    }
    sync_->done.notify_all();
}
