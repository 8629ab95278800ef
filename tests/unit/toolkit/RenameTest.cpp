/*
 * Tests CheckRegEx and RenameFile, which run the rows of a rename list in order over a subject
 * name, so each row works on the previous row's output. The fixture sets the zone to UTC, fixes
 * the clock and keeps one list, one engine and one file date for all tests. SetRows replaces the
 * list rows before each scenario. Rename calls CheckRegEx with trace prefix "R1 Step 10: ", debug
 * on and check mode off, for a file found in /in/a/ under read folder /in/. The tests cover
 * replacement syntax, skipped bad rows, placeholder expansion, check mode, the enable switch and
 * compile caching.
 */
#include "toolkit/Rename.h"

#include <cstdlib>

#include "platform/FileDate.h"
#include "support/TestSupport.h"

namespace {

struct TRow {
    std::string pattern, replacement;
};

class RenameTest : public TSandboxTest {
protected:
    // UTC is set before the clock is fixed, so %SD and %FD placeholders format the fixed moments
    // with no local offset. The result of Open is ignored because SetRows clears whatever the file
    // loaded.
    void SetUp() override {
        TSandboxTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        SetClockSource([] { return UtcTime(2026, 12, 13, 10, 20); });
        (void)list_.Open((ProgramFolder() / "Drovix2.RegEx1.xml").string());
    }
    // The list is cleared first so rows from an earlier scenario cannot leak in. Each row becomes
    // one appended record, in order, holding only a pattern and a replacement.
    void SetRows(const std::vector<TRow>& rows) {
        list_.Clear();
        for (const auto& row : rows) {
            const auto r = list_.Append();
            list_.SetText(r, kRenameRegularExpression, row.pattern);
            list_.SetText(r, kRenameReplacement, row.replacement);
        }
    }
    // The file name feeds %FN, and the folders give %IS = "a", since /in/a/ lies one level under
    // /in/. Debug is on so failing rows reach the trace, which other tests search under the same
    // prefix.
    std::string Rename(std::string_view subject, std::string_view fileName = "report.txt") {
        return CheckRegEx("R1 Step 10: ", true, list_, fileDate_, fileName, "/in/a/", "/in/",
                          false, subject, engine_);
    }

    // The list has the rename fields, and the engine keeps the compile count read by
    // PatternsCompileOncePerChangeOfTheList.
    TXmlDataset list_{RenameListFields()};
    TRegExEngine engine_;
    const std::time_t fileDate_ = UtcTime(2025, 3, 7, 8, 5);
};

TEST_F(RenameTest, ReplacementSyntax) {
    const struct {
        const char *pattern, *replacement, *subject, *expected;
    } cases[] = {
        {R"(^(.*)\.txt$)", "$1.csv", "Report.TXT", "Report.csv"},
        {"x", "y", "xxx", "yxx"},
        {"^", "pre_", "a.txt", "pre_a.txt"},
        {R"(^(\w+))", R"(\U1)", "report_v2 final.txt", "REPORT_V2 final.txt"},
        {R"(^(\w+))", R"(\U1)", "größe.txt", "GRÖßE.txt"},
        {R"((\w+)\.(\w+))", R"(\F1.\L2)", "hELLO.TXT", "Hello.txt"},
        {"^(.*)$", R"(\I1)", "the quick-brown ÄPFEL.txt", "The Quick-Brown Äpfel.Txt"},
        {"^(.*)$", R"(\U)", "a", R"(\U)"},
        // A second digit counts only when that many groups exist.
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", R"($10|$11|\1x|\10)", "abcdefghij", "j|a1|ax|j"},
        {R"((?<stem>\w+)\.txt)", R"(${stem}-${1}-\g<stem>-${nope}-\g<1>-$0)", "ab.txt",
         "ab-ab-ab--ab-ab.txt"},
        {"(a)", "<$5>", "a", "<>"},
        {"(x)?a", "[$1]", "a", "[]"},
        {"(a)", R"(\\$$\$[\q]$x${1\)", "a", R"(\$$[\q]$x${1\)"},
        {"(a)", "$", "a", "$"},
        {"a b  # blanks and comments are ignored", "X", "ab.txt", "X.txt"},
        {R"(\.txt$)", ".csv", "\xff\xfe.txt", "\xff\xfe.csv"},
    };
    // Each case gets a list holding only its own row, and a failure message names the pattern and
    // replacement.
    for (const auto& c : cases) {
        SetRows({{c.pattern, c.replacement}});
        EXPECT_EQ(Rename(c.subject), c.expected) << c.pattern << " -> " << c.replacement;
    }
    // No case in the table may fail to compile or match. Such failures are traced as "Exception
    // Error".
    EXPECT_FALSE(trace_->Contains("Exception Error"));
}

// Row one turns "a" into "b". The empty pattern is skipped without an error, and "(unclosed" fails
// and is skipped. Row four then turns "b" into "c", which proves the rows chain.
TEST_F(RenameTest, RowsBuildOnEachOtherAndBadRowsAreSkipped) {
    SetRows({{"a", "b"}, {"", "zzz"}, {"(unclosed", "x"}, {"b", "c"}});
    EXPECT_EQ(Rename("a.txt"), "c.txt");
    EXPECT_EQ(trace_->Count("R1 Step 10: CheckRegEx, Exception Error "), 1);
    EXPECT_TRUE(trace_->Contains("R1 Step 10: CheckRegEx, Exception Error TPerlRegEx.Compile() - "
                                 "Error in regex at offset 9: missing closing parenthesis"));
}

// Placeholders are expanded in the replacement before that row runs. In the second list, row one
// replaces the whole "out.txt" with the first three characters of the file name ("rep"), the file
// date and then $0. Row two puts %IS ("a") and "/" in front of that.
TEST_F(RenameTest, PlaceholdersAreExpandedBeforeEachRow) {
    SetRows({{"^", "%SD:yyyymmdd:_$0"}});
    EXPECT_EQ(Rename("a.txt"), "20261213_a.txt");
    SetRows({{"^.*$", "%FN:1-3:-%FD:yymmdd:-$0"}, {"^(.*)$", "%IS/$1"}});
    EXPECT_EQ(Rename("out.txt", "report.txt"), "a/rep-250307-out.txt");
    // An invalid placeholder leaves the whole replacement as written.
    SetRows({{"^", "%SD:yyyy-mm-dd_"}});
    EXPECT_EQ(Rename("a.txt"), "%SD:yyyy-mm-dd_a.txt");
}

// In check mode every row writes its own output into the result column. A failing row or an empty
// row gets "", which overwrites "stale". With an errors vector given, the compile message is
// collected instead of traced.
TEST_F(RenameTest, CheckModeFillsResultsAndCollectsErrors) {
    SetRows({{"a", "b"}, {"(", "x"}, {"", ""}, {"b", "c"}});
    list_.SetText(1, kRenameResult, "stale");
    std::vector<std::string> errors;
    const auto result = CheckRegEx("", true, list_, fileDate_, "a.txt", "", "", true, "a.txt",
                                   engine_, &errors);
    EXPECT_EQ(result, "c.txt");
    const char* expected[] = {"b.txt", "", "", "c.txt"};
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(list_.Text(r, kRenameResult), expected[r]);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("TPerlRegEx.Compile() - Error in regex at offset 1:", 0), 0u)
        << errors[0];
    EXPECT_FALSE(trace_->Contains("Exception Error"));
}

// When disabled, the name stays as it is and nothing is traced, even with debug on. When enabled,
// four lines are traced, including the list file name.
TEST_F(RenameTest, RenameFileOnlyWhenEnabled) {
    SetRows({{"txt$", "csv"}});
    std::string name = "a.txt";
    RenameFile("R1 Step 10: ", true, false, list_, engine_, name, "/in/", "/in/", "a.txt", 0);
    EXPECT_EQ(name, "a.txt");
    EXPECT_TRUE(trace_->Lines().empty());

    RenameFile("R1 Step 10: ", true, true, list_, engine_, name, "/in/", "/in/", "a.txt", 0);
    EXPECT_EQ(name, "a.csv");
    for (const std::string& line : std::vector<std::string>{
             "RenameFile, Check Rename using Regular Expressions",
          "RenameFile, RegExFile: " + list_.FileName(), "RenameFile, Input: a.txt",
          "RenameFile, Output: a.csv"})
        EXPECT_TRUE(trace_->Contains("R1 Step 10: " + line)) << line;

    // A list that is not open renames nothing.
    ASSERT_TRUE(list_.Close());
    RenameFile("", true, true, list_, engine_, name, "/in/", "/in/", "a.txt", 0);
    EXPECT_EQ(name, "a.csv");
}

// Three rows hold only two distinct patterns, and 50 renames add no further compilations. Check
// mode only writes results, so it compiles nothing. Changing row 1 to "e" compiles just that
// pattern: "ace" becomes "bce" and then "bcd", and row 3's "a" no longer matches.
TEST_F(RenameTest, PatternsCompileOncePerChangeOfTheList) {
    SetRows({{"a", "b"}, {"c", "d"}, {"a", "x"}});
    for (int i = 0; i < 50; ++i) (void)Rename("ac.txt");
    EXPECT_EQ(engine_.Compilations(), 2u);  // "a" twice in the list, compiled once
    std::vector<std::string> errors;
    (void)CheckRegEx("", false, list_, 0, "ac", "", "", true, "ac", engine_, &errors);
    EXPECT_EQ(engine_.Compilations(), 2u);  // writing results changes no pattern
    list_.SetText(1, kRenameRegularExpression, "e");
    EXPECT_EQ(Rename("ace.txt"), "bcd.txt");
    EXPECT_EQ(engine_.Compilations(), 3u);
}

} // namespace
