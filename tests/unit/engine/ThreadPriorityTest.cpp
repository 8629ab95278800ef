#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "engine/ThreadPriority.h"

namespace {

int OwnNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

}  // namespace

// Lowering a priority needs no privilege; it must change only the calling thread.
TEST(ThreadPriority, AppliesToTheCallingThreadOnly) {
    const int before = OwnNice();
    int lowestNice = 0;
    int idlePolicy = -1;
    bool lowestApplied = false;
    bool idleApplied = false;
    std::thread([&] {
        std::string error;
        lowestApplied = ApplyThreadPriority(1, error);
        lowestNice = OwnNice();
    }).join();
    std::thread([&] {
        std::string error;
        idleApplied = ApplyThreadPriority(0, error);
        idlePolicy = sched_getscheduler(0);
    }).join();
    EXPECT_TRUE(lowestApplied);
    EXPECT_EQ(lowestNice, 10);
    EXPECT_TRUE(idleApplied);
    EXPECT_EQ(idlePolicy, SCHED_IDLE);
    EXPECT_EQ(OwnNice(), before);
    std::string error;
    EXPECT_TRUE(ApplyThreadPriority(3, error));   // normal: nothing to do
    EXPECT_TRUE(ApplyThreadPriority(42, error));  // out of range is normal
}
