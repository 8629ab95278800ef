// FTP session helpers against real servers.
#include <gtest/gtest.h>

#include "support/FtpServers.h"
#include "support/TestSupport.h"
#include "toolkit/FtpSession.h"

namespace {

class FtpSessionTest : public TSandboxTest {
protected:
    void Start(TFtpServerKind kind, const TFtpServerOptions& options = {}) {
        std::string error;
        server_ = TFtpTestServer::Start(kind, Root() / "server", error, options);
        ASSERT_TRUE(server_) << error;
        client_.Settings() = server_->ClientSettings();
        ASSERT_TRUE(CheckFtpConnected("T ", true, client_, true));
    }
    void TearDown() override {
        client_.Disconnect();
        server_.reset();
        TSandboxTest::TearDown();
    }
    std::unique_ptr<TFtpTestServer> server_;
    TFtpClient client_;
};

TEST_F(FtpSessionTest, MakeDirCreatesEachLevelAndEndsInTheLast) {
    Start(TFtpServerKind::ProFtpd);
    fs::create_directories(server_->Root() / "out");
    ASSERT_TRUE(FtpMakeDir("T ", true, client_, "out", "2024/01"));
    EXPECT_TRUE(fs::is_directory(server_->Root() / "out" / "2024" / "01"));
    std::string current;
    ASSERT_TRUE(client_.PrintWorkingDir(current));
    EXPECT_EQ(current, "/out/2024/01");
    EXPECT_TRUE(trace_->Contains("T FtpMakeDir, MakeDir: /out/2024"));
    // Existing levels are entered, not made again.
    EXPECT_TRUE(FtpMakeDir("T ", true, client_, "/out", "2024/01"));
    // A missing root makes nothing.
    EXPECT_FALSE(FtpMakeDir("T ", true, client_, "/missing", "a"));
    EXPECT_FALSE(fs::exists(server_->Root() / "missing"));
}

TEST_F(FtpSessionTest, ChangeDirComparesTheServersFolderIgnoringCase) {
    Start(TFtpServerKind::ProFtpd);
    fs::create_directories(server_->Root() / "out");
    EXPECT_TRUE(FtpChangeDir("T ", true, client_, "/out/"));
    EXPECT_TRUE(FtpChangeDir("T ", true, client_, ""));  // the root
    EXPECT_TRUE(trace_->Contains("T FtpChangeDir, Ftp Change Dir: /"));
    EXPECT_FALSE(FtpChangeDir("T ", true, client_, "/none"));
    EXPECT_TRUE(trace_->Contains("T FtpChangeDir, ChangeDir exception: "));
    EXPECT_FALSE(FtpChangeDir("T ", true, client_, "out"));  // relative: never equal to PWD
}

TEST_F(FtpSessionTest, FileExistNeedsMoreThanZeroBytes) {
    Start(TFtpServerKind::ProFtpd);
    MakeFile(server_->Root() / "empty.txt", 0);
    MakeFile(server_->Root() / "full.txt", 10);
    ASSERT_TRUE(FtpChangeDir("T ", true, client_, "/"));
    EXPECT_FALSE(FtpFileExist("T ", true, client_, "empty.txt", "/"));
    EXPECT_TRUE(FtpFileExist("T ", true, client_, "full.txt", "/"));
    EXPECT_FALSE(FtpFileExist("T ", true, client_, "none.txt", "/"));
    EXPECT_TRUE(trace_->Contains("T FtpFileExist, full.txt already exists in /"));
    EXPECT_TRUE(trace_->Contains("T FtpFileExist, empty.txt doesn't exists in /"));
}

TEST_F(FtpSessionTest, ScanDirWalksAcceptedSubFolders) {
    Start(TFtpServerKind::Vsftpd);
    const fs::path base = server_->Root();
    fs::create_directories(base / "a" / "deep");
    fs::create_directories(base / "b");
    MakeFile(base / "file.txt", 1);
    std::vector<std::string> dirs;
    const std::string start = server_->StartFolder();
    FtpScanDir("T ", true, client_, start, dirs, nullptr, nullptr);
    EXPECT_TRUE(dirs.empty());  // an empty include array passes nothing
    TFileMasksPtr include = CreateFileMasks("T ", false, "*", "");
    FtpScanDir("T ", true, client_, start, dirs, include, nullptr);
    const std::string root = start == "/" ? "" : start;
    EXPECT_EQ(dirs, (std::vector<std::string>{root + "/a", root + "/a/deep", root + "/b"}));
}

TEST_F(FtpSessionTest, VerificationCapabilityAndChecksums) {
    Start(TFtpServerKind::ProFtpd);
    MakeFileWithText(server_->Root() / "q d.txt", "abc");
    ASSERT_TRUE(FtpChangeDir("T ", true, client_, "/"));
    EXPECT_TRUE(FtpSupportsVerification(client_));
    // The server answers in two lines; the value is on the last.
    EXPECT_EQ(FtpChecksum("XSHA1", "q d.txt", client_), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(FtpChecksum("XMD5", "q d.txt", client_), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(FtpChecksum("XCRC", "q d.txt", client_), "352441C2");
    EXPECT_EQ(FtpChecksum("XSHA1", "none.txt", client_), "");
    EXPECT_EQ(FtpChecksum("XNONE", "q d.txt", client_), "");
    std::string error;
    FtpQuit("T ", true, client_, error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(FtpSupportsVerification(client_));  // not connected
}

TEST_F(FtpSessionTest, AServerWithoutDigestsCannotVerify) {
    TFtpServerOptions options;
    options.Digests = "off";
    Start(TFtpServerKind::PyFtpdLib, options);
    EXPECT_FALSE(FtpSupportsVerification(client_));
}

}  // namespace
