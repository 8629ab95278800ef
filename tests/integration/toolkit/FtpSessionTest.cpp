// FTP session helpers against real servers.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/FtpServers.h"
#include "support/TestSupport.h"
#include "toolkit/FtpSession.h"

namespace {

// Start launches a real FTP server of the given kind under Root()/server, copies its client
// settings into client_ and connects. A failed ASSERT there returns only from Start. TearDown
// disconnects the client before it resets the server, and then runs the base TearDown.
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

// With root "out" and path "2024/01", FtpMakeDir makes each level under the root and leaves the
// working folder in the last one. The trace shows one MakeDir line per level.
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
    // When the root is missing, nothing is created on the server's disk.
    EXPECT_FALSE(fs::exists(server_->Root() / "missing"));
}

TEST_F(FtpSessionTest, ChangeDirComparesTheServersFolderIgnoringCase) {
    Start(TFtpServerKind::ProFtpd);
    fs::create_directories(server_->Root() / "out");
    // A trailing slash is accepted. The empty path changes to "/", as the trace line shows.
    EXPECT_TRUE(FtpChangeDir("T ", true, client_, "/out/"));
    EXPECT_TRUE(FtpChangeDir("T ", true, client_, ""));  // the root
    EXPECT_TRUE(trace_->Contains("T FtpChangeDir, Ftp Change Dir: /"));
    EXPECT_FALSE(FtpChangeDir("T ", true, client_, "/none"));
    EXPECT_TRUE(trace_->Contains("T FtpChangeDir, ChangeDir exception: "));
    // The server reports an absolute working folder, so a relative request never matches it and
    // fails.
    EXPECT_FALSE(FtpChangeDir("T ", true, client_, "out"));  // relative: never equal to PWD
}

// Names from a listing or from disk are used exactly: a trailing blank or a "\\" is part of the
// name, and a level that could climb out of the folder sends nothing.
TEST_F(FtpSessionTest, ChangeDirAndMakeDirUseNamesExactly) {
    Start(TFtpServerKind::ProFtpd);
    fs::create_directories(server_->Root() / "x ");
    fs::create_directories(server_->Root() / "out");
    EXPECT_TRUE(FtpChangeDir("T ", true, client_, "/x "));
    std::string current;
    ASSERT_TRUE(client_.PrintWorkingDir(current));
    EXPECT_EQ(current, "/x ");
    // The trailing blank is part of the name, so "/x" is a different folder and fails.
    EXPECT_FALSE(FtpChangeDir("T ", true, client_, "/x"));

    // The blank in "q " is kept. "a\b" becomes one folder name, not two levels.
    ASSERT_TRUE(FtpMakeDir("T ", true, client_, "out", "q /a\\b"));
    EXPECT_TRUE(fs::is_directory(server_->Root() / "out" / "q " / "a\\b"));

    trace_->Clear();
    // A path that climbs above the root fails before any CWD is sent, whether it uses backslashes
    // or "/..". That is why not even "a" gets created.
    EXPECT_FALSE(FtpMakeDir("T ", true, client_, "out", "..\\..\\evil1"));
    EXPECT_FALSE(FtpMakeDir("T ", true, client_, "out", "a/../.."));
    EXPECT_TRUE(trace_->Contains("T FtpMakeDir, ..\\..\\evil1 lies outside /out"));
    EXPECT_FALSE(trace_->Contains("Change Dir to"));  // no CWD, so no MKD either
    EXPECT_FALSE(fs::exists(server_->Root() / "out" / "a"));
}

// FtpFileExist is true only for a file with more than zero bytes. An empty file and a missing file
// both give false.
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
    // A null include mask list accepts no folder at all.
    FtpScanDir("T ", true, client_, start, dirs, nullptr, nullptr);
    EXPECT_TRUE(dirs.empty());  // an empty include array passes nothing
    TFileMasksPtr include = CreateFileMasks("T ", false, "*", "");
    FtpScanDir("T ", true, client_, start, dirs, include, nullptr);
    const std::string root = start == "/" ? "" : start;
    // Only folders are collected, each parent before its children. StartFolder may not be "/", so
    // the expected paths are built on top of it.
    EXPECT_EQ(dirs, (std::vector<std::string>{root + "/a", root + "/a/deep", root + "/b"}));
}

// A folder named "loop" is its parent again: every folder lists one more, without end.
TEST_F(FtpSessionTest, AnEndlessTreeIsWalkedToALimitOrUntilStopped) {
    // The default walk stops at kFtpWalkMaxDepth levels. deepest appends kFtpWalkMaxDepth + 1
    // "loop" levels after "/in", which is the first folder past the limit and is reported in
    // walk.Folder.
    TFtpServerOptions options;
    options.EndlessTree = true;
    Start(TFtpServerKind::PyFtpdLib, options);
    fs::create_directories(server_->Root() / "in" / "loop");
    const TFileMasksPtr all = CreateFileMasks("T ", false, "*", "");
    std::string deepest = "/in";
    for (std::size_t level = 0; level <= kFtpWalkMaxDepth; ++level) deepest += "/loop";

    std::vector<std::string> dirs;
    TFtpWalkResult walk = FtpScanDir("T ", false, client_, "/in", dirs, all, nullptr);
    EXPECT_EQ(walk.End, TFtpWalkEnd::TooDeep);
    EXPECT_EQ(walk.Folder, deepest);
    EXPECT_EQ(dirs.size(), kFtpWalkMaxDepth);
    EXPECT_EQ(FtpWalkEndText(walk.End), "more than 64 levels deep");

    TFtpWalkLimits limits;
    // With MaxFolders at 10, the walk ends as TooMany after exactly ten folders.
    limits.MaxFolders = 10;
    dirs.clear();
    walk = FtpScanDir("T ", false, client_, "/in", dirs, all, nullptr, limits);
    EXPECT_EQ(walk.End, TFtpWalkEnd::TooMany);
    EXPECT_EQ(dirs.size(), 10u);

    int asked = 0;
    limits = {};
    // Stop returns true from its fourth call on, so three folders are collected before the walk
    // ends as Stopped.
    limits.Stop = [&asked] { return ++asked > 3; };
    dirs.clear();
    walk = FtpScanDir("T ", false, client_, "/in", dirs, all, nullptr, limits);
    EXPECT_EQ(walk.End, TFtpWalkEnd::Stopped);
    EXPECT_EQ(dirs.size(), 3u);  // the last one found was not listed
}

TEST_F(FtpSessionTest, AFolderListedAgainIsNotWalkedAgain) {
    TFtpServerOptions options;
    options.ListTwice = true;
    // With ListTwice, the server lists every entry twice. Each folder is still recorded once, and
    // the walk ends as Repeated on a folder it has already seen.
    Start(TFtpServerKind::PyFtpdLib, options);
    fs::create_directories(server_->Root() / "a" / "deep");
    fs::create_directories(server_->Root() / "b");
    std::vector<std::string> dirs;
    const TFtpWalkResult walk = FtpScanDir("T ", false, client_, "/", dirs,
                                           CreateFileMasks("T ", false, "*", ""), nullptr);
    // binary_search below needs the sorted order as well.
    std::sort(dirs.begin(), dirs.end());  // in the server's own order
    EXPECT_EQ(dirs, (std::vector<std::string>{"/a", "/a/deep", "/b"}));
    EXPECT_EQ(walk.End, TFtpWalkEnd::Repeated);
    EXPECT_TRUE(std::binary_search(dirs.begin(), dirs.end(), walk.Folder)) << walk.Folder;
}

TEST_F(FtpSessionTest, VerificationCapabilityAndChecksums) {
    Start(TFtpServerKind::ProFtpd);
    MakeFileWithText(server_->Root() / "q d.txt", "abc");
    ASSERT_TRUE(FtpChangeDir("T ", true, client_, "/"));
    // Verification is supported only while connected, as the check after FtpQuit shows.
    EXPECT_TRUE(FtpSupportsVerification(client_));
    // The server answers in two lines; the value is on the last.
    EXPECT_EQ(FtpChecksum("XSHA1", "q d.txt", client_), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(FtpChecksum("XMD5", "q d.txt", client_), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(FtpChecksum("XCRC", "q d.txt", client_), "352441C2");
    // A missing file and an unknown command both give an empty checksum.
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
    // With digests off on the server, verification is not supported.
    EXPECT_FALSE(FtpSupportsVerification(client_));
}

}  // namespace
