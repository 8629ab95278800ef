// The inotify folder watch: which files count as arrived, recursive trees, lost roots.
#include "platform/DirWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "support/TestSupport.h"

namespace {

class DirWatchTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        in_ = Root() / "in";
        fs::create_directories(in_);
        // Ok reports whether the watch could be set up at all; InitError says why not.
        ASSERT_TRUE(watch_.Ok()) << watch_.InitError();
    }
    void Add(int tag, const fs::path& folder, bool recursive) {
        std::string error;
        std::vector<std::string> failures;
        // A failure to watch the folder itself comes back through the result and error; failures
        // is expected to stay empty for these plain trees.
        ASSERT_TRUE(watch_.Add(tag, folder.string(), recursive, error, failures)) << error;
        EXPECT_TRUE(failures.empty());
    }
    // Collects events until done holds or a second passes without it.
    TDirWatch::TEvents Collect(const std::function<bool(const TDirWatch::TEvents&)>& done) {
        TDirWatch::TEvents all;
        // Up to 100 rounds of a 10 ms poll, about a second in all; a round that sees nothing just
        // tries again.
        for (int round = 0; round < 100 && !done(all); ++round) {
            pollfd entry{watch_.Fd(), POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0)
                continue;
            TDirWatch::TEvents got = watch_.Read();
            all.Files.insert(all.Files.end(), got.Files.begin(), got.Files.end());
            all.NewFolders.insert(all.NewFolders.end(), got.NewFolders.begin(),
                                  got.NewFolders.end());
            all.LostRoots.insert(all.LostRoots.end(), got.LostRoots.begin(), got.LostRoots.end());
            // Events from every read are appended, and overflow stays set once any read has seen
            // it.
            all.Overflow = all.Overflow || got.Overflow;
        }
        return all;
    }
    static bool Has(const TDirWatch::TEvents& events, int tag, const fs::path& path) {
        return std::any_of(events.Files.begin(), events.Files.end(), [&](const auto& file) {
            return file.Tag == tag && file.Path == path.string();
        });
    }
    fs::path in_;
    TDirWatch watch_;
};

TEST_F(DirWatchTest, FilesClosedAfterWritingOrMovedInArriveOthersDoNot) {
    MakeFile(Root() / "outside.txt", 3);
    MakeFile(in_ / "old.txt", 3);
    Add(1, in_, false);
    // The same folder under a second tag, written with a trailing slash, must still match, so each
    // arrival is reported once per tag.
    Add(2, in_.string() + "/", false);  // a second rule on the same folder

    MakeFile(in_ / "written.txt", 10);
    fs::rename(Root() / "outside.txt", in_ / "moved.txt");
    // Opening and closing a file without writing to it gives no arrival.
    const int reader = ::open((in_ / "old.txt").c_str(), O_RDONLY);  // read, not written
    ASSERT_GE(reader, 0);
    ::close(reader);
    fs::create_directories(in_ / "sub");  // not recursive: no watch, no event
    MakeFile(in_ / "sub" / "deep.txt", 1);
    // last.txt is made after everything else, so seeing it under tag 2 is the signal to stop
    // collecting.
    MakeFile(in_ / "last.txt", 1);

    const auto events = Collect([&](const auto& e) { return Has(e, 2, in_ / "last.txt"); });
    for (int tag : {1, 2}) {
        EXPECT_TRUE(Has(events, tag, in_ / "written.txt")) << tag;
        EXPECT_TRUE(Has(events, tag, in_ / "moved.txt")) << tag;
    }
    // Three files under two tags; old.txt and sub/deep.txt never show up.
    EXPECT_EQ(events.Files.size(), 6u);  // written, moved, last for both tags
    EXPECT_TRUE(events.NewFolders.empty());
    EXPECT_FALSE(events.Overflow);
}

TEST_F(DirWatchTest, RecursiveTreeWatchesSubFoldersMadeOrMovedInLater) {
    fs::create_directories(in_ / "there");
    fs::create_directories(Root() / "elsewhere" / "inner");
    Add(7, in_, true);

    MakeFile(in_ / "there" / "a.txt", 1);
    // Both levels are made in one go, yet nested must still end up watched.
    fs::create_directories(in_ / "new" / "nested");  // watched as it appears
    fs::rename(Root() / "elsewhere", in_ / "moved");
    // in, there, new, nested, moved, inner
    auto events = Collect([&](const auto&) { return watch_.WatchCount() == 6; });
    EXPECT_EQ(watch_.WatchCount(), 6u);
    EXPECT_TRUE(Has(events, 7, in_ / "there" / "a.txt"));
    // Each new-folder report carries the tag of the rule that covers it.
    EXPECT_TRUE(std::all_of(events.NewFolders.begin(), events.NewFolders.end(),
                            [](int tag) { return tag == 7; }));

    MakeFile(in_ / "new" / "nested" / "b.txt", 1);
    MakeFile(in_ / "moved" / "inner" / "c.txt", 1);
    // Files in the folders made or moved in later arrive, so those watches are live.
    events = Collect([&](const auto& e) { return Has(e, 7, in_ / "moved" / "inner" / "c.txt"); });
    EXPECT_TRUE(Has(events, 7, in_ / "new" / "nested" / "b.txt"));
    EXPECT_TRUE(Has(events, 7, in_ / "moved" / "inner" / "c.txt"));
}

TEST_F(DirWatchTest, MissingFolderFailsAndARemovedRootIsReportedLost) {
    std::string error;
    std::vector<std::string> failures;
    EXPECT_FALSE(watch_.Add(1, (Root() / "missing").string(), true, error, failures));
    EXPECT_FALSE(error.empty());
    // A failed Add leaves no rule under its tag.
    EXPECT_FALSE(watch_.Watching(1));

    Add(2, in_, false);
    EXPECT_TRUE(watch_.Watching(2));
    fs::remove_all(in_);
    // Removing the watched root itself reports its tag as lost, and the rule is gone afterwards.
    const auto events = Collect([](const auto& e) { return !e.LostRoots.empty(); });
    EXPECT_EQ(events.LostRoots, std::vector<int>{2});
    EXPECT_FALSE(watch_.Watching(2));
}

}  // namespace
