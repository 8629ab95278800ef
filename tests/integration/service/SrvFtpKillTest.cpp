// The service killed (SIGKILL) in the middle of an FTP upload loses nothing: the input stays,
// nothing carries the final remote name, and the next run delivers the file whole.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/IniStore.h"
#include "support/ChildProcess.h"
#include "support/FtpServers.h"
#include "support/TestSupport.h"

namespace {

// Path of the service executable from the build tree. Both runs in the test start this same
// binary.
const fs::path kBinary = fs::path(DROVIX2_BINARY_DIR) / "Drovix2Srv";

class SrvFtpKillTest : public TSandboxTest {
protected:
    // Each call starts one "--once" run of the service with its home at ProgramFolder(). The
    // trace, syslog, journal and unit paths all point into the sandbox root. The check is EXPECT
    // rather than ASSERT because gtest allows fatal assertions only in functions that return void.
    std::unique_ptr<TChildProcess> RunOnce() {
        const std::vector<std::string> environment = {
            "DROVIX2_TRACE=" + (Root() / "trace.txt").string(), "NOTIFY_SOCKET", "DROVIX2_HOME",
            "DROVIX2_SYSLOG_SOCKET=" + (Root() / "no-syslog.sock").string(),
            "DROVIX2_JOURNAL_SOCKET=" + (Root() / "no-journal.sock").string(),
            "DROVIX2_UNIT_DIR=" + (Root() / "units").string(), "DROVIX2_SYSTEMCTL="};
        auto child = std::make_unique<TChildProcess>(
            kBinary, std::vector<std::string>{"--once", "--home", ProgramFolder().string()},
            environment, Root());
        EXPECT_TRUE(child->Started());
        return child;
    }
    // Lists the entry names in out_ on the server's own disk, in directory order. The final check
    // compares against a single name, so the order never matters there.
    std::vector<std::string> ServerNames() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(out_))
            names.push_back(item.path().filename().string());
        return names;
    }

    std::unique_ptr<TFtpTestServer> server_;
    // The server-side folder that the upload target "/out" in WriteDirList lands in. It is set
    // only after the server has started.
    fs::path out_;
};

TEST_F(SrvFtpKillTest, KilledMidUploadKeepsTheInputAndTheNextRunDeliversIt) {
    std::string error;
    TFtpServerOptions options;
    options.RateKiB = 4096;  // a few seconds per upload: time to kill the service in it
    server_ = TFtpTestServer::Start(TFtpServerKind::ProFtpd, Root() / "server", error, options);
    ASSERT_TRUE(server_) << error;
    out_ = server_->Root() / "out";
    fs::create_directories(out_);

    const fs::path in = ProgramFolder() / "in";
    // 24 MiB is 24576 KiB, six times the RateKiB set above. That makes the upload slow enough for
    // the poll below to catch it in progress.
    const std::uintmax_t size = 24u * 1024 * 1024;
    const fs::path input = MakeFile(in / "big.bin", size);
    SetAge(input, std::chrono::hours(2));
    // The bytes are read before either run, so the kept input and the delivered copy can both be
    // compared with the exact original.
    const std::string content = ReadFile(input);
    // The ini sets up one rule that reads `in` and writes over FTP to this server's "/out". It
    // turns on VerifyFile so a checksum is compared after the upload, and it logs to rule.log,
    // which the end of the test reads.
    TIniStore ini(ProgramFolderText() + "Drovix2Srv.ini");
    ASSERT_TRUE(ini.WriteInteger("Options", "Qty", 1));
    ASSERT_TRUE(ini.WriteBool("FrameDrovix1Common", "Debug", true));
    ASSERT_TRUE(ini.WriteBool("FrameDrovix1Common", "Logging", true));
    ASSERT_TRUE(ini.WriteString("FrameDrovix1Common", "LogName", "rule.log"));
    ASSERT_TRUE(ini.WriteString("FrameDrovix1Input", "ReadDir", in.string()));
    ASSERT_TRUE(ini.WriteString("FrameDrovix1Output", "WriteDirList",
                                "[FTP]" + server_->User() + ":" + server_->Password() +
                                    "@127.0.0.1:" + std::to_string(server_->Port()) + "/out"));
    ASSERT_TRUE(ini.WriteBool("FrameDrovix1Output", "VerifyFile", true));
    ASSERT_TRUE(ini.WriteBool("FrameDrovix1Output", "EnaDrovix", true));
    ASSERT_TRUE(ini.WriteBool("FrameDrovix1Ftp", "PutPassive", true));

    auto service = RunOnce();
    // The poll succeeds as soon as any entry in out_ has more than zero bytes, meaning the upload
    // has started writing. It gives up after 30 seconds.
    const bool uploading = WaitUntil(
        [&] {
            for (const auto& item : fs::directory_iterator(out_))
                if (fs::file_size(item.path()) > 0) return true;
            return false;
        },
        std::chrono::seconds(30));
    // The kill is sent whether or not the poll succeeded, so the child is never left running.
    // uploading is checked only after Wait has reaped the child, and a failure prints the server's
    // log tail.
    service->Signal(SIGKILL);
    ASSERT_TRUE(service->Wait().has_value());
    ASSERT_TRUE(uploading) << server_->LogTail();

    EXPECT_EQ(ReadFile(input), content);
    // A partial file may be left on the server, but none of them may already carry the final name.
    for (const auto& name : ServerNames()) EXPECT_NE(name, "big.bin");

    // The second run uses the same ini and must exit with 0 within 60 seconds.
    auto again = RunOnce();
    ASSERT_EQ(again->Wait(std::chrono::seconds(60)), 0) << again->Stderr();
    EXPECT_FALSE(fs::exists(input));
    // The list must equal exactly {"big.bin"}. Any leftover from the killed run would be an extra
    // name and fail this check.
    EXPECT_EQ(ServerNames(), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(ReadFile(out_ / "big.bin"), content);
    const std::string log = ReadFile(ProgramFolder() / "rule.log");
    // The verify line names the input path, which shows that this second run's upload was
    // checksummed.
    EXPECT_NE(log.find("[FtpVerify] Checksum Successful between " + input.string()),
              std::string::npos)
        << log;
}

}  // namespace
