// The rule status a host keeps from a worker's reports.
#include "host/RuleStatus.h"

#include <gtest/gtest.h>

// Running follows PassStarted and PassEnded. Transferring holds while the last progress report is
// not marked Finished.
TEST(RuleStatus, FollowsPassesAndTheTransferInProgress) {
    TRuleStatus status;
    EXPECT_FALSE(status.Snapshot().Running);

    status.PassStarted(TPassStarted{1, 100});
    TTransferProgress progress;
    progress.Source = "/in/big";
    progress.Total = 10;
    progress.Done = 4;
    status.TransferProgress(progress);
    TRuleStatusSnapshot now = status.Snapshot();
    EXPECT_TRUE(now.Running);
    EXPECT_EQ(now.LastPassStarted, 100);
    ASSERT_TRUE(now.Transferring);
    EXPECT_EQ(now.Transfer.Done, 4);

    // A report marked Finished ends the transfer even though only 4 of 10 are done.
    progress.Finished = true;
    status.TransferProgress(progress);
    EXPECT_FALSE(status.Snapshot().Transferring);

    status.TransferProgress(TTransferProgress{"/in/other", "/out/other", 1, 10, false});
    // As the assertions read it, this pass end is pass 1, ended at 160, with 3 delivered, 1 failed
    // and 2 skipped, and stopped set. It also closes the transfer still open from the line above.
    status.PassEnded(TPassEnded{1, 160, 3, 1, 2, true});
    now = status.Snapshot();
    EXPECT_FALSE(now.Running);
    EXPECT_FALSE(now.Transferring);  // a pass that ended has nothing in progress
    EXPECT_EQ(now.PassesEnded, 1u);
    EXPECT_EQ(now.LastPassEnded, 160);
    EXPECT_EQ(now.Delivered, 3);
    EXPECT_EQ(now.Failed, 1);
    EXPECT_EQ(now.Skipped, 2);
    EXPECT_TRUE(now.Stopped);
}

TEST(RuleStatus, TotalsCountFilesBytesPassesAndFtpErrorsAcrossPasses) {
    TRuleStatus status;
    for (int pass = 1; pass <= 2; ++pass) {
        status.PassStarted(TPassStarted{static_cast<std::uint64_t>(pass), 100});
        status.FileOutcome({TFileOutcomeKind::Delivered, "/in/", "a", 10, ""});
        status.FileOutcome({TFileOutcomeKind::Failed, "/in/", "b", 7, "Move Error"});
        status.FileOutcome({TFileOutcomeKind::Skipped, "/in/", "c", 5, "not stable yet"});
        // The end stamps are 101 and 102, and LastPassEnded keeps the later one. The timing totals
        // below do not follow these stamps, since they expect both passes to take under 0.1 s.
        TPassEnded ended{static_cast<std::uint64_t>(pass), 100 + pass, 1, 1, 1, false};
        ended.FtpConnectionErrors = 2;
        status.PassEnded(ended);
    }
    const THttpRuleMetrics totals = status.Snapshot().Totals;
    // Totals add up over both passes: two of each outcome, 2 × 10 bytes delivered and 2 × 2 FTP
    // errors.
    EXPECT_EQ(totals.Delivered, 2u);
    EXPECT_EQ(totals.Failed, 2u);
    EXPECT_EQ(totals.Skipped, 2u);
    EXPECT_EQ(totals.BytesDelivered, 20u);  // failed and skipped files deliver nothing
    EXPECT_EQ(totals.FtpConnectionErrors, 4u);
    EXPECT_EQ(totals.Passes, 2u);
    EXPECT_EQ(totals.PassesWithin[0], 2u);  // both passes took far less than 0.1 s
    EXPECT_LT(totals.PassSeconds, 0.2);
    EXPECT_EQ(totals.LastPassEnded, 102);
}
