/*
 * Runs other programs from argument vectors, without a shell, either by posix_spawnp or by a
 * double fork. RunProgram spawns the child and can capture its standard output through a
 * close-on-exec pipe, then waits for it with WaitChild, which retries on EINTR. SpawnDetached
 * forks a middle child that starts a new session, forks the program and exits at once. The
 * program's pid and, when execve fails, its errno come back through a report pipe that exec closes
 * on success. Pointers builds the nullptr-terminated char* arrays both functions need from string
 * vectors that must outlive those arrays.
 */
#include "platform/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.h"

extern char** environ;

namespace {

// Output beyond this is still read but dropped, so the child never blocks on a full pipe.
constexpr std::size_t kMaxOutput = 1 << 20;

// The pointers alias the strings in words, so words must not change or be destroyed while they are
// in use. The final nullptr is the terminator that exec requires.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool WaitChild(pid_t child, int& status) {
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

std::string CommandText(const std::vector<std::string>& arguments) {
    std::string text;
    // Joins with single spaces and adds no quoting: {"ls", "-l", "a b"} gives "ls -l a b".
    for (const auto& word : arguments) text += (text.empty() ? "" : " ") + word;
    return text;
}

int RunProgram(const std::vector<std::string>& arguments, std::string* output,
               std::string& error) {
    if (output != nullptr) output->clear();
    if (arguments.empty()) {
        error = "no program given";
        return -1;
    }
    TUniqueFd readEnd, writeEnd;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return -1;
        }
        readEnd = TUniqueFd(pipeFds[0]);
        writeEnd = TUniqueFd(pipeFds[1]);
        // The child's standard output becomes a copy of the write end. A dup2 copy does not carry
        // close-on-exec, while the original pipe ends close at exec.
        posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Copied because exec takes non-const char pointers.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv = Pointers(words);
    pid_t child = 0;
    const int spawnError =
        ::posix_spawnp(&child, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    (void)writeEnd.Close();
    if (spawnError != 0) {
        error = "cannot run " + CommandText(arguments) + ": " + std::strerror(spawnError);
        return -1;
    }
    char buffer[4096];
    // Reads until end of file or an error other than EINTR. Reading before waiting keeps a child
    // with large output from stalling on the pipe.
    while (output != nullptr) {
        const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output->size() < kMaxOutput)
            output->append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got),
                                                         kMaxOutput - output->size()));
    }
    int status = 0;
    if (!WaitChild(child, status)) {
        error = "cannot wait for " + CommandText(arguments) + ": " + std::strerror(errno);
        return -1;
    }
    // A child killed by a signal yields -1 with the signal number in the message, not an exit
    // status.
    if (!WIFEXITED(status)) {
        error = CommandText(arguments) + " ended by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}

bool SpawnDetached(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& unset, pid_t& pid, std::string& error) {
    pid = 0;
    if (arguments.empty()) {
        error = "no program given";
        return false;
    }
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv = Pointers(words);
    std::vector<std::string> environment;
    // Copies each environment entry except those beginning with an unset name followed by "=".
    // Unsetting "HOME" therefore leaves "HOMEDIR=..." in place.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool removed = false;
        for (const auto& name : unset)
            removed = removed || text.compare(0, name.size() + 1, name + "=") == 0;
        if (!removed) environment.push_back(text);
    }
    std::vector<char*> envp = Pointers(environment);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    TUniqueFd readEnd(report[0]);
    TUniqueFd writeEnd(report[1]);
    // A plain number for the children, which close every descriptor between standard error and it,
    // and every descriptor above it.
    const int keep = writeEnd.Get();

    // The middle child starts the program and ends at once, so the program is nobody's child.
    const pid_t middle = ::fork();
    if (middle < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        return false;
    }
    // In the middle child, setsid starts a new session so the program is detached from our
    // terminal and process group.
    if (middle == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) {
            // Standard input, output and error go to the null device. If it cannot be opened they
            // stay as inherited.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            // Only the report pipe (close-on-exec) stays among our descriptors until exec.
            for (int fd = STDERR_FILENO + 1; fd < keep; ++fd) ::close(fd);
            ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
            ::execve(argv[0], argv.data(), envp.data());
            // Reached only when execve failed. The errno is sent negated through the report pipe,
            // and the process exits with 127.
            const int failure = -errno;
            (void)!::write(keep, &failure, sizeof failure);
            ::_exit(127);
        }
        // The middle child exits right after this report, so the program becomes an orphan that
        // the system reaps.
        const int reported = program;  // negative: fork failed
        (void)!::write(keep, &reported, sizeof reported);
        ::_exit(program < 0 ? 1 : 0);
    }
    (void)writeEnd.Close();
    // Reaps the middle child, which exits right after its single write.
    int status = 0;
    (void)WaitChild(middle, status);
    int started = 0;
    int failure = 0;
    // Blocks until a number arrives or every write end has been closed.
    const bool gotPid = ::read(readEnd.Get(), &started, sizeof started) == sizeof started;
    // A second number arrives only when exec failed; a closed pipe means exec succeeded.
    const bool execFailed = ::read(readEnd.Get(), &failure, sizeof failure) == sizeof failure;
    // started <= 0 covers a failed second fork (-1) and a pipe that closed before any report.
    if (!gotPid || started <= 0) {
        error = "cannot start " + arguments[0];
        return false;
    }
    if (execFailed) {
        // failure holds a negated errno, so it is negated back for strerror.
        error = "cannot run " + arguments[0] + ": " + std::strerror(-failure);
        return false;
    }
    pid = started;
    return true;
}
