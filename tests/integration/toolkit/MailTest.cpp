// SendSMTPMsg against a real SMTP server (aiosmtpd) on 127.0.0.1.
#include "support/LocalListener.h"
#include "support/SmtpTestServer.h"
#include "support/TestSupport.h"
#include "toolkit/Mail.h"

namespace {

class SendSMTPMsgTest : public TSandboxTest {
protected:
    // Mail options are process-wide; the TLS test sets a CA file, and resetting them here keeps it
    // from reaching later tests.
    void TearDown() override {
        SetMailOptions(TMailOptions{});
        TSandboxTest::TearDown();
    }

    // An empty user name means no login, as the authentication test relies on.
    static TSmtpServer Server(int port, std::string user = "", std::string password = "") {
        return TSmtpServer{"127.0.0.1", port, std::move(user), std::move(password)};
    }

    // Sends through own server with the usual addresses; the remaining values as given.
    bool Send(const TSmtpServer& own, std::string_view subject, std::string_view body,
              const fs::path& file = {}, bool attach = false, int maxKB = 0) {
        // fs::file_size throws for a missing file, so Send only suits files that exist.
        const std::int64_t size =
            file.empty() ? 0 : static_cast<std::int64_t>(fs::file_size(file));
        // The arguments after the addresses are subject, body, the directory with a trailing
        // slash, the file name, the text put in for %FC, the size, whether to attach, and the size
        // limit in KB.
        return SendSMTPMsg("R1 Mail: ", true, true, TSmtpServer{}, own, false,
                           BuildMailAddresses("Sender <s@x.org>", "t1@x.org;t2@x.org", "c@x.org",
                                              "hidden@x.org"),
                           subject, body, file.empty() ? "" : file.parent_path().string() + "/",
                           file.empty() ? "" : file.filename().string(), "CAFE", size, attach,
                           maxKB);
    }
};

TEST_F(SendSMTPMsgTest, DeliversTextAttachmentHeadersAndHidesBcc) {
    TSmtpTestServer server(Root() / "smtp", {});
    ASSERT_NE(server.Port(), 0);
    const fs::path file = MakeFile(Root() / "in" / "r\xc3\xa9port.bin", 3000);

    ASSERT_TRUE(Send(Server(server.Port()), "Datei %FN \xc3\xbc" "ber %ID",
                     "Line 1 %FN\nLine 2 in %ID\nSum %FC", file, true, 0));

    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    const auto& mail = mails[0];
    const std::string dir = (Root() / "in").string() + "/";
    EXPECT_EQ(mail.Subject, "Datei r\xc3\xa9port.bin \xc3\xbc" "ber " + dir);
    EXPECT_EQ(mail.Body, "Line 1 r\xc3\xa9port.bin\r\nLine 2 in " + dir + "\r\nSum CAFE");
    EXPECT_EQ(mail.From, "s@x.org");
    // The envelope holds all four recipients, while the To and Cc headers name only the visible
    // ones.
    EXPECT_EQ(mail.Recipients,
              (std::vector<std::string>{"t1@x.org", "t2@x.org", "c@x.org", "hidden@x.org"}));
    EXPECT_EQ(mail.Headers.at("to"), "t1@x.org, t2@x.org");
    EXPECT_EQ(mail.Headers.at("cc"), "c@x.org");
    EXPECT_EQ(mail.Headers.count("bcc"), 0u);
    // Searching the raw message shows the hidden address appears nowhere in the text sent.
    EXPECT_EQ(mail.Raw.find("hidden@x.org"), std::string::npos);
    EXPECT_TRUE(mail.Headers.count("date"));
    EXPECT_TRUE(mail.Headers.count("message-id"));
    ASSERT_EQ(mail.Attachments.size(), 1u);
    EXPECT_EQ(mail.Attachments.begin()->second, ReadFile(file));
    EXPECT_FALSE(mail.Tls);
    for (const char* text : {"R1 Mail: SendSMTPMsg Add Attachment",
                             "R1 Mail: SendSMTPMsg Send Message..",
                             "R1 Mail: SendSMTPMsg Send Message OK",
                             "R1 Mail: SendSMTPMsg Send Message Done"})
        EXPECT_TRUE(trace_->Contains(text)) << text;
}

TEST_F(SendSMTPMsgTest, AttachmentOverTheLimitIsDroppedAndZeroMeansNoLimit) {
    TSmtpTestServer server(Root() / "smtp", {});
    ASSERT_NE(server.Port(), 0);
    const fs::path file = MakeFile(Root() / "in" / "big.bin", 200000);

    // A limit of 100 KB is 102400 bytes; the 200000-byte file exceeds it, so the mail still goes
    // but without an attachment.
    ASSERT_TRUE(Send(Server(server.Port()), "s", "b", file, true, 100));
    EXPECT_TRUE(trace_->Contains("R1 Mail: SendSMTPMsg, FileSize 200000"));
    EXPECT_TRUE(trace_->Contains("R1 Mail: SendSMTPMsg, Max. FileSize 102400"));
    EXPECT_TRUE(trace_->Contains("R1 Mail: SendSMTPMsg, Attachment too large"));
    EXPECT_FALSE(trace_->Contains("SendSMTPMsg Add Attachment"));

    // With a limit of 0 the same file is attached in full.
    ASSERT_TRUE(Send(Server(server.Port()), "s", "b", file, true, 0));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_TRUE(mails[0].Attachments.empty());
    ASSERT_EQ(mails[1].Attachments.size(), 1u);
    EXPECT_EQ(mails[1].Attachments.at("big.bin").size(), 200000u);
}

TEST_F(SendSMTPMsgTest, MissingAttachmentIsTracedAndTheTextGoesAlone) {
    TSmtpTestServer server(Root() / "smtp", {});
    ASSERT_NE(server.Port(), 0);
    // The file does not exist; the exception is traced and the mail is still sent, without an
    // attachment.
    ASSERT_TRUE(SendSMTPMsg("R1 Mail: ", true, true, {}, Server(server.Port()), false,
                            "s@x.org;t@x.org;;", "s", "b", (Root() / "in").string() + "/",
                            "gone.bin", "", 10, true, 0));
    EXPECT_TRUE(trace_->Contains("R1 Mail: SendSMTPMsg Attachment Exception: "));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].Attachments.empty());
}

TEST_F(SendSMTPMsgTest, NoHeaderInjectionThroughSubjectOrAddresses) {
    TSmtpTestServer server(Root() / "smtp", {});
    ASSERT_NE(server.Port(), 0);
    // CRLF inside the subject must not start a new header; the mail goes with the subject kept on
    // one line.
    ASSERT_TRUE(SendSMTPMsg("R1 Mail: ", true, true, {}, Server(server.Port()), false,
                            "s@x.org;t@x.org;;", "Hi\r\nBcc: evil@x.org\r\n", "body", "", "",
                            "", 0, false, 0));
    // A line break inside an address leaves one address the server refuses.
    EXPECT_FALSE(SendSMTPMsg("R1 Mail: ", true, true, {}, Server(server.Port()), false,
                             "s@x.org;t@x.org\r\nBcc: evil@x.org;;", "s", "body", "", "", "",
                             0, false, 0));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Headers.count("bcc"), 0u);
    EXPECT_EQ(mails[0].Subject.find('\n'), std::string::npos);
    EXPECT_NE(mails[0].Subject.find("Hi"), std::string::npos);
    EXPECT_EQ(mails[0].Recipients, std::vector<std::string>{"t@x.org"});
}

TEST_F(SendSMTPMsgTest, LongSubjectsAndRecipientListsAreFoldedAndAccepted) {
    TSmtpTestServer server(Root() / "smtp", {});
    ASSERT_NE(server.Port(), 0);
    // An after-scan subject listing 60 files (about 3.7 KB), plain and with umlauts.
    std::string names;
    for (int i = 0; i < 60; ++i)
        names += " /srv/in/reports/2024/quarterly-report-" + std::to_string(i) + ".pdf";
    const std::string plain = "Moved:" + names;
    const std::string umlauts = "Verschoben \xc3\xbc" "ber:" + names;
    std::string to;
    // Eighty comma-separated recipients make a To header far longer than one line.
    for (int i = 0; i < 80; ++i) to += "recipient" + std::to_string(i) + "@x.org,";
    for (const std::string& subject : {plain, umlauts})
        ASSERT_TRUE(SendSMTPMsg("R1 Mail: ", true, true, {}, Server(server.Port()), false,
                                "s@x.org;" + to + ";;", subject, "body", "", "", "", 0, false,
                                0));

    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 2u);
    for (std::size_t i = 0; i < mails.size(); ++i) {
        // The captured subject is the unfolded header value.
        EXPECT_EQ(mails[i].Subject, i == 0 ? plain : umlauts);
        EXPECT_EQ(mails[i].Recipients.size(), 80u);
        const std::string& raw = mails[i].Raw;
        // The headers end at the first empty line.
        const std::string headers = raw.substr(0, raw.find("\r\n\r\n"));
        std::size_t start = 0;
        std::string name;  // of the header the line belongs to
        while (start < headers.size()) {
            auto end = headers.find("\r\n", start);
            if (end == std::string::npos) end = headers.size();
            const std::string line = headers.substr(start, end - start);
            // A line starting with a space or tab continues the previous header, so name keeps
            // that header's name.
            if (!line.empty() && line[0] != ' ' && line[0] != '\t')
                name = line.substr(0, line.find(':'));
            // A folded Subject or To must keep each line within 78 characters; any other header
            // line within 998.
            EXPECT_LE(line.size(), name == "Subject" || name == "To" ? 78u : 998u) << line;
            start = end + 2;
        }
    }
}

TEST_F(SendSMTPMsgTest, AuthenticatesWithTheChosenServerAndNeverTracesPasswords) {
    TSmtpTestServer server(Root() / "smtp", {.User = "mailer", .Password = "Secr3t!"});
    ASSERT_NE(server.Port(), 0);
    const TSmtpServer good = Server(server.Port(), "mailer", "Secr3t!");
    const TSmtpServer bad = Server(server.Port(), "mailer", "Wr0ngPass");

    // use common: the common server's account is used, the own one is ignored.
    EXPECT_TRUE(SendSMTPMsg("R1 Mail: ", true, true, good, bad, true, "s@x.org;t@x.org;;", "s",
                            "b", "", "", "", 0, false, 0));
    // Without use-common the own server's wrong password is used, so the login fails and the
    // exception is traced.
    EXPECT_FALSE(SendSMTPMsg("R1 Mail: ", true, true, good, bad, false, "s@x.org;t@x.org;;",
                             "s", "b", "", "", "", 0, false, 0));
    EXPECT_TRUE(trace_->Contains("R1 Mail: SendSMTPMsg Exception: "));
    // No user name: no login, and this server wants one.
    EXPECT_FALSE(Send(Server(server.Port()), "s", "b"));

    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Login, "mailer");
    // Neither the right password nor the wrong one may appear in any trace line.
    for (const auto& line : trace_->Lines()) {
        EXPECT_EQ(line.find("Secr3t!"), std::string::npos) << line;
        EXPECT_EQ(line.find("Wr0ngPass"), std::string::npos) << line;
    }
}

TEST_F(SendSMTPMsgTest, StartTlsWhenOfferedWithTheCertificateChecked) {
    TSmtpTestServer server(Root() / "smtp", {.User = "mailer", .Password = "pw", .StartTls = true});
    ASSERT_NE(server.Port(), 0);
    const TSmtpServer own = Server(server.Port(), "mailer", "pw");

    // The self-signed certificate is not trusted by the system: no mail goes in clear instead.
    EXPECT_FALSE(Send(own, "s", "b"));
    // After the certificate check fails nothing reaches the server, not even in clear text.
    EXPECT_TRUE(server.Mails().empty());

    // Trusting the test server's own certificate lets the STARTTLS handshake succeed; TearDown
    // resets this option.
    SetMailOptions(TMailOptions{.CaFile = server.CertFile().string()});
    ASSERT_TRUE(Send(own, "s", "b"));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].Tls);
    EXPECT_EQ(mails[0].Login, "mailer");
}

TEST_F(SendSMTPMsgTest, ServerDownOrDisabledGivesFalse) {
    // Nothing listens on a fresh free port, so the connect fails.
    const int port = FreeLocalPort();
    EXPECT_FALSE(Send(Server(port), "s", "b"));
    EXPECT_TRUE(trace_->Contains("R1 Mail: SendSMTPMsg Exception: "));
    // The closing trace line is written even after the failure.
    EXPECT_TRUE(trace_->Contains("R1 Mail: SendSMTPMsg Send Message Done"));

    trace_->Clear();
    // With the third argument false the call returns false and writes no trace at all.
    EXPECT_FALSE(SendSMTPMsg("R1 Mail: ", true, false, {}, Server(port), false,
                             "s@x.org;t@x.org;;", "s", "b", "", "", "", 0, false, 0));
    EXPECT_TRUE(trace_->Lines().empty());
}

}  // namespace
