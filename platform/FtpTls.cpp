/*
 * Implements the per-session TLS client context and the fingerprint and error helpers. The
 * constructor builds an OpenSSL client context for TLS 1.2 or later that leaves judging the
 * certificate to the caller. It hands every new client session to NewSession, which stores it
 * under the number Register gave its connection. NextSession offers a stored ticket of the newest
 * connection, and Used drops a TLS 1.3 ticket once a handshake resumed it. ForgetSessions and the
 * destructor release every stored reference.
 */
#include "platform/FtpTls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <cstring>

TFtpTlsContext::TFtpTlsContext() {
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) {
        error_ = "Cannot set up TLS: " + TlsErrorText(SSL_ERROR_SSL);
        return;
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // Verification runs in every handshake and its outcome is judged after it, before anything
    // secret is sent: that way a refused certificate can still be reported by its fingerprint.
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    // A missing system trust store is not fatal here; the error queue is cleared so that the
    // failure does not show up later as the text of an unrelated TlsErrorText call.
    if (SSL_CTX_set_default_verify_paths(context_) != 1) ERR_clear_error();
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE |
                                   SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // With no internal store, sessions live only in tickets_, filled by the NewSession callback.
    SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_CLIENT |
                                                 SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // Lets the static NewSession callback find this object again from any connection's context.
    SSL_CTX_set_app_data(context_, this);
    SSL_CTX_sess_set_new_cb(context_, &TFtpTlsContext::NewSession);
}

TFtpTlsContext::~TFtpTlsContext() {
    ForgetSessions();
    if (context_) SSL_CTX_free(context_);
}

void TFtpTlsContext::CapAtTls12() {
    if (context_) SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    capped_ = true;
}

void TFtpTlsContext::Register(SSL* ssl) {
    // Numbers start at 1 and are stored as a pointer-sized integer that NewSession reads back.
    SSL_set_app_data(ssl, reinterpret_cast<void*>(++connections_));
}

void TFtpTlsContext::ForgetSessions() {
    for (auto& ticket : tickets_) SSL_SESSION_free(ticket.Session);
    tickets_.clear();
}

SSL_SESSION* TFtpTlsContext::NextSession() const {
    const TTicket* best = nullptr;
    // Strict ">" keeps the earliest ticket among equal connection numbers, because tickets are
    // appended in arrival order: for (1,A),(2,B),(2,C) the result is B.
    for (const auto& ticket : tickets_)
        if (!best || ticket.Connection > best->Connection) best = &ticket;
    return best ? best->Session : nullptr;
}

void TFtpTlsContext::Used(SSL* ssl, SSL_SESSION* session) {
    // Only a resumed TLS 1.3 handshake uses up its ticket; a TLS 1.2 session stays stored so that
    // later data connections can resume it again.
    if (!session || SSL_session_reused(ssl) != 1 || SSL_version(ssl) < TLS1_3_VERSION) return;
    for (auto ticket = tickets_.begin(); ticket != tickets_.end(); ++ticket) {
        if (ticket->Session != session) continue;
        SSL_SESSION_free(ticket->Session);
        tickets_.erase(ticket);
        return;
    }
}

int TFtpTlsContext::NewSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<TFtpTlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (!self) return 0;
    constexpr size_t kMaxTickets = 16;
    // At most 16 tickets are kept; the 17th evicts the oldest one at the front.
    if (self->tickets_.size() >= kMaxTickets) {
        SSL_SESSION_free(self->tickets_.front().Session);
        self->tickets_.erase(self->tickets_.begin());
    }
    const long connection = reinterpret_cast<long>(SSL_get_app_data(ssl));
    self->tickets_.push_back({connection, session});
    return 1;  // the reference is ours now
}

std::string CertificateFingerprint(X509* certificate) {
    if (!certificate) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest yields empty, just like a missing certificate.
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) text += ':';
        // High nibble first, then the low one, so byte 0xAB becomes "AB"; 32 SHA-256 bytes give 95
        // characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string NormalizeFingerprint(std::string_view text) {
    std::string hex;
    for (char c : text) {
        if (c == ':' || c == ' ' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Accepts lower-case and mixed separators, so "ab:cd ..." and "AB-CD..." both normalize; 64
    // digits are the 32 bytes of a SHA-256 digest.
    return hex.size() == 64 ? hex : std::string();
}

std::string TlsErrorText(int sslError) {
    // errno is saved before any OpenSSL call can change it, so the SYSCALL case reports the
    // original error.
    const int savedErrno = errno;
    unsigned long code = ERR_get_error();
    std::string text;
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = buffer;
        // Only the oldest queued error is reported; the rest are cleared so that they do not leak
        // into the next report.
        ERR_clear_error();
    } else if (sslError == SSL_ERROR_SYSCALL) {
        text = savedErrno != 0 ? std::strerror(savedErrno) : "connection closed";
    } else {
        text = "TLS error " + std::to_string(sslError);
    }
    return text;
}
