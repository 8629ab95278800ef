// A file another user still writes, seen by a service that is not its owner: no lease can be
// taken and /proc hides the writer, so the file must wait until it is quiet.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "unit/engine/EngineTestSupport.h"

namespace {

constexpr uid_t kWriterId = 64998;   // the producer
constexpr uid_t kServiceId = 64999;  // the service's user, neither root nor the file's owner

}  // namespace

class TOtherUserWriterTest : public TEngineTest {
  protected:
    void SetUp() override {
        TEngineTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as two other users";
        in_ = Root() / "in";
        out_ = Root() / "out";
        fs::create_directories(in_);
        fs::create_directories(out_);
        Set("Input", "ReadDir", in_.string());
        Set("Output", "WriteDirList", out_.string());
        // Both users may write the drop folder (the README's advice: access by group or ACL).
        for (const auto& folder : {Root(), in_, out_, ProgramFolder()})
            ::chmod(folder.c_str(), 0777);
    }

    fs::path in_;
    fs::path out_;
};

// Another user appends a line a second; the service (as a third user) runs a pass every 200 ms
// meanwhile: the file arrives once, whole, after its writer stopped.
TEST_F(TOtherUserWriterTest, FileStillWrittenByAnotherUserIsNotMovedHalfWritten) {
    const fs::path file = in_ / "report.txt";
    const std::string script =
        "for i in 1 2 3 4 5 6; do echo line$i >> '" + file.string() + "'; sleep 1; done";
    const std::string id = std::to_string(kWriterId);
    TChildProcess writer(
        "/usr/bin/setpriv",
        {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", "sh", "-c", script}, {}, Root());
    ASSERT_TRUE(writer.Started());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(file); }, std::chrono::seconds(5)));

    const pid_t service = ::fork();
    ASSERT_GE(service, 0);
    if (service == 0) {
        // The service's user: no capabilities, no view of the writer's descriptors.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kServiceId) != 0 || ::setuid(kServiceId) != 0)
            ::_exit(2);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(11);
        while (std::chrono::steady_clock::now() < end) {
            (void)ReadRule(1)->RunPass();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(service, &status, 0), service);
    EXPECT_EQ(writer.Wait(), 0) << writer.Stderr();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(ReadFile(out_ / "report.txt"), "line1\nline2\nline3\nline4\nline5\nline6\n");
    EXPECT_FALSE(fs::exists(file));
}
