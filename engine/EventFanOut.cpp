/*
 * Fans worker reports out to the host's listeners through a copy-on-write list. Add and Remove
 * build a new vector under the mutex and swap the shared pointer. Each report takes that pointer
 * under the lock, then calls the listeners without holding it, so a listener removed mid-report
 * may still get that report. Pop-up calls go only to listeners that say they can show pop-ups.
 */
#include "engine/EventFanOut.h"

#include <algorithm>

TWorkerEventFanOut::TWorkerEventFanOut() : listeners_(std::make_shared<const TListeners>()) {}

void TWorkerEventFanOut::Add(std::shared_ptr<TWorkerEvents> listener) {
    // A null listener is ignored, so every stored entry can be called without a check.
    if (!listener) return;
    std::lock_guard lock(mutex_);
    auto copy = std::make_shared<TListeners>(*listeners_);
    copy->push_back(std::move(listener));
    listeners_ = std::move(copy);
}

void TWorkerEventFanOut::Remove(const std::shared_ptr<TWorkerEvents>& listener) {
    std::lock_guard lock(mutex_);
    auto copy = std::make_shared<TListeners>(*listeners_);
    // Removes every entry pointing to the same object, so a listener added twice goes entirely; an
    // unknown one leaves an equal copy.
    copy->erase(std::remove(copy->begin(), copy->end(), listener), copy->end());
    listeners_ = std::move(copy);
}

std::shared_ptr<const TWorkerEventFanOut::TListeners> TWorkerEventFanOut::Listeners() const {
    std::lock_guard lock(mutex_);
    return listeners_;
}

void TWorkerEventFanOut::LogLine(const TWorkerLogLine& line) {
    for (const auto& listener : *Listeners()) listener->LogLine(line);
}

void TWorkerEventFanOut::PassStarted(const TPassStarted& pass) {
    for (const auto& listener : *Listeners()) listener->PassStarted(pass);
}

void TWorkerEventFanOut::PassEnded(const TPassEnded& pass) {
    for (const auto& listener : *Listeners()) listener->PassEnded(pass);
}

void TWorkerEventFanOut::FileOutcome(const TFileOutcome& outcome) {
    for (const auto& listener : *Listeners()) listener->FileOutcome(outcome);
}

void TWorkerEventFanOut::TransferProgress(const TTransferProgress& progress) {
    for (const auto& listener : *Listeners()) listener->TransferProgress(progress);
}

bool TWorkerEventFanOut::CanShowPopups() const {
    const auto listeners = Listeners();
    return std::any_of(listeners->begin(), listeners->end(),
                       [](const auto& listener) { return listener->CanShowPopups(); });
}

bool TWorkerEventFanOut::ShowPopup(const TPopup& popup) {
    // Only the first capable listener shows the pop-up and its answer is returned; with none
    // capable the pop-up counts as shown.
    for (const auto& listener : *Listeners())
        if (listener->CanShowPopups()) return listener->ShowPopup(popup);
    return true;
}

void TWorkerEventFanOut::CloseAllPopups() {
    for (const auto& listener : *Listeners())
        if (listener->CanShowPopups()) listener->CloseAllPopups();
}
