// TLS for FTP sessions (explicit FTPS): the client context of one session, the control
// connection's TLS session that data connections resume, and certificate fingerprints.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>
#include <vector>

// One per FTP session. Servers such as vsftpd and ProFTPD refuse a data connection that does
// not resume the control connection's session. With TLS 1.3 sessions come as tickets after the
// handshake, a server may take each only once (ProFTPD does) and drops the last one a connection
// got when that connection ends without close_notify. So the context keeps the unused tickets of
// all its connections, and each data connection resumes with the first ticket of the newest
// connection that gave any: a chain that began with the control connection.
class TFtpTlsContext {
public:
    TFtpTlsContext();
    ~TFtpTlsContext();
    TFtpTlsContext(const TFtpTlsContext&) = delete;
    TFtpTlsContext& operator=(const TFtpTlsContext&) = delete;

    // Null when OpenSSL could not set up a context (Error() says why).
    SSL_CTX* Get() const { return context_; }
    const std::string& Error() const { return error_; }

    // From now on TLS 1.2 at most, whose sessions a server lets every data connection resume.
    void CapAtTls12();
    bool Capped() const { return capped_; }
    // Gives every connection made from here its number (the control connection first).
    void Register(SSL* ssl);
    // The session for the next data connection (owned here), or null.
    SSL_SESSION* NextSession() const;
    // After a handshake that offered session: a TLS 1.3 ticket is used up once resumed.
    void Used(SSL* ssl, SSL_SESSION* session);
    void ForgetSessions();

private:
    struct TTicket {
        long Connection;
        SSL_SESSION* Session;
    };
    static int NewSession(SSL* ssl, SSL_SESSION* session);
    SSL_CTX* context_ = nullptr;
    std::vector<TTicket> tickets_;
    long connections_ = 0;
    bool capped_ = false;
    std::string error_;
};

// SHA-256 of the certificate's DER form as upper-case hex pairs joined by ":".
std::string CertificateFingerprint(X509* certificate);
// The 64 hex digits of a SHA-256 fingerprint, upper-case, without separators (":", " ", "-");
// empty when text is not one.
std::string NormalizeFingerprint(std::string_view text);
// The last OpenSSL error (or what is known) as one line.
std::string TlsErrorText(int sslError);
