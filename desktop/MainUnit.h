// The main window TMainForm of the desktop program: start-up and shutdown, scanning, the
// thread view, the tray icon and the program-wide options. It hosts the rule workers.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "desktop/TranslationTexts.h"
#include "host/Drovix2Host.h"

class QAction;
class QDialog;
class QFrame;
class QHBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QSocketNotifier;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class TCycleWorker;
class TDMDrovix;
struct TFileOutcome;
class TRadioGroup;
struct TRuleBinding;
struct TRuleSettings;
class TDesktopPopups;
class TfrmDrovixAdd;
class TfrmDrovixAddFtp;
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
    // Runs a modal dialog of the editor; empty: exec(). A test fills the dialog and presses
    // its buttons here.
    std::function<void(QDialog& dialog)> RunDialog;
    // Asks a question with the buttons Yes and No; empty: a modal message box.
    std::function<bool(const QString& question)> Ask;
};

// A destination entry as the editor's list shows it: FTP and mail passwords as "****".
std::string ShownDestination(const std::string& entry);

// A value of a rule key as the editor writes it.
using TRuleKeyValue = std::variant<bool, int, std::string>;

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
    void ShowRule(int index);
    void StoreDestinationList();
    void edtMovingRuleShortnameChange();
    void btnAddInputWin32Click();
    void btnAddInputFtpClick();
    void btnAddOutputWin32Click();
    void btnAddOutputFtpClick();
    void btnOutputDelClick();
    void lbxOutputDestinationDblClick();
    // Up (-1) or down (+1) by one place.
    void MoveDestination(int step);
    void btnInputFtpTempDirClick();
    void btnInputBkpAddBackupClick();
    void btnInputCmdAddDefaultDirClick();
    // The filter dialogs of the selected rule: file and directory names, dates and sizes.
    void btnIncFileFilterClick();
    void btnExclFileFilterClick();
    void btnIncDirFilterClick();
    void btnExclDirFilterClick();
    void btnIncDateFilterClick();
    void btnExclDateFilterClick();
    void btnIncDirDateFilterClick();
    void btnExclDirDateFilterClick();
    void btnIncSizeFilterClick();
    void btnExclSizeFilterClick();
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
    void btnExportToServiceClick();
    // The file memory, rename, log and note dialogs of the selected rule.
    void btnSetupFileMemoryClick();
    void btnFileMemoryContentClick();
    void btnRenameFilterSetupClick();
    void btnSetupLogClick();
    void btnInfoClick();
    // Schedules, events and mail.
    void btnCommonTimeSheduleClick();
    void btnTimeScheduleClick();
    void btnEventManagerClick();
    void btnCommonMailSrvSetupClick();
    void btnAddOutputMailClick();

    // The run-time log panel, its menu and the rule log buttons.
    void SavebeforeExit1Click();
    void MaxLinesClick(int lines);
    void Print1Click();
    // Prints the panel's lines, one per printed line, on as many pages as they need.
    bool PrintRunTimeLog(QPrinter& printer);
    void Clear1Click();
    void btnShowLogClick();
    void btnClearLogClick();
    // Step 3 of the refresh tick; always is set when a rule has just been selected.
    void UpdateRunTimeLogPanel(bool always);
    // The language file of the chosen language: the program folder's, else the one that
    // comes with the program; its program-folder name when there is none.
    std::string FindLanguageFile(const QString& language) const;
    // Gives a dialog the texts of the current language file before it is shown.
    void TranslateDialog(QWidget& dialog) const;

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void changeEvent(QEvent* event) override;      // minimise and restore
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;  // double clicks on boxes

private:
    void FormCreate();
    void BuildWidgets();
    QWidget* BuildInfoPanel();
    QWidget* BuildThreadView();
    QWidget* BuildRulesTab();
    QWidget* BuildOptionsTab();
    QWidget* BuildInputPages();
    QWidget* BuildFunctionGroup();
    QWidget* BuildOutputPages();
    void AddEditorPage(QTabWidget* pages, QWidget* page, const QString& title);
    // The filter buttons' width from their captions (again after a language change).
    void FitFilterButtons();
    void ConnectBindings();
    void ConnectPickers();
    void ConnectDestinations();
    void ConnectMemoryDialogs();
    void ConnectScheduleAndEvents();
    // Opens the mail output dialog on an "[SMTP]" entry; true when entry was replaced.
    bool EditMailDestination(std::string& entry);
    QWidget* BindingControl(const TRuleBinding& binding) const;
    void ShowBinding(const TRuleBinding& binding, const TRuleSettings& settings);
    void RuleControlChange(const TRuleBinding& binding);
    void ApplyBindingLook(const TRuleBinding& binding, QWidget* control);
    void ApplyFunctionVisibility();
    void ApplyCryptoVisibility();
    void TabChange(bool input);
    TDMDrovix* SelectedEngine() const;
    // Writes one key of the selected rule; a failure shows in the status bar.
    bool WriteRuleKey(const char* section, const char* key, const TRuleKeyValue& value);
    void RunDialog(QDialog& dialog);
    void PickFolder(QLineEdit* box, const QString& initial, bool allowEmpty);
    void PickParameter(QLineEdit* box, const QString& caption);
    void PickSubDirOption(QLineEdit* box, bool backup);
    // Filter dialogs; the index picks the row of the opener's table.
    void ConnectFilterDialogs();
    void EditNameFilter(int which);
    void EditDateFilter(int which);
    void EditSizeFilter(int which);
    // Texts, messages and the refused characters of the folder and FTP dialogs; a destination
    // cannot hold the list's ";".
    void PrepareEntryDialog(TfrmDrovixAdd& dialog, bool destination);
    void PrepareEntryDialog(TfrmDrovixAddFtp& dialog, bool destination);
    // The input location: stored whole, shown with its password masked.
    void SetInputLocation(const std::string& location);
    void RefillDestinations();
    void SetDestinations(std::vector<std::string> entries);
    bool DestinationListed(const std::string& entry) const;
    void BuildMenus();
    QWidget* BuildLogPanel();
    QHBoxLayout* BuildRuleLogButtons();
    void ShowRunTimeLogMenu();
    void ApplyLanguage();
    bool Ask(const QString& question);
    void LoadGlobalSettingsIntoControls();
    void AppendRuleEntry(const std::string& entry);
    void SetRuleEntry(int index, const std::string& entry);
    void SetRuleControlsEnabled(bool enabled);
    void SetTrayActive(bool active);
    void SetStatusText(const std::string& text);
    void UpdateThreadView();
    // The tray's picture: not scanning, scanning, or scanning with a rule in its failed state.
    void UpdateTrayIcon();
    // A failed file's reason as the thread view and the run-time log show it.
    QString FailureText(const TFileOutcome& outcome) const;
    void FileFailed(int index, const TFileOutcome& outcome);
    void StartRefresh();
    void ShowMessage(QMessageBox::Icon icon, const QString& text);
    void EndApplication();
    void RunOnceWaitTick();
    // Watch mode: starts the rules whose watched folders got files (see TDrovix2Host).
    void StartWatching();
    void WatchTick();
    std::string StartHttpServer();
    std::string StopHttpServer();
    // The status server's box and address boxes as the server really is.
    void ShowHttpServerState();
    void SetHttpBoxesLocked(bool locked);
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
    std::vector<QWidget*> editorPages_;  // the pages of PgCtrlInput and PgCtrlOutput
    std::vector<QWidget*> filterColumns_;  // the filter buttons and the gaps in their columns
    std::vector<QWidget*> filterBoxes_;
    QSocketNotifier* watchNotifier_ = nullptr;
    QTimer* watchWait_ = nullptr;  // looks again while a watched rule waits for its pass
    QString rtLogMaxLinesCaption_ = QStringLiteral("Maximum Lines");  // without the number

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
    QLineEdit* edtMovingRuleShortname = nullptr;

    // The rule editor. Controls bound to a key (RuleBindings) are found by their name.
    QTabWidget* PgCtrlInput = nullptr;
    QTabWidget* PgCtrlOutput = nullptr;
    TRadioGroup* rgpDrovix2Function = nullptr;
    QFrame* pnlDeleteOnly = nullptr;  // in place of the output pages for "Delete Files"
    QLineEdit* edtInput = nullptr;
    QPushButton* btnAddInputWin32 = nullptr;
    QPushButton* btnAddInputFtp = nullptr;
    QPushButton* btnClearFileMemory = nullptr;
    QPushButton* btnRenameFilterSetup = nullptr;
    QPushButton* btnSetupFileMemory = nullptr;
    QPushButton* btnFileMemoryContent = nullptr;
    QPushButton* btnSetupLog = nullptr;
    QLabel* lblInputFtpTempDir = nullptr;
    QPushButton* btnInputFtpTempDir = nullptr;
    QPushButton* btnInputBkpAddBackup = nullptr;
    QPushButton* btnInputBkpSubDirSetup = nullptr;
    QPushButton* btnInputCmdAddAppParam = nullptr;
    QPushButton* btnInputCmdAddCmdParam = nullptr;
    QPushButton* btnInputCmdAddDefaultDir = nullptr;
    QPushButton* btnIncFileFilter = nullptr;
    QPushButton* btnExclFileFilter = nullptr;
    QPushButton* btnIncDirFilter = nullptr;
    QPushButton* btnExclDirFilter = nullptr;
    QPushButton* btnIncDateFilter = nullptr;
    QPushButton* btnExclDateFilter = nullptr;
    QPushButton* btnIncDirDateFilter = nullptr;
    QPushButton* btnExclDirDateFilter = nullptr;
    QPushButton* btnIncSizeFilter = nullptr;
    QPushButton* btnExclSizeFilter = nullptr;
    QListWidget* lbxOutputDestination = nullptr;
    QPushButton* btnAddOutputFtp = nullptr;
    QPushButton* btnAddOutputWin32 = nullptr;
    QPushButton* btnOutputDel = nullptr;
    QPushButton* btnOutputUp = nullptr;
    QPushButton* btnOutputDown = nullptr;
    QMenu* mnOutputDestination = nullptr;
    QAction* UPOD = nullptr;
    QAction* DownOD = nullptr;
    QLabel* lblCryptoEncExt = nullptr;
    QLabel* lblCryptoEncExtDot = nullptr;
    QPushButton* btnOutputWin32SubdirSetup = nullptr;
    QPushButton* btnOutputFtpSubdirSetup = nullptr;

    QLabel* lblRuleName = nullptr;
    TThreadLine* tlnDrovix2Status = nullptr;
    QLabel* lblThreadState = nullptr;
    QPushButton* btnInfo = nullptr;
    QCheckBox* cbxEnableRule = nullptr;
    QCheckBox* cbxLoadBalanced = nullptr;
    QCheckBox* cbxOutputDebug = nullptr;
    TLed* LEDTimeSchedule = nullptr;
    QComboBox* cmbxThreadPriority = nullptr;
    QLabel* lblRuleLocked = nullptr;
    QLabel* lblLastPass = nullptr;
    QLabel* lblLastLine = nullptr;
    QLabel* lblLastFailureCaption = nullptr;
    QLabel* lblLastFailure = nullptr;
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
    QPushButton* btnExportToService = nullptr;
    QPushButton* btnCommonTimeShedule = nullptr;
    QPushButton* btnTimeSchedule = nullptr;
    QPushButton* btnEventManager = nullptr;
    QPushButton* btnCommonMailSrvSetup = nullptr;
    QPushButton* btnAddOutputMail = nullptr;

    QStatusBar* sttsbarDrovix2 = nullptr;
    QLabel* lblStatusText = nullptr;
    QLabel* lblStatusClock = nullptr;

    QPlainTextEdit* mmRunTimeLog = nullptr;
    QMenu* pmnRTLog = nullptr;
    QAction* SavebeforeExit1 = nullptr;
    QMenu* RTLogMaxLines = nullptr;
    QAction* MaxLines100 = nullptr;
    QAction* MaxLines200 = nullptr;
    QAction* MaxLines300 = nullptr;
    QAction* MaxLines400 = nullptr;
    QAction* MaxLines500 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Clear1 = nullptr;
    QPushButton* btnShowLog = nullptr;
    QPushButton* btnClearLog = nullptr;
};
