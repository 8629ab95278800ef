/*
 * Keeps each rule's latest worker reports for the GUI thread. Every On… handler looks up the rule
 * through At, ignores an index out of range, updates that rule's TRuleActivityState and emits
 * Changed(index). Resize sets the number of rules, and a negative count becomes zero.
 */
#include "desktop/RuleActivity.h"

#include <algorithm>

TRuleActivity::TRuleActivity(int ruleCount, QObject* parent) : QObject(parent) {
    Resize(ruleCount);
}

void TRuleActivity::Resize(int ruleCount) { rules_.resize(static_cast<size_t>(std::max(0, ruleCount))); }

// Out of range, this returns a shared default state instead of failing.
const TRuleActivityState& TRuleActivity::Rule(int index) const {
    static const TRuleActivityState kNone;
    if (index < 0 || index >= RuleCount()) return kNone;
    return rules_[static_cast<size_t>(index)];
}

TRuleActivityState* TRuleActivity::At(int index) {
    if (index < 0 || index >= RuleCount()) return nullptr;
    return &rules_[static_cast<size_t>(index)];
}

void TRuleActivity::OnLogLine(int index, const TWorkerLogLine& line) {
    TRuleActivityState* rule = At(index);
    if (rule == nullptr) return;
    // Example: LastSequence 5 followed by Sequence 9 adds 3 to MissedLines. The first line, seen
    // while LastSequence is 0, counts no gap, and a repeated or lower sequence adds nothing.
    if (rule->LastSequence != 0 && line.Sequence > rule->LastSequence + 1)
        rule->MissedLines += line.Sequence - rule->LastSequence - 1;
    rule->LastSequence = line.Sequence;
    rule->LastLine = line.Line;
    emit Changed(index);
}

void TRuleActivity::OnPassStarted(int index, const TPassStarted& pass) {
    TRuleActivityState* rule = At(index);
    if (rule == nullptr) return;
    rule->PassRunning = true;
    rule->PassNumber = pass.PassNumber;
    rule->PassStarted = pass.Time;
    // The per-pass counters and any running transfer start fresh with each pass.
    rule->Delivered = rule->Failed = rule->Skipped = 0;
    rule->Transfer.reset();
    emit Changed(index);
}

void TRuleActivity::OnPassEnded(int index, const TPassEnded& pass) {
    TRuleActivityState* rule = At(index);
    if (rule == nullptr) return;
    rule->PassRunning = false;
    rule->LastPass = pass;
    rule->Transfer.reset();
    // A pass that ran to its end without a failure clears the failed state.
    if (pass.Failed > 0)
        rule->Failing = true;
    else if (!pass.Stopped)
        rule->Failing = false;
    emit Changed(index);
}

void TRuleActivity::OnFileOutcome(int index, const TFileOutcome& outcome) {
    TRuleActivityState* rule = At(index);
    if (rule == nullptr) return;
    switch (outcome.Kind) {
        case TFileOutcomeKind::Delivered: ++rule->Delivered; break;
        case TFileOutcomeKind::Failed:
            ++rule->Failed;
            rule->Failing = true;
            rule->LastFailure = outcome;
            break;
        case TFileOutcomeKind::Skipped: ++rule->Skipped; break;
    }
    emit Changed(index);
    if (outcome.Kind == TFileOutcomeKind::Failed) emit FileFailed(index, outcome);
}

void TRuleActivity::OnTransferProgress(int index, const TTransferProgress& progress) {
    TRuleActivityState* rule = At(index);
    if (rule == nullptr) return;
    // A negative Total counts as unknown, so only Finished can end such a transfer. With Total
    // 100, a Done of 100 clears the transfer.
    const bool ended = progress.Finished || (progress.Total >= 0 && progress.Done >= progress.Total);
    if (ended)
        rule->Transfer.reset();
    else
        rule->Transfer = progress;
    emit Changed(index);
}
