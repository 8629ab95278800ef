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

// One found file on its way through the steps. Settings and Masks are the snapshots taken
// for this file: a step reads its options there, never from the worker or the pass.
struct TLocalFile {
    std::shared_ptr<const TRuleSettings> Settings;
    std::shared_ptr<const TRuleMasks> Masks;
    std::string CurrentFolder;  // with trailing "/"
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
    std::string Detail;  // the system's message behind a failure, when one is known
    // A move delivered as part of the pass's batch: its input is deleted (and the file
    // reported) when the batch commits. Staged copies wait under hidden names; Renamed: the
    // input itself went into the last destination.
    struct TStagedCopy {
        std::string Temp;
        std::string Target;
        bool FailIfExists = false;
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
    // Records why the file is not delivered; the first reason stays.
    void Fail(std::string_view reason) { Note(TFileOutcomeKind::Failed, reason); }
    void Fail(std::string_view reason, std::string_view detail) {
        if (Reason.empty()) Detail = detail;
        Fail(reason);
    }
    void Skip(std::string_view reason) { Note(TFileOutcomeKind::Skipped, reason); }
    void Note(TFileOutcomeKind kind, std::string_view reason) {
        if (!Reason.empty()) return;
        NotDelivered = kind;
        Reason = reason;
    }
};

// One pass over the local input folder (or the FTP download folder) and its sub-folders:
// steps 1 to 4 for every file found.
void ScanLocalInput(TPass& pass);
