// A real SMTP server for tests (aiosmtpd under /usr/bin/python3) that captures each accepted
// message, with its envelope, into a folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// One captured message: decoded headers, text and attachments, and the envelope.
struct TCapturedMail {
    std::string Raw;  // bytes as received
    std::string From;  // envelope sender
    std::vector<std::string> Recipients;  // envelope recipients
    std::string Login;  // user name when the session authenticated
    bool Tls = false;   // the session switched to TLS
    std::string Subject;
    std::string Body;
    std::map<std::string, std::string> Headers;  // "to", "cc", "bcc", "date", "message-id"
    std::map<std::string, std::string> Attachments;  // name -> content
};

class TSmtpTestServer {
public:
    struct TOptions {
        std::string User;  // non-empty: AUTH required with this user and Password
        std::string Password;
        bool StartTls = false;  // offer STARTTLS with a self-signed certificate made now
    };

    // Starts the server in folder (made when missing) and waits until it accepts; fails the
    // current test (ADD_FAILURE) and leaves Port() 0 when it cannot.
    TSmtpTestServer(const std::filesystem::path& folder, const TOptions& options);
    ~TSmtpTestServer();
    TSmtpTestServer(const TSmtpTestServer&) = delete;
    TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;

    int Port() const { return port_; }
    // The self-signed certificate (its own CA) when StartTls is on.
    std::filesystem::path CertFile() const { return folder_ / "cert.pem"; }
    // Messages captured so far, in arrival order.
    std::vector<TCapturedMail> Mails() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path mailFolder_;
    int pid_ = -1;
    int port_ = 0;
};
