// The rule status a host keeps from a worker's reports.
#include "host/RuleStatus.h"

#include <gtest/gtest.h>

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

    progress.Finished = true;
    status.TransferProgress(progress);
    EXPECT_FALSE(status.Snapshot().Transferring);

    status.TransferProgress(TTransferProgress{"/in/other", "/out/other", 1, 10, false});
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
