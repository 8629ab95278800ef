// A rule worker stand-in for host and service tests: scripted enable, schedule and busy state.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/HostContext.h"
#include "host/CycleWorker.h"
#include "platform/IniStore.h"
#include "toolkit/ThreadStringList.h"

// Counts starts; after a start (or MakeBusy) the next BusyPolls IsRunning queries answer true
// (all of them while negative). ReadSettings hands out a file id like a rule without one.
class TFakeRuleWorker : public TCycleWorker {
public:
    std::string ReadSettings(TIniStore&, int ruleNumber, THostContext& host) override {
        RuleNumber = ruleNumber;
        if (Id == 0) Id = ++host.FileIdCounter;
        Name = "Drovix " + std::to_string(ruleNumber);
        return Name + (Enabled ? ";3" : ";4");
    }
    bool IsEnabled() const override { return Enabled; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    bool IsInOwnSchedule() const override { return OwnScheduleOpen; }
    void StartRuleThread() override {
        if (running_ != 0) return;
        ++Starts;
        if (StartsOut != nullptr) ++*StartsOut;
        running_ = BusyPolls;
    }
    std::optional<TWatchTarget> WatchTarget() const override { return Watch; }
    void NoteArrival(const std::string& path) override { Arrivals.push_back(path); }
    void RequestTerminate() override { TerminateRequested = true; }
    bool AllTerminated() const override { return TerminateRequested || running_ == 0; }
    bool IsRunning() const override {
        if (running_ == 0) return false;
        if (running_ > 0) --running_;
        return true;
    }
    std::string DisplayName() const override { return Name; }
    bool Debug() const override { return true; }
    int FileId() const override { return Id; }
    bool SaveRTLog() const override { return KeepLog; }
    TThreadStringList& RunTimeLog() override { return Log; }

    void MakeBusy(int polls) { running_ = polls; }

    bool Enabled = false;
    bool OwnScheduleOpen = true;
    int BusyPolls = 0;
    int Starts = 0;
    int* StartsOut = nullptr;  // counts starts beyond the worker's life
    bool TerminateRequested = false;
    bool KeepLog = false;
    int Id = 0;
    int RuleNumber = 0;
    std::string Name = "Fake";
    TThreadStringList Log;
    std::optional<TWatchTarget> Watch;
    std::vector<std::string> Arrivals;

private:
    mutable int running_ = 0;
};
