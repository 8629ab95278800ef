/*
 * Adapts one engine TDMDrovix to the host's TCycleWorker interface. Most members read the worker's
 * current settings or forward to the worker. The constructor builds the event fan-out, puts the
 * presenter listener in it and hands it to the worker; listeners added later through
 * AddEventListener join the same fan-out.
 */
#include "host/RuleWorker.h"

#include <sys/stat.h>

#include "engine/Events.h"
#include "engine/RuleSettings.h"
#include "host/Drovix2Host.h"
#include "platform/AtomicFile.h"
#include "toolkit/Schedule.h"

TDMDrovixWorker::TDMDrovixWorker(THostContext& host)
    : events_(std::make_shared<TWorkerEventFanOut>()), host_(host), worker_(host) {
    // The presenter listener is added before SetEvents, so it is there from the worker's first
    // report.
    events_->Add(std::make_shared<TPresenterEvents>(host, worker_));
    worker_.SetEvents(events_);
}

void TDMDrovixWorker::AddEventListener(std::shared_ptr<TWorkerEvents> listener) {
    events_->Add(std::move(listener));
}

std::string TDMDrovixWorker::ReadSettings(TIniStore& ini, int ruleNumber, THostContext& host) {
    return worker_.ReadSettings(ini, ruleNumber, host.LogNameRegistry);
}

bool TDMDrovixWorker::IsEnabled() const { return worker_.Settings()->EnaDrovix; }

void TDMDrovixWorker::SetEnabled(bool enabled) {
    worker_.ChangeSettings([enabled](TRuleSettings& settings) { settings.EnaDrovix = enabled; });
}

bool TDMDrovixWorker::IsInOwnSchedule() const {
    // The settings are fetched once, so both fields come from the same settings object.
    const auto settings = worker_.Settings();
    return IsInTimeSchedule(settings->TimeSchedule, settings->TSEnableDays);
}

std::optional<TWatchTarget> TDMDrovixWorker::WatchTarget() const {
    const auto settings = worker_.Settings();
    // There is no watch when watch mode is off or the input comes over FTP; otherwise ReadDir is
    // passed through ResolveLocalPath with the program folder.
    if (!settings->WatchInput || settings->FtpInput()) return std::nullopt;
    return TWatchTarget{ResolveLocalPath(host_.ProgramFolder, settings->ReadDir),
                        settings->IncSubDir};
}

void TDMDrovixWorker::NoteArrival(const std::string& path) {
    // Only a stabilising rule has use for it; the size tells later whether it was written again.
    if (!worker_.Settings()->Stabilize) return;
    struct stat info {};
    // Only regular files are noted; a stat failure (for example, a file already gone) or a
    // directory leaves nothing noted.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        worker_.ClosedFiles().Note(path, info.st_size);
}

bool TDMDrovixWorker::WritesItself(const std::string& path) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the leaf is the whole path.
    const std::string_view leaf = std::string_view(path).substr(path.rfind('/') + 1);
    if (IsOwnTempName(leaf))
        return true;
    const std::string logName = worker_.DMLogFile().FileName();
    // The cheap leaf comparison comes first; only a path whose leaf equals the log's leaf is
    // compared through RealLogPath, which tells "a/run.log" from "b/run.log".
    if (logName.empty() || leaf != std::string_view(logName).substr(logName.rfind('/') + 1))
        return false;
    return RealLogPath(path) == RealLogPath(logName);
}

std::string TDMDrovixWorker::DisplayName() const { return worker_.Settings()->DisplayName; }
bool TDMDrovixWorker::Debug() const { return worker_.Settings()->Debug; }
int TDMDrovixWorker::FileId() const { return worker_.Settings()->FileId; }
bool TDMDrovixWorker::SaveRTLog() const { return worker_.Settings()->SaveRTLog; }

std::unique_ptr<TCycleWorker> MakeRuleWorker(TDrovix2Host& host) {
    return std::make_unique<TDMDrovixWorker>(host.Context);
}
