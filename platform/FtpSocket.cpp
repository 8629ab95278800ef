/*
 * Wraps one non-blocking TCP socket, optionally with an OpenSSL session on top, for FTP control
 * and data connections. Connect, or Listen followed by Accept, opens the descriptor held in fd_.
 * StartTls may then attach ssl_, after which Read, WriteAll, SendFile, Readable and PeerClosed
 * take the TLS path instead of the plain one. Every wait for socket readiness goes through Wait,
 * which polls in slices and checks the shared stop_ flag, so a caller can cancel any of them; an
 * accepted data socket takes the same flag. Close frees the TLS session before the descriptor and
 * runs from the destructor and before each new Connect or Listen.
 */
#include "platform/FtpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/FtpTls.h"

namespace {

// A peer that closes during sendfile would otherwise kill the process with SIGPIPE.
void IgnoreSigPipe() {
    // Runs once per process, and changes SIGPIPE only while it still has its default action, so a
    // handler the program installed stays in place.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current{};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
    });
}

bool SetNonBlocking(int fd) {
    // Returns false if either fcntl call fails; the callers here ignore the result.
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string AddressText(const sockaddr_storage& address) {
    // The zeroed buffer makes the result empty for families other than IPv4 and IPv6, or when
    // inet_ntop fails.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                  sizeof text);
    return text;
}

bool IsAnyAddress(std::string_view address) {
    // The empty string and these three spellings all select the wildcard address.
    return address.empty() || address == "0.0.0.0" || address == "0" || address == "::";
}

// Fills address for a numeric IP of the given family (port in host order).
bool NumericAddress(std::string_view ip, std::uint16_t port, int family, sockaddr_storage& out,
                    socklen_t& length) {
    // The family comes from the caller: an IPv4 text asked for as AF_INET6 fails inet_pton and
    // returns false.
    out = {};
    std::string text(ip);
    if (family == AF_INET6) {
        auto& address6 = reinterpret_cast<sockaddr_in6&>(out);
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(port);
        if (IsAnyAddress(ip)) address6.sin6_addr = in6addr_any;
        else if (inet_pton(AF_INET6, text.c_str(), &address6.sin6_addr) != 1) return false;
        length = sizeof address6;
        return true;
    }
    auto& address4 = reinterpret_cast<sockaddr_in&>(out);
    address4.sin_family = AF_INET;
    address4.sin_port = htons(port);
    if (IsAnyAddress(ip)) address4.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, text.c_str(), &address4.sin_addr) != 1) return false;
    length = sizeof address4;
    return true;
}

}  // namespace

std::string TSocketStatus::Message() const {
    // No error gives an empty message, and a stored Text overrides the text derived from the code;
    // kHostNotFound stands in for resolver errors, which are not errno values.
    if (Error == 0) return {};
    if (!Text.empty()) return Text;
    if (Error == ETIMEDOUT) return "Timed out";
    if (Error == ECANCELED) return "Stopped";
    if (Error == kHostNotFound) return "Host not found";
    return std::strerror(Error);
}

TFtpSocket::~TFtpSocket() { Close(); }

void TFtpSocket::Close() {
    // The SSL object is freed before the descriptor it reads from is closed.
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    fd_.Reset();
}

TSocketStatus TFtpSocket::WaitTls(int result, int timeoutMs) const {
    // Want-read and want-write become a Wait in that direction and return Ok so the caller
    // retries, as does EINTR during a system call; any other error becomes EPROTO with text
    // starting "TLS: ".
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ) return Wait(POLLIN, timeoutMs);
    if (error == SSL_ERROR_WANT_WRITE) return Wait(POLLOUT, timeoutMs);
    if (error == SSL_ERROR_SYSCALL && errno == EINTR) return {};
    return {EPROTO, "TLS: " + TlsErrorText(error)};
}

TSocketStatus TFtpSocket::StartTls(TFtpTlsContext& context, std::string_view host,
                                   ssl_session_st* resume, int timeoutMs) {
    // Needs a ready context and no session yet; fd_ must already be connected.
    if (!context.Get()) return {EPROTO, context.Error()};
    if (ssl_) return {EPROTO, "TLS is already on"};
    ssl_ = SSL_new(context.Get());
    if (!ssl_ || SSL_set_fd(ssl_, fd_.Get()) != 1)
        return {EPROTO, "TLS: " + TlsErrorText(SSL_ERROR_SSL)};
    const std::string name(host);
    // An in6_addr is large enough for the binary form of either family, so one buffer serves both
    // checks.
    in6_addr ignored{};
    const bool numeric = inet_pton(AF_INET, name.c_str(), &ignored) == 1 ||
                         inet_pton(AF_INET6, name.c_str(), &ignored) == 1;
    // An IP literal is checked against the certificate's IP entries and sends no SNI, which
    // carries only names; a host name gets SNI and name verification.
    if (numeric) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, name.c_str());
        SSL_set1_host(ssl_, name.c_str());
    }
    // Offers an earlier session for resumption; TlsResumed reports afterwards whether the server
    // took it.
    if (resume) SSL_set_session(ssl_, resume);
    context.Register(ssl_);
    // Empties the thread's error queue so SSL_get_error sees only this handshake's errors.
    ERR_clear_error();
    // Each want-read or want-write waits up to timeoutMs anew, so the whole handshake can take
    // longer than timeoutMs.
    for (;;) {
        const int result = SSL_connect(ssl_);
        if (result == 1) {
            context.Used(ssl_, resume);
            return {};
        }
        if (auto status = WaitTls(result, timeoutMs); !status.Ok()) {
            if (status.Error == ETIMEDOUT) status.Text = "TLS handshake timed out";
            else status.Text = "TLS handshake failed: " + status.Text.substr(5);
            return status;
        }
    }
}

// 0 without TLS, otherwise OpenSSL's constant for the negotiated protocol version.
int TFtpSocket::TlsVersion() const { return ssl_ ? SSL_version(ssl_) : 0; }

bool TFtpSocket::TlsResumed() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

std::string TFtpSocket::TlsPeerFingerprint() const {
    if (!ssl_) return {};
    // The get1 call adds a reference, which X509_free releases after the fingerprint is taken.
    X509* certificate = SSL_get1_peer_certificate(ssl_);
    std::string text = CertificateFingerprint(certificate);
    X509_free(certificate);
    return text;
}

std::string TFtpSocket::TlsVerifyProblem() const {
    if (!ssl_) return "no TLS";
    // The result of certificate chain verification; empty text means it passed.
    const long result = SSL_get_verify_result(ssl_);
    if (result == X509_V_OK) return {};
    return X509_verify_cert_error_string(result);
}

TSocketStatus TFtpSocket::ShutdownTls(int timeoutMs) {
    // Without TLS, or once close_notify has been sent, nothing is done, so repeated calls return
    // at once.
    if (!ssl_ || (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN)) return {};
    char buffer[4096];
    // Records already here (a session ticket sent after the handshake) are taken in first.
    for (int rounds = 0; rounds < 64 && !(SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN);
         ++rounds) {
        ERR_clear_error();
        size_t received = 0;
        // Data read here is discarded. The loop stops at the first failed read, including a
        // non-blocking read with nothing there, or after 64 records.
        if (SSL_read_ex(ssl_, buffer, sizeof buffer, &received) != 1) break;
    }
    ERR_clear_error();
    // Bounded at 4096 rounds; running out still reports success.
    for (int rounds = 0; rounds < 4096; ++rounds) {
        const int result = SSL_shutdown(ssl_);
        if (result == 1) return {};  // both sides said close_notify
        if (result == 0) {
            ::shutdown(fd_.Get(), SHUT_WR);
            continue;  // ours is out; the next call reads the peer's
        }
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // Waits in the direction OpenSSL asks for and retries; a time-out or stop from Wait is
            // returned.
            if (auto status = Wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeoutMs);
                !status.Ok())
                return status;
            continue;
        }
        // The peer closed without close_notify: everything we sent is out all the same.
        ERR_clear_error();
        return {};
    }
    return {};
}

TSocketStatus TFtpSocket::Wait(short events, int timeoutMs) const {
    // Waits in slices so that a stop request ends even a wait without a time-out.
    constexpr int kSliceMs = 200;
    pollfd entry{fd_.Get(), events, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stop_ && stop_->load()) return {ECANCELED};
        int slice = kSliceMs;
        // A timeoutMs of zero or less means no deadline, only 200 ms slices until ready or
        // stopped. With 500 the slices run 200, 200 and about 100 ms, and then ETIMEDOUT is
        // returned.
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return {ETIMEDOUT};
            slice = static_cast<int>(std::min<long long>(left, kSliceMs));
        }
        int ready = ::poll(&entry, 1, slice);
        // Readiness includes POLLERR and POLLHUP, which count as ready here; the next I/O call
        // reports the error.
        if (ready > 0) return {};
        // EINTR just starts the next slice.
        if (ready < 0 && errno != EINTR) return {errno};
    }
}

TSocketStatus TFtpSocket::Connect(std::string_view host, std::uint16_t port,
                                  std::string_view bindIp, std::uint16_t bindPort,
                                  int timeoutMs) {
    IgnoreSigPipe();
    // Drops any earlier connection before the new one is made.
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string hostText(host), portText = std::to_string(port);
    if (int error = getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &found); error != 0)
        return {error == EAI_SYSTEM ? errno : TSocketStatus::kHostNotFound};
    // Returned as-is when the resolver gives no entries; otherwise it holds the last entry's
    // failure.
    TSocketStatus status{EHOSTUNREACH};
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        fd_.Reset(
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
        if (!fd_) {
            status = {errno};
            continue;
        }
        // Non-blocking, so connect and all I/O can be bounded by Wait.
        SetNonBlocking(fd_.Get());
        int one = 1;
        // TCP_NODELAY sends short command lines without Nagle's delay.
        setsockopt(fd_.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!IsAnyAddress(bindIp) || bindPort != 0) {
            sockaddr_storage local{};
            socklen_t length = 0;
            // SO_REUSEADDR lets a fixed local port be bound again while an earlier connection on
            // it is still in TIME_WAIT.
            setsockopt(fd_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // The bind address is parsed in this entry's family; a mismatch gives EADDRNOTAVAIL
            // and the next entry is tried.
            if (!NumericAddress(bindIp, bindPort, entry->ai_family, local, length)) {
                status = {EADDRNOTAVAIL};
                Close();
                continue;
            }
            if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&local), length) != 0) {
                status = {errno};
                Close();
                continue;
            }
        }
        // A non-blocking connect reports EINPROGRESS; completion shows as POLLOUT, and the real
        // outcome is read from SO_ERROR.
        if (::connect(fd_.Get(), entry->ai_addr, entry->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                status = {errno};
                Close();
                continue;
            }
            status = Wait(POLLOUT, timeoutMs);
            if (status.Ok()) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
                status = {error};
            }
            if (!status.Ok()) {
                Close();
                continue;
            }
        }
        // The first entry that connects is kept.
        status = {};
        break;
    }
    freeaddrinfo(found);
    return status;
}

TSocketStatus TFtpSocket::Listen(std::string_view address) {
    IgnoreSigPipe();
    Close();
    // A colon in the address selects IPv6, otherwise IPv4.
    int family = address.find(':') != std::string_view::npos ? AF_INET6 : AF_INET;
    sockaddr_storage local{};
    socklen_t length = 0;
    // Port 0 lets the kernel pick a free port, which LocalPort reads back.
    if (!NumericAddress(address, 0, family, local, length)) return {EADDRNOTAVAIL};
    fd_.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_) return {errno};
    SetNonBlocking(fd_.Get());
    // A backlog of one, since one data connection is expected.
    if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        ::listen(fd_.Get(), 1) != 0) {
        TSocketStatus status{errno};
        Close();
        return status;
    }
    return {};
}

TSocketStatus TFtpSocket::Accept(TFtpSocket& data, int timeoutMs, std::string_view peer) {
    // The deadline is fixed once, so refused connections do not extend the total wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string refused;
    for (;;) {
        int left = 0;
        if (timeoutMs > 0) {
            left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now())
                                        .count());
            // Clamped to 1 ms because 0 would mean no deadline in Wait; with nothing left,
            // Wait(POLLIN, 1) runs out and returns ETIMEDOUT.
            if (left <= 0) left = 1;
        }
        auto status = Wait(POLLIN, left);
        if (!status.Ok()) {
            // Names the last refused address, since a plain time-out would hide why no connection
            // was taken.
            if (status.Error == ETIMEDOUT && !refused.empty())
                status.Text = "Timed out; refused a data connection from " + refused +
                              ", which is not the server's address";
            return status;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // SOCK_NONBLOCK makes the data socket non-blocking like the others.
        int fd = ::accept4(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // These errors are transient, so the loop waits again.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            return {errno};
        }
        std::string from = AddressText(address);
        // A dual-stack listener reports IPv4 peers in mapped form; stripping "::ffff:" gives
        // dotted text that compares with peer.
        if (from.starts_with("::ffff:") && from.find('.') != std::string::npos) from.erase(0, 7);
        // Anyone who can reach our port could otherwise feed a download or take an upload.
        if (!peer.empty() && from != peer) {
            ::close(fd);
            refused = from;
            continue;
        }
        data.fd_.Reset(fd);
        // The data socket shares the stop flag, so one stop request cancels both sockets.
        data.stop_ = stop_;
        return {};
    }
}

TSocketStatus TFtpSocket::Read(char* buffer, size_t size, size_t& received, int timeoutMs) {
    // An Ok status with received of 0 means the stream has ended.
    received = 0;
    while (ssl_) {
        ERR_clear_error();
        // Folds the _ex result into 1 or 0, the form SSL_get_error expects.
        const int result = SSL_read_ex(ssl_, buffer, size, &received) == 1 ? 1 : 0;
        if (result == 1) return {};
        // close_notify: the peer ended the stream properly. A close without it stays an error,
        // as the stream may have been cut short.
        if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) return {};
        if (auto status = WaitTls(result, timeoutMs); !status.Ok()) return status;
    }
    for (;;) {
        // A count of 0 from recv is the peer's orderly close and comes back as Ok with nothing
        // received.
        ssize_t count = ::recv(fd_.Get(), buffer, size, 0);
        if (count >= 0) {
            received = static_cast<size_t>(count);
            return {};
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {errno};
        if (auto status = Wait(POLLIN, timeoutMs); !status.Ok()) return status;
    }
}

TSocketStatus TFtpSocket::WriteAll(std::string_view bytes, int timeoutMs) {
    // Returns only when every byte is written or an error occurs.
    while (ssl_ && !bytes.empty()) {
        ERR_clear_error();
        size_t written = 0;
        if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        // Passing 0 tells SSL_get_error the write failed, so it names what to wait for.
        if (auto status = WaitTls(0, timeoutMs); !status.Ok()) return status;
    }
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on this call.
        ssize_t count = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count > 0) {
            bytes.remove_prefix(static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return {errno};
        // A would-block error, or a send of 0 bytes, waits for the socket to become writable.
        if (auto status = Wait(POLLOUT, timeoutMs); !status.Ok()) return status;
    }
    return {};
}

TSocketStatus TFtpSocket::SendFile(int fileFd, std::int64_t count, int timeoutMs) {
    if (ssl_) {
        // TLS encrypts in user space: the file goes through a buffer.
        std::vector<char> buffer(static_cast<size_t>(std::min<std::int64_t>(count, 256 * 1024)));
        while (count > 0) {
            const size_t want = static_cast<size_t>(
                std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
            ssize_t got = ::read(fileFd, buffer.data(), want);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return {errno};
            if (got == 0) return {EIO};  // the file is shorter than it was
            auto status = WriteAll(std::string_view(buffer.data(), static_cast<size_t>(got)),
                                   timeoutMs);
            if (!status.Ok()) return status;
            count -= got;
        }
        return {};
    }
    while (count > 0) {
        // A null offset makes sendfile read from and advance the file's own offset, as read does
        // in the TLS branch.
        ssize_t sent = ::sendfile(fd_.Get(), fileFd, nullptr, static_cast<size_t>(count));
        if (sent > 0) {
            count -= sent;
            continue;
        }
        if (sent == 0) return {EIO};  // the file is shorter than it was
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {errno};
        if (auto status = Wait(POLLOUT, timeoutMs); !status.Ok()) return status;
    }
    return {};
}

bool TFtpSocket::Readable() const {
    if (!fd_) return false;
    // SSL_pending counts bytes already decrypted inside OpenSSL, which poll cannot see.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    pollfd entry{fd_.Get(), POLLIN, 0};
    // A zero time-out makes this a check that never blocks.
    return ::poll(&entry, 1, 0) > 0;
}

bool TFtpSocket::PeerClosed() const {
    // Without a socket the peer counts as closed.
    if (!fd_) return true;
    pollfd entry{fd_.Get(), POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    // An error or hang-up means closed without reading anything.
    if (entry.revents & (POLLERR | POLLHUP)) return true;
    char byte;
    if (ssl_) {
        // Bytes waiting may be a session ticket or application data (still open), or a
        // close_notify or an error (closed).
        ERR_clear_error();
        size_t peeked = 0;
        if (SSL_peek_ex(ssl_, &byte, 1, &peeked) == 1) return false;
        // Passing 0 marks the peek as failed so SSL_get_error classifies it.
        const int error = SSL_get_error(ssl_, 0);
        ERR_clear_error();
        return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
    }
    ssize_t count = ::recv(fd_.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A peek of 0 bytes is an orderly close; would-block and EINTR mean the connection is still
    // open.
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

std::string TFtpSocket::LocalAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!fd_ || getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    std::string text = AddressText(address);
    // A mapped IPv4 address on a dual-stack socket is reported in dotted form.
    if (text.starts_with("::ffff:") && text.find('.') != std::string::npos) text.erase(0, 7);
    return text;
}

std::uint16_t TFtpSocket::LocalPort() const {
    // The port is returned in host byte order; 0 when there is no socket or getsockname fails.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!fd_ || getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

std::string TFtpSocket::PeerAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!fd_ || getpeername(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    std::string text = AddressText(address);
    if (text.starts_with("::ffff:") && text.find('.') != std::string::npos) text.erase(0, 7);
    return text;
}

// Uses the stripped address text, so a dual-stack socket carrying IPv4 counts as IPv4.
bool TFtpSocket::IsIpv6() const { return LocalAddress().find(':') != std::string::npos; }
