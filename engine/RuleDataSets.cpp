// The worker's datasets: opening, closing and emptying with their traces and log lines.
#include "engine/UnitDMDrovix.h"
#include "toolkit/Command.h"
#include "toolkit/Trace.h"

void TDMDrovix::OpenDataSet(const TRuleSettings& settings, std::string_view file,
                            TXmlDataset& dataset) {
    if (dataset.Active()) return;
    Trace(settings.Debug, settings.DisplayName + " Create DataSet..");
    const TDatasetOpenResult result = dataset.Open(file);
    // A file set aside or left unread is something the user must hear of.
    if (!result.message.empty()) {
        Trace(settings.Debug, settings.DisplayName + " Open DataSet, " + result.message);
        AddLogLine(result.message);
    }
}

void TDMDrovix::CloseDataSet(TXmlDataset& dataset) {
    if (!dataset.Active()) return;
    const auto settings = Settings();
    Trace(settings->Debug, settings->DisplayName + " Close DataSet..");
    std::string error;
    if (!dataset.Close(&error)) {
        Trace(settings->Debug, settings->DisplayName + " Close DataSet, " + error);
        AddLogLine("Cannot save " + dataset.FileName() + ": " + error);
    }
}

void TDMDrovix::EmptyDataSet(TXmlDataset& dataset) {
    if (!dataset.Active()) return;
    const auto settings = Settings();
    Trace(settings->Debug, settings->DisplayName + " Empty DataSet..");
    dataset.Clear();
}

TCommandOutcome TDMDrovix::ExecuteRuleCommand(const TRuleSettings& s, std::string_view prefix,
                                              bool enabled, std::string_view fileName,
                                              std::string_view inputDir) {
    if (!enabled) return {};
    const std::string folder =
        s.InputDefaultDir.empty() ? std::string()
                                  : ResolveLocalPath(host_.ProgramFolder, s.InputDefaultDir);
    return ExecuteCommand(prefix, s.Debug, enabled, s.InputCommand, s.InputParameters, folder,
                          s.InputShowWindow, s.InputWait, fileName, inputDir,
                          [this] { return Terminated(); });
}
