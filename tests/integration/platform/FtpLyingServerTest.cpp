// The FTP client against a scripted server that lies, stalls or floods: nothing it says is
// taken on its word where the bytes can tell, and no wait on it lasts for ever.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/FtpClient.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Fills size bytes with a..z repeating; for example, Pattern(28) is
// "abcdefghijklmnopqrstuvwxyzab".
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

class FtpLyingServerTest : public TSandboxTest {
  protected:
    // Each call replaces the previous server, which is destroyed by the assignment. The client's
    // settings are then replaced by those of the new server.
    void Start(TScriptedFtpScenario scenario) {
        server_ = std::make_unique<TScriptedFtpServer>(std::move(scenario));
        ASSERT_NE(server_->Port(), 0);
        client_.Settings() = server_->ClientSettings();
    }
    void Connect() {
        auto connected = client_.Connect();
        ASSERT_TRUE(connected) << connected.Message;
    }
    void TearDown() override {
        client_.Disconnect();
        server_.reset();
        TSandboxTest::TearDown();
    }

    std::unique_ptr<TScriptedFtpServer> server_;
    TFtpClient client_;
};

// Get must report Incomplete whenever the bytes received fall short of the listed size or of the
// size announced in the 150 reply, even though the server ends with 226.
TEST_F(FtpLyingServerTest, ADownloadShorterThanTheListingOrThe150IsIncompleteDespiteThe226) {
    struct TCase {
        const char* Name;
        std::int64_t Sent;       // bytes the server sends before "226"
        bool Announce;           // "(N bytes)" in the 150
        std::int64_t Announced;  // -1: the true size
        std::int64_t Expected;   // the listed size given to Get, -1: none
        bool Whole;
    };
    // Sent -1 means all bytes are sent, Announced -1 means the true size, and Expected -1 means no
    // listed size. For example, 50000 bytes against a listed 100000 is incomplete, and a listed
    // 100001 is one byte short. Only the case where all three agree succeeds.
    const TCase cases[] = {
        {"half, listed size only", 50000, false, -1, 100000, false},
        {"half, announced only", 50000, true, -1, -1, false},
        {"all, announcing more", -1, true, 200000, -1, false},
        {"all, listed larger", -1, false, -1, 100001, false},
        {"all, as listed and announced", -1, true, -1, 100000, true},
    };
    // Each case starts a fresh server with its own scenario and connects anew.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedFtpScenario scenario;
        scenario.RetrSendBytes = c.Sent;
        scenario.AnnounceSize = c.Announce;
        scenario.AnnouncedSize = c.Announced;
        Start(scenario);
        server_->PutFile("a.bin", Pattern(100000));
        Connect();
        const auto local = (Root() / "a.part").string();
        const auto got = client_.Get("a.bin", local, false, c.Expected);
        if (c.Whole) {
            EXPECT_TRUE(got) << got.Message;
        } else {
            EXPECT_EQ(got.Error, TFtpError::Incomplete);
            EXPECT_NE(got.Message.find("incomplete"), std::string::npos) << got.Message;
        }
        // The session goes on: the 226 was read, nothing is out of step.
        EXPECT_TRUE(client_.Connected());
        std::int64_t size = -1;
        // A Size that still succeeds shows the 226 was consumed and the replies stay in step.
        EXPECT_TRUE(client_.Size("a.bin", size));
        client_.Disconnect();
    }
}

// The server claims 7 bytes whatever it received, so Put compares that claim with the 5000 local
// bytes and reports Incomplete.
TEST_F(FtpLyingServerTest, AnUploadTheServerDidNotKeepWholeIsIncomplete) {
    TScriptedFtpScenario scenario;
    scenario.SizeReply = 7;  // the server says it holds 7 bytes, whatever came
    Start(scenario);
    Connect();
    const auto local = MakeFile(Root() / "up.bin", 5000).string();
    const auto put = client_.Put(local, "up.bin");
    EXPECT_EQ(put.Error, TFtpError::Incomplete) << put.Message;
    EXPECT_NE(put.Message.find("holds 7 bytes, 5000 expected"), std::string::npos) << put.Message;
}

// Start here is set to -2 so an unset output would show. Appending 10 bytes to 31 must report 31
// and leave 41 bytes, and appending to a new file must report 0.
TEST_F(FtpLyingServerTest, AnAppendChecksTheGrowthAndTellsWhereItBegan) {
    Start({});
    server_->PutFile("log.txt", std::string(31, 'x'));
    Connect();
    const auto local = MakeFile(Root() / "more.txt", 10).string();
    std::int64_t appendedAt = -2;
    ASSERT_TRUE(client_.Put(local, "log.txt", true, &appendedAt));
    EXPECT_EQ(appendedAt, 31);
    EXPECT_EQ(server_->File("log.txt")->size(), 41u);
    // A new file appended to starts at 0.
    ASSERT_TRUE(client_.Put(local, "new.txt", true, &appendedAt));
    EXPECT_EQ(appendedAt, 0);
}

// A transfer on which no byte moves ends: after the read time-out even with no transfer
// time-out, and within a moment of a stop request even with a minute-long read time-out.
TEST_F(FtpLyingServerTest, AStalledTransferEndsOnTheReadTimeOutOrAStopRequest) {
    // One server stalls downloads and another stalls uploads, and each is ended either by the read
    // time-out or by the stop flag.
    struct TCase {
        const char* Name;
        bool Upload;
        bool Stop;
    };
    const TCase cases[] = {
        {"download, read time-out", false, false},
        {"upload, read time-out", true, false},
        {"download, stop request", false, true},
        {"upload, stop request", true, true},
    };
    // Big enough that the socket buffers cannot take it all.
    const auto upload = MakeFile(Root() / "big.bin", 64u * 1024 * 1024).string();
    // Each case gets its own server, stop flag and settings, and ends by clearing the flag and
    // disconnecting.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedFtpScenario scenario;
        scenario.StallRetr = !c.Upload;
        scenario.StallStore = c.Upload;
        Start(scenario);
        server_->PutFile("a.bin", Pattern(1000));
        std::atomic<bool> stop{false};
        client_.SetStopFlag(&stop);
        // Stop cases use a 60 s read time-out, so only the flag can end them within the 20 s
        // bound. Time-out cases use 1 s.
        client_.Settings().ReadTimeoutMs = c.Stop ? 60000 : 1000;
        client_.Settings().TransferTimeoutMs = 0;
        Connect();
        std::thread stopper;
        // The flag is set 300 ms after the transfer starts, while no byte moves.
        if (c.Stop)
            stopper = std::thread([&] {
                std::this_thread::sleep_for(300ms);
                stop = true;
            });
        const auto began = std::chrono::steady_clock::now();
        const auto result = c.Upload ? client_.Put(upload, "a.bin")
                                     : client_.Get("a.bin", (Root() / "a.part").string());
        const auto took = std::chrono::steady_clock::now() - began;
        // Joining here keeps the thread from outliving stop, which it writes to.
        if (stopper.joinable())
            stopper.join();
        EXPECT_EQ(result.Error, c.Stop ? TFtpError::Cancelled : TFtpError::Timeout)
            << result.Message;
        if (!c.Stop) {
            EXPECT_NE(result.Message.find("Timed out"), std::string::npos);
        }
        EXPECT_LT(took, 20s);
        // The client holds a pointer to stop, which ends with this iteration, so the pointer is
        // cleared first.
        client_.SetStopFlag(nullptr);
        client_.Disconnect();
    }
}

TEST_F(FtpLyingServerTest, AnActiveDataConnectionFromAnotherAddressIsRefused) {
    for (const std::string from : {"127.0.0.2", ""}) {
        SCOPED_TRACE("data connection from " + (from.empty() ? "the server" : from));
        TScriptedFtpScenario scenario;
        scenario.ActiveFrom = from;
        Start(scenario);
        server_->PutFile("a.bin", Pattern(1000));
        client_.Settings().Passive = false;
        client_.Settings().ConnectTimeoutMs = 1500;
        Connect();
        const auto local = Root() / "a.part";
        const auto got = client_.Get("a.bin", local.string());
        if (from.empty()) {
            EXPECT_TRUE(got) << got.Message;
            EXPECT_EQ(ReadFile(local), Pattern(1000));
        } else {
            EXPECT_FALSE(got);
            EXPECT_NE(got.Message.find("refused a data connection from 127.0.0.2"),
                      std::string::npos)
                << got.Message;
            // After the refusal, no non-empty local file may remain.
            EXPECT_FALSE(fs::exists(local) && fs::file_size(local) > 0);
        }
        client_.Disconnect();
    }
}

// A 256 KiB greeting is accepted, but a 64 MiB one fails Connect as Lost with a "longer than 1
// MiB" message.
TEST_F(FtpLyingServerTest, AReplyBeyondOneMebibyteFailsTheCommand) {
    for (const std::size_t bytes : {std::size_t{256} * 1024, std::size_t{64} * 1024 * 1024}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes of greeting");
        TScriptedFtpScenario scenario;
        scenario.GreetingBytes = bytes;
        Start(scenario);
        const auto connected = client_.Connect();
        if (bytes < 1024 * 1024) {
            EXPECT_TRUE(connected) << connected.Message;
        } else {
            EXPECT_EQ(connected.Error, TFtpError::Lost);
            EXPECT_NE(connected.Message.find("longer than 1 MiB"), std::string::npos)
                << connected.Message;
            EXPECT_FALSE(client_.Connected());
        }
        client_.Disconnect();
    }
}

}  // namespace
