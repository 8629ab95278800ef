// Hostile clients from one address (a header flood, slow senders, an idle burst) must leave the
// page answering a browser on another address, with the process's memory bounded.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeHttpRules.h"
#include "support/TestSupport.h"
#include "toolkit/UnitHttp.h"

namespace {

constexpr const char* kHostile = "127.0.0.2";
// Growth of the resident size that no hostile client below may cause; the unbounded server
// grew by hundreds of MiB.
constexpr long kResidentBoundKiB = 64 * 1024;

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// A browser's request from 127.0.0.1: answered with the page within the time-out.
void ExpectPageAnswers(int port, long timeoutMs = 1000) {
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/log?id=1";
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* target) {
            static_cast<std::string*>(target)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Discard);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("rule 1 line 1<br />"), std::string::npos);
}

// A connection from the given loopback address to 127.0.0.1:port; -1 when it failed.
int ConnectFrom(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// False once the server has closed or reset the connection.
bool SendText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// True when the server has closed the connection (end of stream or reset), without waiting.
bool ClosedByServer(int fd) {
    char byte;
    const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class THttpHostileClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    static void TearDownTestSuite() { curl_global_cleanup(); }

    void TearDown() override {
        for (const int fd : sockets_)
            close(fd);
        if (server_) {
            EXPECT_EQ(server_->Stop(), " Http Server stopped");
        }
    }

    // Starts the server on 127.0.0.1 and notes the resident size once it has answered.
    void StartServer(THttpServerOptions options = {}) {
        options.realm = "Drovix2Srv";
        options.caption = "Drovix2Srv v2";
        server_ = std::make_unique<THttpStatusServer>(rules_, std::move(options));
        port_ = FreePort();
        ASSERT_EQ(server_->Start("127.0.0.1", port_),
                  " Http Server started using IP 127.0.0.1 and port " + std::to_string(port_));
        // The first request pays for the client library's and the server's set-up.
        ExpectPageAnswers(port_);
        residentBefore_ = ResidentKiB();
    }

    void ExpectResidentBounded() const {
        EXPECT_LT(ResidentKiB() - residentBefore_, kResidentBoundKiB)
            << "before " << residentBefore_ << " KiB";
    }
    // Opens up to count connections from the hostile address; keeps those that connected.
    void OpenHostile(int count, std::string_view firstText = "") {
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectFrom(kHostile, port_);
            if (fd < 0)
                continue;
            sockets_.push_back(fd);
            if (!firstText.empty())
                (void)SendText(fd, firstText);
        }
    }

    TFakeHttpRules rules_{3};
    std::unique_ptr<THttpStatusServer> server_;
    int port_ = 0;
    long residentBefore_ = 0;
    std::vector<int> sockets_;
};

TEST_F(THttpHostileClientTest, HeaderFloodIsCutOff) {
    StartServer();
    constexpr int kFlooders = 4;
    constexpr int kHeaders = 10'000;
    const std::string header = "X-Flood: " + std::string(8000, 'a') + "\r\n";
    std::atomic<int> cutOff{0};
    std::atomic<bool> started{false};
    std::vector<std::thread> flooders;
    for (int i = 0; i < kFlooders; ++i)
        flooders.emplace_back([&] {
            const int fd = ConnectFrom(kHostile, port_);
            if (fd < 0)
                return;
            bool open = SendText(fd, "GET / HTTP/1.1\r\nHost: x\r\n");
            started = true;
            for (int n = 0; open && n < kHeaders; ++n)
                open = SendText(fd, header);
            if (!open)
                ++cutOff;
            close(fd);
        });
    while (!started)
        std::this_thread::yield();
    ExpectPageAnswers(port_);
    for (std::thread& flooder : flooders)
        flooder.join();
    EXPECT_EQ(cutOff, kFlooders);
    ExpectPageAnswers(port_);
    ExpectResidentBounded();
}

TEST_F(THttpHostileClientTest, SlowSendersDoNotHoldThePage) {
    StartServer();
    OpenHostile(150, "GET / HTTP/1.1\r\nHost: x\r\n");
    // One header line on each connection every 200 ms for three seconds.
    for (int round = 0; round < 15; ++round) {
        for (const int fd : sockets_)
            (void)SendText(fd, "X-Slow-" + std::to_string(round) + ": 1\r\n");
        if (round % 5 == 4)
            ExpectPageAnswers(port_);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ExpectResidentBounded();
}

TEST_F(THttpHostileClientTest, IdleConnectionBurstDoesNotBlockThePage) {
    // 3,000 client sockets need more descriptors than the usual soft limit of 1,024.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 4096 && limit.rlim_max >= 4096) {
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 4096)
        GTEST_SKIP() << "the descriptor limit (" << limit.rlim_max << ") is below 4096";
    StartServer();
    OpenHostile(3000);
    EXPECT_GT(sockets_.size(), 2900u);
    ExpectPageAnswers(port_);
    ExpectPageAnswers(port_);
    // Beyond its cap the address's connections are closed at once.
    auto openCount = [&] {
        return std::count_if(sockets_.begin(), sockets_.end(),
                             [](int fd) { return !ClosedByServer(fd); });
    };
    EXPECT_TRUE(WaitUntil([&] { return openCount() <= THttpServerOptions().connectionsPerClient; }))
        << openCount();
    ExpectResidentBounded();
}

// Clients from many addresses, each below its cap, fill all 99 places; with long time-outs
// only replacing the connection idle longest lets a real request in.
TEST_F(THttpHostileClientTest, ManyAddressesCannotFillTheServer) {
    struct TCase {
        const char* name;
        const char* firstText;  // sent at the connect
        bool sendSlowly;        // a header line on every connection now and then
    };
    const TCase cases[] = {{"idle", "", false},
                           {"slow senders", "GET / HTTP/1.1\r\nHost: x\r\n", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THttpServerOptions options;
        options.requestDeadline = std::chrono::milliseconds(120'000);
        options.idleTimeout = std::chrono::seconds(120);
        StartServer(options);
        constexpr int kAddresses = 10;
        const int perAddress = options.connectionsPerClient;  // 160 in all
        for (int a = 0; a < kAddresses; ++a) {
            const std::string source = "127.0.0." + std::to_string(10 + a);
            for (int i = 0; i < perAddress; ++i)
                if (const int fd = ConnectFrom(source.c_str(), port_); fd >= 0) {
                    sockets_.push_back(fd);
                    (void)SendText(fd, c.firstText);
                }
        }
        ASSERT_EQ(sockets_.size(), static_cast<std::size_t>(kAddresses * perAddress));
        for (int round = 0; round < 3; ++round) {
            if (c.sendSlowly)
                for (const int fd : sockets_)
                    (void)SendText(fd, "X-Slow: 1\r\n");
            ExpectPageAnswers(port_, 10'000);
        }
        // The oldest connections made room; the newest are still open.
        EXPECT_TRUE(WaitUntil([&] { return ClosedByServer(sockets_.front()); }));
        EXPECT_FALSE(ClosedByServer(sockets_.back()));
        for (const int fd : sockets_)
            close(fd);
        sockets_.clear();
        EXPECT_EQ(server_->Stop(), " Http Server stopped");
        server_.reset();
    }
}

// A connection that sends slowly is closed at the request deadline although it never pauses
// long enough for the idle time-out; one that sends nothing is closed at the idle time-out.
TEST_F(THttpHostileClientTest, DeadlineAndIdleTimeOutCloseHeldConnections) {
    struct TCase {
        const char* name;
        std::chrono::milliseconds deadline;
        std::chrono::seconds idle;
        bool sendSlowly;
    };
    const TCase cases[] = {
        {"slow sender", std::chrono::milliseconds(1000), std::chrono::seconds(60), true},
        {"idle", std::chrono::milliseconds(60'000), std::chrono::seconds(1), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THttpServerOptions options;
        options.requestDeadline = c.deadline;
        options.idleTimeout = c.idle;
        StartServer(options);
        OpenHostile(4, c.sendSlowly ? "GET / HTTP/1.1\r\n" : "");
        ASSERT_EQ(sockets_.size(), 4u);
        // Five seconds at most, a header line every 200 ms.
        bool allClosed = false;
        for (int round = 0; round < 25 && !allClosed; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            allClosed = true;
            for (const int fd : sockets_) {
                if (c.sendSlowly)
                    (void)SendText(fd, "X-Slow: 1\r\n");
                allClosed = allClosed && ClosedByServer(fd);
            }
        }
        EXPECT_TRUE(allClosed);
        ExpectPageAnswers(port_);
        for (const int fd : sockets_)
            close(fd);
        sockets_.clear();
        EXPECT_EQ(server_->Stop(), " Http Server stopped");
        server_.reset();
    }
}

}  // namespace
