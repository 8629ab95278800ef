// TCP sockets for the FTP client: connect, listen and accept, reads and writes with time-outs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

struct ssl_st;
struct ssl_session_st;
class TFtpTlsContext;

// Outcome of a socket call: 0 ok, or an errno value (ETIMEDOUT for time-outs; ECONNRESET when
// the peer closed while we still expected to write; ECANCELED after a stop request).
struct [[nodiscard]] TSocketStatus {
    static constexpr int kHostNotFound = -1;
    int Error = 0;
    std::string Text;  // what went wrong in TLS (Error is then EPROTO)
    bool Ok() const { return Error == 0; }
    std::string Message() const;
};

// One socket, closed when destroyed. Blocking calls wait at most their time-out (ms, 0 = none).
// After StartTls every read and write goes through TLS.
class TFtpSocket {
public:
    TFtpSocket() = default;
    ~TFtpSocket();
    TFtpSocket(const TFtpSocket&) = delete;
    TFtpSocket& operator=(const TFtpSocket&) = delete;

    // Resolves host and connects, bound first to bindIp:bindPort when given ("0.0.0.0"/"" = any).
    TSocketStatus Connect(std::string_view host, std::uint16_t port, std::string_view bindIp,
                          std::uint16_t bindPort, int timeoutMs);
    // Listens on address:0 (an ephemeral port) for one active-mode data connection.
    TSocketStatus Listen(std::string_view address);
    // Waits for the one connection of a listener and takes it over into data. With peer given,
    // connections from any other address are closed and the wait goes on.
    TSocketStatus Accept(TFtpSocket& data, int timeoutMs, std::string_view peer = {});
    // Every wait of this socket ends with ECANCELED soon after *stop becomes true (null: never).
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    // Reads up to size bytes; received = 0 means the peer closed.
    TSocketStatus Read(char* buffer, size_t size, size_t& received, int timeoutMs);
    TSocketStatus WriteAll(std::string_view bytes, int timeoutMs);
    // Sends count bytes of a file from its current offset (zero-copy without TLS).
    TSocketStatus SendFile(int fileFd, std::int64_t count, int timeoutMs);

    // TLS client handshake on the open connection, offering resume (may be null) for
    // resumption. host is checked against the certificate (see TlsVerifyProblem).
    TSocketStatus StartTls(TFtpTlsContext& context, std::string_view host, ssl_session_st* resume,
                           int timeoutMs);
    bool IsTls() const { return ssl_ != nullptr; }
    bool TlsResumed() const;
    // The negotiated TLS version (TLS1_2_VERSION, TLS1_3_VERSION), 0 without TLS.
    int TlsVersion() const;
    // SHA-256 fingerprint of the peer's certificate ("AB:CD:..."), empty without one.
    std::string TlsPeerFingerprint() const;
    // Empty when the certificate chain is trusted by the system store and names the host;
    // else the reason.
    std::string TlsVerifyProblem() const;
    // Ends TLS cleanly: close_notify, then reads until the peer closes (bounded by timeoutMs),
    // so that an upload's last bytes are not lost to a reset and a late session ticket counts.
    TSocketStatus ShutdownTls(int timeoutMs);
    // True when bytes (or the peer's close) are waiting to be read (checked without blocking).
    bool Readable() const;
    // True when the peer has closed or reset the connection (checked without blocking).
    bool PeerClosed() const;
    void Close();

    bool IsOpen() const { return fd_.IsOpen(); }
    std::string LocalAddress() const;
    std::uint16_t LocalPort() const;
    std::string PeerAddress() const;
    bool IsIpv6() const;

private:
    TSocketStatus Wait(short events, int timeoutMs) const;
    // Waits as the last TLS call asked, or returns its failure.
    TSocketStatus WaitTls(int result, int timeoutMs) const;
    TUniqueFd fd_;
    ssl_st* ssl_ = nullptr;
    const std::atomic<bool>* stop_ = nullptr;
};
