/*
 * Tests the placeholder templates: the parameter lists with their "code;description" defaults,
 * validation of subfolder options and rename replacement texts, and their expansion from the read
 * folder, file folder, file name, file date and system clock. The fixture sets the zone to UTC and
 * fixes both the clock and the file date, so every expanded date is predictable.
 */
#include "toolkit/Templates.h"

#include <array>
#include <cstdlib>
#include <ctime>

#include "platform/FileDate.h"
#include "support/TestSupport.h"

class TemplatesTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        SetClockSource([] { return UtcTime(2026, 12, 13, 10, 20); });
    }
    const std::time_t fileDate_ = UtcTime(2025, 3, 7, 8, 5);
};

TEST_F(TemplatesTest, ParameterListsCarryTheDefaultTexts) {
    // Each list function returns the same object on every call. The destination and backup lists
    // hold equal texts but are separate objects.
    EXPECT_EQ(&DestinationSubDirParams(), &DestinationSubDirParams());
    ASSERT_EQ(DestinationSubDirParams().size(), 9u);
    EXPECT_EQ(DestinationSubDirParams(), BackupSubDirParams());
    EXPECT_NE(&DestinationSubDirParams(), &BackupSubDirParams());
    EXPECT_EQ(DestinationSubDirParams()[1], "%IS:1-1;Input SubDirectory: Begin pos. - End pos.");
    EXPECT_EQ(DestinationSubDirParams()[5], "%SD:mmddyyyy;System Date mmddyyyy (Adjustible)");
    EXPECT_EQ(DestinationSubDirParams()[8], "%FE;File Extension");
    // Rename placeholders with arguments end in ":", unlike the subfolder forms.
    ASSERT_EQ(RenameParams().size(), 8u);
    EXPECT_EQ(RenameParams()[3], "%FN:1-1:;File Name: Begin pos. - End pos.");
    EXPECT_EQ(RenameParams()[7], "%FD:mmddyyyy:;File Date mmddyyyy (Adjustible)");
    EXPECT_EQ(CommandParams(),
              (TParamList{"%FN;File Name", "%ID;Input Directory", "%FC;File Checksum"}));
}

// Valid options are made of placeholders from the list, joined by "\" or "/", with optional
// "begin-end" ranges, spaces or extra colons. A part that is plain text ("mm"), empty, unknown, or
// not in this list (%ID) fails. A range that is reversed, starts at 0, is non-numeric or has one
// number also fails, and so do formats with ":" or "*".
TEST_F(TemplatesTest, SubDirOptionCheck) {
    struct TCase {
        const char* option;
        bool valid;
    };
    constexpr std::array cases{
        TCase{"%IS", true},
        TCase{"%IS:1-1", true},
        TCase{"%IS:1-1::", true},
        TCase{"%FN: 2 - 4 ", true},
        TCase{"%SD:yyyy\\%SD:mm", true},
        TCase{"%SD:yyyy/%SD:mm/%IS", true},
        TCase{"%SD:", true},
        TCase{"%FE", true},
        TCase{"%FN:3-1", false},
        TCase{"%FN:0-3", false},
        TCase{"%FN:a-3", false},
        TCase{"%FN:3", false},
        TCase{"%SD:yyyy\\mm", false},
        TCase{"%SD:hh:nn", false},
        TCase{"%SD:yyyy*", false},
        TCase{"%SD:'yyyy", false},  // unclosed quote: the formatter rejects it
        TCase{"%FE:x", false},
        TCase{"%ZZ", false},
        TCase{"%ID", false},
        TCase{"%IS/", false},
        TCase{"%", false},
        TCase{"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckSubDirOption(c.option, DestinationSubDirParams()), c.valid) << c.option;
}

// %IS is the file folder relative to the read folder, and its separators come out as "/". %FE is
// the text after the last dot. A bare "%SD:" uses a dashed default date form, and an invalid range
// gives "".
TEST_F(TemplatesTest, SubDirFromOption) {
    struct TCase {
        const char* option;
        const char* fileDir;
        const char* fileName;
        const char* subDir;
    };
    constexpr std::array cases{
        TCase{"%IS", "/in/a/b/", "x.txt", "a/b"},
        TCase{"%IS:1-1", "/in/a/b/", "x.txt", "a"},
        TCase{"%IS", "/in/", "x.txt", ""},
        TCase{"%SD:yyyy\\%SD:mm\\%IS", "/in/", "x.txt", "2026/12"},
        TCase{"%SD:yyyy\\%IS\\%FN:1-3", "/in/a/", "report.txt", "2026/a/rep"},
        TCase{"%FD:yyyymmdd", "/in/", "x.txt", "20250307"},
        TCase{"%SD:", "/in/", "x.txt", "2026-12-13"},
        TCase{"%FE", "/in/", "archive.tar.gz", "gz"},
        TCase{"%FE", "/in/", "noext", ""},
        TCase{"%FN:1-2/%FE", "/in/", "..x.y", "y"},  // ".." never leads out of the folder
        TCase{"%FN:3-1", "/in/a/", "x.txt", ""},
        // Names read from disk are single components: "\\" stays part of the name.
        TCase{"%IS", "/in/x\\/", "x.txt", "x\\"},
        TCase{"%FN", "/in/", "..\\evil", "..\\evil"},
        // A cut of a multi-level value never starts or ends with "/", wherever it falls.
        TCase{"%IS:3-9", "/in/ab/cd/", "x.txt", "cd"},
        TCase{"%IS:1-3", "/in/ab/cd/", "x.txt", "ab"},
    };
    // Debug off, empty prefix, read folder "/in", with the flag before the option set to true so
    // options are applied.
    for (const auto& c : cases)
        EXPECT_EQ(GetSubDirFromOption(false, "", "/in", c.fileDir, c.fileName, fileDate_, true,
                                      c.option, DestinationSubDirParams()),
                  c.subDir)
            << c.option << " " << c.fileDir << c.fileName;
    // With that flag false the result is "" and nothing is traced, even with debug on.
    EXPECT_EQ(GetSubDirFromOption(true, "R1 Step 6:", " /in ", "/in/a/b/", "x", fileDate_, false,
                                  "%IS", BackupSubDirParams()),
              "");
    EXPECT_TRUE(trace_->Lines().empty());
    // With the flag true and debug on, the read folder, the file's subfolder without its trailing
    // "/" and the result are each traced under the prefix.
    EXPECT_EQ(GetSubDirFromOption(true, "R1 Step 6:", "/in", "/in/a/b/", "x", fileDate_, true,
                                  "%IS", BackupSubDirParams()),
              "a/b");
    EXPECT_TRUE(trace_->Contains("R1 Step 6: Input Subdir option, ReadDir: /in"));
    EXPECT_TRUE(trace_->Contains("R1 Step 6: Input Subdir option, ReadSubDir: /in/a/b"));
    EXPECT_TRUE(trace_->Contains("R1 Step 6: Input Subdir option, Result: a/b"));
}

// A placeholder not in the rename list (%ZZ, %FE) is still valid and stays verbatim. A valid
// placeholder whose value is blank stays verbatim too ("%IS:2-9:" on "a"). An invalid text comes
// back unchanged as a whole, for example "%SD:" with no closing colon.
TEST_F(TemplatesTest, ReplacementTexts) {
    struct TCase {
        const char* text;
        bool valid;
        const char* expanded;  // file 'report.txt' found in /in/a/
    };
    constexpr std::array cases{
        TCase{"%FN:1-3:", true, "rep"},
        TCase{"x%ZZy", true, "x%ZZy"},
        TCase{"%FE", true, "%FE"},
        TCase{"%FN_%FN:1-3:_%FN", true, "report.txt_rep_report.txt"},
        TCase{"%FD:yyyymmdd:-%IS-%SD::", true, "20250307-a-2026-12-13"},
        TCase{"%IS:2-9:%FN", true, "%IS:2-9:report.txt"},  // blank value stays verbatim
        TCase{"%SD:yyyy-mm-dd", false, "%SD:yyyy-mm-dd"},
        TCase{"%SD:", false, "%SD:"},
        TCase{"%FN:3-1:", false, "%FN:3-1:"},
        TCase{"a%FN:1-3%:b", false, "a%FN:1-3%:b"},
        TCase{"%SD:hh<nn:", false, "%SD:hh<nn:"},
    };
    // Each text is checked for validity and expanded for report.txt in /in/a/, so %IS is "a".
    for (const auto& c : cases) {
        EXPECT_EQ(ValRegExSetup(false, "", c.text, RenameParams()), c.valid) << c.text;
        EXPECT_EQ(GetRegExFromOption(false, "", "/in", "/in/a/", "report.txt", fileDate_, c.text,
                                     RenameParams()),
                  c.expanded)
            << c.text;
    }
    (void)GetRegExFromOption(true, "R1 Step 10:", "/in", "/in/", "a", fileDate_, "%SD:yyyy",
                             RenameParams());
    EXPECT_TRUE(trace_->Contains("R1 Step 10: GetRegExFromOption, Setup Not Valid"));
    (void)GetRegExFromOption(true, "R1 Step 10:", "/in", "/in/", "a", fileDate_,
                             "%FN:1-1:", RenameParams());
    EXPECT_TRUE(trace_->Contains("R1 Step 10: ValRegExSetup, SetupPart: %FN:1-1"));
    EXPECT_TRUE(trace_->Contains("R1 Step 10: GetRegExFromOption, Setup Valid"));
    EXPECT_TRUE(trace_->Contains("R1 Step 10: GetRegExFromOption, Result: a"));
}

// Ranges count UTF-8 characters, so 2-3 of "äöü" is "öü". An end past the name is cut back to its
// length, so 2-99 of "ab" is "b".
TEST_F(TemplatesTest, CharacterRangesCountCharactersNotBytes) {
    EXPECT_EQ(GetSubDirFromOption(false, "", "/in", "/in/", "äöü.txt", fileDate_, true, "%FN:2-3",
                                  DestinationSubDirParams()),
              "öü");
    EXPECT_EQ(GetSubDirFromOption(false, "", "/in", "/in/", "ab", fileDate_, true, "%FN:2-99",
                                  DestinationSubDirParams()),
              "b");
}
