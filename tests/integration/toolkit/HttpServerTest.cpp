/*
 * Integration tests that drive a THttpStatusServer over real loopback HTTP and check its pages,
 * status texts, credentials, escaping and concurrency limits. Each test builds rules, either
 * TFakeHttpRules or the blocking TGatedRules, and starts a server through the fixture's
 * StartServer, which records the chosen port in port_ for later HttpGet calls. The concurrency
 * tests spread clients over ten loopback source addresses. In one, a writer thread changes a
 * rule's log while pages are built; in the other, requests are held inside RuleCount so that the
 * number served at once can be counted before Open releases them. Curl's global set-up and
 * clean-up bracket the whole suite.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeHttpRules.h"
#include "support/HttpGet.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"
#include "toolkit/UnitHttp.h"

namespace {

// Many clients at once come from ten loopback addresses, as from ten machines.
std::string ClientAddress(int client) {
    return "127.0.0." + std::to_string(10 + client % 10);
}

class THttpServerTest : public ::testing::Test {
  protected:
    // curl_global_init must run once before any thread makes a request, so it runs per suite
    // rather than per test.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    static void TearDownTestSuite() { curl_global_cleanup(); }

    // Starts a server for the rules on 127.0.0.1 and a free port.
    std::unique_ptr<THttpStatusServer> StartServer(const THttpRuleList& rules,
                                                   THttpServerOptions options = {}) {
        // Only an empty realm is replaced, so a caller's realm survives; the caption is always
        // overwritten.
        if (options.realm.empty())
            options.realm = "Drovix2Srv";
        options.caption = "Drovix2Srv v2.0.0.0";
        auto server = std::make_unique<THttpStatusServer>(rules, std::move(options));
        port_ = FreeLocalPort();
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; the
        // server is returned even when the start text differs.
        EXPECT_EQ(server->Start("127.0.0.1", port_),
                  " Http Server started using IP 127.0.0.1 and port " + std::to_string(port_));
        return server;
    }

    int port_ = 0;
};

TEST_F(THttpServerTest, ServesPagesAndStartsAndStopsWithStatusTexts) {
    TFakeHttpRules rules(5);
    auto server = StartServer(rules);
    EXPECT_TRUE(server->Active());
    // A second Start on an active server returns an empty text instead of a status line.
    EXPECT_EQ(server->Start("127.0.0.1", port_), "");

    const THttpReply log = HttpGet(port_, "/log?id=2");
    ASSERT_EQ(log.code, CURLE_OK) << curl_easy_strerror(log.code);
    EXPECT_EQ(log.status, 200);
    EXPECT_NE(log.headers.find("Content-Type: text/html"), std::string::npos) << log.headers;
    EXPECT_NE(log.body.find("rule 2 line 2<br />\r\nrule 2 line 1<br />"), std::string::npos);
    EXPECT_NE(log.body.find("Requested: /log Params: id=2 -- "), std::string::npos);
    EXPECT_EQ(log.body.find("rule 1 line"), std::string::npos);

    // A missing rule id, the root path and a mixed-case query all give a page carrying the menu
    // from Rule 0 to Rule 4.
    for (const char* target : {"/log?id=9", "/", "/LOG?ID=0&id=1"}) {
        const THttpReply menu = HttpGet(port_, target);
        EXPECT_EQ(menu.status, 200) << target;
        EXPECT_NE(menu.body.find("<font size=\"3\">Rule 0 &nbsp|&nbsp "), std::string::npos)
            << target;
        EXPECT_NE(menu.body.find("|E|&nbsp Rule 4</a>"), std::string::npos) << target;
    }
    // The first "id" in any letter case counts; the second parameter is ignored.
    EXPECT_NE(HttpGet(port_, "/LOG?ID=0&id=1").body.find("rule 0 line 1<br />"), std::string::npos);
    EXPECT_EQ(HttpGet(port_, "/log?id=9").body.find(" line 1<br />"), std::string::npos);

    EXPECT_EQ(server->Stop(), " Http Server stopped");
    EXPECT_FALSE(server->Active());
    // After Stop nothing listens on the port, so curl fails to connect rather than getting a
    // status.
    EXPECT_NE(HttpGet(port_, "/").code, CURLE_OK);
    // The same port can be taken again right away.
    EXPECT_EQ(server->Start("127.0.0.1", port_),
              " Http Server started using IP 127.0.0.1 and port " + std::to_string(port_));
    EXPECT_EQ(HttpGet(port_, "/").status, 200);
}

TEST_F(THttpServerTest, AsksForCredentialsWhenConfigured) {
    TFakeHttpRules rules(1);
    // The options are realm, caption, user and password, in that order; StartServer replaces the
    // empty caption.
    auto server = StartServer(rules, {"Drovix2Srv", "", "Admin", "Secret"});
    struct TCase {
        const char* credentials;
        long status;
    };
    // The table shows the user name matched without regard to case, and the password matched
    // exactly; an empty password is refused.
    for (const TCase& c : {TCase{nullptr, 401}, TCase{"admin:Secret", 200},
                           TCase{"Admin:secret", 401}, TCase{"Admin:", 401}}) {
        SCOPED_TRACE(c.credentials ? c.credentials : "(none)");
        const THttpReply reply = HttpGet(port_, "/log?id=0", c.credentials);
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 401) {
            EXPECT_NE(reply.headers.find("WWW-Authenticate: Basic realm=\"Drovix2Srv\""),
                      std::string::npos)
                << reply.headers;
            EXPECT_EQ(reply.body, "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
        } else {
            EXPECT_NE(reply.body.find("rule 0 line 1<br />"), std::string::npos);
        }
    }
}

TEST_F(THttpServerTest, ScriptInFileNameAndPathIsShownEscaped) {
    TFakeHttpRules rules;
    rules.Add("In<script>box").log.Insert(0, "Moved /in/<script>alert(1)</script>.txt to /out;5");
    auto server = StartServer(rules);
    const THttpReply log = HttpGet(port_, "/log?id=0");
    EXPECT_NE(log.body.find("Moved /in/&lt;script&gt;alert(1)&lt;/script&gt;.txt to /out;5<br />"),
              std::string::npos);
    // The percent-encoded path is decoded and then escaped, while the parameter is shown still
    // encoded.
    const THttpReply other = HttpGet(port_, "/%3Cscript%3Ex?a=%3Cscript%3E");
    EXPECT_EQ(other.status, 200);
    EXPECT_NE(other.body.find("Requested: /&lt;script&gt;x Params: a=%3Cscript%3E"),
              std::string::npos);
    for (const THttpReply* reply : {&log, &other})
        EXPECT_EQ(reply->body.find("<script"), std::string::npos);
}

TEST_F(THttpServerTest, CannotStartOnTakenPortOrForeignAddress) {
    TFakeHttpRules rules(1);
    // Built directly rather than through StartServer, so the failing starts can be checked on one
    // object.
    THttpStatusServer server(rules, {"Drovix2Srv", "c", "", ""});
    TLocalListener taken;
    const std::string port = std::to_string(taken.Port());
    EXPECT_EQ(server.Start("127.0.0.1", taken.Port()),
              " Couldn't start Http Server using IP 127.0.0.1 port " + port);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.Start("192.0.2.1", taken.Port()),
              " Couldn't start Http Server using IP 192.0.2.1 port " + port);
    // Port 0 is refused instead of letting the system pick one.
    EXPECT_EQ(server.Start("127.0.0.1", 0),
              " Couldn't start Http Server using IP 127.0.0.1 port 0");
    EXPECT_EQ(server.Stop(), " Http Server stopped");

    const int freePort = FreeLocalPort();
    // After the failed starts and Stop, the same object still starts on a free port.
    EXPECT_EQ(server.Start("127.0.0.1", freePort),
              " Http Server started using IP 127.0.0.1 and port " + std::to_string(freePort));
}

// Each page shows one copy of the log: consecutive line numbers, newest first, none twice.
TEST_F(THttpServerTest, ConcurrentRequestsWhileTheLogGrows) {
    TFakeHttpRules rules(2);
    TThreadStringList& log = rules[0].log;
    // Emptied so that every log line on the page has the writer's "line N" form.
    log.Clear();
    auto server = StartServer(rules);

    std::atomic<bool> done{false};
    // The writer puts each new line on top, trims the log to 50 lines and flips the running flag
    // until the clients finish.
    std::thread writer([&] {
        for (int line = 1; !done; ++line) {
            log.Insert(0, "line " + std::to_string(line));
            if (log.Count() > 50)
                log.Delete(log.Count() - 1);
            rules[0].running = line % 2 == 0;
            if (line % 8 == 0)
                std::this_thread::yield();
        }
    });

    constexpr int kClients = 200;
    std::vector<THttpReply> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            // Every fourth client fetches the menu page and the rest fetch rule 0's log.
            replies[i] = HttpGet(port_, i % 4 ? "/log?id=0" : "/", nullptr, ClientAddress(i));
        });
    for (std::thread& client : clients)
        client.join();
    done = true;
    writer.join();

    constexpr std::string_view kLine = "\r\nline ";
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(replies[i].code, CURLE_OK) << curl_easy_strerror(replies[i].code);
        ASSERT_EQ(replies[i].status, 200);
        std::vector<int> numbers;
        const std::string& body = replies[i].body;
        // Reads the number after each "\r\nline "; "...\r\nline 7<br />\r\nline 6..." gives 7, 6.
        // A page built while a line was being inserted or trimmed would show a gap or a repeat.
        for (auto at = body.find(kLine); at != std::string::npos; at = body.find(kLine, at + 1))
            numbers.push_back(std::atoi(body.c_str() + at + kLine.size()));
        for (std::size_t n = 1; n < numbers.size(); ++n)
            ASSERT_EQ(numbers[n], numbers[n - 1] - 1);
        // The closing tag shows the page arrived whole.
        EXPECT_NE(replies[i].body.find("</html>"), std::string::npos);
    }
    EXPECT_EQ(server->Stop(), " Http Server stopped");
}

// Rules whose count blocks until released, so requests pile up inside the page builder.
class TGatedRules : public TFakeHttpRules {
  public:
    using TFakeHttpRules::TFakeHttpRules;
    // Each caller counts itself in, raises the recorded maximum and then blocks until Open;
    // waiting releases the mutex, so other request threads can enter too.
    int RuleCount() const override {
        std::unique_lock lock(mutex_);
        ++inside_;
        maxInside_ = std::max(maxInside_, inside_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --inside_;
        return TFakeHttpRules::RuleCount();
    }
    int Inside() const {
        std::lock_guard lock(mutex_);
        return inside_;
    }
    int MaxInside() const {
        std::lock_guard lock(mutex_);
        return maxInside_;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    // Mutable because RuleCount is a const override that must still lock and count.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int inside_ = 0;
    mutable int maxInside_ = 0;
    bool open_ = false;
};

TEST_F(THttpServerTest, ServesAtMost99RequestsAtOnce) {
    TGatedRules rules(1);
    auto server = StartServer(rules);
    // Eleven more clients than the limit, so some must wait outside the page builder.
    constexpr int kClients = kHttpMaxConnections + 11;
    std::vector<THttpReply> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] { replies[i] = HttpGet(port_, "/", nullptr, ClientAddress(i)); });
    EXPECT_TRUE(
        WaitUntil([&] { return rules.Inside() == kHttpMaxConnections; }, std::chrono::seconds(60)));
    // Gives the surplus clients time to enter if the limit were not kept; the maximum must still
    // equal the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rules.MaxInside(), kHttpMaxConnections);
    // Releasing the gate lets the held requests finish, and then the waiting ones are served, so
    // every reply is 200.
    rules.Open();
    for (std::thread& client : clients)
        client.join();
    for (const THttpReply& reply : replies)
        EXPECT_EQ(reply.status, 200);
}

}  // namespace
