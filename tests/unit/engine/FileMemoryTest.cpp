// The file memory: the five comparison modes, names, trimming, the index and its file.
#include "EngineTestSupport.h"
#include "engine/FileMemory.h"

namespace {

// Used as an arbitrary date value; the cases add small offsets to it and subtract them from it.
constexpr std::int32_t kDate = 0x5A2B3C4D;

class TFileMemoryTest : public TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        (void)memory_.DataSet().Open((Root() / "mem.xml").string());
    }
    TFileMemory memory_;
};

TEST_F(TFileMemoryTest, FiveModesSelectTheSpecifiedRecords) {
    memory_.Add("a.txt", kDate, 100);
    struct TCase {
        int mode;
        std::int64_t size;
        std::int32_t date;
        bool known;
    };
    // Mode 0 matches name, size and date, mode 1 name and size, mode 2 name and date. Mode 3
    // matches stored dates at or before the queried date, mode 4 stored dates at or after it. The
    // cases with 7 and -1 give the same results mode 0 would give for those values.
    const TCase cases[] = {
        {0, 100, kDate, true},      {0, 101, kDate, false},     {0, 100, kDate + 1, false},
        {1, 100, kDate + 9, true},  {1, 101, kDate, false},     {2, 555, kDate, true},
        {2, 100, kDate - 1, false}, {3, 1, kDate, true},        {3, 1, kDate + 1, true},
        {3, 1, kDate - 1, false},   {4, 1, kDate, true},        {4, 1, kDate - 1, true},
        {4, 1, kDate + 1, false},   {7, 100, kDate + 1, false}, {-1, 100, kDate, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(memory_.CountMatches(c.mode, "a.txt", c.size, c.date) > 0, c.known)
            << "mode " << c.mode << " size " << c.size << " date " << c.date;
}

TEST_F(TFileMemoryTest, FilterTextsOfTheModes) {
    // A single quote in the name is doubled: it's becomes 'it''s'.
    EXPECT_EQ(FileMemoryFilter(0, "it's.txt", 12, 34),
              "Filename = 'it''s.txt' AND Filesize = 12 AND Filedate = 34");
    EXPECT_EQ(FileMemoryFilter(1, "a", 12, 34), "Filename = 'a' AND Filesize = 12");
    EXPECT_EQ(FileMemoryFilter(2, "a", 12, -34), "Filename = 'a' AND Filedate = -34");
    EXPECT_EQ(FileMemoryFilter(3, "a", 12, 34), "Filename = 'a' AND Filedate <= 34");
    EXPECT_EQ(FileMemoryFilter(4, "a", 12, 34), "Filename = 'a' AND Filedate >= 34");
    // Mode 5 gets the full name, size and date filter. A name made of two quotes becomes six
    // quotes between the outer pair.
    EXPECT_EQ(FileMemoryFilter(5, "''", 1, 2),
              "Filename = '''''' AND Filesize = 1 AND Filedate = 2");
}

TEST_F(TFileMemoryTest, NamesMatchExactlyWithQuotesAndLetterCase) {
    memory_.Add("it's.txt", kDate, 5);
    memory_.Add("Report.TXT", kDate, 5);
    EXPECT_EQ(memory_.CountMatches(0, "it's.txt", 5, kDate), 1u);
    // Letter case counts, so "report.txt" does not find "Report.TXT".
    EXPECT_EQ(memory_.CountMatches(0, "report.txt", 5, kDate), 0u);
    EXPECT_EQ(memory_.CountMatches(0, "Report.TXT", 5, kDate), 1u);
    EXPECT_EQ(memory_.CountMatches(0, "its.txt", 5, kDate), 0u);
}

TEST_F(TFileMemoryTest, CountsEveryMatchingRecordOfTheName) {
    for (int i = 0; i < 4; ++i) memory_.Add("a", kDate + i, 7);
    memory_.Add("b", kDate, 7);
    // Mode 1 ignores the date, so all four "a" records match. Mode 3 at kDate+1 matches kDate and
    // kDate+1 (2). Mode 4 matches kDate+1 to kDate+3 (3).
    EXPECT_EQ(memory_.CountMatches(1, "a", 7, 0), 4u);
    EXPECT_EQ(memory_.CountMatches(3, "a", 7, kDate + 1), 2u);
    EXPECT_EQ(memory_.CountMatches(4, "a", 7, kDate + 1), 3u);
}

TEST_F(TFileMemoryTest, TrimKeepsTheNewestInOrderAndForgetsTheRest) {
    const char* names[] = {"1", "2", "x", "3", "x"};
    // Each record gets size i and date kDate+i, so sizes 0 to 4 mark the order in which records
    // were added.
    for (int i = 0; i < 5; ++i) memory_.Add(names[i], kDate + i, i);
    // Keeps the last three added, in order: x (size 2), 3 (size 3) and x (size 4). Records "1" and
    // "2" are dropped.
    memory_.Trim(3);
    const TXmlDataset& table = memory_.DataSet();
    ASSERT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(table.Text(0, kMemFilename), "x");
    EXPECT_EQ(table.Text(1, kMemFilename), "3");
    EXPECT_EQ(table.Number(2, kMemFiledate), kDate + 4);
    EXPECT_EQ(memory_.CountMatches(0, "1", 0, kDate), 0u);
    EXPECT_EQ(memory_.CountMatches(0, "x", 2, kDate + 2), 1u);
    EXPECT_EQ(memory_.CountMatches(1, "x", 4, 0), 1u);
    // Trim(0) removes every row.
    memory_.Trim(0);
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_EQ(memory_.CountMatches(1, "x", 4, 0), 0u);
}

TEST_F(TFileMemoryTest, ManyRecordsOfOneNameTrimmedInSteps) {
    for (int i = 0; i < 100; ++i) memory_.Add("same", kDate + i, i);
    for (int keep = 90; keep >= 10; keep -= 10) {
        memory_.Trim(keep);
        // Keeping k rows leaves sizes 100-k to 99. For example, keep 90 keeps size 10 and drops
        // size 9. Mode 4 with date 0 counts every remaining row, which equals keep.
        EXPECT_EQ(memory_.CountMatches(1, "same", 100 - keep, 0), 1u);
        EXPECT_EQ(memory_.CountMatches(1, "same", 99 - keep, 0), 0u);
        EXPECT_EQ(memory_.CountMatches(4, "same", 0, 0), static_cast<std::size_t>(keep));
    }
}

TEST_F(TFileMemoryTest, DirectChangesOfTheTableAreSeen) {
    memory_.Add("a", kDate, 1);
    memory_.Add("b", kDate, 1);
    // Edits made through DataSet() are seen by CountMatches: removing row 0 forgets "a", and
    // renaming the row that is now first turns "b" into "c".
    memory_.DataSet().Delete(0);
    EXPECT_EQ(memory_.CountMatches(0, "a", 1, kDate), 0u);
    EXPECT_EQ(memory_.CountMatches(0, "b", 1, kDate), 1u);
    memory_.DataSet().SetText(0, kMemFilename, "c");
    EXPECT_EQ(memory_.CountMatches(0, "c", 1, kDate), 1u);
    memory_.DataSet().Clear();
    EXPECT_EQ(memory_.CountMatches(0, "c", 1, kDate), 0u);
}

TEST_F(TFileMemoryTest, SurvivesClosingAndOpening) {
    // A size of 1LL << 40 does not fit in 32 bits. It survives the close and reopen unchanged, and
    // while the set is closed nothing matches.
    memory_.Add("it's", kDate, 1LL << 40);
    ASSERT_TRUE(memory_.DataSet().Close());
    EXPECT_EQ(memory_.CountMatches(0, "it's", 1LL << 40, kDate), 0u);
    ASSERT_TRUE(memory_.DataSet().Open((Root() / "mem.xml").string()).Usable());
    EXPECT_EQ(memory_.CountMatches(0, "it's", 1LL << 40, kDate), 1u);
}

// The pass's file memory routines with their traces, and the memory file across worker
// lifetimes.
class TWorkerFileMemoryTest : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        Set("Common", "Debug", "1");
        // With RegExFileId 6 the memory file is named Drovix2.Mem6.xml, as MemFile builds it.
        Set("Common", "RegExFileId", "6");
        Set("Input", "FileMem", "1");
    }
    std::string MemFile() const { return ProgramFolderText() + "Drovix2.Mem6.xml"; }
};

TEST_F(TWorkerFileMemoryTest, CheckTracesCountsAndExpression) {
    Set("Input", "FMConfig", "4");
    auto worker = ReadRule(1);
    const auto s = worker->Settings();
    TPass pass = worker->MakePass();
    // The arguments are name, date and then size: both records are stored with date 50 and size 3.
    pass.AddToFileMemory(*s, "it's.txt", 50, 3);
    pass.AddToFileMemory(*s, "other", 50, 3);
    EXPECT_TRUE(pass.CheckFileMemory(*s, " Step 3f: ", "it's.txt", 3, 49));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 3f: Check File Memory, RecordCount before filter = 2"));
    EXPECT_TRUE(trace_->Contains(
        "Drovix 1 Step 3f: Check File Memory Filter, Filename = 'it''s.txt' AND Filedate >= 49"));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 3f: Check File Memory, RecordCount after filter = 1"));
    // The last argument is an extra prefix for the filter trace, which then appears once with
    // "[FtpGet] Step 3d".
    EXPECT_FALSE(pass.CheckFileMemory(*s, " [FtpGet] Step 3d: ", "it's.txt", 3, 51,
                                      " [FtpGet] Step 3d: "));
    EXPECT_EQ(trace_->Count("Drovix 1 [FtpGet] Step 3d: Check File Memory, Filename = 'it''s.txt'"),
              1);
    EXPECT_TRUE(trace_->Contains("[FtpGet] Step 3d: Check File Memory, RecordCount after filter = 0"));

    // Trimming to one row from two traces the count before and after.
    pass.TrimFileMemory(*s, 1);
    EXPECT_TRUE(trace_->Contains("Drovix 1 Cds RecordCount before maximum records (1) check: 2"));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Cds RecordCount after maximum records check: 1"));
}

TEST_F(TWorkerFileMemoryTest, ClosedMemoryCountsAsUnknownAndAddIsTraced) {
    // With FileMem 0 no memory is open. A check returns false, as for an unknown file, and both
    // check and add trace an exception.
    Set("Input", "FileMem", "0");
    auto worker = ReadRule(1);
    const auto s = worker->Settings();
    TPass pass = worker->MakePass();
    EXPECT_FALSE(pass.CheckFileMemory(*s, " Step 3f: ", "a", 1, 1));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 3f: Check File Memory Exception "));
    pass.AddToFileMemory(*s, "a", 1, 1);
    EXPECT_TRUE(trace_->Contains("Drovix 1 Cds Append Exception "));
}

TEST_F(TWorkerFileMemoryTest, MemoryIsWrittenWhenTheWorkerEndsAndReadAtTheNextStart) {
    {
        auto worker = ReadRule(1);
        EXPECT_TRUE(trace_->Contains("Drovix 1 Create DataSet.."));
        worker->MakePass().AddToFileMemory(*worker->Settings(), "a.txt", kDate, 9);
        // Adding only changes the open set. The file appears when the worker is destroyed, and it
        // has no read permission for others.
        EXPECT_FALSE(fs::exists(MemFile()));  // only closing writes
    }
    EXPECT_TRUE(trace_->Contains("Drovix 1 Close DataSet.."));
    ASSERT_TRUE(fs::exists(MemFile()));
    EXPECT_EQ(fs::status(MemFile()).permissions() & fs::perms::others_read, fs::perms::none);
    auto worker = ReadRule(1);
    EXPECT_TRUE(
        worker->MakePass().CheckFileMemory(*worker->Settings(), " Step 3f: ", "a.txt", 9, kDate));
}

TEST_F(TWorkerFileMemoryTest, DamagedMemoryFileIsSetAsideAndReported) {
    // A truncated XML packet that cannot be loaded.
    MakeFileWithText(MemFile(), "<DATAPACKET Version=\"2.0\"><METADATA>");
    {
        auto worker = ReadRule(1);
        const auto lines = worker->RunTimeLog().Lines();
        // The damaged file is set aside as ".bad", with exactly one log line saying so, and the
        // memory starts empty but active. A new memory file is written when the worker ends.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("set aside as " + MemFile() + ".bad"), std::string::npos)
            << lines[0];
        EXPECT_EQ(worker->DmCdsMem().RowCount(), 0u);
        EXPECT_TRUE(worker->DmCdsMem().Active());
    }
    EXPECT_EQ(ReadFile(MemFile() + ".bad"), "<DATAPACKET Version=\"2.0\"><METADATA>");
    EXPECT_TRUE(fs::exists(MemFile()));
}

}  // namespace
