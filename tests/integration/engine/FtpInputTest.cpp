// FTP input rules in whole passes against real servers: download, hand-over to the local
// pipeline, file memory, delete, sub-folders, resume, verification, lost connections.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/FtpInput.h"
#include "support/FtpServers.h"
#include "support/LocalListener.h"
#include "support/SmtpTestServer.h"
#include "toolkit/FtpSession.h"
#include "unit/engine/EngineTestSupport.h"

namespace {

// Runs whole passes of a rule that reads from a folder on an FTP server started by the test,
// downloads into download_ and delivers through the local pipeline to out_. StartServer points
// ReadDir at the server, so it must run before ReadRule.
class FtpInputTest : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        download_ = Root() / "download";
        out_ = Root() / "out";
        fs::create_directories(download_);
        fs::create_directories(out_);
        Set("Common", "Debug", "1");
        Set("Output", "WriteDirList", out_.string());
        Set("Ftp", "FtpGetDir", download_.string());
        Set("Ftp", "GetPassive", "1");
    }
    // in_ is the server's source folder on disk, opened to all so an unprivileged session can
    // delete from it. folder_ keeps its leading slash: a start of "/" gives "/in", and "/srv"
    // gives "/srv/in".
    void StartServer(TFtpServerKind kind, const TFtpServerOptions& options = {}) {
        std::string error;
        server_ = TFtpTestServer::Start(kind, Root() / "server", error, options);
        ASSERT_TRUE(server_) << error;
        const std::string start = server_->StartFolder();
        in_ = server_->Root() / "in";
        fs::create_directories(in_);
        fs::permissions(in_, fs::perms::all);
        folder_ = (start == "/" ? "" : start) + "/in";
        // Entry adds "/" itself, so the slash is dropped here.
        Set("Input", "ReadDir", Entry(folder_.substr(1)));
    }
    // The tag "[FTP]" is five characters long, so tests swap it for another spelling with
    // entry.substr(5).
    std::string Entry(const std::string& folder) const {
        return "[FTP]" + server_->User() + ":" + server_->Password() + "@127.0.0.1:" +
               std::to_string(server_->Port()) + "/" + folder;
    }
    fs::path Remote(const std::string& name, std::uintmax_t size) {
        auto path = MakeFile(in_ / name, size);
        fs::permissions(path, fs::perms::all);  // deletable by an unprivileged session
        return path;
    }
    // Returns a count here rather than a yes or no; the ", " before text keeps the match to the
    // start of a message.
    static int Logged(TDMDrovix& worker, const std::string& text) {
        int count = 0;
        for (const auto& line : worker.RunTimeLog().Lines())
            count += line.find(", " + text) != std::string::npos;
        return count;
    }
    // Names below a folder, sorted, folders included.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(item.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TFtpTestServer> server_;
    fs::path download_, out_, in_;
    std::string folder_;  // the remote folder, rooted
};

TEST_F(FtpInputTest, CopyDeliversAtEveryPassUnlessTheFileMemoryKnowsTheFile) {
    StartServer(TFtpServerKind::ProFtpd);
    // In copy mode the remote file stays and is fetched again at every pass.
    Set("Input", "Drovix2Function", "1");  // copy
    const auto a = Remote("a.txt", 3000);

    auto worker = ReadRule(1);
    const std::string ext = worker->Settings()->TempExt;
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(ReadFile(out_ / "a.txt"), ReadFile(a));
    EXPECT_TRUE(fs::exists(a));
    // The download is logged under its temporary name: the download folder path plus the rule's
    // TempExt.
    EXPECT_EQ(Logged(*worker, "[FtpGet] Copied " + folder_ + "/a.txt to " + download_.string() +
                                  "/a.txt" + ext + ";3000"),
              1);
    EXPECT_EQ(Names(download_), std::vector<std::string>{});  // moved on by the local pipeline

    // Without the memory: again.
    fs::remove(out_ / "a.txt");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(out_ / "a.txt"));

    // With it: once, and again after the file changed on the server.
    Set("Input", "FileMem", "1");
    Set("Input", "FMConfig", "0");
    worker = ReadRule(1);
    for (int pass = 0; pass < 2; ++pass) {
        fs::remove(out_ / "a.txt");
        ASSERT_TRUE(worker->RunPass());
        EXPECT_EQ(fs::exists(out_ / "a.txt"), pass == 0) << pass;
    }
    EXPECT_TRUE(trace_->Contains("[FtpGet] Step 3d: Check File Memory, Filename = 'a.txt'"));
    // Rewritten at 3001 bytes, so the memory no longer matches and the file comes again.
    MakeFile(a, 3001);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(fs::file_size(out_ / "a.txt"), 3001u);
}

// An "[FTPS]" input downloads over TLS from a server trusted by its stored fingerprint only.
TEST_F(FtpInputTest, AnEncryptedInputTrustsTheStoredFingerprintOnly) {
    TFtpServerOptions options;
    options.Tls = true;
    StartServer(TFtpServerKind::ProFtpd, options);
    const std::string entry = Entry(folder_.substr(1));
    // Swaps the five-character "[FTP]" for "[FTPS]" and keeps the rest of the entry.
    Set("Input", "ReadDir", "[FTPS]" + entry.substr(5));
    const std::string server = "127.0.0.1:" + std::to_string(server_->Port());
    const auto a = Remote("a.txt", 5000);
    const std::string content = ReadFile(a);

    std::string wrong = server_->CertificateFingerprint();
    // Flips the first character so it cannot match: "A..." becomes "B...", and anything else
    // becomes "A...".
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    Set("Ftp", "TlsFingerprints", server + "=" + wrong);
    auto refused = ReadRule(1);
    ASSERT_TRUE(refused->RunPass());
    // The refused rule downloaded nothing and left the remote file, while the trace shows the
    // actual fingerprint.
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(out_ / "a.txt"));
    EXPECT_TRUE(trace_->Contains("its SHA-256 fingerprint is now " +
                                 server_->CertificateFingerprint()));

    // With the right fingerprint, the second rule downloads over TLS.
    Set("Ftp", "TlsFingerprints", server + "=" + server_->CertificateFingerprint());
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(ReadFile(out_ / "a.txt"), content);
    EXPECT_FALSE(fs::exists(a));  // moved
}

// A missing remote folder says so once a pass; a tag in any letter case is the server.
TEST_F(FtpInputTest, AMissingFolderIsLoggedOnceAPassWhateverTheTagsCase) {
    StartServer(TFtpServerKind::ProFtpd);
    const std::string entry = Entry(folder_.substr(1) + "/missing");
    // "[fTp]" plus the rest of the entry; this folder does not exist.
    Set("Input", "ReadDir", "[fTp]" + entry.substr(5));
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    ASSERT_TRUE(worker->RunPass());
    // The masked form keeps the tag as written, and folder_ already starts with "/".
    const std::string masked = "[fTp]" + server_->User() + ":****@127.0.0.1:" +
                               std::to_string(server_->Port()) + folder_ + "/missing";
    // Two passes give two lines, one per pass.
    EXPECT_EQ(Logged(*worker, "[FtpGet] Input Dir Error " + masked + " cannot be entered"), 2);

    // Another spelling, "[Ftp]", on the real folder.
    Set("Input", "ReadDir", "[Ftp]" + Entry(folder_.substr(1)).substr(5));
    Remote("a.txt", 10);
    worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Names(out_), std::vector<std::string>{"a.txt"});
    // No log line holds the entry with its password.
    for (const auto& line : worker->RunTimeLog().Lines())
        EXPECT_EQ(line.find(":" + server_->Password() + "@"), std::string::npos) << line;
}

TEST_F(FtpInputTest, NoServerIsOneLoggedLineAndAQuietPass) {
    // Only a free port number is taken; nothing listens there.
    Set("Input", "ReadDir", "[FTP]u:p@127.0.0.1:" + std::to_string(FreeLocalPort()) + "/in");
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Logged(*worker, "Connect Exception Error Cannot connect to 127.0.0.1:"), 1);
    // That error is the only run-time log line of the pass.
    EXPECT_EQ(worker->RunTimeLog().Lines().size(), 1u);
}

// A server that cannot be reached: the first failure and the recovery are logged, and the
// attempts in between come after 1, 2, 4 ... passes.
TEST_F(FtpInputTest, AnUnreachableServerIsTriedLessOftenAndItsReturnIsLogged) {
    // A server that was there and is gone: its port is dead.
    StartServer(TFtpServerKind::PyFtpdLib);
    // The port is kept, then the server object is destroyed so nothing answers there.
    const std::uint16_t port = server_->Port();
    server_.reset();
    auto worker = ReadRule(1);
    const std::string attempt = "Ftp Get Status Connecting to 127.0.0.1:" + std::to_string(port);
    std::vector<int> attempts;
    // Twelve passes; a pass counts as an attempt when the count of connect lines grew.
    for (int pass = 1; pass <= 12; ++pass) {
        const int before = trace_->Count(attempt);
        ASSERT_TRUE(worker->RunPass());
        if (trace_->Count(attempt) > before) attempts.push_back(pass);
    }
    // After the failure at pass 1 the waits are 1, 2 and 4 passes: 1+1=2, 2+2=4, 4+4=8. The next
    // try would come at pass 16.
    EXPECT_EQ(attempts, (std::vector<int>{1, 2, 4, 8}));
    // Four failures, but one logged error.
    EXPECT_EQ(Logged(*worker, "Connect Exception Error Cannot connect to 127.0.0.1:"), 1);

    // Back where the rule knew it: found at the next attempt, and said once.
    TFtpServerOptions options;
    // The same port as before, so the rule's entry points at it; the server's files live under a
    // new root.
    options.Port = port;
    std::string error;
    server_ = TFtpTestServer::Start(TFtpServerKind::PyFtpdLib, Root() / "again", error, options);
    ASSERT_TRUE(server_) << error;
    fs::create_directories(server_->Root() / "in");
    MakeFile(server_->Root() / "in" / "a.txt", 10);
    // Before each of passes 13 to 16 the file is still missing. No attempt falls on 13, 14 or 15,
    // and pass 16 (8 + 8) connects and delivers.
    for (int pass = 13; pass <= 16; ++pass) {
        EXPECT_FALSE(fs::exists(out_ / "a.txt")) << pass;
        ASSERT_TRUE(worker->RunPass());
    }
    EXPECT_TRUE(fs::exists(out_ / "a.txt"));
    const std::string back = "[FtpGet] Connected again to 127.0.0.1:" + std::to_string(port) +
                             " after ";
    ASSERT_EQ(Logged(*worker, back), 1);
    for (const auto& line : worker->RunTimeLog().Lines()) {
        if (line.find(back) != std::string::npos) {
            // The four failed attempts are passes 1, 2, 4 and 8.
            EXPECT_TRUE(line.ends_with(" s (4 failed attempts)")) << line;
        }
    }
    // The return adds no further error line.
    EXPECT_EQ(Logged(*worker, "Connect Exception Error"), 1);
}

TEST_F(FtpInputTest, StabilizeWaitsForASecondListingWithTheSameSize) {
    StartServer(TFtpServerKind::ProFtpd);
    // Stabilize needs two listings with the same size before a file is taken.
    Set("Input", "Stabilize", "1");
    const auto a = Remote("a.txt", 10);

    auto worker = ReadRule(1);
    // Pass 1 makes the first listing at 10 bytes, so nothing is taken.
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Names(out_), std::vector<std::string>{});
    MakeFile(a, 20);  // grew: waits again
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Names(out_), std::vector<std::string>{});
    // Pass 3 sees 20 bytes a second time, so it downloads and removes the remote file.
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    // The download is a new file to the local pipeline, which holds it for one more pass.
    EXPECT_EQ(Names(download_), std::vector<std::string>{"a.txt" + worker->Settings()->TempExt});
    ASSERT_TRUE(worker->RunPass());
    // In pass 4 the local pipeline delivers the 20 bytes.
    EXPECT_EQ(fs::file_size(out_ / "a.txt"), 20u);
}

TEST_F(FtpInputTest, DeleteRemovesRemoteFilesWithoutDownloading) {
    StartServer(TFtpServerKind::Vsftpd);  // LIST only
    // Function "2" deletes listed files on the server. Nothing reaches download_ or out_, and each
    // deletion is logged with its path and size.
    Set("Input", "Drovix2Function", "2");
    const auto a = Remote("a.txt", 10);
    const auto b = Remote("b.txt", 20);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(Logged(*worker, "[FtpGet] Deleted " + folder_ + "/a.txt;10"), 1);
    EXPECT_EQ(Logged(*worker, "[FtpGet] Deleted " + folder_ + "/b.txt;20"), 1);
    EXPECT_EQ(Names(download_), std::vector<std::string>{});
    EXPECT_EQ(Names(out_), std::vector<std::string>{});
}

TEST_F(FtpInputTest, DeletionsAreMailedAfterTheScan) {
    StartServer(TFtpServerKind::ProFtpd);
    TSmtpTestServer smtp(Root() / "smtp", TSmtpTestServer::TOptions{});
    // Port 0 would mean the mail server did not start.
    ASSERT_NE(smtp.Port(), 0);
    // The rule uses the common SMTP settings, which point here.
    host_.SmtpHost = "127.0.0.1";
    host_.SmtpPort = smtp.Port();
    Set("Input", "Drovix2Function", "2");
    Remote("a.txt", 10);
    auto worker = ReadRule(1);
    // Changed on the read rule directly. Mail for the success event goes out once, after the scan.
    worker->ChangeSettings([](TRuleSettings& s) {
        s.EMEventAfterScan = true;
        s.EMSmtpUseCommon = true;
        s.Events[evSuccess].EMEnableMailOn = true;
        s.Events[evSuccess].EMMailAddressesOn = "drovix@x.org;ops@x.org;;";  // from;to;cc;bcc
        // "%FN" is filled with the remote path.
        s.Events[evSuccess].EMBodyMailOn = "%FN";
    });
    ASSERT_TRUE(worker->RunPass());
    const auto mails = smtp.Mails();
    ASSERT_EQ(mails.size(), 1u);
    // One mail for the deletion, whose body is folder_/a.txt followed by CRLF.
    EXPECT_EQ(mails[0].Body, folder_ + "/a.txt\r\n");
}

TEST_F(FtpInputTest, ReadPrefixAndDateFiltersActOnTheListing) {
    StartServer(TFtpServerKind::PureFtpd);
    // The prefix narrows the listing itself to folder_/IN_*, so b.txt is never listed, and
    // DelPrefix drops "IN_" from the delivered name.
    Set("Input", "ReadPreFix", "IN_");
    Set("Output", "DelPrefix", "1");
    Set("Input", "ExclDTFFOlder", "1");  // older than one day stays
    Set("Input", "ExclDTFFOlderDays", "1");
    Remote("IN_a.txt", 10);
    const auto old = Remote("IN_old.txt", 10);
    SetAge(old, std::chrono::hours(72));
    const auto other = Remote("b.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains("[FtpGet] Step 2: List Directory " + folder_ + "/IN_*"));
    // Two items are found: IN_a.txt and IN_old.txt.
    EXPECT_TRUE(trace_->Contains("[FtpGet] Step 2: Items found: 2"));
    // IN_old.txt, at 72 hours old, is excluded by the one-day filter and stays on the server.
    EXPECT_TRUE(trace_->Contains("[FtpGet] Step 3c: Check Exclude FileDate Filter, Exclude File"));
    EXPECT_EQ(Names(out_), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(fs::exists(old));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(FtpInputTest, SubFoldersLandBelowTheDownloadFolderWithoutCreateFtpTemp) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Input", "IncSubDir", "1");
    // CreateFtpTemp is off, yet the download still goes to the matching sub-folder of download_.
    Set("Ftp", "CreateFtpTemp", "0");
    Remote("a.txt", 10);
    fs::create_directories(in_ / "2024" / "01");
    fs::permissions(in_ / "2024", fs::perms::all);
    fs::permissions(in_ / "2024" / "01", fs::perms::all);
    Remote("2024/01/b.txt", 20);

    auto worker = ReadRule(1);
    const std::string ext = worker->Settings()->TempExt;
    ASSERT_TRUE(worker->RunPass());
    // b.txt is downloaded to download_/2024/01 under the temporary name.
    EXPECT_EQ(Logged(*worker, "[FtpGet] Copied " + folder_ + "/2024/01/b.txt to " +
                                  download_.string() + "/2024/01/b.txt" + ext + ";20"),
              1);
    EXPECT_TRUE(trace_->Contains("Adjusting FtpGet Tempory Dir to: " + download_.string() +
                                 "/2024/01"));
    // The same pass delivered both (flat: no sub-folder option on the destination).
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The remote files are gone, and only the empty folders stay.
    EXPECT_EQ(Names(in_), (std::vector<std::string>{"2024", "2024/01"}));
}

TEST_F(FtpInputTest, TwoRulesSharingADownloadFolderKeepTheirFilesApart) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Input", "Drovix2Function", "1");
    Remote("a.txt", 10);
    const fs::path out2 = Root() / "out2";
    fs::create_directories(out2);
    // Writes rule 2's settings: "Input|ReadDir" goes to section "FrameDrovix2Input" under the name
    // "ReadDir". The second rule shares download_ with the first but delivers to out2.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"Input|ReadDir", Entry("in")},
                                                         {"Input|Drovix2Function", "1"},
                                                         {"Output|WriteDirList", out2.string()},
                                                         {"Ftp|FtpGetDir", download_.string()},
                                                         {"Ftp|GetPassive", "1"}}) {
        const auto bar = key.find('|');
        ASSERT_TRUE(ini_->WriteString("FrameDrovix2" + key.substr(0, bar), key.substr(bar + 1),
                                      value));
    }
    auto first = ReadRule(1);
    auto second = ReadRule(2);
    const std::string ext2 = second->Settings()->TempExt;
    // The rules must differ in TempExt, since that is what keeps their files apart.
    ASSERT_NE(first->Settings()->TempExt, ext2);
    // The second rule's download and partial download from an earlier pass.
    MakeFile(download_ / ("z.txt" + ext2), 5);
    MakeFile(download_ / PartialDownloadName("y.txt" + ext2), 5);

    ASSERT_TRUE(first->RunPass());
    EXPECT_EQ(Names(out_), std::vector<std::string>{"a.txt"});
    // The first rule leaves the second rule's download alone.
    EXPECT_TRUE(fs::exists(download_ / ("z.txt" + ext2)));

    ASSERT_TRUE(second->RunPass());
    EXPECT_EQ(Names(out2), (std::vector<std::string>{"a.txt", "z.txt"}));
    // z.txt is delivered by the rule it belongs to. The partial y.txt stays, since y.txt is not on
    // the server.
    EXPECT_EQ(Names(download_), std::vector<std::string>{PartialDownloadName("y.txt" + ext2)});
}

TEST_F(FtpInputTest, APartialDownloadIsResumedOrReplaced) {
    StartServer(TFtpServerKind::ProFtpd);
    // 4000 bytes of 'r' on the server; the partial file holds 1000 bytes of 'p'.
    const std::string remoteBytes(4000, 'r');
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume);
        // The trace is cleared so the Contains check below sees only this case.
        trace_->Clear();
        // Recreated for each case, since the pass before moved it away.
        MakeFileWithText(in_ / "a.txt", remoteBytes);
        fs::permissions(in_ / "a.txt", fs::perms::all);
        Set("Ftp", "GetResume", resume ? "1" : "0");
        auto worker = ReadRule(1);
        const std::string partial = PartialDownloadName("a.txt" + worker->Settings()->TempExt);
        // Left by an interrupted pass; its bytes differ so that a resume shows.
        MakeFileWithText(download_ / partial, std::string(1000, 'p'));

        ASSERT_TRUE(worker->RunPass());
        const std::string delivered = ReadFile(out_ / "a.txt");
        // Resume keeps the 1000 'p' bytes and fetches 3000 'r' bytes from offset 1000, for 4000 in
        // all; without resume, all 4000 come from the server.
        EXPECT_EQ(delivered, resume ? std::string(1000, 'p') + remoteBytes.substr(1000)
                                    : remoteBytes);
        EXPECT_EQ(trace_->Contains("Step 7: Resume a.txt at 1000"), resume);
        EXPECT_FALSE(fs::exists(in_ / "a.txt"));
        EXPECT_EQ(Names(download_), std::vector<std::string>{});
        fs::remove(out_ / "a.txt");
    }
}

TEST_F(FtpInputTest, AFailedVerificationKeepsTheRemoteFileAndDeliversNothing) {
    TFtpServerOptions options;
    // The server answers with digests that do not match.
    options.Digests = "wrong";
    StartServer(TFtpServerKind::PyFtpdLib, options);
    Set("Output", "VerifyFile", "1");
    const auto a = Remote("a.txt", 100);
    for (const bool deleteOnFailure : {false, true}) {
        SCOPED_TRACE(deleteOnFailure);
        // VerifyFileDOF decides whether the failed download is deleted.
        Set("Output", "VerifyFileDOF", deleteOnFailure ? "1" : "0");
        auto worker = ReadRule(1);
        const std::string ext = worker->Settings()->TempExt;
        const std::string partial = PartialDownloadName("a.txt" + ext);
        ASSERT_TRUE(worker->RunPass());
        EXPECT_TRUE(fs::exists(a));
        EXPECT_EQ(Names(out_), std::vector<std::string>{});
        // The error names the download under its full temporary name.
        EXPECT_EQ(Logged(*worker, "[Verify] Checksum Error between a.txt and " +
                                      download_.string() + "/a.txt" + ext),
                  1);
        // The remote file is reported as not copied and stays for a later pass.
        EXPECT_EQ(Logged(*worker, "[FtpGet] Copy Error " + folder_ + "/a.txt;100"), 1);
        // Never under the name the local pipeline takes.
        EXPECT_EQ(Names(download_), deleteOnFailure ? std::vector<std::string>{}
                                                    : std::vector<std::string>{partial});
    }
}

// Kills the server's sessions when the first download is logged.
struct TDropAfterFirstDownload : TWorkerEvents {
    explicit TDropAfterFirstDownload(TFtpTestServer& server) : server(server) {}
    // dropped makes only the first "Copied" line kill the sessions. The server itself keeps
    // running, so a new connection can be made.
    void LogLine(const TWorkerLogLine& line) override {
        if (!dropped && line.Text.starts_with("[FtpGet] Copied ")) {
            dropped = true;
            server.KillSessions();
        }
    }
    TFtpTestServer& server;
    bool dropped = false;
};

TEST_F(FtpInputTest, AConnectionDroppedMidFolderIsMadeAgainInTheSameFolder) {
    StartServer(TFtpServerKind::ProFtpd);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) Remote(name, 10);

    auto worker = ReadRule(1);
    auto sink = std::make_shared<TDropAfterFirstDownload>(*server_);
    worker->SetEvents(sink);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(sink->dropped);
    // The trace shows the reconnect within the folder, and all three files come through.
    EXPECT_TRUE(trace_->Contains("[FtpGet] Step 2: (CheckFtpConnected, Connecting Ftp Server.."));
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Names(in_), std::vector<std::string>{});
}

TEST_F(FtpInputTest, ADeadServerEndsThePassQuietly) {
    StartServer(TFtpServerKind::ProFtpd);
    for (const char* name : {"a.txt", "b.txt"}) Remote(name, 10);
    // Kills the whole server at a "Copied" line, so no reconnect succeeds.
    struct TKill : TWorkerEvents {
        explicit TKill(TFtpTestServer& server) : server(server) {}
        void LogLine(const TWorkerLogLine& line) override {
            if (line.Text.starts_with("[FtpGet] Copied ")) server.Kill();
        }
        TFtpTestServer& server;
    };
    auto worker = ReadRule(1);
    worker->SetEvents(std::make_shared<TKill>(*server_));
    ASSERT_TRUE(worker->RunPass());
    // The file that came before the end is delivered; the other waits on the server.
    const auto delivered = Names(out_);
    ASSERT_EQ(delivered.size(), 1u);
    // Which file came first is not fixed, so the other name is derived from the delivered one.
    EXPECT_EQ(Names(in_), std::vector<std::string>{delivered[0] == "a.txt" ? "b.txt" : "a.txt"});
}

TEST_F(FtpInputTest, HostileListedNamesAreRefusedOncePerPass) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Input", "IncSubDir", "1");
    Remote("a\\b.txt", 10);
    // The byte \x01 is a control character inside the name.
    Remote(std::string("c\x01.txt"), 10);
    fs::create_directories(in_ / "x\\y");
    // A folder whose name holds a backslash, with a file in it.
    Remote("x\\y/d.txt", 10);
    Remote("fine.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Names(out_), std::vector<std::string>{"fine.txt"});
    EXPECT_EQ(Logged(*worker, "[FtpGet] Name Refused " + folder_ + "/a\\b.txt;10"), 1);
    // The control byte is written into the log as the four characters \x01.
    EXPECT_EQ(Logged(*worker, "[FtpGet] Name Refused " + folder_ + "/c\\x01.txt;10"), 1);
    // The folder is refused as a whole, without a size.
    EXPECT_EQ(Logged(*worker, "[FtpGet] Name Refused " + folder_ + "/x\\y"), 1);
    EXPECT_EQ(Names(download_), std::vector<std::string>{});
    // Refused names stay on the server.
    EXPECT_TRUE(fs::exists(in_ / "a\\b.txt"));
}

// A folder whose name ends in a blank is entered as it is listed.
TEST_F(FtpInputTest, ListedFolderNamesAreUsedExactly) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Input", "IncSubDir", "1");
    // The folder name ends in a trailing blank.
    fs::create_directories(in_ / "x ");
    fs::permissions(in_ / "x ", fs::perms::all);
    Remote("x /b.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Names(out_), std::vector<std::string>{"b.txt"});
    // The file is taken, while the folder with its blank stays.
    EXPECT_EQ(Names(in_), std::vector<std::string>{"x "});
    EXPECT_EQ(Logged(*worker, "[FtpGet] Copy Error"), 0);
}

// Every folder lists a sub-folder (a link loop): the walk ends at the depth limit with one
// line in the rule log, or sooner when the rule is asked to stop.
TEST_F(FtpInputTest, AnEndlessTreeIsCutShortAtTheDepthLimitOrByAStop) {
    TFtpServerOptions options;
    options.EndlessTree = true;
    // The test server lists a sub-folder in every folder.
    StartServer(TFtpServerKind::PyFtpdLib, options);
    Set("Input", "IncSubDir", "1");
    fs::create_directories(in_ / "loop");
    Remote("a.txt", 10);
    auto worker = ReadRule(1);

    // A stop while the walk goes down ends the pass before any folder is listed.
    worker->StartRuleThread();
    ASSERT_TRUE(WaitUntil([&] { return trace_->Contains("Search for SubDirs in: /in/loop/loop/"); },
                          std::chrono::seconds(20)));
    // A stop is asked while the walk goes down, and the pass must then end within 20 seconds.
    worker->Terminate();
    ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(20)));
    EXPECT_TRUE(trace_->Contains("Walk cut short at /in/loop"));
    EXPECT_TRUE(trace_->Contains(": stop requested"));
    EXPECT_EQ(trace_->Count("[FtpGet] Step 2: List Directory "), 0);
    // The stop appears in the trace only, not in the rule log.
    EXPECT_EQ(Logged(*worker, "[FtpGet] Sub-folder walk cut short"), 0);

    // Now a full pass, with no stop.
    trace_->Clear();
    ASSERT_TRUE(worker->RunPass());
    std::string deepest = folder_;
    // kFtpWalkMaxDepth + 1 levels of "/loop", the first level past the limit.
    for (std::size_t level = 0; level <= kFtpWalkMaxDepth; ++level) deepest += "/loop";
    EXPECT_EQ(Logged(*worker, "[FtpGet] Sub-folder walk cut short at " + deepest +
                                  ": more than 64 levels deep"),
              1);
    // The input folder plus 64 levels are listed.
    EXPECT_EQ(trace_->Count("[FtpGet] Step 2: List Directory "), 1 + 64);
    EXPECT_EQ(Names(out_), std::vector<std::string>{"a.txt"});
}

TEST_F(FtpInputTest, KilledMidDownloadNothingTruncatedIsDeliveredAndTheNextPassResumes) {
    TFtpServerOptions options;
    // RetrieveRateKiB caps the server's send rate at 1024 KiB, so the 3 MiB download (3u << 20 =
    // 3145728 bytes) takes seconds.
    options.RetrieveRateKiB = 1024;
    StartServer(TFtpServerKind::ProFtpd, options);
    Set("Ftp", "GetResume", "1");
    const auto big = Remote("big.bin", 3u << 20);
    const std::string bytes = ReadFile(big);
    // Read only to learn the partial download name, then released so the child reads the rule
    // itself.
    auto probe = ReadRule(1);
    const fs::path partial =
        download_ / PartialDownloadName("big.bin" + probe->Settings()->TempExt);
    probe.reset();

    // The pass runs in a child process so it can be killed without warning; _exit ends the child
    // without running destructors or exit handlers inherited from the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto worker = ReadRule(1);
        (void)worker->RunPass();
        ::_exit(0);
    }
    // Waits until the partial file holds 256 KiB (262144 bytes); a read error counts as not yet.
    const bool started = WaitUntil([&] {
        std::error_code error;
        return fs::file_size(partial, error) >= (256u << 10) && !error;
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(started);
    // The child died of the signal rather than by finishing the pass.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Names(out_), std::vector<std::string>{});
    // Only the partial file remains, under its partial name, so nothing truncated reached out_.
    EXPECT_EQ(Names(download_), std::vector<std::string>{partial.filename().string()});

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains("Step 7: Resume big.bin at "));
    // The resumed file equals the whole remote content.
    EXPECT_TRUE(ReadFile(out_ / "big.bin") == bytes);
    EXPECT_EQ(Names(download_), std::vector<std::string>{});
}

TEST_F(FtpInputTest, TenThousandListedEntriesInOnePassWithABoundedMemory) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Common", "Debug", "0");
    // Matches keep0, keep1000 ... keep9000: ten names among 10,000.
    Set("Input", "ReadExt", "keep*.txt");
    Set("Input", "Drovix2Function", "1");
    Set("Input", "FileMem", "1");
    // File memory is capped at 4 records.
    Set("Input", "FMMaxRec", "4");
    for (int i = 0; i < 10000; ++i) {
        const std::string name = (i % 1000 == 0 ? "keep" : "skip") + std::to_string(i) + ".txt";
        MakeFileWithText(in_ / name, "x");
    }

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Names(out_).size(), 10u);
    std::size_t remembered = 0;
    ASSERT_TRUE(worker->EditFileMemory([&](TXmlDataset& data) { remembered = data.RowCount(); }));
    // Ten files were delivered, yet only 4 are remembered.
    EXPECT_EQ(remembered, 4u);
}

}  // namespace
