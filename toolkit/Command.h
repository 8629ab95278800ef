// External commands of a rule: start a program for a file, without a shell, with its traces.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits a command line into arguments the way a POSIX shell groups words: blanks separate,
// '...' keeps everything literally, "..." keeps blanks and takes \" \\ \$ \` as escapes, and
// a backslash outside quotes takes the next character literally. Nothing else is interpreted
// ($, ;, |, ` and globs are plain characters). nullopt when a quote is not closed.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view commandLine);

// Replaces every "%FN" by fileName and every "%ID" by inputDir in one pass, so a value that
// itself contains a placeholder is not expanded again.
std::string SubstituteCommandPlaceholders(std::string_view text, std::string_view fileName,
                                          std::string_view inputDir);

// What became of one ExecuteCommand call (callers may ignore it).
struct TCommandOutcome {
    bool started = false;
    int pid = 0;
    bool exited = false;  // waited and the program ended (exitCode / signal valid)
    int exitCode = -1;
    int signal = 0;       // the signal that ended it, 0 when it exited normally
    bool stopped = false; // the wait ended because the rule was asked to stop
};

// Runs the rule's command for one file when enabled. The command line is split into arguments
// first and "%FN"/"%ID" are substituted into each argument afterwards, so a file name is always
// exactly one argument. The first argument is the program's own name (argv[0]). The program
// started is application (after substitution) or, when that is empty, the first argument,
// searched on PATH when it holds no "/". A working folder, when not empty, becomes the
// program's current folder. windowState is accepted for the settings but does not apply here.
// The program gets standard input from /dev/null and none of our other descriptors beyond
// standard output and error. wait: return when the program has exited (exit status traced),
// or earlier when stopRequested returns true (checked every 100 ms); otherwise return as soon
// as it has started. Every child is reaped, also one that is not waited for.
// Any thread; blocks only while waiting.
TCommandOutcome ExecuteCommand(std::string_view prefix, bool debug, bool enabled,
                               std::string_view application, std::string_view commandLine,
                               std::string_view workingFolder, int windowState, bool wait,
                               std::string_view fileName, std::string_view inputDir,
                               const std::function<bool()>& stopRequested = {});

// Number of started children not yet reaped (for tests and the status of a long-running host).
std::size_t PendingChildren();
