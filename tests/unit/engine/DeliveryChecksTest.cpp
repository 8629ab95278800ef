// Delivery with the file memory, verification and encryption switched on.
#include <sys/stat.h>

#include <chrono>

#include "EngineTestSupport.h"
#include "engine/FileMemory.h"
#include "platform/AtomicFile.h"
#include "platform/FileCopy.h"
#include "toolkit/Checksum.h"
#include "toolkit/CryptoFile.h"

namespace {

// Each test gets its own in and out folders inside the sandbox, with debug tracing on, and reads
// rule 1 after changing its settings.
class TDeliveryChecksTest : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        in_ = Root() / "in";
        out_ = (Root() / "out").string();
        fs::create_directories(in_);
        fs::create_directories(out_);
        Set("Common", "Debug", "1");
        Set("Input", "ReadDir", in_.string());
        Set("Output", "WriteDirList", out_);
    }
    // Writes an input file and backdates it two hours before the rule's pass sees it.
    fs::path Input(const std::string& name, std::string_view text = "abc") {
        auto path = MakeFileWithText(in_ / name, text);
        SetAge(path, std::chrono::hours(2));
        return path;
    }
    // Searches the worker's run-time log, which is separate from the trace lines held in trace_.
    static bool Logged(TDMDrovix& worker, const std::string& text) {
        for (const auto& line : worker.RunTimeLog().Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    fs::path in_;
    std::string out_;
};

TEST_F(TDeliveryChecksTest, FileMemorySkipsKnownFilesAndTakesRewrittenOnes) {
    Set("Input", "Drovix2Function", "1");
    Set("Input", "FileMem", "1");
    auto worker = ReadRule(1);
    Input("a.txt");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 13: Add to File Memory"));
    // The copy is deleted, so only the file memory can stop the second pass from delivering it
    // again.
    fs::remove(out_ + "/a.txt");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 3f: Check File Memory, RecordCount after filter = 1"));
    EXPECT_FALSE(fs::exists(out_ + "/a.txt"));

    // Rewriting with different content makes the file new again; the two rows that follow show it
    // is added beside the old record.
    Input("a.txt", "abcd");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(ReadFile(out_ + "/a.txt"), "abcd");
    EXPECT_EQ(worker->DmCdsMem().RowCount(), 2u);
    EXPECT_TRUE(trace_->Contains("Drovix 1 Check File Memory Maximum Records"));
}

TEST_F(TDeliveryChecksTest, FileMemoryIsOnDiskAfterEveryPassThatChangedIt) {
    Set("Input", "Drovix2Function", "1");
    Set("Input", "FileMem", "1");
    auto worker = ReadRule(1);
    const std::string file = worker->Settings()->FileMemFile;
    // What a rule restarted after a kill would load; the worker stays open meanwhile.
    const auto onDisk = [&] {
        std::vector<std::string> names;
        if (!fs::exists(file)) return names;
        TXmlDataset memory(FileMemoryFields());
        EXPECT_TRUE(memory.Open(file).Usable());
        for (std::size_t row = 0; row < memory.RowCount(); ++row)
            names.push_back(memory.Text(row, kMemFilename));
        EXPECT_TRUE(memory.Close());
        return names;
    };
    // A stat failure yields inode 0, so a missing file and an existing one compare unequal.
    const auto inode = [&] {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };

    Input("a.txt");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(onDisk(), std::vector<std::string>{"a.txt"});

    // A pass that learns nothing leaves the file alone.
    const auto before = inode();
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(inode(), before);

    Input("b.txt");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(TDeliveryChecksTest, MaximumRecordsKeepsTheLastFilesOfTheFolder) {
    Set("Input", "Drovix2Function", "1");
    Set("Input", "FileMem", "1");
    Set("Input", "FMMaxRec", "3");
    // All five inputs exist before the rule is read. With a limit of 3, only c, d and e stay, so
    // rows 0 and 2 are c and e.
    for (const char* name : {"a", "b", "c", "d", "e"}) Input(name);
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    const TXmlDataset& memory = worker->DmCdsMem();
    ASSERT_EQ(memory.RowCount(), 3u);
    EXPECT_EQ(memory.Text(0, kMemFilename), "c");
    EXPECT_EQ(memory.Text(2, kMemFilename), "e");
}

TEST_F(TDeliveryChecksTest, FailedDeliveryIsNotRemembered) {
    Set("Input", "FileMem", "1");
    // The output folder does not exist yet, so the pass still returns true but delivers nothing
    // and must add no row.
    Set("Output", "WriteDirList", (Root() / "missing").string());
    Input("a.txt");
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_EQ(worker->DmCdsMem().RowCount(), 0u);
    fs::create_directories(Root() / "missing");
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(fs::exists(Root() / "missing" / "a.txt"));
    EXPECT_EQ(worker->DmCdsMem().RowCount(), 1u);
}

TEST_F(TDeliveryChecksTest, CopyChangedAfterCopyingFailsAndTheMovedInputStays) {
    Set("Output", "VerifyFile", "1");
    Set("Output", "VerifyFileAlg", "9");
    Set("Output", "VerifyFileDOF", "1");
    Set("Input", "InputExecuteAfterSuccess", "1");
    Set("Input", "InputWait", "1");
    // After a successful move, the shell appends "x" to the delivered copy, so the checksum of the
    // copy no longer matches the input.
    Set("Input", "InputParameters", "sh -c \"echo x >> '" + out_ + "/%FN'\"");
    Input("a.txt");
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(Logged(*worker, "[Win32Verify] CRC32 Checksum Error between " +
                                    (in_ / "a.txt").string() + " and " + out_ + "/a.txt"));
    EXPECT_TRUE(Logged(*worker, "[Win32Verify] Delete Output File" + out_ + "/a.txt Successful"));
    EXPECT_FALSE(fs::exists(out_ + "/a.txt"));
    // The input keeps its original content and place, since the failed check deletes the output
    // instead of completing the move.
    EXPECT_EQ(ReadFile(in_ / "a.txt"), "abc");
}

TEST_F(TDeliveryChecksTest, BackupAndOutputEachFollowTheirOwnChecksumSwitch) {
    Set("Input", "BackupInput", "1");
    Set("Input", "BackupDir", (Root() / "bak").string());
    Set("Input", "CreateBackup", "1");
    Set("Output", "VerifyFile", "1");
    Set("Output", "VerifyBkpFile", "1");
    Set("Output", "VerifyFileAlg", "9");
    Set("Output", "VerifyBkpFileAlg", "9");
    const std::string crc = GetFileCrc32(Input("a.txt").string());
    // Each round re-reads the rule and rewrites the same "abc" input, so the CRC taken once above
    // is valid in both rounds. Only the verification whose log switch is on writes the checksum
    // value.
    for (const bool backupLogs : {true, false}) {
        Set("Output", "VerifyBkpFileLogCrc", backupLogs ? "1" : "0");
        Set("Output", "VerifyFileLogCrc", backupLogs ? "0" : "1");
        Input("a.txt");
        auto worker = ReadRule(1);
        ASSERT_TRUE(worker->RunPass());
        EXPECT_TRUE(Logged(*worker, "[BackupVerify] CRC32 Checksum Successful between "));
        EXPECT_TRUE(Logged(*worker, "[Win32Verify] CRC32 Checksum Successful between "));
        EXPECT_EQ(Logged(*worker, "[BackupVerify] CRC32 Checksum " + crc), backupLogs);
        EXPECT_EQ(Logged(*worker, "[Win32Verify] CRC32 Checksum " + crc), !backupLogs);
    }
}

// The work file of encryption has no name anyone could open, share or find after a kill,
// and no folder in the shared temporary folder is involved.
TEST_F(TDeliveryChecksTest, EncryptedCopyGetsTheExtensionAndNoWorkFileIsEverVisible) {
    Set("Output", "Crypto", "1");
    Set("Output", "CryptoPassphrase", "secret");
    Set("Output", "CryptoCipherAlg", "0");
    Set("Output", "VerifyFile", "1");
    Input("a.txt", "plain text of a.txt");
    auto worker = ReadRule(1);
    std::vector<std::string> visible;
    // Runs during the copy and lists every entry in the output and temporary folders, except the
    // copy's own temporary names; anything listed is a visible work file.
    SetCopyObserver([&](std::string_view, std::int64_t) {
        for (const auto& folder : {fs::path(out_), fs::path(TempRoot())})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (!IsOwnTempName(entry.path().filename().string()))  // the copy's own
                    visible.push_back(entry.path().string());
    });
    const bool ran = worker->RunPass();
    // The observer captures locals by reference, so it is cleared before ASSERT_TRUE, which would
    // otherwise return with it still installed.
    SetCopyObserver({});
    ASSERT_TRUE(ran);
    EXPECT_TRUE(visible.empty()) << visible.front();
    EXPECT_TRUE(Logged(*worker, "[Win32] Encryption Successful on " + (in_ / "a.txt").string()));
    ASSERT_TRUE(fs::exists(out_ + "/a.txt.crypto"));
    EXPECT_FALSE(fs::exists(in_ / "a.txt"));
    const std::string plain = (Root() / "plain").string();
    ASSERT_TRUE(DecryptFile(out_ + "/a.txt.crypto", plain, 0, 0, "secret"));
    EXPECT_EQ(ReadFile(plain), "plain text of a.txt");
    EXPECT_TRUE(Logged(*worker, "[Win32Verify] SHA1 Checksum Successful between " +
                                    (in_ / "a.txt").string() + " and " + out_ + "/a.txt.crypto"));
    EXPECT_TRUE(fs::is_empty(TempRoot()));

    // Decrypting gives the plain file back under the input's name.
    fs::rename(out_ + "/a.txt.crypto", in_ / "b.txt");
    Set("Output", "CryptoEncDec", "1");
    auto decrypting = ReadRule(1);
    ASSERT_TRUE(decrypting->RunPass());
    EXPECT_TRUE(Logged(*decrypting, "[Win32] Decryption Successful on "));
    EXPECT_EQ(ReadFile(out_ + "/b.txt"), "plain text of a.txt");
}

TEST_F(TDeliveryChecksTest, FailedEncryptionIsAFailedCopyAndLeavesTheInput) {
    Set("Output", "Crypto", "1");
    // With this cipher value, the test expects encryption to fail, so the move must fail as well
    // and the output folder stay empty.
    Set("Output", "CryptoCipherAlg", "99");
    Input("a.txt");
    auto worker = ReadRule(1);
    ASSERT_TRUE(worker->RunPass());
    EXPECT_TRUE(Logged(*worker, "[Win32] Encryption Error on " + (in_ / "a.txt").string()));
    EXPECT_TRUE(Logged(*worker, "[Win32] Move Error " + (in_ / "a.txt").string()));
    EXPECT_EQ(ReadFile(in_ / "a.txt"), "abc");
    EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace
