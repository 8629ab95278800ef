// Export to the service against a real Drovix2Srv run without systemd (pid and state file).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "DesktopTestSupport.h"
#include "desktop/TranslationTexts.h"
#include "dialogs/UnitExportToRegistry.h"
#include "host/ServiceStateFile.h"
#include "platform/ChildProgram.h"
#include "platform/IniStore.h"
#include "support/ChildProcess.h"

namespace {

// The service program built next to the tests. InstallService links it into the service folder.
const fs::path kService = fs::path(DROVIX2_BINARY_DIR) / "Drovix2Srv";
// The service's own configuration, written by RunService before it starts the service.
constexpr const char* kServiceIni = "[Options]\nQty=0\nCyclusTime=1000\n";

class ExportToServiceTest : public TDesktopTest {
protected:
    void SetUp() override {
        TDesktopTest::SetUp();
        // Never systemd, never the machine's syslog: the service runs by its state file.
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{
                 {"DROVIX2_SYSTEMCTL", ""},
                 {"DROVIX2_TRACE", (Root() / "service-trace.txt").string()},
                 {"DROVIX2_SYSLOG_SOCKET", (Root() / "no-syslog.sock").string()}}) {
            // The previous value is saved, or nullopt when the variable was unset, so TearDown can
            // either restore it or unset it again.
            const char* old = std::getenv(name.c_str());
            savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
        // Unset so the service does not try to notify a service manager inherited from the test's
        // environment.
        unsetenv("NOTIFY_SOCKET");
        srv_ = Root() / "srv";
        fs::create_directories(srv_);
        // Replaces the INI that the base fixture opened with the small desktop configuration that
        // the exports copy.
        MakeFileWithText(ProgramFolder() / "Drovix2.ini", "[Options]\nQty=0\n");
    }
    void TearDown() override {
        // Runs before the environment is restored and the sandbox is removed, so a service started
        // by an export does not outlive its folder.
        StopDetachedService();
        for (const auto& [name, value] : savedEnv_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        TDesktopTest::TearDown();
    }
    // A symlink is enough for the export to find the service program in the folder.
    void InstallService() { fs::create_symlink(kService, srv_ / "Drovix2Srv"); }
    // Runs the service in its folder as an administrator would without systemd.
    void RunService() {
        MakeFileWithText(srv_ / "Drovix2Srv.ini", kServiceIni);
        // Started as this test's child with --home set to the service folder. Its state file
        // therefore lands there, and Wait() can report its exit code later.
        running_ = std::make_unique<TChildProcess>(
            srv_ / "Drovix2Srv", std::vector<std::string>{"--home", srv_.string()},
            std::vector<std::string>{}, Root());
        // Blocks until the state file reports Running. If it never does, the service's stderr is
        // shown.
        ASSERT_TRUE(WaitUntil([&] { return State() == "Running"; })) << running_->Stderr();
    }
    std::string State() const {
        // A missing state file gives "", which StopDetachedService's wait takes to mean stopped.
        const auto state = ReadServiceState(srv_.string() + "/", "Drovix2Srv");
        return state ? state->State : "";
    }
    // A service the export started is nobody's child: stop it by its state file.
    void StopDetachedService() {
        // Sends SIGTERM to whatever pid the state file names. The wait's result is ignored because
        // teardown goes on either way.
        if (const auto state = ReadServiceState(srv_.string() + "/", "Drovix2Srv")) {
            ::kill(state->Pid, SIGTERM);
            (void)WaitUntil([&] { return State().empty(); });
        }
    }

    TExportSetup MakeSetup() {
        TExportSetup setup;
        setup.ProgramFolder = ProgramFolderText();
        setup.BaseName = "Drovix2";
        // The export looks for rename and memory files with these ids. The first test shows that
        // only the ones present are copied: RegEx7 and Mem3, but no RegEx3.
        setup.FileIds = {3, 7};
        setup.Directory = srv_.string();
        setup.Text = [](const QString& key) {
            // Built once per process from the built-in texts, so the expected lines match those
            // texts.
            static TTranslationTexts texts = [] {
                TTranslationTexts t;
                RegisterBuiltInTexts(t);
                return t;
            }();
            return texts.Text(key);
        };
        // Answers are used in order. Once the list is empty, every further question gets No.
        setup.Ask = [this](const QString& question) {
            questions_.push_back(question.toStdString());
            const bool yes = !answers_.empty() && answers_.front();
            if (!answers_.empty()) answers_.erase(answers_.begin());
            return yes;
        };
        // Each box is recorded with its button, so a test can check both the text shown and the
        // button offered.
        setup.Message = [this](QMessageBox::Icon, const QString& text,
                               QMessageBox::StandardButton button) {
            boxes_.emplace_back(text.toStdString(), button);
        };
        // Whatever the test puts in statusReport_ is returned as the status server's stop report.
        setup.StopStatusServer = [this] { return statusReport_; };
        // Stops and starts wait at most 20 s, polling every 50 ms. One test lowers the limit to
        // 400 ms.
        setup.Service.WaitLimitMs = 20000;
        setup.Service.PollMs = 50;
        return setup;
    }
    // The click runs the whole export before returning. The result is the dialog's info box split
    // into lines.
    std::vector<std::string> Export(TExportSetup setup) {
        TfrmExportToRegistry dialog(std::move(setup));
        dialog.btnExport->click();
        const QStringList lines = dialog.MmInfo->toPlainText().split('\n');
        std::vector<std::string> result;
        for (const auto& line : lines) result.push_back(line.toStdString());
        return result;
    }
    // The expected info line for one copied file: the source is in the program folder and the
    // target in the service folder.
    std::string Copied(const std::string& from, const std::string& to) const {
        return "Export " + ProgramFolderText() + from + " To " + srv_.string() + "/" + to +
               " Successful";
    }

    fs::path srv_;
    std::unique_ptr<TChildProcess> running_;
    std::vector<bool> answers_;
    std::vector<std::string> questions_;
    std::vector<std::pair<std::string, QMessageBox::StandardButton>> boxes_;
    std::string statusReport_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// Only existing rename and memory files go across; an old service configuration is replaced.
TEST_F(ExportToServiceTest, WhileStoppedCopiesAndLeavesTheServiceStoppedOnNo) {
    InstallService();
    // The old service configuration (Qty=5) must end up replaced by the desktop's file (Qty=0).
    MakeFileWithText(srv_ / "Drovix2Srv.ini", "[Options]\nQty=5\n");
    MakeFileWithText(ProgramFolder() / "Drovix2.RegEx7.xml", "<rename/>");
    MakeFileWithText(ProgramFolder() / "Drovix2.Mem3.xml", "<memory/>");
    // The only question, whether to start the service, is answered No.
    answers_ = {false};

    const auto lines = Export(MakeSetup());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Drovix2Service, Service Stopped",
                         Copied("Drovix2.ini", "Drovix2Srv.ini"),
                         Copied("Drovix2.RegEx7.xml", "Drovix2Srv.RegEx7.xml"),
                         Copied("Drovix2.Mem3.xml", "Drovix2Srv.Mem3.xml"),
                         "Export Finished. Service stopped."}));
    EXPECT_EQ(questions_,
              std::vector<std::string>{"Export Finished. Drovix2 Service is stopped, start Service?"});
    EXPECT_EQ(ReadFile(srv_ / "Drovix2Srv.ini"), "[Options]\nQty=0\n");
    EXPECT_FALSE(fs::exists(srv_ / "Drovix2Srv.RegEx3.xml"));
    // An empty state means no service was started after the copy.
    EXPECT_EQ(State(), "");
}

// Running: stopped, copied, started again; the desktop's status server is stopped first.
TEST_F(ExportToServiceTest, WhileRunningStopsCopiesAndStartsTheService) {
    InstallService();
    RunService();
    // Two Yes answers: one to stop the running service, one to start it again after copying.
    answers_ = {true, true};
    // The status server's report is expected once, in a box offered with Yes.
    statusReport_ = "Http Server Stopped";

    const auto lines = Export(MakeSetup());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Drovix2Service, Service Running", "Service is running, Stopping Service..",
                         "Service Stopped", Copied("Drovix2.ini", "Drovix2Srv.ini"),
                         "Export Finished. Starting Service..", "Service Started"}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, "Http Server Stopped");
    EXPECT_EQ(boxes_[0].second, QMessageBox::Yes);
    // The first run was started as this test's child, so Wait() returns its exit code. The new run
    // is detached, and TearDown stops it through its state file.
    ASSERT_EQ(running_->Wait(), 0);  // the first run ended cleanly
    EXPECT_EQ(State(), "Running");   // a new one runs, on the exported configuration
}

// The service resolves a relative folder in its own folder: the exported copy carries the
// desktop's folders absolute, the desktop's file stays as it is, and the service started on the
// copy moves the desktop's files.
TEST_F(ExportToServiceTest, RelativeFoldersGoAcrossAbsolute) {
    InstallService();
    const std::string home = ProgramFolderText();
    const std::string other = (Root() / "out2").string();
    // One rule with a relative log name, input folder and first output folder. The second output
    // folder is already absolute and the backup folder is empty.
    MakeFileWithText(ProgramFolder() / "Drovix2.ini",
                     "[Options]\nQty=1\nCyclusTime=1000\n\n[FrameDrovix1Common]\nRegExFileId=1\n"
                     "Logging=1\nLogName=logs/rule.log\n\n[FrameDrovix1Input]\nReadDir=in\n"
                     "BackupDir=\n\n[FrameDrovix1Output]\nWriteDirList=out;" +
                         other + ";\nEnaDrovix=1\n");
    // A snapshot used later to prove that the export leaves the desktop's own file untouched.
    const std::string desktopIni = ReadFile(ProgramFolder() / "Drovix2.ini");
    for (const fs::path& folder : {ProgramFolder() / "out", fs::path(other), ProgramFolder() / "logs"})
        fs::create_directories(folder);
    MakeFileWithText(ProgramFolder() / "in" / "a.txt", "x");
    // Nothing is running, so the single Yes answers the question about starting the service after
    // copying.
    answers_ = {true};

    const auto lines = Export(MakeSetup());
    const auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // Each rewritten key gets one info line. Within WriteDirList only the relative part gains the
    // program folder; the absolute one stays as it is.
    const std::string prefix = "Made absolute for the service: ";
    EXPECT_TRUE(has(prefix + "[FrameDrovix1Common] LogName = " + home + "logs/rule.log"));
    EXPECT_TRUE(has(prefix + "[FrameDrovix1Input] ReadDir = " + home + "in"));
    EXPECT_TRUE(has(prefix + "[FrameDrovix1Output] WriteDirList = " + home + "out;" + other + ";"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }),
              3);  // the empty backup folder stays empty
    EXPECT_EQ(ReadFile(ProgramFolder() / "Drovix2.ini"), desktopIni);
    TIniStore exported((srv_ / "Drovix2Srv.ini").string());
    EXPECT_EQ(exported.ReadString("FrameDrovix1Input", "ReadDir", ""), home + "in");
    EXPECT_EQ(exported.ReadString("FrameDrovix1Input", "BackupDir", "<none>"), "");

    ASSERT_TRUE(has("Service Started")) << ::testing::PrintToString(lines);
    // The started service moving a.txt from "in" into both output folders shows that it used the
    // absolute paths. The wait is long because the exported cycle time is 1000 ms.
    EXPECT_TRUE(WaitUntil([&] {
        return fs::exists(ProgramFolder() / "out" / "a.txt") && fs::exists(fs::path(other) / "a.txt") &&
               !fs::exists(ProgramFolder() / "in" / "a.txt");
    }, std::chrono::seconds(20)));
    EXPECT_TRUE(fs::exists(ProgramFolder() / "logs" / "rule.log"));
}

TEST_F(ExportToServiceTest, PausedCountsAsRunningAndNoStopsTheExport) {
    InstallService();
    RunService();
    // SIGUSR1 moves the running service into the Paused state, as the wait on the state file
    // confirms.
    running_->Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return State() == "Paused"; }));
    answers_ = {false};
    // Kept to show that refusing the stop leaves the service configuration exactly as it was.
    const std::string before = ReadFile(srv_ / "Drovix2Srv.ini");

    const auto lines = Export(MakeSetup());
    EXPECT_EQ(lines, (std::vector<std::string>{"Drovix2Service, Service Paused",
                                               "Exit Export to Service"}));
    EXPECT_EQ(questions_, std::vector<std::string>{"Service is running, stop service?"});
    EXPECT_EQ(ReadFile(srv_ / "Drovix2Srv.ini"), before);
    EXPECT_EQ(State(), "Paused");
}

// A process that ignores the stop request: the bounded wait ends with an error, nothing copied.
TEST_F(ExportToServiceTest, AServiceThatDoesNotStopIsReportedAndNothingIsCopied) {
    InstallService();
    // A shell that ignores SIGTERM, entered in the state file as a running Drovix2Srv.
    TChildProcess stubborn("/bin/sh", {"-c", "trap '' TERM; sleep 30"}, {}, Root());
    ASSERT_TRUE(WriteServiceState(srv_.string() + "/", "Drovix2Srv",
                                  TServiceState{stubborn.Pid(), "Running"}));
    answers_ = {true};
    auto setup = MakeSetup();
    // A short limit, so the failed stop is reported quickly.
    setup.Service.WaitLimitMs = 400;

    const auto lines = Export(std::move(setup));
    EXPECT_EQ(lines, (std::vector<std::string>{"Drovix2Service, Service Running",
                                               "Service is running, Stopping Service..",
                                               "Service Stop Error"}));
    EXPECT_FALSE(fs::exists(srv_ / "Drovix2Srv.ini"));
    // Removes the state file so TearDown does not signal this process and then wait for it to
    // stop.
    RemoveServiceState(srv_.string() + "/", "Drovix2Srv");
}

// Stopped first, then the missing executable is found: the export ends before copying.
TEST_F(ExportToServiceTest, AFolderWithoutTheServiceProgramIsRefusedAfterTheStop) {
    // Not our child, as a real service is not: gone for good once it ends.
    pid_t other = 0;
    std::string error;
    // A detached sleep is entered in the state file as running. No InstallService call is made, so
    // the folder has no service program.
    ASSERT_TRUE(SpawnDetached({"/bin/sleep", "30"}, {}, other, error)) << error;
    ASSERT_TRUE(WriteServiceState(srv_.string() + "/", "Drovix2Srv",
                                  TServiceState{other, "Running"}));
    answers_ = {true};

    const auto lines = Export(MakeSetup());
    // The stop succeeds, so "Service Stopped" is the last line. The missing program is then
    // reported in a box, and nothing is copied.
    EXPECT_EQ(lines.back(), "Service Stopped");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, "Service Drovix2Srv does not exist");
    EXPECT_FALSE(fs::exists(srv_ / "Drovix2Srv.ini"));
}

TEST_F(ExportToServiceTest, AFolderWithoutServiceAndStateIsUnknown) {
    auto setup = MakeSetup();
    // A folder that does not exist has neither the program nor a state file. The status is
    // Unknown, shown as a single line and a box.
    setup.Directory = (Root() / "nowhere").string();
    const auto lines = Export(std::move(setup));
    EXPECT_EQ(lines, std::vector<std::string>{"Drovix2Service, Service Unknown"});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, "Service status unknown, install first..");
}

TEST_F(ExportToServiceTest, TheFolderIsStoredOnCloseWithoutAnExport) {
    const std::string chosen = (Root() / "elsewhere").string();
    // The fixture's RunDialog hook plays the user in the export dialog. It checks that the
    // directory box defaults to the program folder, types another folder and closes without
    // exporting.
    runDialog_ = [&](QDialog& dialog) {
        auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("BEdtDirectory"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), ProgramFolderText());  // the default
        box->setText(QString::fromStdString(chosen));
        dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    };
    // The main window's button runs the export dialog through the fixture's RunDialog hook.
    TMainForm& form = MakeForm({}, ScriptedFactory());
    auto* button = form.findChild<QPushButton*>(QStringLiteral("btnExportToService"));
    ASSERT_NE(button, nullptr);
    button->click();
    // Closing without an export still stores the chosen folder, both in the INI and in the host's
    // SrvExportPath.
    EXPECT_EQ(Written()->ReadString("Options", "SrvExportPath", ""), chosen);
    EXPECT_EQ(form.Host().SrvExportPath, chosen);
}

}  // namespace
