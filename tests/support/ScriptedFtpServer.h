// An FTP server in the test process that can lie: about sizes, about the end of a download,
// stall a transfer, never read an upload, send an endless greeting, or open active data
// connections from another address. One flat folder of files kept in memory; one session at
// a time; 127.0.0.1 only. Stops (and joins its thread) when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FtpClient.h"
#include "platform/UniqueFd.h"

struct TScriptedFtpScenario {
    // Features listed in FEAT (MLST is always offered: listings are MLSD).
    bool OfferSize = true;
    bool OfferMdtm = true;
    bool OfferXsha1 = false;  // XSHA1 "name" [start end], answered "250 HEX"
    // RETR sends only this many bytes, then closes the data connection and says "226".
    std::int64_t RetrSendBytes = -1;
    // The "(N bytes)" of RETR's 150: left out, the true size, or this lie.
    bool AnnounceSize = true;
    std::int64_t AnnouncedSize = -1;
    // SIZE answers this instead of the true size.
    std::int64_t SizeReply = -1;
    // RETR: 150, the data connection opens, then nothing until the client gives up.
    bool StallRetr = false;
    // STOR/APPE: 150, the data connection opens and is never read.
    bool StallStore = false;
    // The greeting is a multi-line 220 of about this many bytes.
    std::size_t GreetingBytes = 0;
    // Local address of active-mode data connections ("127.0.0.2" for a stranger).
    std::string ActiveFrom;
    // STOR/APPE keep the received bytes with the last one changed (a faulty disk, a bad NAT).
    bool CorruptStore = false;
    // Called on the server's thread: before each command is answered, and when a RETR has sent
    // its bytes (before "226"). Both may change the files.
    std::function<void(const std::string& command)> BeforeReply;
    std::function<void(const std::string& name)> AfterRetr;
};

class TScriptedFtpServer {
  public:
    explicit TScriptedFtpServer(TScriptedFtpScenario scenario = {});
    ~TScriptedFtpServer();
    TScriptedFtpServer(const TScriptedFtpServer&) = delete;
    TScriptedFtpServer& operator=(const TScriptedFtpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Client settings for this server: passive, time-outs of a few seconds.
    TFtpSettings ClientSettings() const;

    void PutFile(const std::string& name, std::string content, std::time_t modTime = 0);
    std::optional<std::string> File(const std::string& name) const;
    // Every command received so far, as sent ("DELE a.txt").
    std::vector<std::string> Commands() const;
    bool Received(const std::string& commandStart) const;
    // Sessions that have begun.
    int Sessions() const { return sessions_; }

  private:
    struct TFile {
        std::string Content;
        std::time_t ModTime = 0;
    };
    struct TSession;

    void Serve();
    void RunSession(int control);
    bool Handle(TSession& session, const std::string& line);
    bool OpenData(TSession& session, TUniqueFd& data);
    void Retrieve(TSession& session, const std::string& name);
    void Store(TSession& session, const std::string& name, bool append);
    // Waits until the client sends a command or closes, or the server stops.
    void WaitForClient(int control) const;

    TScriptedFtpScenario scenario_;
    TUniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> sessions_{0};
    mutable std::mutex mutex_;
    std::map<std::string, TFile> files_;
    std::vector<std::string> commands_;
    std::thread thread_;
};
