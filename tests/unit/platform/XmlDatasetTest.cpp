/*
 * Tests TXmlDataset, a table of typed fields kept in an XML file. A test opens a path, edits rows
 * through Append, Insert, Delete and the Set calls, and then Close writes the file. Open reports
 * whether the file was missing, loaded, set aside as damaged or unreadable. The tests check that
 * Close rewrites a file only when rows changed or no file existed, that a damaged file is kept
 * under a ".bad" name, and that a table opened in memory cannot be saved.
 */
#include "platform/XmlDataset.h"

#include <sys/stat.h>

#include "support/TestSupport.h"

namespace {

// The fields are a text of length 255, a 64-bit number and a 32-bit number, each with an empty
// default; AddRow uses the column indexes 0, 1 and 2 in this order.
std::vector<TFieldDef> MemoryFields() {
    return {{"Filename", TFieldType::Text, 255, ""},
            {"Filesize", TFieldType::Int64, 0, ""},
            {"Filedate", TFieldType::Int32, 0, ""}};
}

// Appends one row and fills its three columns by index, so it fits only a table built from
// MemoryFields.
void AddRow(TXmlDataset& table, std::string_view name, std::int64_t size, std::int32_t date) {
    const auto row = table.Append();
    table.SetText(row, 0, name);
    table.SetNumber(row, 1, size);
    table.SetNumber(row, 2, date);
}

class XmlDatasetTest : public TSandboxTest {
protected:
    std::string File() const { return (ProgramFolder() / "Drovix2.Mem1.xml").string(); }
};

TEST_F(XmlDatasetTest, RoundTripKeepsValuesAndOrder) {
    // Names a file system allows but XML needs care with: markup, quotes, control characters,
    // bytes that are not UTF-8.
    const std::vector<std::string> names = {"it's \"a\" <b>&c.txt", "line\nbreak\ttab\r.txt",
                                            std::string("ctl\x01\x1f.txt"), "\xff\xfe raw.bin",
                                            "größe.txt", ""};
    {
        TXmlDataset table(MemoryFields());
        // The first Open of a path with no file reports Missing, yet it still leaves the table
        // ready for appending rows.
        EXPECT_EQ(table.Open(File()).state, TDatasetOpen::Missing);
        // The value starts above the 32-bit range, so the Int64 field must keep all 64 bits; each
        // row adds one, so row i holds 5'000'000'000 + i.
        std::int64_t size = 5'000'000'000;
        // Every row gets -7 as Filedate, which checks that a negative Int32 survives the round
        // trip.
        for (const auto& name : names) AddRow(table, name, size++, -7);
        std::string error;
        ASSERT_TRUE(table.Close(&error)) << error;
    }
    struct stat info {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    // The file written when the scope above closed must be readable and writable by its owner only
    // (0600).
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    TXmlDataset table(MemoryFields());
    ASSERT_EQ(table.Open(File()).state, TDatasetOpen::Loaded);
    ASSERT_EQ(table.RowCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(table.Text(i, 0), names[i]) << i;
        EXPECT_EQ(table.Number(i, 1), 5'000'000'000 + static_cast<std::int64_t>(i));
        EXPECT_EQ(table.Number(i, 2), -7);
    }
    // A table that was just loaded counts as unmodified, so closing it would not rewrite the file.
    EXPECT_FALSE(table.Modified());
}

TEST_F(XmlDatasetTest, CloseWritesOnlyWhenChangedOrMissing) {
    {
        TXmlDataset table(MemoryFields());
        (void)table.Open(File());
        ASSERT_TRUE(table.Close());  // empty table, no file yet: the file is created
    }
    ASSERT_TRUE(fs::exists(File()));
    // Appends a marker comment that the dataset would not write itself; if the marker is still
    // there after Close, then Close did not rewrite the file.
    MakeFileWithText(File(), ReadFile(File()) + "<!-- untouched -->");

    TXmlDataset table(MemoryFields());
    ASSERT_EQ(table.Open(File()).state, TDatasetOpen::Loaded);
    // The table was loaded and not edited, so Close must leave the file as it is.
    ASSERT_TRUE(table.Close());
    EXPECT_NE(ReadFile(File()).find("untouched"), std::string::npos);

    (void)table.Open(File());
    AddRow(table, "a.txt", 1, 2);
    ASSERT_TRUE(table.Close());
    EXPECT_EQ(ReadFile(File()).find("untouched"), std::string::npos);
    // Close also deactivates the table and empties its rows.
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.RowCount(), 0u);
}

TEST_F(XmlDatasetTest, DamagedFileIsSetAsideAndNeverOverwritten) {
    // Each content must fail to load: an empty file, unterminated markup, a root other than
    // DATAPACKET, a number field with trailing text, and a Filedate too large for Int32.
    const struct {
        const char* what;
        const char* content;
    } cases[] = {
        {"empty file", ""},
        {"broken XML", "<DATAPACKET><ROWDATA><ROW Filename=\"a"},
        {"wrong shape", "<?xml version=\"1.0\"?><list><item/></list>"},
        {"number field with text",
         "<DATAPACKET><ROWDATA><ROW Filename=\"a\" Filesize=\"12x\" Filedate=\"1\"/></ROWDATA>"
         "</DATAPACKET>"},
        {"out of range for 32 bits",
         "<DATAPACKET><ROWDATA><ROW Filename=\"a\" Filesize=\"1\" Filedate=\"4294967296\"/>"
         "</ROWDATA></DATAPACKET>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file and its set-aside copy so that each case starts again from the first
        // ".bad" name.
        fs::remove(File());
        fs::remove(File() + ".bad");
        MakeFileWithText(File(), c.content);
        TXmlDataset table(MemoryFields());
        const auto result = table.Open(File());
        EXPECT_EQ(result.state, TDatasetOpen::SetAside);
        EXPECT_EQ(result.setAsideAs, File() + ".bad");
        EXPECT_NE(result.message.find("damaged"), std::string::npos) << result.message;
        // A file that was set aside still leaves an active, empty table, so work can go on.
        EXPECT_TRUE(table.Active());
        EXPECT_EQ(table.RowCount(), 0u);
        EXPECT_EQ(ReadFile(File() + ".bad"), c.content);
        AddRow(table, "new.txt", 1, 1);
        ASSERT_TRUE(table.Close());
        // Closing after edits writes a new file at the original path and leaves the ".bad" copy as
        // it was.
        EXPECT_EQ(ReadFile(File() + ".bad"), c.content);
    }

    // A second damaged file does not replace the first one set aside.
    MakeFileWithText(File(), "garbage 2");
    TXmlDataset table(MemoryFields());
    EXPECT_EQ(table.Open(File()).setAsideAs, File() + ".bad2");
    EXPECT_EQ(ReadFile(File() + ".bad2"), "garbage 2");
}

TEST_F(XmlDatasetTest, UnreadableFileIsKept) {
    // The path is a directory, so Open cannot read it as a file.
    fs::create_directories(File());  // a folder where the file should be
    TXmlDataset table(MemoryFields());
    const auto result = table.Open(File());
    EXPECT_EQ(result.state, TDatasetOpen::Unreadable);
    // An Unreadable result is not Usable; Close then fails with error text, and the directory is
    // left in place.
    EXPECT_FALSE(result.Usable());
    AddRow(table, "a.txt", 1, 1);
    std::string error;
    EXPECT_FALSE(table.Close(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(XmlDatasetTest, RowEditingKeepsOrderAndDefaults) {
    // The second field has the default "CE", which a row reads when that field was never set.
    TXmlDataset table({{"RegularExpression", TFieldType::Text, 255, ""},
                       {"Options", TFieldType::Text, 50, "CE"}});
    ASSERT_EQ(table.FieldIndex("Options"), 1);
    // FieldIndex matches names case-sensitively and returns -1 when no field matches.
    EXPECT_EQ(table.FieldIndex("options"), -1);
    (void)table.Open(File());
    // Trace of the rows: b,d,e; Insert(0) gives empty,b,d,e, and setting it gives a,b,d,e;
    // Insert(2) and setting it give a,b,c,d,e; Delete(3) drops d, leaving a,b,c,e.
    for (const char* p : {"b", "d", "e"}) table.SetText(table.Append(), 0, p);
    table.Insert(0);
    table.SetText(0, 0, "a");
    table.Insert(2);
    table.SetText(2, 0, "c");
    table.Delete(3);  // "d"
    const auto before = table.Revision();
    table.DeleteFirst(1);  // "a"
    // DeleteFirst must raise Revision.
    EXPECT_GT(table.Revision(), before);
    ASSERT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(table.Text(0, 0), "b");
    EXPECT_EQ(table.Text(1, 0), "c");
    EXPECT_EQ(table.Text(2, 0), "e");
    EXPECT_EQ(table.Text(1, 1), "CE");
    // Asking to delete more rows than exist just empties the table.
    table.DeleteFirst(10);
    EXPECT_EQ(table.RowCount(), 0u);

    // A row written without a field reads the field's default.
    ASSERT_TRUE(table.FromXml("<DATAPACKET><ROWDATA><ROW RegularExpression=\"x\"/></ROWDATA>"
                              "</DATAPACKET>"));
    // This ROW has no Options attribute, so reading that field gives its default.
    EXPECT_EQ(table.Text(0, 1), "CE");
}

TEST_F(XmlDatasetTest, InMemoryCopyIsNeverWritten) {
    TXmlDataset copy(MemoryFields());
    // OpenInMemory activates the table without a file; Save and Close then both fail, and the
    // change stays flagged as Modified, yet Close still deactivates the table.
    copy.OpenInMemory();
    EXPECT_TRUE(copy.Active());
    AddRow(copy, "a.txt", 1, 2);
    EXPECT_FALSE(copy.Save());
    EXPECT_TRUE(copy.Modified());
    EXPECT_FALSE(copy.Close());
    EXPECT_FALSE(copy.Active());
}

} // namespace
