#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "service/MainUnitSrv.h"
#include "support/FakeRuleWorker.h"
#include "support/TestSupport.h"

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A socket listening on 127.0.0.1 at a free port, closed on destruction.
struct TTakenPort {
    TTakenPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port = ntohs(address.sin_port);
    }
    ~TTakenPort() { close(fd); }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

class SrvHttpTest : public TSandboxTest {
  protected:
    std::unique_ptr<TDrovix2Service> Start(int port) {
        MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                         "[Options]\nQty=2\n[Http]\nEnable=1\nIP=127.0.0.1\nPort=" +
                             std::to_string(port) + "\n");
        auto service = std::make_unique<TDrovix2Service>(
            ProgramFolderText(), std::vector<std::string>{},
            [](TDrovix2Host&) { return std::make_unique<TFakeRuleWorker>(); });
        service->ServiceStart();
        return service;
    }
};

TEST_F(SrvHttpTest, ServesTheRulesWhileRunningAndLogsOnlyTheStart) {
    const int port = [] { return TTakenPort().port; }();
    auto service = Start(port);
    service->Host().Workers()[1]->RunTimeLog().Insert(0, "a <b> line");

    std::string body;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/log?id=1";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_cleanup(curl);
    EXPECT_NE(body.find("|D|&nbsp Drovix 2</a>"), std::string::npos) << body;
    EXPECT_NE(body.find("a &lt;b&gt; line<br />"), std::string::npos);
    EXPECT_NE(body.find("Drovix2Srv v" + VersionText() + " -- Requested: /log Params: id=1"),
              std::string::npos);

    service->ServiceStop();
    const std::string log = ReadFile(ProgramFolder() / "Drovix2Srv.log");
    const auto started =
        log.find(" Http Server started using IP 127.0.0.1 and port " + std::to_string(port));
    const auto serviceStopped = log.find("Service Drovix2Srv v" + VersionText() + " Stopped");
    EXPECT_NE(started, std::string::npos) << log;
    EXPECT_LT(started, serviceStopped);
    // The stop's text is not logged.
    EXPECT_EQ(log.find("Http Server stopped"), std::string::npos) << log;
}

TEST_F(SrvHttpTest, TakenPortIsReportedInTheApplicationLog) {
    TTakenPort taken;
    auto service = Start(taken.port);
    service->ServiceStop();
    EXPECT_NE(ReadFile(ProgramFolder() / "Drovix2Srv.log")
                  .find(" Couldn't start Http Server using IP 127.0.0.1 port " +
                        std::to_string(taken.port)),
              std::string::npos);
}

}  // namespace
