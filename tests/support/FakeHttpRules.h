// A rule list for status-page tests: names, flags and run-time logs set by the test.
#pragma once

#include <atomic>
#include <deque>
#include <string>

#include "toolkit/ThreadStringList.h"
#include "toolkit/UnitHttp.h"

class TFakeHttpRules : public THttpRuleList {
  public:
    // The flags are atomics so a test can flip them while server threads read them through the
    // overrides.
    struct TRule {
        std::string name;
        std::atomic<bool> enabled{true};
        std::atomic<bool> running{false};
        std::atomic<bool> stopping{false};
        TThreadStringList log;
        THttpRuleMetrics metrics;
    };

    // Adds rules named "Rule 0", "Rule 1", ... each with log lines "rule N line 1" (newest
    // first: "line 2" above "line 1").
    explicit TFakeHttpRules(int count = 0) {
        for (int i = 0; i < count; ++i) {
            TRule& rule = Add("Rule " + std::to_string(i));
            rule.log.Insert(0, "rule " + std::to_string(i) + " line 1");
            rule.log.Insert(0, "rule " + std::to_string(i) + " line 2");
        }
    }
    // A deque keeps references to earlier rules valid as more are added, and builds the
    // non-movable TRule in place.
    TRule& Add(std::string name) {
        rules_.emplace_back().name = std::move(name);
        return rules_.back();
    }
    // Unchecked, unlike the overrides, which go through At and throw std::out_of_range for a bad
    // index.
    TRule& operator[](int index) { return rules_[static_cast<std::size_t>(index)]; }

    int RuleCount() const override { return static_cast<int>(rules_.size()); }
    std::string DisplayName(int index) const override { return At(index).name; }
    bool RuleEnabled(int index) const override { return At(index).enabled; }
    bool ThreadRunning(int index) const override { return At(index).running; }
    bool StopRequested(int index) const override { return At(index).stopping; }
    const TThreadStringList& RunTimeLog(int index) const override { return At(index).log; }
    // Returns the metrics by value, as they stand at the call.
    THttpRuleMetrics Metrics(int index) const override { return At(index).metrics; }
    THttpHealth Health() const override { return health; }

    // Public so a test can set the value that Health reports.
    THttpHealth health;

  private:
    const TRule& At(int index) const { return rules_.at(static_cast<std::size_t>(index)); }
    std::deque<TRule> rules_;
};
