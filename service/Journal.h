// Each file's outcome to the system journal, with fields a query can select on.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/WorkerEvents.h"

// Where journal entries go: DROVIX2_JOURNAL_SOCKET when set, else journald's native socket.
std::string JournalSocketPath();

// One entry in the journal's native protocol (fields "NAME=value", a value with a line break
// in its binary form) as a datagram to JournalSocketPath(). Best effort: without a journal
// the entry is lost silently. Any thread.
void SendJournalEntry(const std::vector<std::pair<std::string, std::string>>& fields) noexcept;

// A rule's listener: every failed file to the journal at warning priority, delivered files at
// info priority when deliveries is set (the rule's Debug or the global JournalDeliveries).
// Files held back for a later pass are not sent. The rule log keeps its own lines.
class TJournalOutcomes final : public TWorkerEvents {
  public:
    TJournalOutcomes(int ruleNumber, std::string ruleName, bool deliveries)
        : ruleNumber_(ruleNumber), ruleName_(std::move(ruleName)), deliveries_(deliveries) {}
    void FileOutcome(const TFileOutcome& outcome) override;

  private:
    int ruleNumber_;
    std::string ruleName_;
    bool deliveries_;
};
