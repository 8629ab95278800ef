// The FTP client against real servers: ProFTPD, vsftpd, pure-ftpd and a scripted pyftpdlib.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/FtpClient.h"
#include "support/FtpServers.h"
#include "support/LocalListener.h"
#include "support/TestSupport.h"

namespace {

// Returns the SHA-1 of bytes as uppercase hex, high nibble first. For example, byte 0xA3 becomes
// "A3", so the 20-byte digest gives 40 characters to compare with the server's reply.
std::string Sha1Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    static const char* kHex = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Sets both access and modification time to moment with zero nanoseconds. AT_SYMLINK_NOFOLLOW
// would change a link itself rather than its target, and the assert fails the test if the call
// fails.
void SetModTime(const fs::path& path, std::time_t moment) {
    timespec times[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Returns the first item whose name matches exactly, or nullptr. The pointer refers into items, so
// it is valid only until that vector changes.
const TFtpListItem* FindItem(const std::vector<TFtpListItem>& items, std::string_view name) {
    for (const auto& item : items)
        if (item.Name == name) return &item;
    return nullptr;
}

class TFtpServerTest : public TSandboxTest {
protected:
    // Starts the server; a server that cannot start fails the test (setup.sh installs them all).
    void StartServer(TFtpServerKind kind, const TFtpServerOptions& options = {}) {
        // Start returns null and fills error when the server cannot run, which the assert reports.
        std::string error;
        server_ = TFtpTestServer::Start(kind, Root() / "server", error, options);
        ASSERT_TRUE(server_) << error;
        auto& settings = client_.Settings();
        // The server's settings replace the client's wholesale, so the passive and sync overrides
        // must come after this assignment.
        settings = server_->ClientSettings();
        settings.Passive = true;
        settings.SyncDownloads = false;
    }

    // On failure the server's log tail is printed with the message. Changing into the start folder
    // lets later relative names resolve below it.
    void ConnectOrFail() {
        auto result = client_.Connect();
        ASSERT_TRUE(result) << server_->Name() << ": " << result.Message << "\n"
                            << server_->LogTail();
        ASSERT_TRUE(client_.ChangeDir(server_->StartFolder()));
    }

    // A server path below the start folder.
    std::string ServerPath(std::string_view relative) const {
        // Avoids a double slash: a start of "/" gives "/2024/q d", while a start of "/srv" gives
        // "/srv/2024/q d".
        std::string start = server_->StartFolder();
        return (start == "/" ? "" : start) + "/" + std::string(relative);
    }

    // The session is closed while the server still runs, and the server stops before the sandbox
    // that holds its root is removed.
    void TearDown() override {
        client_.Disconnect();
        server_.reset();
        TSandboxTest::TearDown();
    }

    std::unique_ptr<TFtpTestServer> server_;
    TFtpClient client_;
};

// Runs every test once per server kind. SetUp has already started the server, but no test begins
// connected.
class TFtpEveryServerTest : public TFtpServerTest,
                            public ::testing::WithParamInterface<TFtpServerKind> {
protected:
    void SetUp() override {
        TFtpServerTest::SetUp();
        StartServer(GetParam());
    }
};

// Bad credentials give a Reply error with code 530 and a non-empty text, and the client ends up
// disconnected.
TEST_P(TFtpEveryServerTest, RefusedLoginIsAReplyErrorAndDisconnects) {
    client_.Settings().User = "nobody-here";
    client_.Settings().Password = "wrong";
    auto result = client_.Connect();
    EXPECT_EQ(result.Error, TFtpError::Reply);
    EXPECT_EQ(result.Code, 530) << result.Message;
    EXPECT_FALSE(result.Message.empty());
    EXPECT_FALSE(client_.Connected());
}

// Passive chooses between the client-opens and server-opens data connections; FastPath chooses the
// extended command of each pair.
struct TDataMode {
    const char* Name;
    bool Passive;
    bool FastPath;
};

// Upload and download in each data-connection mode, with a name holding blanks and non-ASCII
// letters (sent unquoted), from the bound local address.
TEST_P(TFtpEveryServerTest, TransfersInEveryDataMode) {
    // The client binds to loopback, and LocalAddress must report that address after connecting.
    client_.Settings().BoundIp = "127.0.0.1";
    ConnectOrFail();
    EXPECT_EQ(client_.LocalAddress(), "127.0.0.1");
    const std::string content = std::string(300000, 'x') + "end";
    auto source = MakeFileWithText(Root() / "source.bin", content);
    const TDataMode modes[] = {
        {"PASV", true, false}, {"EPSV", true, true}, {"PORT", false, false}, {"EPRT", false, true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.Name);
        client_.Settings().Passive = mode.Passive;
        client_.Settings().FastPath = mode.FastPath;
        // Each mode writes its own remote name, so the listing check finds the file this mode
        // uploaded.
        const std::string remote = std::string("Grüße ") + mode.Name + " file.bin";
        auto put = client_.Put(source.string(), remote);
        ASSERT_TRUE(put) << put.Message;
        EXPECT_EQ(ReadFile(server_->Root() / remote), content);
        auto target = Root() / (std::string("got-") + mode.Name);
        auto get = client_.Get(remote, target.string());
        ASSERT_TRUE(get) << get.Message;
        EXPECT_EQ(ReadFile(target), content);
        std::vector<TFtpListItem> items;
        ASSERT_TRUE(client_.List(items));
        auto* item = FindItem(items, remote);
        ASSERT_NE(item, nullptr);
        // The listed size must equal the 300003 bytes uploaded.
        EXPECT_EQ(item->Size, static_cast<std::int64_t>(content.size()));
    }
}

// Put followed by an append of the same 10 bytes must give 20 bytes. The file is then renamed and
// deleted, and each later refusal must leave the session connected.
TEST_P(TFtpEveryServerTest, AppendsRenamesAndDeletes) {
    ConnectOrFail();
    auto part = MakeFileWithText(Root() / "part.txt", "0123456789");
    ASSERT_TRUE(client_.Put(part.string(), "log.txt"));
    auto append = client_.Put(part.string(), "log.txt", true);
    ASSERT_TRUE(append) << append.Message;
    std::int64_t size = 0;
    ASSERT_TRUE(client_.Size("log.txt", size));
    EXPECT_EQ(size, 20);

    ASSERT_TRUE(client_.Rename("log.txt", "old log.txt"));
    EXPECT_FALSE(fs::exists(server_->Root() / "log.txt"));
    EXPECT_EQ(ReadFile(server_->Root() / "old log.txt"), "01234567890123456789");

    ASSERT_TRUE(client_.Delete("old log.txt"));
    auto missing = client_.Size("old log.txt", size);
    EXPECT_EQ(missing.Error, TFtpError::Reply);
    EXPECT_EQ(missing.Code / 100, 5);
    // A failed Size sets its output to -1 rather than keeping the earlier 20.
    EXPECT_EQ(size, -1);
    auto get = client_.Get("old log.txt", (Root() / "nothing").string());
    EXPECT_EQ(get.Error, TFtpError::Reply);
    // A refused download must leave no local file behind.
    EXPECT_FALSE(fs::exists(Root() / "nothing")) << "a refused download must not create the file";
    EXPECT_TRUE(client_.Connected());
}

// The second ChangeDir uses an absolute path built by ServerPath. PrintWorkingDir must return that
// same absolute path.
TEST_P(TFtpEveryServerTest, MakesTwoLevelsAndChangesIntoThem) {
    ConnectOrFail();
    ASSERT_TRUE(client_.MakeDir("2024"));
    ASSERT_TRUE(client_.ChangeDir("2024"));
    ASSERT_TRUE(client_.MakeDir("q d"));
    ASSERT_TRUE(client_.ChangeDir(ServerPath("2024/q d")));
    std::string folder;
    ASSERT_TRUE(client_.PrintWorkingDir(folder));
    EXPECT_EQ(folder, ServerPath("2024/q d"));
    EXPECT_TRUE(fs::is_directory(server_->Root() / "2024" / "q d"));
    // A missing folder is a Reply error with code 550, not a network failure.
    auto missing = client_.ChangeDir("/does/not/exist");
    EXPECT_EQ(missing.Error, TFtpError::Reply);
    EXPECT_EQ(missing.Code, 550);
}

// Success with code 213 and size 0 tells an empty file apart from the -1 that a failed Size gives.
TEST_P(TFtpEveryServerTest, SizeOfZeroByteFileIsZero) {
    ConnectOrFail();
    auto empty = MakeFile(Root() / "empty.txt", 0);
    ASSERT_TRUE(client_.Put(empty.string(), "empty.txt"));
    std::int64_t size = -1;
    auto result = client_.Size("empty.txt", size);
    ASSERT_TRUE(result) << result.Message;
    EXPECT_EQ(result.Code, 213);
    EXPECT_EQ(size, 0);
}

// The 2021 time is old enough that LIST shows only its date, while the file one hour old keeps its
// time to within 60 s. The test also checks names with double blanks and non-ASCII letters, a
// folder and a link.
TEST_P(TFtpEveryServerTest, ListsTypesNamesSizesAndTimes) {
    const auto old = UtcTime(2021, 3, 4, 5, 6);
    MakeFileWithText(server_->Root() / "plain.txt", "hello");
    SetModTime(server_->Root() / "plain.txt", old);
    MakeFileWithText(server_->Root() / "Ümlaut  two blanks.txt", "äö");
    fs::create_directories(server_->Root() / "sub dir");
    fs::create_symlink("plain.txt", server_->Root() / "link");
    const auto recent = std::time(nullptr) - 3600;
    SetModTime(server_->Root() / "Ümlaut  two blanks.txt", recent);
    ConnectOrFail();

    std::vector<TFtpListItem> items;
    auto result = client_.List(items);
    ASSERT_TRUE(result) << result.Message;
    // The listing must leave out "." and "..".
    for (const auto& item : items) EXPECT_TRUE(item.Name != "." && item.Name != "..");

    auto* plain = FindItem(items, "plain.txt");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Type, TFtpItemType::File);
    EXPECT_EQ(plain->Size, 5);
    // LIST shows only the day for older files; MLSD the exact time.
    EXPECT_EQ(plain->ModTime / 86400, old / 86400);
    auto* umlaut = FindItem(items, "Ümlaut  two blanks.txt");
    ASSERT_NE(umlaut, nullptr);
    // "äö" is two characters but four bytes in UTF-8, and the size counts bytes.
    EXPECT_EQ(umlaut->Size, 4);
    EXPECT_NEAR(static_cast<double>(umlaut->ModTime), static_cast<double>(recent), 60.0);
    auto* folder = FindItem(items, "sub dir");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Type, TFtpItemType::Directory);
    // Servers either show the link itself or follow it; both name it.
    ASSERT_NE(FindItem(items, "link"), nullptr);

    // The mask "PLAIN*" must yield exactly plain.txt, so the match ignores case and excludes the
    // other entries.
    ASSERT_TRUE(client_.List(items, "PLAIN*"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Name, "plain.txt");
}

// An interrupted download leaves its part; the next one continues at its end (REST).
TEST_P(TFtpEveryServerTest, ResumesAnInterruptedDownload) {
    // The byte pattern repeats every 251 bytes, which does not divide the 65536-byte buffer. A
    // resume at a wrong offset therefore shows up as different content.
    std::string content(6 * 1024 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    MakeFileWithText(server_->Root() / "big.bin", content);
    // A 64 KiB buffer makes Work calls arrive in small steps, so the cancel takes effect soon
    // after the first MiB.
    client_.Settings().RecvBufferSize = 65536;
    ConnectOrFail();
    ASSERT_TRUE(client_.CanResume());

    std::int64_t firstStart = -1, resumedDone = 0;
    // Cancels once at least 1 MiB has arrived, leaving a partial file that is more than empty and
    // less than whole.
    client_.SetCallbacks({.Work = [&](TFtpWorkMode, std::int64_t done) {
        if (done >= 1024 * 1024) client_.Cancel();
        resumedDone = done;
    }});
    auto target = Root() / "big.part";
    auto first = client_.Get("big.bin", target.string());
    EXPECT_EQ(first.Error, TFtpError::Cancelled);
    auto partSize = fs::file_size(target);
    ASSERT_GT(partSize, 0u);
    ASSERT_LT(partSize, content.size());
    ASSERT_TRUE(client_.Connected()) << "an aborted transfer keeps the session";

    // WorkBegin only proves it was called. Work records done, which for a resumed download counts
    // only the bytes after the part already held.
    client_.SetCallbacks({.WorkBegin = [&](TFtpWorkMode, std::int64_t) { firstStart = 0; },
                          .Work = [&](TFtpWorkMode, std::int64_t done) { resumedDone = done; }});
    // The third argument asks Get to continue from the local file's end. The final done must
    // therefore equal the full size minus the part size.
    auto resumed = client_.Get("big.bin", target.string(), true);
    ASSERT_TRUE(resumed) << resumed.Message;
    EXPECT_EQ(firstStart, 0);
    EXPECT_EQ(resumedDone, static_cast<std::int64_t>(content.size() - partSize));
    EXPECT_TRUE(ReadFile(target) == content);
}

// After an aborted upload every later reply still answers its own command.
TEST_P(TFtpEveryServerTest, CancelledUploadKeepsRepliesInStep) {
    // 32 MiB is cancelled at the first Work call, so the upload stops well before it ends.
    auto source = MakeFile(Root() / "upload.bin", 32 * 1024 * 1024);
    ConnectOrFail();
    client_.SetCallbacks({.Work = [&](TFtpWorkMode, std::int64_t) { client_.Cancel(); }});
    auto put = client_.Put(source.string(), "upload.bin");
    EXPECT_EQ(put.Error, TFtpError::Cancelled) << put.Message;
    client_.SetCallbacks({});
    // Three PWD replies in a row must each name the start folder, so no late reply from the
    // aborted transfer is taken as the answer to a later command.
    for (int i = 0; i < 3; ++i) {
        std::string folder;
        ASSERT_TRUE(client_.PrintWorkingDir(folder));
        EXPECT_EQ(folder, server_->StartFolder());
    }
    auto small = MakeFileWithText(Root() / "small.txt", "abc");
    ASSERT_TRUE(client_.Put(small.string(), "small.txt"));
    std::int64_t size = 0;
    ASSERT_TRUE(client_.Size("small.txt", size));
    EXPECT_EQ(size, 3);
}

// The server is killed at the first Work call. The download must then fail as Lost or Network, and
// a fresh Connect gets Network because nothing listens any more.
TEST_P(TFtpEveryServerTest, ServerStoppedMidTransferIsALostConnection) {
    MakeFile(server_->Root() / "huge.bin", 64 * 1024 * 1024);
    client_.Settings().RecvBufferSize = 16384;
    ConnectOrFail();
    bool killed = false;
    client_.SetCallbacks({.Work = [&](TFtpWorkMode, std::int64_t) {
        if (!killed) server_->Kill();
        killed = true;
    }});
    auto result = client_.Get("huge.bin", (Root() / "huge.part").string());
    ASSERT_TRUE(killed);
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.Error == TFtpError::Lost || result.Error == TFtpError::Network)
        << static_cast<int>(result.Error) << " " << result.Message;
    EXPECT_FALSE(client_.Connected());
    auto again = client_.Connect();
    EXPECT_EQ(again.Error, TFtpError::Network) << again.Message;
}

// The digest commands: ProFTPD and the scripted server answer, the others refuse them.
TEST_P(TFtpEveryServerTest, DigestCommandsAnswerWhereOffered) {
    const std::string content = "digest me\n";
    MakeFileWithText(server_->Root() / "a b.txt", content);
    MakeFile(server_->Root() / "zero.txt", 0);
    ConnectOrFail();
    // Only the ProFtpd and PyFtpdLib kinds offer the digests, and SupportsExtension must agree
    // with that for each of the three commands.
    bool offered = GetParam() == TFtpServerKind::ProFtpd || GetParam() == TFtpServerKind::PyFtpdLib;
    for (const char* command : {"XSHA1", "XMD5", "XCRC"})
        EXPECT_EQ(client_.SupportsExtension(command), offered) << command;

    TFtpReply reply;
    // SendCommand succeeds even when the server refuses the command, so the reply code is what
    // decides the outcome here.
    ASSERT_TRUE(client_.SendCommand(DigestCommandText("XSHA1", "a b.txt"), reply));
    if (!offered) {
        EXPECT_EQ(reply.Code / 100, 5);
        return;
    }
    EXPECT_EQ(reply.Code, 250) << reply.Text();
    // The XSHA1 answer must equal the local SHA-1. XCRC must give 8 hex characters, which is a
    // 32-bit value.
    EXPECT_EQ(ExtractDigest(reply), Sha1Hex(content));
    ASSERT_TRUE(client_.SendCommand(DigestCommandText("XCRC", "a b.txt"), reply));
    EXPECT_EQ(ExtractDigest(reply).size(), 8u) << reply.Text();
    if (GetParam() == TFtpServerKind::ProFtpd) {
        // The ProFtpd kind answers XMD5 on a zero-byte file with code 501.
        ASSERT_TRUE(client_.SendCommand(DigestCommandText("XMD5", "zero.txt"), reply));
        EXPECT_EQ(reply.Code, 501);
    }
}

// Each instance is named after its server kind.
INSTANTIATE_TEST_SUITE_P(Servers, TFtpEveryServerTest,
                         ::testing::Values(TFtpServerKind::ProFtpd, TFtpServerKind::Vsftpd,
                                           TFtpServerKind::PureFtpd, TFtpServerKind::PyFtpdLib),
                         [](const auto& testInfo) { return FtpServerName(testInfo.param); });

using TFtpScriptedServerTest = TFtpServerTest;

// With MLSD off and DOS-style LIST output, the parser must read size, type and time. The time can
// match exactly because the moment has no seconds.
TEST_F(TFtpScriptedServerTest, ParsesDosListingThroughLIST) {
    StartServer(TFtpServerKind::PyFtpdLib, {.NoMlsd = true, .DosList = true});
    const auto moment = UtcTime(2023, 11, 20, 15, 4);
    MakeFileWithText(server_->Root() / "report 2023.pdf", "12345678");
    SetModTime(server_->Root() / "report 2023.pdf", moment);
    fs::create_directories(server_->Root() / "Archiv ö");
    ConnectOrFail();
    EXPECT_FALSE(client_.SupportsExtension("MLST"));
    std::vector<TFtpListItem> items;
    ASSERT_TRUE(client_.List(items));
    ASSERT_EQ(items.size(), 2u);
    auto* report = FindItem(items, "report 2023.pdf");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Size, 8);
    EXPECT_EQ(report->ModTime, moment);
    auto* folder = FindItem(items, "Archiv ö");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Type, TFtpItemType::Directory);
}

// The server offers no EPSV, so FastPath must fall back to PASV and the upload still succeeds.
TEST_F(TFtpScriptedServerTest, FastPathFallsBackToPasvWithoutEpsv) {
    StartServer(TFtpServerKind::PyFtpdLib, {.NoEpsv = true});
    client_.Settings().FastPath = true;
    ConnectOrFail();
    auto source = MakeFileWithText(Root() / "f.txt", "payload");
    auto put = client_.Put(source.string(), "f.txt");
    ASSERT_TRUE(put) << put.Message;
    EXPECT_EQ(ReadFile(server_->Root() / "f.txt"), "payload");
}

// The listener accepts connections but never greets, so only the 300 ms read time-out ends
// Connect. A free port then refuses the connection, which is a Network error.
TEST(FtpClientNetwork, SilentServerTimesOutAndRefusedPortFails) {
    TLocalListener silent;
    TFtpClient client;
    client.Settings().Host = "127.0.0.1";
    client.Settings().Port = silent.Port();
    client.Settings().ReadTimeoutMs = 300;
    auto started = std::chrono::steady_clock::now();
    auto result = client.Connect();
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.Error, TFtpError::Timeout) << result.Message;
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the read time-out must bound the wait";
    EXPECT_FALSE(client.Connected());

    client.Settings().Port = FreeLocalPort();
    result = client.Connect();
    EXPECT_EQ(result.Error, TFtpError::Network);
    EXPECT_NE(result.Message.find("refused"), std::string::npos) << result.Message;
}

// With no session open, commands report Lost. A name holding CR LF is refused as Local before any
// session check, and Quit still succeeds.
TEST(FtpClientNetwork, OperationsWithoutConnectionReportLost) {
    TFtpClient client;
    std::vector<TFtpListItem> items;
    EXPECT_EQ(client.List(items).Error, TFtpError::Lost);
    EXPECT_EQ(client.ChangeDir("/").Error, TFtpError::Lost);
    EXPECT_EQ(client.Delete("a\r\nDELE b").Error, TFtpError::Local) << "line breaks are refused";
    EXPECT_TRUE(client.Quit()) << "quitting a closed session is harmless";
}

}  // namespace
