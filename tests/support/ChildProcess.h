// A program run by a test: started with its own arguments and environment, stopped on the way out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Starts program with arguments; environment entries "NAME=value" replace or add to the
// test's own environment; a bare "NAME" removes the variable. stdout and stderr go to files.
// The destructor kills and reaps a child that still runs.
class TChildProcess {
public:
    TChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::filesystem::path& outputFolder);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // The exit status once the child has ended within the time-out (128 + signal when killed).
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string Stdout() const;
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path stdout_, stderr_;
};
