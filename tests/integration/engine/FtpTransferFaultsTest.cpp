// Whole passes against FTP servers that cut transfers short, rewrite files under them, stall,
// or keep appended bytes wrongly: nothing is lost and no pass hangs.
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "engine/FtpInput.h"
#include "support/FtpServers.h"
#include "support/ScriptedFtpServer.h"
#include "unit/engine/EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Byte i is first + i % 26, so Pattern(30) runs a to z and then a to d. Two patterns of one size
// with first letters 'a' and 'A' differ at every byte, which lets a test tell the original file
// from its rewrite by content alone.
std::string Pattern(std::size_t size, char first = 'a') {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(first + i % 26);
    return bytes;
}

// Each test builds its own server. Start must run before Entry or DownloadRule, since both read
// server_->Port(). Logged and Names then inspect the pass's run-time log and the folders made in
// SetUp.
class FtpTransferFaultsTest : public TEngineTest {
  protected:
    void SetUp() override {
        TEngineTest::SetUp();
        // download_ becomes FtpGetDir, so partial downloads land there and the tests can count
        // what a failed transfer left behind.
        download_ = Root() / "download";
        out_ = Root() / "out";
        in_ = Root() / "in";
        for (const auto& folder : {download_, out_, in_})
            fs::create_directories(folder);
        Set("Common", "Debug", "1");
        Set("Ftp", "FtpGetDir", download_.string());
        Set("Ftp", "GetPassive", "1");
        Set("Ftp", "PutPassive", "1");
    }
    void Start(TScriptedFtpScenario scenario) {
        // Replacing server_ destroys the previous server, so tests that call Start once per case
        // get a fresh server with an empty file set each time.
        server_ = std::make_unique<TScriptedFtpServer>(std::move(scenario));
        ASSERT_NE(server_->Port(), 0);
    }
    std::string Entry(const std::string& folder) const {
        // Credentials, host, port and folder in the [FTP] form that ReadDir and WriteDirList take,
        // as "/in" or "/out" on the scripted server.
        return "[FTP]test:secret@127.0.0.1:" + std::to_string(server_->Port()) + "/" + folder;
    }
    // A rule that downloads from the scripted server's "/in" and delivers into out_.
    void DownloadRule() {
        Set("Input", "ReadDir", Entry("in"));
        Set("Output", "WriteDirList", out_.string());
    }
    static int Logged(TDMDrovix& worker, const std::string& text) {
        // Counts rather than just detecting, so EXPECT_EQ(..., 1) also catches a message logged
        // twice. A text matches only where ", " comes before it in the line.
        int count = 0;
        for (const auto& line : worker.RunTimeLog().Lines())
            count += line.find(", " + text) != std::string::npos;
        return count;
    }
    static int Names(const fs::path& folder) {
        // Counts every entry directly in the folder, files and subfolders alike, without
        // descending.
        int count = 0;
        for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder))
            ++count;
        return count;
    }

    std::unique_ptr<TScriptedFtpServer> server_;
    fs::path download_, out_, in_;
};

TEST_F(FtpTransferFaultsTest, ADownloadCutShortOrRewrittenFailsAndTheRemoteFileStays) {
    struct TCase {
        const char* Name;
        std::int64_t Sent;  // bytes sent before "226", -1 all
        bool Rewrite;       // the file is rewritten (same size, new time) while it is sent
        std::int64_t Size;  // SIZE answers this, -1 the truth
        bool PartialKept;   // kept for a resume (GetResume on)
        const char* Reason;
    };
    // The listing reports the true 100000 bytes. So a stop after 50000, a rewrite of equal size,
    // or a SIZE reply of 99999 is each caught by a different check, and only the short transfer
    // leaves a partial to resume.
    const TCase cases[] = {
        {"half then 226", 50000, false, -1, true, "incomplete: 50000 of 100000 bytes"},
        {"rewritten while sent", -1, true, -1, false, "changed on the server during the download"},
        {"SIZE differs from the listing", -1, false, 99999, false, "its size is now 99999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedFtpScenario scenario;
        scenario.RetrSendBytes = c.Sent;
        scenario.SizeReply = c.Size;
        // The callback captures self by reference because the server does not exist until Start
        // returns. Self is set right after, and the callback only fires during the pass's RETR.
        TScriptedFtpServer* self = nullptr;
        if (c.Rewrite)
            scenario.AfterRetr = [&self](const std::string& name) {
                // Same size as the original but a new time and other bytes, so only the time or
                // content can reveal the change.
                self->PutFile(name, Pattern(100000, 'A'), std::time(nullptr));
            };
        Start(scenario);
        self = server_.get();
        server_->PutFile("a.bin", Pattern(100000));
        DownloadRule();
        Set("Ftp", "GetResume", "1");
        auto worker = ReadRule(1);

        ASSERT_TRUE(worker->RunPass());
        EXPECT_EQ(Logged(*worker, "[FtpGet] Copy Error /in/a.bin;100000"), 1);
        bool reasonLogged = false;
        for (const auto& line : worker->RunTimeLog().Lines())
            reasonLogged |= line.find("[FtpGet] Get Exception Error") != std::string::npos &&
                            line.find(c.Reason) != std::string::npos;
        EXPECT_TRUE(reasonLogged);
        // The reason must reach both the rule's run-time log, inside the exception line, and the
        // trace.
        EXPECT_TRUE(trace_->Contains(c.Reason));
        EXPECT_FALSE(server_->Received("DELE"));
        EXPECT_TRUE(server_->File("a.bin"));
        EXPECT_EQ(Names(out_), 0);
        EXPECT_EQ(Names(download_), c.PartialKept ? 1 : 0);
        // Emptied per case, so each case's partial count starts from zero.
        fs::remove_all(download_);
        fs::create_directories(download_);
    }
}

// The real thing: ProFTPD sends a file that its owner rewrites in place meanwhile.
TEST_F(FtpTransferFaultsTest,
       AFileRewrittenInPlaceDuringRetrOnProftpdIsNeitherDeliveredNorDeleted) {
    TFtpServerOptions options;
    options.RetrieveRateKiB = 512;  // two seconds for the file: time to rewrite it
    std::string error;
    auto proftpd =
        TFtpTestServer::Start(TFtpServerKind::ProFtpd, Root() / "server", error, options);
    ASSERT_TRUE(proftpd) << error;
    const auto remote = proftpd->Root() / "in" / "a.bin";
    fs::create_directories(remote.parent_path());
    fs::permissions(remote.parent_path(), fs::perms::all);
    MakeFileWithText(remote, Pattern(1024 * 1024));
    fs::permissions(remote, fs::perms::all);
    SetAge(remote, 1h);
    Set("Input", "ReadDir",
        "[FTP]" + proftpd->User() + ":" + proftpd->Password() +
            "@127.0.0.1:" + std::to_string(proftpd->Port()) + "/in");
    Set("Output", "WriteDirList", out_.string());
    auto worker = ReadRule(1);
    // The partial name is derived as the engine does it, with the rule's TempExt. The writer waits
    // on this file to know the transfer has begun.
    const auto partial = download_ / PartialDownloadName("a.bin" + worker->Settings()->TempExt);
    // The new version is larger, as a log or export that grew.
    const std::string rewritten = Pattern(1536 * 1024, 'A');
    std::thread writer([&] {
        // If no partial appears within 20 s, nothing is rewritten and the check on the remote
        // contents below fails.
        if (!WaitUntil([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }, 20s))
            return;
        // Truncating and writing the same path changes the file in place, growing it from 1 MiB to
        // 1.5 MiB while ProFTPD is still sending it.
        std::ofstream(remote, std::ios::binary | std::ios::trunc) << rewritten;
    });

    ASSERT_TRUE(worker->RunPass());
    // Joined before the checks, so the remote file is final when it is read.
    writer.join();
    // 1048576 is the original 1024 * 1024 size, the one listed when the pass began.
    EXPECT_EQ(Logged(*worker, "[FtpGet] Copy Error /in/a.bin;1048576"), 1);
    EXPECT_TRUE(ReadFile(remote) == rewritten);
    EXPECT_EQ(Names(out_), 0);
}

TEST_F(FtpTransferFaultsTest, AFileRewrittenAfterItsDownloadIsDeliveredButNotDeleted) {
    TScriptedFtpScenario scenario;
    TScriptedFtpServer* self = nullptr;
    int mdtm = 0;
    // MDTM comes before the download, after it, and before DELE: the third finds a new file.
    scenario.BeforeReply = [&](const std::string& command) {
        // The third MDTM comes just before DELE. The rewrite happens before the reply, so that
        // MDTM already reports the new time.
        if (command == "MDTM a.bin" && ++mdtm == 3)
            self->PutFile("a.bin", Pattern(1000, 'A'), std::time(nullptr));
    };
    Start(scenario);
    self = server_.get();
    server_->PutFile("a.bin", Pattern(1000));
    DownloadRule();
    auto worker = ReadRule(1);

    ASSERT_TRUE(worker->RunPass());
    // The delivered copy is the original version, and the server keeps the rewrite untouched.
    EXPECT_EQ(ReadFile(out_ / "a.bin"), Pattern(1000));
    EXPECT_EQ(*server_->File("a.bin"), Pattern(1000, 'A'));
    EXPECT_FALSE(server_->Received("DELE"));
    bool kept = false;
    for (const auto& line : worker->RunTimeLog().Lines())
        kept |= line.find("[FtpGet] Not Deleted /in/a.bin;1000: changed on the server") !=
                std::string::npos;
    EXPECT_TRUE(kept);
}

TEST_F(FtpTransferFaultsTest, AStalledDownloadFailsOnTheReadTimeOut) {
    TScriptedFtpScenario scenario;
    scenario.StallRetr = true;
    Start(scenario);
    server_->PutFile("a.bin", Pattern(1000));
    DownloadRule();
    Set("Ftp", "GetReadTimeout", "1000");  // GetTransferTimeout stays 0
    auto worker = ReadRule(1);

    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(Logged(*worker, "[FtpGet] Copy Error /in/a.bin;1000"), 1);
    EXPECT_TRUE(trace_->Contains("Timed out"));
    EXPECT_FALSE(server_->Received("DELE"));
}

// The worker's stop request (SIGTERM, the enable switch, closing the desktop) ends a transfer
// the server stalls, with minute-long time-outs, in both directions.
TEST_F(FtpTransferFaultsTest, AStopRequestEndsAStalledTransferAtOnce) {
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        TScriptedFtpScenario scenario;
        scenario.StallRetr = !upload;
        scenario.StallStore = upload;
        Start(scenario);
        if (upload) {
            Set("Input", "ReadDir", in_.string());
            Set("Output", "WriteDirList", Entry("out"));
            // 64 MiB keeps the upload busy in STOR when the server stalls it.
            MakeFile(in_ / "big.bin", 64u * 1024 * 1024);
            SetAge(in_ / "big.bin", 2h);
        } else {
            server_->PutFile("a.bin", Pattern(1000));
            DownloadRule();
        }
        auto worker = ReadRule(1);
        // RunPass blocks on the stalled transfer, so it runs on its own thread while this one
        // sends the stop.
        std::thread pass([&] { (void)worker->RunPass(); });
        const bool started =
            WaitUntil([&] { return server_->Received(upload ? "STOR" : "RETR"); }, 20s);
        // A short pause after the command arrives, so the stop meets a transfer already under way.
        std::this_thread::sleep_for(300ms);
        worker->Terminate();
        // Five seconds is far below the minute-long time-outs, so ending in time shows the stop
        // request, not a time-out, ended the transfer.
        const bool ended = worker->WaitForPass(5s);
        if (!ended)
            server_.reset();  // frees the pass so that the test can end
        pass.join();
        EXPECT_TRUE(started);
        // Checked only after join: failing before it would destroy a joinable std::thread, which
        // calls std::terminate.
        ASSERT_TRUE(ended);
        if (upload) {
            EXPECT_TRUE(fs::exists(in_ / "big.bin"));
        } else {
            EXPECT_FALSE(server_->Received("DELE"));
        }
        // Emptied per case, so the uploaded input does not outlive its case.
        fs::remove_all(in_);
        fs::create_directories(in_);
    }
}

TEST_F(FtpTransferFaultsTest, AnAppendIsVerifiedByWhatItAddedAndReleasesTheInput) {
    std::string error;
    auto proftpd = TFtpTestServer::Start(TFtpServerKind::ProFtpd, Root() / "server", error);
    ASSERT_TRUE(proftpd) << error;
    const auto out = proftpd->Root() / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    Set("Input", "ReadDir", in_.string());
    Set("Output", "WriteDirList",
        "[FTP]" + proftpd->User() + ":" + proftpd->Password() +
            "@127.0.0.1:" + std::to_string(proftpd->Port()) + "/out");
    Set("Ftp", "PutAppend", "1");
    Set("Output", "VerifyFile", "1");
    for (const bool deleteOnFailure : {false, true}) {
        SCOPED_TRACE(deleteOnFailure);
        Set("Output", "VerifyFileDOF", deleteOnFailure ? "1" : "0");
        // The remote log is reset to 31 bytes each case. The append then yields exactly 31 + 10
        // bytes, and the check below shows the input was added only once over both passes.
        MakeFileWithText(out / "log.txt", std::string(31, 'o'));
        fs::permissions(out / "log.txt", fs::perms::all);
        MakeFileWithText(in_ / "log.txt", "0123456789");
        SetAge(in_ / "log.txt", 2h);
        auto worker = ReadRule(1);

        ASSERT_TRUE(worker->RunPass());
        ASSERT_TRUE(worker->RunPass());  // nothing left to append
        EXPECT_EQ(ReadFile(out / "log.txt"), std::string(31, 'o') + "0123456789");
        EXPECT_FALSE(fs::exists(in_ / "log.txt"));
        // One success over two passes shows the second pass neither appended nor verified again.
        // The check covers what was added to the existing output.
        EXPECT_EQ(Logged(*worker, "[FtpVerify] Checksum Successful between " +
                                      (in_ / "log.txt").string() + " and log.txt"),
                  1);
    }
}

TEST_F(FtpTransferFaultsTest, AFaultyAppendKeepsWhatWasThereAndTheInput) {
    TScriptedFtpScenario scenario;
    scenario.OfferXsha1 = true;
    // The server offers XSHA1 for verification and damages what STOR writes, so the append's
    // checksum cannot match.
    scenario.CorruptStore = true;
    Start(scenario);
    server_->PutFile("log.txt", std::string(31, 'o'));
    Set("Input", "ReadDir", in_.string());
    Set("Output", "WriteDirList", Entry("out"));
    Set("Ftp", "PutAppend", "1");
    Set("Output", "VerifyFile", "1");
    Set("Output", "VerifyFileDOF", "1");
    MakeFileWithText(in_ / "log.txt", "0123456789");
    SetAge(in_ / "log.txt", 2h);
    auto worker = ReadRule(1);

    ASSERT_TRUE(worker->RunPass());
    const auto remote = server_->File("log.txt");
    ASSERT_TRUE(remote);
    // Only the 31 bytes present before the append are compared. The total of 41 shows the append
    // did take place.
    EXPECT_EQ(remote->substr(0, 31), std::string(31, 'o'));
    EXPECT_EQ(remote->size(), 41u);
    EXPECT_FALSE(server_->Received("DELE"));
    // VerifyFileDOF is on, yet neither the output is deleted nor the input removed, because the
    // output held data before the append.
    EXPECT_TRUE(fs::exists(in_ / "log.txt"));
    EXPECT_EQ(Logged(*worker,
                     "[FtpVerify] Kept Output File log.txt: it held data before the "
                     "append"),
              1);
}

}  // namespace
