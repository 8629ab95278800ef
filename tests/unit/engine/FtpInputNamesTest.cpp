// What the FTP input makes of a listing: which names may become local files, the partial
// download's name, and the listing date as a packed local date.
#include <cstdlib>
#include <ctime>

#include "engine/FtpInput.h"
#include "platform/AtomicFile.h"
#include "platform/FileDate.h"
#include "support/TestSupport.h"

TEST(FtpInputNamesTest, OnlyPlainSingleNamesAreDownloaded) {
    const struct {
        std::string Name;
        bool Safe;
    } cases[] = {
        {"report.pdf", true},    {"with blank.txt", true}, {".hidden", true},
        {"..double", true},      {"Grüße.txt", true},      {"", false},
        {".", false},            {"..", false},            {"/", false},
        {"a/b", false},          {"../x", false},          {"a\\b", false},
        {"line\nbreak", false},  {"tab\t", false},         {std::string("nul\0x", 5), false},
        {"del\x7f", false},      {"c1\xc2\x85", false},
    };
    for (const auto& item : cases) EXPECT_EQ(IsSafeListedName(item.Name), item.Safe) << item.Name;
}

TEST(FtpInputNamesTest, PartialNamesAreOursStableAndDifferPerRuleAndName) {
    const std::string a5 = PartialDownloadName("a.txt.$5$");
    EXPECT_TRUE(IsOwnTempName(a5)) << a5;
    EXPECT_EQ(PartialDownloadName("a.txt.$5$"), a5);
    EXPECT_NE(PartialDownloadName("a.txt.$6$"), a5);
    // Long names share the cut leaf; the six letters still tell them apart.
    const std::string stem(230, 'n');
    EXPECT_NE(PartialDownloadName(stem + "1.$5$"), PartialDownloadName(stem + "2.$5$"));
}

class FtpListingDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("TZ");
        hadTz_ = previous != nullptr;
        if (hadTz_) previousTz_ = previous;
        setenv("TZ", "XYZ-2", 1);  // local time is UTC + 2 hours, no daylight saving
        tzset();
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", previousTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string previousTz_;
};

TEST_F(FtpListingDateTest, MlsdIsUtcAndListIsTheServersClock) {
    const auto mlsd = ParseMlsdLine("type=file;size=1;modify=20240115120000; a.txt");
    const auto unixList = ParseListLine("-rw-r--r-- 1 u g 1 Jan 15  2024 a.txt", std::time(nullptr));
    const auto dosList = ParseListLine("01-15-24  12:00PM                    1 a.txt", 0);
    ASSERT_TRUE(mlsd && unixList && dosList);
    // 12:00 UTC is 14:00 here; the clock a LIST shows is taken as it is.
    EXPECT_EQ(UnpackFileDate(ListingPackedDate(*mlsd)), LocalTime(2024, 1, 15, 14, 0));
    EXPECT_EQ(UnpackFileDate(ListingPackedDate(*unixList)), LocalTime(2024, 1, 15, 0, 0));
    EXPECT_EQ(UnpackFileDate(ListingPackedDate(*dosList)), LocalTime(2024, 1, 15, 12, 0));
    // A server whose LIST clock runs at UTC - 5 hours.
    EXPECT_EQ(UnpackFileDate(ListingPackedDate(*dosList, -300)), LocalTime(2024, 1, 15, 19, 0));
    EXPECT_EQ(ListingPackedDate(*mlsd, -300), ListingPackedDate(*mlsd));
}
