// Event mails of a rule through a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <chrono>
#include <string>

#include "engine/Events.h"
#include "support/LocalListener.h"
#include "support/SmtpTestServer.h"
#include "unit/engine/EngineTestSupport.h"

namespace {

// Sets up a local SMTP test server as the common mail server and reads rule 1. The rule has mail
// turned on for every event and debug tracing, and its own server points at a port nothing listens
// on.
class EventMailTest : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        server_ = std::make_unique<TSmtpTestServer>(Root() / "smtp", TSmtpTestServer::TOptions{});
        // The common server is the live one; the rule's own points nowhere.
        host_.SmtpHost = "127.0.0.1";
        host_.SmtpPort = server_->Port();
        worker_ = ReadRule(1);
        // The rule's own server uses a port no server listens on, so mails arrive only through the
        // common server.
        const int deadPort = FreeLocalPort();
        worker_->ChangeSettings([deadPort](TRuleSettings& s) {
            s.DisplayName = "Rule A";
            s.Debug = true;
            s.EMSmtpUseCommon = true;
            s.EMSmtpHost = "127.0.0.1";
            s.EMSmtpPort = deadPort;
            for (auto& e : s.Events) {
                e.EMEnableMailOn = true;
                // The address list ends with empty parts.
                e.EMMailAddressesOn = "drovix@x.org;ops@x.org;;";
                e.EMSubjectMailOn = "Event for %FN";
                e.EMBodyMailOn = "Files:\r\n%FN";
            }
        });
    }

    // Raises one event of the given kind for a file under /in/ on a new pass. The success flag
    // selects which event is raised, as the error and success trace lines show.
    void Raise(bool success, const std::string& name, int kind) {
        TPass pass = worker_->MakePass();
        RaiseEvent(pass, *worker_->Settings(), success, 0, false, 5, "", "/in/", name, kind);
    }

    std::unique_ptr<TSmtpTestServer> server_;
    std::unique_ptr<TDMDrovix> worker_;
};

// With EMErrorOnce, three failures of a.txt send one mail. A success then sends its own mail, and
// the next failure mails again, giving three in total.
TEST_F(EventMailTest, ErrorOnceMailsAFailingFileOnceUntilItSucceeds) {
    ASSERT_NE(server_->Port(), 0);
    worker_->ChangeSettings([](TRuleSettings& s) { s.EMErrorOnce = true; });
    for (int pass = 0; pass < 3; ++pass)
        Raise(false, "a.txt", ekLocal);
    ASSERT_EQ(server_->Mails().size(), 1u);
    EXPECT_TRUE(trace_->Contains("Rule A Execute Events, Mail on Error: SendSMTPMsg Send Message OK"));

    Raise(true, "a.txt", ekLocal);
    Raise(false, "a.txt", ekLocal);
    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[0].Subject, "Event for a.txt");
    EXPECT_TRUE(trace_->Contains("Rule A Execute Events, Mail on Succes: SendSMTPMsg Send Message OK"));
}

// With EMEventAfterScan, events only collect file names. SendAllAfterScanMails then sends one mail
// per kind and empties every list.
TEST_F(EventMailTest, AfterScanSendsOneMailListingEveryFile) {
    ASSERT_NE(server_->Port(), 0);
    worker_->ChangeSettings([](TRuleSettings& s) { s.EMEventAfterScan = true; });
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        Raise(true, name, ekLocal);
        // Each file appears in the %FN body as its full path followed by CRLF.
        expected += "/in/" + name + "\r\n";
    }
    Raise(false, "bad.txt", ekBackup);
    EXPECT_TRUE(server_->Mails().empty());

    TPass pass = worker_->MakePass();
    SendAllAfterScanMails(pass, *worker_->Settings());
    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), 2u);  // success first, then the backup error
    EXPECT_EQ(mails[0].Body, "Files:\r\n" + expected);
    EXPECT_EQ(mails[1].Body, "Files:\r\n/in/bad.txt\r\n");
    EXPECT_TRUE(trace_->Contains("Rule A Execute Events, Mail on Backup Error: "));
    for (const auto& list : worker_->Lists().AfterScan) EXPECT_TRUE(list.empty());
}

// Without the common server the mail goes to the dead port: the failure is traced and nothing
// arrives.
TEST_F(EventMailTest, AMailThatCannotGoOutIsTracedAndChangesNothing) {
    ASSERT_NE(server_->Port(), 0);
    worker_->ChangeSettings([](TRuleSettings& s) { s.EMSmtpUseCommon = false; });
    Raise(true, "a.txt", ekLocal);
    EXPECT_TRUE(server_->Mails().empty());
    EXPECT_TRUE(trace_->Contains("Rule A Execute Events, Mail on Succes: SendSMTPMsg Exception: "));
}

}  // namespace

// The success mail's attachment is the file delivered, also when a move took the input away.
TEST_F(EventMailTest, SuccessMailCarriesTheDeliveredFileForMoveAndCopy) {
    // Runs a real pass once for move and once for copy, with the success mail's attachment turned
    // on. The attachment must hold the delivered file's content even when the move removed the
    // input.
    ASSERT_NE(server_->Port(), 0);
    const fs::path in = Root() / "in";
    const fs::path out = Root() / "out";
    fs::create_directories(out);
    Set("Input", "ReadDir", in.string());
    Set("Output", "WriteDirList", out.string());
    for (const int function : {kFunctionMove, kFunctionCopy}) {
        SCOPED_TRACE(function);
        fs::remove_all(in);
        fs::create_directories(in);
        const std::string name = "f" + std::to_string(function) + ".txt";
        SetAge(MakeFileWithText(in / name, "payload"), std::chrono::hours(2));
        Set("Input", "Drovix2Function", std::to_string(function));
        // The rule is read again after the Set calls so that the new function takes effect.
        auto worker = ReadRule(1);
        worker->ChangeSettings([](TRuleSettings& s) {
            s.EMSmtpUseCommon = true;
            TEventSetup& success = s.Events[evSuccess];
            success.EMEnableMailOn = true;
            success.EMMailAddressesOn = "drovix@x.org;ops@x.org;;";
            success.EMSubjectMailOn = "Delivered %FN";
            success.EMAttachmentMailOn = true;
        });
        ASSERT_TRUE(worker->RunPass());
        ASSERT_TRUE(fs::exists(out / name));
        const auto mails = server_->Mails();
        ASSERT_FALSE(mails.empty());
        // Mails build up across both rounds of the loop, so the last one belongs to this round.
        const auto& mail = mails.back();
        EXPECT_EQ(mail.Subject, "Delivered " + name);
        ASSERT_EQ(mail.Attachments.count(name), 1u) << mail.Raw;
        EXPECT_EQ(mail.Attachments.at(name), "payload");
    }
}
