// Real FTP servers for tests and benchmarks: ProFTPD (with digests), vsftpd, pure-ftpd, pyftpdlib.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FtpClient.h"

enum class TFtpServerKind { ProFtpd, Vsftpd, PureFtpd, PyFtpdLib };

std::string FtpServerName(TFtpServerKind kind);

// Switches of the scripted pyftpdlib server (the others ignore them), and ProFTPD's rate.
struct TFtpServerOptions {
    int RateKiB = 0;  // ProFTPD: transfers limited to this many KiB/s (0: no limit)
    bool NoMlsd = false;
    bool NoEpsv = false;
    bool DosList = false;
    std::string Digests = "plain";  // off, plain ("250 HEX"), lower213, wrong
    // ProFTPD (mod_tls) and vsftpd: explicit TLS required for login and data, data connections
    // must resume the control session. The certificate is made at start (see Certificate()).
    bool Tls = false;
    // subjectAltName of that certificate.
    std::string CertificateNames = "IP:127.0.0.1,DNS:localhost";
    // ProFTPD only: downloads limited to this many KiB/s (0 = no limit).
    int RetrieveRateKiB = 0;
    // pyftpdlib: every line of a listing is sent twice (a server that lists a folder again).
    bool ListTwice = false;
    // pyftpdlib: a folder named "loop" is its parent again, so a folder "loop" makes every
    // folder below list one more (a link loop as servers that list links as folders show it).
    bool EndlessTree = false;
    // The port to listen on; 0 takes a free one (a fixed port brings a server back where a
    // client knew it).
    std::uint16_t Port = 0;
};

// One server on 127.0.0.1 and a free port, in its own process group, serving Root() as "/"
// to User()/Password(). Stops (the whole group and its sessions) when destroyed.
class TFtpTestServer {
public:
    // Starts and waits for the "220" greeting; nullptr with error set when it cannot start.
    static std::unique_ptr<TFtpTestServer> Start(TFtpServerKind kind,
                                                 const std::filesystem::path& workDir,
                                                 std::string& error,
                                                 const TFtpServerOptions& options = {});
    ~TFtpTestServer();

    // SIGTERM, then SIGKILL after a grace period; the server and all its sessions end.
    void Stop();
    // SIGKILL at once: the server dies in the middle of whatever it does.
    void Kill();
    // SIGKILL to every session, the listening server lives on (ProFTPD, vsftpd, pure-ftpd).
    void KillSessions();

    TFtpServerKind Kind() const { return kind_; }
    std::string Name() const { return FtpServerName(kind_); }
    std::uint16_t Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // Local folder of StartFolder(), writable by the server's session user.
    const std::filesystem::path& Root() const { return root_; }
    // Server folder to work in: "/" ("/pub" on vsftpd, whose login root must be read-only).
    const std::string& StartFolder() const { return startFolder_; }
    // Tail of the server's own log, for failure messages.
    std::string LogTail() const;
    // Client settings for this server: 127.0.0.1, its port and account, and time-outs a test
    // can afford to wait (connect 5 s, replies and transfers 10 s).
    TFtpSettings ClientSettings() const;
    // With TLS: the self-signed certificate (PEM) and its SHA-256 fingerprint as the openssl
    // tool prints it ("AB:CD:...").
    const std::filesystem::path& Certificate() const { return certificate_; }
    const std::string& CertificateFingerprint() const { return fingerprint_; }

private:
    TFtpTestServer() = default;
    void Signal(int signal);

    TFtpServerKind kind_ = TFtpServerKind::ProFtpd;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string user_, password_, startFolder_;
    std::filesystem::path workDir_, root_, log_, certificate_;
    std::string fingerprint_;
};

// Makes a self-signed certificate and key (PEM files) for names ("IP:...,DNS:..."); returns the
// SHA-256 fingerprint as openssl prints it, or empty with error set.
std::string MakeTestCertificate(const std::filesystem::path& certificate,
                                const std::filesystem::path& key, const std::string& names,
                                std::string& error);

// Where setup.sh unpacks vsftpd and pure-ftpd in this checkout.
std::filesystem::path FtpToolsDir();
