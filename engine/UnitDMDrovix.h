// The rule worker TDMDrovix: one moving rule's settings, lists, logs and its pass thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/FileMemory.h"
#include "engine/HostContext.h"
#include "engine/RuleLog.h"
#include "engine/RuleSettings.h"
#include "engine/WorkerEvents.h"
#include "platform/DateFormat.h"
#include "platform/WavePlayer.h"
#include "platform/XmlDataset.h"
#include "toolkit/Command.h"
#include "toolkit/Masks.h"
#include "toolkit/Rename.h"
#include "toolkit/ThreadStringList.h"

class TIniStore;

// The six compiled mask arrays of a rule, published together as one immutable snapshot.
struct TRuleMasks {
    TFileMasksPtr FileInclude;
    TFileMasksPtr FileExclude;
    TFileMasksPtr FtpInclude;
    TFileMasksPtr FtpExclude;
    TFileMasksPtr DirInclude;
    TFileMasksPtr DirExclude;
};

// Error-once lists of the event notifications: delivery, backup and verification errors.
enum TErrorOnceList : int { eoDelivery = 0, eoBackup, eoVerify };

// State kept between passes and touched only by the pass thread, unless a member says so.
struct TWorkerLists {
    std::vector<std::string> DirList;     // this pass's folders, rebuilt at each pass
    std::vector<std::string> FtpDirList;  // FTP input folders
    // Entries path + ";" + size: files seen once, waiting to be stable.
    std::vector<std::string> LocalStabilize;
    std::vector<std::string> FtpStabilize;
    std::array<std::vector<std::string>, 3> ErrorOnce;  // by TErrorOnceList
    std::array<std::vector<std::string>, kEventCount> AfterScan;  // by TRuleEvent
    // Set and cleared by the FTP clients' work begin / work end; read by destruction.
    std::atomic<bool> InputTransfer{false};
    std::atomic<bool> OutputTransfer{false};
    // Next destination when load balancing; the editor sets 0 when destinations change.
    std::atomic<int> LoadBalancingIndex{0};
    // Pop-up flags: one is showing, and it reports an error. The pop-up's click clears both.
    std::atomic<bool> PopupShowing{false};
    std::atomic<bool> PopupError{false};
};

class TDMDrovix {
public:
    // Creates the lists and the logs; settings are read by ReadSettings.
    explicit TDMDrovix(THostContext& host);
    // Stops and joins a running pass, deactivates the rule log and frees everything.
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
    std::shared_ptr<const TRuleSettings> Settings() const;
    std::shared_ptr<const TRuleMasks> Masks() const;
    // Publishes a changed copy of the settings (the editor's way to set a field). A pass
    // picks the change up from its next file. Mask lists need UpdateFileMasks/UpdateDirMasks.
    void ChangeSettings(const std::function<void(TRuleSettings&)>& change);
    bool SettingsRead() const { return settingsRead_; }
    THostContext& Host() const { return host_; }

    // --- Passes ---

    // Starts a pass on a thread of its own unless one runs; returns at once. Host thread.
    void StartRuleThread();
    // Runs one pass in the calling thread; false (nothing done) when a pass is running.
    bool RunPass();
    // Waits until no pass runs; false when the time-out passed first.
    bool WaitForPass(std::chrono::milliseconds timeout = std::chrono::hours(24)) const;
    // Asks the running pass to end after its current file. Any thread.
    void Terminate();
    // True when the running pass was asked to end (the pass checks this between steps).
    bool Terminated() const { return terminate_; }
    // True when no pass runs or the running one was asked to end.
    bool AllTerminated() const;
    bool ThreadRunning() const;

    // The thread body: the FTP input pipeline, then the local input pipeline.
    void DrovixThreadExecute();
    // One pass over the local input folder (or the FTP download folder) and its sub-folders.
    void ScanLocalInput();

    // --- Logs ---

    // A user-readable line: to the rule log file when Logging is on, always to the run-time
    // log (newest first, at most LogMaxCnt lines). Any thread.
    void AddLogLine(std::string_view text);
    TThreadStringList& RunTimeLog() { return runTimeLog_; }
    TRuleLog& DMLogFile() { return ruleLog_; }
    // Sets up the rule log from settings (ReadSettings, and the log dialog after a change):
    // size limit, file (loaded), active and saving after every line when its folder exists or
    // can be made.
    void SetUpRuleLog(const TRuleSettings& settings);
    const TFormatSettings& FormatSettings() const { return formatSettings_; }

    // --- Events to the host ---

    // The host's sink for what this worker reports (see WorkerEvents.h). Set on the host
    // thread while no pass runs; without one the reports go nowhere.
    void SetEvents(std::shared_ptr<TWorkerEvents> events);
    // The sink; never null. Pass thread.
    TWorkerEvents& Events() const { return *events_; }

    TWorkerLists& Lists() { return lists_; }
    // The player of event sounds (pass thread).
    TWavePlayer& DmWavePlayer() { return wavePlayer_; }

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
    // The rename list and its compiled patterns. Used by the pass thread, and by the rename
    // dialog only while the rule does not scan.
    TXmlDataset& DmCdsRegEx() { return renameList_; }
    TRegExEngine& DmPrlRegEx() { return regExEngine_; }
    // The file memory table and its index. Used by the pass thread, and by the desktop only
    // while the rule does not scan.
    TXmlDataset& DmCdsMem() { return fileMemory_.DataSet(); }
    TFileMemory& FileMemory() { return fileMemory_; }

    // --- File memory ---

    // True when the memory holds the file under the rule's FMConfig; traces the record counts
    // and the filter expression after display name + label (" Step 3f: "), and the expression
    // once more after extraLabel when given. Any error is traced and counts as not known.
    bool CheckFileMemory(const TRuleSettings& settings, std::string_view label,
                         std::string_view name, std::int64_t size, std::int32_t packedDate,
                         std::string_view extraLabel = {});
    // Appends a record (a delivered file); an error is traced and ignored.
    void AddToFileMemory(const TRuleSettings& settings, std::string_view name,
                         std::int32_t packedDate, std::int64_t size);
    // Keeps the newest maximum records (none for 0 or less), tracing the counts.
    void TrimFileMemory(const TRuleSettings& settings, int maximum);
    // Writes the file memory's file (atomically) when the memory changed since it was last
    // written, so a crash loses nothing a finished pass learned. Called at the end of every
    // pass; a failure is logged once until a later save works.
    void SaveFileMemory();

    // --- Commands ---

    // Runs the rule's external command for one file when enabled. Every trigger (before
    // delivery, after success or error, after a backup) comes here, so all use the same
    // application, command line, working folder (relative to the program folder), window and
    // wait settings. A wait ends early when the pass is asked to stop (outcome.stopped).
    TCommandOutcome ExecuteRuleCommand(const TRuleSettings& settings, std::string_view prefix,
                                       bool enabled, std::string_view fileName,
                                       std::string_view inputDir);

private:
    void FinishPass();
    void PublishSettings(std::shared_ptr<const TRuleSettings> settings);
    void PublishMasks(std::shared_ptr<const TRuleMasks> masks);

    THostContext& host_;
    const TFormatSettings formatSettings_;

    mutable std::mutex snapshotMutex_;  // guards the two snapshot pointers
    std::mutex writerMutex_;            // serialises writers of settings and masks
    std::shared_ptr<const TRuleSettings> settings_;
    std::shared_ptr<const TRuleMasks> masks_;
    std::atomic<bool> settingsRead_{false};

    std::shared_ptr<TWorkerEvents> events_;
    std::uint64_t logSequence_ = 0;  // guarded by logMutex_
    std::uint64_t passNumber_ = 0;   // pass thread
    std::mutex logMutex_;            // orders log lines and their sequence numbers
    TRuleLog ruleLog_;
    TThreadStringList runTimeLog_;
    TWorkerLists lists_;
    TWavePlayer wavePlayer_;
    TXmlDataset renameList_{RenameListFields()};
    TRegExEngine regExEngine_;
    TFileMemory fileMemory_;
    std::string fileMemorySaveError_;  // last save failure reported in the rule log

    mutable std::mutex threadMutex_;
    mutable std::condition_variable passEnded_;
    bool running_ = false;
    std::atomic<bool> terminate_{false};
    std::thread thread_;
};
