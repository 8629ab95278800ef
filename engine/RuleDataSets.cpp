// The worker's datasets: opening, closing, emptying and saving with their traces and log lines.
#include <exception>
#include <string>

#include "engine/UnitDMDrovix.h"
#include "toolkit/Trace.h"

// Does nothing when the dataset is already active, so a second settings read does not reopen it.
// The settings come in as a parameter instead of through Settings(); ReadSettings passes the
// snapshot it has just published.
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

// Traces with the currently published settings. A failed close is traced and also logged, with the
// dataset's file name and the error text.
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

// Returns at once when the dataset is inactive or holds no unsaved change. An exception from Save
// is turned into error text, so it is reported like a returned failure and never leaves this
// method.
void TDMDrovix::SaveFileMemory() {
    TXmlDataset& dataset = state_.FileMemory.DataSet();
    if (!dataset.Active() || !dataset.Modified()) return;
    const auto s = Settings();
    std::string error;
    bool saved = false;
    try {
        saved = dataset.Save(&error);
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    if (saved) {
        Trace(s->Debug, s->DisplayName + " Save File Memory " + dataset.FileName());
        fileMemorySaveError_.clear();
        return;
    }
    Trace(s->Debug, s->DisplayName + " Save File Memory, " + error);
    // The same failure text is logged only once: a repeated failure is traced but not logged
    // again. A success clears fileMemorySaveError_, so the next failure is logged even if its text
    // matches the earlier one.
    if (error != fileMemorySaveError_)
        AddLogLine("Cannot save " + dataset.FileName() + ": " + error);
    fileMemorySaveError_ = error;
}
