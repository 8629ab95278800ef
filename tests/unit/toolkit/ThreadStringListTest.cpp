/*
 * Tests TThreadStringList, a string list shared between threads. Inserts clamp the index, and Get
 * and Delete ignore out-of-range indexes. LockList/UnlockList and the scoped TListLock give direct
 * access to the vector under a recursive lock. SaveToFile writes CRLF lines with mode 0600, and
 * LoadFromFile accepts any line break. The tests also check that readers racing a trimming writer
 * always see whole lines.
 */
#include "toolkit/ThreadStringList.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/ListLock.h"
#include "support/TestSupport.h"

class ThreadStringListTest : public TSandboxTest {};

// Index 99 is clamped to the end and -5 to the front. Get out of range returns "", Delete out of
// range does nothing, and Text puts CRLF after every line, including the last.
TEST_F(ThreadStringListTest, OperationsAndOutOfRangeIndexes) {
    TThreadStringList list;
    list.Insert(0, "b");
    list.Insert(0, "a");
    list.Insert(99, "d");
    list.Insert(2, "c");
    list.Insert(-5, "top");
    list.Insert(0, "top");  // equal lines may repeat
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"top", "top", "a", "b", "c", "d"}));
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Get(2), "a");
    EXPECT_EQ(list.Get(6), "");
    EXPECT_EQ(list.Get(-1), "");
    list.Delete(0);
    list.Delete(17);
    list.Delete(-1);
    EXPECT_EQ(list.Text(), "top\r\na\r\nb\r\nc\r\nd\r\n");

    // LockList hands out the vector itself for direct edits. Count still works on the same thread
    // because the lock is recursive, and every LockList must be paired with UnlockList.
    auto& guarded = list.LockList();
    guarded.erase(guarded.begin());
    EXPECT_EQ(list.Count(), 4);  // the lock is recursive
    list.UnlockList();

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
}

// The writer's Insert blocks until the scope ends, and the 50 ms sleep gives it time to slip in if
// the lock did not hold it off. Once released it inserts at the front, so "late" comes before
// "kept" and "added".
TEST_F(ThreadStringListTest, ScopedLockHoldsOffOtherThreadsAndIsGivenBackOnEveryExit) {
    TThreadStringList list;
    list.Insert(0, "kept");
    std::atomic<bool> inserted{false};
    std::thread writer;
    {
        TListLock lock(list);
        writer = std::thread([&] {
            list.Insert(0, "late");
            inserted = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(inserted) << "a writer got in while the scope held the lock";
        EXPECT_EQ(*lock, std::vector<std::string>{"kept"});
        lock->push_back("added");
    }
    writer.join();
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"late", "kept", "added"}));

    EXPECT_THROW(
        {
            TListLock lock(list);
            throw std::runtime_error("leaves the scope");
        },
        std::runtime_error);
    // This runs on another thread, so it would block for good if the throw had not released the
    // scoped lock.
    std::thread reader([&] { EXPECT_EQ(list.Count(), 3); });
    reader.join();
}

// Loading splits on CRLF, LF or CR alone. It keeps empty lines and a last line with no break, and
// replaces the previous contents.
TEST_F(ThreadStringListTest, FilesUseCrLfAndLoadAnyLineBreak) {
    TThreadStringList list;
    list.Insert(0, "older, line");
    list.Insert(0, "2026-03-07 14:05:09, newest");
    const auto path = ProgramFolder() / "list.txt";
    ASSERT_TRUE(list.SaveToFile(path.string()));
    EXPECT_EQ(ReadFile(path), "2026-03-07 14:05:09, newest\r\nolder, line\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    MakeFileWithText(path, "one\r\ntwo\nthree\rfour\r\n\r\nsix");
    ASSERT_TRUE(list.LoadFromFile(path.string()));
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));

    // A failed load returns an error with a message and leaves the six loaded lines in place.
    const TResult<> missing = list.LoadFromFile((ProgramFolder() / "missing").string());
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.Error().Message.empty());
    EXPECT_EQ(list.Count(), 6) << "a failed load keeps the lines";
}

// The writer adds 20000 lines at the top and trims to 10 after each insert, so a reader can see 11
// between an insert and its trim. A line removed between Count and Get comes back as "", which is
// why an empty line is accepted.
TEST_F(ThreadStringListTest, ReadersRaceTrimmingWriterSafely) {
    TThreadStringList list;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            list.Insert(0, "line " + std::to_string(i));
            while (list.Count() > 10)
                list.Delete(list.Count() - 1);
        }
        done = true;
    });
    while (!done) {
        const int count = list.Count();
        for (int i = 0; i < count; ++i) {
            const std::string line = list.Get(i);
            ASSERT_TRUE(line.empty() || line.starts_with("line ")) << line;
        }
        EXPECT_LE(count, 11);
    }
    writer.join();
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(list.Get(0), "line 19999");
}
