/*
 * Runs an FTP session over one control socket. Each command goes through Command: stale replies
 * are drained, the line is written and the reply parser is read until a whole reply is out.
 * Transfers go through StartTransfer (data connection, optional REST, the command, accept, TLS
 * handshake), then a read or send loop, then FinishTransfer, which reads the final reply or
 * aborts. A lost, timed-out or cancelled exchange drops the control connection in Fail, so the
 * next call needs Connect again. With TLS the control channel is secured before login, and every
 * data connection must show the same certificate fingerprint.
 */
#include "platform/FtpClient.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/FtpSocket.h"
#include "platform/FtpTls.h"
#include "platform/UniqueFd.h"

namespace {

constexpr size_t kMinBlock = 4096;
constexpr size_t kMaxBlock = 16 * 1024 * 1024;
constexpr size_t kMaxListing = 256 * 1024 * 1024;  // a listing beyond this is refused
constexpr std::int64_t kWriteBehind = 8 * 1024 * 1024;
// A reply beyond this (a greeting without end, say) is refused instead of filling memory.
constexpr size_t kMaxReply = 1024 * 1024;

// Example: a setting of -5 becomes 0 and is raised to 4096, 65536 stays as it is, and 100 MiB is
// cut to 16 MiB.
size_t BlockSize(int setting) {
    return std::clamp(static_cast<size_t>(std::max(setting, 0)), kMinBlock, kMaxBlock);
}

TFtpError SocketError(const TSocketStatus& status) {
    if (status.Error == ECANCELED) return TFtpError::Cancelled;
    return status.Error == ETIMEDOUT ? TFtpError::Timeout : TFtpError::Network;
}

// The size a 150 reply announces ("... (1234 bytes)"), or -1.
std::int64_t AnnouncedSize(std::string_view text) {
    // The last "(" is used, so parentheses earlier in the text are ignored. Example: "150 Opening
    // data connection for a (1).txt (1234 bytes)" gives 1234, while text without digits and "
    // bytes" after it gives -1.
    auto open = text.rfind('(');
    if (open == std::string_view::npos) return -1;
    std::int64_t size = -1;
    auto begin = text.data() + open + 1;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), size);
    if (error != std::errc() || std::string_view(end, 6) != " bytes") return -1;
    return size;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

TFtpClient::TFtpClient() = default;
TFtpClient::~TFtpClient() = default;

void TFtpClient::Status(std::string_view text) const {
    if (callbacks_.Status) callbacks_.Status(text);
}

// Other kinds, such as Reply or Local, keep the connection usable, because the exchange ended in
// step.
TFtpResult TFtpClient::Fail(TFtpError error, std::string message, int code) {
    // After a lost connection or a reply that never came, the control channel is out of step.
    if (error == TFtpError::Lost || error == TFtpError::Timeout || error == TFtpError::Cancelled) {
        if (control_ && control_->IsOpen()) Status("Disconnected.");
        control_.reset();
        parser_.Clear();
    }
    return {error, code, std::move(message)};
}

std::string TFtpClient::LocalAddress() const { return control_ ? control_->LocalAddress() : ""; }

// A transfer timeout of 0 or less falls back to the control channel's read timeout.
int TFtpClient::DataTimeoutMs() const {
    return settings_.TransferTimeoutMs > 0 ? settings_.TransferTimeoutMs : settings_.ReadTimeoutMs;
}

std::unique_ptr<TFtpSocket> TFtpClient::NewSocket() const {
    auto socket = std::make_unique<TFtpSocket>();
    socket->SetStopFlag(stop_);
    return socket;
}

TFtpResult TFtpClient::ReadReply(TFtpReply& reply, int timeoutMs) {
    if (!control_) return Fail(TFtpError::Lost, "Not connected");
    char buffer[4096];
    for (;;) {
        // A single read may bring several replies, so a complete reply already held by the parser
        // is taken before reading more.
        if (auto next = parser_.Next()) {
            reply = std::move(*next);
            // Code 0 means the parser found no valid code, and the channel can no longer be
            // trusted to be in step.
            if (reply.Code == 0) return Fail(TFtpError::Lost, "Invalid reply: " + reply.Text());
            // RFC 959 5.4: 421 means the server is closing the control connection.
            if (reply.Code == 421) return Fail(TFtpError::Lost, reply.Text(), 421);
            return {TFtpError::None, reply.Code, {}};
        }
        size_t received = 0;
        auto status = control_->Read(buffer, sizeof buffer, received, timeoutMs);
        if (!status.Ok()) {
            if (status.Error == ETIMEDOUT)
                return Fail(TFtpError::Timeout, "Read timed out waiting for the server's reply");
            if (status.Error == ECANCELED)
                return Fail(TFtpError::Cancelled, "Stopped while waiting for the server's reply");
            return Fail(TFtpError::Lost, "Connection lost: " + status.Message());
        }
        // A read of 0 bytes is the server's end of stream.
        if (received == 0) return Fail(TFtpError::Lost, "Connection closed by the server");
        parser_.Feed(std::string_view(buffer, received));
        // Pending counts the bytes the parser holds that do not yet form a whole reply.
        if (parser_.Pending() > kMaxReply)
            return Fail(TFtpError::Lost, "The server's reply is longer than 1 MiB");
    }
}

// Any reply code counts as success here; callers such as Expect judge the code. A refused text
// fails locally and leaves the connection open.
TFtpResult TFtpClient::Command(std::string_view command, TFtpReply& reply) {
    if (!IsSafeCommandText(command))
        return {TFtpError::Local, 0, "Refused a name with a line break or NUL"};
    if (!control_) return Fail(TFtpError::Lost, "Not connected");
    if (auto drained = DrainStaleReplies(); !drained) return drained;
    std::string line(command);
    line += "\r\n";
    auto status = control_->WriteAll(line, settings_.ReadTimeoutMs);
    if (!status.Ok())
        return Fail(status.Error == ECANCELED ? TFtpError::Cancelled : TFtpError::Lost,
                    "Connection lost: " + status.Message());
    return ReadReply(reply, settings_.ReadTimeoutMs);
}

// Replies nobody waits for (a late answer to an ABOR, a 421 before closing) would otherwise be
// taken as the answer to the next command.
TFtpResult TFtpClient::DrainStaleReplies() {
    char buffer[4096];
    while (control_->Readable()) {
        size_t received = 0;
        // The 1 ms timeout only collects bytes already waiting, since Readable said some are
        // there.
        auto status = control_->Read(buffer, sizeof buffer, received, 1);
        // Over TLS the waiting bytes may be a session ticket and no reply at all.
        if (status.Error == ETIMEDOUT && control_->IsTls()) break;
        if (!status.Ok() || received == 0)
            return Fail(TFtpError::Lost, "Connection closed by the server");
        parser_.Feed(std::string_view(buffer, received));
        if (parser_.Pending() > kMaxReply)
            return Fail(TFtpError::Lost, "The server's reply is longer than 1 MiB");
    }
    // Drained replies are thrown away; only a 421 among them changes the outcome.
    while (auto stale = parser_.Next())
        if (stale->Code == 421) return Fail(TFtpError::Lost, stale->Text(), 421);
    return {};
}

// The reply is copied out even on failure, so callers see its code. Example: expectedClass 2 with
// a 550 reply gives a Reply error carrying 550.
TFtpResult TFtpClient::Expect(std::string_view command, int expectedClass, TFtpReply* replyOut) {
    TFtpReply reply;
    auto result = Command(command, reply);
    if (replyOut) *replyOut = reply;
    if (!result) return result;
    if (reply.Code / 100 != expectedClass) return {TFtpError::Reply, reply.Code, reply.Text()};
    return result;
}

TFtpResult TFtpClient::SendCommand(std::string_view command, TFtpReply& reply) {
    // Cleared first, so a command that fails before a reply arrives leaves no earlier reply
    // behind.
    reply = {};
    return Command(command, reply);
}

TFtpResult TFtpClient::Connect() {
    // Any old connection and its buffered replies go first, and a cancel request left from before
    // is dropped.
    Disconnect();
    cancel_ = false;
    features_.clear();
    Status("Connecting to " + settings_.Host + ":" + std::to_string(settings_.Port) + ".");
    control_ = NewSocket();
    auto status = control_->Connect(settings_.Host, settings_.Port, settings_.BoundIp,
                                    settings_.BoundPort, settings_.ConnectTimeoutMs);
    if (!status.Ok()) {
        control_.reset();
        return {SocketError(status), 0,
                "Cannot connect to " + settings_.Host + ":" + std::to_string(settings_.Port) +
                    ": " + status.Message()};
    }
    TFtpReply reply;
    // RFC 959 4.2: 120 announces a delay before the 220.
    do {
        // A failure here has already reset the socket through Fail.
        if (auto result = ReadReply(reply, settings_.ReadTimeoutMs); !result) return result;
    } while (reply.Code == 120);
    if (reply.Code != 220) {
        Disconnect();
        return {TFtpError::Reply, reply.Code, reply.Text()};
    }
    Status("Connected.");
    if (settings_.Tls) {
        if (auto secured = SecureControl(); !secured) {
            Disconnect();
            return secured;
        }
    }
    // RFC 959 5.4: USER gives 230 (no password), 331 (password) or 332 (account; unsupported).
    if (auto user = Command("USER " + settings_.User, reply); !user) return user;
    if (reply.Code == 331) {
        if (auto pass = Command("PASS " + settings_.Password, reply); !pass) return pass;
    }
    // After USER or PASS, only 230 or 202 means logged in; a 332 (account) ends here as a Reply
    // error.
    if (reply.Code != 230 && reply.Code != 202) {
        Disconnect();
        return {TFtpError::Reply, reply.Code, reply.Text()};
    }
    // FEAT and OPTS UTF8 go through SendCommand, so a refusing reply code does not fail the login;
    // only a transport failure does.
    if (auto feat = SendCommand("FEAT", reply); !feat) return feat;
    features_ = ParseFeatReply(reply);
    if (SupportsExtension("UTF8")) {
        if (auto utf8 = SendCommand("OPTS UTF8 ON", reply); !utf8) return utf8;
    }
    if (auto type = Expect("TYPE I", 2); !type) {
        // Lost, timeout and cancel have already dropped the connection in Fail, so only a refused
        // TYPE needs the explicit disconnect.
        if (type.Error == TFtpError::Reply) Disconnect();
        return type;
    }
    return {TFtpError::None, 200, {}};
}

// RFC 4217: AUTH TLS, the handshake and the certificate check, then PBSZ 0 and PROT P; all of
// it before USER, so no name or password ever goes out in plain text.
TFtpResult TFtpClient::SecureControl() {
    const std::string server = settings_.Host + ":" + std::to_string(settings_.Port);
    serverFingerprint_.clear();
    std::string pinned;
    // A stored fingerprint that normalises to empty is rejected before anything is sent.
    if (!settings_.TlsFingerprint.empty()) {
        pinned = NormalizeFingerprint(settings_.TlsFingerprint);
        if (pinned.empty())
            return {TFtpError::Tls, 0,
                    "The stored TLS fingerprint for " + server + " is not a SHA-256 fingerprint"};
    }
    TFtpReply reply;
    if (auto auth = Command("AUTH TLS", reply); !auth) return auth;
    // Any reply other than 234 ends the attempt, so the login never goes out unencrypted.
    if (reply.Code != 234)
        return {TFtpError::Tls, reply.Code,
                "The server " + server + " refused TLS (" + reply.Text() +
                    "); an encrypted location never falls back to plain text"};
    if (!tls_) tls_ = std::make_unique<TFtpTlsContext>();
    tls_->ForgetSessions();
    Status("Starting TLS.");
    if (auto status = control_->StartTls(*tls_, settings_.Host, nullptr,
                                         settings_.ConnectTimeoutMs);
        !status.Ok())
        return {status.Error == ETIMEDOUT ? TFtpError::Timeout : TFtpError::Tls, 0,
                status.Message() + " (" + server + ")"};
    serverFingerprint_ = control_->TlsPeerFingerprint();
    // With a pin, only the fingerprint decides: a certificate that TlsVerifyProblem would object
    // to is still accepted when it matches.
    if (!pinned.empty()) {
        if (NormalizeFingerprint(serverFingerprint_) != pinned)
            return {TFtpError::Tls, 0,
                    "The TLS certificate of " + server +
                        " does not match the stored fingerprint; its SHA-256 fingerprint is now " +
                        serverFingerprint_};
    } else if (auto problem = control_->TlsVerifyProblem(); !problem.empty()) {
        return {TFtpError::Tls, 0,
                "The TLS certificate of " + server + " is not trusted (" + problem +
                    "); its SHA-256 fingerprint is " + serverFingerprint_};
    }
    // PBSZ 0 is sent before PROT P, and any non-2xx reply to either one fails the session as a TLS
    // error.
    for (const char* command : {"PBSZ 0", "PROT P"}) {
        if (auto result = Command(command, reply); !result) return result;
        if (reply.Code / 100 != 2)
            return {TFtpError::Tls, reply.Code,
                    std::string(command) + " refused by " + server + ": " + reply.Text()};
    }
    Status("TLS is on.");
    return {};
}

// The data connection's handshake, after the transfer command (servers handshake only then).
// It must show the control connection's certificate.
TFtpResult TFtpClient::SecureData(TFtpSocket& data) {
    // Reset first, so a failed handshake leaves it false.
    lastDataResumed_ = false;
    if (auto status = data.StartTls(*tls_, settings_.Host, tls_->NextSession(),
                                    settings_.ConnectTimeoutMs);
        !status.Ok())
        return {status.Error == ETIMEDOUT ? TFtpError::Timeout : TFtpError::Tls, 0,
                "Data connection: " + status.Message()};
    lastDataResumed_ = data.TlsResumed();
    // Comparing against the control connection's fingerprint keeps a different endpoint from
    // taking the data connection even with a valid certificate.
    if (data.TlsPeerFingerprint() != serverFingerprint_)
        return {TFtpError::Tls, 0,
                "The data connection showed another TLS certificate (SHA-256 fingerprint " +
                    data.TlsPeerFingerprint() + ")"};
    return {};
}

bool TFtpClient::Connected() {
    if (!control_ || !control_->IsOpen()) return false;
    if (!control_->PeerClosed()) return true;
    // Fail is called only for its reset of the socket and parser; its result is not needed.
    static_cast<void>(Fail(TFtpError::Lost, {}));
    return false;
}

void TFtpClient::Disconnect() {
    if (control_ && control_->IsOpen()) Status("Disconnected.");
    control_.reset();
    parser_.Clear();
}

TFtpResult TFtpClient::Quit() {
    if (!control_) return {};
    TFtpReply reply;
    auto result = Command("QUIT", reply);
    // The connection is dropped whatever QUIT got back, and a non-2xx reply is reported after
    // that.
    Disconnect();
    if (result && reply.Code / 100 != 2) return {TFtpError::Reply, reply.Code, reply.Text()};
    return result;
}

bool TFtpClient::SupportsExtension(std::string_view name) const {
    std::string wanted = Upper(name);
    for (const auto& feature : features_) {
        std::string upper = Upper(feature);
        // The match ignores case and looks at the first word. Example: "MLST type*;size*;" matches
        // "MLST", but "SIZEX" does not match "SIZE".
        if (upper == wanted || upper.starts_with(wanted + " ")) return true;
    }
    return false;
}

TFtpResult TFtpClient::PrintWorkingDir(std::string& folder) {
    TFtpReply reply;
    auto result = Expect("PWD", 2, &reply);
    folder = result ? ParsePwdReply(reply.Text()) : std::string();
    return result;
}

TFtpResult TFtpClient::ChangeDir(std::string_view folder) {
    return Expect("CWD " + std::string(folder), 2);
}
TFtpResult TFtpClient::MakeDir(std::string_view folder) {
    return Expect("MKD " + std::string(folder), 2);
}
TFtpResult TFtpClient::RemoveDir(std::string_view folder) {
    return Expect("RMD " + std::string(folder), 2);
}
TFtpResult TFtpClient::Delete(std::string_view name) {
    return Expect("DELE " + std::string(name), 2);
}

TFtpResult TFtpClient::Rename(std::string_view from, std::string_view to) {
    // RNFR must get a 3xx (a pending rename) before RNTO is sent; otherwise RNTO is not sent at
    // all.
    if (auto result = Expect("RNFR " + std::string(from), 3); !result) return result;
    return Expect("RNTO " + std::string(to), 2);
}

TFtpResult TFtpClient::Size(std::string_view name, std::int64_t& size) {
    size = -1;
    TFtpReply reply;
    auto result = Expect("SIZE " + std::string(name), 2, &reply);
    if (!result) return result;
    std::string text = reply.LastLine();
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    // Only a 213 reply whose last line reads as a number counts; in every other case size is left
    // at -1.
    if (error != std::errc() || reply.Code != 213) {
        size = -1;
        return {TFtpError::Reply, reply.Code, "Invalid SIZE reply: " + text};
    }
    return result;
}

TFtpResult TFtpClient::ModTime(std::string_view name, std::time_t& modTime) {
    modTime = 0;
    TFtpReply reply;
    auto result = Expect("MDTM " + std::string(name), 2, &reply);
    if (!result) return result;
    auto time = ParseFtpTime(reply.LastLine());
    if (!time) return {TFtpError::Reply, reply.Code, "Invalid MDTM reply: " + reply.LastLine()};
    modTime = *time;
    return result;
}

bool TFtpClient::CanResume() {
    TFtpReply reply;
    // A 350 to REST 1 shows that restarts work. REST 0 then clears the pending offset so the next
    // transfer starts at the beginning, and only its transport outcome counts.
    if (!Command("REST 1", reply) || reply.Code != 350) return false;
    TFtpReply reset;
    return static_cast<bool>(Command("REST 0", reset));
}

TFtpResult TFtpClient::Abort() {
    TFtpReply reply;
    auto result = Command("ABOR", reply);
    if (!result) return result;
    // RFC 959 4.1.3 asks for a failure reply for the transfer and then one for ABOR, but servers
    // differ: 426 + 226 (ProFTPD), 226 + 225 (vsftpd), 426 + 451 and nothing more (pure-ftpd).
    // A NOOP marks the end: every reply before its 200 belongs to the abort.
    TFtpResult outcome;
    // 500 to 502 mean the server does not know ABOR. That is reported, but the NOOP below still
    // resynchronises the channel.
    if (reply.Code >= 500 && reply.Code <= 502) outcome = {TFtpError::Reply, reply.Code, reply.Text()};
    auto status = control_->WriteAll("NOOP\r\n", settings_.ReadTimeoutMs);
    if (!status.Ok()) return Fail(TFtpError::Lost, "Connection lost: " + status.Message());
    // Example with vsftpd: Command above took the 226, this loop reads the 225 and then the NOOP's
    // 200, and returns after two reads. More than five replies is treated as a lost channel.
    for (int i = 0; i < 5; ++i) {
        result = ReadReply(reply, settings_.ReadTimeoutMs);
        if (!result) return result;
        if (reply.Code == 200) return outcome;
    }
    return Fail(TFtpError::Lost, "No end to the replies after ABOR");
}

// Opens the data connection: passive (EPSV / PASV) connects now, active listens for the server.
TFtpResult TFtpClient::OpenData(std::unique_ptr<TFtpSocket>& data,
                                std::unique_ptr<TFtpSocket>& listener) {
    if (!control_) return Fail(TFtpError::Lost, "Not connected");
    data = NewSocket();
    bool ipv6 = control_->IsIpv6();
    std::string peer = control_->PeerAddress();
    if (settings_.Passive) {
        std::uint16_t port = 0;
        TFtpReply reply;
        // EPSV is forced for IPv6, since a PASV reply can only carry an IPv4 address.
        bool useEpsv = settings_.FastPath || ipv6;
        if (!useEpsv) {
            auto result = Expect("PASV", 2, &reply);
            // A refused PASV is not final, since EPSV is tried next; only transport failures
            // return here.
            if (!result && result.Error != TFtpError::Reply) return result;
            auto address = result ? ParsePasvReply(reply.Text()) : std::nullopt;
            // A usable PASV address still only lends its port: data goes to the control peer,
            // so a server (or a NAT in between) cannot send us to a third host.
            if (address && address->Host != "0.0.0.0") port = address->Port;
            else useEpsv = true;
        }
        if (useEpsv) {
            auto result = Expect("EPSV", 2, &reply);
            // Only the fast path falls back to PASV, and only on IPv4. A refused EPSV that was
            // forced by IPv6, or chosen after PASV failed, is returned as it is.
            if (!result && result.Error == TFtpError::Reply && settings_.FastPath && !ipv6) {
                // Fast path asked for, but the server lacks EPSV: PASV still works.
                result = Expect("PASV", 2, &reply);
                auto address = result ? ParsePasvReply(reply.Text()) : std::nullopt;
                // A PASV that succeeded but carried no readable address becomes a Reply error with
                // the server's text.
                if (!address) return result ? TFtpResult{TFtpError::Reply, reply.Code, reply.Text()} : result;
                port = address->Port;
            } else if (!result) {
                return result;
            } else {
                auto epsvPort = ParseEpsvReply(reply.Text());
                if (!epsvPort) return {TFtpError::Reply, reply.Code, "Invalid EPSV reply: " + reply.Text()};
                port = *epsvPort;
            }
        }
        // The configured bind address is an IPv4 one, so it is left out for an IPv6 peer.
        std::string bindIp = ipv6 ? std::string() : settings_.BoundIp;
        auto status = data->Connect(peer, port, bindIp, 0, settings_.ConnectTimeoutMs);
        if (!status.Ok())
            return {SocketError(status), 0,
                    "Cannot open the data connection to " + peer + ":" + std::to_string(port) +
                        ": " + status.Message()};
        return {};
    }
    // Active: the server connects back to the control connection's local address.
    listener = NewSocket();
    std::string local = control_->LocalAddress();
    if (auto status = listener->Listen(local); !status.Ok())
        return {TFtpError::Network, 0, "Cannot listen for the data connection: " + status.Message()};
    std::uint16_t port = listener->LocalPort();
    if (ipv6 || settings_.FastPath) {
        auto result = Expect("EPRT " + FormatEprtArgument(local, port), 2);
        // A refused EPRT falls back to PORT only on IPv4, because PORT cannot carry an IPv6
        // address.
        if (result || result.Error != TFtpError::Reply || ipv6) return result;
    }
    return Expect("PORT " + FormatPortArgument(local, port), 2);
}

// TLS 1.3 sessions come as tickets that a server with a session cache (ProFTPD's default) takes
// once each, and it gives no new ones on upload connections: after a few uploads no ticket is
// left for the next data connection, which the server then refuses. The session goes on over a
// new TLS 1.2 connection in the same folder, whose one session every data connection resumes.
TFtpResult TFtpClient::RenewTlsSession() {
    std::string folder;
    // The current folder is read first, so the new session can return to it after reconnecting.
    if (auto pwd = PrintWorkingDir(folder); !pwd) return pwd;
    Status("No TLS 1.3 session ticket left for a data connection; reconnecting with TLS 1.2.");
    // The cap is set before Quit and Connect, so the new control connection negotiates TLS 1.2.
    tls_->CapAtTls12();
    static_cast<void>(Quit());
    if (auto connected = Connect(); !connected) return connected;
    return folder.empty() ? TFtpResult{} : ChangeDir(folder);
}

// Sends the transfer command and waits for its preliminary reply (and, active, the connection).
TFtpResult TFtpClient::StartTransfer(std::string_view command, std::unique_ptr<TFtpSocket>& data,
                                     TFtpReply& start, std::int64_t* restart) {
    // A renewal happens only for a TLS 1.3 control connection with no session left to offer.
    if (settings_.Tls && control_ && control_->TlsVersion() >= TLS1_3_VERSION &&
        !tls_->NextSession()) {
        if (auto renewed = RenewTlsSession(); !renewed) return renewed;
    }
    std::unique_ptr<TFtpSocket> listener;
    if (auto result = OpenData(data, listener); !result) return result;
    // REST is sent after the data connection is set up and just before the transfer command, and
    // only for a positive offset.
    if (restart && *restart > 0) {
        TFtpReply reply;
        if (auto rest = Command("REST " + std::to_string(*restart), reply); !rest) return rest;
        // Resetting *restart tells Get to truncate and write the whole file again.
        if (reply.Code != 350) *restart = 0;  // refused: the whole file comes again
    }
    auto result = Command(command, start);
    if (!result) return result;
    // Only a 1xx preliminary reply means the transfer started. Example: a 550 for a missing file
    // is a Reply error, and the data socket is dropped unused.
    if (start.Code / 100 != 1) return {TFtpError::Reply, start.Code, start.Text()};
    if (listener) {
        // Only the server may connect: whoever else reaches our port is turned away.
        auto status = listener->Accept(*data, settings_.ConnectTimeoutMs, control_->PeerAddress());
        if (!status.Ok()) {
            data.reset();
            static_cast<void>(Abort());
            return {SocketError(status), 0,
                    "The server did not open the data connection: " + status.Message()};
        }
    }
    if (settings_.Tls && control_ && control_->IsTls()) {
        if (auto secured = SecureData(*data); !secured) {
            data.reset();
            // The server has already started the transfer, so its final reply is read to keep the
            // control channel in step. A lost connection takes precedence over the TLS error.
            auto final = ReadReply(start, settings_.ReadTimeoutMs);
            if (final.Error == TFtpError::Lost) return final;
            return secured;
        }
    }
    return result;
}

// Ends a transfer: on success reads the final reply; on failure aborts it on the server.
TFtpResult TFtpClient::FinishTransfer(TFtpResult transferResult,
                                      std::unique_ptr<TFtpSocket>& data, bool streamComplete) {
    // A TLS stream that ended well is closed with close_notify: servers drop the session of a
    // connection cut short, and the next data connection could not resume it.
    if (data && data->IsTls() && (transferResult || streamComplete))
        static_cast<void>(data->ShutdownTls(settings_.ReadTimeoutMs));
    data.reset();  // closing first makes every server give up the transfer at once
    // With the control connection gone there is no final reply to read and nothing to abort.
    if (transferResult.Error == TFtpError::Lost) return transferResult;
    TFtpReply reply;
    // Example: every byte arrived but the local fdatasync failed. The server's 226 is consumed,
    // and the local error is what gets reported.
    if (streamComplete && !transferResult) {
        // The server finished; only our side failed (for example the final flush to disk).
        auto final = ReadReply(reply, settings_.ReadTimeoutMs);
        return final.Error == TFtpError::Lost ? final : transferResult;
    }
    // An ABOR puts the control channel back in step after a transfer cut short; the transfer's own
    // error is still what is returned.
    if (!transferResult) {
        if (control_) {
            auto abort = Abort();
            if (abort.Error == TFtpError::Lost) return abort;
        }
        return transferResult;
    }
    auto result = ReadReply(reply, settings_.ReadTimeoutMs);
    if (!result) return result;
    // Even after a clean stream, the final reply must be 2xx, or the transfer counts as failed.
    if (reply.Code / 100 != 2) return {TFtpError::Reply, reply.Code, reply.Text()};
    return result;
}

TFtpResult TFtpClient::ReceiveToText(std::string_view command, std::string& text) {
    text.clear();
    std::unique_ptr<TFtpSocket> data;
    TFtpReply start;
    if (auto result = StartTransfer(command, data, start); !result) return result;
    TFtpResult transfer;
    char buffer[65536];
    for (;;) {
        size_t received = 0;
        auto status = data->Read(buffer, sizeof buffer, received, DataTimeoutMs());
        if (!status.Ok()) {
            transfer = {SocketError(status), 0, "Listing failed: " + status.Message()};
            break;
        }
        if (received == 0) break;
        // The limit counts all bytes of one listing, not a single read.
        if (text.size() + received > kMaxListing) {
            transfer = {TFtpError::Network, 0, "Listing too large"};
            break;
        }
        text.append(buffer, received);
    }
    // The stream is never passed as complete here, so any failure, including the size limit,
    // aborts the transfer on the server.
    return FinishTransfer(std::move(transfer), data, false);
}

TFtpResult TFtpClient::List(std::vector<TFtpListItem>& items, std::string_view pattern) {
    items.clear();
    std::string text;
    bool mlsd = SupportsExtension("MLST");
    auto result = ReceiveToText(mlsd ? "MLSD" : "LIST", text);
    // 500 to 502 mean the server does not know MLSD, and the listing is asked for again with LIST.
    if (!result && mlsd && result.Error == TFtpError::Reply && result.Code >= 500 &&
        result.Code <= 502) {
        mlsd = false;
        result = ReceiveToText("LIST", text);
    }
    if (!result) return result;
    items = ParseFtpListing(text, mlsd, std::time(nullptr));
    // The pattern is matched without regard to case, and non-matching items are removed. Example:
    // "*.TXT" keeps "a.txt".
    if (!pattern.empty()) {
        std::string wildcard(pattern);
        std::erase_if(items, [&](const TFtpListItem& item) {
            return fnmatch(wildcard.c_str(), item.Name.c_str(), FNM_CASEFOLD) != 0;
        });
    }
    return result;
}

TFtpResult TFtpClient::Get(std::string_view remote, const std::string& localPath, bool resume,
                           std::int64_t expectedSize) {
    if (!IsSafeCommandText(remote))
        return {TFtpError::Local, 0, "Refused a name with a line break or NUL"};
    std::int64_t offset = 0;
    struct stat info{};
    // The restart offset is the local file's size, and only for an existing regular file;
    // otherwise the download starts at 0.
    if (resume && ::stat(localPath.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        offset = info.st_size;
    std::unique_ptr<TFtpSocket> data;
    TFtpReply start;
    if (auto result = StartTransfer("RETR " + std::string(remote), data, start, &offset); !result)
        return result;
    // The local file is touched only now that the server has the file and sends it.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 ? O_APPEND : O_TRUNC);
    TUniqueFd file(::open(localPath.c_str(), flags, 0644));
    if (!file)
        return FinishTransfer({TFtpError::Local, 0,
                               "Cannot write " + localPath + ": " + std::strerror(errno)},
                              data, false);
    std::int64_t announced = AnnouncedSize(start.Text());
    if (callbacks_.WorkBegin) callbacks_.WorkBegin(TFtpWorkMode::Read, announced);
    std::vector<char> buffer(BlockSize(settings_.RecvBufferSize));
    std::int64_t done = 0;
    // Write-behind: each kWriteBehind bytes go to disk while the next ones arrive, so the
    // flush at the end has little left to do.
    const std::int64_t base = offset;
    std::int64_t queued = 0;
    TFtpResult transfer;
    bool complete = false;
    for (;;) {
        // exchange consumes the request, so it cancels only this transfer and not the next one.
        if (cancel_.exchange(false)) {
            transfer = {TFtpError::Cancelled, 0, "Transfer cancelled"};
            break;
        }
        size_t received = 0;
        auto status = data->Read(buffer.data(), buffer.size(), received, DataTimeoutMs());
        if (!status.Ok()) {
            transfer = {SocketError(status), 0, "Download of " + std::string(remote) +
                                                    " failed: " + status.Message()};
            break;
        }
        if (received == 0) {
            complete = true;
            break;
        }
        size_t written = 0;
        while (written < received) {
            ssize_t count = ::write(file.Get(), buffer.data() + written, received - written);
            if (count < 0 && errno == EINTR) continue;
            // A write of 0 bytes also stops the loop; the check below turns the shortfall into a
            // Local error.
            if (count <= 0) break;
            written += static_cast<size_t>(count);
        }
        if (written < received) {
            transfer = {TFtpError::Local, 0,
                        "Cannot write " + localPath + ": " + std::strerror(errno)};
            break;
        }
        done += static_cast<std::int64_t>(received);
        // Example: with base 100 and 8 MiB received, the file range from 100 to 100 + 8 MiB is
        // queued for write-out, and queued moves to 8 MiB. Later ranges start where the last one
        // ended.
        if (settings_.SyncDownloads && done - queued >= kWriteBehind) {
            (void)::sync_file_range(file.Get(), base + queued, done - queued,
                                    SYNC_FILE_RANGE_WRITE);
            queued = done;
        }
        if (callbacks_.Work) callbacks_.Work(TFtpWorkMode::Read, done);
    }
    // The final flush runs only while the transfer is still good, so an earlier error is not
    // replaced.
    if (transfer && settings_.SyncDownloads && ::fdatasync(file.Get()) != 0)
        transfer = {TFtpError::Local, 0, "Cannot write " + localPath + ": " + std::strerror(errno)};
    if (file.Close() != 0 && transfer)
        transfer = {TFtpError::Local, 0, "Cannot write " + localPath + ": " + std::strerror(errno)};
    auto result = FinishTransfer(std::move(transfer), data, complete);
    if (callbacks_.WorkEnd) callbacks_.WorkEnd(TFtpWorkMode::Read);
    if (!result) return result;
    // A "226" after a connection cut short (or a file rewritten while sent) is no proof: the
    // sizes are. With a restart the 150 may count the whole file or the rest.
    const std::int64_t total = base + done;
    if (expectedSize >= 0 && total != expectedSize)
        return {TFtpError::Incomplete, result.Code,
                "Download of " + std::string(remote) + " incomplete: " + std::to_string(total) +
                    " of " + std::to_string(expectedSize) + " bytes"};
    // Example: base 100 and done 900. An announcement of 900 (the rest) or 1000 (the whole file)
    // passes; 950 matches neither and gives Incomplete.
    if (announced >= 0 && done != announced && total != announced)
        return {TFtpError::Incomplete, result.Code,
                "Download of " + std::string(remote) + " incomplete: " + std::to_string(done) +
                    " bytes received, the server announced " + std::to_string(announced)};
    return result;
}

TFtpResult TFtpClient::Put(const std::string& localPath, std::string_view remote, bool append,
                           std::int64_t* appendedAt) {
    const TUniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (!file || ::fstat(file.Get(), &info) != 0)
        return {TFtpError::Local, 0, "Cannot read " + localPath + ": " + std::strerror(errno)};
    if (!IsSafeCommandText(remote))
        return {TFtpError::Local, 0, "Refused a name with a line break or NUL"};
    // -1 means the remote size before the append is unknown; with STOR the upload starts at 0.
    if (appendedAt) *appendedAt = append ? -1 : 0;
    const bool sizeOffered = SupportsExtension("SIZE");
    std::int64_t before = append ? -1 : 0;
    if (append && sizeOffered) {
        auto known = Size(remote, before);
        // A 550 to SIZE is taken as a file that does not exist yet. Another refusal leaves before
        // at -1, which skips the size check at the end.
        if (known.Error == TFtpError::Reply && known.Code == 550) before = 0;  // a new file
        else if (!known && known.Error != TFtpError::Reply) return known;
        if (appendedAt) *appendedAt = before;
    }
    std::unique_ptr<TFtpSocket> data;
    TFtpReply start;
    auto command = (append ? "APPE " : "STOR ") + std::string(remote);
    if (auto result = StartTransfer(command, data, start); !result) return result;
    if (callbacks_.WorkBegin) callbacks_.WorkBegin(TFtpWorkMode::Write, info.st_size);
    auto block = static_cast<std::int64_t>(BlockSize(settings_.SendBufferSize));
    std::int64_t done = 0;
    TFtpResult transfer;
    // The size read at the open bounds the upload, so bytes added to the file meanwhile are not
    // sent.
    while (done < info.st_size) {
        if (cancel_.exchange(false)) {
            transfer = {TFtpError::Cancelled, 0, "Transfer cancelled"};
            break;
        }
        auto piece = std::min(block, info.st_size - done);
        auto status = data->SendFile(file.Get(), piece, DataTimeoutMs());
        if (!status.Ok()) {
            // EIO from SendFile is counted as a local read failure rather than a network one.
            transfer = {status.Error == EIO ? TFtpError::Local : SocketError(status), 0,
                        "Upload of " + localPath + " failed: " + status.Message()};
            break;
        }
        done += piece;
        if (callbacks_.Work) callbacks_.Work(TFtpWorkMode::Write, done);
    }
    // A clean TLS close comes before the final reply is read; if it fails, the upload counts as
    // failed.
    if (transfer && data->IsTls()) {
        if (auto status = data->ShutdownTls(settings_.ReadTimeoutMs); !status.Ok())
            transfer = {SocketError(status), 0,
                        "Upload of " + localPath + " failed: " + status.Message()};
    }
    auto result = FinishTransfer(std::move(transfer), data, false);
    if (callbacks_.WorkEnd) callbacks_.WorkEnd(TFtpWorkMode::Write);
    // The size check needs the SIZE feature and a known starting size.
    if (!result || !sizeOffered || before < 0) return result;
    // The server's "226" says it stopped reading, not that it kept every byte.
    std::int64_t after = -1;
    auto known = Size(remote, after);
    // A refused SIZE keeps the upload's success; only a transport failure replaces it.
    if (!known) return known.Error == TFtpError::Reply ? result : known;
    // Example: 500 bytes held before the append plus a 200-byte file must give 700 on the server.
    if (after != before + info.st_size)
        return {TFtpError::Incomplete, known.Code,
                "Upload of " + localPath + " incomplete: the server holds " +
                    std::to_string(after) + " bytes, " + std::to_string(before + info.st_size) +
                    " expected"};
    return result;
}
