/*
 * TPass holds what one pass needs: the settings and masks snapshots taken when it starts, FTP
 * clients for input and output created on first use, and counters for delivered, failed and
 * skipped files. The file memory helpers reach the worker's shared file memory and turn any
 * std::exception into a trace line, so a broken memory never ends the pass. ReportFile counts each
 * outcome and forwards it as an event, and Ended turns the counters into the summary of the pass.
 */
#include "engine/Pass.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/FileDate.h"
#include "toolkit/FtpSession.h"
#include "toolkit/PathFunctions.h"
#include "toolkit/Trace.h"

// The snapshots are taken once here, so a settings change during the pass reaches it only through
// LatestSettings and LatestMasks.
TPass::TPass(TWorkerState& state, std::uint64_t number)
    : state_(state),
      number_(number),
      settings_(state.Snapshots.Settings()),
      masks_(state.Snapshots.Masks()) {}

// A transfer still marked as running is aborted before the quit; a client that was never created
// or is no longer connected is left alone.
TPass::~TPass() {
    if (inputFtp_ && inputFtp_->Connected()) {
        if (InputTransfer) (void)inputFtp_->Abort();
        (void)inputFtp_->Quit();
    }
    if (!outputFtp_ || !outputFtp_->Connected()) return;
    if (OutputTransfer) (void)outputFtp_->Abort();
    (void)outputFtp_->Quit();
}

TFtpClient& TPass::InputFtp() {
    // Created lazily, so a pass that never uses FTP never builds a client; the stop flag points at
    // the worker's Terminate, which must outlive the client.
    if (!inputFtp_) {
        inputFtp_ = std::make_unique<TFtpClient>();
        // A stop request ends a stalled transfer instead of waiting on the server.
        inputFtp_->SetStopFlag(&state_.Terminate);
    }
    return *inputFtp_;
}

TFtpClient& TPass::OutputFtp() {
    if (!outputFtp_) {
        outputFtp_ = std::make_unique<TFtpClient>();
        outputFtp_->SetStopFlag(&state_.Terminate);
    }
    return *outputFtp_;
}

void TPass::QuitOutputFtp(std::string_view prefix, bool debug) {
    // Nothing to do without a live connection; an error from the quit goes to the rule log as a
    // line instead of failing the pass.
    if (!outputFtp_ || !outputFtp_->Connected()) return;
    std::string error;
    FtpQuit(prefix, debug, *outputFtp_, error);
    if (!error.empty()) AddLogLine(error);
}

std::shared_ptr<const TRuleSettings> TPass::LatestSettings() const {
    return state_.Snapshots.Settings();
}

std::shared_ptr<const TRuleMasks> TPass::LatestMasks() const { return state_.Snapshots.Masks(); }

TCommandOutcome TPass::ExecuteRuleCommand(const TRuleSettings& s, std::string_view prefix,
                                          bool enabled, std::string_view fileName,
                                          std::string_view inputDir) {
    // A disabled command returns a default outcome without starting anything.
    if (!enabled) return {};
    // An empty default folder stays empty; otherwise it is resolved against the program folder,
    // for example a relative folder under the program folder.
    const std::string folder =
        s.InputDefaultDir.empty() ? std::string()
                                  : ResolveLocalPath(state_.Host.ProgramFolder, s.InputDefaultDir);
    return ExecuteCommand(prefix, s.Debug, enabled, s.InputCommand, s.InputParameters, folder,
                          s.InputShowWindow, s.InputWait, fileName, inputDir,
                          [this] { return Terminated(); });
}

// --- File memory ---

bool TPass::CheckFileMemory(const TRuleSettings& s, std::string_view label,
                            std::string_view name, std::int64_t size, std::int32_t packedDate,
                            std::string_view extraLabel) {
    const std::string prefix = s.DisplayName + std::string(label);
    TFileMemory& memory = state_.FileMemory;
    try {
        TXmlDataset& dataset = memory.DataSet();
        if (!dataset.Active()) throw std::runtime_error("the file memory is not open");
        Trace(s.Debug, prefix + "Check File Memory, RecordCount before filter = " +
                           std::to_string(dataset.RowCount()));
        // The filter text serves the trace lines only; the count below takes the same name, size
        // and date itself.
        const std::string filter = FileMemoryFilter(s.FMConfig, name, size, packedDate);
        Trace(s.Debug, prefix + "Check File Memory Filter, " + filter);
        if (!extraLabel.empty())
            Trace(s.Debug,
                  s.DisplayName + std::string(extraLabel) + "Check File Memory, " + filter);
        const std::size_t matches = memory.CountMatches(s.FMConfig, name, size, packedDate);
        Trace(s.Debug, prefix + "Check File Memory, RecordCount after filter = " +
                           std::to_string(matches));
        return matches > 0;
    } catch (const std::exception& error) {
        Trace(s.Debug, prefix + "Check File Memory Exception " + error.what());
        return false;
    }
}

void TPass::AddToFileMemory(const TRuleSettings& s, std::string_view name,
                            std::int32_t packedDate, std::int64_t size) {
    TFileMemory& memory = state_.FileMemory;
    try {
        if (!memory.DataSet().Active()) throw std::runtime_error("the file memory is not open");
        memory.Add(name, packedDate, size);
    } catch (const std::exception& error) {
        Trace(s.Debug, s.DisplayName + " Cds Append Exception " + error.what());
    }
}

void TPass::TrimFileMemory(const TRuleSettings& s, int maximum) {
    TFileMemory& memory = state_.FileMemory;
    try {
        TXmlDataset& dataset = memory.DataSet();
        if (!dataset.Active()) throw std::runtime_error("the file memory is not open");
        Trace(s.Debug, s.DisplayName + " Cds RecordCount before maximum records (" +
                           std::to_string(maximum) +
                           ") check: " + std::to_string(dataset.RowCount()));
        // Trim is given the maximum; the traces before and after show the row count on each side.
        memory.Trim(maximum);
        Trace(s.Debug, s.DisplayName + " Cds RecordCount after maximum records check: " +
                           std::to_string(dataset.RowCount()));
    } catch (const std::exception& error) {
        Trace(s.Debug, s.DisplayName + " Cds Delete Exception " + error.what());
    }
}

// --- Outcomes ---

void TPass::ReportFile(const TFileOutcome& outcome) {
    // Every outcome kind adds to exactly one of the three counters before the event goes out.
    switch (outcome.Kind) {
        case TFileOutcomeKind::Delivered: ++delivered_; break;
        case TFileOutcomeKind::Failed: ++failed_; break;
        case TFileOutcomeKind::Skipped: ++skipped_; break;
    }
    Events().FileOutcome(outcome);
}

TPassEnded TPass::Ended() const {
    TPassEnded ended;
    ended.PassNumber = number_;
    ended.Time = ClockNow();
    ended.Delivered = delivered_;
    ended.Failed = failed_;
    ended.Skipped = skipped_;
    // Stopped shows whether the pass ended on a stop request rather than by finishing its work.
    ended.Stopped = Terminated();
    ended.FtpConnectionErrors = FtpConnectionErrors;
    return ended;
}
