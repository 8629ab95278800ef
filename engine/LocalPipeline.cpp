// ScanLocalInput: the numbered steps every file of the input folders goes through.
//
// Each step has one marked place below, in the order users read in the trace. A step reads
// its options from the file's snapshot (file.Settings, file.Masks) and the worker's lists from
// pass.Lists(); it leaves the file by returning from DeliverFoundFile after saying why
// (file.Skip, file.Fail), which its outcome event reports.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/Delivery.h"
#include "engine/Events.h"
#include "engine/LocalPipeline.h"
#include "platform/AtomicFile.h"
#include "platform/FileDate.h"
#include "toolkit/DirScan.h"
#include "toolkit/FileOps.h"
#include "toolkit/Filters.h"
#include "toolkit/Masks.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

// What a folder holds for this pass: files whose names match the read prefix followed by "*"
// (the prefix may hold wildcards; letter case ignored), sorted by name so a pass visits them in a
// stable order, and the symbolic links among them, which are never followed.
struct TFolderEntries {
    std::vector<std::string> files;
    std::vector<std::string> links;
};

// A sub-folder is opened without following a link in its place; the root is the configured
// folder and may be one. Empty when it cannot be read.
TFolderEntries ListFiles(const std::string& folder, std::string_view prefix, bool root) {
    TFolderEntries entries;
    const TFileMask pattern = TFileMask::Wildcard(std::string(prefix) + "*");
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();  // "link/" would follow
    const int fd = ::open(path.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    if (fd < 0) return entries;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Our own temporary files (of this or another rule) are never input.
        if (IsOwnTempName(name)) continue;
        if (!prefix.empty() && !pattern.Matches(name))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) continue;
        (type == DT_LNK ? entries.links : entries.files).emplace_back(name);
    }
    ::closedir(dir);
    std::sort(entries.files.begin(), entries.files.end());
    std::sort(entries.links.begin(), entries.links.end());
    return entries;
}

// Size and date of a found file; false when it is gone or no regular file (a link put in its
// place since the folder was read included).
bool StatFile(const std::string& path, std::int64_t& size, std::time_t& modified) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = info.st_size;
    modified = info.st_mtime;
    return true;
}

void RemoveAll(std::string& text, std::string_view part) {
    if (part.empty()) return;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

// Steps 3a to 3e: names, then dates and sizes of a local input.
void CheckFilters(const TPass& pass, TLocalFile& file) {
    const TRuleSettings& s = *file.Settings;
    const TRuleMasks& m = *file.Masks;
    // Most files of a busy folder end here: their untraced check builds no text.
    const auto prefix = [&](std::string_view label) {
        return file.Debug() ? file.Prefix(label) : std::string();
    };
    if (pass.FtpInput)
        file.Pass = CheckFileMasks(prefix(" Step 3a: Check Ftp Include - Exclude File Filter"),
                                   file.Debug(), file.InputName, m.FtpExclude, m.FtpInclude);
    else
        file.Pass = CheckFileMasks(prefix(" Step 3a: Check Include - Exclude File Filter"),
                                   file.Debug(), file.InputName, m.FileExclude, m.FileInclude);
    // An FTP input had its date filters applied to the server listing; sizes do not apply.
    if (pass.FtpInput) return;
    const auto date = [&](const TDateFilterSetup& f) {
        return CheckDateFilter(f.Older, f.OlderMinutes, f.OlderHours, f.OlderDays, f.Younger,
                               f.YoungerMinutes, f.YoungerHours, f.YoungerDays, file.PackedDate);
    };
    const auto size = [&](const TSizeFilterSetup& f) {
        return CheckSizeFilter(f.Larger, f.LargerMB, f.LargerKB, f.LargerB, f.Smaller,
                               f.SmallerMB, f.SmallerKB, f.SmallerB, file.Size);
    };
    if (file.Pass && s.InclDTFF.AnySwitch()) {
        Trace(file.Debug(), [&] { return file.Prefix(" Step 3b: Check Include FileDate Filter"); });
        file.Pass = date(s.InclDTFF);
    }
    if (file.Pass && s.ExclDTFF.AnySwitch()) {
        Trace(file.Debug(), [&] { return file.Prefix(" Step 3c: Check Exclude FileDate Filter"); });
        file.Pass = !date(s.ExclDTFF);
    }
    if (file.Pass && s.InclFSFF.AnySwitch()) {
        Trace(file.Debug(), [&] { return file.Prefix(" Step 3d: Check Include FileSize Filter"); });
        file.Pass = size(s.InclFSFF);
    }
    if (file.Pass && s.ExclFSFF.AnySwitch()) {
        Trace(file.Debug(), [&] { return file.Prefix(" Step 3e: Check Exclude FileSize Filter"); });
        file.Pass = !size(s.ExclFSFF);
    }
}

// Steps 5a to 13 for a file that passed the filters; returning skips to the next file.
void DeliverFoundFile(TPass& pass, TLocalFile& file) {
    const TRuleSettings& s = *file.Settings;

    // Step 5a: a file passes once its size held still between two passes.
    Trace(file.Debug(), [&] { return file.Prefix(" Step 5a: Check Stabilized"); });
    const bool checkStable = s.Stabilize && !s.RunOnce;
    // A file the folder watch saw its writer close, still at that size, is finished.
    if (checkStable && pass.ClosedFiles().Take(file.CurrentFolder, file.InputName, file.Size)) {
        Trace(file.Debug(), [&] {
            return file.Prefix(" Step 5a: ") + file.CurrentFolder + file.InputName +
                   " closed by its writer, Stabilized;" + std::to_string(file.Size);
        });
        std::erase_if(pass.Lists().LocalStabilize, [&](const std::string& entry) {
            const auto separator = entry.rfind(';');
            return separator != std::string::npos &&
                   std::string_view(entry).substr(0, separator) ==
                       file.CurrentFolder + file.InputName;
        });
    } else if ((checkStable || file.Debug()) &&
               !CheckStabilized(file.TracePrefix(" Step 5a: "), file.Debug(), checkStable,
                                file.CurrentFolder, file.InputName, file.Size,
                                pass.Lists().LocalStabilize) &&
               checkStable) {
        file.Skip("not stable yet");
        return;
    }

    // Step 6b.
    // The test decides only with ExclFileInUse; with Debug its verdict is traced either way.
    Trace(file.Debug(), [&] { return file.Prefix(" Step 6b: Check FileInUse"); });
    if ((s.ExclFileInUse || file.Debug()) &&
        IsFileInUse(file.TracePrefix(" Step 6b: "), file.Debug(), file.InputPath()) &&
        s.ExclFileInUse) {
        file.Skip("in use");
        return;
    }

    file.OutputName = file.InputName;
    // Downloads carry the rule's temporary extension until they are delivered.
    if (pass.Root == ResolveLocalPath(pass.Host().ProgramFolder, s.FtpGetDir))
        RemoveAll(file.OutputName, s.TempExt);

    // Step 6: backup of the input; may set NoOutput.
    BackupInputFile(pass, file);
    if (file.SourceChanged) {  // a later pass takes the finished file
        file.Skip("changed during backup");
        return;
    }

    // Step 7: command before delivery. A command cut short by a stop may still be working on
    // the file, so the file stays for the next pass.
    if (!file.CommandStopped)
        file.CommandStopped = pass.ExecuteRuleCommand(s, file.Prefix(" Step 7: "),
                                                      s.InputExecute, file.InputName,
                                                      file.CurrentFolder)
                                  .stopped;
    if (file.CommandStopped) {
        Trace(file.Debug(),
              [&] { return file.Prefix(" Step 7: Rule stopping, file left for the next pass"); });
        file.Skip("rule stopping");
        return;
    }

    DelFileExt(file.TracePrefix(" Step 8: "), file.Debug(), s.DelExtention, file.OutputName);

    DelFilePrefix(file.TracePrefix(" Step 9: "), file.Debug(), s.DelPrefix, file.OutputName,
                  s.ReadPreFix);

    // Step 10: the rename list; "%FN" stands for the input name.
    RenameFile(s.RenameFiles ? file.Prefix(" Step 10: ") : std::string(), file.Debug(),
               s.RenameFiles, pass.RenameList(),
               pass.RegEx(), file.OutputName, pass.Root, file.CurrentFolder, file.InputName,
               file.DateTime);

    file.FinalName = file.OutputName;

    AddSecCodePrefix(file.TracePrefix(" Step 11: "), file.Debug(), s.SecurityCode, s.SecCodeBaseKey,
                     file.FinalName);

    if (file.NoOutput) {
        Trace(file.Debug(), [&] { return file.Prefix(" Step 12: No Output On Failure"); });
        file.Fail("backup failed");
    } else {
        // Step 12.
        file.Delivered = DeliverFile(pass, file);
    }

    if (s.FileMem && file.Delivered && !pass.FtpInput && !file.Batched) {
        Trace(file.Debug(), [&] { return file.Prefix(" Step 13: Add to File Memory"); });
        pass.AddToFileMemory(s, file.InputName, file.PackedDate, file.Size);
    }
}

// Steps 3a to 13 for one found file. False when the filters (steps 3 and 4) kept it out.
bool ProcessFoundFile(TPass& pass, TLocalFile& file) {
    const TRuleSettings& s = *file.Settings;

    CheckFilters(pass, file);

    if (s.FileMem && file.Pass && !pass.FtpInput) {
        Trace(file.Debug(), [&] { return file.Prefix(" Step 3f: Check File Memory"); });
        if (pass.CheckFileMemory(s, " Step 3f: ", file.InputName, file.Size, file.PackedDate))
            file.Pass = false;
    }

    if (!file.Pass) return false;
    Trace(file.Debug(), [&] { return file.Prefix(" Step 4: Check Empty Files"); });
    if (file.Size == 0 && !s.EmptyFiles) return false;

    pass.ReachedDelivery = true;
    DeliverFoundFile(pass, file);
    return true;
}

void ReportOutcome(TPass& pass, const TLocalFile& file) {
    TFileOutcome outcome;
    outcome.Kind = file.Delivered ? TFileOutcomeKind::Delivered : file.NotDelivered;
    outcome.Folder = file.CurrentFolder;
    outcome.Name = file.InputName;
    outcome.Size = file.Size;
    if (!file.Delivered) {
        outcome.Reason = file.Reason.empty() ? "not delivered" : file.Reason;
        outcome.Detail = file.Detail;
    }
    pass.ReportFile(outcome);
}

// Moves wait in a batch for their inputs to be deleted, up to this many files or bytes of
// copies not yet on disk; every file found meanwhile waits with them, so files are reported
// in the order they were found.
constexpr std::size_t kBatchFiles = 4000;
constexpr std::int64_t kBatchBytes = 256 << 20;
std::atomic<std::size_t> batchFiles{kBatchFiles};
std::atomic<std::int64_t> batchBytes{kBatchBytes};

class TPendingFiles {
  public:
    explicit TPendingFiles(TPass& pass) : pass_(pass) {}
    ~TPendingFiles() { Commit(); }

    void Add(TLocalFile&& file) {
        if (!file.Batched && files_.empty() && committed_.empty()) {
            ReportOutcome(pass_, file);
            return;
        }
        // The rule log lines of a batch are written together when it ends.
        if (files_.empty())
            (void)pass_.RuleLog().DeferSaves(true);
        if (file.Batched) {
            ++moves_;
            if (!file.Staged.empty())
                bytes_ += file.Size;
        }
        files_.push_back(std::move(file));
        if (moves_ >= batchFiles || bytes_ >= batchBytes)
            CommitBehind();
    }

    // Every file found so far committed and reported.
    void Commit() {
        CommitBehind();
        Finish();
        (void)pass_.RuleLog().DeferSaves(false);
    }

  private:
    // The full batch commits on a second thread while the next one is gathered (its syncs
    // wait on the disk, its deletes on the input's file system); it is reported when the next
    // one commits or the pass ends, so files are still reported in the order found.
    void CommitBehind() {
        Finish();
        if (files_.empty())
            return;
        committed_.swap(files_);
        sync_.Swap(pass_.BatchSync);
        moves_ = 0;
        bytes_ = 0;
        const auto commit = [this]() noexcept {
            try {
                CommitMoveBatch(pass_, committed_, sync_);
            } catch (...) {
                // out of memory: what was not deleted stays for the next pass
            }
            sync_.Clear();
            // The rule log lines gathered so far, written while the next batch is copied.
            (void)pass_.RuleLog().FlushDeferred();
        };
        try {
            committer_ = std::thread(commit);
        } catch (...) {
            commit();  // no thread to be had: here and now
        }
    }

    void Finish() {
        if (committer_.joinable())
            committer_.join();
        for (TLocalFile& file : committed_) {
            const TRuleSettings& s = *file.Settings;
            if (file.Batched && s.FileMem && file.Delivered && !pass_.FtpInput) {
                Trace(file.Debug(), [&] { return file.Prefix(" Step 13: Add to File Memory"); });
                pass_.AddToFileMemory(s, file.InputName, file.PackedDate, file.Size);
            }
            ReportOutcome(pass_, file);
        }
        committed_.clear();
    }

    TPass& pass_;
    std::vector<TLocalFile> files_;
    std::size_t moves_ = 0;
    std::int64_t bytes_ = 0;
    // The batch committing behind the one gathered; empty once it is reported.
    std::vector<TLocalFile> committed_;
    TFileSystemSync sync_;
    std::thread committer_;
};

}  // namespace

void SetMoveBatchLimits(std::size_t files, std::int64_t bytes) {
    batchFiles = files > 0 ? files : kBatchFiles;
    batchBytes = bytes > 0 ? bytes : kBatchBytes;
}

void ScanLocalInput(TPass& pass) {
    const TRuleSettings& startSettings = pass.Settings();
    TWorkerLists& lists = pass.Lists();

    // Files the watch saw finished before now are either found by this pass or not wanted.
    const std::uint64_t closedMark = pass.ClosedFiles().Mark();

    // Step 1: the folders of this pass.
    lists.DirList.clear();
    pass.FtpInput = startSettings.FtpInput();
    pass.Root = ResolveLocalPath(pass.Host().ProgramFolder,
                                 pass.FtpInput ? startSettings.FtpGetDir : startSettings.ReadDir);
    pass.Function = pass.FtpInput ? kFunctionMove : startSettings.Drovix2Function;
    lists.DirList.push_back(pass.Root);
    pass.Batching = pass.Function == kFunctionMove;
    TPendingFiles pending(pass);
    // The rule log is rewritten through temporary files next to it.
    const std::string ruleLogName = pass.RuleLog().FileName();
    if (startSettings.Logging && !ruleLogName.empty())
        SweepTempFilesOnce(pass, startSettings.DisplayName + " ", startSettings.Debug,
                           FolderOfPath(ruleLogName));
    if (startSettings.IncSubDir) {
        const auto dates = [](const TDateFilterSetup& f) {
            return TScanDateFilter{f.Older,   f.OlderMinutes,   f.OlderHours,   f.OlderDays,
                                   f.Younger, f.YoungerMinutes, f.YoungerHours, f.YoungerDays};
        };
        const TRuleMasks& masks = pass.Masks();
        ScanDir(startSettings.DisplayName + " Step 1: ", startSettings.Debug, pass.Root,
                lists.DirList, startSettings.DelEmptyFolders, masks.DirInclude, masks.DirExclude,
                dates(startSettings.InclDTDF), dates(startSettings.ExclDTDF));
    }

    // Files written together share their packed date: its moment is worked out once.
    std::int32_t lastPacked = 0;
    std::time_t lastMoment = UnpackFileDate(lastPacked);

    // Step 2: every folder in list order.
    for (std::size_t index = 0; index < lists.DirList.size(); ++index) {
        // Only the root is a configured path; the sub-folders hold names read from disk.
        const std::string currentFolder = index == 0 ? LocalDir(lists.DirList[index])
                                                     : WithTrailingSlash(lists.DirList[index]);
        const auto folderSettings = pass.LatestSettings();
        const std::string& readPreFix = folderSettings->ReadPreFix;
        Trace(folderSettings->Debug, folderSettings->DisplayName + " Step 2: Search in " +
                                         currentFolder + readPreFix + "*");
        const TFolderEntries entries = ListFiles(currentFolder, readPreFix, index == 0);
        for (const std::string& link : entries.links)
            Trace(folderSettings->Debug, folderSettings->DisplayName +
                                             " Step 2: Symbolic link skipped: " + currentFolder +
                                             link);
        for (const std::string& inputName : entries.files) {
            TLocalFile file;
            file.Settings = pass.LatestSettings();
            file.Masks = pass.LatestMasks();
            file.CurrentFolder = currentFolder;
            file.InputName = inputName;
            std::time_t modified = 0;
            if (!StatFile(file.InputPath(), file.Size, modified)) continue;
            file.PackedDate = PackFileDate(modified);
            if (file.PackedDate != lastPacked) {
                lastPacked = file.PackedDate;
                lastMoment = UnpackFileDate(lastPacked);
            }
            file.DateTime = lastMoment;
            Trace(file.Debug(), [&] {
                return file.Prefix(" Step 2: File found ") + inputName + ", Size " +
                       std::to_string(file.Size) + ", Time " + std::to_string(file.PackedDate) +
                       ", Time " + DateTimeText(file.DateTime, pass.FormatSettings());
            });

            const bool found = ProcessFoundFile(pass, file);

            Trace(file.Debug(),
                  [&] { return file.Prefix(" Search next file, result:=findnext(sr)"); });
            const int maxFiles = file.Settings->MaxFilesAtOnce;
            const bool maxReached =
                maxFiles > 0 && file.Delivered && ++pass.DeliveredCount >= maxFiles;
            if (maxReached)
                Trace(file.Debug(), [&] { return file.Prefix(" Maximum Files at Once Reached"); });
            if (found) pending.Add(std::move(file));
            if (maxReached) break;
            // Step 2u: the remaining files wait for the next pass.
            if (pass.Terminated()) break;
        }
        const auto afterSettings = pass.LatestSettings();
        pass.QuitOutputFtp("[FtpPut] ", afterSettings->Debug);
        // A stop ends the pass with its batch on disk; the file memory is trimmed after the
        // folder's files were added.
        if (pass.Terminated() || afterSettings->FileMem) pending.Commit();
        if (afterSettings->FileMem && !pass.FtpInput) {
            Trace(afterSettings->Debug,
                  afterSettings->DisplayName + " Check File Memory Maximum Records");
            pass.TrimFileMemory(*afterSettings, afterSettings->FMMaxRec);
        }

        // Step 3.
        if (pass.Terminated()) break;
    }

    // Step 4: end of pass.
    pending.Commit();
    pass.ClosedFiles().ForgetUpTo(closedMark);
    const auto endSettings = pass.LatestSettings();
    if (!pass.ReachedDelivery) {
        if (endSettings->Stabilize) lists.LocalStabilize.clear();
        if (endSettings->EMErrorOnce)
            for (auto& list : lists.ErrorOnce) list.clear();
        if (endSettings->EMEventAfterScan)
            for (auto& list : lists.AfterScan) list.clear();
    } else if (endSettings->EMEventAfterScan) {
        SendAllAfterScanMails(pass, *endSettings);
    }
}
