// The worker's file memory: the check of step 3f, adding delivered files and trimming.
#include <exception>
#include <stdexcept>
#include <string>

#include "engine/UnitDMDrovix.h"
#include "toolkit/Trace.h"

// Returns true when the file memory holds at least one record matching name, size and packed date
// under s.FMConfig. Any exception is traced and gives false, the same answer as no match. That
// includes the memory not being open.
bool TDMDrovix::CheckFileMemory(const TRuleSettings& s, std::string_view label,
                                std::string_view name, std::int64_t size,
                                std::int32_t packedDate, std::string_view extraLabel) {
    // Every trace line of this check starts with the display name joined to label.
    const std::string prefix = s.DisplayName + std::string(label);
    try {
        TXmlDataset& dataset = fileMemory_.DataSet();
        if (!dataset.Active()) throw std::runtime_error("the file memory is not open");
        Trace(s.Debug, prefix + "Check File Memory, RecordCount before filter = " +
                           std::to_string(dataset.RowCount()));
        // The filter text only feeds the traces. The count comes from CountMatches with the same
        // four arguments.
        const std::string filter = FileMemoryFilter(s.FMConfig, name, size, packedDate);
        Trace(s.Debug, prefix + "Check File Memory Filter, " + filter);
        // A non-empty extraLabel repeats the filter trace under a second prefix.
        if (!extraLabel.empty())
            Trace(s.Debug, s.DisplayName + std::string(extraLabel) + "Check File Memory, " + filter);
        const std::size_t matches = fileMemory_.CountMatches(s.FMConfig, name, size, packedDate);
        Trace(s.Debug, prefix + "Check File Memory, RecordCount after filter = " +
                           std::to_string(matches));
        // For example, 0 matches gives false, while 2 duplicate records give true.
        return matches > 0;
    } catch (const std::exception& error) {
        Trace(s.Debug, prefix + "Check File Memory Exception " + error.what());
        return false;
    }
}

// Appends one record; note the order name, packedDate, size, unlike the check's name, size,
// packedDate. A failure is only traced, so the caller goes on.
void TDMDrovix::AddToFileMemory(const TRuleSettings& s, std::string_view name,
                                std::int32_t packedDate, std::int64_t size) {
    try {
        if (!fileMemory_.DataSet().Active())
            throw std::runtime_error("the file memory is not open");
        fileMemory_.Add(name, packedDate, size);
    } catch (const std::exception& error) {
        Trace(s.Debug, s.DisplayName + " Cds Append Exception " + error.what());
    }
}

// Trims to maximum through the memory itself and traces the row count before and after. A failure
// is traced, not thrown.
void TDMDrovix::TrimFileMemory(const TRuleSettings& s, int maximum) {
    try {
        TXmlDataset& dataset = fileMemory_.DataSet();
        if (!dataset.Active()) throw std::runtime_error("the file memory is not open");
        Trace(s.Debug, s.DisplayName + " Cds RecordCount before maximum records (" +
                           std::to_string(maximum) +
                           ") check: " + std::to_string(dataset.RowCount()));
        fileMemory_.Trim(maximum);
        Trace(s.Debug, s.DisplayName + " Cds RecordCount after maximum records check: " +
                           std::to_string(dataset.RowCount()));
    } catch (const std::exception& error) {
        Trace(s.Debug, s.DisplayName + " Cds Delete Exception " + error.what());
    }
}

void TDMDrovix::SaveFileMemory() {
    TXmlDataset& dataset = fileMemory_.DataSet();
    // Nothing is written while the memory is closed or unchanged.
    if (!dataset.Active() || !dataset.Modified()) return;
    const auto s = Settings();
    std::string error;
    bool saved = false;
    try {
        // Save can fail by returning false with error filled, or by throwing. Either way error
        // ends up holding the reason.
        saved = dataset.Save(&error);
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    if (saved) {
        Trace(s->Debug, s->DisplayName + " Save File Memory " + dataset.FileName());
        // Forgetting the last error means a later failure is logged again, even with the same
        // text.
        fileMemorySaveError_.clear();
        return;
    }
    Trace(s->Debug, s->DisplayName + " Save File Memory, " + error);
    // A save that keeps failing the same way reaches the user log once, while the trace gets it
    // every time.
    if (error != fileMemorySaveError_)
        AddLogLine("Cannot save " + dataset.FileName() + ": " + error);
    fileMemorySaveError_ = error;
}
