// Fixtures for the desktop tests: a sandbox program folder with its INI file, the main window
// built on it with recorded messages, and a rule worker whose passes the test controls.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/MainUnit.h"
#include "host/CycleWorker.h"
#include "platform/IniStore.h"
#include "support/TestSupport.h"
#include "toolkit/ThreadStringList.h"

// A pass is a real thread that runs until Finish, or, when the worker honours stops,
// StopDelay after a stop request. Starts are counted; a running worker ignores a start.
class TScriptedWorker : public TCycleWorker {
public:
    ~TScriptedWorker() override { Finish(); }

    std::string ReadSettings(TIniStore&, int ruleNumber, THostContext& host) override {
        if (Id == 0) Id = ++host.FileIdCounter;
        if (Name.empty()) Name = "Drovix " + std::to_string(ruleNumber);
        return Name + (Enabled ? ";3" : ";4");
    }
    bool IsEnabled() const override { return Enabled; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    bool IsInOwnSchedule() const override { return OwnScheduleOpen; }
    void StartRuleThread() override {
        if (running_) return;
        Join();
        ++Starts;
        finish_ = false;
        terminate_ = false;
        running_ = true;
        thread_ = std::thread([this] { Pass(); });
    }
    void RequestTerminate() override {
        terminateAt_ = std::chrono::steady_clock::now();
        terminate_ = true;
    }
    bool AllTerminated() const override { return terminate_ || !running_; }
    bool IsRunning() const override { return running_; }
    std::string DisplayName() const override { return Name; }
    bool Debug() const override { return false; }
    int FileId() const override { return Id; }
    bool SaveRTLog() const override { return false; }
    TThreadStringList& RunTimeLog() override { return log_; }

    // Ends the running pass (if any) and waits for its thread.
    void Finish() {
        finish_ = true;
        Join();
    }
    bool StopRequested() const { return terminate_; }

    std::atomic<bool> Enabled{true};
    std::atomic<bool> OwnScheduleOpen{true};
    std::atomic<bool> HonoursStop{true};
    std::chrono::milliseconds StopDelay{0};
    std::atomic<int> Starts{0};
    std::string Name;
    int Id = 0;

private:
    void Pass() {
        while (!finish_) {
            if (terminate_ && HonoursStop &&
                std::chrono::steady_clock::now() - terminateAt_.load() >= StopDelay)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        running_ = false;
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<bool> running_{false};
    std::atomic<bool> finish_{false};
    std::atomic<bool> terminate_{false};
    std::atomic<std::chrono::steady_clock::time_point> terminateAt_{};
    std::thread thread_;
    TThreadStringList log_;
};

// Turns the GUI thread's event loop until the predicate holds or the time-out passes.
inline bool PumpUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A sandbox program folder with Drovix2.ini; XDG folders point into the sandbox.
class TDesktopTest : public TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value)
                                                       : std::nullopt);
        }
        fs::create_directories(Root() / "config");
        fs::create_directories(Root() / "run");
        setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (Root() / "run").c_str(), 1);
        ini_ = std::make_unique<TIniStore>(IniPath());
        // The language files as the program comes with them (the build joins them).
        for (const char* language : {"English.xml", "Deutsch.xml"}) {
            std::error_code ec;
            fs::copy_file(fs::path(DROVIX2_BINARY_DIR) / language, ProgramFolder() / language, ec);
        }
    }
    void TearDown() override {
        form_.reset();
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        TSandboxTest::TearDown();
    }

    std::string IniPath() const { return ProgramFolderText() + "Drovix2.ini"; }
    std::string ExecutablePath() const { return ProgramFolderText() + "Drovix2"; }
    void Set(const std::string& section, const std::string& key, const std::string& value) {
        ASSERT_TRUE(ini_->WriteString(section, key, value));
    }
    // The configuration file as the program left it.
    std::unique_ptr<TIniStore> Written() const { return std::make_unique<TIniStore>(IniPath()); }

    // Rules built by the window read the fixture's scripted workers in rule order.
    TDrovix2Host::TWorkerFactory ScriptedFactory() {
        return [this](TDrovix2Host&) -> std::unique_ptr<TCycleWorker> {
            auto worker = std::make_unique<TScriptedWorker>();
            if (workers_.size() < scripts_.size()) scripts_[workers_.size()](*worker);
            workers_.push_back(worker.get());
            return worker;
        };
    }

    // Builds the window (its FormCreate runs) with the given extra arguments.
    TMainForm& MakeForm(std::vector<std::string> arguments = {},
                        TDrovix2Host::TWorkerFactory factory = {}) {
        TDesktopOptions options;
        options.ProgramFolder = ProgramFolderText();
        options.ExecutablePath = ExecutablePath();
        options.Arguments = {ExecutablePath()};
        for (auto& argument : arguments) options.Arguments.push_back(std::move(argument));
        options.WorkerFactory = std::move(factory);
        options.WaitTickMilliseconds = waitTick_;
        options.TrayAvailable = [this] { return trayAvailable_; };
        options.Message = [this](QMessageBox::Icon icon, const QString& text) {
            messages_.emplace_back(icon, text.toStdString());
        };
        options.EndApplication = [this] { ++endRequests_; };
        options.RunDialog = [this](QDialog& dialog) {
            ++dialogsRun_;
            if (runDialog_) runDialog_(dialog);
        };
        options.Ask = [this](const QString& question) {
            questions_.push_back(question.toStdString());
            return answer_;
        };
        form_ = std::make_unique<TMainForm>(std::move(options));
        return *form_;
    }

    std::unique_ptr<TIniStore> ini_;
    std::unique_ptr<TMainForm> form_;
    std::vector<std::function<void(TScriptedWorker&)>> scripts_;  // per rule, in order
    std::vector<TScriptedWorker*> workers_;
    std::vector<std::pair<QMessageBox::Icon, std::string>> messages_;
    int endRequests_ = 0;
    // Plays the user's part in each modal dialog of the editor; unset: closed at once.
    std::function<void(QDialog&)> runDialog_;
    int dialogsRun_ = 0;
    std::vector<std::string> questions_;  // asked with Yes and No
    bool answer_ = false;                 // true: Yes
    bool trayAvailable_ = false;
    int waitTick_ = 10;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
