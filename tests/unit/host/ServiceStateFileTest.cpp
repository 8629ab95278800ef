/*
 * Checks the service state file kept under a program folder: a write leaves "pid=" and "state="
 * lines in <name>.state, and a read gives them back only while that pid names a live process and
 * the text parses. Removal deletes the file.
 */
#include "host/ServiceStateFile.h"

#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace {

class ServiceStateFileTest : public TSandboxTest {};

TEST_F(ServiceStateFileTest, RoundTripsAndForgetsGoneProcesses) {
    const std::string folder = ProgramFolderText();
    EXPECT_FALSE(ReadServiceState(folder, "Drovix2Srv"));

    ASSERT_TRUE(WriteServiceState(folder, "Drovix2Srv", {getpid(), "Paused"}));
    EXPECT_EQ(ReadFile(ProgramFolder() / "Drovix2Srv.state"),
              "pid=" + std::to_string(getpid()) + "\nstate=Paused\n");
    const auto state = ReadServiceState(folder, "Drovix2Srv");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Pid, getpid());
    EXPECT_EQ(state->State, "Paused");

    // A file left by a process that has ended is stale.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Reaping the child means its pid names no live process, so a record carrying it reads as
    // absent.
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(WriteServiceState(folder, "Drovix2Srv", {child, "Running"}));
    EXPECT_FALSE(ReadServiceState(folder, "Drovix2Srv"));

    MakeFileWithText(ProgramFolder() / "Drovix2Srv.state", "state=Running\npid=garbage\n");
    EXPECT_FALSE(ReadServiceState(folder, "Drovix2Srv"));

    RemoveServiceState(folder, "Drovix2Srv");
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2Srv.state"));
}

}  // namespace
