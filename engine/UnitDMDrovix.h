// The rule worker TDMDrovix: one moving rule's settings, lists, logs and its pass thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Pass.h"
#include "engine/WorkerState.h"

class TIniStore;

class TDMDrovix {
public:
    // Creates the lists and the logs; settings are read by ReadSettings.
    explicit TDMDrovix(THostContext& host);
    // Stops and joins a running pass and the pass thread, deactivates the rule log and frees
    // everything.
    ~TDMDrovix();
    TDMDrovix(const TDMDrovix&) = delete;
    TDMDrovix& operator=(const TDMDrovix&) = delete;

    // --- Settings (host thread; no pass runs while it reads) ---

    // Fills the worker from the rule's sections of the configuration file and returns the
    // display entry (display name + ";3" enabled / ";4" disabled). Writes RegExFileId when the
    // rule has none yet, taking the next number of the host's file id counter.
    std::string ReadSettings(TIniStore& ini, int ruleNumber,
                             std::vector<std::string>& logNameRegistry);
    // Rebuild the file (include, exclude, FTP include, FTP exclude) or the directory mask
    // arrays from the current settings and publish them. Any thread; a running pass keeps the
    // arrays it holds and sees the new ones from its next file.
    void UpdateFileMasks();
    void UpdateDirMasks();

    // The current settings snapshot; never changes under the holder. Any thread.
    std::shared_ptr<const TRuleSettings> Settings() const { return state_.Snapshots.Settings(); }
    std::shared_ptr<const TRuleMasks> Masks() const { return state_.Snapshots.Masks(); }
    // Publishes a changed copy of the settings (the editor's way to set a field). A pass
    // picks the change up from its next file. Mask lists need UpdateFileMasks/UpdateDirMasks.
    void ChangeSettings(const std::function<void(TRuleSettings&)>& change) {
        state_.Snapshots.ChangeSettings(change);
    }
    bool SettingsRead() const { return settingsRead_; }

    // --- Passes ---

    // Starts a pass on the worker's pass thread unless one runs (or an edit of a dataset is
    // in progress); returns at once. The thread is made at the first pass and kept for the
    // next ones. Host thread.
    void StartRuleThread();
    // Runs one pass in the calling thread; false (nothing done) when a pass is running.
    bool RunPass();
    // Waits until no pass runs; false when the time-out passed first.
    bool WaitForPass(std::chrono::milliseconds timeout = std::chrono::hours(24)) const;
    // Asks the running pass to end after its current file. Any thread.
    void Terminate();
    // True when the running pass was asked to end (the pass checks this between steps).
    bool Terminated() const { return state_.Terminate; }
    // True when no pass runs or the running one was asked to end.
    bool AllTerminated() const;
    bool ThreadRunning() const;

    // A pass over the worker's state with the current snapshots: what the thread body runs
    // on, and how a test drives a single step. Only while no pass runs.
    TPass MakePass() { return TPass(state_, ++passNumber_); }

    // --- Logs ---

    // A user-readable line: to the rule log file when Logging is on, always to the run-time
    // log (newest first, at most LogMaxCnt lines), then to the event sink. Any thread.
    void AddLogLine(std::string_view text) { state_.AddLogLine(text); }
    TThreadStringList& RunTimeLog() { return state_.RunTimeLog; }
    TRuleLog& DMLogFile() { return state_.RuleLog; }
    // Sets up the rule log from settings (ReadSettings, and the log dialog after a change):
    // size limit, file (loaded), active and saving after every line when its folder exists or
    // can be made.
    void SetUpRuleLog(const TRuleSettings& settings);

    // --- Events to the host ---

    // The host's sink for what this worker reports (see WorkerEvents.h), usually a
    // TWorkerEventFanOut. Set on the host thread while no pass runs; without one the reports
    // go nowhere.
    void SetEvents(std::shared_ptr<TWorkerEvents> events);
    // The sink; never null.
    TWorkerEvents& Events() const { return *state_.Events; }

    // The lists kept between passes. Pass thread, or any thread while no pass runs.
    TWorkerLists& Lists() { return state_.Lists; }
    // Files seen finished by the host's folder watch (a stabilising rule takes them at once).
    // Any thread.
    TClosedFiles& ClosedFiles() { return state_.ClosedFiles; }

    // --- Datasets (rename list, file memory) ---

    // Opens a dataset on its file unless it is open, tracing display name + " Create
    // DataSet..". A missing file gives an empty dataset; a damaged file is set aside and
    // reported in the rule log, and so is a file that cannot be read (it is kept as it is).
    void OpenDataSet(const TRuleSettings& settings, std::string_view file, TXmlDataset& dataset);
    // Closes an open dataset (" Close DataSet.."), writing its file when it changed or is
    // missing; a failed write is reported in the rule log.
    void CloseDataSet(TXmlDataset& dataset);
    // Deletes every row of an open dataset (" Empty DataSet.."); the file follows at closing.
    void EmptyDataSet(TXmlDataset& dataset);
    // Edits of the rename list (and its compiled patterns) or of the file memory table from
    // outside the pass: edit runs at once in the calling thread unless a pass runs, and no
    // pass starts until it returns. False, with nothing done, while a pass runs.
    bool EditRenameList(const std::function<void(TXmlDataset&, TRegExEngine&)>& edit);
    bool EditFileMemory(const std::function<void(TXmlDataset&)>& edit);
    // The datasets to read: from the pass, or from another thread while no pass runs.
    const TXmlDataset& DmCdsRegEx() const { return state_.RenameList; }
    const TXmlDataset& DmCdsMem() const { return state_.FileMemory.DataSet(); }

private:
    // The thread body: the FTP input pipeline, then the local input pipeline.
    void DrovixThreadExecute();
    // The pass thread's loop: one pass per StartRuleThread until the worker is freed.
    void PassThreadLoop(int priority);
    void FinishPass();
    // Stops the idle pass thread and joins it. threadMutex_ must not be held.
    void StopPassThread();
    // Runs edit unless a pass runs; see EditRenameList.
    bool EditWhileIdle(const std::function<void()>& edit);
    // Writes the file memory's file (atomically) when the memory changed since it was last
    // written, so a crash loses nothing a finished pass learned. Called at the end of every
    // pass; a failure is logged once until a later save works.
    void SaveFileMemory();

    TWorkerState state_;
    std::atomic<bool> settingsRead_{false};
    std::uint64_t passNumber_ = 0;     // the thread that runs passes
    std::string fileMemorySaveError_;  // last save failure reported in the rule log

    mutable std::mutex threadMutex_;
    mutable std::condition_variable passEnded_;
    std::condition_variable passWanted_;
    bool running_ = false;        // a pass runs or was asked for
    bool editing_ = false;        // an edit of a dataset runs
    bool passRequested_ = false;  // the pass thread has a pass to run
    bool quit_ = false;           // the pass thread is to end
    int threadPriority_ = -1;     // the priority the pass thread runs at
    std::thread thread_;
};
