// Step 6 of the local pipeline: the backup folder for this file and the backup itself.
#include <string>

#include "engine/Delivery.h"
#include "engine/Events.h"
#include "engine/Verify.h"
#include "toolkit/Backup.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Templates.h"
#include "toolkit/Trace.h"

void BackupInputFile(TPass& pass, TLocalFile& file) {
    const TRuleSettings& s = *file.Settings;
    const std::string prefix = file.Prefix(" Step 6: ");
    Trace(s.Debug, file.Prefix(" Step 6: Check Backup Input"));

    std::string backupFolder;
    bool outside = false;  // the backup would lead out of its folder
    TFolderPtr here;       // the backup folder as opened
    // "Auto create folder" makes the backup folder also while backups are off, so that it is
    // there once they are switched on. Sub-folders are made only for a rule that makes backups:
    // they name the file and would only leave empty folders behind.
    if (s.CreateBackup || s.BackupInput)
        backupFolder = LocalDir(ResolveLocalPath(pass.Host().ProgramFolder, s.BackupDir));
    if (s.CreateBackup)
        (void)EnsureDir(backupFolder);
    if (s.BackupInput) {
        const std::string subDir =
            GetSubDirFromOption(s.Debug, file.Prefix(" Step 6: Check Backup Sub Directory"),
                                pass.Root, file.CurrentFolder, file.OutputName, file.DateTime,
                                s.BackupSubDir, s.BackupSubDirSetup, BackupSubDirParams());
        const std::string relative = JoinRelative(subDir, file.OutputName);
        if (!StaysInside(relative)) {
            // Counts as a failed backup, and the input stays whatever the options say.
            outside = true;
            const std::string text =
                "Backup Dir Error " + backupFolder + relative + " lies outside " + backupFolder;
            Trace(s.Debug, prefix + text);
            pass.AddLogLine(text);
        } else {
            // The sub-folder is opened (made where missing) from the backup folder's
            // descriptor without following a link at any level; the backup is written through
            // that descriptor.
            const TResult<TFolderPtr> place = OpenOutputFolder(pass, backupFolder, subDir, false);
            if (!subDir.empty()) {
                const std::string base = backupFolder;
                backupFolder += subDir + "/";
                Trace(s.Debug, file.Prefix(" Step 6: Adjusting Backup Dir to: ") + backupFolder);
                if (!place && IsLinkRefusal(place.Error())) {
                    outside = true;
                    Trace(s.Debug, prefix + place.Error().Message);
                    const std::string text = "Backup Dir Error " + backupFolder +
                                             " is a link or no folder below " + base;
                    Trace(s.Debug, prefix + text);
                    pass.AddLogLine(text);
                }
            }
            if (place)
                here = place.Value();
        }
        if (here)
            SweepTempFilesOnce(pass, prefix, s.Debug, backupFolder, here->AtFolder());
    }

    // A command still working on the input when the rule stops keeps the file from delivery.
    const auto runCommand = [&](bool enabled) {
        if (pass.ExecuteRuleCommand(s, prefix, enabled, file.InputName, file.CurrentFolder)
                .stopped)
            file.CommandStopped = true;
    };
    // The backup made may carry a version or date-time; that file is the one to verify.
    std::string backupPath;
    const int result =
        outside ? brFailed
                : BackupFile(prefix, s.Debug, s.BackupInput, s.BackupOption, file.InputName,
                             file.CurrentFolder, file.OutputName, backupFolder,
                             s.BackupOnlyNewFiles, s.BackupFirstExt, &backupPath,
                             file.Folder ? file.Folder->AtFolder() : std::string(),
                             here ? here->AtFolder() : std::string());
    switch (result) {
        case brFailed:
            if (s.BackupNoOutputOnFailure || outside)
                file.NoOutput = true;
            // Only the trace told, and a file withheld from delivery stayed without a word.
            if (!outside)
                pass.AddLogLine("Backup Error " + file.CurrentFolder + file.InputName + " to " +
                                backupFolder + file.OutputName + ";" + std::to_string(file.Size) +
                                (file.NoOutput ? ", not delivered" : ""));
            RaiseEvent(pass, s, false, s.Events[evBkpError].EMMaxAttachmentMailOn,
                       s.Events[evBkpError].EMAttachmentMailOn, file.Size, "",
                       file.CurrentFolder, file.InputName, ekBackup);
            runCommand(s.InputExecuteAfterBkpError);
            break;
        case brMade:
            RaiseEvent(pass, s, true, s.Events[evBkpSuccess].EMMaxAttachmentMailOn,
                       s.Events[evBkpSuccess].EMAttachmentMailOn, file.Size, "",
                       file.CurrentFolder, file.InputName, ekBackup);
            runCommand(s.InputExecuteAfterBkpSuccess);
            {
                TLocalVerify verify;
                verify.Prefix = prefix;
                verify.BackupForm = true;
                verify.Enabled = s.VerifyBkpFile;
                verify.DeleteOnFailure = s.VerifyBkpFileDOF;
                verify.LogChecksums = s.VerifyBkpFileLogCrc;
                verify.Algorithm = s.VerifyBkpFileAlg;
                verify.TargetText =
                    backupPath.empty() ? backupFolder + file.OutputName : backupPath;
                verify.Target = here ? here->AtFolder() + verify.TargetText.substr(
                                                              backupFolder.size())
                                     : verify.TargetText;
                verify.Source = file.InputAt();
                verify.SourceText = file.InputPath();
                if (!VerifyLocalCopy(pass, file, verify) && s.BackupNoOutputOnFailure)
                    file.NoOutput = true;
            }
            break;
        case brChanged:
            file.SourceChanged = true;
            break;
        default:
            break;
    }
}
