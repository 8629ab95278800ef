/*
 * Keeps a rule's settings and masks as shared pointers to const records. A short lock guards only
 * the pointer swap, so a reader can keep its snapshot while a writer publishes a new one. The
 * Change methods hold a second mutex across copy, edit and publish, so two concurrent Change calls
 * cannot overwrite each other's edits.
 */
#include "engine/RuleSnapshots.h"

// Both start as default records, so readers get a usable snapshot before anything is published.
TRuleSnapshots::TRuleSnapshots()
    : settings_(std::make_shared<const TRuleSettings>()),
      masks_(std::make_shared<const TRuleMasks>()) {}

std::shared_ptr<const TRuleSettings> TRuleSnapshots::Settings() const {
    std::lock_guard lock(snapshotMutex_);
    return settings_;
}

std::shared_ptr<const TRuleMasks> TRuleSnapshots::Masks() const {
    std::lock_guard lock(snapshotMutex_);
    return masks_;
}

void TRuleSnapshots::PublishSettings(std::shared_ptr<const TRuleSettings> settings) {
    std::lock_guard lock(snapshotMutex_);
    settings_.swap(settings);
    // The old snapshot is released outside the lock (settings goes out of scope after it).
}

void TRuleSnapshots::PublishMasks(std::shared_ptr<const TRuleMasks> masks) {
    std::lock_guard lock(snapshotMutex_);
    masks_.swap(masks);
}

void TRuleSnapshots::ChangeSettings(const std::function<void(TRuleSettings&)>& change) {
    std::lock_guard writer(writerMutex_);
    // Settings() takes snapshotMutex_ on its own; writerMutex_ keeps other Change calls from
    // publishing between this copy and the publish below.
    auto copy = std::make_shared<TRuleSettings>(*Settings());
    change(*copy);
    PublishSettings(std::move(copy));
}

void TRuleSnapshots::ChangeMasks(
    const std::function<void(const TRuleSettings&, TRuleMasks&)>& change) {
    std::lock_guard writer(writerMutex_);
    const auto settings = Settings();
    auto copy = std::make_shared<TRuleMasks>(*Masks());
    change(*settings, *copy);
    PublishMasks(std::move(copy));
}
