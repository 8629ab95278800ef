// FTP destinations in whole passes, against real servers.
#include <algorithm>
#include <chrono>
#include <thread>
#include <string>

#include "support/FtpServers.h"
#include "unit/engine/EngineTestSupport.h"

namespace {

// Runs whole rule passes that take files from a local folder and deliver them to an FTP server
// started by the test. Each test must call StartServer before Entry, Masked, ExpectNoPassword or
// OutNames, since all of them read server_ or out_.
class FtpDestinationTest : public TEngineTest {
protected:
    // These settings are written before any ReadRule call. The tests read the rule again after
    // every later Set, so a rule only sees settings that were present when it was read.
    void SetUp() override {
        TEngineTest::SetUp();
        in_ = Root() / "in";
        fs::create_directories(in_);
        Set("Common", "Debug", "1");
        Set("Input", "ReadDir", in_.string());
        Set("Ftp", "PutPassive", "1");
    }
    // A failed start stops this helper with the server's error text as the failure message. out_
    // is the local directory behind the upload folder. folder_ is that folder as written in an
    // entry, without a leading slash, because Entry adds one.
    void StartServer(TFtpServerKind kind, const TFtpServerOptions& options = {}) {
        std::string error;
        server_ = TFtpTestServer::Start(kind, Root() / "server", error, options);
        ASSERT_TRUE(server_) << error;
        const std::string start = server_->StartFolder();
        out_ = server_->Root() / "out";
        fs::create_directories(out_);
        // Writable by a server that runs its sessions as another user.
        fs::permissions(out_, fs::perms::all);
        // A start folder of "/" gives "out"; a start folder of "/srv/ftp" gives "srv/ftp/out".
        folder_ = (start == "/" ? "" : start.substr(1) + "/") + "out";
    }
    std::string Entry(const std::string& folder, const std::string& tag = "[FTP]") const {
        return tag + server_->User() + ":" + server_->Password() + "@127.0.0.1:" +
               std::to_string(server_->Port()) + "/" + folder;
    }
    // Builds the same entry with the password shown as four asterisks, the form the engine writes
    // into log lines, so expected messages are built from it.
    std::string Masked(const std::string& folder, const std::string& tag = "[FTP]") const {
        return tag + server_->User() + ":****@127.0.0.1:" + std::to_string(server_->Port()) +
               "/" + folder;
    }
    // Creates an input file of the given size and dates it two hours back before any rule reads
    // it.
    fs::path Input(const std::string& name, std::uintmax_t size) {
        auto path = MakeFile(in_ / name, size);
        SetAge(path, std::chrono::hours(2));
        return path;
    }
    // Requires ", " right before text, so a line counts only where text starts a message after
    // that separator, not where it appears inside other words.
    static bool Logged(TDMDrovix& worker, const std::string& text) {
        for (const auto& line : worker.RunTimeLog().Lines())
            if (line.find(", " + text) != std::string::npos) return true;
        return false;
    }
    // Adds one per matching line, however often text occurs within that line.
    static int Count(TDMDrovix& worker, const std::string& text) {
        int count = 0;
        for (const auto& line : worker.RunTimeLog().Lines())
            count += line.find(", " + text) != std::string::npos;
        return count;
    }
    // The password shows up nowhere a user or an administrator reads.
    void ExpectNoPassword(TDMDrovix& worker) {
        const std::string password = server_->Password();
        // In the run-time log the bare password must not appear anywhere.
        for (const auto& line : worker.RunTimeLog().Lines())
            EXPECT_EQ(line.find(password), std::string::npos) << line;
        // In the trace the check is for ":password@", the way an entry would carry it.
        for (const auto& line : trace_->Lines())
            EXPECT_EQ(line.find(":" + password + "@"), std::string::npos) << line;
    }
    // Names under the out folder other than the wanted ones (temporary uploads).
    std::vector<std::string> OutNames() const {
        std::vector<std::string> names;
        // Lists every file and folder below out_, relative and sorted, so a test compares the
        // whole content and any leftover temporary upload or extra folder makes the comparison
        // fail.
        for (const auto& item : fs::recursive_directory_iterator(out_))
            names.push_back(fs::relative(item.path(), out_).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Null until StartServer runs; a second StartServer call replaces it and so destroys the
    // previous server object.
    std::unique_ptr<TFtpTestServer> server_;
    fs::path in_, out_;
    std::string folder_;
};

TEST_F(FtpDestinationTest, MoveUploadsVerifiesAndDeletesTheInput) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    Set("Output", "VerifyFile", "1");
    Set("Output", "VerifyFileLogCrc", "1");
    const auto a = Input("a.txt", 5000);
    const auto empty = Input("empty.txt", 0);
    // Set after the inputs exist but before ReadRule, which is when settings take effect.
    Set("Input", "EmptyFiles", "1");

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());

    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(fs::file_size(out_ / "a.txt"), 5000u);
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"a.txt", "empty.txt"}));
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Moved " + a.string() + " to " + Masked(folder_) +
                                    "/a.txt;5000"));
    EXPECT_TRUE(Logged(*worker, "[FtpVerify] Checksum Successful between " + a.string() +
                                    " and a.txt"));
    // With VerifyFileFtpAlg unset the logged algorithm is SHA1, the same as settings "0" and "1"
    // in VerifiesWithEachServerAlgorithm.
    EXPECT_TRUE(Logged(*worker, "[FtpVerify] SHA1 Checksum "));
    // An empty file is verified by its size: the digest commands refuse it.
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_TRUE(Logged(*worker, "[FtpVerify] Size Successful between " + empty.string()));
    // One destination: the session stays for the folder's files and is quit once after it.
    EXPECT_EQ(trace_->Count("[FtpPut] Connecting Server"), 1);
    EXPECT_EQ(trace_->Count("[FtpPut] Quit Ftp Connection"), 1);
    ExpectNoPassword(*worker);
}

TEST_F(FtpDestinationTest, AMissingFolderKeepsTheInputUnlessFtpDelIfFail) {
    StartServer(TFtpServerKind::Vsftpd);
    // The destination is a folder that does not exist on the server.
    Set("Output", "WriteDirList", Entry(folder_ + "/missing"));
    const auto a = Input("a.txt", 10);
    const auto b = Input("b.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(Logged(*worker, "[FtpPut] Move Error"));  // skipped: no error text or event
    // One line a pass says why.
    EXPECT_EQ(Count(*worker, "[FtpPut] Output Dir Error " + Masked(folder_ + "/missing") +
                                 " cannot be entered"),
              1);

    // With FtpDelIfFail the re-read rule deletes the input even though the upload still cannot
    // happen; only a is checked.
    Set("Output", "FtpDelIfFail", "1");
    worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    ExpectNoPassword(*worker);
}

// Sub-folders made from local names use the names exactly, and one that would climb out of the
// folder (read with "\\" as "/") sends no CWD or MKD at all.
TEST_F(FtpDestinationTest, SubFoldersFromNamesStayInsideTheFolder) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    Set("Output", "FtpSubDir", "1");
    // "%FN" names the sub-folder after the file, so each file goes to folder/name/name, as the
    // expected entries at the end show.
    Set("Output", "FtpOutputDirSetup", "%FN");
    // On this platform a backslash is an ordinary character in a local name, so each of these is a
    // single file. The engine reads "\\" as "/" for the check, so "..\\..\\evil1.txt" would climb
    // two levels out.
    const auto evil = Input("..\\..\\evil1.txt", 10);
    const auto fine = Input("a\\b .txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(evil));
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Output Dir Error " + Masked(folder_) +
                                    "/..\\..\\evil1.txt/..\\..\\evil1.txt lies outside " +
                                    Masked(folder_)));
    // Every change-folder and make-folder step in the trace is checked, so not even a rejected
    // path reaches the server with "..".
    for (const auto& line : trace_->Lines()) {
        if (line.find("Change Dir to") != std::string::npos ||
            line.find("MakeDir") != std::string::npos) {
            EXPECT_EQ(line.find(".."), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(fs::exists(fine));
    // The fine file is delivered into a folder named exactly after it, with backslash and blank
    // kept, while the evil one left nothing behind.
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"a\\b .txt", "a\\b .txt/a\\b .txt"}));
    ExpectNoPassword(*worker);
}

// A server that cannot be reached is tried once a pass at most, then after 1, 2, 4 ... passes;
// the first failure is logged, not one per file.
TEST_F(FtpDestinationTest, AnUnreachableServerIsNotTriedForEveryFile) {
    StartServer(TFtpServerKind::PyFtpdLib);
    Set("Output", "WriteDirList", Entry(folder_));
    // The server is stopped right after it starts, so the entry names a port where nothing
    // answers.
    server_->Stop();
    const auto a = Input("a.txt", 10);
    Input("b.txt", 10);
    Input("c.txt", 10);

    auto worker = ReadRule(1);
    std::vector<int> attempts;
    for (int pass = 1; pass <= 4; ++pass) {
        const int before = trace_->Count("[FtpPut] Connecting Server");
        ASSERT_TRUE(worker->RunPass());
        attempts.push_back(trace_->Count("[FtpPut] Connecting Server") - before);
    }
    // Pass 1 tries and fails. The next try comes one pass later (pass 2) and fails, then the one
    // after comes two passes later (pass 4), so pass 3 makes no attempt: {1, 1, 0, 1}.
    EXPECT_EQ(attempts, (std::vector<int>{1, 1, 0, 1}));
    // Three files and three failed attempts, yet only a single logged error.
    EXPECT_EQ(Count(*worker, "[FtpPut] Connect Exception Error "), 1);
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(FtpDestinationTest, ATagInAnyLetterCaseIsTheServer) {
    StartServer(TFtpServerKind::ProFtpd);
    // A lower-case tag. The log keeps the tag as written, so Masked gets "[ftp]" too.
    Set("Output", "WriteDirList", Entry(folder_, "[ftp]"));
    const auto a = Input("a.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(OutNames(), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Moved " + a.string() + " to " +
                                    Masked(folder_, "[ftp]") + "/a.txt;10"));
    ExpectNoPassword(*worker);
}

TEST_F(FtpDestinationTest, SubFoldersFailIfExistAndAppend) {
    StartServer(TFtpServerKind::PureFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    Set("Output", "FtpSubDir", "1");
    // "%FE" is replaced by the extension, so a.txt goes to txt/txt/a.txt and both folders are
    // made.
    Set("Output", "FtpOutputDirSetup", "%FE/%FE");
    // Copy keeps the input, so the same a.txt serves the later passes.
    Set("Input", "Drovix2Function", "1");  // copy
    const auto a = Input("a.txt", 100);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(fs::file_size(out_ / "txt" / "txt" / "a.txt"), 100u);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Copied " + a.string() + " to " + Masked(folder_) +
                                    "/txt/txt/a.txt;100"));

    // The file is there: with FtpFailIfExist it is left alone.
    Set("Output", "FtpFailIfExist", "1");
    // The input is rewritten at 50 bytes and backdated again, because writing the file gives it
    // the current time.
    MakeFile(a, 50);
    SetAge(a, std::chrono::hours(1));
    worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(fs::file_size(out_ / "txt" / "txt" / "a.txt"), 100u);
    // The skip shows in the trace only, and the 100-byte copy is untouched.
    EXPECT_TRUE(trace_->Contains("FtpFileExist, a.txt already exists in /"));

    // Append adds the bytes to what is there.
    Set("Output", "FtpFailIfExist", "0");
    Set("Ftp", "PutAppend", "1");
    worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    // The 100 bytes already there plus the 50-byte input give 150.
    EXPECT_EQ(fs::file_size(out_ / "txt" / "txt" / "a.txt"), 150u);
    // The append leaves no temporary name behind.
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"txt", "txt/txt", "txt/txt/a.txt"}));
}

TEST_F(FtpDestinationTest, ServersWithoutDigestsAcceptTheCopyAndSaySo) {
    TFtpServerOptions options;
    // Digests "off" gives a server without digest commands.
    options.Digests = "off";
    StartServer(TFtpServerKind::PyFtpdLib, options);
    Set("Output", "WriteDirList", Entry(folder_));
    Set("Output", "VerifyFile", "1");
    const auto a = Input("a.txt", 10);
    const auto b = Input("b.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    // Counted over the run-time log without the ", " anchor that Logged uses.
    int said = 0;
    for (const auto& line : worker->RunTimeLog().Lines())
        said += line.find("[FtpVerify] FTP Server doesn't supports File Verification") !=
                std::string::npos;
    EXPECT_EQ(said, 2);  // each time
}

TEST_F(FtpDestinationTest, AWrongServerChecksumFailsAndDeletesTheCopy) {
    TFtpServerOptions options;
    // Digests "wrong" makes the server answer with digests that do not match the file.
    options.Digests = "wrong";
    StartServer(TFtpServerKind::PyFtpdLib, options);
    Set("Output", "WriteDirList", Entry(folder_));
    Set("Output", "VerifyFile", "1");
    // VerifyFileDOF deletes the remote copy when the checksum fails. Algorithm "2" is MD5, by the
    // mapping in VerifiesWithEachServerAlgorithm.
    Set("Output", "VerifyFileDOF", "1");
    Set("Output", "VerifyFileFtpAlg", "2");
    const auto a = Input("a.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(out_ / "a.txt"));
    // The failure is logged under "[Verify]", while successes use "[FtpVerify]"; both texts are
    // matched exactly as the engine writes them.
    EXPECT_TRUE(Logged(*worker, "[Verify] Checksum Error between " + a.string() + " and a.txt"));
    EXPECT_TRUE(Logged(*worker, "[FtpVerify] Ftp Delete Output Filea.txt Successful"));
}

// The copy is checked under its temporary name: a faulty one never carries the final name, and
// is not reported as delivered.
TEST_F(FtpDestinationTest, AFaultyCopyKeptByTheRuleNeverCarriesTheFinalName) {
    TFtpServerOptions options;
    options.Digests = "wrong";
    StartServer(TFtpServerKind::PyFtpdLib, options);
    Set("Output", "WriteDirList", Entry(folder_));
    Set("Output", "VerifyFile", "1");
    Set("Output", "VerifyFileFtpAlg", "2");
    const auto a = Input("a.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(a));
    // Without VerifyFileDOF the faulty copy stays, but only under a.txt plus the rule's TempExt;
    // nothing is named a.txt.
    EXPECT_EQ(OutNames(), std::vector<std::string>{"a.txt" + worker->Settings()->TempExt});
    EXPECT_TRUE(Logged(*worker, "[Verify] Checksum Error between " + a.string() + " and a.txt"));
    EXPECT_FALSE(Logged(*worker, "[FtpPut] Moved "));
}

TEST_F(FtpDestinationTest, SeveralDestinationsCloseTheConnectionBetweenThem) {
    StartServer(TFtpServerKind::ProFtpd);
    // A second upload folder right under the server root.
    fs::create_directories(server_->Root() / "two");
    // Two destinations joined by ";", each with its own session.
    Set("Output", "WriteDirList", Entry(folder_) + ";" + Entry("two"));
    Input("a.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(out_ / "a.txt"));
    EXPECT_TRUE(fs::exists(server_->Root() / "two" / "a.txt"));
    // One connect and one quit per destination; the "Step 12:" prefix pins the quit to that step.
    EXPECT_EQ(trace_->Count("[FtpPut] Connecting Server"), 2);
    EXPECT_EQ(trace_->Count("Step 12: [FtpPut] Quit Ftp Connection"), 2);
}

TEST_F(FtpDestinationTest, EncryptsOnTheWay) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    // Crypto with a passphrase uploads an encrypted file whose name gains ".crypto", and
    // verification compares against that name.
    Set("Output", "Crypto", "1");
    Set("Output", "CryptoPassphrase", "pass phrase");
    Set("Output", "VerifyFile", "1");
    const auto a = Input("a.txt", 3000);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    ASSERT_TRUE(fs::exists(out_ / "a.txt.crypto"));
    EXPECT_NE(fs::file_size(out_ / "a.txt.crypto"), 0u);
    // The first 100 bytes of the upload must not be all zero bytes.
    EXPECT_NE(ReadFile(out_ / "a.txt.crypto").substr(0, 100), std::string(100, '\0'));
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Encryption Successful on " + a.string()));
    EXPECT_TRUE(Logged(*worker, "[FtpVerify] Checksum Successful between " + a.string() +
                                    " and a.txt.crypto"));
}

TEST_F(FtpDestinationTest, AServerThatDiesMidUploadLeavesNothingUnderTheFinalNameUntilItIsBack) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    // 256 MiB, so the upload lasts long enough for the thread below to kill the server while bytes
    // are still arriving.
    const auto big = Input("big.bin", 256u * 1024 * 1024);
    // Set before ReadRule so the rule takes it.
    Set("Ftp", "PutTransferTimeout", "5000");

    auto worker = ReadRule(1);
    // Waits until any entry in out_ holds bytes, which means the upload is under way, then kills
    // the server. The wait's result is ignored, so the kill happens either way.
    std::thread killer([&] {
        (void)WaitUntil([&] {
            for (const auto& item : fs::directory_iterator(out_))
                if (fs::file_size(item.path()) > 0) return true;
            return false;
        });
        server_->Kill();
    });
    // The pass itself still succeeds; the failure shows only in the log and in the kept input.
    ASSERT_TRUE(worker->RunPass());
    killer.join();
    EXPECT_TRUE(fs::exists(big));
    EXPECT_FALSE(fs::exists(out_ / "big.bin"));
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Move Error " + big.string()));

    // The server back: the next pass delivers the whole file and the input goes.
    const auto size = fs::file_size(big);
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(big));
    ASSERT_TRUE(fs::exists(out_ / "big.bin"));
    // The whole file, not the part left by the killed upload.
    EXPECT_EQ(fs::file_size(out_ / "big.bin"), size);
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Moved " + big.string()));
}

TEST_F(FtpDestinationTest, VerifiesWithEachServerAlgorithm) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    Set("Input", "Drovix2Function", "1");  // copy: the same input each time
    Set("Output", "VerifyFile", "1");
    Set("Output", "VerifyFileLogCrc", "1");
    const auto a = Input("a.txt", 3000);
    // Settings "0" and "1" both log SHA1, "2" logs MD5 and "3" logs CRC32. Each case reads the
    // rule again so the new algorithm applies.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "SHA1"}, {"1", "SHA1"}, {"2", "MD5"}, {"3", "CRC32"}};
    for (const auto& [setting, name] : cases) {
        SCOPED_TRACE(setting);
        Set("Output", "VerifyFileFtpAlg", setting);
        auto worker = ReadRule(1);
        ASSERT_TRUE(worker->RunPass());
        EXPECT_TRUE(Logged(*worker, "[FtpVerify] Checksum Successful between " + a.string() +
                                        " and a.txt"));
        EXPECT_TRUE(Logged(*worker, std::string("[FtpVerify] ") + name + " Checksum "));
    }
}

TEST_F(FtpDestinationTest, AFailedRenameRemovesTheTemporaryFileAndKeepsTheInput) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    // A folder named a.txt that holds an entry, so the temporary upload cannot be renamed to
    // a.txt.
    fs::create_directories(out_ / "a.txt" / "inside");  // nothing can be renamed onto it
    const auto a = Input("a.txt", 10);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(a));
    // Only the blocking folder is left, so the temporary file was removed.
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"a.txt", "a.txt/inside"}));
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Move Error " + a.string() + " to " + Masked(folder_) +
                                    "/a.txt;10"));
}

TEST_F(FtpDestinationTest, ALeftoverFromAnInterruptedUploadIsReplaced) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    const auto a = Input("a.txt", 1000);
    auto worker = ReadRule(1);
    // TempExt comes from the rule's settings, so the rule is read before the leftover is made.
    const std::string leftover = "a.txt" + worker->Settings()->TempExt;
    // A 77-byte file under the temporary name, as an interrupted upload would leave it.
    MakeFile(out_ / leftover, 77);

    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    // The leftover is gone and a.txt holds the full 1000 bytes.
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(fs::file_size(out_ / "a.txt"), 1000u);
}

// Records transfer progress reports.
struct TProgressSink : TWorkerEvents {
    void TransferProgress(const TTransferProgress& progress) override {
        // Keeps a copy of each report, in call order.
        reports.push_back(progress);
    }
    std::vector<TTransferProgress> reports;
};

TEST_F(FtpDestinationTest, LongUploadsReportProgressWithoutThePassword) {
    StartServer(TFtpServerKind::ProFtpd);
    Set("Output", "WriteDirList", Entry(folder_));
    const auto big = Input("big.bin", 8u * 1024 * 1024);
    // 100 bytes produce no report; the loop at the end checks that every report names big.bin.
    Input("small.bin", 100);  // too short to report

    auto worker = ReadRule(1);
    auto sink = std::make_shared<TProgressSink>();
    worker->SetEvents(sink);
    ASSERT_TRUE(worker->RunPass());
    ASSERT_GE(sink->reports.size(), 2u);
    // The first report comes at zero bytes. The last is finished, with Done equal to Total: 8 *
    // 1024 * 1024 = 8388608.
    EXPECT_EQ(sink->reports.front().Done, 0);
    const TTransferProgress& last = sink->reports.back();
    EXPECT_TRUE(last.Finished);
    EXPECT_EQ(last.Done, 8 * 1024 * 1024);
    EXPECT_EQ(last.Total, 8 * 1024 * 1024);
    EXPECT_EQ(last.Source, big.string());
    // The target in a report uses the masked entry, so progress reports never carry the password.
    EXPECT_EQ(last.Target, Masked(folder_) + "/big.bin");
    for (const auto& report : sink->reports) EXPECT_EQ(report.Source, big.string());
}

// An encrypted destination: the server's certificate is trusted by the fingerprint stored with
// the rule; once the certificate changes nothing is uploaded, the input stays and the log shows
// the new fingerprint.
TEST_F(FtpDestinationTest, EncryptedDestinationTrustsTheStoredFingerprintOnly) {
    TFtpServerOptions options;
    options.Tls = true;
    StartServer(TFtpServerKind::ProFtpd, options);
    const std::string server = "127.0.0.1:" + std::to_string(server_->Port());
    Set("Output", "WriteDirList", Entry(folder_, "[FTPS]"));
    Set("Output", "VerifyFile", "1");
    // Entries take the form "host:port=fingerprint", joined by ";". The unrelated first entry
    // means the rule must pick the one for this server's address.
    Set("Ftp", "TlsFingerprints", "other:21=00;" + server + "=" +
                                      server_->CertificateFingerprint());
    const auto a = Input("a.txt", 70000);

    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_FALSE(fs::exists(a));
    // On failure the server's log tail is printed.
    EXPECT_EQ(fs::file_size(out_ / "a.txt"), 70000u) << server_->LogTail();
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Moved " + a.string() + " to " +
                                    Masked(folder_, "[FTPS]") + "/a.txt;70000"));
    EXPECT_TRUE(Logged(*worker, "[FtpVerify] Checksum Successful between " + a.string()));
    ExpectNoPassword(*worker);

    std::string changed = server_->CertificateFingerprint();
    // Flips the first character so the stored value cannot match: "A..." becomes "B...", and
    // anything else becomes "A...".
    changed[0] = changed[0] == 'A' ? 'B' : 'A';
    // Only the changed fingerprint is stored now.
    Set("Ftp", "TlsFingerprints", server + "=" + changed);
    const auto b = Input("b.txt", 10);
    worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(fs::exists(out_ / "b.txt"));
    // The error carries the server's current fingerprint, so it can be checked and stored.
    EXPECT_TRUE(Logged(*worker, "[FtpPut] Connect Exception Error The TLS certificate of " +
                                    server + " does not match the stored fingerprint; its " +
                                    "SHA-256 fingerprint is now " +
                                    server_->CertificateFingerprint()));
    ExpectNoPassword(*worker);
}

}  // namespace
