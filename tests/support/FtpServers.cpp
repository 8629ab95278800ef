/*
 * Starts one of four FTP servers for a test on a loopback port. It writes that server's
 * configuration and account files into the work folder, forks it into a session of its own with
 * its output appended to server.out, and waits until the port answers "220". A server that exits
 * at once is retried on another free port, up to three attempts. Signal, Stop and Kill act on the
 * server's process group and on every descendant found through /proc, since sessions may leave the
 * group. With TLS, openssl makes a certificate whose SHA-256 fingerprint the server keeps, and
 * ClientSettings hands out host, port, account and time-outs for the client.
 */
#include "support/FtpServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/DirStream.h"
#include "platform/UniqueFd.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// SHA-512 crypt of "secret" (openssl passwd -6 -salt drovixsalt secret).
constexpr const char* kPasswordHash =
    "$6$drovixsalt$e/WqMoZTG9zKBeJUfqs42QVosOMHS4UuxDqqirR2NaVf5ojnVtiiuP5ejHS4lcZ2wgMKlcpnqoF4P"
    "Uyo.wZsD/";
constexpr const char* kUser = "drovix";
constexpr const char* kPassword = "secret";

// Any existing file is truncated; a failure to open or write is not reported.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// True once the port answers with a line starting "220".
bool Greets(std::uint16_t port) {
    // A fresh connection per probe; TUniqueFd closes it on every return path.
    const TUniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) return false;
    const int fd = connection.Get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd entry{fd, POLLIN, 0};
        char buffer[3] = {};
        size_t got = 0;
        // recv may return fewer bytes than asked, so it loops until three arrive, waiting at most
        // 2 s for each; e.g. "22" followed by "0" still counts.
        while (got < 3 && ::poll(&entry, 1, 2000) > 0) {
            ssize_t count = ::recv(fd, buffer + got, 3 - got, 0);
            if (count <= 0) break;
            got += static_cast<size_t>(count);
        }
        // A server that closes early or greets with anything else gives false, and Start keeps
        // polling.
        ok = got == 3 && std::memcmp(buffer, "220", 3) == 0;
    }
    return ok;
}

// Every process whose parent chain leads to root (sessions that left the process group).
std::vector<pid_t> Descendants(pid_t root) {
    // A snapshot of every process with its parent, taken once so the tree below is built from one
    // consistent view.
    std::vector<std::pair<pid_t, pid_t>> parents;
    TDirStream proc("/proc");
    while (const dirent* entry = proc.Next()) {
        // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text;
        std::getline(stat, text);
        // The command name in parentheses may itself hold spaces or ')', so parsing starts after
        // the last ')'; close + 2 skips ") " to reach the state field.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents.emplace_back(pid, parent);
    }
    // found grows while it is scanned, breadth first, so an index is used rather than iterators;
    // e.g. root 100, 101 under 100 and 102 under 101 give [100, 101, 102].
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i)
        for (auto [pid, parent] : parents)
            if (parent == found[i]) found.push_back(pid);
    // The root is dropped, leaving only its descendants.
    found.erase(found.begin());
    return found;
}

// The source tree comes from the build definition, or from the working folder when that is not
// defined.
fs::path SourceDir() {
#ifdef DROVIX2_SOURCE_DIR
    return DROVIX2_SOURCE_DIR;
#else
    return fs::current_path();
#endif
}

std::vector<std::string> ProFtpdCommand(const fs::path& dir, const fs::path& root,
                                        std::uint16_t port, const TFtpServerOptions& options,
                                        const fs::path& certificate) {
    // Fields are user:hash:uid:gid::home:shell, with the test's own uid and gid so the server can
    // reach files the test owns; home is root, which DefaultRoot ~ makes the chroot.
    std::ostringstream passwd;
    passwd << kUser << ":" << kPasswordHash << ":" << getuid() << ":" << getgid()
           << "::" << root.string() << ":/bin/false\n";
    WriteText(dir / "passwd", passwd.str());
    WriteText(dir / "group", "drovix:x:" + std::to_string(getgid()) + ":\n");
    // ProFTPD refuses world-readable account files.
    fs::permissions(dir / "passwd", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir / "group", fs::perms::owner_read | fs::perms::owner_write);
    std::ostringstream conf;
    // ServerType standalone with -n below keeps ProFTPD in the foreground, so the forked pid stays
    // the server's own.
    conf << "ServerType standalone\nServerName \"Drovix2 test\"\nDefaultServer on\n"
         << "Port " << port << "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
         << "PidFile " << (dir / "proftpd.pid").string() << "\n"
         << "ScoreboardFile " << (dir / "proftpd.scoreboard").string() << "\n"
         << "SystemLog " << (dir / "proftpd.log").string() << "\n"
         << "TransferLog none\nWtmpLog off\nDelayTable none\nUseReverseDNS off\n"
         << "AuthOrder mod_auth_file.c\n"
         << "AuthUserFile " << (dir / "passwd").string() << "\n"
         << "AuthGroupFile " << (dir / "group").string() << "\n"
         << "RequireValidShell off\nRootLogin on\nDefaultRoot ~\nUmask 022\n"
         << "AllowOverwrite on\nAllowStoreRestart on\nAllowRetrieveRestart on\n"
         << "TimeoutLinger 1\nMaxInstances 64\nMaxLoginAttempts 100\n"
         << "ModulePath /usr/lib/proftpd\nLoadModule mod_digest.c\n"
         << "DigestEngine on\nDigestAlgorithms all\nDigestOptions NoTransferCache\n"
         << "<Directory />\n  AllowOverwrite on\n</Directory>\n";
    // One limit in KiB/s applies to both downloads and uploads.
    if (options.RateKiB > 0) conf << "TransferRate RETR,STOR " << options.RateKiB << "\n";
    // key.pem is the key that MakeTestCertificate wrote next to the certificate, because Start
    // passes workDir/key.pem.
    if (options.Tls)
        conf << "LoadModule mod_tls.c\n<IfModule mod_tls.c>\n  TLSEngine on\n"
             << "  TLSLog " << (dir / "tls.log").string() << "\n"
             << "  TLSProtocol TLSv1.2 TLSv1.3\n  TLSRequired on\n"
             << "  TLSRSACertificateFile " << certificate.string() << "\n"
             << "  TLSRSACertificateKeyFile " << (dir / "key.pem").string() << "\n"
             << "  TLSVerifyClient off\n  TLSRenegotiate none\n</IfModule>\n";
    // Adds a limit for downloads only, alongside any general one.
    if (options.RetrieveRateKiB > 0) conf << "TransferRate RETR " << options.RetrieveRateKiB << "\n";
    WriteText(dir / "proftpd.conf", conf.str());
    return {"/usr/sbin/proftpd", "-n", "-q", "-c", fs::absolute(dir / "proftpd.conf").string()};
}

// vsftpd refuses a chroot root its anonymous user may write to: the root stays read-only and
// the writable start folder is "/pub" below it.
std::vector<std::string> VsftpdCommand(const fs::path& dir, const fs::path& root,
                                       std::uint16_t port, const TFtpServerOptions& options,
                                       const fs::path& certificate) {
    // vsftpd needs an empty folder for secure_chroot_dir, with exactly rwxr-xr-x permissions.
    fs::create_directories(dir / "empty");
    fs::permissions(dir / "empty", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    std::ostringstream conf;
    // anon_root is the parent of root, so an anonymous login lands one level up and root is
    // "/pub", matching startFolder_ in Start.
    conf << "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
         << "listen_port=" << port << "\n"
         << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
         << "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
         << "anon_world_readable_only=NO\nno_anon_password=YES\nallow_writeable_chroot=YES\n"
         << "anon_root=" << root.parent_path().string() << "\nanon_umask=022\nftp_username=ftp\n"
         << "secure_chroot_dir=" << (dir / "empty").string() << "\n"
         << "seccomp_sandbox=NO\nconnect_from_port_20=NO\nxferlog_enable=NO\n"
         << "vsftpd_log_file=" << (dir / "vsftpd.log").string() << "\n"
         << "use_localtime=NO\ndata_connection_timeout=30\n";
    // Anonymous logins and data connections both must use TLS, reusing the session.
    if (options.Tls)
        conf << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
             << "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\n"
             << "rsa_cert_file=" << certificate.string() << "\n"
             << "rsa_private_key_file=" << (dir / "key.pem").string() << "\n"
             << "debug_ssl=YES\nlog_ftp_protocol=YES\n";
    WriteText(dir / "vsftpd.conf", conf.str());
    return {(FtpToolsDir() / "usr/sbin/vsftpd").string(),
            fs::absolute(dir / "vsftpd.conf").string()};
}

std::vector<std::string> PureFtpdCommand(const fs::path& dir, const fs::path& root,
                                         std::uint16_t port, std::string& error) {
    std::ostringstream passwd;
    passwd << kUser << ":" << kPasswordHash << ":65534:65534::" << root.string()
           << "/./::::::::::::\n";
    WriteText(dir / "pureftpd.passwd", passwd.str());
    // pure-pw builds the binary user database from the text file; on a non-zero exit, error is set
    // and the empty command makes Start return nullptr.
    std::string mkdb = (FtpToolsDir() / "usr/bin/pure-pw").string() + " mkdb " +
                       (dir / "pureftpd.pdb").string() + " -f " +
                       (dir / "pureftpd.passwd").string() + " >/dev/null 2>&1";
    if (std::system(mkdb.c_str()) != 0) {
        error = "pure-pw mkdb failed";
        return {};
    }
    // Users are checked only against that database, and each is chrooted to its home.
    return {(FtpToolsDir() / "usr/sbin/pure-ftpd").string(),
            "--bind",
            "127.0.0.1," + std::to_string(port),
            "--login",
            "puredb:" + (dir / "pureftpd.pdb").string(),
            "--noanonymous",
            "--chrooteveryone",
            "--dontresolve",
            "--ipv4only",
            "--pidfile",
            (dir / "pure-ftpd.pid").string()};
}

// A Python server from the source tree; each option that is set adds one switch to its command
// line.
std::vector<std::string> PyFtpdLibCommand(const fs::path& root, std::uint16_t port,
                                          const TFtpServerOptions& options) {
    std::vector<std::string> command = {
        "/usr/bin/python3", (SourceDir() / "tests/support/ftp_test_server.py").string(),
        "--port", std::to_string(port), "--root", root.string(), "--user", kUser,
        "--password", kPassword, "--digests", options.Digests};
    if (options.NoMlsd) command.push_back("--no-mlsd");
    if (options.NoEpsv) command.push_back("--no-epsv");
    if (options.DosList) command.push_back("--dos-list");
    if (options.ListTwice) command.push_back("--list-twice");
    if (options.EndlessTree) command.push_back("--endless-tree");
    return command;
}

}  // namespace

// Makes a self-signed RSA 2048 certificate valid for two days, with names as its subjectAltName
// value, and returns its SHA-256 fingerprint; it returns empty with error set when either openssl
// call fails.
std::string MakeTestCertificate(const fs::path& certificate, const fs::path& key,
                                const std::string& names, std::string& error) {
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2"
        " -subj /CN=drovix2-test -addext subjectAltName=" + names + " -keyout '" + key.string() +
        "' -out '" + certificate.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        error = "openssl could not make a test certificate";
        return {};
    }
    // The fingerprint is printed to a file next to the certificate and read back from there.
    const fs::path printed = certificate.string() + ".sha256";
    const std::string print = "openssl x509 -noout -fingerprint -sha256 -in '" +
                              certificate.string() + "' > '" + printed.string() + "'";
    std::string text = std::system(print.c_str()) == 0 ? ReadFile(printed) : std::string();
    // Only the part after '=' is kept; e.g. "... Fingerprint=AA:BB\n" yields "AA:BB" after the
    // trim below.
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        error = "openssl could not print the test certificate's fingerprint";
        return {};
    }
    text = text.substr(equals + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Used in the error texts that Start builds.
std::string FtpServerName(TFtpServerKind kind) {
    switch (kind) {
    case TFtpServerKind::ProFtpd: return "ProFTPD";
    case TFtpServerKind::Vsftpd: return "vsftpd";
    case TFtpServerKind::PureFtpd: return "pureftpd";
    case TFtpServerKind::PyFtpdLib: return "pyftpdlib";
    }
    // Reached only for a value outside the four named kinds.
    return "unknown";
}

fs::path FtpToolsDir() { return SourceDir() / "tools/ftpd"; }

// On every failure it returns nullptr with error describing why; the server object then stops
// anything it started in its destructor.
std::unique_ptr<TFtpTestServer> TFtpTestServer::Start(TFtpServerKind kind, const fs::path& workDir,
                                                      std::string& error,
                                                      const TFtpServerOptions& options) {
    std::unique_ptr<TFtpTestServer> server(new TFtpTestServer());
    server->kind_ = kind;
    server->workDir_ = fs::absolute(workDir);
    server->root_ = server->workDir_ / "root";
    server->startFolder_ = "/";
    // Only vsftpd serves files below a read-only parent, as VsftpdCommand explains.
    if (kind == TFtpServerKind::Vsftpd) {
        server->root_ = server->workDir_ / "anon" / "pub";
        server->startFolder_ = "/pub";
    }
    server->log_ = server->workDir_ / "server.out";
    fs::create_directories(server->root_);
    // Sessions of vsftpd and pure-ftpd run as unprivileged users.
    fs::permissions(server->root_, fs::perms::all);
    // vsftpd takes anonymous logins; the others use the account written to their password files.
    server->user_ = kind == TFtpServerKind::Vsftpd ? "anonymous" : kUser;
    server->password_ = kPassword;
    // The certificate must exist before the configuration that names it is written; an empty
    // fingerprint means error is already set.
    if (options.Tls) {
        server->certificate_ = server->workDir_ / "cert.pem";
        server->fingerprint_ = MakeTestCertificate(server->certificate_,
                                                   server->workDir_ / "key.pem",
                                                   options.CertificateNames, error);
        if (server->fingerprint_.empty()) return nullptr;
    }

    std::vector<std::string> command;
    // A fixed options.Port is reused on every attempt; otherwise each attempt picks a new free
    // port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        server->port_ = options.Port != 0 ? options.Port : FreeLocalPort();
        switch (kind) {
        case TFtpServerKind::ProFtpd:
            command = ProFtpdCommand(server->workDir_, server->root_, server->port_, options,
                                     server->certificate_);
            break;
        case TFtpServerKind::Vsftpd:
            command = VsftpdCommand(server->workDir_, server->root_, server->port_, options,
                                    server->certificate_);
            break;
        case TFtpServerKind::PureFtpd:
            command = PureFtpdCommand(server->workDir_, server->root_, server->port_, error);
            break;
        case TFtpServerKind::PyFtpdLib:
            command = PyFtpdLibCommand(server->root_, server->port_, options);
            break;
        }
        // Only PureFtpdCommand returns empty, and it has already set error.
        if (command.empty()) return nullptr;
        if (!fs::exists(command[0])) {
            error = FtpServerName(kind) + " is not installed at " + command[0] +
                    " (run scripts/setup.sh)";
            return nullptr;
        }
        // argv and logPath are built before the fork, so the child only calls setsid, open, dup2,
        // execv and _exit, which are safe there even when the test runs other threads.
        std::vector<char*> argv;
        for (auto& part : command) argv.push_back(part.data());
        argv.push_back(nullptr);
        std::string logPath = server->log_.string();
        pid_t pid = ::fork();
        // setsid gives the server a process group whose id is its pid, which lets kill(-pid_)
        // reach the whole group.
        if (pid == 0) {
            ::setsid();
            int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            int in = ::open("/dev/null", O_RDONLY);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            // stdin reads /dev/null; an execv failure ends the child with 127.
            if (in >= 0) ::dup2(in, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid < 0) {
            error = std::string("fork failed: ") + std::strerror(errno);
            return nullptr;
        }
        // Stored at once, so a server that never greets can still be stopped.
        server->pid_ = pid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool died = false;
        // Each round either reaps a child that exited, ending the wait, or returns the server as
        // soon as it greets; otherwise it sleeps 20 ms, for up to 10 s.
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                died = true;
                server->pid_ = -1;
                break;
            }
            if (Greets(server->port_)) return server;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Still running but silent: it is stopped, and the log tail goes into the error.
        if (!died) {
            server->Stop();
            error = FtpServerName(kind) + " did not greet within 10 s: " + server->LogTail();
            return nullptr;
        }
        // Died at once: most likely the port was taken in between; try another.
        error = FtpServerName(kind) + " exited at start: " + server->LogTail();
    }
    // Reached after three early exits; error holds the last one's log tail.
    return nullptr;
}

namespace {

// Dead (a zombie until somebody reaps it, or gone) means its sockets are closed.
void WaitUntilDead(const std::vector<pid_t>& processes) {
    (void)WaitUntil([&] {
        // Each process is read from /proc; a zombie ('Z') or one whose stat cannot be read counts
        // as dead, and any other state keeps the wait going, for up to 5 s.
        for (pid_t process : processes) {
            std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
            std::string text;
            std::getline(stat, text);
            const auto close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z')
                return false;
        }
        return true;
    }, std::chrono::seconds(5));
}

}  // namespace

// The destructor stops the server, so a test that drops it leaves no processes behind.
TFtpTestServer::~TFtpTestServer() { Stop(); }

// Descendants are gathered before any signal, since a session whose parent dies is reparented and
// could no longer be traced to pid_.
void TFtpTestServer::Signal(int signal) {
    if (pid_ <= 0) return;
    auto sessions = Descendants(pid_);
    ::kill(-pid_, signal);
    for (pid_t session : sessions) ::kill(session, signal);
}

// SIGTERM first, then up to 3 s for the main process to exit, then SIGKILL to the group and the
// sessions in any case, and a blocking reap; pid_ -1 makes later calls do nothing.
void TFtpTestServer::Stop() {
    if (pid_ <= 0) return;
    auto sessions = Descendants(pid_);
    Signal(SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(-pid_, SIGKILL);
    for (pid_t session : sessions) ::kill(session, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Immediate SIGKILL without the SIGTERM grace.
void TFtpTestServer::Kill() {
    if (pid_ <= 0) return;
    auto sessions = Descendants(pid_);
    ::kill(-pid_, SIGKILL);
    for (pid_t session : sessions) ::kill(session, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A session may hold an inherited copy of the listening socket: until it is gone the
    // kernel still completes new connections, which then reset instead of being refused.
    WaitUntilDead(sessions);
}

// Kills only the session processes and waits for them to die, leaving the listening server running
// for new connections.
void TFtpTestServer::KillSessions() {
    if (pid_ <= 0) return;
    auto sessions = Descendants(pid_);
    for (pid_t session : sessions) ::kill(session, SIGKILL);
    WaitUntilDead(sessions);
}

// Time-outs are in milliseconds: 5 s to connect, 10 s for reads and transfers.
TFtpSettings TFtpTestServer::ClientSettings() const {
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = port_;
    settings.User = user_;
    settings.Password = password_;
    settings.ConnectTimeoutMs = 5000;
    settings.ReadTimeoutMs = 10000;
    settings.TransferTimeoutMs = 10000;
    return settings;
}

// Joins the fork's output with each server's own log and the TLS log, keeping only the last 2000
// characters for error messages.
std::string TFtpTestServer::LogTail() const {
    std::string text;
    for (const auto& path :
         {log_, workDir_ / "proftpd.log", workDir_ / "vsftpd.log", workDir_ / "tls.log"})
        text += ReadFile(path);
    if (text.size() > 2000) text = text.substr(text.size() - 2000);
    return text;
}
