/*
 * Loads the host from a configuration file written into the sandbox and checks the global values
 * it reads, the rule workers it builds and the file ids it hands out. Each test starts a host by
 * calling SetUp, LoadGlobalSettings and BuildRuleWorkers in that order. A rule whose section has
 * no RegExFileId gets a new id above RegExLastId and above every id already in use, and the
 * highest id is written back as RegExLastId. The last test records every key read through the
 * settings store, in both modes, and compares the keys with the settings key table.
 */
#include "host/Drovix2Host.h"

#include <map>
#include <set>

#include "engine/SettingsKeys.h"

#include "support/FakeRuleWorker.h"
#include "support/TestSupport.h"

namespace {

class Drovix2HostTest : public TSandboxTest {
protected:
    // Sets the host up on the sandbox with the given configuration text.
    void Start(std::string_view ini, TDrovix2Host::TWorkerFactory factory = {}) {
        MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini", ini);
        // Each call builds a new host and replaces the old one, so one test can call Start once
        // for each case.
        host_ = std::make_unique<TDrovix2Host>(std::move(factory));
        host_->SetUp(ProgramFolder().string(), "Drovix2Srv", true, false, false);
        host_->LoadGlobalSettings();
        host_->BuildRuleWorkers();
    }
    // The index is zero-based, so FileIdOf(0) is the id of rule 1, whose sections are named
    // FrameDrovix1....
    int FileIdOf(int index) const { return host_->Workers()[static_cast<size_t>(index)]->FileId(); }
    std::unique_ptr<TDrovix2Host> host_;
};

TEST_F(Drovix2HostTest, EmptyConfigurationGivesDefaultsAndTwentyRulesWithIdsOneToTwenty) {
    // An empty file gives twenty rules at indexes 0 to 19, and the last id, 20, is written back to
    // the file.
    Start("");
    EXPECT_EQ(host_->Context.ProgramFolder, ProgramFolderText());
    EXPECT_TRUE(trace_->Contains(": Drovix2Srv, Load Global Settings from Drovix2Srv.ini"));
    EXPECT_EQ(host_->CyclusTime, 5000);
    EXPECT_EQ(host_->TimeSchedule, "");
    EXPECT_FALSE(host_->Http.Enable);
    EXPECT_EQ(host_->Http.Port, 8080);
    EXPECT_EQ(host_->Http.IP, "0.0.0.0");
    EXPECT_EQ(host_->Context.SmtpPort, 25);
    EXPECT_EQ(host_->SrvExportPath, ProgramFolderText());
    EXPECT_EQ(host_->FirstIndex, 0);
    EXPECT_EQ(host_->LastIndex, 19);
    ASSERT_EQ(host_->Workers().size(), 20u);
    ASSERT_EQ(host_->RuleList().size(), 20u);
    EXPECT_EQ(host_->RuleList()[1], "Drovix 2;4");
    for (int index = 0; index < 20; ++index) EXPECT_EQ(FileIdOf(index), index + 1);
    EXPECT_EQ(host_->AppIniCtrl().ReadInteger("Options", "RegExLastId", 0), 20);
    // Reading the file from disk again shows that the ids were saved to the file and not only held
    // in memory.
    TIniStore reread(ProgramFolderText() + "Drovix2Srv.ini");
    EXPECT_EQ(reread.ReadInteger("Options", "RegExLastId", 0), 20);
    EXPECT_EQ(reread.ReadInteger("FrameDrovix20Common", "RegExFileId", 0), 20);
}

TEST_F(Drovix2HostTest, RulesWithoutIdsContinueFromRegExLastId) {
    // Worked case: RegExLastId is 7 and rule 2 keeps its own id 3, so rules 1, 3 and 4 get 8, 9
    // and 10 in list order, and 10 becomes the new RegExLastId.
    Start("[Options]\nQty=4\nRegExLastId=7\n[FrameDrovix2Common]\nRegExFileId=3\n");
    ASSERT_EQ(host_->Workers().size(), 4u);
    EXPECT_EQ(FileIdOf(0), 8);
    EXPECT_EQ(FileIdOf(1), 3);
    EXPECT_EQ(FileIdOf(2), 9);
    EXPECT_EQ(FileIdOf(3), 10);
    EXPECT_EQ(host_->AppIniCtrl().ReadInteger("Options", "RegExLastId", 0), 10);
}

TEST_F(Drovix2HostTest, NewFileIdsAreAboveEveryIdInUse) {
    struct TCase {
        const char* ini;
        std::vector<int> ids;  // file id of each rule
        int lastId;
    };
    // Each case gives the file text, the expected id of each rule in order and the RegExLastId
    // written back. In the second case rule 3 holds 9, so rules 1 and 2 get 10 and 11 and not 3
    // and 4. In the third case the lower-case section name still counts, so 6 is taken and the new
    // ids are 7 and 8. In the fourth case neither the non-numeric rule section nor the Input
    // section counts, so rule 1 gets 1.
    const TCase cases[] = {
        // RegExLastId lost: rule 2 must not get rule 1's id.
        {"[Options]\nQty=2\n[FrameDrovix1Common]\nRegExFileId=1\n", {1, 2}, 2},
        // An id above RegExLastId further down the list.
        {"[Options]\nQty=3\nRegExLastId=2\n[FrameDrovix3Common]\nRegExFileId=9\n",
         {10, 11, 9}, 11},
        // A rule beyond Qty keeps its files; its id stays taken.
        {"[Options]\nQty=2\nRegExLastId=1\n[framedrovix5common]\nRegExFileId=6\n", {7, 8}, 8},
        // Sections that only look alike do not count.
        {"[Options]\nQty=1\n[FrameDrovixXCommon]\nRegExFileId=50\n"
         "[FrameDrovix1Input]\nRegExFileId=40\n",
         {1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        Start(c.ini);
        for (size_t index = 0; index < c.ids.size(); ++index)
            EXPECT_EQ(FileIdOf(static_cast<int>(index)), c.ids[index]) << "rule " << index + 1;
        EXPECT_EQ(host_->AppIniCtrl().ReadInteger("Options", "RegExLastId", 0), c.lastId);
        // The workers are freed before the next case's Start replaces the host.
        host_->FreeWorkers();
    }
}

TEST_F(Drovix2HostTest, ReadsEveryGlobalValue) {
    // The section and key names here are written in a different case from the ones the host uses,
    // so the test expects names to match whatever their case. Enable=5 is expected to count as on,
    // and a password with a space is expected to be kept whole. The factory builds fake workers,
    // so no real rule is built.
    Start(
        "[options]\ncyclustime=2500\nRunAtStartup=1\nMinTray=1\nQty=1\nTimeSchedule=|Monday "
        "08:00:00 17:00:00|\nTSEnableDays=1\nSmtpHost=mail.example\nSmtpPort=587\n"
        "SmtpUsername=u\nSmtpPassword=p w\nSrvExportPath=/opt/srv/\n"
        "[HTTP]\nPort=9090\nIP=127.0.0.1\nUsername=admin\nPassword=secret\nEnable=5\n",
        [](TDrovix2Host&) { return std::make_unique<TFakeRuleWorker>(); });
    EXPECT_EQ(host_->CyclusTime, 2500);
    EXPECT_TRUE(host_->RunAtStartup);
    EXPECT_TRUE(host_->MinTray);
    EXPECT_EQ(host_->TimeSchedule, "|Monday 08:00:00 17:00:00|");
    EXPECT_TRUE(host_->TSEnableDays);
    EXPECT_EQ(host_->Context.SmtpHost, "mail.example");
    EXPECT_EQ(host_->Context.SmtpPort, 587);
    EXPECT_EQ(host_->Context.SmtpUsername, "u");
    EXPECT_EQ(host_->Context.SmtpPassword, "p w");
    EXPECT_EQ(host_->SrvExportPath, "/opt/srv/");
    EXPECT_EQ(host_->Http.Port, 9090);
    EXPECT_EQ(host_->Http.IP, "127.0.0.1");
    EXPECT_EQ(host_->Http.Username, "admin");
    EXPECT_EQ(host_->Http.Password, "secret");
    EXPECT_TRUE(host_->Http.Enable);
    ASSERT_EQ(host_->Workers().size(), 1u);
    // The host numbers the worker from the factory as rule 1, counting from one.
    EXPECT_EQ(static_cast<TFakeRuleWorker&>(*host_->Workers()[0]).RuleNumber, 1);
}

TEST_F(Drovix2HostTest, NoRulesStillWritesRegExLastIdAndTicksDoNothing) {
    // Qty=0 builds no workers and leaves LastIndex at -1. CyclusTime=abc is not a number, so the
    // default of 5000 stays.
    Start("[Options]\nQty=0\nRegExLastId=4\nCyclusTime=abc\n");
    EXPECT_TRUE(host_->Workers().empty());
    EXPECT_EQ(host_->LastIndex, -1);
    EXPECT_EQ(host_->CyclusTime, 5000);
    // With no workers, a tick and StartEnabledRules start nothing, and the RegExLastId on disk
    // stays at 4.
    host_->CycleTick();
    EXPECT_EQ(host_->StartEnabledRules(), 0);
    TIniStore reread(ProgramFolderText() + "Drovix2Srv.ini");
    EXPECT_EQ(reread.ReadInteger("Options", "RegExLastId", 0), 4);
}

TEST_F(Drovix2HostTest, FreeWorkersEmptiesTheListsAfterTheStop) {
    Start("[Options]\nQty=2\n");
    // The threads are stopped before the workers are freed, and the lists are checked only after
    // both steps.
    host_->TerminateDrovix2Threads();
    host_->FreeWorkers();
    EXPECT_TRUE(host_->Workers().empty());
    EXPECT_TRUE(host_->RuleList().empty());
    EXPECT_TRUE(host_->Context.LogNameRegistry.empty());
}

// The key table feeds --check and the configuration file's manual page: a key the programs
// read that the table lacks would be reported as unknown, and a table key nobody reads would
// be documented for nothing.
TEST_F(Drovix2HostTest, EveryKeyReadIsInTheKeyTableAndEveryTableKeyIsRead) {
    MakeFileWithText(ProgramFolder() / "Drovix2Srv.ini",
                     "[Options]\nQty=2\n[FrameDrovix2Common]\nThreadInfoCnt=2\n");
    // Each entry stores the name as the table spells it, taken from the entry that was found, not
    // as the reader spelled it.
    std::set<std::pair<TKeySection, std::string>> read;  // key names as the table has them
    std::vector<std::string> unknown;
    // The observer is called on every read. An unknown section or key goes into unknown; any other
    // key marks its table entry as read.
    const auto record = [&](std::string_view section, std::string_view key) {
        TKeySection kind{};
        if (!SettingsSectionOf(section, kind)) {
            unknown.push_back("[" + std::string(section) + "] " + std::string(key));
            return;
        }
        const TSettingsKey* entry = FindSettingsKey(kind, key);
        if (entry == nullptr)
            unknown.push_back("[" + std::string(section) + "] " + std::string(key));
        else
            read.emplace(kind, entry->Name);
    };
    // The desktop reads what the service leaves out; both read through the same host.
    for (const bool serviceMode : {false, true}) {
        host_ = std::make_unique<TDrovix2Host>();
        host_->SetUp(ProgramFolder().string(), "Drovix2Srv", serviceMode, false, false);
        host_->AppIniCtrl().SetReadObserver(record);
        ASSERT_TRUE(host_->LoadGlobalSettings());
        host_->BuildRuleWorkers();
        // The observer is cleared before FreeWorkers, so only the reads made while loading and
        // building are recorded.
        host_->AppIniCtrl().SetReadObserver({});
        host_->FreeWorkers();
    }
    EXPECT_TRUE(unknown.empty()) << ::testing::PrintToString(unknown);
    // The check also runs the other way: each table entry must have been read in one of the two
    // modes.
    for (const TSettingsKey& key : SettingsKeys())
        EXPECT_TRUE(read.contains({key.Section, key.Name}))
            << SettingsSectionTitle(key.Section) << " " << key.Name << " is never read";
}

}  // namespace
