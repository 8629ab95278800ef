// An FTP client session: control connection, login, commands, listings and file transfers.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FtpListParser.h"
#include "platform/FtpReply.h"

class TFtpSocket;
class TFtpTlsContext;

// How a session connects. Set before Connect(); buffer sizes may change between transfers.
struct TFtpSettings {
    std::string Host;
    std::uint16_t Port = 21;
    std::string User;
    std::string Password;
    std::string BoundIp = "0.0.0.0";  // local address of the control and active data connections
    std::uint16_t BoundPort = 0;      // local port of the control connection; 0 = any
    int ConnectTimeoutMs = 60000;
    int ReadTimeoutMs = 60000;        // waiting for a control reply
    // Waiting for a byte to move on a data connection; 0 = ReadTimeoutMs (a stalled transfer
    // always ends).
    int TransferTimeoutMs = 0;
    bool Passive = true;              // PASV; false = active (PORT / EPRT)
    bool FastPath = false;            // EPSV instead of PASV (and EPRT when active)
    int RecvBufferSize = 32768;       // read block of a download, bytes
    int SendBufferSize = 32768;       // write block of an upload, bytes
    bool SyncDownloads = true;        // a finished download is on disk before Get returns
    // Explicit TLS (AUTH TLS, PBSZ 0, PROT P) before the login, every data connection protected
    // and resuming the control connection's session. Never falls back to plain text.
    bool Tls = false;
    // SHA-256 fingerprint of the one certificate to trust (hex, ":" allowed) instead of the
    // system's trust store and host name check; for self-signed servers.
    std::string TlsFingerprint;
};

enum class TFtpError {
    None,
    Reply,      // the server answered with a negative or unexpected reply
    Network,    // could not connect, or a socket error on a data connection
    Timeout,    // a connect, read or transfer time-out passed
    Lost,       // the control connection is gone: reconnect to go on
    Local,      // a local file could not be read or written, or a name is unsafe
    Cancelled,  // Cancel() was called
    Tls,        // TLS was refused or failed, or the server's certificate is not trusted
    Incomplete, // the server said done, but the sizes say a part is missing or the file changed
};

// Outcome of every session operation: nothing is thrown.
struct [[nodiscard]] TFtpResult {
    TFtpError Error = TFtpError::None;
    int Code = 0;          // last reply code, 0 when there was none
    std::string Message;   // reply text or system error, empty on success

    bool Ok() const { return Error == TFtpError::None; }
    explicit operator bool() const { return Ok(); }
};

enum class TFtpWorkMode { Read, Write };

// Called from within the session's operations, on the thread that runs them.
struct TFtpCallbacks {
    std::function<void(TFtpWorkMode mode, std::int64_t expected)> WorkBegin;
    std::function<void(TFtpWorkMode mode, std::int64_t done)> Work;  // bytes so far
    std::function<void(TFtpWorkMode mode)> WorkEnd;
    std::function<void(std::string_view status)> Status;
};

// One FTP session. Not thread-safe: one thread runs it; only Cancel() may come from others.
// Names are sent as given, never quoted; names with CR, LF or NUL are refused (Local).
class TFtpClient {
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    TFtpSettings& Settings() { return settings_; }
    const TFtpSettings& Settings() const { return settings_; }
    void SetCallbacks(TFtpCallbacks callbacks) { callbacks_ = std::move(callbacks); }

    // Connects, reads the greeting, logs in, reads FEAT, switches to UTF-8 names when offered and
    // to binary type. A connected session is closed first.
    TFtpResult Connect();
    // True while the control connection is open and the server has not closed it.
    bool Connected();
    // Sends QUIT and closes (the close happens even when QUIT fails).
    TFtpResult Quit();
    // Closes without a word to the server.
    void Disconnect();

    // Any command; the result is Ok whatever the code, unless no reply came.
    TFtpResult SendCommand(std::string_view command, TFtpReply& reply);
    // Feature lines of this connection's FEAT reply, and whether one starts with the name
    // (case-insensitive word match: "MLST" matches "MLST type*;size*;").
    const std::vector<std::string>& Features() const { return features_; }
    bool SupportsExtension(std::string_view name) const;

    TFtpResult PrintWorkingDir(std::string& folder);
    TFtpResult ChangeDir(std::string_view folder);
    TFtpResult MakeDir(std::string_view folder);
    TFtpResult RemoveDir(std::string_view folder);
    // Size via SIZE in binary type; Code keeps the reply (213 when known).
    TFtpResult Size(std::string_view name, std::int64_t& size);
    TFtpResult ModTime(std::string_view name, std::time_t& modTime);
    TFtpResult Delete(std::string_view name);
    TFtpResult Rename(std::string_view from, std::string_view to);
    // True when "REST 1" gets 350 ("REST 0" resets it).
    bool CanResume();

    // Detailed listing of the current folder (MLSD when offered, LIST otherwise), without "."
    // and "..". The pattern (shell wildcards, case-insensitive) is applied here, not sent.
    TFtpResult List(std::vector<TFtpListItem>& items, std::string_view pattern = {});
    // Downloads into localPath, replacing it; with resume and an existing local file the
    // download continues at its end (REST), falling back to a full download when refused.
    // Incomplete when the local file does not end up with expectedSize bytes (when >= 0) or
    // with the size the server announced in its 150 reply.
    TFtpResult Get(std::string_view remote, const std::string& localPath, bool resume = false,
                   std::int64_t expectedSize = -1);
    // Uploads localPath (STOR, or APPE with append). Where the server offers SIZE the remote
    // size is checked afterwards (Incomplete unless it is the local size, or for an append the
    // size before plus the local size). appendedAt gets the remote size before an append
    // (0 for a new file, -1 when unknown).
    TFtpResult Put(const std::string& localPath, std::string_view remote, bool append = false,
                   std::int64_t* appendedAt = nullptr);
    // Sends ABOR and reads its replies (a failed transfer has already been aborted inside).
    TFtpResult Abort();
    // From any thread: the running transfer stops with Cancelled at its next block.
    void Cancel() { cancel_ = true; }
    // A flag owned by the caller (a worker's stop request): once it is true, every wait on the
    // server ends within a fraction of a second with Cancelled and the connection is dropped.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    // Local address of the control connection (after Connect), for tests and traces.
    std::string LocalAddress() const;
    // SHA-256 fingerprint of the server's certificate seen by the last TLS connect (also when
    // it was refused), to show and store; empty without TLS.
    const std::string& ServerFingerprint() const { return serverFingerprint_; }
    // Whether the last data connection resumed the control connection's TLS session.
    bool LastDataResumed() const { return lastDataResumed_; }

private:
    TFtpResult Fail(TFtpError error, std::string message, int code = 0);
    TFtpResult ReadReply(TFtpReply& reply, int timeoutMs);
    TFtpResult Command(std::string_view command, TFtpReply& reply);
    TFtpResult Expect(std::string_view command, int expectedClass, TFtpReply* replyOut = nullptr);
    TFtpResult OpenData(std::unique_ptr<TFtpSocket>& data, std::unique_ptr<TFtpSocket>& listener);
    // restart: offset for REST, set to 0 when the server refuses it.
    TFtpResult StartTransfer(std::string_view command, std::unique_ptr<TFtpSocket>& data,
                             TFtpReply& start, std::int64_t* restart = nullptr);
    // streamComplete: all data went through, so a failure is ours alone and needs no ABOR.
    TFtpResult FinishTransfer(TFtpResult transferResult, std::unique_ptr<TFtpSocket>& data,
                              bool streamComplete);
    TFtpResult DrainStaleReplies();
    TFtpResult SecureControl();
    TFtpResult SecureData(TFtpSocket& data);
    TFtpResult RenewTlsSession();
    TFtpResult ReceiveToText(std::string_view command, std::string& text);
    void Status(std::string_view text) const;
    // Idle limit of a data connection.
    int DataTimeoutMs() const;
    std::unique_ptr<TFtpSocket> NewSocket() const;

    TFtpSettings settings_;
    TFtpCallbacks callbacks_;
    std::unique_ptr<TFtpSocket> control_;
    TFtpReplyParser parser_;
    std::vector<std::string> features_;
    std::atomic<bool> cancel_{false};
    const std::atomic<bool>* stop_ = nullptr;
    std::unique_ptr<TFtpTlsContext> tls_;
    std::string serverFingerprint_;
    bool lastDataResumed_ = false;
};
