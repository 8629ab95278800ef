// The FTP client with explicit TLS against ProFTPD (mod_tls) and vsftpd, both demanding TLS and
// session reuse on data connections, with a certificate made for the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/FtpClient.h"
#include "support/FtpServers.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"

namespace {

// A relay on 127.0.0.1 in front of a server's control port that records what the client sends.
class TCaptureProxy {
public:
    explicit TCaptureProxy(std::uint16_t target) : target_(target) {
        listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener_.Get(), 4) == 0 &&
            ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~TCaptureProxy() {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t Port() const { return port_; }
    std::string Sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void Run() {
        // One session at a time; each ends when either side closes. Bounded by stop_.
        while (!stop_) {
            pollfd entry{listener_.Get(), POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            TUniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            TUniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(target_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (!client || ::connect(server.Get(), reinterpret_cast<sockaddr*>(&address),
                                     sizeof address) != 0)
                continue;
            Relay(client.Get(), server.Get());
        }
    }
    void Relay(int client, int server) {
        char buffer[16384];
        while (!stop_) {
            pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(entries, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(entries[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t count = ::recv(entries[i].fd, buffer, sizeof buffer, 0);
                if (count <= 0) return;
                if (i == 0) {
                    std::lock_guard lock(mutex_);
                    sent_.append(buffer, static_cast<size_t>(count));
                }
                if (::send(i == 0 ? server : client, buffer, static_cast<size_t>(count),
                           MSG_NOSIGNAL) != count)
                    return;
            }
        }
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    TUniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string sent_;
    std::thread thread_;
};

class TFtpTlsTest : public TSandboxTest {
protected:
    void StartServer(TFtpServerKind kind, const TFtpServerOptions& options) {
        std::string error;
        server_ = TFtpTestServer::Start(kind, Root() / "server", error, options);
        ASSERT_TRUE(server_) << error;
        auto& settings = client_.Settings();
        settings = server_->ClientSettings();
        settings.SyncDownloads = false;
        settings.Tls = true;
        settings.TlsFingerprint = server_->CertificateFingerprint();
    }
    static TFtpServerOptions WithTls(std::string names = "IP:127.0.0.1,DNS:localhost") {
        TFtpServerOptions options;
        options.Tls = true;
        options.CertificateNames = std::move(names);
        return options;
    }
    std::string ServerPath(std::string_view name) const {
        const std::string& start = server_->StartFolder();
        return (start == "/" ? "" : start) + "/" + std::string(name);
    }
    void TearDown() override {
        client_.Disconnect();
        server_.reset();
        TSandboxTest::TearDown();
    }

    std::unique_ptr<TFtpTestServer> server_;
    TFtpClient client_;
};

class TFtpTlsServerTest : public TFtpTlsTest,
                          public ::testing::WithParamInterface<TFtpServerKind> {};

// Everything a session does goes over TLS, each data connection resuming the control session
// (both servers refuse the transfer otherwise), in passive and active mode.
TEST_P(TFtpTlsServerTest, TransfersListsAndResumesOverTls) {
    StartServer(GetParam(), WithTls());
    auto connected = client_.Connect();
    ASSERT_TRUE(connected) << connected.Message << "\n" << server_->LogTail();
    EXPECT_EQ(client_.ServerFingerprint(), server_->CertificateFingerprint());
    ASSERT_TRUE(client_.ChangeDir(server_->StartFolder()));
    const std::string content = std::string(700000, 'z') + "tail";
    const auto source = MakeFileWithText(Root() / "source.bin", content);
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        client_.Settings().Passive = passive;
        const std::string remote = passive ? "p.bin" : "a.bin";
        auto put = client_.Put(source.string(), remote);
        ASSERT_TRUE(put) << put.Message << "\n" << server_->LogTail();
        EXPECT_TRUE(client_.LastDataResumed());
        EXPECT_EQ(ReadFile(server_->Root() / remote), content);
        const auto target = Root() / ("got-" + remote);
        auto get = client_.Get(remote, target.string());
        ASSERT_TRUE(get) << get.Message << "\n" << server_->LogTail();
        EXPECT_TRUE(client_.LastDataResumed());
        EXPECT_EQ(ReadFile(target), content);
        std::vector<TFtpListItem> items;
        ASSERT_TRUE(client_.List(items));
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const TFtpListItem& item) {
            return item.Name == remote && item.Size == static_cast<std::int64_t>(content.size());
        }));
    }
    // A download resumed at the end of a partial local copy.
    const auto partial = MakeFileWithText(Root() / "partial.bin", content.substr(0, 123457));
    auto resumed = client_.Get("p.bin", partial.string(), true);
    ASSERT_TRUE(resumed) << resumed.Message;
    EXPECT_EQ(ReadFile(partial), content);
    // An append continues the server's file.
    auto appended = client_.Put(source.string(), "p.bin", true);
    ASSERT_TRUE(appended) << appended.Message;
    EXPECT_EQ(ReadFile(server_->Root() / "p.bin"), content + content);
    EXPECT_TRUE(client_.Rename("p.bin", "q.bin"));
    // Uploads in a row: ProFTPD gives no new TLS 1.3 ticket on an upload connection and takes
    // each ticket once; the session must go on all the same, in the same folder.
    for (int i = 0; i < 5; ++i) {
        auto put = client_.Put(source.string(), "row" + std::to_string(i));
        ASSERT_TRUE(put) << i << ": " << put.Message << "\n" << server_->LogTail();
        EXPECT_TRUE(client_.LastDataResumed());
    }
    EXPECT_EQ(ReadFile(server_->Root() / "row4"), content);
    EXPECT_TRUE(client_.Quit());
}

INSTANTIATE_TEST_SUITE_P(Servers, TFtpTlsServerTest,
                         ::testing::Values(TFtpServerKind::ProFtpd, TFtpServerKind::Vsftpd),
                         [](const ::testing::TestParamInfo<TFtpServerKind>& kind) {
                             return FtpServerName(kind.param);
                         });

// The server-side checksum and a cancelled upload work as on a plain session, and the session
// goes on afterwards.
TEST_F(TFtpTlsTest, ChecksumAndCancelOverTls) {
    StartServer(TFtpServerKind::ProFtpd, WithTls());
    ASSERT_TRUE(client_.Connect());
    const auto source = MakeFileWithText(Root() / "c.txt", "abc");
    ASSERT_TRUE(client_.Put(source.string(), "c.txt"));
    TFtpReply reply;
    ASSERT_TRUE(client_.SendCommand("XSHA1 \"c.txt\"", reply));
    EXPECT_EQ(reply.Code, 250);
    EXPECT_EQ(reply.LastLine(), "A9993E364706816ABA3E25717850C26C9CD0D89D");  // SHA-1 of "abc"

    const auto big = MakeFile(Root() / "big.bin", 8 * 1024 * 1024);
    client_.Settings().SendBufferSize = 65536;
    TFtpCallbacks callbacks;
    callbacks.Work = [&](TFtpWorkMode, std::int64_t) { client_.Cancel(); };
    client_.SetCallbacks(callbacks);
    auto cancelled = client_.Put(big.string(), "big.bin");
    EXPECT_EQ(cancelled.Error, TFtpError::Cancelled) << cancelled.Message;
    client_.SetCallbacks({});
    std::vector<TFtpListItem> items;
    auto listed = client_.List(items);
    EXPECT_TRUE(listed) << listed.Message << "\n" << server_->LogTail();
}

// Without a stored fingerprint the certificate must be trusted by the system's store and name
// the host; a stored fingerprint trusts that one certificate only. Every refusal names the
// certificate's fingerprint, so that it can be checked and stored.
TEST_F(TFtpTlsTest, CertificateChecks) {
    StartServer(TFtpServerKind::ProFtpd, WithTls("IP:127.0.0.1"));
    const std::string actual = server_->CertificateFingerprint();
    std::string lowered = actual;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string other = actual;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    struct TCase {
        const char* Name;
        const char* Host;
        std::string Fingerprint;
        bool TrustStoreHasIt;
        bool Connects;
        const char* Says;
    };
    const TCase cases[] = {
        {"pinned", "127.0.0.1", actual, false, true, ""},
        {"pinned, other spelling", "localhost", lowered, false, true, ""},
        {"pinned, changed", "127.0.0.1", other, true, false, "does not match the stored"},
        {"not a fingerprint", "127.0.0.1", "12:34", true, false, "not a SHA-256 fingerprint"},
        {"unknown issuer", "127.0.0.1", "", false, false, "is not trusted"},
        {"trusted store", "127.0.0.1", "", true, true, ""},
        {"trusted, wrong name", "localhost", "", true, false, "is not trusted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // OpenSSL reads the system store's location from SSL_CERT_FILE when a client starts.
        if (c.TrustStoreHasIt) ::setenv("SSL_CERT_FILE", server_->Certificate().c_str(), 1);
        else ::setenv("SSL_CERT_FILE", (Root() / "no-such.pem").c_str(), 1);
        TFtpClient client;
        client.Settings() = client_.Settings();
        client.Settings().Host = c.Host;
        client.Settings().TlsFingerprint = c.Fingerprint;
        auto result = client.Connect();
        ::unsetenv("SSL_CERT_FILE");
        if (c.Connects) {
            EXPECT_TRUE(result) << result.Message;
            continue;
        }
        EXPECT_EQ(result.Error, TFtpError::Tls);
        EXPECT_NE(result.Message.find(c.Says), std::string::npos) << result.Message;
        if (c.Fingerprint != "12:34") {
            EXPECT_NE(result.Message.find(actual), std::string::npos) << result.Message;
        }
        EXPECT_FALSE(client.Connected());
        EXPECT_EQ(client.ServerFingerprint().empty(), c.Fingerprint == "12:34");
    }
}

// What goes over the wire before TLS is "AUTH TLS" and nothing else: no user name, no password,
// whether the session then succeeds, meets a changed certificate, or meets a server without
// TLS (which is refused, never used in plain text).
TEST_F(TFtpTlsTest, NothingButAuthTlsInPlainText) {
    StartServer(TFtpServerKind::ProFtpd, WithTls());
    std::string error;
    auto plain = TFtpTestServer::Start(TFtpServerKind::PureFtpd, Root() / "plain", error);
    ASSERT_TRUE(plain) << error;
    auto unencrypted = TFtpTestServer::Start(TFtpServerKind::ProFtpd, Root() / "proplain", error);
    ASSERT_TRUE(unencrypted) << error;
    std::string other = server_->CertificateFingerprint();
    other[0] = other[0] == 'A' ? 'B' : 'A';
    struct TCase {
        const char* Name;
        TFtpTestServer* Server;
        std::string Fingerprint;
        TFtpError Outcome;
    };
    const TCase cases[] = {
        {"TLS", server_.get(), server_->CertificateFingerprint(), TFtpError::None},
        {"changed certificate", server_.get(), other, TFtpError::Tls},
        {"pure-ftpd lists AUTH TLS but refuses it", plain.get(), "", TFtpError::Tls},
        {"ProFTPD without TLS", unencrypted.get(), "", TFtpError::Tls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCaptureProxy proxy(c.Server->Port());
        TFtpClient client;
        client.Settings() = client_.Settings();
        client.Settings().Port = proxy.Port();
        client.Settings().User = c.Server->User();
        client.Settings().Password = c.Server->Password();
        client.Settings().TlsFingerprint = c.Fingerprint;
        auto result = client.Connect();
        EXPECT_EQ(result.Error, c.Outcome) << result.Message;
        if (result) {
            std::vector<TFtpListItem> items;
            EXPECT_TRUE(client.List(items));
        }
        EXPECT_EQ(client.Connected(), c.Outcome == TFtpError::None);
        client.Disconnect();
        const std::string sent = proxy.Sent();
        ASSERT_TRUE(sent.starts_with("AUTH TLS\r\n")) << sent.substr(0, 40);
        EXPECT_EQ(sent.find(c.Server->Password()), std::string::npos);
        EXPECT_EQ(sent.find("USER"), std::string::npos);
        if (c.Server != server_.get()) {
            EXPECT_EQ(sent, "AUTH TLS\r\n");
        }
    }
}

}  // namespace
