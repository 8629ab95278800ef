// What the rules' workers reported, as the GUI thread keeps it for the thread view.
#pragma once

#include <QObject>
#include <ctime>
#include <optional>
#include <vector>

#include "engine/WorkerEvents.h"

// One rule's latest reports.
struct TRuleActivityState {
    bool PassRunning = false;
    std::uint64_t PassNumber = 0;
    std::time_t PassStarted = 0;
    std::optional<TPassEnded> LastPass;
    // Counted from file outcomes during the running pass.
    int Delivered = 0;
    int Failed = 0;
    int Skipped = 0;
    std::uint64_t LastSequence = 0;
    std::uint64_t MissedLines = 0;  // gaps in the line sequence
    std::string LastLine;
    std::optional<TTransferProgress> Transfer;  // a copy or transfer in progress
    // A file failed since the last pass that ended without a failure, and the latest such
    // failure (name, reason and the system's message when known).
    bool Failing = false;
    TFileOutcome LastFailure;
};

// GUI thread only: the event bridges post every report here. Changed tells which rule.
class TRuleActivity : public QObject {
    Q_OBJECT
public:
    explicit TRuleActivity(int ruleCount = 0, QObject* parent = nullptr);
    void Resize(int ruleCount);
    int RuleCount() const { return static_cast<int>(rules_.size()); }
    const TRuleActivityState& Rule(int index) const;

    void OnLogLine(int index, const TWorkerLogLine& line);
    void OnPassStarted(int index, const TPassStarted& pass);
    void OnPassEnded(int index, const TPassEnded& pass);
    void OnFileOutcome(int index, const TFileOutcome& outcome);
    void OnTransferProgress(int index, const TTransferProgress& progress);

signals:
    void Changed(int index);
    // A file of the rule failed (after Changed).
    void FileFailed(int index, const TFileOutcome& outcome);

private:
    TRuleActivityState* At(int index);
    std::vector<TRuleActivityState> rules_;
};
