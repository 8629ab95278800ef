// The service's pid and state file: how a service run without systemd can be found and driven.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The file sits in the program folder as base name + ".state" and holds two lines,
// "pid=<process id>" and "state=<Running|Paused|Stopping>". It exists while the
// service process runs; a file whose process is gone is stale.
struct TServiceState {
    pid_t Pid = 0;
    std::string State;
};

std::string ServiceStateFileName(std::string_view programFolder, std::string_view baseName);

// Replaces the file atomically; false (and a reason in error) when it cannot be written.
[[nodiscard]] bool WriteServiceState(std::string_view programFolder, std::string_view baseName,
                                     const TServiceState& state, std::string* error = nullptr);
// The recorded state, or nothing when there is no readable file or its process no longer runs.
std::optional<TServiceState> ReadServiceState(std::string_view programFolder,
                                              std::string_view baseName);
void RemoveServiceState(std::string_view programFolder, std::string_view baseName);
