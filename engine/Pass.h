// One pass of a rule worker: the snapshots taken for it and everything a step reaches. The
// worker's thread routine makes one per pass; steps take the pass and the file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/WorkerState.h"
#include "platform/FileCopy.h"
#include "platform/FolderHandle.h"
#include "platform/FtpClient.h"
#include "toolkit/Command.h"

class TPass {
public:
    // state outlives the pass; number counts the worker's passes from 1. Takes the settings
    // and mask snapshots of the pass.
    TPass(TWorkerState& state, std::uint64_t number);
    // Ends connected FTP sessions (a transfer in progress is aborted).
    ~TPass();
    TPass(const TPass&) = delete;
    TPass& operator=(const TPass&) = delete;

    std::uint64_t Number() const { return number_; }
    // The snapshots taken when the pass began: what the pass as a whole does (its folders,
    // its function, the sub-folder scan).
    const TRuleSettings& Settings() const { return *settings_; }
    const TRuleMasks& Masks() const { return *masks_; }
    // The newest snapshots. Each file takes its own when it is found, so an edit reaches the
    // next file; a step reads the file's snapshot, never these.
    std::shared_ptr<const TRuleSettings> LatestSettings() const;
    std::shared_ptr<const TRuleMasks> LatestMasks() const;

    const THostContext& Host() const { return state_.Host; }
    const TFormatSettings& FormatSettings() const { return state_.FormatSettings; }
    TWorkerLists& Lists() { return state_.Lists; }
    TWorkerEvents& Events() { return *state_.Events; }
    TWavePlayer& WavePlayer() { return state_.WavePlayer; }
    TXmlDataset& RenameList() { return state_.RenameList; }
    TRegExEngine& RegEx() { return state_.RegEx; }
    const TRuleLog& RuleLog() const { return state_.RuleLog; }
    TRuleLog& RuleLog() { return state_.RuleLog; }
    TClosedFiles& ClosedFiles() { return state_.ClosedFiles; }
    // True when the pass was asked to end (checked between files, folders and steps).
    bool Terminated() const { return state_.Terminate; }
    // See TWorkerState::AddLogLine.
    void AddLogLine(std::string_view text) { state_.AddLogLine(text); }

    // Runs the rule's external command for one file when enabled. Every trigger (before
    // delivery, after success or error, after a backup) comes here, so all use the same
    // application, command line, working folder (relative to the program folder), window and
    // wait settings. A wait ends early when the pass is asked to stop (outcome.stopped).
    TCommandOutcome ExecuteRuleCommand(const TRuleSettings& settings, std::string_view prefix,
                                       bool enabled, std::string_view fileName,
                                       std::string_view inputDir);

    // True when the file memory holds the file under the rule's FMConfig; traces the record
    // counts and the filter expression after display name + label (" Step 3f: "), and the
    // expression once more after extraLabel when given. Any error is traced and counts as not
    // known.
    bool CheckFileMemory(const TRuleSettings& settings, std::string_view label,
                         std::string_view name, std::int64_t size, std::int32_t packedDate,
                         std::string_view extraLabel = {});
    // Appends a record (a delivered file); an error is traced and ignored.
    void AddToFileMemory(const TRuleSettings& settings, std::string_view name,
                         std::int32_t packedDate, std::int64_t size);
    // Keeps the newest maximum records (none for 0 or less), tracing the counts.
    void TrimFileMemory(const TRuleSettings& settings, int maximum);

    // Counts one file that passed the filters and reports what became of it.
    void ReportFile(const TFileOutcome& outcome);
    // The pass's end as the sink hears of it.
    TPassEnded Ended() const;

    // The local pipeline's values, set when it starts.
    std::string Root;  // input folder, or FtpGetDir for an FTP input (as configured)
    bool FtpInput = false;
    int Function = kFunctionMove;  // move for an FTP input, else Drovix2Function
    int DeliveredCount = 0;        // delivered files of this pass (MaxFilesAtOnce)
    bool ReachedDelivery = false;  // some file passed the filters and the empty-file test
    int FtpConnectionErrors = 0;   // failed connects of either FTP session (for the counters)
    // Moves may be delivered as a batch (set by the local pipeline), and the file systems
    // the batch wrote to or renamed in, flushed when it commits.
    bool Batching = false;
    TFileSystemSync BatchSync;
    // The file systems of destination folders looked at in this pass.
    std::map<std::string, dev_t> FolderDevices;
    // Folders written in this pass whose stale temporary files were already looked for.
    std::set<std::string> SweptFolders;
    // Destination and backup folders opened in this pass, by path (see OpenOutputFolder).
    std::map<std::string, TFolderPtr> OutputFolders;
    // Remote folders found missing in this pass (logged once each).
    std::set<std::string> MissingFtpFolders;

    // The output FTP session, made on first use. It stays connected from one file to the next
    // while the rule has one destination; the pipeline quits it after each folder.
    TFtpClient& OutputFtp();
    // Set while an upload runs (the session's work begin and end).
    bool OutputTransfer = false;
    // Quits the output session when it is connected; the error text goes to the logs.
    void QuitOutputFtp(std::string_view prefix, bool debug);

    // The input FTP session of an FTP input, made on first use; one connection per pass.
    TFtpClient& InputFtp();
    // Set while a download runs (the session's work begin and end).
    bool InputTransfer = false;

private:
    TWorkerState& state_;
    const std::uint64_t number_;
    const std::shared_ptr<const TRuleSettings> settings_;
    const std::shared_ptr<const TRuleMasks> masks_;
    int delivered_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
    std::unique_ptr<TFtpClient> outputFtp_;
    std::unique_ptr<TFtpClient> inputFtp_;
};
