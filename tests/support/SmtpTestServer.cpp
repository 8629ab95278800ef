/*
 * Starts a Python aiosmtpd capture script as a child process, learns its port from the first line
 * the script prints, and reads back the messages the script stores on disk. Before spawning, the
 * constructor can make a self-signed certificate with openssl. It then waits up to 15 seconds on a
 * pipe tied to the script's standard output. The destructor stops and reaps the child, and Mails()
 * only reads the folder the script fills.
 */
#include "support/SmtpTestServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/UniqueFd.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

// Runs a program to its end; true when it exited with 0.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error go to /dev/null so openssl's chatter stays out of the test log,
    // and posix_spawnp looks argv[0] up in PATH.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A nonzero rc means only that the program could not start; a program that starts and then
    // fails shows up in the exit status below.
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TSmtpTestServer::TSmtpTestServer(const std::filesystem::path& folder, const TOptions& options)
    : folder_(folder), mailFolder_(folder / "mails") {
    std::filesystem::create_directories(mailFolder_);
    const std::string script = std::string(DROVIX2_SOURCE_DIR) + "/tests/support/smtp_capture.py";
    std::vector<std::string> args{"/usr/bin/python3", script, mailFolder_.string()};
    if (!options.User.empty()) {
        args.insert(args.end(), {"--user", options.User, "--password", options.Password});
    }
    if (options.StartTls) {
        const std::string key = (folder_ / "key.pem").string();
        if (!Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                  CertFile().string(), "-days", "1", "-subj", "/CN=localhost", "-addext",
                  "subjectAltName=IP:127.0.0.1,DNS:localhost"})) {
            ADD_FAILURE() << "openssl could not make a test certificate";
            // Returning here leaves pid_ at -1 and port_ at 0, so the destructor does nothing and
            // Port() shows the failure.
            return;
        }
        args.insert(args.end(), {"--starttls", CertFile().string(), key});
    }

    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on fd 1 survives exec,
    // because a dup2 copy does not carry the close-on-exec flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const TUniqueFd readEnd(pipeFds[0]);
    TUniqueFd writeEnd(pipeFds[1]);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();  // the read end sees the script's exit
    if (rc != 0) {
        ADD_FAILURE() << "cannot start /usr/bin/python3 for aiosmtpd";
        return;
    }
    // pid_ is set as soon as the child exists, so the destructor also stops a script that never
    // reports READY.
    pid_ = pid;

    // Wait for "READY <port>"; the read end closing first means the script died.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The loop ends at the first newline, at end of file, or after 15 seconds; poll wakes every
    // 100 ms so the deadline is checked even when the script is silent.
    while (output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{readEnd.Get(), POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    // For "READY 8025" and a newline, substr(6) leaves "8025" plus the newline, and stoi stops at
    // the newline, giving 8025; any other first line keeps port_ at 0.
    if (output.rfind("READY ", 0) == 0) port_ = std::stoi(output.substr(6));
    if (port_ == 0) ADD_FAILURE() << "aiosmtpd did not start: " << output;
}

TSmtpTestServer::~TSmtpTestServer() {
    if (pid_ <= 0) return;
    // SIGTERM comes first, then up to 50 checks 100 ms apart (about 5 seconds), then SIGKILL and a
    // blocking wait, so the child is always reaped.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        usleep(100 * 1000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

std::vector<TCapturedMail> TSmtpTestServer::Mails() const {
    std::vector<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(mailFolder_)) {
        const std::string name = entry.path().filename().string();
        // Names starting with a dot are skipped, and sorting as integers puts 10 after 9 whatever
        // order the directory lists them in.
        if (!name.empty() && name[0] != '.') numbers.push_back(std::stoi(name));
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<TCapturedMail> mails;
    for (const int number : numbers) {
        const auto dir = mailFolder_ / std::to_string(number);
        TCapturedMail mail;
        mail.Raw = ReadFile(dir / "raw.eml");
        std::istringstream envelope(ReadFile(dir / "envelope"));
        // A key with no space, such as tls, gets an empty value, and only its presence counts.
        for (std::string line; std::getline(envelope, line);) {
            const auto blank = line.find(' ');
            const std::string key = line.substr(0, blank);
            const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
            if (key == "from") mail.From = value;
            if (key == "rcpt") mail.Recipients.push_back(value);
            if (key == "login") mail.Login = value;
            if (key == "tls") mail.Tls = true;
        }
        mail.Subject = ReadFile(dir / "subject");
        mail.Body = ReadFile(dir / "body");
        for (const char* name : {"to", "cc", "bcc", "date", "message-id"})
            if (std::filesystem::exists(dir / (std::string("header.") + name)))
                mail.Headers[name] = ReadFile(dir / (std::string("header.") + name));
        // Each mail folder needs an attach sub-folder, because directory_iterator throws when it
        // is missing.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "attach"))
            mail.Attachments[entry.path().filename().string()] = ReadFile(entry.path());
        mails.push_back(std::move(mail));
    }
    return mails;
}
