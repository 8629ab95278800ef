// Output delivery of one selected file (move, copy or delete) and the input backup before it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LocalPipeline.h"
#include "platform/FileCopy.h"
#include "platform/UniqueFd.h"

// Kinds of destination entries: "[SMTP]..." mail, "[FTP]..." an FTP folder, else a local folder.
enum class TDestinationKind { Local, Ftp, Mail };
TDestinationKind DestinationKind(std::string_view entry);

// One delivery in progress: the pass, the file and what its destinations share. Worker
// thread only.
struct TDelivery {
    TDelivery(TPass& pass, TLocalFile& file);

    TPass& Pass;
    TLocalFile& File;
    const TRuleSettings& Settings;  // the file's snapshot
    const std::string Prefix;       // display name + " Step 12: "
    const std::string Source;       // the input's path, for texts
    // The input reached through its folder's descriptor, for every routine that takes a path.
    const std::string SourceAt;
    // Folders of the local copies made; flushed before a move deletes the input. Their
    // handles are held as long as the delivery, as the copies reach them through those.
    TFolderSync Folders;
    std::vector<TFolderPtr> HeldFolders;
    // The input's version when the delivery began: every copy must be of it, and a move
    // deletes the input only while the path still names it.
    TFileState SourceState;
    bool HaveSourceState = false;
    // The input as a move opened it for its checks (not through a link), read by its copies;
    // closed before any command of ours runs.
    mutable TUniqueFd Input;
    struct stat InputInfo {};  // Input's fstat at its open
    // The last look at the target found no file under its name.
    bool TargetAbsent = false;
    // Set by a destination when the input must stay whatever DelIfFail says: it is the
    // target itself, it changed while it was copied, or a sub-folder would lead out of the
    // destination folder. The file then counts as not delivered.
    bool KeepInput = false;
    // A move of the pass's batch: copies wait unflushed under hidden names, or the input is
    // renamed into the last destination (RenameLast: it lies on the input's file system), and
    // the batch publishes them, makes them durable and deletes the inputs at once.
    bool Batched = false;
    bool RenameLast = false;
    bool LastDestination = false;  // the destination being delivered is the last chosen one
    bool LocalFailed = false;      // an earlier local destination failed

    bool Debug() const { return Settings.Debug; }
    // The descriptor of the input's folder (AT_FDCWD when the file has none: Source is a path).
    int FolderFd() const;
    bool Moving() const { return Pass.Function == kFunctionMove; }
    // Traced with the prefix and logged without it.
    void TraceAndLog(std::string_view text) const;
    // Runs the rule's command for this file when enabled (after success, after error ...).
    void RunCommand(bool enabled) const;
    // Raises the delivery event of this file (success or error) for a destination kind.
    // deliveredAt: the copy just made, attached in place of an input that is gone (a move).
    void RaiseDeliveryEvent(bool success, int kind, std::string_view deliveredAt = {}) const;
};

// Encrypts or decrypts the input into a private work file in folder. The work file has no
// name; it goes when work is closed. False with the reason; changed is set when the input was
// not the delivery's version.
bool MakeCryptoWorkFile(const TDelivery& d, const std::string& folder, bool encrypt,
                        TUniqueFd& work, bool& changed, std::string& reason);

// Each destination kind: true when the file arrived there complete (and verified when
// verification is on); every failure is traced and logged by the kind itself.
bool DeliverToLocal(TDelivery& delivery, std::string_view entry);
bool DeliverToFtp(TDelivery& delivery, std::string_view entry);
bool DeliverToMail(TDelivery& delivery, std::string_view entry);

// Carries out the rule's function for one file and returns whether it counts as delivered.
// Move deletes the input only when every chosen destination that counts has the file on disk.
// A file not delivered carries the reason (file.Reason).
[[nodiscard]] bool DeliverFile(TPass& pass, TLocalFile& file);

// Publishes the staged copies of the batched moves among files, makes them and the renames
// durable, and deletes the inputs of the files still delivered; a file whose copy could not
// be published or whose input changed meanwhile ends not delivered (with its reason). sync
// holds the file systems the batch wrote to (pass.BatchSync while it was gathered); it is
// cleared. Safe on a thread of its own while the pass goes on with the next batch: it touches
// only files, sync and the pass's thread-safe log.
void CommitMoveBatch(TPass& pass, std::vector<TLocalFile>& files, TFileSystemSync& sync);

// Off makes moves copy and delete even within one file system (tests of the copying path).
// Not for use while passes run.
void UseRenameForMoves(bool on);
// The most files and bytes of copies a batch of moves gathers before it commits (tests of
// several batches); 0 restores the usual limits. Not for use while passes run.
void SetMoveBatchLimits(std::size_t files, std::int64_t bytes);

// The destination or backup folder root + subDir ("" for root itself) for this pass, with
// subDir opened from root's descriptor (made where missing) without following a link at any
// level: a link or file in the way fails (IsLinkRefusal). The root is made first when
// createRoot or subDir is not empty. Reused within the pass while the folder still exists.
[[nodiscard]] TResult<TFolderPtr> OpenOutputFolder(TPass& pass, const std::string& root,
                                                   const std::string& subDir, bool createRoot);

// Removes stale temporary files of ours from a folder this pass writes into, once per pass;
// access, when given, reaches the folder (a held descriptor's path).
void SweepTempFilesOnce(TPass& pass, std::string_view prefix, bool debug,
                        const std::string& folder, const std::string& access = {});

// The backup of the input before delivery: prepares the backup folder, copies, and sets
// file.NoOutput when the backup failed and BackupNoOutputOnFailure is on, file.SourceChanged
// when the input changed while it was copied.
void BackupInputFile(TPass& pass, TLocalFile& file);
