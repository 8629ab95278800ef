#include "engine/UnitDMDrovix.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/ThreadPriority.h"
#include "platform/FileDate.h"
#include "platform/LogText.h"
#include "toolkit/Trace.h"

TDMDrovix::TDMDrovix(THostContext& host)
    : host_(host),
      formatSettings_(DefaultFormatSettings()),
      settings_(std::make_shared<const TRuleSettings>()),
      masks_(std::make_shared<const TRuleMasks>()),
      events_(std::make_shared<TWorkerEvents>()) {}

TDMDrovix::~TDMDrovix() {
    Terminate();
    {
        std::unique_lock lock(threadMutex_);
        passEnded_.wait(lock, [this] { return !running_; });
    }
    if (thread_.joinable()) thread_.join();

    ruleLog_.SetActive(false);
    // Closing writes the files of both datasets when they changed.
    CloseDataSet(DmCdsMem());
    CloseDataSet(renameList_);
    // [Destruction: abort a transfer and quit each connected FTP client, errors ignored.]
    const auto settings = Settings();
    const std::string prefix = settings->DisplayName + " DataModuleDestroy, ";
    TRuleMasks owned = *Masks();
    PublishMasks(std::make_shared<const TRuleMasks>());
    for (TFileMasksPtr* masks : {&owned.FileInclude, &owned.FileExclude, &owned.FtpInclude,
                                 &owned.FtpExclude, &owned.DirInclude, &owned.DirExclude})
        DestroyFileMasks(prefix, settings->Debug, *masks);
}

// --- Snapshots ---

std::shared_ptr<const TRuleSettings> TDMDrovix::Settings() const {
    std::lock_guard lock(snapshotMutex_);
    return settings_;
}

std::shared_ptr<const TRuleMasks> TDMDrovix::Masks() const {
    std::lock_guard lock(snapshotMutex_);
    return masks_;
}

void TDMDrovix::PublishSettings(std::shared_ptr<const TRuleSettings> settings) {
    std::lock_guard lock(snapshotMutex_);
    settings_.swap(settings);
    // The old snapshot is released outside the lock (settings goes out of scope after it).
}

void TDMDrovix::PublishMasks(std::shared_ptr<const TRuleMasks> masks) {
    std::lock_guard lock(snapshotMutex_);
    masks_.swap(masks);
}

void TDMDrovix::ChangeSettings(const std::function<void(TRuleSettings&)>& change) {
    std::lock_guard writer(writerMutex_);
    auto copy = std::make_shared<TRuleSettings>(*Settings());
    change(*copy);
    PublishSettings(std::move(copy));
}

void TDMDrovix::UpdateFileMasks() {
    std::lock_guard writer(writerMutex_);
    const auto s = Settings();
    auto masks = std::make_shared<TRuleMasks>(*Masks());
    const std::string& name = s->DisplayName;
    masks->FileInclude = CreateFileMasks(name + " Update Include Masks, ", s->Debug, s->ReadExt,
                                         "*", masks->FileInclude);
    masks->FileExclude = CreateFileMasks(name + " Update Exclude Masks, ", s->Debug, s->ReadExcl,
                                         "", masks->FileExclude);
    const std::string ftpInclude = AdjustFileMask(name + " Update Ftp Include Masks, ", s->Debug,
                                                  s->ReadExt, s->TempExt + ";", ";");
    masks->FtpInclude = CreateFileMasks(name + " Update Ftp Include Masks, ", s->Debug,
                                        ftpInclude, "*" + s->TempExt, masks->FtpInclude);
    const std::string ftpExclude = AdjustFileMask(name + " Update Ftp Exclude Masks, ", s->Debug,
                                                  s->ReadExcl, s->TempExt + ";", ";");
    masks->FtpExclude = CreateFileMasks(name + " Update Ftp Exclude Masks, ", s->Debug,
                                        ftpExclude, "", masks->FtpExclude);
    PublishMasks(std::move(masks));
}

void TDMDrovix::UpdateDirMasks() {
    std::lock_guard writer(writerMutex_);
    const auto s = Settings();
    auto masks = std::make_shared<TRuleMasks>(*Masks());
    const std::string& name = s->DisplayName;
    masks->DirInclude = CreateFileMasks(name + " Update Include Dir Masks, ", s->Debug,
                                        s->ReadInclDir, "*", masks->DirInclude);
    masks->DirExclude = CreateFileMasks(name + " Update Exclude Dir Masks, ", s->Debug,
                                        s->ReadExclDir, "", masks->DirExclude);
    PublishMasks(std::move(masks));
}

// --- Passes ---

void TDMDrovix::StartRuleThread() {
    std::lock_guard lock(threadMutex_);
    if (running_) return;
    // The previous pass has ended; its thread is done or about to return.
    if (thread_.joinable()) thread_.join();
    const auto s = Settings();
    Trace(s->Debug, s->DisplayName + " Step 0: Start Moving Rule Thread, priority: " +
                        std::string(kThreadPriorityNames[EffectivePriority(s->ThreadPriorty)]));
    running_ = true;
    terminate_ = false;
    const int priority = EffectivePriority(s->ThreadPriorty);
    try {
        thread_ = std::thread([this, priority] {
            std::string error;
            if (!ApplyThreadPriority(priority, error)) {
                const auto now = Settings();
                Trace(now->Debug, now->DisplayName + " Step 0: Thread priority " +
                                      std::string(kThreadPriorityNames[priority]) +
                                      " not applied, " + error);
            }
            DrovixThreadExecute();
            FinishPass();
        });
    } catch (const std::system_error& error) {
        running_ = false;
        Trace(s->Debug, s->DisplayName + " Step 0: Thread not started, " + error.what());
    }
}

bool TDMDrovix::RunPass() {
    {
        std::lock_guard lock(threadMutex_);
        if (running_) return false;
        running_ = true;
        terminate_ = false;
    }
    DrovixThreadExecute();
    FinishPass();
    return true;
}

void TDMDrovix::FinishPass() {
    {
        std::lock_guard lock(threadMutex_);
        running_ = false;
    }
    passEnded_.notify_all();
}

bool TDMDrovix::WaitForPass(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(threadMutex_);
    return passEnded_.wait_for(lock, timeout, [this] { return !running_; });
}

void TDMDrovix::Terminate() { terminate_ = true; }

bool TDMDrovix::AllTerminated() const {
    std::lock_guard lock(threadMutex_);
    return !running_ || terminate_;
}

bool TDMDrovix::ThreadRunning() const {
    std::lock_guard lock(threadMutex_);
    return running_;
}

void TDMDrovix::SetEvents(std::shared_ptr<TWorkerEvents> events) {
    events_ = events ? std::move(events) : std::make_shared<TWorkerEvents>();
}

void TDMDrovix::DrovixThreadExecute() {
    TPassStarted started;
    started.PassNumber = ++passNumber_;
    started.Time = ClockNow();
    events_->PassStarted(started);
    try {
        if (!Terminated()) {
            // [FTP input pipeline: download the selected remote files into FtpGetDir.]
        }
        if (!Terminated()) ScanLocalInput();
    } catch (const std::exception& error) {
        // A pass never takes the process down; the next tick starts a fresh one.
        const auto s = Settings();
        Trace(s->Debug, s->DisplayName + " DrovixThreadExecute, exception error: " + error.what());
        AddLogLine(std::string("Pass ended by an internal error: ") + error.what());
    } catch (...) {
        const auto s = Settings();
        Trace(s->Debug, s->DisplayName + " DrovixThreadExecute, exception error");
    }
    SaveFileMemory();
    TPassEnded ended;
    ended.PassNumber = started.PassNumber;
    ended.Time = ClockNow();
    ended.Stopped = Terminated();
    events_->PassEnded(ended);
}

// --- Logs ---

void TDMDrovix::AddLogLine(std::string_view rawText) {
    // Names and server replies may hold line breaks; every log shows them escaped.
    const std::string text = EscapeControls(rawText);
    const auto s = Settings();
    const std::time_t now = ClockNow();
    const std::string dateTime = DateTimeText(now, formatSettings_);
    if (s->Logging) {
        if (ruleLog_.Active()) {
            (void)ruleLog_.Add(dateTime, s->DisplayName, text);
        } else {
            // The log's folder may have appeared (a network share back); the line itself is
            // not written, later ones are.
            const std::string fileName = ruleLog_.FileName();
            if (!fileName.empty()) {
                const auto folder = std::filesystem::path(fileName).parent_path();
                std::error_code ignored;
                std::filesystem::create_directories(folder, ignored);
                if (std::filesystem::is_directory(folder, ignored)) {
                    ruleLog_.SetAutoSave(true);
                    ruleLog_.SetActive(true);
                }
            }
        }
    }
    TWorkerLogLine line;
    line.Time = now;
    line.Text = std::string(text);
    line.Line = dateTime + ", " + line.Text;
    {
        std::lock_guard lock(logMutex_);
        line.Sequence = ++logSequence_;
        runTimeLog_.Insert(0, line.Line);
        const int maxCount = std::max(0, s->LogMaxCnt);
        while (runTimeLog_.Count() > maxCount) runTimeLog_.Delete(maxCount);
    }
    events_->LogLine(line);
}
