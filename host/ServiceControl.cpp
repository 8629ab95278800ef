/*
 * Drives the installed service either through systemctl or, when it is not a loaded systemd unit,
 * through its state file and signals. Each public call first asks ServiceUnderSystemd which way to
 * go. Systemd answers come from parsing "systemctl show" output, and state-file answers come from
 * ReadServiceState. Stop and start send their request, then poll with WaitFor until the wanted
 * state is reached, a give-up condition holds or WaitLimitMs passes.
 */
#include "host/ServiceControl.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "host/ServiceStateFile.h"
#include "platform/ChildProgram.h"
#include "toolkit/Trace.h"

namespace {

using TClock = std::chrono::steady_clock;

std::string UnitName(const TServiceTarget& target) { return target.Name + ".service"; }

// "Key=value" lines of "systemctl show" for the unit; false when it cannot be asked.
bool ShowUnit(const TServiceTarget& target, const std::vector<std::string>& keys,
              std::vector<std::pair<std::string, std::string>>& values) {
    std::string program;
    if (!SystemctlProgram(program)) return false;
    std::vector<std::string> arguments{program, "show", UnitName(target)};
    for (const auto& key : keys) arguments.push_back("--property=" + key);
    std::string output, error;
    if (RunProgram(arguments, &output, error) != 0) {
        Trace(true, "[Service] " + (error.empty() ? program + " show failed" : error));
        return false;
    }
    values.clear();
    // Splits the output on newlines, and npos handles a last line without one. A line with no '='
    // is dropped, and only the first '=' splits, so "StatusText=a=b" yields the value "a=b".
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (const auto equal = line.find('='); equal != std::string::npos)
            values.emplace_back(line.substr(0, equal), line.substr(equal + 1));
        start = end + 1;
    }
    return true;
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& values,
                  const std::string& key) {
    // Returns the first match, or an empty string for a key that is absent.
    for (const auto& [name, value] : values)
        if (name == key) return value;
    return {};
}

int SystemdState(const TServiceTarget& target) {
    std::vector<std::pair<std::string, std::string>> values;
    // Returns 0, which is kServiceUnknown, when systemctl cannot be run.
    if (!ShowUnit(target, {"LoadState", "ActiveState", "StatusText"}, values)) return 0;
    if (Value(values, "LoadState") != "loaded") return kServiceUnknown;
    const std::string active = Value(values, "ActiveState");
    // An active unit counts as paused when its status text starts with "Paused"; rfind at position
    // 0 tests only that prefix.
    if (active == "active" || active == "reloading")
        return Value(values, "StatusText").rfind("Paused", 0) == 0 ? kServicePaused
                                                                   : kServiceRunning;
    if (active == "activating") return kServiceStartPending;
    if (active == "deactivating") return kServiceStopPending;
    if (active == "inactive" || active == "failed") return kServiceStopped;
    return kServiceUnknown;
}

bool Systemctl(const TServiceTarget& target, const std::string& verb) {
    std::string program;
    if (!SystemctlProgram(program)) return false;
    std::string output, error;
    // "--no-block" returns once the job is queued; the caller's WaitFor then watches the state.
    const int status = RunProgram({program, verb, "--no-block", UnitName(target)}, &output, error);
    if (status != 0)
        Trace(true, "[Service] " + program + " " + verb + " " + UnitName(target) +
                        (error.empty() ? " failed" : ": " + error));
    return status == 0;
}

std::string Folder(const TServiceTarget& target) {
    std::string folder = target.Folder;
    // Both "/opt/x" and "/opt/x/" become "/opt/x/"; an empty folder stays empty and leaves a bare
    // base name.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string Executable(const TServiceTarget& target) { return Folder(target) + target.BaseName; }

int StateFileState(const TServiceTarget& target) {
    const auto state = ReadServiceState(Folder(target), target.BaseName);
    // With no live state file, the service counts as stopped when its executable is runnable in
    // the folder, and as unknown otherwise.
    if (!state) return ::access(Executable(target).c_str(), X_OK) == 0 ? kServiceStopped
                                                                       : kServiceUnknown;
    if (state->State == "Running") return kServiceRunning;
    if (state->State == "Paused") return kServicePaused;
    if (state->State == "Stopping") return kServiceStopPending;
    // Any other state text, including a missing one, counts as start pending.
    return kServiceStartPending;
}

// Polls until done() holds, the bound passes or giveUp() holds; true when done.
bool WaitFor(const TServiceTarget& target, const std::function<bool()>& done,
             const std::function<bool()>& giveUp) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(target.WaitLimitMs);
    // The poll interval is at least 10 ms. done is tested before the deadline, so even a zero
    // WaitLimitMs checks once, and a state reached at the bound still counts.
    const auto poll = std::chrono::milliseconds(std::max(target.PollMs, 10));
    for (;;) {
        if (done()) return true;
        if (giveUp() || TClock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace

bool SystemctlProgram(std::string& program) {
    const char* value = std::getenv("DROVIX2_SYSTEMCTL");
    // A variable that is set but empty disables systemctl, so ServiceUnderSystemd is false and
    // every call takes the state-file way.
    if (value != nullptr && *value == '\0') return false;
    program = value != nullptr ? value : "systemctl";
    return true;
}

bool ServiceUnderSystemd(const TServiceTarget& target) {
    // Without the systemd runtime folder, no systemctl is run.
    if (::access("/run/systemd/system", F_OK) != 0) return false;
    std::vector<std::pair<std::string, std::string>> values;
    return ShowUnit(target, {"LoadState"}, values) && Value(values, "LoadState") == "loaded";
}

int QueryServiceState(const TServiceTarget& target) {
    return ServiceUnderSystemd(target) ? SystemdState(target) : StateFileState(target);
}

bool StopServiceAndWait(const TServiceTarget& target) {
    if (ServiceUnderSystemd(target)) {
        // Under systemd a stop never gives up early; only the bound ends the wait.
        if (!Systemctl(target, "stop")) return false;
        return WaitFor(
            target, [&] { return SystemdState(target) == kServiceStopped; },
            [] { return false; });
    }
    const auto state = ReadServiceState(Folder(target), target.BaseName);
    // With no live state file there is nothing to signal; the result is true only when the
    // executable is present, since that is what makes the state read as stopped.
    if (!state) return StateFileState(target) == kServiceStopped;
    if (::kill(state->Pid, SIGTERM) != 0) {
        Trace(true, "[Service] Cannot stop process " + std::to_string(state->Pid));
        return false;
    }
    // The wait ends when the state file is gone or names a process that no longer exists.
    return WaitFor(
        target, [&] { return !ReadServiceState(Folder(target), target.BaseName); },
        [] { return false; });
}

bool StartServiceAndWait(const TServiceTarget& target) {
    if (ServiceUnderSystemd(target)) {
        // The start is refused unless the unit is stopped, and the wait gives up as soon as the
        // unit reports the failed state.
        if (SystemdState(target) != kServiceStopped || !Systemctl(target, "start")) return false;
        return WaitFor(
            target, [&] { return SystemdState(target) == kServiceRunning; },
            [&] {
                std::vector<std::pair<std::string, std::string>> values;
                return ShowUnit(target, {"ActiveState"}, values) &&
                       Value(values, "ActiveState") == "failed";
            });
    }
    // The same refusal applies without systemd: a missing executable (unknown) or a live state
    // file blocks the start.
    if (StateFileState(target) != kServiceStopped) return false;
    pid_t pid = 0;
    std::string error;
    // Its own state file, not a notify socket we may have inherited, tells how it runs.
    if (!SpawnDetached({Executable(target), "--home", Folder(target)}, {"NOTIFY_SOCKET"}, pid,
                       error)) {
        Trace(true, "[Service] " + error);
        return false;
    }
    // The wait gives up once signal 0 to the spawned pid fails, so a process that exits early does
    // not hold it until the bound.
    return WaitFor(
        target, [&] { return StateFileState(target) == kServiceRunning; },
        [&] { return ::kill(pid, 0) != 0; });
}
