#include "service/MainUnitSrv.h"
#include "support/FakeRuleWorker.h"
#include "support/HttpGet.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"

namespace {

class SrvHttpTest : public TSandboxTest {
  protected:
    // The ini is overwritten on every call. Qty=2 gives two workers, so Workers()[1] exists.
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
    const int port = FreeLocalPort();
    auto service = Start(port);
    // The line goes into the run-time log of Workers()[1], which the /log page for id=1 shows. Its
    // angle brackets must come back HTML-escaped.
    service->Host().Workers()[1]->RunTimeLog().Insert(0, "a <b> line");

    const THttpReply reply = HttpGet(port, "/log?id=1");
    EXPECT_EQ(reply.code, CURLE_OK);
    const std::string& body = reply.body;
    EXPECT_NE(body.find("|D|&nbsp Drovix 2</a>"), std::string::npos) << body;
    EXPECT_NE(body.find("a &lt;b&gt; line<br />"), std::string::npos);
    // The page footer names the version, then the path and the query parameters separately.
    EXPECT_NE(body.find("Drovix2Srv v" + VersionText() + " -- Requested: /log Params: id=1"),
              std::string::npos);

    service->ServiceStop();
    const std::string log = ReadFile(ProgramFolder() / "Drovix2Srv.log");
    const auto started =
        log.find(" Http Server started using IP 127.0.0.1 and port " + std::to_string(port));
    const auto serviceStopped = log.find("Service Drovix2Srv v" + VersionText() + " Stopped");
    EXPECT_NE(started, std::string::npos) << log;
    // The start line must come before the service's stop line in the log.
    EXPECT_LT(started, serviceStopped);
    // The stop's text is not logged.
    EXPECT_EQ(log.find("Http Server stopped"), std::string::npos) << log;
}

TEST_F(SrvHttpTest, TakenPortIsReportedInTheApplicationLog) {
    // The listener holds the port, so the HTTP server cannot use it. The service still starts and
    // stops, and the failure is written to the application log.
    TLocalListener taken;
    auto service = Start(taken.Port());
    service->ServiceStop();
    EXPECT_NE(ReadFile(ProgramFolder() / "Drovix2Srv.log")
                  .find(" Couldn't start Http Server using IP 127.0.0.1 port " +
                        std::to_string(taken.Port())),
              std::string::npos);
}

}  // namespace
