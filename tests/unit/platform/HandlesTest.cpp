// Owned descriptors and folder listings: each handle closed exactly once, errno kept.
#include <fcntl.h>

#include <set>
#include <string>

#include "platform/DirStream.h"
#include "platform/UniqueFd.h"
#include "support/TestSupport.h"

namespace {

// F_GETFD fails on a descriptor that is not open, so -1 here means closed.
bool IsOpenFd(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

class HandlesTest : public TSandboxTest {};

TEST_F(HandlesTest, UniqueFdClosesOnceAndMovesOwnership) {
    const auto path = MakeFileWithText(Root() / "a.txt", "x");
    int raw = -1;
    {
        TUniqueFd first(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        raw = first.Get();
        ASSERT_TRUE(first);
        // Moving leaves the source empty and hands over the same number, and no move closes it, so
        // it is still open below.
        TUniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), raw);
        TUniqueFd third;
        third = std::move(second);
        EXPECT_TRUE(IsOpenFd(raw));
    }
    // Only third owned the descriptor at the end of the block, and its destructor closed it.
    EXPECT_FALSE(IsOpenFd(raw));

    TUniqueFd released(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Release gives up ownership without closing, so the test must close the number itself.
    raw = released.Release();
    EXPECT_TRUE(IsOpenFd(raw));
    EXPECT_EQ(::close(raw), 0);
}

TEST_F(HandlesTest, ResetKeepsTheCallersErrnoAndCloseReportsFailure) {
    const auto path = MakeFileWithText(Root() / "a.txt", "x");
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Reset must leave errno as the caller set it, so an error being reported is not overwritten.
    errno = ENOSPC;
    fd.Reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(fd.Close(), 0) << "nothing held counts as closed";

    TUniqueFd stale(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(stale);
    // The handle still holds the old number, so Close meets EBADF and reports -1.
    ASSERT_EQ(::close(stale.Get()), 0);  // closed behind the handle's back
    EXPECT_EQ(stale.Close(), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(HandlesTest, DirStreamListsAFolderAndOwnsTheDescriptorItWasGiven) {
    MakeFileWithText(Root() / "dir/a", "");
    MakeFileWithText(Root() / "dir/b", "");
    std::set<std::string> names;
    {
        TDirStream dir((Root() / "dir").c_str());
        ASSERT_TRUE(dir);
        while (const dirent* entry = dir.Next())
            names.insert(entry->d_name);
    }
    // The stream does not filter out the dot entries.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a", "b"}));

    TDirStream missing((Root() / "none").c_str());
    EXPECT_FALSE(missing);
    // A stream that failed to open returns nullptr from Next instead of reading.
    EXPECT_EQ(missing.Next(), nullptr);

    // A descriptor that is not a folder cannot be listed and is closed all the same.
    const int file = ::open((Root() / "dir/a").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    // The temporary owns the file's descriptor, so the descriptor is closed even though listing
    // fails.
    EXPECT_FALSE(TDirStream(TUniqueFd(file)));
    EXPECT_FALSE(IsOpenFd(file));

    const int folder = ::open((Root() / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    {
        TDirStream dir{TUniqueFd(folder)};
        EXPECT_TRUE(dir);
        EXPECT_EQ(dir.Fd(), folder);
        EXPECT_TRUE(IsOpenFd(folder));
    }
    EXPECT_FALSE(IsOpenFd(folder));
}

}  // namespace
