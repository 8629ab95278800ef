// Mail destinations and end-of-pass event mails in whole passes, against aiosmtpd.
#include <chrono>
#include <string>

#include "support/LocalListener.h"
#include "support/SmtpTestServer.h"
#include "toolkit/Mail.h"
#include "unit/engine/EngineTestSupport.h"

namespace {

// Each test gets its own SMTP test server under the sandbox root and an empty input folder. That
// folder is set as the rule's ReadDir, so whatever a test creates there with Input is picked up by
// the next pass.
class MailPassTest : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        server_ = std::make_unique<TSmtpTestServer>(Root() / "smtp", TSmtpTestServer::TOptions{});
        in_ = Root() / "in";
        fs::create_directories(in_);
        Set("Common", "Debug", "1");
        Set("Input", "ReadDir", in_.string());
    }
    // Builds the WriteDirList value as the mail tag followed by the serialized entry. The first
    // test shows how the placeholders expand: %FN becomes the file name, %ID becomes the input
    // folder with a trailing "/", and the two ';'-separated addresses arrive as two recipients. A
    // file larger than maxKB is mailed without its attachment.
    std::string MailEntry(int port, int maxKB) const {
        TSmtpEntry entry;
        entry.Host = "127.0.0.1";
        entry.Port = port;
        entry.Sender = "drovix@x.org";
        entry.To = "a@x.org;b@x.org";
        entry.Subject = "File %FN arrived";
        entry.Body = "Found in %ID";
        entry.Attach = true;
        entry.MaxAttachmentKB = maxKB;
        return std::string(kSmtpEntryTag) + BuildSmtpEntry(entry);
    }
    // Creates a file of exactly size bytes in the input folder and sets its age to two hours
    // before any pass reads it.
    fs::path Input(const std::string& name, std::uintmax_t size) {
        auto path = MakeFile(in_ / name, size);
        SetAge(path, std::chrono::hours(2));
        return path;
    }
    // Matches only text that follows ", " somewhere in a run-time log line, so callers pass the
    // message without its leading fields.
    static bool Logged(TDMDrovix& worker, const std::string& text) {
        for (const auto& line : worker.RunTimeLog().Lines())
            if (line.find(", " + text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<TSmtpTestServer> server_;
    fs::path in_;
};

// Both inputs are deleted because each mail was accepted. The 30 KB file is still mailed, just
// without its attachment, since 30 KB is over the 20 KB limit.
TEST_F(MailPassTest, MoveDeletesTheInputOnceTheMailIsAccepted) {
    ASSERT_NE(server_->Port(), 0);
    Set("Output", "WriteDirList", MailEntry(server_->Port(), 20));
    const auto small = Input("small.txt", 1000);
    const auto large = Input("large.txt", 30 * 1024);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());

    EXPECT_FALSE(fs::exists(small));
    EXPECT_FALSE(fs::exists(large));
    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), 2u);  // files in name order
    EXPECT_EQ(mails[0].Subject, "File large.txt arrived");
    EXPECT_TRUE(mails[0].Attachments.empty());  // over 20 KB
    EXPECT_EQ(mails[1].Subject, "File small.txt arrived");
    EXPECT_EQ(mails[1].Body, "Found in " + in_.string() + "/");
    EXPECT_EQ(mails[1].Attachments.at("small.txt").size(), 1000u);
    EXPECT_EQ(mails[1].Recipients, (std::vector<std::string>{"a@x.org", "b@x.org"}));
    // The logged entry ends with ";1000", the size in bytes of the small file.
    EXPECT_TRUE(Logged(*worker, "[Smtp] Send " + small.string() + " to 127.0.0.1;1000"));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 12: SendSMTPMsg, Attachment too large"));
}

// The entry points at a port nothing listens on, so the send fails, the input stays in place and
// an error line is logged.
TEST_F(MailPassTest, AMailThatIsNotAcceptedKeepsTheInput) {
    Set("Output", "WriteDirList", MailEntry(FreeLocalPort(), 0));
    Set("Common", "EMEnablePopupOnError", "1");
    const auto input = Input("a.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());

    EXPECT_TRUE(fs::exists(input));
    EXPECT_TRUE(Logged(*worker, "[Smtp] Send Error " + input.string() + " to 127.0.0.1;10"));
    // The popup is enabled, yet no error is left pending after the pass.
    EXPECT_FALSE(worker->Lists().PopupError);  // no presenter: nothing shown, nothing held
}

// With the after-scan success event on, a single mail lists every file of the pass. The address
// list ends with empty entries, and the body is built from %FN per file.
TEST_F(MailPassTest, AfterScanMailListsThePassFilesAtItsEnd) {
    ASSERT_NE(server_->Port(), 0);
    const fs::path out = Root() / "out";
    fs::create_directories(out);
    Set("Input", "Drovix2Function", "1");
    Set("Output", "WriteDirList", out.string());
    Set("Common", "EMEventAfterScan", "1");
    Set("Common", "EMEnableMailOnSuccess", "1");
    Set("Common", "EMMailAddressesOnSuccess", "drovix@x.org;ops@x.org;;");
    Set("Common", "EMSubjectMailOnSuccess", "Done");
    Set("Common", "EMBodyMailOnSuccess", "%FN");
    Set("Common", "EMSmtpHost", "127.0.0.1");
    Set("Common", "EMSmtpPort", std::to_string(server_->Port()));
    std::string expected;
    // Expected body: one full path per file, each ended by CRLF, in name order f0 to f9.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        Input(name, 5);
        expected += in_.string() + "/" + name + "\r\n";
    }

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Body, expected);

    // The next pass copies again and sends the next list; nothing is left over.
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(server_->Mails().size(), 2u);
    // The after-scan success list is emptied once its mail is sent, so a pass never repeats files
    // from an earlier pass.
    EXPECT_TRUE(worker->Lists().AfterScan[evSuccess].empty());
}

}  // namespace
