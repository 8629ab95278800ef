/*
 * Runs a frameless modal wait window while a TCycleWorker stops. Execute starts a timer and blocks
 * in exec(). Each tick checks the worker: once it no longer runs, the dialog ends as accepted;
 * otherwise the bar advances, and the dialog ends as rejected when the bar reaches kMaxTicks.
 * finished_ gates closeEvent, so close requests are ignored until a tick has ended the wait.
 */
#include "dialogs/UnitDisableThread.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "host/CycleWorker.h"

TfrmDisableThread::TfrmDisableThread(TCycleWorker& worker, QWidget* parent, int tickMilliseconds)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), worker_(worker) {
    setObjectName(QStringLiteral("frmDisableThread"));
    setModal(true);
    setFixedWidth(320);

    // The boxed frame inside a margin-free layout draws the window's border, since the window has
    // no frame of its own.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 16);
    auto* label = new QLabel(QStringLiteral("Thread is running, please wait.."), frame);
    label->setObjectName(QStringLiteral("lblDisableThread"));
    label->setAlignment(Qt::AlignCenter);
    progress_ = new QProgressBar(frame);
    progress_->setObjectName(QStringLiteral("pgbrDisableThread"));
    progress_->setRange(0, kMaxTicks);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(16);
    progress_->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #b0b0b0; background: white; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
        " stop:0 #ff8000, stop:1 white); }"));
    layout->addWidget(label);
    layout->addWidget(progress_);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("tmrDisableThread"));
    timer_->setInterval(tickMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] { tmrDisableThreadTimer(); });
}

bool TfrmDisableThread::Execute() {
    finished_ = false;
    timer_->start();
    const int result = exec();
    timer_->stop();
    return result == QDialog::Accepted;
}

int TfrmDisableThread::Position() const { return progress_->value(); }

// The worker is checked before the bar advances, so a worker that has already stopped ends the
// wait on the first tick; with 1000 ms ticks the wait gives up after about 180 seconds.
void TfrmDisableThread::tmrDisableThreadTimer() {
    if (!worker_.IsRunning()) {
        finished_ = true;
        done(QDialog::Accepted);
        return;
    }
    progress_->setValue(progress_->value() + 1);
    if (progress_->value() >= kMaxTicks) {
        finished_ = true;
        done(QDialog::Rejected);
    }
}

void TfrmDisableThread::closeEvent(QCloseEvent* event) {
    if (finished_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}
