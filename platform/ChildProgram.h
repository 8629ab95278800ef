// Running other programs without a shell: once with its output read, or detached for good.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs arguments[0] (searched in PATH) with the arguments, its standard output read into
// output (at most 1 MiB), standard error discarded. The exit status, or -1 with a reason in
// error when it could not be run or ended by a signal.
int RunProgram(const std::vector<std::string>& arguments, std::string& output,
               std::string& error);

// Starts arguments[0] (a path) in a session of its own, detached from us: standard streams on
// /dev/null, no descriptor of ours inherited, reaped by the system when it ends. The variables
// named in unset are removed from its environment. pid receives the started process.
bool SpawnDetached(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& unset, pid_t& pid, std::string& error);
