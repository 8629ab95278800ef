// The wait window shown while a rule's worker thread is being stopped.
#pragma once

#include <QDialog>

class QProgressBar;
class QTimer;
class TCycleWorker;

// A window without title bar: "Thread is running, please wait.." and a bar of 180 steps, one
// per tick. Closes by itself as soon as no thread of the worker runs (accepted) or after 180
// ticks (rejected); the user cannot close it. GUI thread.
class TfrmDisableThread : public QDialog {
public:
    static constexpr int kMaxTicks = 180;

    // tickMilliseconds: one step of the bar (1000 in the program).
    TfrmDisableThread(TCycleWorker& worker, QWidget* parent = nullptr, int tickMilliseconds = 1000);

    // Shows the window modally; true when the worker's threads ended in time.
    bool Execute();
    int Position() const;

    void reject() override {}  // Escape and the window manager's close do nothing

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void tmrDisableThreadTimer();

    TCycleWorker& worker_;
    QProgressBar* progress_ = nullptr;
    QTimer* timer_ = nullptr;
    bool finished_ = false;
};
