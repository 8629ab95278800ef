// Listing parsers: listings recorded from real servers, and the edge cases of each line form.
#include "platform/FtpListParser.h"

#include <fstream>
#include <iterator>
#include <map>

#include "support/TestSupport.h"

namespace {

// The recordings were made at this moment; the recent file is from an hour before.
const std::time_t kRecordedAt = UtcTime(2026, 12, 13, 9, 20, 6);

// One recorded listing and what its five entries must parse to. Mlsd selects the machine-readable
// form over LIST lines when the text is handed to ParseFtpListing.
struct TRecordedListing {
    const char* File;
    bool Mlsd;
    // The expected times keep only what each form shows. LIST lines of an old file carry a year
    // and no clock, so midnight is expected there, while MLSD and the DOS form keep the clock.
    std::time_t OldTime;     // plain.txt, big.iso, "sub dir": 2021-03-04 05:06:00 on disk
    // LIST lines of a recent file show hours and minutes without seconds, so seconds are expected
    // only from MLSD.
    std::time_t RecentTime;  // "Ümlaut  two blanks.txt": 2026-12-13 08:20:06 on disk
    // Two recordings expect File here, and LinkTarget is checked only for the LIST recordings that
    // show a link.
    TFtpItemType LinkType;   // how the server shows the symbolic link "link" -> plain.txt
};

const TRecordedListing kRecorded[] = {
    {"proftpd-list", false, UtcTime(2021, 3, 4), UtcTime(2026, 12, 13, 8, 20),
     TFtpItemType::SymbolicLink},
    {"proftpd-mlsd", true, UtcTime(2021, 3, 4, 5, 6), UtcTime(2026, 12, 13, 8, 20, 6),
     TFtpItemType::SymbolicLink},
    {"vsftpd-list", false, UtcTime(2021, 3, 4), UtcTime(2026, 12, 13, 8, 20),
     TFtpItemType::SymbolicLink},
    {"pureftpd-list", false, UtcTime(2021, 3, 4), UtcTime(2026, 12, 13, 8, 20),
     TFtpItemType::SymbolicLink},
    {"pureftpd-mlsd", true, UtcTime(2021, 3, 4, 5, 6), UtcTime(2026, 12, 13, 8, 20, 6),
     TFtpItemType::SymbolicLink},
    {"pyftpdlib-list", false, UtcTime(2021, 3, 4), UtcTime(2026, 12, 13, 8, 20),
     TFtpItemType::SymbolicLink},
    {"pyftpdlib-mlsd", true, UtcTime(2021, 3, 4, 5, 6), UtcTime(2026, 12, 13, 8, 20, 6),
     TFtpItemType::File},
    {"pyftpdlib-dos", false, UtcTime(2021, 3, 4, 5, 6), UtcTime(2026, 12, 13, 8, 20),
     TFtpItemType::File},
};

TEST(FtpListParser, ParsesListingsRecordedFromRealServers) {
    for (const auto& sample : kRecorded) {
        SCOPED_TRACE(sample.File);
        // Binary mode hands the line ends to the parser exactly as they were recorded, carriage
        // returns included.
        std::ifstream in(TestDataPath(std::string("ftp-listings/") + sample.File + ".txt"),
                         std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing or unreadable recording reads as empty text, which stops the case here rather
        // than at a count of zero items.
        ASSERT_FALSE(text.empty());
        // Passing the recording moment as now lets year-less LIST dates resolve to the year they
        // were recorded in.
        auto items = ParseFtpListing(text, sample.Mlsd, kRecordedAt);
        ASSERT_EQ(items.size(), 5u) << "\".\" and \"..\" are never items";
        std::map<std::string, TFtpListItem> byName;
        for (auto& item : items) byName[item.Name] = item;

        ASSERT_EQ(byName.count("big.iso"), 1u);
        // Five billion exceeds the 32-bit range, so this checks that sizes are read as 64-bit
        // values.
        EXPECT_EQ(byName["big.iso"].Size, 5000000000LL);
        EXPECT_EQ(byName["big.iso"].Type, TFtpItemType::File);
        EXPECT_EQ(byName["big.iso"].ModTime, sample.OldTime);
        ASSERT_EQ(byName.count("plain.txt"), 1u);
        EXPECT_EQ(byName["plain.txt"].Size, 5);
        ASSERT_EQ(byName.count("sub dir"), 1u);
        EXPECT_EQ(byName["sub dir"].Type, TFtpItemType::Directory);
        EXPECT_EQ(byName["sub dir"].ModTime, sample.OldTime);
        // Two blanks in a row and non-ASCII letters show that the name is the rest of the line,
        // not a field split at whitespace.
        ASSERT_EQ(byName.count("Ümlaut  two blanks.txt"), 1u);
        EXPECT_EQ(byName["Ümlaut  two blanks.txt"].Size, 4);
        EXPECT_EQ(byName["Ümlaut  two blanks.txt"].ModTime, sample.RecentTime);
        ASSERT_EQ(byName.count("link"), 1u) << "a link is named without its target";
        EXPECT_EQ(byName["link"].Type, sample.LinkType);
        if (!sample.Mlsd && sample.LinkType == TFtpItemType::SymbolicLink) {
            EXPECT_EQ(byName["link"].LinkTarget, "plain.txt");
        }
    }
}

// When Parsed is false, ParseListLine must return no item, and the remaining fields are not
// compared.
struct TLineCase {
    const char* Line;
    bool Parsed;
    TFtpItemType Type;
    const char* Name;
    std::int64_t Size;
    std::time_t ModTime;
};

TEST(FtpListParser, ListLineForms) {
    // With now early in the year, a year-less date late in the year can only belong to the year
    // before.
    const std::time_t now = UtcTime(2026, 1, 2, 10, 0);
    // "skewed.txt" lies 23 hours after now and stays in the current year. The device line has "1,
    // 3" where the size stands and gives size 0 and type Other, and a regular file keeps " -> " in
    // its name. The total line, both dot entries, an unknown month, hour 13 with PM, month 13 and
    // a DOS ".." are refused. In the DOS form 12 AM is hour 0 and 12 PM is hour 12.
    const TLineCase cases[] = {
        // A year-less date after now (plus a day of skew) belongs to the previous year.
        {"-rw-r--r-- 1 u g 10 Dec 31 23:00 new year.txt", true, TFtpItemType::File,
         "new year.txt", 10, UtcTime(2025, 12, 31, 23, 0)},
        {"-rw-r--r-- 1 u g 10 Jan  2 09:00 today.txt", true, TFtpItemType::File, "today.txt", 10,
         UtcTime(2026, 1, 2, 9, 0)},
        {"-rw-r--r-- 1 u g 10 Jan  3 09:00 skewed.txt", true, TFtpItemType::File, "skewed.txt", 10,
         UtcTime(2026, 1, 3, 9, 0)},
        // Owner without group (some servers), leading blank kept in the name.
        {"-rw-r--r-- 1 owner 7 Feb 29 2024  lead", true, TFtpItemType::File, " lead", 7,
         UtcTime(2024, 2, 29)},
        {"crw-rw-rw- 1 root root 1, 3 Jan  1  2020 null", true, TFtpItemType::Other, "null", 0,
         UtcTime(2020, 1, 1)},
        {"-rw-r--r-- 1 u g 3 Jan  1  2020 a -> b", true, TFtpItemType::File, "a -> b", 3,
         UtcTime(2020, 1, 1)},
        {"total 12", false, TFtpItemType::File, "", 0, 0},
        {"drwxr-xr-x 2 u g 4096 Jan  1 12:00 .", false, TFtpItemType::File, "", 0, 0},
        {"drwxr-xr-x 2 u g 4096 Jan  1 12:00 ..", false, TFtpItemType::File, "", 0, 0},
        {"-rw-r--r-- 1 u g 10 Foo  1 12:00 bad month", false, TFtpItemType::File, "", 0, 0},
        // DOS / IIS: 12-hour clock with AM/PM, 24-hour clock, four-digit year, grouped digits.
        {"01-15-24  12:05AM       <DIR>          Mid night", true, TFtpItemType::Directory,
         "Mid night", 0, UtcTime(2024, 1, 15, 0, 5)},
        {"01-15-24  12:05PM                 1234 noon.txt", true, TFtpItemType::File, "noon.txt",
         1234, UtcTime(2024, 1, 15, 12, 5)},
        {"11-30-1999  23:59            1,234,567 old.zip", true, TFtpItemType::File, "old.zip",
         1234567, UtcTime(1999, 11, 30, 23, 59)},
        {"01-15-24  13:05PM  5 bad.txt", false, TFtpItemType::File, "", 0, 0},
        {"13-15-24  01:05PM  5 bad.txt", false, TFtpItemType::File, "", 0, 0},
        {"01-15-24  01:05PM       <DIR>          ..", false, TFtpItemType::File, "", 0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Line);
        auto item = ParseListLine(test.Line, now);
        // ASSERT returns from the test on a mismatch, so an empty item is never dereferenced
        // below.
        ASSERT_EQ(item.has_value(), test.Parsed);
        if (!item) continue;
        EXPECT_EQ(item->Type, test.Type);
        EXPECT_EQ(item->Name, test.Name);
        EXPECT_EQ(item->Size, test.Size);
        EXPECT_EQ(item->ModTime, test.ModTime);
    }
}

TEST(FtpListParser, MlsdLineForms) {
    // The OS.unix=slink fact carries the target after its colon, and the name is what follows the
    // first "; ".
    auto link = ParseMlsdLine("type=OS.unix=slink:/srv/target;size=9; my link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Type, TFtpItemType::SymbolicLink);
    EXPECT_EQ(link->LinkTarget, "/srv/target");
    EXPECT_EQ(link->Name, "my link");

    // The fraction after the seconds of Modify is dropped, and the upper-case type value still
    // reads as a file.
    auto upper = ParseMlsdLine("Type=FILE;Size=12;Modify=20240229235959.123; a;b=c.txt");
    ASSERT_TRUE(upper) << "fact names are case-insensitive; the name may hold ';' and '='";
    EXPECT_EQ(upper->Type, TFtpItemType::File);
    EXPECT_EQ(upper->Size, 12);
    EXPECT_EQ(upper->ModTime, UtcTime(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(upper->Name, "a;b=c.txt");

    auto device = ParseMlsdLine("type=OS.unix=chr-1/3; null");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Type, TFtpItemType::Other);
    // The current-folder entry, a ".." entry and a line with no name after its facts are all
    // refused.
    EXPECT_FALSE(ParseMlsdLine("type=cdir; /home"));
    EXPECT_FALSE(ParseMlsdLine("type=dir;sizd=4096; .."));
    EXPECT_FALSE(ParseMlsdLine("type=file;size=1;"));
}

}  // namespace
