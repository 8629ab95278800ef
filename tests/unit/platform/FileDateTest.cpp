/*
 * Checks the packed file date: local time is split into bit fields with two-second resolution, and
 * FileAge gives -1 for a missing file or the packed modification time otherwise. Berlin time keeps
 * local time apart from UTC.
 */
#include "platform/FileDate.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/TestSupport.h"

class FileDateTest : public TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

TEST_F(FileDateTest, PacksLocalTimeWithTwoSecondResolution) {
    const std::time_t moment = LocalTime(2026, 12, 13, 9, 30, 41);
    const auto packed = static_cast<std::uint32_t>(PackFileDate(moment));
    // The year is stored counting from 1980, so 2026 gives 46; seconds are halved, so 41 s gives
    // 20.
    EXPECT_EQ(packed >> 25, 46u);
    EXPECT_EQ((packed >> 21) & 0xF, 12u);
    EXPECT_EQ((packed >> 16) & 0x1F, 13u);
    EXPECT_EQ((packed >> 11) & 0x1F, 9u);
    EXPECT_EQ((packed >> 5) & 0x3F, 30u);
    EXPECT_EQ(packed & 0x1F, 20u);
    // Unpacking gives back 9:30:40, one second before the moment packed.
    EXPECT_EQ(UnpackFileDate(PackFileDate(moment)), moment - 1);
    EXPECT_EQ(PackFileDate(moment - 1), PackFileDate(moment));  // 40 and 41 s share a slot
}

TEST_F(FileDateTest, FileAgeOfMissingFileIsMinusOne) {
    EXPECT_EQ(FileAge((Root() / "missing").string()), -1);
    auto file = MakeFile(Root() / "present.txt", 3);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(FileAge(file.string()), PackFileDate(info.st_mtime));
}
