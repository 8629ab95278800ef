// Start-up of the main window: names, switches, settings written back, tray, status server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include "DesktopTestSupport.h"
#include "desktop/StartUp.h"
#include "dialogs/UnitExportToRegistry.h"
#include "platform/TraceSink.h"

namespace {

// DeriveDesktopNames takes the last path part as the program file name. The base name loses a
// lower-case ".exe" ending, and "Twice.exe.exe" ends as "Twice". An upper-case ".EXE" is kept.
TEST(DesktopNamesTest, BaseNameDropsOnlyTheLowerCaseExeExtension) {
    struct TCase {
        const char* Path;
        const char* ProgramFileName;
        const char* BaseName;
    };
    for (const TCase& c : {TCase{"/opt/drovix2/Drovix2", "Drovix2", "Drovix2"},
                           TCase{"/opt/x/Copy.exe", "Copy.exe", "Copy"},
                           TCase{"/opt/x/Tool.EXE", "Tool.EXE", "Tool.EXE"},
                           TCase{"Twice.exe.exe", "Twice.exe.exe", "Twice"}}) {
        const TDesktopNames names = DeriveDesktopNames(c.Path);
        EXPECT_EQ(names.ProgramFileName, c.ProgramFileName) << c.Path;
        EXPECT_EQ(names.BaseName, c.BaseName) << c.Path;
    }
    // The window title starts with a blank and puts "v" before the version; the tray hint has no
    // leading blank.
    EXPECT_EQ(MainWindowTitle("Copy", "2.0.0.0"), " Copy v2.0.0.0");
    EXPECT_EQ(TrayIconHint("Copy", "2.0.0.0"), "Copy v2.0.0.0");
}

// A switch matches only in its slash form, in any case, and only as the whole argument, so a
// leading blank, a dash or a suffix fails.
TEST(DesktopSwitchesTest, SwitchesMatchWholeArgumentsInAnyCase) {
    struct TCase {
        const char* Argument;
        bool RunOnce;
        bool MemLeak;
    };
    for (const TCase& c : {TCase{"/RUNONCE", true, false}, TCase{"/runonce", true, false},
                           TCase{"/RunOnce", true, false}, TCase{"-RUNONCE", false, false},
                           TCase{"RUNONCE", false, false}, TCase{"/RUNONCE2", false, false},
                           TCase{" /RUNONCE", false, false}, TCase{"/memleak", false, true}}) {
        // Argument 0 is the program path here; the last check covers a switch in that position.
        const TDesktopSwitches switches = ParseDesktopSwitches({"/opt/Drovix2", c.Argument});
        EXPECT_EQ(switches.RunOnce, c.RunOnce) << c.Argument;
        EXPECT_EQ(switches.MemLeak, c.MemLeak) << c.Argument;
    }
    // Argument 0 counts too.
    EXPECT_TRUE(ParseDesktopSwitches({"/RUNONCE"}).RunOnce);
}

using StartUpTest = TDesktopTest;

// Loading rewrites changed values, hands out file ids to the rules, and starts scanning at once.
TEST_F(StartUpTest, ChangedValuesAreWrittenBackAndRulesGetFileIds) {
    Set("Options", "CyclusTime", "2500");
    Set("Options", "Qty", "3");
    Set("Options", "RegExLastId", "7");
    Set("Http", "IP", "300.1.2.3");
    Set("FrameDrovix2Common", "DisplayName", "Second");
    TMainForm& form = MakeForm();

    const auto ini = Written();
    // The 2500 ms setting is written back as 2000, whole seconds rounded down, and the timer uses
    // that value.
    EXPECT_EQ(ini->ReadString("Options", "CyclusTime", ""), "2000");  // whole seconds
    EXPECT_EQ(form.tmrCyclus->interval(), 2000);
    // Language was not set in the ini and is written as 1.
    EXPECT_EQ(ini->ReadString("Options", "Language", ""), "1");
    EXPECT_EQ(ini->ReadString("Http", "IP", ""), "0.0.0.0");
    EXPECT_TRUE(form.edtHttpBoundIp->styleSheet().contains("d00000"));
    // From RegExLastId 7, rules 1 to 3 get file ids 8, 9 and 10, and the last id handed out is
    // stored back as 10.
    for (int rule = 1; rule <= 3; ++rule)
        EXPECT_EQ(ini->ReadInteger("FrameDrovix" + std::to_string(rule) + "Common",
                                   "RegExFileId", 0),
                  7 + rule);
    EXPECT_EQ(ini->ReadString("Options", "RegExLastId", ""), "10");
    EXPECT_TRUE(trace_->Contains("Drovix2, Load Global Settings from Drovix2.ini"));

    EXPECT_EQ(form.windowTitle().toStdString(), " Drovix2 v" + VersionText());
    EXPECT_EQ(form.TrayIcon->toolTip().toStdString(), "Drovix2 v" + VersionText());
    ASSERT_EQ(form.lstbxMovingRule->count(), 3);
    // The list entry for rule index 1 joins the display name read from the ini with a number after
    // a semicolon.
    EXPECT_EQ(form.RuleEntry(1), "Second;4");
    EXPECT_EQ(form.SelectedRule(), 0);
    EXPECT_EQ(form.lstbxMovingRule->currentRow(), 0);
    // Scanning starts at load, so the button and menu already show their stop captions.
    EXPECT_TRUE(form.Scanning());
    EXPECT_TRUE(form.tmrCyclus->isActive());
    EXPECT_EQ(form.btnScan->text(), "Stop Scanning");
    EXPECT_EQ(form.StartStop1->text(), "Stop");
    EXPECT_EQ(form.StatusText(), " Drovix2");
    EXPECT_TRUE(form.WindowCreated());
    EXPECT_TRUE(messages_.empty());  // the quantity changed while loading: no restart message
}

// Keys whose values equal what the controls show are not added to the ini. RegExLastId is still
// written, as 2 for two rules starting from no earlier id.
TEST_F(StartUpTest, ValuesEqualToTheControlsAreNotWrittenBack) {
    Set("Options", "Qty", "2");
    MakeForm();
    const auto ini = Written();
    for (const char* key : {"CyclusTime", "MinTray", "RunAtStartup", "ThreadTabIndex"})
        EXPECT_FALSE(ini->ValueExists("Options", key)) << key;
    for (const char* key : {"Port", "IP", "Enable", "Username"})
        EXPECT_FALSE(ini->ValueExists("Http", key)) << key;
    EXPECT_EQ(ini->ReadString("Options", "RegExLastId", ""), "2");
}

// With RunAtStartup on, loading writes an autostart desktop entry. Its Exec line quotes the
// running executable and passes the program folder with --home.
TEST_F(StartUpTest, RunAtStartupRegistersTheRunningExecutable) {
    Set("Options", "Qty", "1");
    Set("Options", "RunAtStartup", "1");
    {
        TMainForm& form = MakeForm();
        const fs::path entry = Root() / "config" / "autostart" / "Drovix2.desktop";
        ASSERT_TRUE(fs::exists(entry));
        // With the program folder, so log-on opens this configuration.
        EXPECT_NE(ReadFile(entry).find("Exec=\"" + ExecutablePath() + "\" \"--home\" \"" +
                                       ProgramFolderText() + "\"\n"),
                  std::string::npos)
            << ReadFile(entry);
        EXPECT_TRUE(form.cbxRunAtStartup->styleSheet().isEmpty());
        // The form is destroyed before the folder is replaced, so the next MakeForm starts fresh.
        form_.reset();
    }
    // An entry that cannot be written turns the caption red; the key is written anyway.
    fs::remove_all(Root() / "config" / "autostart");
    // A plain file in place of the autostart folder makes the entry impossible to write.
    MakeFileWithText(Root() / "config" / "autostart", "a file in the folder's place");
    TMainForm& form = MakeForm();
    EXPECT_TRUE(form.cbxRunAtStartup->styleSheet().contains("d00000"));
    EXPECT_EQ(Written()->ReadString("Options", "RunAtStartup", ""), "1");
}

// Checks window visibility and tray state for combinations of MinTray, tray availability and
// /RUNONCE.
TEST_F(StartUpTest, TrayAndWindowFollowRunInSystemTrayAndRunOnce) {
    struct TCase {
        const char* MinTray;
        bool TrayAvailable;
        bool RunOnce;
        bool WindowShown;
        bool TrayActive;
    };
    Set("Options", "Qty", "1");
    // The fields are MinTray, tray available, /RUNONCE given, window shown and tray active. The
    // last case shows that run-once hides the window and uses the tray even when MinTray is 0.
    for (const TCase& c : {TCase{"0", true, false, true, false}, TCase{"1", true, false, false, true},
                           // no tray to live in: the window stays reachable
                           TCase{"1", false, false, true, true},
                           TCase{"0", true, true, false, true}}) {
        Set("Options", "MinTray", c.MinTray);
        trayAvailable_ = c.TrayAvailable;
        std::vector<std::string> arguments;
        if (c.RunOnce) arguments.push_back("/RUNONCE");
        TMainForm& form = MakeForm(arguments);
        const std::string label = std::string("MinTray ") + c.MinTray + " tray " +
                                  (c.TrayAvailable ? "yes" : "no") + (c.RunOnce ? " run-once" : "");
        EXPECT_EQ(form.isVisible(), c.WindowShown) << label;
        EXPECT_EQ(form.TrayActive(), c.TrayActive) << label;
        // The icon is visible only when the tray is active and the system provides a tray.
        EXPECT_EQ(form.TrayIcon->isVisible(), c.TrayActive && c.TrayAvailable) << label;
        // Each case builds a new form, so the previous one is dropped first.
        form_.reset();
    }
}

// With the tray option on and a tray present, close() returns false: the window hides and no end
// is requested.
TEST_F(StartUpTest, ClosingHidesIntoTheTrayOnlyWhenThereIsOne) {
    Set("Options", "Qty", "1");
    trayAvailable_ = true;
    TMainForm& form = MakeForm();
    form.cbxRunInSystemTray->setChecked(true);
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(endRequests_, 0);

    // SHOW1 brings the window back and restarts the log refresh timer.
    form.SHOW1->trigger();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.TmrLogUpd->isActive());
    // Minimising stops the refresh and hides the window into the tray.
    form.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(form.TmrLogUpd->isActive());
    // The hide after minimising arrives through events, so the loop is pumped until the window is
    // gone.
    EXPECT_TRUE(PumpUntil([&] { return !form.isVisible(); }));
    form.SHOW1->trigger();
    EXPECT_TRUE(form.TmrLogUpd->isActive());

    // Turning the option off hides the icon and writes MinTray 0 at once. Close then succeeds and
    // requests the end exactly once.
    form.cbxRunInSystemTray->setChecked(false);
    EXPECT_FALSE(form.TrayIcon->isVisible());
    EXPECT_EQ(Written()->ReadString("Options", "MinTray", ""), "0");
    EXPECT_TRUE(form.close());
    EXPECT_EQ(endRequests_, 1);
}

// Holds the status server's port so it cannot start, and checks how the failure is shown. The port
// is then freed and the server is started from the box.
TEST_F(StartUpTest, StatusServerBoxShowsWhetherTheServerRuns) {
    // Binding to port 0 lets the system pick a free loopback port, read back with getsockname. The
    // listening socket keeps that port taken.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    Set("Options", "Qty", "1");
    Set("Http", "Enable", "1");
    Set("Http", "IP", "127.0.0.1");
    Set("Http", "Port", std::to_string(port));
    TMainForm& form = MakeForm();
    // Start-up fails on the taken port, and the status bar says so.
    EXPECT_TRUE(form.StatusText().contains("Couldn't start Http Server")) << form.StatusText().toStdString();
    // The box shows that no server runs, and the address can be changed; the setting stays on
    // for the next start.
    EXPECT_FALSE(form.cbxHttpServer->isChecked());
    for (QWidget* box : std::initializer_list<QWidget*>{form.edtHttpBoundIp, form.edtHttpUsername,
                                                        form.edtHttpPassword})
        EXPECT_FALSE(box->property("readOnly").toBool()) << box->objectName().toStdString();
    EXPECT_FALSE(form.edtHttpBoundPort->isReadOnly());
    EXPECT_EQ(Written()->ReadString("Http", "Enable", ""), "1");
    // Closing the socket frees the port before the box is used again.
    close(taken);

    // Now that the port is free, checking the box starts the server, and the port box becomes
    // read-only while it runs.
    form.cbxHttpServer->setChecked(true);
    EXPECT_TRUE(form.StatusText().startsWith(" Http Server started")) << form.StatusText().toStdString();
    EXPECT_TRUE(form.cbxHttpServer->isChecked());
    EXPECT_TRUE(form.edtHttpBoundPort->isReadOnly());

    // The export stops the server before it starts the service: box and status bar follow.
    runDialog_ = [](QDialog& dialog) {
        auto& exportDialog = dynamic_cast<TfrmExportToRegistry&>(dialog);
        (void)exportDialog.Setup().StopStatusServer();
    };
    form.btnExportToService->click();
    EXPECT_FALSE(form.cbxHttpServer->isChecked());
    EXPECT_FALSE(form.StatusText().contains("started")) << form.StatusText().toStdString();
    EXPECT_FALSE(form.edtHttpBoundPort->isReadOnly());
    // The stop done for the export leaves the Enable key on for the next start.
    EXPECT_EQ(Written()->ReadString("Http", "Enable", ""), "1");
}

// On a 1024 x 768 screen the window fits, the editor keeps a usable width, and the controls at
// the edges can be brought into the window (by the scroll area around them, if any).
TEST_F(StartUpTest, WindowFitsASmallScreen) {
    Set("Options", "Qty", "4");
    TMainForm& form = MakeForm();
    form.resize(1024, 740);
    form.show();
    ASSERT_TRUE(PumpUntil([&form] { return form.isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_LE(form.width(), 1024);
    EXPECT_LE(form.height(), 740);
    // The input page must keep at least 380 pixels of width.
    EXPECT_GE(form.PgCtrlInput->width(), 380);
    const QRect window = form.rect();
    for (QWidget* control : std::initializer_list<QWidget*>{
             form.btnRunMovingRules, form.btnScan, form.PgCtrlThreads->tabBar(),
             form.edtMovingRuleShortname, form.mmRunTimeLog, form.btnInfo}) {
        // Position and size of the control in form coordinates.
        QRect shown(control->mapTo(&form, QPoint(0, 0)), control->size());
        // Walks up the parents to the nearest scroll area. That area scrolls the control into
        // view, its viewport must then contain the control, and the rectangle is measured again.
        for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(control, 0, 0);
                QCoreApplication::processEvents();
                const QRect viewport(scroll->viewport()->mapTo(&form, QPoint(0, 0)),
                                     scroll->viewport()->size());
                shown = QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
                EXPECT_TRUE(viewport.contains(shown)) << control->objectName().toStdString();
                break;
            }
        }
        // Scrolled or not, the control must lie inside the form.
        EXPECT_TRUE(window.contains(shown)) << control->objectName().toStdString();
    }
}

// Changing the quantity twice shows the restart message only once. The new value is saved, but the
// list keeps the two workers built at start.
TEST_F(StartUpTest, RuleQuantityChangeAsksForARestartOnce) {
    Set("Options", "Qty", "2");
    TMainForm& form = MakeForm();
    form.edtRulesQty->setValue(5);
    form.edtRulesQty->setValue(6);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].second, "Requires restart after change (due to threading)");
    EXPECT_EQ(Written()->ReadString("Options", "Qty", ""), "6");
    EXPECT_EQ(form.lstbxMovingRule->count(), 2);  // workers stay as built
}

}  // namespace
