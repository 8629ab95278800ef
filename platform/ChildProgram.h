// Running other programs without a shell: once with its output read, or detached for good.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs arguments[0] (searched in PATH) with the arguments and waits for it. With output, its
// standard output is read into it (at most 1 MiB) and its standard error discarded; without,
// both go where ours go. The exit status, or -1 with a reason in error when it could not be
// run ("cannot run <command>: <reason>") or ended by a signal.
int RunProgram(const std::vector<std::string>& arguments, std::string* output,
               std::string& error);

// The command line as one text, for messages.
std::string CommandText(const std::vector<std::string>& arguments);

// Starts arguments[0] (a path) in a session of its own, detached from us: standard streams on
// /dev/null, no descriptor of ours inherited, reaped by the system when it ends. The variables
// named in unset are removed from its environment. pid receives the started process.
bool SpawnDetached(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& unset, pid_t& pid, std::string& error);
