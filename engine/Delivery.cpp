// DeliverFile: the function delete, the choice of destinations, and whether the input goes.
#include "engine/Delivery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/Events.h"
#include "toolkit/FileOps.h"
#include "toolkit/FtpSession.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

namespace {

std::atomic<bool> renameMoves{true};

// Whether folder lies on the file system device (looked at once per pass; a rename that
// finds otherwise falls back to a copy).
bool OnDevice(TPass& pass, const std::string& folder, dev_t device) {
    const auto known = pass.FolderDevices.find(folder);
    if (known != pass.FolderDevices.end())
        return known->second == device;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    pass.FolderDevices.emplace(folder, st.st_dev);
    return st.st_dev == device;
}

bool Exists(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moving needs a writable input; false when the read-only flag stays. A symbolic link put
// in the input's place is never followed: its target is not ours to change. The open input
// itself is changed where there is one, else the name in its folder.
bool MakeInputWritable(const TDelivery& delivery) {
    struct stat st {};
    const bool open = static_cast<bool>(delivery.Input);
    const std::string name = delivery.File.Folder ? delivery.File.InputName : delivery.Source;
    if ((open ? ::fstat(delivery.Input.Get(), &st)
              : ::fstatat(delivery.FolderFd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW)) != 0 ||
        (st.st_mode & S_IWUSR) != 0)
        return true;
    const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
    if (S_ISLNK(st.st_mode) ||
        (open ? ::fchmod(delivery.Input.Get(), mode)
              : ::fchmodat(delivery.FolderFd(), name.c_str(), mode, AT_SYMLINK_NOFOLLOW)) != 0) {
        delivery.TraceAndLog("Input File Error " + delivery.Source + " is ReadOnly");
        delivery.File.Fail("input read-only");
        return false;
    }
    delivery.TraceAndLog("Input File " + delivery.Source + " removed ReadOnly flag");
    return true;
}

// The entries this file goes to: all, or with load balancing one in turn.
std::vector<std::string> ChooseDestinations(TPass& pass, const TRuleSettings& s) {
    const auto& all = s.Destinations;
    if (!s.LoadBalancing || all.size() <= 1)
        return all;
    auto& index = pass.Lists().LoadBalancingIndex;
    int current = index.load();
    if (current < 0 || current >= static_cast<int>(all.size()))
        current = 0;
    index = (current + 1) % static_cast<int>(all.size());
    return {all[static_cast<std::size_t>(current)]};
}

}  // namespace

void UseRenameForMoves(bool on) {
    renameMoves = on;
}

void SweepTempFilesOnce(TPass& pass, std::string_view prefix, bool debug,
                        const std::string& folder, const std::string& access) {
    if (pass.SweptFolders.insert(folder).second)
        (void)RemoveStaleTempFiles(prefix, debug, access.empty() ? folder : access, folder);
}

TResult<TFolderPtr> OpenOutputFolder(TPass& pass, const std::string& root,
                                     const std::string& subDir, bool createRoot) {
    // Each folder stays open while batches refer to it; a pass writing into very many
    // folders starts over rather than hold them all.
    constexpr std::size_t kMaxOpen = 64;
    const std::string key = subDir.empty() ? root : root + subDir + "/";
    if (const auto known = pass.OutputFolders.find(key); known != pass.OutputFolders.end()) {
        struct stat info {};
        if (::fstat(known->second->Fd(), &info) == 0 && info.st_nlink > 0)
            return known->second;
        pass.OutputFolders.erase(known);  // removed meanwhile: looked for anew
    }
    if (createRoot || !subDir.empty())
        (void)EnsureDir(root);
    TResult<TFolderPtr> opened = OpenFolder(root);
    if (opened && !subDir.empty())
        opened = OpenFolderBeneath(*opened.Value(), subDir, true);
    if (opened) {
        if (pass.OutputFolders.size() >= kMaxOpen)
            pass.OutputFolders.clear();
        pass.OutputFolders.emplace(key, opened.Value());
    }
    return opened;
}

TDestinationKind DestinationKind(std::string_view entry) {
    if (entry.rfind("[SMTP]", 0) == 0)
        return TDestinationKind::Mail;
    if (IsFtpLocation(entry))
        return TDestinationKind::Ftp;
    return TDestinationKind::Local;
}

TDelivery::TDelivery(TPass& pass, TLocalFile& file)
    : Pass(pass),
      File(file),
      Settings(*file.Settings),
      Prefix(file.Prefix(" Step 12: ")),
      Source(file.InputPath()),
      SourceAt(file.InputAt()) {}

int TDelivery::FolderFd() const {
    return File.Folder ? File.Folder->Fd() : AT_FDCWD;
}

void TDelivery::TraceAndLog(std::string_view text) const {
    Trace(Debug(), [&] { return Prefix + std::string(text); });
    Pass.AddLogLine(text);
}

void TDelivery::RunCommand(bool enabled) const {
    if (enabled)
        Input.Reset();  // the command sees the input as nobody else's
    (void)Pass.ExecuteRuleCommand(Settings, Prefix, enabled, File.InputName, File.CurrentFolder);
}

void TDelivery::RaiseDeliveryEvent(bool success, int kind, std::string_view deliveredAt) const {
    const TEventSetup& event = Settings.Events[success ? evSuccess : evError];
    // The input while it is there (read through its folder), else the delivered copy.
    std::string attachment = SourceAt;
    if (!deliveredAt.empty() && !Exists(FolderFd(), File.Folder ? File.InputName : Source))
        attachment = deliveredAt;
    RaiseEvent(Pass, Settings, success, event.EMMaxAttachmentMailOn, event.EMAttachmentMailOn,
               File.Size, "", File.CurrentFolder, File.InputName, kind, attachment);
}

bool DeliverFile(TPass& pass, TLocalFile& file) {
    const TRuleSettings& s = *file.Settings;
    TDelivery delivery(pass, file);
    const std::string& source = delivery.Source;
    // The input's name in its folder (its path where the file has no folder descriptor).
    const int folderFd = delivery.FolderFd();
    const std::string inputName = file.Folder ? file.InputName : source;
    const std::string size = ";" + std::to_string(file.Size);

    if (pass.Function == kFunctionDelete) {
        (void)DelFileAt(delivery.Prefix, s.Debug, folderFd, inputName, source);
        if (Exists(folderFd, inputName)) {
            pass.AddLogLine("Delete Error " + source + size);
            file.Fail("Delete Error");
            return false;
        }
        pass.AddLogLine("Deleted " + source + size);
        return true;
    }

    // A producer still holding the input open for writing would go on writing into a file
    // that a move deletes.
    const auto stillWritten = [&] {
        Trace(s.Debug, [&] { return delivery.Prefix + "[Win32] " + source + " still being written"; });
        file.Skip("still being written");
        return false;
    };
    if (delivery.Moving()) {
        // One open tells the input's version, its mode and whether it is being written, and
        // serves the copies; a link in the input's place is never opened.
        struct stat opened {};
        bool written = false;
        delivery.Input.Reset(::openat(folderFd, inputName.c_str(),
                                      O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
        if (delivery.Input && ::fstat(delivery.Input.Get(), &opened) == 0 &&
            S_ISREG(opened.st_mode)) {
            delivery.InputInfo = opened;
            written = IsFileOpenForWriting(delivery.Input.Get(), opened, source);
        } else {
            delivery.Input.Reset();
            opened = {};
        }
        const bool read = opened.st_mode != 0;
        // A writable file needs no second look (a link in its place counts as writable too).
        if ((!read || (opened.st_mode & S_IWUSR) == 0) && !MakeInputWritable(delivery))
            return false;
        if (read)
            delivery.SourceState = FileStateOf(opened);
        delivery.HaveSourceState =
            read || ReadFileStateAt(folderFd, inputName, delivery.SourceState);
        if (written)
            return stillWritten();
    } else {
        delivery.HaveSourceState = ReadFileStateAt(folderFd, inputName, delivery.SourceState);
    }
    Trace(s.Debug, [&] { return delivery.Prefix + "Copy " + source; });
    if (file.OutputName.empty()) {
        Trace(s.Debug, delivery.Prefix + "Empty Filename Error");
        pass.AddLogLine(delivery.Prefix + "Empty Filename Error");
        file.Fail("Empty Filename Error");
        return false;
    }
    if (s.Destinations.empty()) {
        Trace(s.Debug, delivery.Prefix + " No Output found");
        file.Fail("No Output found");
        return false;
    }

    // Every chosen destination of a kind must succeed for that kind to count as done.
    bool mailOk = true;
    bool localOk = true;
    bool ftpOk = true;
    const std::vector<std::string> chosen = ChooseDestinations(pass, s);
    delivery.Batched = pass.Batching && delivery.Moving() && !s.Crypto && !s.VerifyFile &&
                       std::all_of(chosen.begin(), chosen.end(), [](const std::string& entry) {
                           return DestinationKind(entry) == TDestinationKind::Local;
                       });
    delivery.RenameLast = delivery.Batched && renameMoves && delivery.HaveSourceState &&
                          !chosen.empty() &&
                          OnDevice(pass, LocalDir(ResolveLocalPath(pass.Host().ProgramFolder,
                                                             chosen.back())),
                                   delivery.SourceState.Device);
    for (std::size_t index = 0; index < chosen.size(); ++index) {
        const std::string& entry = chosen[index];
        delivery.LastDestination = index + 1 == chosen.size();
        switch (DestinationKind(entry)) {
            case TDestinationKind::Mail:
                if (!DeliverToMail(delivery, entry))
                    mailOk = false;
                break;
            case TDestinationKind::Ftp:
                if (!DeliverToFtp(delivery, entry))
                    ftpOk = false;
                break;
            case TDestinationKind::Local:
                if (!DeliverToLocal(delivery, entry)) {
                    localOk = false;
                    delivery.LocalFailed = true;
                }
                break;
        }
    }
    const bool delivered = !delivery.KeepInput && mailOk && (localOk || s.DelIfFail) &&
                           (ftpOk || s.FtpDelIfFail);
    if (delivery.Batched) {
        // Copies made at once (to destinations before a rename) are flushed as usual; the
        // batch does the rest.
        std::string error;
        if (!delivery.Folders.Flush(&error)) {
            Trace(s.Debug, delivery.Prefix + "[Win32] " + error);
            for (auto& staged : file.Staged)
                ::unlink(staged.Temp.c_str());
            file.Staged.clear();
            if (!file.Renamed) {
                delivery.TraceAndLog("[Delete File] Delete Input File " + source + " Error");
                return delivered;
            }
        }
        file.Batched = true;
        file.SourceState = delivery.SourceState;
        file.HaveSourceState = delivery.HaveSourceState;
        return delivered;
    }
    if (!delivery.Moving() || !delivered)
        return delivered;

    // The input goes only after its copies are on disk.
    std::string error;
    if (!delivery.Folders.Flush(&error)) {
        Trace(s.Debug, delivery.Prefix + "[Win32] " + error);
        delivery.TraceAndLog("[Delete File] Delete Input File " + source + " Error");
        return delivered;
    }
    // The path must still name the version that went out (a producer may have saved a new
    // one over it meanwhile), and nobody may be writing it.
    struct stat opened {};
    const bool written = IsFileOpenForWritingAt(folderFd, inputName, &opened, source);
    TFileState now;
    if (opened.st_mode != 0)
        now = FileStateOf(opened);
    if (!delivery.HaveSourceState ||
        !(opened.st_mode != 0 || ReadFileStateAt(folderFd, inputName, now)) ||
        !(now == delivery.SourceState)) {
        Trace(s.Debug, [&] { return delivery.Prefix + "[Win32] " + source + " changed during copy"; });
        file.Skip("changed during copy");
        return false;
    }
    if (written)
        return stillWritten();
    if (!DelFileAt(delivery.Prefix, s.Debug, folderFd, inputName, source))
        delivery.TraceAndLog("[Delete File] Delete Input File " + source + " Error");
    return delivered;
}
