// Delivery to a local folder: sub-folder, only-newer test and the crash-safe copy.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Delivery.h"
#include "engine/Events.h"
#include "engine/TransferReporter.h"
#include "engine/Verify.h"
#include "toolkit/CryptoFile.h"
#include "platform/FileDate.h"
#include "platform/TextCase.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Templates.h"
#include "toolkit/Trace.h"

namespace {

// Packed dates order as unsigned numbers; a missing file (-1) is older than everything.
bool OlderThan(std::int32_t age, std::int32_t other) {
    if (age == -1)
        return other != -1;
    if (other == -1)
        return false;
    return static_cast<std::uint32_t>(age) < static_cast<std::uint32_t>(other);
}

// Whether target names the input (symbolic links and other hard links included). The
// input's version read for this delivery stands for it: every copy and rename checks that it
// still is that version.
// Notes in d.TargetAbsent whether no file (not even a dangling link) has the target's name.
bool SameFile(TDelivery& d, const std::string& target) {
    TFileState source;
    d.TargetAbsent = false;
    if (d.HaveSourceState)
        source = d.SourceState;
    else if (!ReadFileStateAt(d.FolderFd(), d.File.Folder ? d.File.InputName : d.Source, source))
        return false;
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        d.TargetAbsent = errno == ENOENT;
        return false;
    }
    if (S_ISLNK(info.st_mode) && ::stat(target.c_str(), &info) != 0)
        return false;
    return source.Device == info.st_dev && source.Inode == info.st_ino;
}

bool SameBytes(int a, int b) {
    constexpr std::size_t kPiece = 1u << 16;
    std::vector<char> left(kPiece);
    std::vector<char> right(kPiece);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(a, left.data(), kPiece, offset);
        if (got < 0 || ::pread(b, right.data(), kPiece, offset) != got)
            return false;
        if (got == 0)
            return true;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(got)) != 0)
            return false;
        offset += got;
    }
}

// An existing target that is this very version of the input (its size and last-write time,
// which copies keep, and its bytes): what a move leaves when it is stopped between publishing
// the copy and deleting the input.
bool AlreadyThere(const TDelivery& d, const std::string& target) {
    if (!d.HaveSourceState)
        return false;
    const TUniqueFd targetFile(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const TUniqueFd sourceFile(::open(d.SourceAt.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (targetFile.Get() < 0 || sourceFile.Get() < 0)
        return false;
    TFileState targetState;
    TFileState sourceState;
    return ReadFileState(targetFile.Get(), targetState) &&
           ReadFileState(sourceFile.Get(), sourceState) && sourceState == d.SourceState &&
           !(targetState.Device == sourceState.Device && targetState.Inode == sourceState.Inode) &&
           targetState.Size == sourceState.Size &&
           targetState.Modified.tv_sec == sourceState.Modified.tv_sec &&
           targetState.Modified.tv_nsec == sourceState.Modified.tv_nsec &&
           SameBytes(sourceFile.Get(), targetFile.Get());
}

// The input copied through the descriptor its checks opened, else by its path.
TCopyResult CopyInput(const TDelivery& d, const std::string& target, TCopyOptions& options,
                      std::string* error) {
    options.SourceText = d.Source;
    if (!d.Input)
        return CopyFileChecked(d.SourceAt, target, options, error);
    options.TargetAbsent = d.TargetAbsent;
    return CopyOpenFileChecked(d.Input.Get(), d.SourceAt, target, options, error, &d.InputInfo);
}

constexpr const char* kChanged = "changed";

enum class TFreeRename { Done, Changed, NotDone };

// The common move within one file system: the input renamed onto a name nobody has taken.
// NotDone leaves the full course (existing targets, copies, errors) to the caller.
bool NoteFolders(TDelivery& d, const TFolderHandle& folder) {
    if (!d.Pass.BatchSync.Add(folder.Path(), folder.Fd()))
        return false;
    return d.File.Folder ? d.Pass.BatchSync.Add(d.File.Folder->Path(), d.File.Folder->Fd())
                         : d.Pass.BatchSync.Add(FolderOfPath(d.Source));
}

TFreeRename RenameToFree(TDelivery& d, const TFolderHandle& folder, const std::string& target) {
    if (!NoteFolders(d, folder))
        return TFreeRename::NotDone;
    // The name must still name the version read (the open input): looked at before and after.
    const TResult<> renamed =
        RenameToFreeName(d.SourceAt, target, d.HaveSourceState ? &d.SourceState : nullptr);
    if (renamed) {
        d.File.Renamed = true;
        return TFreeRename::Done;
    }
    return renamed.Error().Kind == TErrorKind::Changed ? TFreeRename::Changed
                                                       : TFreeRename::NotDone;
}

// A move within one file system: the input is renamed onto the target. True when it was;
// false with the reason in error, kChanged when the input is not the delivery's version, or
// with error empty when a copy has to be made instead (another file system after all).
bool RenameInto(TDelivery& d, const TFolderHandle& folder, const std::string& target,
                std::string& error) {
    if (!NoteFolders(d, folder))
        return false;
    const TResult<> renamed = RenameFileChecked(d.SourceAt, target, d.Settings.FailIfExist,
                                                d.HaveSourceState ? &d.SourceState : nullptr);
    if (renamed) {
        d.File.Renamed = true;
        return true;
    }
    if (renamed.Error().Kind == TErrorKind::Changed)
        error = kChanged;
    else if (renamed.Error().Code != EXDEV)
        error = renamed.Error().Message;
    return false;
}

}  // namespace

bool DeliverToLocal(TDelivery& d, std::string_view entry) {
    const TRuleSettings& s = d.Settings;
    const std::string size = ";" + std::to_string(d.File.Size);
    std::string folder = LocalDir(ResolveLocalPath(d.Pass.Host().ProgramFolder, entry));
    const std::string subDir =
        GetSubDirFromOption(d.Debug(), d.Prefix, d.Pass.Root, d.File.CurrentFolder,
                            d.File.OutputName, d.File.DateTime, s.SubDir, s.OutputDirSetup,
                            DestinationSubDirParams());
    // Pieces of names ("%IS:2-4" of "x../y" is "../") and renamed names must not lead out of
    // the destination: the whole path is checked, before any folder is made.
    const std::string relative = JoinRelative(subDir, d.File.FinalName);
    if (!StaysInside(relative)) {
        d.TraceAndLog("[Win32] Output Dir Error " + folder + relative + " lies outside " + folder);
        d.TraceAndLog((d.Moving() ? "[Win32] Move Error " : "[Win32] Copy Error ") + d.Source +
                      " to " + folder + relative + size);
        d.KeepInput = true;
        d.File.NoteDestination(folder + relative, "outside the destination folder");
        d.File.Fail("Output Dir Error");
        d.RaiseDeliveryEvent(false, ekLocal);
        d.RunCommand(s.InputExecuteAfterError);
        return false;
    }
    // Everything in the folder is reached through its descriptor; a sub-folder is opened
    // (made where missing) from the destination folder's descriptor without following a link
    // at any level, so a link there never leads elsewhere.
    const TResult<TFolderPtr> place = OpenOutputFolder(d.Pass, folder, subDir, s.CreateDestination);
    if (!subDir.empty()) {
        const std::string destination = folder;
        folder += subDir + "/";
        Trace(d.Debug(), d.Prefix + "[Win32] Adjusting Output Dir to: " + folder);
        if (!place && IsLinkRefusal(place.Error())) {
            Trace(d.Debug(), d.Prefix + "[Win32] " + place.Error().Message);
            d.TraceAndLog("[Win32] Output Dir Error " + folder + " is a link or no folder below " +
                          destination);
            d.TraceAndLog((d.Moving() ? "[Win32] Move Error " : "[Win32] Copy Error ") + d.Source +
                          " to " + folder + d.File.FinalName + size);
            d.KeepInput = true;
            d.File.Fail("Output Dir Error");
            d.RaiseDeliveryEvent(false, ekLocal);
            d.RunCommand(s.InputExecuteAfterError);
            return false;
        }
    }
    const TFolderPtr here = place ? place.Value() : nullptr;
    if (here)
        d.HeldFolders.push_back(here);
    if (here)
        SweepTempFilesOnce(d.Pass, d.Prefix + "[Win32] ", d.Debug(), folder, here->AtFolder());
    std::string target = folder + d.File.FinalName;
    // The target as reached through the folder's descriptor (for every routine that takes a
    // path); target is for texts.
    std::string targetAt = here ? here->At(d.File.FinalName) : target;

    if (s.OnlyNewFiles) {
        const std::int32_t outputAge = FileAge(targetAt);
        const std::int32_t inputAge = FileAge(d.SourceAt);
        if (!OlderThan(outputAge, inputAge)) {
            Trace(d.Debug(),
                  d.Prefix + "[Win32] " + target + " FileAge Output: " + std::to_string(outputAge));
            Trace(d.Debug(),
                  d.Prefix + "[Win32] " + d.Source + " FileAge Input: " + std::to_string(inputAge));
            d.File.Skip("output not older");
            return false;
        }
    }
    const bool encrypt = s.Crypto && s.CryptoEncDec == 0;
    if (encrypt && !Trim(s.CryptoExtention).empty()) {
        target += "." + s.CryptoExtention;
        targetAt += "." + s.CryptoExtention;
    }

    const auto changedDuringCopy = [&] {
        Trace(d.Debug(), d.Prefix + "[Win32] " + d.Source + " changed during copy");
        d.KeepInput = true;
        d.File.Skip("changed during copy");
        return false;
    };
    std::string error;
    bool copied = false;
    TUniqueFd work;
    const bool renameHere = d.Batched && d.LastDestination && d.RenameLast && !d.KeepInput &&
                            (!d.LocalFailed || s.DelIfFail);
    // A free name needs none of the checks on an existing target below.
    const TFreeRename freeRename =
        renameHere && here ? RenameToFree(d, *here, targetAt) : TFreeRename::NotDone;
    if (!here) {
        error = place.Error().Message;
    } else if (freeRename == TFreeRename::Changed) {
        return changedDuringCopy();
    } else if (freeRename == TFreeRename::Done) {
        copied = true;
    } else if (SameFile(d, targetAt)) {
        // Whatever DelIfFail says: deleting the "input" would delete the only copy.
        error = "Source and target are the same file: " + target;
        d.KeepInput = true;
    } else if (s.FailIfExist && !s.Crypto && AlreadyThere(d, targetAt)) {
        d.TraceAndLog("[Win32] Already Delivered " + d.Source + " to " + target + size);
        return true;
    } else if (renameHere && RenameInto(d, *here, targetAt, error)) {
        copied = true;
    } else if (!error.empty()) {
        if (error == kChanged)
            return changedDuringCopy();
    } else if (d.Batched && (d.LastDestination || !d.RenameLast)) {
        // Left unflushed under a hidden name; the batch makes it durable and publishes it.
        if (!d.Pass.BatchSync.Add(here->Path(), here->Fd()))
            error = "Cannot open the folder " + folder + ": " + std::strerror(errno);
        TCopyOptions options;
        options.FailIfExists = s.FailIfExist;
        options.Expected = d.HaveSourceState ? &d.SourceState : nullptr;
        std::string staged;
        options.Staged = &staged;
        TTransferReporter progress(d.Pass.Events(), d.Source, target, d.File.Size);
        options.Progress = progress.Callback();
        const TCopyResult result = error.empty() ? CopyInput(d, targetAt, options, &error)
                                                 : TCopyResult::Failed;
        copied = result == TCopyResult::Done;
        progress.Finish(copied);
        if (result == TCopyResult::SourceChanged)
            return changedDuringCopy();
        if (copied)
            d.File.Staged.push_back({staged, targetAt, target, s.FailIfExist, here});
    } else {
        TCopyOptions options;
        options.FailIfExists = s.FailIfExist;
        options.Folders = &d.Folders;
        if (s.Crypto && !s.VerifyFile) {
            // Encrypted or decrypted straight into the copy's temporary file.
            bool ran = false;
            bool made = false;
            std::string reason;
            options.Expected = d.HaveSourceState ? &d.SourceState : nullptr;
            options.Transform = [&](int in, int out) {
                ran = true;
                made = encrypt ? EncryptDescriptor(in, out, s.CryptoHashAlg, s.CryptoCipherAlg,
                                                   s.CryptoPassphrase, &reason)
                               : DecryptDescriptor(in, out, s.CryptoHashAlg, s.CryptoCipherAlg,
                                                   s.CryptoPassphrase, &reason);
                if (!made)
                    errno = EIO;
                return made;
            };
            TTransferReporter progress(d.Pass.Events(), d.Source, target, d.File.Size);
            const TCopyResult result = CopyInput(d, targetAt, options, &error);
            copied = result == TCopyResult::Done;
            progress.Finish(copied);
            if (result == TCopyResult::SourceChanged)
                return changedDuringCopy();
            const bool failed = ran && !made;
            if (failed && !reason.empty())
                Trace(d.Debug(), d.Prefix + "[Win32] " + reason);
            d.TraceAndLog(std::string("[Win32] ") + (encrypt ? "Encryption" : "Decryption") +
                          (failed ? " Error on " : " Successful on ") + d.Source);
        } else if (s.Crypto) {
            // A verified copy is checked against a work file: it lives in the destination
            // folder, unnamed and owner-only, and the target receives a copy of it.
            bool changed = false;
            std::string reason;
            const bool made =
                MakeCryptoWorkFile(d, here->AtFolder(), encrypt, work, changed, reason);
            if (changed)
                return changedDuringCopy();
            if (!made && !reason.empty())
                Trace(d.Debug(), d.Prefix + "[Win32] " + reason);
            d.TraceAndLog(std::string("[Win32] ") + (encrypt ? "Encryption" : "Decryption") +
                          (made ? " Successful on " : " Error on ") + d.Source);
            if (made) {
                TFileState workState;
                const std::int64_t total = ReadFileState(work.Get(), workState) ? workState.Size : -1;
                TTransferReporter progress(d.Pass.Events(), d.Source, target, total);
                options.Progress = progress.Callback();
                copied = CopyDescriptorSafely(work.Get(), targetAt, options, &error);
                progress.Finish(copied);
            }
        } else {
            options.Expected = d.HaveSourceState ? &d.SourceState : nullptr;
            TTransferReporter progress(d.Pass.Events(), d.Source, target, d.File.Size);
            options.Progress = progress.Callback();
            const TCopyResult result = CopyInput(d, targetAt, options, &error);
            copied = result == TCopyResult::Done;
            progress.Finish(copied);
            if (result == TCopyResult::SourceChanged)
                return changedDuringCopy();
        }
    }

    bool ok = false;
    if (copied) {
        d.TraceAndLog((d.Moving() ? "[Win32] Moved " : "[Win32] Copied ") + d.Source + " to " +
                      target + size);
        d.File.NoteDestination(target);
        d.RaiseDeliveryEvent(true, ekLocal, targetAt);
        d.RunCommand(s.InputExecuteAfterSuccess);
        TLocalVerify verify;
        verify.Prefix = d.Prefix;
        verify.Enabled = s.VerifyFile;
        verify.DeleteOnFailure = s.VerifyFileDOF;
        verify.LogChecksums = s.VerifyFileLogCrc;
        verify.Algorithm = s.VerifyFileAlg;
        verify.Target = targetAt;
        verify.TargetText = target;
        // An encrypted or decrypted copy is checked against its work file, read through
        // this process's descriptor, and shown under the input's name.
        verify.Source =
            work.Get() >= 0 ? "/proc/self/fd/" + std::to_string(work.Get()) : d.SourceAt;
        verify.SourceText = d.Source;
        ok = VerifyLocalCopy(d.Pass, d.File, verify);
        if (!ok)
            d.File.Fail("verification failed");
    } else {
        if (!error.empty())
            Trace(d.Debug(), d.Prefix + "[Win32] " + error);
        d.TraceAndLog((d.Moving() ? "[Win32] Move Error " : "[Win32] Copy Error ") + d.Source +
                      " to " + target + size);
        d.File.NoteDestination(target, error);
        d.File.Fail(d.Moving() ? "Move Error" : "Copy Error");
        d.RaiseDeliveryEvent(false, ekLocal);
        d.RunCommand(s.InputExecuteAfterError);
    }
    return ok;
}
