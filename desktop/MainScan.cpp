// Scan control, the rule switches of the info panel and the thread view.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "desktop/ImageList.h"
#include "desktop/Indicators.h"
#include "desktop/MainUnit.h"
#include "desktop/RuleActivity.h"
#include "desktop/RuleIcons.h"
#include "desktop/RuleListDelegate.h"
#include "dialogs/UnitDisableThread.h"
#include "engine/UnitDMDrovix.h"
#include "platform/DateFormat.h"
#include "platform/FileDate.h"
#include "toolkit/Schedule.h"

namespace {

// Turns a time_t into local clock time only, so a pass that started on an earlier day still shows
// just its hh:mm:ss.
QString TimeText(std::time_t time) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time))
        .toString(QStringLiteral("hh:mm:ss"));
}

}  // namespace

// Returns null when there is no host, for a negative index (selectedRule_ starts at -1) and for an
// index past the worker count, so every caller must check for null. The host keeps ownership of
// the worker.
TCycleWorker* TMainForm::Worker(int index) const {
    if (!host_ || index < 0 || index >= static_cast<int>(host_->Workers().size())) return nullptr;
    return host_->Workers()[static_cast<size_t>(index)].get();
}

// Section names count rules from 1: index 0 with the suffix "Output" gives "FrameDrovix1Output".
std::string TMainForm::RuleSection(int index, const char* suffix) const {
    return "FrameDrovix" + std::to_string(index + 1) + suffix;
}

// --- Rule list ---

void TMainForm::AppendRuleEntry(const std::string& entry) {
    // A blank item is added first so that SetRuleEntry can find it as the last row, count() - 1.
    lstbxMovingRule->addItem(new QListWidgetItem);
    SetRuleEntry(lstbxMovingRule->count() - 1, entry);
}

// The whole entry text is kept in Qt::UserRole, and the shown name and icon are derived from it;
// RuleEntry reads that role back. An index with no row is ignored.
void TMainForm::SetRuleEntry(int index, const std::string& entry) {
    QListWidgetItem* item = lstbxMovingRule->item(index);
    if (item == nullptr) return;
    item->setData(Qt::UserRole, QString::fromStdString(entry));
    item->setText(QString::fromStdString(RuleEntryName(entry)));
    item->setIcon(ImageListIcon(RuleEntryIcon(entry)));
}

// A row that does not exist gives an empty string.
std::string TMainForm::RuleEntry(int index) const {
    const QListWidgetItem* item = lstbxMovingRule->item(index);
    return item == nullptr ? std::string() : item->data(Qt::UserRole).toString().toStdString();
}

// --- Scanning ---

void TMainForm::btnScanClick() {
    scanning_ = !scanning_;
    const int picture = scanning_ ? kIconTrayScanning : kIconDisabled;
    const QString caption =
        Variables_.Text(scanning_ ? QStringLiteral("StopScanTxt") : QStringLiteral("StartScanTxt"));
    // UpdateTrayIcon reads scanning_, so it must come after the toggle above.
    UpdateTrayIcon();
    btnScan->setText(caption);
    StartStop1->setText(caption);
    StartStop1->setIcon(ImageListIcon(picture));
    // Running passes go on; only the cycle's new starts stop.
    if (scanning_)
        tmrCyclus->start();
    else
        tmrCyclus->stop();
}

void TMainForm::tmrCyclusTimer() {
    // Ticks that arrive after shutdown has begun are dropped.
    if (host_ && !shutDown_) host_->CycleTick();
}

void TMainForm::StartWatching() {
    host_->StartWatching();
    // When the host has no watch descriptor, watch mode stays off and watchNotifier_ and
    // watchWait_ remain null.
    if (host_->WatchFd() < 0) return;
    watchNotifier_ = new QSocketNotifier(host_->WatchFd(), QSocketNotifier::Read, this);
    watchWait_ = new QTimer(this);
    watchWait_->setSingleShot(true);
    // While a watched rule still waits for its pass, WatchTick restarts this single-shot timer,
    // which polls the host again every 20 ms.
    watchWait_->setInterval(20);
    connect(watchNotifier_, &QSocketNotifier::activated, this, [this] { WatchTick(); });
    connect(watchWait_, &QTimer::timeout, this, [this] { WatchTick(); });
}

void TMainForm::WatchTick() {
    // The socket notifier and the retry timer both call this; after shutdown neither does
    // anything.
    if (!host_ || shutDown_) return;
    // The scan button is the desktop's pause: arrivals then wait for the cycle.
    host_->WatchTick(scanning_);
    // The timer is restarted only while the host reports a waiting rule, so the polling stops once
    // nothing waits.
    if (host_->WatchWaiting()) watchWait_->start();
}

void TMainForm::btnRunMovingRulesClick() {
    // Starts the enabled rules now, without waiting for the cycle timer.
    if (host_ && !shutDown_) host_->StartEnabledRules();
}

void TMainForm::btnLegendClick() { pmnLegend->popup(QCursor::pos()); }

// --- Rule switches ---

void TMainForm::cbxEnableRuleChange() {
    // While a rule is being loaded into the editor, the box is set by code; stopping the worker or
    // writing the ini file then would undo the user's setting.
    if (loadingRule_) return;
    TCycleWorker* worker = Worker(selectedRule_);
    if (worker == nullptr) return;
    // A stop is requested only if one is not already pending. The thread view shows that pending
    // state as "stopping".
    if (!worker->AllTerminated()) worker->RequestTerminate();
    if (worker->IsRunning()) {
        // The wait window runs modally in ticks of WaitTickMilliseconds; a false result means the
        // thread was still running when the window ended.
        TfrmDisableThread wait(*worker, this, options_.WaitTickMilliseconds);
        if (!wait.Execute())
            ShowMessage(QMessageBox::Critical, Variables_.Text(QStringLiteral("ThreadNotTerminated")));
    }
    // Applied also when the thread did not stop: it keeps its stop request.
    const bool enabled = cbxEnableRule->isChecked();
    worker->SetEnabled(enabled);
    // The editor's controls are enabled only while the rule is disabled.
    SetRuleControlsEnabled(!enabled);
    UpdateRuleIcons(selectedRule_, selectedRule_);
    (void)host_->AppIniCtrl().WriteBool(RuleSection(selectedRule_, "Output"), "EnaDrovix", enabled);
    UpdateThreadView();
}

// --- Thread view ---

void TMainForm::TmrLogUpdTimer() {
    if (!host_ || shutDown_) return;
    // The common schedule is tested on every tick, and UpdateRuleIcons below reads commonOpen_.
    commonOpen_ = IsInTimeSchedule(host_->TimeSchedule, host_->TSEnableDays);
    LEDGTimeSchedule->SetLit(commonOpen_);
    if (TCycleWorker* worker = Worker(selectedRule_)) {
        // The rule's LED is lit only when both the common schedule and the rule's own schedule are
        // open.
        LEDTimeSchedule->SetLit(commonOpen_ && worker->IsInOwnSchedule());
        UpdateRunTimeLogPanel(false);
        if (!worker->IsRunning())
            tlnDrovix2Status->SetColour(kThreadIdleColour);
        else
            tlnDrovix2Status->SetColour(worker->AllTerminated() ? kThreadStoppingColour
                                                                : kThreadRunningColour);
    }
    // The range ends at LastIndex, which the options set to the rule quantity minus one.
    UpdateRuleIcons(host_->FirstIndex, host_->LastIndex);
    UpdateThreadView();
}

void TMainForm::UpdateRuleIcons(int first, int last) {
    // The range is inclusive. Indices without a worker are skipped, and so are rules whose engine
    // has not read its settings yet, so those keep their previous icon.
    for (int index = first; index <= last; ++index) {
        TCycleWorker* worker = Worker(index);
        if (worker == nullptr) continue;
        if (const TDMDrovix* engine = worker->DMDrovix(); engine && !engine->SettingsRead())
            continue;
        const int icon = RuleStateIcon(worker->IsEnabled(), worker->IsRunning(), scanning_,
                                       worker->IsInOwnSchedule(), commonOpen_,
                                       activity_->Rule(index).Failing);
        const std::string entry = RuleEntry(index);
        // The entry keeps its prefix and gets the new icon number in place of the old one.
        const std::string updated = RuleEntryPrefix(entry) + std::to_string(icon);
        // Only a changed entry is set, so an unchanged list does not flicker.
        if (updated != entry) SetRuleEntry(index, updated);
    }
    // The tray picture may depend on failures that were just reflected here.
    UpdateTrayIcon();
}

void TMainForm::UpdateTrayIcon() {
    bool failing = false;
    // Only enabled rules that are in their failed state turn the tray into the failed picture.
    for (int index = 0; index < activity_->RuleCount(); ++index) {
        const TCycleWorker* worker = Worker(index);
        if (worker != nullptr && worker->IsEnabled() && activity_->Rule(index).Failing)
            failing = true;
    }
    const int picture = !scanning_ ? kIconDisabled : failing ? kIconTrayFailed : kIconTrayScanning;
    // The last picture set is kept in a dynamic property, so the icon is replaced only when it
    // changes.
    if (TrayIcon->property("picture").toInt() == picture) return;
    TrayIcon->setProperty("picture", picture);
    TrayIcon->setIcon(ImageListIcon(picture));
}

QString TMainForm::FailureText(const TFileOutcome& outcome) const {
    QString reason = QString::fromStdString(outcome.Reason);
    // For example, the Reason "copy failed" with the SystemReason "disk full" gives "copy failed:
    // disk full". Without a SystemReason, the Reason stands alone.
    if (!outcome.SystemReason.empty())
        reason += QStringLiteral(": ") + QString::fromStdString(outcome.SystemReason);
    // Folder and Name are joined as they stand and fill %1 of the "FileFailed" text, and the
    // reason fills %2.
    return Variables_.Text(QStringLiteral("FileFailed"))
        .arg(QString::fromStdString(outcome.Folder + outcome.Name), reason);
}

void TMainForm::FileFailed(int index, const TFileOutcome& outcome) {
    // The rule log keeps its lines as the rule writes them; the run-time log also gets why.
    TCycleWorker* worker = Worker(index);
    if (worker == nullptr) return;
    const std::string line = DateTimeText(ClockNow()) + ", " + FailureText(outcome).toStdString();
    // New lines go in at position 0, so the newest is first. Only the selected rule's panel is
    // redrawn.
    worker->RunTimeLog().Insert(0, line);
    if (index == selectedRule_) UpdateRunTimeLogPanel(false);
}

void TMainForm::UpdateThreadView() {
    TCycleWorker* worker = Worker(selectedRule_);
    if (worker == nullptr) return;
    const TRuleActivityState& activity = activity_->Rule(selectedRule_);

    const auto text = [this](const char* key) { return Variables_.Text(QString::fromLatin1(key)); };
    QString state;
    // If the thread is not running, the text is idle or disabled depending on the rule switch. A
    // running thread with a pending stop shows as stopping; otherwise it shows as running.
    if (!worker->IsRunning())
        state = worker->IsEnabled() ? text("ThreadIdle") : text("ThreadDisabled");
    else if (worker->AllTerminated())
        state = text("ThreadStopping");
    else
        state = text("ThreadRunning");
    if (worker->IsRunning() && activity.PassRunning)
        state += text("PassSince").arg(activity.PassNumber).arg(TimeText(activity.PassStarted));
    lblThreadState->setText(state);

    QString lastPass = text("NoneYet");
    if (activity.LastPass) {
        const TPassEnded& pass = *activity.LastPass;
        lastPass = text("PassEnded").arg(pass.PassNumber).arg(TimeText(pass.Time));
        // The counts are appended only when at least one file was delivered, failed or skipped.
        if (pass.Delivered + pass.Failed + pass.Skipped > 0)
            lastPass += text("PassCounts").arg(pass.Delivered).arg(pass.Failed).arg(pass.Skipped);
        if (pass.Stopped) lastPass += text("PassStopped");
    }
    lblLastPass->setText(lastPass);
    // Before this run's first line, the newest line kept from the last run (if any).
    std::string lastLine = activity.LastLine;
    // LastLine stays empty until this run writes a line, so until then the run-time log's first
    // entry is shown.
    if (lastLine.empty() && worker->RunTimeLog().Count() > 0) lastLine = worker->RunTimeLog().Get(0);
    lblLastLine->setText(lastLine.empty() ? text("NoneYet") : QString::fromStdString(lastLine));
    lblLastFailure->setText(activity.Failing ? FailureText(activity.LastFailure) : QString());
    lblLastFailureCaption->setVisible(activity.Failing);
    lblLastFailure->setVisible(activity.Failing);

    if (activity.Transfer) {
        const TTransferProgress& transfer = *activity.Transfer;
        const QFontMetrics metrics(lblTransfer->font());
        // The path pair is shortened in the middle to fit the label, and at least 80 pixels are
        // assumed for a label that has not been laid out yet.
        lblTransfer->setText(metrics.elidedText(
            QString::fromStdString(transfer.Source + " -> " + transfer.Target), Qt::ElideMiddle,
            std::max(80, lblTransfer->width())));
        const double fraction = TransferFraction(transfer.Done, transfer.Total);
        // A negative fraction means the total size is unknown. Otherwise it is shown per mille:
        // 0.25 becomes 250 of 1000.
        if (fraction < 0) {
            pgbrTransfer->setRange(0, 0);  // size unknown: busy
        } else {
            pgbrTransfer->setRange(0, 1000);
            pgbrTransfer->setValue(static_cast<int>(fraction * 1000));
        }
        lblTransfer->show();
        pgbrTransfer->show();
    } else {
        lblTransfer->hide();
        pgbrTransfer->hide();
    }
}
