// The main window TMainForm of the desktop program: start-up and shutdown, scanning, the
// thread view, the tray icon and the program-wide options. It hosts the rule workers.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/TranslationTexts.h"
#include "host/Drovix2Host.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QSocketNotifier;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class TCycleWorker;
class TDesktopPopups;
class THostHttpRules;
class THttpStatusServer;
class TLed;
class TPopupStack;
class TRuleActivity;
class TThreadLine;

// What the program (or a test) hands the window.
struct TDesktopOptions {
    std::string ProgramFolder;           // absolute
    std::string ExecutablePath;          // names, version and "Run @ Startup" come from it
    std::vector<std::string> Arguments;  // the command line, argument 0 included, no --home
    TDrovix2Host::TWorkerFactory WorkerFactory;  // empty: the engine's rule workers
    int WaitTickMilliseconds = 1000;     // one step of the wait window
    // Whether the desktop has a system tray; empty: ask Qt.
    std::function<bool()> TrayAvailable;
    // Shows a message with an OK button; empty: a modal message box.
    std::function<void(QMessageBox::Icon icon, const QString& text)> Message;
    // Asks the application to end; empty: QCoreApplication::quit once the loop runs.
    std::function<void()> EndApplication;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs the start-up sequence (FormCreate).
    explicit TMainForm(TDesktopOptions options, QWidget* parent = nullptr);
    // Runs the shutdown sequence unless FormDestroy already did.
    ~TMainForm() override;

    // Shutdown: status server, cycle, wait for every rule thread (the window keeps
    // painting), free the workers. Runs once.
    void FormDestroy();

    // --- State (GUI thread) ---
    TDrovix2Host& Host() { return *host_; }
    const TTranslationTexts& Variables() const { return Variables_; }
    bool Scanning() const { return scanning_; }
    bool WindowCreated() const { return windowCreated_; }
    bool TrayActive() const { return trayActive_; }
    // The tray icon is active and the desktop has a tray to show it in.
    bool TrayShown() const;
    bool CommonOpen() const { return commonOpen_; }
    int SelectedRule() const { return selectedRule_; }
    std::string ProgramFileName() const { return programFileName_; }
    std::string LanguageFileName() const { return languageFileName_; }
    QString StatusText() const;
    // A rule list entry as text (display name + ";" + icon number).
    std::string RuleEntry(int index) const;
    TPopupStack& PopupStack() { return *popupStack_; }
    TRuleActivity& Activity() { return *activity_; }
    bool RunOnceWaiting() const;

    // --- Handlers ---
    void SelectRule(int index);
    void btnScanClick();
    void btnRunMovingRulesClick();
    void btnLegendClick();
    void cbxEnableRuleChange();
    void cmbxThreadPriorityChange();
    void cbxLoadBalancedChange();
    void cbxOutputDebugChange();
    void tmrCyclusTimer();
    void TmrLogUpdTimer();
    void UpdateRuleIcons(int first, int last);
    void About1Click();
    void EXIT1Click();
    void SHOW1Click();

    void edtScanTimeChange();
    void edtRulesQtyChange();
    void cbxRunAtStartupChange();
    void cbxRunInSystemTrayChange();
    void cbxHttpServerChange();
    void edtHttpBoundIpChange();
    void edtHttpBoundPortChange();
    void edtHttpUsernameChange();
    void edtHttpPasswordChange();
    void cmbxLanguageClick();
    void PgCtrlThreadsChange();

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void changeEvent(QEvent* event) override;      // minimise and restore
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void BuildWidgets();
    QWidget* BuildInfoPanel();
    QWidget* BuildThreadView();
    QWidget* BuildRulesTab();
    QWidget* BuildOptionsTab();
    void BuildMenus();
    void LoadGlobalSettingsIntoControls();
    void AppendRuleEntry(const std::string& entry);
    void SetRuleEntry(int index, const std::string& entry);
    void SetRuleControlsEnabled(bool enabled);
    void SetTrayActive(bool active);
    void SetStatusText(const std::string& text);
    void UpdateThreadView();
    void StartRefresh();
    void ShowMessage(QMessageBox::Icon icon, const QString& text);
    void EndApplication();
    void RunOnceWaitTick();
    // Watch mode: starts the rules whose watched folders got files (see TDrovix2Host).
    void StartWatching();
    void WatchTick();
    std::string StartHttpServer();
    std::string StopHttpServer();
    TCycleWorker* Worker(int index) const;
    std::string RuleSection(int index, const char* suffix) const;

    TDesktopOptions options_;
    TTranslationTexts Variables_;
    std::unique_ptr<TDrovix2Host> host_;
    std::unique_ptr<THostHttpRules> httpRules_;
    std::unique_ptr<THttpStatusServer> httpServer_;
    TPopupStack* popupStack_ = nullptr;
    std::shared_ptr<TDesktopPopups> popups_;
    TRuleActivity* activity_ = nullptr;

    std::string programFileName_;
    std::string languageFileName_;
    bool scanning_ = false;
    int selectedRule_ = -1;
    bool windowCreated_ = false;
    bool restartShown_ = false;
    bool loadingRule_ = false;
    bool trayActive_ = false;
    bool commonOpen_ = true;
    bool shutDown_ = false;
    bool wasMinimized_ = false;
    QSocketNotifier* watchNotifier_ = nullptr;
    QTimer* watchWait_ = nullptr;  // looks again while a watched rule waits for its pass

public:
    // Components and controls, named as the language files address them.
    QTimer* tmrCyclus = nullptr;
    QTimer* TmrLogUpd = nullptr;
    QTimer* tmrRunOnce = nullptr;
    QTimer* tmrClock = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* pmnDrovix2 = nullptr;
    QAction* About1 = nullptr;
    QAction* EXIT1 = nullptr;
    QAction* SHOW1 = nullptr;
    QAction* StartStop1 = nullptr;
    QMenu* pmnLegend = nullptr;

    QTabWidget* PgCtrlThreads = nullptr;
    QSpinBox* edtScanTime = nullptr;
    QPushButton* btnRunMovingRules = nullptr;
    TLed* LEDGTimeSchedule = nullptr;
    QSpinBox* edtRulesQty = nullptr;
    QPushButton* btnLegend = nullptr;
    QListWidget* lstbxMovingRule = nullptr;
    QPushButton* btnScan = nullptr;

    QLabel* lblRuleName = nullptr;
    TThreadLine* tlnDrovix2Status = nullptr;
    QLabel* lblThreadState = nullptr;
    QCheckBox* cbxEnableRule = nullptr;
    QCheckBox* cbxLoadBalanced = nullptr;
    QCheckBox* cbxOutputDebug = nullptr;
    TLed* LEDTimeSchedule = nullptr;
    QComboBox* cmbxThreadPriority = nullptr;
    QLabel* lblRuleLocked = nullptr;
    QLabel* lblLastPass = nullptr;
    QLabel* lblLastLine = nullptr;
    QLabel* lblTransfer = nullptr;
    QProgressBar* pgbrTransfer = nullptr;

    QCheckBox* cbxRunAtStartup = nullptr;
    QCheckBox* cbxRunInSystemTray = nullptr;
    QCheckBox* cbxHttpServer = nullptr;
    QLineEdit* edtHttpBoundIp = nullptr;
    QSpinBox* edtHttpBoundPort = nullptr;
    QLineEdit* edtHttpUsername = nullptr;
    QLineEdit* edtHttpPassword = nullptr;
    QComboBox* cmbxLanguage = nullptr;

    QStatusBar* sttsbarDrovix2 = nullptr;
    QLabel* lblStatusText = nullptr;
    QLabel* lblStatusClock = nullptr;
};
