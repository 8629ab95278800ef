/*
 * Starts external programs with posix_spawn instead of a shell. SplitCommandLine turns the rule's
 * command line into words, SubstituteCommandPlaceholders fills in each word, and ExecuteCommand
 * builds argv and uses TSpawnSetup to prepare standard input, the working folder, descriptor
 * closing and the signal state before spawning. A waited-for child is watched through its pidfd,
 * or with waitpid every 100 ms when there is none. A child not waited for to its end goes to the
 * process-wide TChildReaper, whose one background thread collects it; PendingChildren reports how
 * many it still holds.
 */
#include "toolkit/Command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/UniqueFd.h"
#include "toolkit/Trace.h"

extern char** environ;

namespace {

// A file descriptor that becomes readable when the child ends (close-on-exec); none when the
// kernel cannot give one.
TUniqueFd OpenPidFd(pid_t pid) {
    // Called through syscall directly; callers test the result and fall back to polling waitpid
    // when it holds no descriptor.
    return TUniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

// Reaps children nobody waits for: one thread polls their pidfds and collects each exit, so a
// host that runs for months keeps no zombies. Only our own pids are waited for, never -1, so
// other parts of the program that start processes are not disturbed.
class TChildReaper {
public:
    static TChildReaper& Instance() {
        // A function-local static, created on the first Adopt or Pending call; at program exit its
        // destructor stops and joins the thread.
        static TChildReaper reaper;
        return reaper;
    }

    // Takes over a started child and its pidfd (none when it could not be opened).
    void Adopt(pid_t pid, TUniqueFd pidFd) {
        std::lock_guard lock(mutex_);
        children_.push_back({pid, std::move(pidFd)});
        // The thread is started on the first adoption, and only when the eventfd exists, since Run
        // blocks on that descriptor.
        if (!thread_.joinable() && wakeFd_) thread_ = std::thread([this] { Run(); });
        // Makes Run rebuild its poll set with the new pidfd; the eventfd counter stays set until
        // read, so a wake written before Run reaches poll still ends that poll at once.
        Wake();
    }

    std::size_t Pending() {
        std::lock_guard lock(mutex_);
        return children_.size();
    }

    ~TChildReaper() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so Run sees it at the start of its next pass; the wake ends a
            // poll that would otherwise wait without a timeout.
            stopping_ = true;
            Wake();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    struct TChild {
        pid_t pid;
        TUniqueFd pidFd;
    };

    // Nonblocking so the read in Run returns at once when the poll ended for a child and not a
    // wake; close-on-exec so spawned programs do not inherit it.
    TChildReaper() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void Wake() {
        if (wakeFd_) (void)eventfd_write(wakeFd_.Get(), 1);
    }

    // Collects every child that has ended; keeps the others.
    void ReapEnded() {
        std::lock_guard lock(mutex_);
        // waitpid with WNOHANG on each of our own pids: 0 means still running and EINTR means try
        // again next pass; anything else drops the entry.
        std::erase_if(children_, [](const TChild& child) {
            int status = 0;
            const pid_t done = waitpid(child.pid, &status, WNOHANG);
            if (done == 0 || (done < 0 && errno == EINTR)) return false;
            return true;  // reaped, or not ours to reap any more (ECHILD)
        });
    }

    void Run() {
        std::vector<pollfd> fds;
        for (;;) {
            bool anyWithoutFd = false;
            // Rebuilt on every pass because children_ changes between passes; slot 0 is always the
            // wake descriptor.
            fds.assign(1, pollfd{wakeFd_.Get(), POLLIN, 0});
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                for (const auto& child : children_) {
                    if (child.pidFd) fds.push_back(pollfd{child.pidFd.Get(), POLLIN, 0});
                    else anyWithoutFd = true;
                }
            }
            // Children without a pidfd are checked twice a second.
            (void)poll(fds.data(), fds.size(), anyWithoutFd ? 500 : -1);
            // Drains the wake counter so the next poll blocks again; being nonblocking, this
            // returns at once when no wake was sent.
            eventfd_t ignored;
            (void)eventfd_read(wakeFd_.Get(), &ignored);
            // Checks every child, not only those whose pidfd fired, which also covers children
            // that have no pidfd.
            ReapEnded();
        }
    }

    std::mutex mutex_;
    std::vector<TChild> children_;
    TUniqueFd wakeFd_;
    bool stopping_ = false;
    std::thread thread_;
};

// Any character outside letters, digits and _@%+=:,./- needs quoting; an empty argument is quoted
// so it still shows as ''.
bool NeedsQuotes(std::string_view argument) {
    if (argument.empty()) return true;
    for (const char c : argument) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::strchr("_@%+=:,./-", c) != nullptr;
        if (!plain) return true;
    }
    return false;
}

// The arguments as one readable line, quoted so that the grouping is visible.
std::string JoinForTrace(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        if (!NeedsQuotes(argument)) {
            line += argument;
            continue;
        }
        // A single quote inside is written as close, escaped quote, reopen: it's becomes
        // 'it'\''s'.
        line += '\'';
        for (const char c : argument) {
            if (c == '\'') line += "'\\''";
            else line += c;
        }
        line += '\'';
    }
    return line;
}

// Owns the spawn attribute objects for one start.
struct TSpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    int error = 0;

    // Each step runs only when the earlier ones succeeded, so error holds the first failing
    // posix_spawn code; ExecuteCommand refuses to spawn when it is not zero.
    explicit TSpawnSetup(const std::string& workingFolder) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Descriptor 0 is reopened on /dev/null in the child; descriptors 1 and 2 are inherited
        // unchanged.
        error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!error && !workingFolder.empty())
            error = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        // Descriptors of ours (sockets, log and dataset files) must not leak into the program.
        if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // A clean signal state: worker threads may block or ignore signals (SIGPIPE).
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        if (!error) error = posix_spawnattr_setsigmask(&attributes, &none);
        if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
        // The flags are required: without SETSIGMASK and SETSIGDEF the mask and default set above
        // are not applied.
        if (!error)
            error = posix_spawnattr_setflags(&attributes,
                                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

// A relative path with a folder part is taken relative to our current folder, not to the
// program's working folder (the child changes folder before it runs the program).
std::string AnchorPath(const std::string& program) {
    // Bare names are left for the PATH search and absolute paths are kept; bin/tool with working
    // folder /data becomes our current folder plus /bin/tool, not /data/bin/tool. If absolute
    // fails, the path is used as given.
    if (program.empty() || program[0] == '/' || program.find('/') == std::string::npos)
        return program;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(program, ec);
    return ec ? program : absolute.string();
}

// exited is set for any status passed in; exitCode is filled for a normal exit and signal for a
// death by signal, each with its own trace.
void TraceExit(std::string_view prefix, bool debug, int status, TCommandOutcome& outcome) {
    outcome.exited = true;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
        Trace(debug, std::string(prefix) + "Execute Command, Exit Code " +
                         std::to_string(outcome.exitCode));
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        Trace(debug, std::string(prefix) + "Execute Command, Terminated by Signal " +
                         std::to_string(outcome.signal));
    }
}

// Waits until the child exits or the stop check says so; a child left running is handed to
// the reaper.
void WaitForChild(std::string_view prefix, bool debug, pid_t pid,
                  const std::function<bool()>& stopRequested, TCommandOutcome& outcome) {
    TUniqueFd pidFd = OpenPidFd(pid);
    for (;;) {
        // The stop check runs before each wait slice, so a stop is noticed within about 100 ms;
        // the child is not killed but handed to the reaper together with its pidfd.
        if (stopRequested && stopRequested()) {
            outcome.stopped = true;
            Trace(debug, std::string(prefix) + "Execute Command, Wait ended: rule stopping");
            TChildReaper::Instance().Adopt(pid, std::move(pidFd));
            return;
        }
        if (pidFd) {
            pollfd fd{pidFd.Get(), POLLIN, 0};
            // With a pidfd, waits up to 100 ms for it to become readable; a timeout or poll error
            // goes back to the stop check without calling waitpid.
            if (poll(&fd, 1, 100) <= 0) continue;
        }
        int status = 0;
        // The blocking waitpid runs only after the pidfd reported the end, so it returns at once;
        // without a pidfd WNOHANG returns 0 while the child still runs.
        const pid_t done = waitpid(pid, &status, pidFd ? 0 : WNOHANG);
        if (done == pid) {
            TraceExit(prefix, debug, status, outcome);
            break;
        }
        // A return of 0, or EINTR, falls through and the loop tries again.
        if (done < 0 && errno != EINTR) {
            // Someone else collected it (SIGCHLD ignored by the host): nothing left to wait for.
            Trace(debug, std::string(prefix) + "Execute Command, Exit Code unknown: " +
                             std::strerror(errno));
            break;
        }
        // Paces the loop only without a pidfd; with one, poll already waited.
        if (!pidFd) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Blanks close a word only when one is open, so runs of blanks make no empty arguments,
        // while '' makes one because inWord is set before the quote is read.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) arguments.push_back(std::move(current));
            current.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const auto end = line.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            current.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                // Inside double quotes the backslash is dropped only before ", \, $ or `; before
                // anything else both characters are kept.
                if (line[j] == '\\' && j + 1 < line.size() &&
                    std::strchr("\"\\$`", line[j + 1]) != nullptr)
                    ++j;
                current += line[j];
            }
            // Reaching the end without a closing double quote rejects the whole line.
            if (j >= line.size()) return std::nullopt;
            i = j;
        } else if (c == '\\' && i + 1 < line.size()) {
            current += line[++i];
        } else {
            current += c;
        }
    }
    if (inWord) arguments.push_back(std::move(current));
    return arguments;
}

// Matching is case-sensitive and the replacement is not rescanned: a fileName of %ID.txt is copied
// as it is. A % not followed by FN or ID is copied unchanged, and near the end compare sees fewer
// than 3 characters and does not match.
std::string SubstituteCommandPlaceholders(std::string_view text, std::string_view fileName,
                                          std::string_view inputDir) {
    std::string result;
    result.reserve(text.size() + fileName.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "%FN") == 0) {
            result += fileName;
            i += 3;
        } else if (text.compare(i, 3, "%ID") == 0) {
            result += inputDir;
            i += 3;
        } else {
            result += text[i++];
        }
    }
    return result;
}

TCommandOutcome ExecuteCommand(std::string_view prefix, bool debug, bool enabled,
                               std::string_view application, std::string_view commandLine,
                               std::string_view workingFolder, int /*windowState*/, bool wait,
                               std::string_view fileName, std::string_view inputDir,
                               const std::function<bool()>& stopRequested) {
    TCommandOutcome outcome;
    // A disabled rule returns the default outcome, with started false and no trace.
    if (!enabled) return outcome;
    const std::string pre(prefix);
    // Traces the message and returns the outcome as filled so far, so started stays false on every
    // failure before the spawn.
    auto fail = [&](const std::string& message) {
        Trace(debug, pre + "Execute Command, Exception Error " + message);
        return outcome;
    };

    const std::string program = SubstituteCommandPlaceholders(application, fileName, inputDir);
    auto split = SplitCommandLine(commandLine);
    std::vector<std::string> arguments;
    if (split)
        for (const auto& word : *split)
            arguments.push_back(SubstituteCommandPlaceholders(word, fileName, inputDir));
    Trace(debug, pre + "Execute Command, Command " + program);
    // The parameters are traced even when splitting failed, then as the substituted raw line, so
    // the trace shows what was rejected.
    Trace(debug, pre + "Execute Command, Parameters " +
                     (split ? JoinForTrace(arguments)
                            : SubstituteCommandPlaceholders(commandLine, fileName, inputDir)));
    if (!split) return fail("the command line has an unclosed quote");
    if (program.empty() && arguments.empty())
        return fail("nothing to start: application and command line are empty");
    // With only an application, argv is just its name: application /bin/ls and an empty command
    // line start /bin/ls with argv {"/bin/ls"}.
    if (arguments.empty()) arguments.push_back(program);
    // Anchoring applies only to the path started, so argv[0] keeps the text as written.
    const std::string path = AnchorPath(program.empty() ? arguments[0] : program);

    const std::string folder(workingFolder);
    // Checked before spawning so the trace names the folder instead of a bare spawn error from the
    // chdir action.
    if (!folder.empty()) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return fail("working folder " + folder + ": " +
                        std::strerror(errno ? errno : ENOTDIR));
    }

    std::vector<char*> argv;
    // argv points into arguments, which must stay alive and unchanged until the spawn call
    // returns.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    TSpawnSetup setup(folder);
    if (setup.error) return fail(std::string("cannot prepare the start: ") +
                                 std::strerror(setup.error));
    pid_t pid = 0;
    // posix_spawnp searches PATH only for a name without '/', and AnchorPath leaves exactly such
    // names untouched.
    const bool searchPath = path.find('/') == std::string::npos;
    const int error = searchPath ? posix_spawnp(&pid, path.c_str(), &setup.actions,
                                                &setup.attributes, argv.data(), environ)
                                 : posix_spawn(&pid, path.c_str(), &setup.actions,
                                               &setup.attributes, argv.data(), environ);
    if (error != 0) return fail(path + ": " + std::strerror(error));
    outcome.started = true;
    outcome.pid = pid;
    Trace(debug, pre + "Execute Command, Started Process " + std::to_string(pid));

    // Either the caller waits, or the child is adopted at once so it is reaped although nobody
    // waits for it.
    if (wait) WaitForChild(pre, debug, pid, stopRequested, outcome);
    else TChildReaper::Instance().Adopt(pid, OpenPidFd(pid));
    return outcome;
}

// A child waited for to its exit never enters the reaper, so only adopted ones are counted.
std::size_t PendingChildren() { return TChildReaper::Instance().Pending(); }
