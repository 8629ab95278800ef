#include "engine/WorkerState.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/FileDate.h"
#include "platform/LogText.h"

TWorkerState::TWorkerState(THostContext& host)
    : Host(host),
      FormatSettings(DefaultFormatSettings()),
      Events(std::make_shared<TWorkerEvents>()) {}

void TWorkerState::AddLogLine(std::string_view rawText) {
    // Names and server replies may hold line breaks; every log shows them escaped.
    const std::string text = EscapeControls(rawText);
    const auto s = Snapshots.Settings();
    const std::time_t now = ClockNow();
    const std::string dateTime = DateTimeText(now, FormatSettings);
    if (s->Logging) {
        if (RuleLog.Active()) {
            (void)RuleLog.Add(dateTime, s->DisplayName, text);
        } else {
            // The log's folder may have appeared (a network share back); the line itself is
            // not written, later ones are.
            const std::string fileName = RuleLog.FileName();
            if (!fileName.empty()) {
                const auto folder = std::filesystem::path(fileName).parent_path();
                std::error_code ignored;
                std::filesystem::create_directories(folder, ignored);
                if (std::filesystem::is_directory(folder, ignored)) {
                    RuleLog.SetAutoSave(true);
                    RuleLog.SetActive(true);
                }
            }
        }
    }
    TWorkerLogLine line;
    line.Time = now;
    line.Text = text;
    line.Line = dateTime + ", " + line.Text;
    {
        std::lock_guard lock(logMutex_);
        line.Sequence = ++logSequence_;
        RunTimeLog.Insert(0, line.Line);
        const int maxCount = std::max(0, s->LogMaxCnt);
        while (RunTimeLog.Count() > maxCount) RunTimeLog.Delete(maxCount);
        // Under the lock, so a listener sees the lines in sequence order.
        Events->LogLine(line);
    }
}
