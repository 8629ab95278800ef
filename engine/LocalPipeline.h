// The local input pipeline: one found file on its way through the steps, and the pass over the
// input folders.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Pass.h"
#include "platform/FileCopy.h"
#include "platform/FolderHandle.h"

// One found file on its way through the steps. Settings and Masks are the snapshots taken
// for this file: a step reads its options there, never from the worker or the pass.
struct TLocalFile {
    std::shared_ptr<const TRuleSettings> Settings;
    std::shared_ptr<const TRuleMasks> Masks;
    std::string CurrentFolder;  // with trailing "/"
    // CurrentFolder as opened for this pass; every look at the input and every change of it
    // goes through this descriptor, so a folder swapped for a link meanwhile changes nothing.
    TFolderPtr Folder;
    std::string InputName;      // as found
    std::int64_t Size = 0;
    std::int32_t PackedDate = 0;
    std::time_t DateTime = 0;  // the packed date as a moment
    bool Pass = false;
    std::string OutputName;
    std::string FinalName;
    bool NoOutput = false;
    // A command before delivery was still running when the rule was asked to stop.
    bool CommandStopped = false;
    bool SourceChanged = false;  // changed while it was backed up: waits for the next pass
    bool Delivered = false;
    // Why the file was not delivered: the first reason a step gave, and whether the file
    // waits for a later pass (skipped) or failed.
    TFileOutcomeKind NotDelivered = TFileOutcomeKind::Failed;
    std::string Reason;
    // A move delivered as part of the pass's batch: its input is deleted (and the file
    // reported) when the batch commits. Staged copies wait under hidden names; Renamed: the
    // input itself went into the last destination.
    struct TStagedCopy {
        std::string Temp;
        std::string Target;  // reached through TargetFolder
        std::string TargetText;
        bool FailIfExists = false;
        TFolderPtr TargetFolder;  // held until Temp and Target are done with
    };
    bool Batched = false;
    bool Renamed = false;
    std::vector<TStagedCopy> Staged;
    TFileState SourceState;
    bool HaveSourceState = false;

    bool Debug() const { return Settings->Debug; }
    // Trace prefix of a step: display name + label (" Step 6: ").
    std::string Prefix(std::string_view label) const {
        return Settings->DisplayName + std::string(label);
    }
    // The same for a routine that uses it in trace lines only: empty while Debug is off.
    std::string TracePrefix(std::string_view label) const {
        return Debug() ? Prefix(label) : std::string();
    }
    std::string InputPath() const { return CurrentFolder + InputName; }
    // The input as a path resolved through its folder's descriptor (for routines that take
    // paths); InputPath() is for texts.
    std::string InputAt() const { return Folder ? Folder->At(InputName) : InputPath(); }
    // Records why the file is not delivered; the first reason stays.
    void Fail(std::string_view reason) { Note(TFileOutcomeKind::Failed, reason); }
    void Fail(std::string_view reason, std::string_view systemReason) {
        if (Reason.empty() && SystemReason.empty()) SystemReason = systemReason;
        Fail(reason);
    }
    void Skip(std::string_view reason) { Note(TFileOutcomeKind::Skipped, reason); }
    void Note(TFileOutcomeKind kind, std::string_view reason) {
        if (!Reason.empty()) return;
        NotDelivered = kind;
        Reason = reason;
    }
    // Where the file went or was to go (";" between several), and the system's first word
    // on why a destination failed: for the reports outside the rule log.
    std::string Destinations;
    std::string SystemReason;
    void NoteDestination(std::string_view target, std::string_view systemReason = {}) {
        if (!Destinations.empty()) Destinations += ';';
        Destinations += target;
        if (SystemReason.empty()) SystemReason = systemReason;
    }
};

// One pass over the local input folder (or the FTP download folder) and its sub-folders:
// steps 1 to 4 for every file found.
void ScanLocalInput(TPass& pass);
