// ScanFtpInput: list the remote folders, filter the listing, download each selected file into
// the download folder and settle it on the server. The local pipeline delivers the downloads.
//
// A download is written under our own temporary name (PartialDownloadName) and gets its final
// name (listed name + the rule's temporary extension) only once it is complete and verified:
// no scan ever takes a partial file, and a later pass resumes it.
#include "engine/FtpInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Events.h"
#include "engine/FtpBackOff.h"
#include "engine/LocalPipeline.h"
#include "engine/TransferReporter.h"
#include "engine/Verify.h"
#include "platform/AtomicFile.h"
#include "platform/DateFormat.h"
#include "platform/FileCopy.h"
#include "platform/FileDate.h"
#include "platform/TextCase.h"
#include "toolkit/FileOps.h"
#include "toolkit/Filters.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Masks.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

constexpr std::string_view kGet = " [FtpGet] ";

std::string Reason(const TFtpResult& result) {
    return Trim(result.Message.empty() ? "error " + std::to_string(result.Code) : result.Message);
}

// A listed folder without trailing "/". It holds names from the server, which stay as they are.
std::string BareFolder(std::string_view folder) {
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

std::string FtpTimeText(std::time_t moment) {
    std::tm parts{};
    if (::gmtime_r(&moment, &parts) == nullptr) return std::to_string(moment);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Size of a regular file, -1 when there is none.
std::int64_t LocalFileSize(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

// What the server says of a remote file now, where it offers SIZE and MDTM (-1 / 0 unknown).
struct TRemoteVersion {
    std::int64_t Size = -1;
    std::time_t ModTime = 0;
};

TRemoteVersion RemoteVersion(TFtpClient& client, const std::string& name, bool withSize) {
    TRemoteVersion version;
    if (withSize && client.SupportsExtension("SIZE") && !client.Size(name, version.Size))
        version.Size = -1;
    if (client.SupportsExtension("MDTM") && !client.ModTime(name, version.ModTime))
        version.ModTime = 0;
    return version;
}

// Why the remote file is no longer the version listed (size) and fetched (modify time taken
// before the download); empty while nothing tells it changed.
std::string VersionChange(const TFtpListItem& item, std::time_t fetchedTime,
                          const TRemoteVersion& now) {
    if (now.Size >= 0 && now.Size != item.Size)
        return "its size is now " + std::to_string(now.Size) + " bytes, listed " +
               std::to_string(item.Size);
    if (fetchedTime != 0 && now.ModTime != 0 && now.ModTime != fetchedTime)
        return "it was modified at " + FtpTimeText(now.ModTime) + ", fetched as of " +
               FtpTimeText(fetchedTime);
    return {};
}

// One run of the pipeline: the session, the root and what is remembered for this pass only.
class TFtpInputRun {
public:
    TFtpInputRun(TPass& pass, TFtpClient& client) : pass_(pass), client_(client) {}

    void Run();

private:
    // display name + label + text, when the settings' Debug is on.
    void TraceStep(const TRuleSettings& s, std::string_view label, std::string_view text) const {
        Trace(s.Debug, [&] { return s.DisplayName + std::string(label) + std::string(text); });
    }
    void TraceAndLog(const TRuleSettings& s, std::string_view label, const std::string& text) {
        TraceStep(s, label, text);
        pass_.AddLogLine(text);
    }
    std::string Prefix(const TRuleSettings& s, std::string_view label) const {
        return s.Debug ? s.DisplayName + std::string(label) : std::string();
    }
    void SetCallbacks();
    // The folder's path below the root ("" for the root, else "/a/b"); false when a level of
    // it is a name that must not become a local folder.
    bool RelativeFolder(const std::string& folder, std::string& relative) const;
    // Traces and logs a refused name once per pass.
    void Refuse(const TRuleSettings& s, std::string_view label, const std::string& path,
                std::int64_t size);
    void ListFolder(const std::string& folder);
    void HandleFile(const std::string& folder, const std::string& relative,
                    const TFtpListItem& item);
    // Steps 6 to 15 for a file that passed the filters.
    void Download(TLocalFile& file, const std::string& folder, const std::string& relative,
                  const TFtpListItem& item);
    // Downloads into the partial file and gives it its final name when complete and verified.
    // fetchedTime: the remote modify time just before the download (0 unknown).
    bool FetchAndVerify(TLocalFile& file, const std::string& downloadFolder,
                        const std::string& localName, const TFtpListItem& item,
                        std::time_t& fetchedTime);

    TPass& pass_;
    TFtpClient& client_;
    TFtpLocation location_;
    std::string rootBare_;  // "" for the server's root, else "/in"
    int function_ = kFunctionMove;  // the rule's own; the local pipeline then moves
    // The settings of the item in hand, for the session's handlers.
    std::shared_ptr<const TRuleSettings> current_;
    std::set<std::string> refused_;
    bool reachedStable_ = false;
    std::optional<TTransferReporter> progress_;
    std::string progressSource_, progressTarget_;
};

void TFtpInputRun::SetCallbacks() {
    TFtpCallbacks callbacks;
    callbacks.WorkBegin = [this](TFtpWorkMode, std::int64_t expected) {
        TraceStep(*current_, kGet, "Step GetInfo: Ftp Get On Work Begin");
        pass_.InputTransfer = true;
        progress_.reset();
        if (!progressSource_.empty())
            progress_.emplace(pass_.Events(), progressSource_, progressTarget_, expected);
    };
    callbacks.Work = [this](TFtpWorkMode, std::int64_t done) {
        if (progress_) progress_->Progress(done);
    };
    callbacks.WorkEnd = [this](TFtpWorkMode) {
        TraceStep(*current_, kGet, "Step GetInfo: Ftp Get On Work End");
        pass_.InputTransfer = false;
    };
    callbacks.Status = [this](std::string_view status) {
        TraceStep(*current_, kGet, "Step GetInfo: Ftp Get Status " + std::string(status));
    };
    client_.SetCallbacks(std::move(callbacks));
}

bool TFtpInputRun::RelativeFolder(const std::string& folder, std::string& relative) const {
    const std::string bare = BareFolder(folder);
    relative = bare.starts_with(rootBare_) ? bare.substr(rootBare_.size()) : bare;
    if (relative.empty()) return true;
    std::size_t start = relative[0] == '/' ? 1 : 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (!IsSafeListedName(std::string_view(relative).substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

void TFtpInputRun::Refuse(const TRuleSettings& s, std::string_view label,
                          const std::string& path, std::int64_t size) {
    if (!refused_.insert(path).second) return;
    std::string text = "[FtpGet] Name Refused " + path;
    if (size >= 0) text += ";" + std::to_string(size);
    TraceAndLog(s, label, text);
}

void TFtpInputRun::Run() {
    const TRuleSettings& s = pass_.Settings();
    current_ = pass_.LatestSettings();
    function_ = s.Drovix2Function;
    constexpr std::string_view kStep0 = " [FtpGet] Step 0: ";

    // Steps 1-2: the location.
    location_ = ParseFtpLocation(s.ReadDir);
    const std::string root = FtpConfiguredDir(location_.Directory);
    rootBare_ = root == "/" ? std::string() : root;
    TFtpSettings& settings = client_.Settings();
    if (!client_.Connected()) {
        settings = s.FtpGetClient;
        ApplyFtpLocation(settings, location_, s.TlsFingerprints);
    }
    SetCallbacks();
    // The handlers refer to this run: none may outlive it, whatever way it ends.
    struct TCallbacksEnd {
        TFtpClient& client;
        ~TCallbacksEnd() { client.SetCallbacks({}); }
    } callbacksEnd{client_};

    // Step 3: connect. A server that cannot be reached is logged when the outage begins and
    // ends, and tried again after a growing number of passes in between.
    TraceStep(s, kStep0, "Connecting Ftp Server..");
    if (!client_.Connected()) {
        TFtpBackOff& backOff = pass_.Lists().FtpBackOff;
        const std::string key = TFtpBackOff::KeyOf("get", settings);
        const auto now = TFtpBackOff::TClock::now();
        if (!backOff.MayTry(key, pass_.Number(), now)) {
            TraceStep(s, kStep0,
                      "Ftp Server not reached lately, next attempt in " +
                          std::to_string(backOff.PassesToWait(key, pass_.Number())) + " passes");
            return;
        }
        if (const TFtpResult result = client_.Connect(); !result) {
            ++pass_.FtpConnectionErrors;
            const std::string text = "Connect Exception Error " + Reason(result);
            if (backOff.Failed(key, pass_.Number(), now))
                TraceAndLog(s, kStep0, text);
            else
                TraceStep(s, kStep0, text);
        } else if (const std::string outage = backOff.Succeeded(key, TFtpBackOff::TClock::now());
                   !outage.empty()) {
            TraceAndLog(s, kStep0,
                        "[FtpGet] Connected again to " + location_.Host + ":" +
                            std::to_string(location_.Port) + " " + outage);
        }
    }

    // Step 4: buffer sizes of the connection.
    const std::string prefix0 = Prefix(s, kStep0);
    (void)CheckFtpConnected(prefix0, s.Debug, client_, false);
    if (client_.Connected()) {
        if (settings.RecvBufferSize != s.RecvBuffer) {
            settings.RecvBufferSize = s.RecvBuffer;
            TraceStep(s, kStep0, "[FtpGet] RecvBufferSize " + std::to_string(s.RecvBuffer));
        }
        if (settings.SendBufferSize != s.SendBuffer) {
            settings.SendBufferSize = s.SendBuffer;
            TraceStep(s, kStep0, "[FtpGet] SendBufferSize " + std::to_string(s.SendBuffer));
        }
    }

    // Step 5: without the root there is nothing to list. A connected server without the folder
    // says so once a pass: a mistyped folder is no quiet rule.
    if (!FtpChangeDir(prefix0, s.Debug, client_, root)) {
        if (client_.Connected())
            TraceAndLog(s, kStep0,
                        "[FtpGet] Input Dir Error " + MaskFtpLocation(s.ReadDir) +
                            " cannot be entered");
        return;
    }

    // Step 6: the folders of this pass, a bounded walk (a link loop lists itself for ever).
    std::vector<std::string> folders{root};
    if (s.IncSubDir) {
        const TRuleMasks& masks = pass_.Masks();
        TFtpWalkLimits limits;
        limits.Stop = [this] { return pass_.Terminated(); };
        const TFtpWalkResult walk =
            FtpScanDir(Prefix(s, " [FtpGet] Step 1: "), s.Debug, client_, root, folders,
                       masks.DirInclude, masks.DirExclude, limits);
        if (walk.End != TFtpWalkEnd::Complete && walk.End != TFtpWalkEnd::Stopped)
            TraceAndLog(s, " [FtpGet] Step 1: ",
                        "[FtpGet] Sub-folder walk cut short at " + walk.Folder + ": " +
                            FtpWalkEndText(walk.End, limits));
    }

    // Step 7.
    for (const std::string& folder : folders) {
        if (pass_.Terminated()) break;
        ListFolder(folder);
        const auto after = pass_.LatestSettings();
        current_ = after;
        // The memory of an FTP input is bounded like that of a local one.
        if (after->FileMem) {
            Trace(after->Debug, after->DisplayName + " Check File Memory Maximum Records");
            pass_.TrimFileMemory(*after, after->FMMaxRec);
        }
        if (pass_.Terminated() ||
            !CheckFtpConnected(Prefix(*after, " [FtpGet] Step 2: "), after->Debug, client_, true))
            break;
    }

    // Steps 8-10.
    const auto end = pass_.LatestSettings();
    current_ = end;
    if (end->Stabilize && !reachedStable_) pass_.Lists().FtpStabilize.clear();
    if (pass_.InputTransfer) {
        TraceStep(*end, kStep0, "Abort Ftp Get");
        if (const TFtpResult aborted = client_.Abort(); !aborted)
            TraceAndLog(*end, kStep0, "Abort Exception Error " + Reason(aborted));
        pass_.InputTransfer = false;
    }
    if (client_.Connected()) {
        TraceStep(*end, kStep0, "Quit Ftp Connection");
        if (const TFtpResult quit = client_.Quit(); !quit)
            TraceAndLog(*end, kStep0, "Quit Exception Error " + Reason(quit));
    }
}

void TFtpInputRun::ListFolder(const std::string& folder) {
    const auto s = pass_.LatestSettings();
    current_ = s;
    constexpr std::string_view kStep2 = " [FtpGet] Step 2: ";
    const std::string prefix = Prefix(*s, kStep2);
    std::string relative;
    if (!RelativeFolder(folder, relative)) {
        Refuse(*s, kStep2, BareFolder(folder), -1);
        return;
    }
    if (!FtpChangeDir(prefix, s->Debug, client_, folder)) return;

    const std::string pattern = Trim(s->ReadPreFix).empty() ? std::string() : s->ReadPreFix + "*";
    TraceStep(*s, kStep2, "List Directory " + BareFolder(folder) + "/" + s->ReadPreFix + "*");
    std::vector<TFtpListItem> items;
    if (const TFtpResult listed = client_.List(items, pattern); !listed) {
        TraceAndLog(*s, kStep2, "List Directory exception: " + Reason(listed));
        items.clear();
    }
    TraceStep(*s, kStep2, "Items found: " + std::to_string(items.size()));

    for (const TFtpListItem& item : items) {
        const auto itemSettings = pass_.LatestSettings();
        current_ = itemSettings;
        switch (item.Type) {
            case TFtpItemType::Directory:
                TraceStep(*itemSettings, kStep2, "ditDirectory " + item.Name);
                break;
            case TFtpItemType::SymbolicLink:
                TraceStep(*itemSettings, kStep2, "ditSymbolicLink " + item.Name);
                break;
            case TFtpItemType::File: HandleFile(folder, relative, item); break;
            case TFtpItemType::Other: break;
        }
        current_ = itemSettings;
        const std::string after = Prefix(*itemSettings, kStep2);
        const bool wasConnected = client_.Connected();
        if (pass_.Terminated() ||
            !CheckFtpConnected(after, itemSettings->Debug, client_, true))
            break;
        // A new connection starts in the login folder: the rest of the listing is here.
        if (!wasConnected && !FtpChangeDir(after, itemSettings->Debug, client_, folder)) break;
    }
}

void TFtpInputRun::HandleFile(const std::string& folder, const std::string& relative,
                              const TFtpListItem& item) {
    TLocalFile file;
    file.Settings = pass_.LatestSettings();
    file.Masks = pass_.LatestMasks();
    current_ = file.Settings;
    const TRuleSettings& s = *file.Settings;
    const TRuleMasks& m = *file.Masks;
    file.CurrentFolder = BareFolder(folder) + "/";
    file.InputName = item.Name;
    file.Size = item.Size;
    file.PackedDate = ListingPackedDate(item, s.GetListUtcOffset);
    file.DateTime = UnpackFileDate(file.PackedDate);
    const std::string& name = item.Name;

    Trace(s.Debug, [&] {
        return s.DisplayName + " [FtpGet] Step 2: File found " + name + ", Size " +
               std::to_string(item.Size) + ", Time " + std::to_string(file.PackedDate) +
               ", Time " + DateTimeText(file.DateTime, pass_.FormatSettings());
    });

    // Step 3a.
    TraceStep(s, " [FtpGet] Step 3a: ", "Check Include - Exclude File Filter");
    bool pass = CheckFileMasks(Prefix(s, " [FtpGet] Step 3a: "), s.Debug, name, m.FileExclude,
                               m.FileInclude);
    const auto date = [&](const TDateFilterSetup& f) {
        return CheckDateFilter(f.Older, f.OlderMinutes, f.OlderHours, f.OlderDays, f.Younger,
                               f.YoungerMinutes, f.YoungerHours, f.YoungerDays, file.PackedDate);
    };
    // Steps 3b-3c on the listing date; size filters do not apply to an FTP input.
    if (pass && s.InclDTFF.AnySwitch()) {
        TraceStep(s, " [FtpGet] Step 3b: ", "Check Include FileDate Filter");
        pass = date(s.InclDTFF);
        TraceStep(s, " [FtpGet] Step 3b: ", pass ? "Check Include FileDate Filter, Include File"
                                                 : "Check Include FileDate Filter, Not Include File");
    }
    if (pass && s.ExclDTFF.AnySwitch()) {
        TraceStep(s, " [FtpGet] Step 3c: ", "Check Exclude FileDate Filter");
        const bool excluded = date(s.ExclDTFF);
        pass = !excluded;
        TraceStep(s, " [FtpGet] Step 3c: ", excluded ? "Check Exclude FileDate Filter, Exclude File"
                                                     : "Check Exclude FileDate Filter, Not Exclude File");
    }
    // Step 3d.
    if (pass && s.FileMem) {
        TraceStep(s, " [FtpGet] Step 3d: ", "Check File Memory");
        pass = !pass_.CheckFileMemory(s, " [FtpGet] Step 3d: ", name, item.Size, file.PackedDate,
                                      " [FtpGet] Step 3d: ");
    }
    if (!pass) return;

    // Step 4.
    TraceStep(s, " [FtpGet] Step 4: ", "Check Empty Files");
    if (item.Size == 0 && !s.EmptyFiles) return;

    // A name that is no single local name could write outside the download folder.
    if (!IsSafeListedName(name)) {
        Refuse(s, " [FtpGet] Step 4: ", BareFolder(folder) + "/" + name, item.Size);
        return;
    }

    // Step 5.
    const bool checkStable = s.Stabilize && !s.RunOnce;
    const bool stable =
        CheckStabilized(Prefix(s, " [FtpGet] Step 5: "), s.Debug, checkStable, file.CurrentFolder,
                        name, item.Size, pass_.Lists().FtpStabilize);
    if (s.Stabilize) reachedStable_ = true;
    if (checkStable && !stable) return;

    Download(file, folder, relative, item);
}

void TFtpInputRun::Download(TLocalFile& file, const std::string& folder,
                            const std::string& relative, const TFtpListItem& item) {
    const TRuleSettings& s = *file.Settings;
    const std::string& name = item.Name;
    const std::string size = ";" + std::to_string(item.Size);
    const std::string shown = BareFolder(folder) + "/" + name;
    // Its events count for the end of the pass (after-scan mails, error-once lists) even when
    // the local pipeline then finds nothing, as after a delete.
    pass_.ReachedDelivery = true;

    // Step 6: the download folder.
    constexpr std::string_view kStep6 = " [FtpGet] Step 6: ";
    std::string downloadFolder =
        NoTrailingSlash(ResolveLocalPath(pass_.Host().ProgramFolder, s.FtpGetDir));
    if (s.CreateFtpTemp && !EnsureDir(downloadFolder))
        TraceStep(s, kStep6, "Cannot create " + downloadFolder);
    if (s.IncSubDir) {
        downloadFolder += relative;
        TraceStep(s, kStep6, "Adjusting FtpGet Tempory Dir to: " + downloadFolder);
        // The levels below the download folder are listed names: made as they are ("x " stays
        // "x ", where EnsureDir would trim a folder the user typed).
        std::error_code made;
        std::filesystem::create_directories(downloadFolder, made);
        if (!std::filesystem::is_directory(downloadFolder, made))
            TraceStep(s, kStep6, "Cannot create " + downloadFolder);
    }

    // Step 7.
    constexpr std::string_view kStep7 = " [FtpGet] Step 7: ";
    downloadFolder = WithTrailingSlash(downloadFolder);
    const std::string localName = name + s.TempExt;
    TraceStep(s, kStep7, "ditFile Get " + name + " " + std::to_string(item.Size) + " bytes");

    // Steps 10-11.
    const bool deleting = function_ == kFunctionDelete;
    std::time_t fetchedTime = 0;
    const bool verified =
        deleting || FetchAndVerify(file, downloadFolder, localName, item, fetchedTime);

    // Step 12: the remote file. A move deletes only the version it fetched: one written since
    // stays for the next pass (the fetched copy is whole and goes on).
    bool gone = true;
    bool keep = false;
    if (verified && function_ == kFunctionMove) {
        const std::string change =
            VersionChange(item, fetchedTime, RemoteVersion(client_, name, true));
        if (!change.empty()) {
            TraceAndLog(s, kStep7, "[FtpGet] Not Deleted " + shown + size +
                                       ": changed on the server since it was listed, " + change);
            keep = true;
        }
    }
    if (verified && function_ != kFunctionCopy && !keep) {
        if (const TFtpResult deleted = client_.Delete(name); !deleted) {
            TraceAndLog(s, kStep7, "[FtpGet] Delete Exception Error " + Reason(deleted));
            gone = false;
        }
    }

    // Steps 13-15.
    const TEventSetup& event = s.Events[verified && gone ? evSuccess : evError];
    const auto raise = [&](bool success) {
        RaiseEvent(pass_, s, success, event.EMMaxAttachmentMailOn, false, 0, "",
                   file.CurrentFolder, name, ekFtpDownload);
    };
    if (verified && gone) {
        pass_.AddLogLine(deleting ? "[FtpGet] Deleted " + shown + size
                                  : "[FtpGet] Copied " + shown + " to " + downloadFolder +
                                        localName + size);
        raise(true);
        (void)pass_.ExecuteRuleCommand(s, Prefix(s, kStep7), s.InputExecuteAfterSuccess, name,
                                       file.CurrentFolder);
        if (s.FileMem) {
            TraceStep(s, kStep7, "Add to File Memory");
            pass_.AddToFileMemory(s, name, file.PackedDate, item.Size);
        }
        if (deleting) {
            TFileOutcome outcome;
            outcome.Kind = TFileOutcomeKind::Delivered;
            outcome.Folder = file.CurrentFolder;
            outcome.Name = name;
            outcome.Size = item.Size;
            pass_.ReportFile(outcome);
        }
        return;
    }
    pass_.AddLogLine((deleting ? "[FtpGet] Delete Error " : "[FtpGet] Copy Error ") + shown + size);
    raise(false);
    (void)pass_.ExecuteRuleCommand(s, Prefix(s, kStep7), s.InputExecuteAfterError, name,
                                   file.CurrentFolder);
    TFileOutcome outcome;
    outcome.Kind = TFileOutcomeKind::Failed;
    outcome.Folder = file.CurrentFolder;
    outcome.Name = name;
    outcome.Size = item.Size;
    outcome.Reason = deleting ? "Delete Error" : "Copy Error";
    pass_.ReportFile(outcome);
}

bool TFtpInputRun::FetchAndVerify(TLocalFile& file, const std::string& downloadFolder,
                                  const std::string& localName, const TFtpListItem& item,
                                  std::time_t& fetchedTime) {
    const TRuleSettings& s = *file.Settings;
    constexpr std::string_view kStep7 = " [FtpGet] Step 7: ";
    const std::string partial = downloadFolder + PartialDownloadName(localName);
    const std::string target = downloadFolder + localName;

    // A partial file shorter than the listed one continues where it ended; anything else
    // (another version of the file, a refused restart) starts anew.
    const std::int64_t have = LocalFileSize(partial);
    const bool resume =
        s.GetResume && have > 0 && have < item.Size && client_.CanResume();
    if (resume) TraceStep(s, kStep7, "Resume " + item.Name + " at " + std::to_string(have));
    progressSource_ = std::string(location_.Tls ? "[FTPS]" : "[FTP]") + location_.User +
                      ":****@" + location_.Host + ":" + std::to_string(location_.Port) +
                      file.CurrentFolder + item.Name;
    progressTarget_ = target;
    fetchedTime = RemoteVersion(client_, item.Name, false).ModTime;
    // The listed size is what a whole download has: a "226" after fewer bytes is no success.
    const TFtpResult got = client_.Get(item.Name, partial, resume, item.Size);
    if (progress_) progress_->Finish(got.Ok());
    progress_.reset();
    progressSource_.clear();
    std::string failure = got ? std::string() : Reason(got);
    bool changed = false;
    if (got || got.Error == TFtpError::Incomplete) {
        // A file rewritten while it was sent can fill exactly the listed size: the server's
        // own size and time of it now tell.
        const std::string change =
            VersionChange(item, fetchedTime, RemoteVersion(client_, item.Name, true));
        if (!change.empty()) {
            changed = true;
            failure = item.Name + " changed on the server during the download, " + change;
        }
    }
    if (!failure.empty()) {
        TraceAndLog(s, kStep7, "[FtpGet] Get Exception Error " + failure);
        // Kept only for a later resume, and only while it is a part of the file there.
        if (!s.GetResume || changed) (void)std::remove(partial.c_str());
        return false;
    }

    TFtpVerify verify;
    verify.Prefix = Prefix(s, kStep7);
    verify.Enabled = s.VerifyFile;
    verify.DeleteOnFailure = s.VerifyFileDOF;
    verify.LogChecksums = s.VerifyFileLogCrc;
    verify.FtpAlgorithm = s.VerifyFileFtpAlg;
    verify.Direction = TFtpDirection::Get;
    verify.RemoteName = item.Name;
    verify.LocalPath = partial;
    verify.LocalText = target;
    if (!VerifyFtpCopy(pass_, file, verify, client_)) return false;

    // The bytes are on disk (Get flushes them), so the final name stands for a whole file. A
    // move deletes the remote file next: the name must be on disk first. A copy keeps it, so a
    // rename lost in a crash only means one more download.
    std::string error;
    if (::rename(partial.c_str(), target.c_str()) != 0) {
        TraceAndLog(s, kStep7, "[FtpGet] Get Exception Error Cannot rename " + partial + " to " +
                                   target + ": " + std::strerror(errno));
        (void)std::remove(partial.c_str());
        return false;
    }
    TFolderSync folder;
    if (function_ == kFunctionMove) folder.Add(downloadFolder);
    if (!folder.Flush(&error)) {
        TraceAndLog(s, kStep7, "[FtpGet] Get Exception Error " + error);
        return false;
    }
    return true;
}

// Up to 36^6 values: enough to tell the partial files of one folder apart.
std::string SixLettersOf(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string six(6, '0');
    for (char& c : six) {
        c = kDigits[hash % kDigits.size()];
        hash /= kDigits.size();
    }
    return six;
}

}  // namespace

bool IsSafeListedName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
        // C1 controls in UTF-8 (U+0080..U+009F).
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

std::string PartialDownloadName(std::string_view localName) {
    return OwnTempName("", localName, SixLettersOf(localName));
}

std::int32_t ListingPackedDate(const TFtpListItem& item, std::optional<int> listUtcOffset) {
    if (!item.ServerLocalTime) return PackFileDate(item.ModTime);
    if (listUtcOffset) return PackFileDate(item.ModTime - std::time_t{*listUtcOffset} * 60);
    std::tm shown {};
    const std::time_t asUtc = item.ModTime;
    if (::gmtime_r(&asUtc, &shown) == nullptr) return PackFileDate(0);
    shown.tm_isdst = -1;
    return PackFileDate(std::mktime(&shown));
}

void ScanFtpInput(TPass& pass) {
    if (!pass.Settings().FtpInput()) return;
    TFtpInputRun run(pass, pass.InputFtp());
    run.Run();
}
