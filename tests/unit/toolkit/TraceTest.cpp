/*
 * Checks that Trace writes only when enabled and puts the program name and version in front of the
 * text.
 */
#include "toolkit/Trace.h"

#include "support/TestSupport.h"

class TraceTest : public TSandboxTest {};

TEST_F(TraceTest, WritesPrefixedLineOnlyWhenEnabled) {
    Trace(false, "hidden");
    Trace(true, "Rule 1 Step 0: shown");
    ASSERT_EQ(trace_->Lines().size(), 1u);
    EXPECT_EQ(trace_->Lines()[0], "Drovix2 " + VersionText() + ": Rule 1 Step 0: shown");
}
