/*
 * Runs the host as a Linux service. StartHost builds the host, the logs and one status and journal
 * listener per rule. ServiceStart adds the cycle timer, the heartbeat, folder watching and the
 * optional HTTP page. Run loops on a signal watcher, which also waits for the timer and the watch
 * descriptor. RunOnce starts each enabled rule once and derives the exit status from the rules'
 * final counts. ServiceStop undoes the start in reverse order, and started_ keeps it from running
 * twice.
 */
#include "service/MainUnitSrv.h"

#include <systemd/sd-daemon.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/RuleSettings.h"
#include "engine/UnitDMDrovix.h"
#include "host/ServiceStateFile.h"
#include "platform/AppLog.h"
#include "platform/TextCase.h"
#include "platform/TraceSink.h"
#include "service/EventLog.h"
#include "service/Journal.h"
#include "service/SignalWatcher.h"
#include "toolkit/Trace.h"

namespace {

// How often --once looks whether its rules have ended: each look is cheap, and the wait
// after the last rule ends is added to every run (a cron job's whole cost for a quiet rule).
constexpr auto kOncePoll = std::chrono::milliseconds(5);
// How soon a watched rule that got files during its pass is looked at again.
constexpr auto kWatchWaitPoll = std::chrono::milliseconds(20);

}  // namespace

// Only stores its arguments; nothing runs until ServiceStart, Run or RunOnce.
TDrovix2Service::TDrovix2Service(std::string programFolder, std::vector<std::string> arguments,
                                 TDrovix2Host::TWorkerFactory factory)
    : programFolder_(std::move(programFolder)),
      arguments_(std::move(arguments)),
      factory_(std::move(factory)) {}

TDrovix2Service::~TDrovix2Service() {
    if (started_) ServiceStop();
}

// Each call makes a new host. Switches match in any case, so "/runonce" also sets run-once, and a
// leak report is asked for when a debugger is attached even without "/MEMLEAK".
bool TDrovix2Service::StartHost(bool runOnceMode) {
    host_ = std::make_unique<TDrovix2Host>(factory_);
    bool runOnce = runOnceMode;
    bool leakReport = DebuggerAttached();
    for (const auto& argument : arguments_) {
        const std::string upper = UpperCase(argument);
        if (upper == "/RUNONCE") runOnce = true;
        if (upper == "/MEMLEAK") leakReport = true;
    }
    host_->SetUp(programFolder_, kServiceBaseName, true, runOnce, leakReport);
    SetTraceIdentifier(kServiceBaseName);
    AppLog().Open(host_->Context.ProgramFolder, host_->Context.BaseName, host_->VersionText);
    started_ = true;
    paused_ = false;
    // Written before the settings are read, and after started_ is set, so a failed start still
    // logs "Started" and ServiceStop still cleans up; Run and RunOnce call ServiceStop after a
    // false return.
    WriteStatus(" Started");
    if (!host_->LoadGlobalSettings()) {
        AppLog().Add(host_->ConfigFileProblem);
        // Under a supervisor or cron stderr is what the operator sees first.
        std::fprintf(stderr, "%s: %s\n", std::string(kServiceBaseName).c_str(),
                     host_->ConfigFileProblem.c_str());
        return false;
    }
    TimerCyclus.SetInterval(host_->CyclusTime);
    host_->BuildRuleWorkers();
    ruleStatus_.clear();
    // Pre-incremented, so with FirstIndex 0 the first worker is reported as rule 1, matching
    // RunOnce's numbering.
    int ruleNumber = host_->FirstIndex;
    for (const auto& worker : host_->Workers()) {
        // One status per worker, in worker order, which is how RuleStatus(index) and the HTTP page
        // match statuses to workers.
        auto status = std::make_shared<TRuleStatus>();
        worker->AddEventListener(status);
        ruleStatus_.push_back(std::move(status));
        worker->AddEventListener(std::make_shared<TJournalOutcomes>(
            ++ruleNumber, worker->DisplayName(), worker->Debug() || host_->JournalDeliveries));
    }
    return true;
}

TRuleStatusSnapshot TDrovix2Service::RuleStatus(std::size_t index) const {
    return index < ruleStatus_.size() ? ruleStatus_[index]->Snapshot() : TRuleStatusSnapshot{};
}

bool TDrovix2Service::ServiceStart() {
    if (!StartHost(false)) return false;
    TimerCyclus.SetEnabled(true);
    // The heartbeat learns the cycle length and is beaten once before the first tick, so it counts
    // from the start.
    heartbeat_.SetCycleTime(std::chrono::milliseconds(host_->CyclusTime));
    heartbeat_.SetPaused(false);
    heartbeat_.Beat();
    host_->StartWatching();
    // A failing HTTP start is only logged; the service still runs.
    if (host_->Http.Enable) {
        const std::string report = StartHttpServer();
        if (!report.empty()) AppLog().Add(report);
    }
    ReportState("Running");
    return true;
}

void TDrovix2Service::ServiceStop() {
    if (!started_) return;
    ReportState("Stopping");
    // The HTTP server must go first, while the workers it reads still exist.
    StopHttpServer();
    TimerCyclus.SetEnabled(false);
    host_->TerminateDrovix2Threads();
    host_->FreeWorkers();
    WriteStatus(" Stopped");
    started_ = false;
    // The state file is removed only when this run wrote it, meaning Run without systemd; RunOnce
    // never sets reportState_.
    if (reportState_ && !underSystemd_)
        RemoveServiceState(host_->Context.ProgramFolder, host_->Context.BaseName);
    AppLog().Close();
}

// Stopping the timer ends the cycle ticks; the watch loop keeps going but learns through paused_
// that it is paused.
void TDrovix2Service::ServicePause() {
    TimerCyclus.SetEnabled(false);
    paused_ = true;
    heartbeat_.SetPaused(true);
    WriteStatus(" Paused");
    ReportState("Paused");
}

void TDrovix2Service::ServiceContinue() {
    TimerCyclus.SetEnabled(true);
    paused_ = false;
    heartbeat_.SetPaused(false);
    heartbeat_.Beat();  // the cycle starts again from now
    WriteStatus(" Continued");
    ReportState("Running");
}

void TDrovix2Service::TimerCyclusTimer() {
    heartbeat_.Beat();
    host_->CycleTick();
}

void TDrovix2Service::WriteStatus(std::string_view state) {
    const std::string line =
        "Service " + host_->Context.BaseName + " v" + host_->VersionText + std::string(state);
    Trace(true, line);
    WriteEventLog(line);
    AppLog().Add(line);
}

// Example: the first "Running" sends "READY=1\nSTATUS=Running", a later "Running" after Continue
// sends only "STATUS=Running", and "Stopping" sends "STOPPING=1\nSTATUS=Stopping".
void TDrovix2Service::ReportState(std::string_view state) {
    if (!reportState_ || !host_) return;
    if (underSystemd_) {
        std::string message;
        if (state == "Running" && !readySent_) {
            message = "READY=1\n";
            readySent_ = true;
        }
        if (state == "Stopping") message = "STOPPING=1\n";
        message += "STATUS=" + std::string(state);
        sd_notify(0, message.c_str());
        return;
    }
    std::string error;
    if (!WriteServiceState(host_->Context.ProgramFolder, host_->Context.BaseName,
                           {getpid(), std::string(state)}, &error))
        AppLog().Add("Cannot write the service state file: " + error);
}

std::string TDrovix2Service::StartHttpServer() {
    httpRules_ = std::make_unique<THostHttpRules>(host_->Workers(), ruleStatus_, &heartbeat_);
    httpServer_ = std::make_unique<THttpStatusServer>(
        *httpRules_, THttpServerOptions{host_->Context.BaseName,
                                        host_->Context.BaseName + " v" + host_->VersionText,
                                        host_->Http.Username, host_->Http.Password});
    return httpServer_->Start(host_->Http.IP, host_->Http.Port);
}

void TDrovix2Service::StopHttpServer() {
    // Before the workers are terminated and freed: the page reads them.
    if (!httpServer_) return;
    (void)httpServer_->Stop();  // its text is not logged
    httpServer_.reset();
    httpRules_.reset();
}

int TDrovix2Service::Run() {
    TSignalWatcher signals;
    if (!signals.Ok()) return 1;
    reportState_ = true;
    // systemd sets NOTIFY_SOCKET for notify units, so its presence chooses sd_notify over the
    // state file.
    underSystemd_ = std::getenv("NOTIFY_SOCKET") != nullptr;
    if (!ServiceStart()) {
        ServiceStop();
        return 1;
    }
    for (;;) {
        // -1 waits without limit while no tick is due.
        std::chrono::milliseconds timeout(-1);
        if (const auto due = TimerCyclus.Due()) {
            // Rounded up so the wait does not end just before the tick, for example 2.3 ms left
            // becomes 3 ms; a tick already due gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *due - TCycleTimer::TClock::now());
            timeout = std::max(left, std::chrono::milliseconds(0));
        }
        // While a watched rule waits, the loop wakes at least every kWatchWaitPoll.
        if (host_->WatchWaiting() && (timeout.count() < 0 || timeout > kWatchWaitPoll))
            timeout = kWatchWaitPoll;
        bool watchReady = false;
        const TControlRequest request = signals.Wait(timeout, host_->WatchFd(), &watchReady);
        if (request == TControlRequest::Stop) break;
        // A repeated pause or continue signal changes nothing.
        if (request == TControlRequest::Pause && !paused_) ServicePause();
        if (request == TControlRequest::Continue && paused_) ServiceContinue();
        if (TimerCyclus.TakeTick()) TimerCyclusTimer();
        // A watch tick also runs when the wait ended for another reason, so waiting rules keep
        // being served; paused_ tells it whether rules may start.
        if (watchReady || host_->WatchWaiting()) host_->WatchTick(!paused_);
    }
    ServiceStop();
    return 0;
}

// No cycle timer, HTTP page, state file or systemd notice: only the rules' single passes.
int TDrovix2Service::RunOnce() {
    TSignalWatcher signals;
    if (!signals.Ok()) return 1;
    if (!StartHost(true)) {
        ServiceStop();
        return 1;
    }
    // A rule whose input folder is gone finds nothing and fails no file, yet did not run.
    bool anyFailed = false;
    int ruleNumber = host_->FirstIndex;
    for (const auto& worker : host_->Workers()) {
        ++ruleNumber;
        TDMDrovix* engine = worker->DMDrovix();
        // Only enabled local-input rules are checked, because an FTP input has no folder to stat.
        if (engine == nullptr || !worker->IsEnabled()) continue;
        const auto settings = engine->Settings();
        if (settings->FtpInput()) continue;
        const std::string folder = ResolveLocalPath(programFolder_, settings->ReadDir);
        struct stat info {};
        const bool found = ::stat(folder.c_str(), &info) == 0;
        if (found && S_ISDIR(info.st_mode)) continue;
        const std::string line = "rule " + std::to_string(ruleNumber) + " (" +
                                 worker->DisplayName() + "): input folder " + folder +
                                 " cannot be used: " +
                                 (found ? std::string("not a folder") : std::strerror(errno));
        AppLog().Add(line);
        std::fprintf(stderr, "%s: %s\n", std::string(kServiceBaseName).c_str(), line.c_str());
        anyFailed = true;
    }
    host_->StartEnabledRules();
    // Polls every kOncePoll; a stop signal ends the wait early, and ServiceStop then terminates
    // the rules still running.
    while (host_->AnyRuleRunning())
        if (signals.Wait(kOncePoll) == TControlRequest::Stop) break;
    // Each rule ran one pass, so the last pass's counts are the run's; an FTP server that could
    // not be reached means the rule could not run.
    for (const auto& status : ruleStatus_) {
        const TRuleStatusSnapshot snapshot = status->Snapshot();
        if (snapshot.Failed > 0 || snapshot.Totals.FtpConnectionErrors > 0) anyFailed = true;
    }
    ServiceStop();
    return anyFailed ? 1 : 0;
}
