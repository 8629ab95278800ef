/*
 * Exercises the application log. Open writes a header with program name, version and start time,
 * and each Add then appends a six-digit running number, a timestamp and the text. Once the file
 * has grown past kAppLogMaxBytes, the next Add moves it to a .bak file and starts a new one with a
 * fresh header. A fixed clock and UTC make every timestamp predictable.
 */
#include "platform/AppLog.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/FileDate.h"
#include "support/TestSupport.h"

class AppLogTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        SetClockSource([] { return std::time_t{1780000000}; });  // 2026-05-28 20:26:40 UTC
    }
};

TEST_F(AppLogTest, HeaderThenNumberedDatedLines) {
    TAppLog log;
    // Lines added before Open are dropped: the expected text holds no trace of this one, and
    // numbering still starts at 1.
    log.Add("before open goes nowhere");
    log.Open(ProgramFolderText(), "Drovix2Srv", "2.0.0.0");
    log.Add("Service started");
    // An embedded newline is written as a backslash and n, so each entry stays on one line.
    log.Add("two\nlines");
    const auto path = ProgramFolder() / "Drovix2Srv.log";
    EXPECT_EQ(log.FileName(), path.string());
    EXPECT_EQ(ReadFile(path),
              "=== Drovix2Srv 2.0.0.0 log, started 2026-05-28 20:26:40 ===\n"
              "000001 2026-05-28 20:26:40 Service started\n"
              "000002 2026-05-28 20:26:40 two\\nlines\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AppLogTest, LargeFileIsSetAsideAsBackup) {
    TAppLog log;
    log.Open(ProgramFolderText(), "Drovix2", "2.0.0.0");
    const auto path = ProgramFolder() / "Drovix2.log";
    const std::string line(1000, 'x');
    int added = 0;
    while (!fs::exists(path) || fs::file_size(path) <= kAppLogMaxBytes) {
        log.Add(line);
        // Bounds the loop, so the test fails instead of running on if the file never reaches the
        // limit.
        ASSERT_LT(++added, 200);
    }
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Drovix2.log.bak"));
    log.Add("next");
    ASSERT_TRUE(fs::exists(ProgramFolder() / "Drovix2.log.bak"));
    EXPECT_GT(fs::file_size(ProgramFolder() / "Drovix2.log.bak"), kAppLogMaxBytes);
    const std::string fresh = ReadFile(path);
    EXPECT_TRUE(fresh.starts_with("=== Drovix2 2.0.0.0 log"));
    char expected[64];
    // Numbering carries over the rotation: after "added" lines, "next" is number added + 1 in the
    // new file.
    std::snprintf(expected, sizeof expected, "\n%06d 2026-05-28 20:26:40 next\n", added + 1);
    EXPECT_TRUE(fresh.ends_with(expected)) << fresh;
}
