// Start-up, shutdown, window and tray behaviour of the main window.
#include "desktop/MainUnit.h"

#include <malloc.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "desktop/AboutBox.h"
#include "desktop/DesktopPopups.h"
#include "desktop/ImageList.h"
#include "desktop/PopupWindow.h"
#include "desktop/RuleActivity.h"
#include "desktop/RuleIcons.h"
#include "desktop/StartUp.h"
#include "desktop/WorkerEventBridge.h"
#include "dialogs/WheelGuard.h"
#include "engine/UnitDMDrovix.h"
#include "host/HostHttpRules.h"
#include "platform/AppLog.h"
#include "platform/TraceSink.h"
#include "toolkit/Schedule.h"
#include "toolkit/UnitHttp.h"

namespace {

// fromStdString reads the bytes as UTF-8.
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TMainForm::TMainForm(TDesktopOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    // Starts with zero rules; FormCreate resizes it once the workers exist.
    activity_ = new TRuleActivity(0, this);
    popupStack_ = new TPopupStack(this);
    popups_ = std::make_shared<TDesktopPopups>(*popupStack_);
    InstallWheelGuard();
    // The widgets, including the timers and TrayIcon, must exist before FormCreate uses them.
    BuildWidgets();
    FormCreate();
}

// FormDestroy returns at once if it has already run.
TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::FormCreate() {
    RegisterBuiltInTexts(Variables_);

    const TDesktopSwitches switches = ParseDesktopSwitches(options_.Arguments);
    // A leak report is made when a debugger is attached or when the MemLeak switch is given.
    const bool leakReport = DebuggerAttached() || switches.MemLeak;

    host_ = std::make_unique<TDrovix2Host>(options_.WorkerFactory);
    const TDesktopNames names = DeriveDesktopNames(options_.ExecutablePath);
    programFileName_ = names.ProgramFileName;
    host_->SetUp(options_.ProgramFolder, names.BaseName, false, switches.RunOnce, leakReport);
    // The workers reach the desktop's pop-ups through the shared context.
    host_->Context.Popups = popups_;
    SetTraceIdentifier(names.BaseName);
    AppLog().Open(host_->Context.ProgramFolder, host_->Context.BaseName, host_->VersionText);
    AppLog().Add(TrayIconHint(names.BaseName, host_->VersionText) + " Started");
    setWindowTitle(FromUtf8(MainWindowTitle(names.BaseName, host_->VersionText)));
    TrayIcon->setToolTip(FromUtf8(TrayIconHint(names.BaseName, host_->VersionText)));

    host_->LoadGlobalSettings();
    // Loading the controls runs their change handlers, including edtRulesQtyChange, which sets
    // LastIndex before the workers are built. windowCreated_ is still false, so no restart message
    // appears.
    LoadGlobalSettingsIntoControls();

    host_->BuildRuleWorkers();
    // The activity table must have one slot per worker before each bridge is attached with its
    // index.
    activity_->Resize(static_cast<int>(host_->Workers().size()));
    for (size_t index = 0; index < host_->Workers().size(); ++index) {
        host_->Workers()[index]->AddEventListener(
            std::make_shared<TWorkerEventBridge>(*activity_, static_cast<int>(index)));
    }
    for (const auto& entry : host_->RuleList()) AppendRuleEntry(entry);
    connect(activity_, &TRuleActivity::FileFailed, this,
            [this](int index, const TFileOutcome& outcome) { FileFailed(index, outcome); });
    connect(activity_, &TRuleActivity::Changed, this, [this](int index) {
        if (index == selectedRule_) UpdateThreadView();
        UpdateRuleIcons(index, index);
        if (QListWidgetItem* item = lstbxMovingRule->item(index))
            lstbxMovingRule->update(lstbxMovingRule->visualItemRect(item));
    });

    // This is computed before the first selection, so the first icons already see the common
    // schedule.
    commonOpen_ = IsInTimeSchedule(host_->TimeSchedule, host_->TSEnableDays);
    SelectRule(0);

    if (host_->Context.RunOnce) {
        // Every enabled rule runs its pass to the end before the program ends.
        host_->StartEnabledRules();
        tmrRunOnce->start();
        // A zero-delay check ends the program straight away when no rule started, without waiting
        // for the timer.
        QTimer::singleShot(0, this, [this] { RunOnceWaitTick(); });
    } else {
        scanning_ = true;
        tmrCyclus->start();
        StartWatching();
        btnScan->setText(Variables_.Text(QStringLiteral("StopScanTxt")));
    }

    // Run-once asks for the tray even without MinTray, and then the window stays hidden.
    SetTrayActive(host_->MinTray || host_->Context.RunOnce);
    // Without a tray to live in, the window is the only way back to the program.
    if (!TrayShown() && !host_->Context.RunOnce) show();

    // The server starts only here, after the workers exist.
    if (host_->Http.Enable) {
        const std::string report = StartHttpServer();
        if (!report.empty()) SetStatusText(report);
        ShowHttpServerState();
    }
    // This is set last, so handlers fired during start-up neither start the server nor show the
    // restart message.
    windowCreated_ = true;
}

void TMainForm::FormDestroy() {
    if (shutDown_ || !host_) return;
    // This is set first, so the cycle, watch and refresh handlers return early from here on.
    shutDown_ = true;
    (void)StopHttpServer();
    tmrCyclus->stop();
    tmrRunOnce->stop();
    // Before FreeWorkers closes the watch's descriptor.
    delete watchNotifier_;
    watchNotifier_ = nullptr;
    btnScan->setText(Variables_.Text(QStringLiteral("ExitScanTxt")));
    const QString terminating = Variables_.Text(QStringLiteral("TermThreadTxt"));
    TrayIcon->setToolTip(terminating);
    lblStatusText->setText(terminating);
    btnScan->setEnabled(false);
    btnRunMovingRules->setEnabled(false);

    // A worker waiting for its pop-up must not wait for a GUI thread that waits for it.
    popups_->BeginShutdown();
    // Events are processed while the host waits, so queued worker events and repaints still run.
    host_->TerminateDrovix2Threads([] { QCoreApplication::processEvents(); });
    TmrLogUpd->stop();
    // Pop-ups are closed before the workers they belong to are freed.
    popupStack_->CloseEverything();
    host_->FreeWorkers();
    if (host_->LeakReport)
        AppLog().Add("Heap in use at exit: " + std::to_string(mallinfo2().uordblks) + " bytes");
    AppLog().Add(TrayIconHint(host_->Context.BaseName, host_->VersionText) + " Stopped");
    AppLog().Close();
    TrayIcon->hide();
}

bool TMainForm::TrayShown() const {
    if (!trayActive_) return false;
    // A test can supply TrayAvailable; otherwise Qt is asked.
    return options_.TrayAvailable ? options_.TrayAvailable()
                                  : QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainForm::SetTrayActive(bool active) {
    trayActive_ = active;
    TrayIcon->setVisible(TrayShown());
}

QString TMainForm::StatusText() const { return lblStatusText->text(); }

void TMainForm::SetStatusText(const std::string& text) { lblStatusText->setText(FromUtf8(text)); }

bool TMainForm::RunOnceWaiting() const { return tmrRunOnce->isActive(); }

void TMainForm::RunOnceWaitTick() {
    // Returns while a rule still runs. The timer is stopped first, so later ticks see it inactive
    // and EndApplication runs only once.
    if (!tmrRunOnce->isActive() || host_->AnyRuleRunning()) return;
    tmrRunOnce->stop();
    EndApplication();
}

void TMainForm::ShowMessage(QMessageBox::Icon icon, const QString& text) {
    // Unattended, or with no screen to show a box on, nobody would press OK: the message goes
    // to the application log and the program goes on.
    const QString platform = QGuiApplication::platformName();
    // "No screen" counts only when no Message hook is given, so a hook still receives messages on
    // the offscreen platform.
    const bool noScreen = !options_.Message && (platform == QLatin1String("offscreen") ||
                                                platform == QLatin1String("minimal"));
    if ((host_ && host_->Context.RunOnce) || noScreen) {
        AppLog().Add(text.toStdString());
        return;
    }
    if (options_.Message) {
        options_.Message(icon, text);
        return;
    }
    QMessageBox box(icon, QStringLiteral("Drovix2"), text, QMessageBox::Ok, this);
    box.exec();
}

void TMainForm::EndApplication() {
    if (options_.EndApplication) {
        options_.EndApplication();
        return;
    }
    // Queued, so a request made before the loop runs (run-once) is not lost.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

std::string TMainForm::StartHttpServer() {
    // An existing server is started again on the current address and port, keeping the credentials
    // it was built with.
    if (httpServer_) return httpServer_->Start(host_->Http.IP, host_->Http.Port);
    httpRules_ = std::make_unique<THostHttpRules>(host_->Workers());
    httpServer_ = std::make_unique<THttpStatusServer>(
        *httpRules_, THttpServerOptions{host_->Context.BaseName,
                                        TrayIconHint(host_->Context.BaseName, host_->VersionText),
                                        host_->Http.Username, host_->Http.Password});
    // An empty report means there is nothing to show in the status bar.
    return httpServer_->Start(host_->Http.IP, host_->Http.Port);
}

std::string TMainForm::StopHttpServer() {
    // Without a server there is nothing to stop, and the report is empty.
    if (!httpServer_) return {};
    std::string report = httpServer_->Stop();
    // The next start takes the user name and password as they are then.
    httpServer_.reset();
    httpRules_.reset();
    return report;
}

// --- Window and tray ---

void TMainForm::closeEvent(QCloseEvent* event) {
    // With a tray, closing only hides the window. During shutdown the close is accepted without
    // asking the application to end again.
    if (!shutDown_ && TrayShown()) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    if (!shutDown_) EndApplication();
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // While minimised the refresh tick stops, and it restarts only on a restore that follows a
    // minimise.
    if (isMinimized()) {
        wasMinimized_ = true;
        TmrLogUpd->stop();
        // Hidden after the state change has been handled by the window system.
        if (TrayShown()) QTimer::singleShot(0, this, [this] { hide(); });
    } else if (wasMinimized_) {
        wasMinimized_ = false;
        StartRefresh();
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window that is shown minimised does not start the refresh.
    if (!isMinimized()) StartRefresh();
}

void TMainForm::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    TmrLogUpd->stop();
}

void TMainForm::StartRefresh() {
    if (shutDown_) return;
    // One tick runs at once, so the view is not stale for a whole interval.
    TmrLogUpdTimer();
    TmrLogUpd->start();
}

void TMainForm::SHOW1Click() {
    // showNormal also restores a window that was minimised or hidden into the tray.
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::About1Click() {
    TAboutBox about(FromUtf8(programFileName_), FromUtf8(host_->VersionText), this);
    TranslateDialog(about);
    about.exec();
}

void TMainForm::EXIT1Click() { EndApplication(); }
