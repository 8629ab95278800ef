// Event routing without mail: error-once filtering, after-scan lists and the pop-up rules.
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Events.h"

namespace {

// Records the pop-ups a host would show.
class TRecordingPresenter : public TPopupPresenter {
public:
    bool Show(TDMDrovix&, const TPopup& popup) override {
        shown.push_back(popup);
        return true;
    }
    void CloseAll(TDMDrovix&) override { ++closed; }
    std::vector<TPopup> shown;
    int closed = 0;
};

class EventsTest : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        presenter_ = std::make_shared<TRecordingPresenter>();
        host_.Popups = presenter_;
        worker_ = ReadRule(1);
        worker_->SetEvents(std::make_shared<TPresenterEvents>(host_, *worker_));
        worker_->ChangeSettings([](TRuleSettings& s) {
            s.DisplayName = "Rule A";
            for (auto& e : s.Events) e.EMEnablePopupOn = true;
        });
    }
    void Raise(bool success, int kind, const std::string& name = "a.txt") {
        TPass pass = worker_->MakePass();
        RaiseEvent(pass, *worker_->Settings(), success, 0, false, 10, "", "/in/", name, kind);
    }

    std::shared_ptr<TRecordingPresenter> presenter_;
    std::unique_ptr<TDMDrovix> worker_;
};

TEST_F(EventsTest, PopupTextsAndColoursFollowTheEvent) {
    struct Case {
        bool success;
        int kind;
        const char* title;
        int red;
    };
    const Case cases[] = {{true, ekLocal, "Success", 153},    {true, ekFtpDownload, "Success", 153},
                          {true, ekBackup, "Backup Success", 153},
                          {true, ekVerify, "Verify Success", 153}, {false, ekMail, "Error", 241},
                          {false, ekBackup, "Backup Error", 241},
                          {false, ekVerify, "Verify Error", 241}};
    for (const auto& c : cases) {
        PopupClicked(*worker_);
        presenter_->shown.clear();
        Raise(c.success, c.kind);
        ASSERT_EQ(presenter_->shown.size(), 1u) << c.title;
        const TPopup& popup = presenter_->shown[0];
        EXPECT_EQ(popup.Title, std::string("Rule A\r\n") + c.title);
        EXPECT_EQ(popup.Body, "Directory: \r\n/in/\r\nFilename: \r\na.txt");
        EXPECT_EQ(popup.Red, c.red);
        EXPECT_EQ(popup.Error, !c.success);
    }
}

TEST_F(EventsTest, AnErrorPopupStaysAloneUntilClicked) {
    Raise(true, ekLocal);  // a success pop-up ...
    Raise(false, ekLocal, "b.txt");  // ... is closed by the error that follows
    EXPECT_EQ(presenter_->closed, 1);
    ASSERT_EQ(presenter_->shown.size(), 2u);

    Raise(false, ekLocal, "c.txt");
    Raise(true, ekLocal, "d.txt");
    EXPECT_EQ(presenter_->shown.size(), 2u);  // dropped while the error shows

    PopupClicked(*worker_);
    Raise(true, ekLocal, "e.txt");
    ASSERT_EQ(presenter_->shown.size(), 3u);
    EXPECT_NE(presenter_->shown[2].Body.find("e.txt"), std::string::npos);
}

TEST_F(EventsTest, ServiceShowsNoPopupButCountsItShown) {
    host_.Popups.reset();  // the service has no presenter
    TPass pass = worker_->MakePass();
    EXPECT_TRUE(ShowPopup(pass, "t", "b", true));
    EXPECT_TRUE(ShowPopup(pass, "t", "b", true));
    EXPECT_TRUE(presenter_->shown.empty());
    EXPECT_FALSE(worker_->Lists().PopupError);
}

TEST_F(EventsTest, ErrorOnceReportsAFileAgainOnlyAfterItSucceeded) {
    worker_->ChangeSettings([](TRuleSettings& s) { s.EMErrorOnce = true; });
    for (int pass = 0; pass < 3; ++pass) {
        Raise(false, ekLocal);
        PopupClicked(*worker_);
    }
    EXPECT_EQ(presenter_->shown.size(), 1u);
    // Other groups keep their own lists; names compare exactly, so "A.txt" is another file:
    // its error is reported and its success does not clear a.txt's entry.
    Raise(false, ekBackup, "a.txt");
    PopupClicked(*worker_);
    EXPECT_EQ(presenter_->shown.size(), 2u);
    Raise(false, ekLocal, "A.txt");
    PopupClicked(*worker_);
    EXPECT_EQ(presenter_->shown.size(), 3u);
    Raise(true, ekLocal, "A.txt");
    Raise(false, ekLocal);
    EXPECT_EQ(presenter_->shown.size(), 4u);  // the success pop-up only
    Raise(true, ekLocal, "a.txt");
    Raise(false, ekLocal);
    EXPECT_EQ(presenter_->shown.size(), 6u);  // reported again after its own success
}

TEST_F(EventsTest, AfterScanListsCollectPathsOnceAndAreClearedWhenSent) {
    worker_->ChangeSettings([](TRuleSettings& s) { s.EMEventAfterScan = true; });
    Raise(true, ekLocal, "a.txt");
    Raise(true, ekFtpUpload, "a.txt");
    Raise(true, ekLocal, "A.txt");
    Raise(true, ekLocal, "b.txt");
    Raise(false, ekVerify, "b.txt");
    auto& lists = worker_->Lists().AfterScan;
    EXPECT_EQ(lists[evSuccess],
              (std::vector<std::string>{"/in/a.txt", "/in/A.txt", "/in/b.txt"}));
    EXPECT_EQ(lists[evVFError], (std::vector<std::string>{"/in/b.txt"}));
    // Mail is off for every event: nothing is sent, the lists are emptied all the same.
    TPass pass = worker_->MakePass();
    SendAllAfterScanMails(pass, *worker_->Settings());
    for (const auto& list : lists) EXPECT_TRUE(list.empty());
}

}  // namespace
