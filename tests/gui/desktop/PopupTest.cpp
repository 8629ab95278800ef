// Pop-ups on screen: shown from a worker's thread, which waits until the window is up; an error
// pop-up stays alone until clicked, a success pop-up gives way to the next one.
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <future>

#include "DesktopTestSupport.h"
#include "desktop/DesktopPopups.h"
#include "desktop/PopupWindow.h"
#include "engine/Events.h"
#include "engine/Pass.h"
#include "engine/UnitDMDrovix.h"

namespace {

// A pop-up as a pass raises it, on the calling thread.
bool PassShowsPopup(TDMDrovix& worker, std::string_view title, std::string_view body,
                    bool error) {
    // Runs on whichever thread calls it, so the tests call it through std::async to act as a
    // worker.
    TPass pass = worker.MakePass();
    // Returns false when the pop-up was not shown.
    return ShowPopup(pass, title, body, error);
}

class PopupTest : public TDesktopTest {
protected:
    void SetUp() override {
        // The host gets its program folder and pop-up sink before the worker is made from it.
        TDesktopTest::SetUp();
        host_.ProgramFolder = ProgramFolderText();
        host_.Popups = popups_;
        worker_ = std::make_unique<TDMDrovix>(host_);
        // The events object ties this worker to the host, so its pass can raise pop-ups.
        worker_->SetEvents(std::make_shared<TPresenterEvents>(host_, *worker_));
    }
    void TearDown() override {
        // Shutdown goes first, so a worker still waiting on a pop-up is released before the worker
        // is destroyed and the windows are closed.
        popups_->BeginShutdown();
        worker_.reset();
        stack_.CloseEverything();
        TDesktopTest::TearDown();
    }

    // Raises a pop-up from another thread, as a pass does, and lets the GUI show it.
    bool Raise(const std::string& title, bool error) {
        // std::launch::async gives a thread of its own, so this thread stays free to run the GUI
        // loop the worker waits on.
        auto shown = std::async(std::launch::async, [&] {
            return PassShowsPopup(*worker_, title, "Directory: \r\n/in/\r\nFilename: \r\nreport.pdf",
                             error);
        });
        // Events are pumped until the worker returns. Calling get() without pumping would block
        // the very thread the worker waits for.
        EXPECT_TRUE(PumpUntil([&] {
            return shown.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        return shown.get();
    }
    QStringList Titles() {
        QCoreApplication::processEvents();  // deferred closes
        QStringList titles;
        for (TPopupWindow* window : stack_.Windows())
            if (window->isVisible()) titles << window->Title();
        return titles;
    }
    static void Click(QWidget& window) { QTest::mouseClick(&window, Qt::LeftButton); }

    THostContext host_;
    TPopupStack stack_;
    // Built from stack_, which is declared before it and so already exists.
    std::shared_ptr<TDesktopPopups> popups_ = std::make_shared<TDesktopPopups>(stack_);
    std::unique_ptr<TDMDrovix> worker_;
};

TEST_F(PopupTest, WindowShowsTitleBodyAndTheEventColour) {
    ASSERT_TRUE(Raise("Rule\r\nSuccess", false));
    ASSERT_EQ(stack_.Windows().size(), 1);
    TPopupWindow& window = *stack_.Windows().first();
    // The "\r\n" line breaks are shown as "\n".
    EXPECT_EQ(window.Title(), "Rule\nSuccess");
    EXPECT_EQ(window.Body(), "Directory: \n/in/\nFilename: \nreport.pdf");
    EXPECT_EQ(window.FirstColour(), QColor(153, 204, 255));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);

    // Dismisses the success window before the error pop-up is raised.
    Click(window);
    ASSERT_TRUE(Raise("Rule\r\nError", true));
    // An error pop-up gets a first colour different from a success one.
    EXPECT_EQ(stack_.Windows().first()->FirstColour(), QColor(241, 12, 29));
}

TEST_F(PopupTest, SuccessGivesWayAndErrorStaysAloneUntilClicked) {
    ASSERT_TRUE(Raise("first success", false));
    ASSERT_TRUE(Raise("second success", false));
    // The second success replaces the first.
    EXPECT_EQ(Titles(), QStringList{"second success"});

    ASSERT_TRUE(Raise("an error", true));
    EXPECT_EQ(Titles(), QStringList{"an error"});
    // While an error from this worker is shown, its further pop-ups, error or success, return
    // false and show nothing.
    EXPECT_FALSE(Raise("dropped error", true));
    EXPECT_FALSE(Raise("dropped success", false));
    EXPECT_EQ(Titles(), QStringList{"an error"});

    Click(*stack_.Windows().first());  // the click reaches the worker
    // The click clears the worker's PopupError flag.
    EXPECT_FALSE(worker_->Lists().PopupError);
    EXPECT_TRUE(Titles().isEmpty());
    ASSERT_TRUE(Raise("after the click", false));
    EXPECT_EQ(Titles(), QStringList{"after the click"});
}

TEST_F(PopupTest, WorkerWaitsUntilTheGuiThreadHasShownThePopup) {
    auto shown = std::async(std::launch::async, [&] { return PassShowsPopup(*worker_, "t", "b", false); });
    // The GUI thread has not turned its loop: the worker must still be waiting.
    EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    ASSERT_TRUE(PumpUntil([&] {
        return shown.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_TRUE(shown.get());
    EXPECT_TRUE(stack_.Windows().first()->isVisible());
}

TEST_F(PopupTest, ShutdownReleasesAWaitingWorkerAndShowsNothingMore) {
    auto shown = std::async(std::launch::async, [&] { return PassShowsPopup(*worker_, "t", "b", false); });
    EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Releases the waiting worker without the GUI loop running.
    popups_->BeginShutdown();
    ASSERT_EQ(shown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    shown.get();
    // The worker no longer counts a pop-up as showing.
    EXPECT_FALSE(worker_->Lists().PopupShowing);
    QCoreApplication::processEvents();  // the queued request finds shutdown begun
    EXPECT_TRUE(stack_.Windows().isEmpty());
}

TEST_F(PopupTest, PopupsCascadeUpwardsWithoutOverlapping) {
    // Pop-ups of different workers stay open together.
    TDMDrovix other(host_);
    other.SetEvents(std::make_shared<TPresenterEvents>(host_, other));
    ASSERT_TRUE(Raise("one", false));
    auto second = std::async(std::launch::async, [&] { return PassShowsPopup(other, "two", "b", false); });
    ASSERT_TRUE(PumpUntil([&] {
        return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    ASSERT_EQ(stack_.Windows().size(), 2);
    const QRect lower = stack_.Windows()[0]->geometry();
    const QRect upper = stack_.Windows()[1]->geometry();
    // Qt's y grows downwards, so the second window's bottom lies above the first window's top.
    EXPECT_LT(upper.bottom(), lower.top());
    stack_.CloseEverything();
}

// A real pass: a delivered file raises the success pop-up in the window's own process.
TEST_F(PopupTest, DeliveredFileRaisesItsPopupThroughTheMainWindow) {
    MakeFileWithText(ProgramFolder() / "in" / "report.pdf", "pdf");
    fs::create_directories(ProgramFolder() / "out");
    // One rule that moves files from "in" to "out", with the success pop-up turned on.
    Set("Options", "Qty", "1");
    Set("FrameDrovix1Common", "DisplayName", "Reports");
    Set("FrameDrovix1Common", "EMEnablePopupOnSuccess", "1");
    Set("FrameDrovix1Input", "ReadDir", "in");
    Set("FrameDrovix1Output", "WriteDirList", "out");
    Set("FrameDrovix1Output", "EnaDrovix", "1");
    TMainForm& form = MakeForm();
    form.btnRunMovingRules->click();
    // The pass runs on a worker thread; events are pumped until its pop-up reaches the window's
    // stack.
    ASSERT_TRUE(PumpUntil([&] { return !form.PopupStack().Windows().isEmpty(); }));
    TPopupWindow& window = *form.PopupStack().Windows().first();
    EXPECT_EQ(window.Title(), "Reports\nSuccess");
    EXPECT_TRUE(window.Body().endsWith("\nFilename: \nreport.pdf"));
    EXPECT_TRUE(fs::exists(ProgramFolder() / "out" / "report.pdf"));
}

}  // namespace
