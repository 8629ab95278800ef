// The engine's rule worker TDMDrovix as the host drives it.
#pragma once

#include <memory>

#include "engine/EventFanOut.h"
#include "engine/UnitDMDrovix.h"
#include "host/CycleWorker.h"

// Owns one TDMDrovix bound to the host's context. Its reports go to a fan-out whose first
// listener shows pop-ups through the context's presenter (when the host has one).
class TDMDrovixWorker final : public TCycleWorker {
public:
    explicit TDMDrovixWorker(THostContext& host);

    std::string ReadSettings(TIniStore& ini, int ruleNumber, THostContext& host) override;
    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool IsInOwnSchedule() const override;
    void StartRuleThread() override { worker_.StartRuleThread(); }
    std::optional<TWatchTarget> WatchTarget() const override;
    void NoteArrival(const std::string& path) override;
    bool WritesItself(const std::string& path) override;
    void RequestTerminate() override { worker_.Terminate(); }
    bool AllTerminated() const override { return worker_.AllTerminated(); }
    bool IsRunning() const override { return worker_.ThreadRunning(); }
    std::string DisplayName() const override;
    bool Debug() const override;
    int FileId() const override;
    bool SaveRTLog() const override;
    TThreadStringList& RunTimeLog() override { return worker_.RunTimeLog(); }
    TDMDrovix* DMDrovix() override { return &worker_; }
    void AddEventListener(std::shared_ptr<TWorkerEvents> listener) override;

private:
    // Declared first: the worker, freed first, may still report while its pass ends.
    std::shared_ptr<TWorkerEventFanOut> events_;
    const THostContext& host_;
    TDMDrovix worker_;
};
