// The desktop's pop-up presenter: a worker thread hands a pop-up over to the GUI thread and
// waits until it is on screen.
#pragma once

#include <memory>

#include "engine/Events.h"

class TPopupStack;
class TDMDrovix;

// Created and shut down on the GUI thread; Show, CloseAll, Present and Withdraw may be called
// from any thread. A click on a pop-up reaches its worker through PopupClicked on the GUI
// thread. The stack must outlive every call that is still queued (the main window owns both).
class TDesktopPopups final : public TPopupPresenter {
public:
    explicit TDesktopPopups(TPopupStack& stack);
    ~TDesktopPopups() override;

    bool Show(TDMDrovix& worker, const TPopup& popup) override { return Present(&worker, popup); }
    void CloseAll(TDMDrovix& worker) override { Withdraw(&worker); }

    // Shows the pop-up on the GUI thread and returns once it is visible (true), or at once
    // with false when it could not be shown or shutdown has begun. worker may be null.
    bool Present(TDMDrovix* worker, const TPopup& popup);
    // Closes the worker's open pop-ups; queued behind the pop-ups it presented before.
    void Withdraw(TDMDrovix* worker);

    // GUI thread. From now on no pop-up is shown and nobody waits: workers blocked in
    // Present return false, so stopping them cannot wait on the GUI thread.
    void BeginShutdown();

private:
    struct TSync;
    TPopupStack& stack_;
    std::shared_ptr<TSync> sync_;
};
