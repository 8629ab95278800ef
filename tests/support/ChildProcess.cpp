/*
 * Runs a program for a test with posix_spawn. Its environment is the test's own, changed by the
 * given entries, and its stdout and stderr go to child.stdout and child.stderr in the output
 * folder. Wait polls for the exit and caches the status. Signal and the destructor act only until
 * that status is known, and the destructor kills and reaps a child that was never waited for.
 * Stdout and Stderr read the files back at any time.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TestSupport.h"

extern char** environ;

TChildProcess::TChildProcess(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const std::filesystem::path& outputFolder)
    : stdout_(outputFolder / "child.stdout"), stderr_(outputFolder / "child.stderr") {
    std::vector<std::string> env;
    // An inherited entry is dropped when any given entry has the same name, with or without a
    // value; e.g. environ A=0 C=3 with given {"A=1", "B"} yields C=3, then A=1.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& own : environment)
            if (own.substr(0, own.find('=')) == name) replaced = true;
        if (!replaced) env.push_back(text);
    }
    // Bare names only remove a variable; they are not passed on to the child.
    for (const auto& own : environment)
        if (own.find('=') != std::string::npos) env.push_back(own);

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    // argv and envp point into words and env, so those vectors must outlive the posix_spawn call.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The files are opened in the child, truncated on each start and readable by the owner only.
    posix_spawn_file_actions_addopen(&actions, 1, stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn takes the path as given, without a PATH search; on failure pid_ is set back to
    // -1, so Started answers false.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

TChildProcess::~TChildProcess() {
    // A set status_ means Wait already reaped the child, and its pid may belong to another process
    // by now.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void TChildProcess::Signal(int signal) const {
    if (pid_ > 0 && !status_) kill(pid_, signal);
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds timeout) {
    // A cached status comes back at once; a child that never started yields nullopt.
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // e.g. a child ended by SIGTERM (15) gives 143.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        // A time-out leaves the child unreaped, so a later Wait can still collect its status.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string TChildProcess::Stdout() const { return ReadFile(stdout_); }
std::string TChildProcess::Stderr() const { return ReadFile(stderr_); }
