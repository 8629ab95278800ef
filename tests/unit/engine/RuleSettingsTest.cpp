/*
 * Tests how a rule's settings are read from the ini store. Each test writes keys into sections
 * named "FrameDrovix<N><Section>" through ini_, then calls ReadRule and checks the worker's
 * Settings(), Masks() and log state, together with host_ fields such as FileIdCounter and
 * LogNameRegistry. The cases cover defaults, the file id that derived names embed, values that
 * fall back or are reshaped, log names that point at one file, FTP masks and the clock offset of
 * the server listing.
 */
#include <optional>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

using TRuleSettingsTest = TEngineTest;

// Rule 2 has no stored RegExFileId, so it takes the next value from the host's counter and that
// value is written back at once.
TEST_F(TRuleSettingsTest, EmptyFileGivesDefaultsAndWritesNewFileId) {
    host_.FileIdCounter = 6;
    std::string entry;
    auto worker = ReadRule(2, &entry);
    const auto s = worker->Settings();

    // The entry pairs the display name with a number after ";". It is 4 here, where a new id was
    // written, and 3 in the next test, where the stored id is kept.
    EXPECT_EQ(entry, "Drovix 2;4");
    EXPECT_EQ(s->DisplayName, "Drovix 2");
    // Worked number: the counter was 6 and is incremented to 7. The rule takes 7 as its FileId,
    // which is also the value the reread below expects.
    EXPECT_EQ(s->FileId, 7);
    EXPECT_EQ(host_.FileIdCounter, 7);
    // Written at once, and visible to a fresh reader of the file.
    TIniStore reread(IniPath());
    EXPECT_EQ(reread.ReadInteger("FrameDrovix2Common", "RegExFileId", 0), 7);

    // The default folder is private to the program folder; nothing goes to the shared
    // temporary folder, where another user could have made the folder first.
    const std::string defaultFolder = ProgramFolderText() + "Temp";
    EXPECT_EQ(s->DefaultFolder, defaultFolder);
    EXPECT_TRUE(fs::is_directory(defaultFolder));
    // Only the owner's read, write and search bits may be set; masking with perms::all leaves out
    // the special bits.
    EXPECT_EQ(fs::status(defaultFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(TempRoot()));
    EXPECT_EQ(s->ReadDir, defaultFolder);
    EXPECT_EQ(s->BackupDir, defaultFolder);
    EXPECT_EQ(s->FtpGetDir, defaultFolder);
    // With no destinations configured, the default function is still a move.
    EXPECT_EQ(s->Drovix2Function, kFunctionMove);
    EXPECT_TRUE(s->Destinations.empty());
    EXPECT_EQ(s->FtpGetClient.BoundIp, "0.0.0.0");
    EXPECT_EQ(s->FtpPutClient.BoundIp, "0.0.0.0");
    EXPECT_EQ(s->FtpGetClient.ConnectTimeoutMs, 60000);
    EXPECT_EQ(s->FtpPutClient.ReadTimeoutMs, 60000);
    EXPECT_EQ(s->RecvBuffer, 32768);
    EXPECT_EQ(s->PutSendBuffer, 32768);
    EXPECT_EQ(s->FMMaxRec, 1000);
    EXPECT_EQ(s->LogMaxCnt, 100);
    EXPECT_EQ(s->LogSize, 1);
    EXPECT_EQ(s->ThreadPriorty, 3);
    EXPECT_EQ(s->BackupSubDirSetup, "%IS");
    EXPECT_EQ(s->CryptoExtention, "crypto");
    EXPECT_EQ(s->SecCodeBaseKey, 1);
    EXPECT_FALSE(s->EnaDrovix);
    // TempExt has the form ".$<FileId>$". The file names below follow program folder + "Drovix2."
    // + kind + FileId + extension, with the fixed "Drovix2" part whatever the rule index.
    EXPECT_EQ(s->TempExt, ".$7$");
    EXPECT_EQ(s->FileMemFile, ProgramFolderText() + "Drovix2.Mem7.xml");
    EXPECT_EQ(s->RenameListFile, ProgramFolderText() + "Drovix2.RegEx7.xml");
    EXPECT_EQ(s->LogName, ProgramFolderText() + "Drovix2.Copy7.log");
    // LogSize counts megabytes: 1 becomes a limit of 1 × 1024 × 1024 = 1048576 bytes.
    EXPECT_EQ(worker->DMLogFile().SizeLimit(), 1048576);
    EXPECT_TRUE(worker->DMLogFile().Active());
    EXPECT_TRUE(worker->SettingsRead());
}

// A stored id of 12 wins over the counter, so the counter stays at 20. The entry uses the stored
// DisplayName instead of "Drovix <N>".
TEST_F(TRuleSettingsTest, ExistingFileIdIsKeptAndNothingIsWritten) {
    ASSERT_TRUE(ini_->WriteInteger("FrameDrovix1Common", "RegExFileId", 12));
    ASSERT_TRUE(ini_->WriteString("FrameDrovix1Common", "DisplayName", "Invoices"));
    ASSERT_TRUE(ini_->WriteBool("FrameDrovix1Output", "EnaDrovix", true));
    const std::string before = ReadFile(IniPath());
    host_.FileIdCounter = 20;
    std::string entry;
    auto worker = ReadRule(1, &entry);
    EXPECT_EQ(worker->Settings()->FileId, 12);
    EXPECT_EQ(host_.FileIdCounter, 20);
    EXPECT_EQ(entry, "Invoices;3");
    // Comparing the whole file text shows that a read with an existing id writes nothing at all.
    EXPECT_EQ(ReadFile(IniPath()), before);
}

// Each key written below holds a value that the reader keeps, reshapes or replaces.
TEST_F(TRuleSettingsTest, ValuesWithSpecialMeaning) {
    const std::string common = "FrameDrovix1Common";
    const std::string ftp = "FrameDrovix1Ftp";
    ASSERT_TRUE(ini_->WriteInteger(common, "ThreadPriorty", 9));
    ASSERT_TRUE(ini_->WriteString(ftp, "GetBoundIP", "0"));
    ASSERT_TRUE(ini_->WriteString(ftp, "PutBoundIP", "10.1.2.3"));
    ASSERT_TRUE(ini_->WriteInteger(ftp, "GetBoundPort", 65536 + 2121));
    ASSERT_TRUE(ini_->WriteString(ftp, "FtpGetDir", "   "));
    ASSERT_TRUE(ini_->WriteBool(ftp, "GetPassive", true));
    ASSERT_TRUE(ini_->WriteString("FrameDrovix1Output", "WriteDirList", ";;D:\\out;  ;E:\\copy"));
    ASSERT_TRUE(ini_->WriteString("FrameDrovix1Input", "FMMaxRec", "many"));
    ASSERT_TRUE(ini_->WriteInteger(common, "ThreadInfoCnt", 2));
    ASSERT_TRUE(ini_->WriteString(common, "ThreadInfo0", "first note"));
    ASSERT_TRUE(ini_->WriteString(common, "ThreadInfo1", "second note"));
    ASSERT_TRUE(ini_->WriteBool("FrameDrovix1Input", "InclFSFFYounger", true));
    ASSERT_TRUE(ini_->WriteInteger("FrameDrovix1Input", "InclFSFFSmallerKB", 4));
    ASSERT_TRUE(ini_->WriteBool(common, "EMEnableMailOnBkpError", true));
    ASSERT_TRUE(ini_->WriteInteger(common, "EMMaxAttachmentMailOnVFSuccess", 512));
    ASSERT_TRUE(ini_->WriteBool(common, "Debug", true));

    auto worker = ReadRule(1);
    const auto s = worker->Settings();
    EXPECT_EQ(s->ThreadPriorty, 9);
    // The stored 9 is kept as read, but the effective priority falls back to 3, the default, which
    // the start trace names tpNormal.
    EXPECT_EQ(EffectivePriority(s->ThreadPriorty), 3);
    EXPECT_EQ(s->GetBoundIP, "0.0.0.0");
    EXPECT_EQ(s->FtpGetClient.BoundIp, "0.0.0.0");
    EXPECT_EQ(s->FtpPutClient.BoundIp, "10.1.2.3");
    // Worked number: 65536 + 2121 = 67657 is stored, and the client gets 2121, the value modulo
    // 65536.
    EXPECT_EQ(s->FtpGetClient.BoundPort, 2121);
    EXPECT_TRUE(s->FtpGetClient.Passive);
    // Passive is set per direction; only the get side was switched on.
    EXPECT_FALSE(s->FtpPutClient.Passive);
    // A folder of only blanks falls back to the default folder.
    EXPECT_EQ(s->FtpGetDir, s->DefaultFolder);
    // The list is split on ";", and empty or blank items are dropped, so five pieces give two
    // destinations.
    EXPECT_EQ(s->Destinations, (std::vector<std::string>{"D:\\out", "E:\\copy"}));
    // A value that does not parse as a number gives the default.
    EXPECT_EQ(s->FMMaxRec, 1000);
    EXPECT_EQ(s->ThreadInfo, (std::vector<std::string>{"first note", "second note"}));
    EXPECT_TRUE(s->InclFSFF.Smaller);
    EXPECT_EQ(s->InclFSFF.SmallerKB, 4);
    // Each "EM...On<Event>" key fills the matching entry in Events. Events without a key stay off.
    EXPECT_TRUE(s->Events[evBkpError].EMEnableMailOn);
    EXPECT_FALSE(s->Events[evError].EMEnableMailOn);
    EXPECT_EQ(s->Events[evVFSuccess].EMMaxAttachmentMailOn, 512);

    // Starting the thread and waiting for one pass makes the start trace line, with its priority
    // name, appear.
    worker->StartRuleThread();
    ASSERT_TRUE(worker->WaitForPass(std::chrono::seconds(10)));
    EXPECT_TRUE(
        trace_->Contains(": Drovix 1 Step 0: Start Moving Rule Thread, priority: tpNormal"));
}

// The second rule's log name collides when it resolves, relative to the program folder, to the
// same file as the first rule's. A colliding rule falls back to its own
// "Drovix2.Copy<FileId>.log".
TEST_F(TRuleSettingsTest, LogNamesCollideWhenTheyNameTheSameFile) {
    fs::create_directories(ProgramFolder() / "logs");
    // "linked" is a second path to the same folder, so a name through it names the same file.
    fs::create_symlink(ProgramFolder() / "logs", ProgramFolder() / "linked");
    const std::string absolute = ProgramFolderText() + "logs/Rules.log";
    struct TCase {
        const char* second;
        bool collides;
    };
    const std::vector<TCase> cases{
        {"logs/Rules.log", true},  // relative to the program folder
        {"logs\\./Rules.log", true},
        {"linked/Rules.log", true},
        {"logs/RULES.LOG", false},  // another file on Linux
        {"logs/Rules.log2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        // The registry is cleared in each case so that names kept from an earlier case cannot
        // cause a collision.
        host_.LogNameRegistry.clear();
        ASSERT_TRUE(ini_->WriteString("FrameDrovix1Common", "LogName", absolute));
        ASSERT_TRUE(ini_->WriteString("FrameDrovix2Common", "LogName", c.second));
        auto first = ReadRule(1);
        auto second = ReadRule(2);
        EXPECT_EQ(first->Settings()->LogName, absolute);
        const std::string copyName = ProgramFolderText() + "Drovix2.Copy" +
                                     std::to_string(second->Settings()->FileId) + ".log";
        // A name that does not collide is kept as written, relative text included.
        EXPECT_EQ(second->Settings()->LogName, c.collides ? copyName : c.second);
    }
    // Reading a rule again does not make it collide with itself.
    auto again = ReadRule(1);
    // Rule 1's own earlier registration does not count against it when it is read again.
    EXPECT_EQ(again->Settings()->LogName, absolute);
}

// Every ReadExt mask gets the rule's temporary extension appended for FTP, e.g. "*.txt" + ".$5$".
TEST_F(TRuleSettingsTest, FtpMasksCarryTheTemporaryExtension) {
    ASSERT_TRUE(ini_->WriteInteger("FrameDrovix1Common", "RegExFileId", 5));
    ASSERT_TRUE(ini_->WriteString("FrameDrovix1Input", "ReadExt", "*.txt;*.pdf"));
    ASSERT_TRUE(ini_->WriteInteger("FrameDrovix2Common", "RegExFileId", 6));
    auto worker = ReadRule(1);
    auto masks = worker->Masks();
    ASSERT_EQ(masks->FtpInclude->size(), 2u);
    EXPECT_EQ((*masks->FtpInclude)[0].Text(), "*.txt.$5$");
    EXPECT_EQ((*masks->FtpInclude)[1].Text(), "*.pdf.$5$");
    EXPECT_TRUE(masks->FtpExclude->empty());
    ASSERT_EQ(masks->DirInclude->size(), 1u);
    EXPECT_EQ((*masks->DirInclude)[0].Text(), "*");

    // Rule 2 has no ReadExt, so its single include mask "*" becomes "*.$6$".
    auto other = ReadRule(2);
    ASSERT_EQ(other->Masks()->FtpInclude->size(), 1u);
    EXPECT_EQ((*other->Masks()->FtpInclude)[0].Text(), "*.$6$");
    EXPECT_EQ((*other->Masks()->FileInclude)[0].Text(), "*");
}

// Masks() hands out a shared snapshot, and a rebuild puts a new array in place without touching
// one already held.
TEST_F(TRuleSettingsTest, RebuildingMasksLeavesAHeldArrayIntact) {
    ASSERT_TRUE(ini_->WriteString("FrameDrovix1Input", "ReadExt", "*.txt"));
    auto worker = ReadRule(1);
    const auto held = worker->Masks();
    worker->ChangeSettings([](TRuleSettings& s) { s.ReadExt = "*.pdf"; });
    worker->UpdateFileMasks();
    EXPECT_EQ((*held->FileInclude)[0].Text(), "*.txt");
    EXPECT_EQ((*worker->Masks()->FileInclude)[0].Text(), "*.pdf");
    EXPECT_EQ(worker->Settings()->ReadExt, "*.pdf");
}

// GetListUtcOffset is read as signed minutes, with blanks trimmed. An empty value, text such as
// "1h" and 2000, numeric but refused, all give no offset.
TEST_F(TRuleSettingsTest, ListClockOfTheInputServer) {
    const struct {
        const char* Text;
        std::optional<int> Minutes;
    } cases[] = {{"", std::nullopt},  {"0", 0},          {"+60", 60},         {" -300 ", -300},
                 {"1h", std::nullopt}, {"2000", std::nullopt}};
    for (const auto& item : cases) {
        ASSERT_TRUE(ini_->WriteString("FrameDrovix1Ftp", "GetListUtcOffset", item.Text));
        // The rule is read again for each case, so each value is taken fresh from the ini store.
        EXPECT_EQ(ReadRule(1)->Settings()->GetListUtcOffset, item.Minutes) << item.Text;
    }
}
