#include "platform/FolderHandle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/TestSupport.h"

namespace {

struct TOpenat2Mode {
    explicit TOpenat2Mode(bool on) { UseOpenat2(on); }
    ~TOpenat2Mode() { UseOpenat2(true); }
};

}  // namespace

class FolderHandleTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        base_ = Root() / "base";
        outside_ = Root() / "outside";
        fs::create_directories(base_ / "a" / "b");
        fs::create_directories(outside_ / "b");
        fs::create_directory_symlink(outside_, base_ / "link");
        fs::create_directory_symlink(outside_, base_ / "a" / "link");
        MakeFileWithText(base_ / "file", "x");
    }
    TFolderPtr Base() {
        TResult<TFolderPtr> base = OpenFolder(base_.string());
        EXPECT_TRUE(base) << base.Error().Message;
        return base ? base.Value() : nullptr;
    }

    fs::path base_;
    fs::path outside_;
};

// A link or a file anywhere on the way, or a way out by "..", is refused, with and without
// openat2, also when missing levels would be made; nothing is made outside.
TEST_F(FolderHandleTest, NeverFollowsALinkAtAnyLevel) {
    for (const bool openat2 : {true, false}) {
        const TOpenat2Mode mode(openat2);
        const TFolderPtr base = Base();
        ASSERT_TRUE(base);
        for (const char* relative : {"link", "link/b", "a/link", "a/link/b", "file/x", "../base",
                                     "a/../../outside", "link/new"}) {
            for (const bool create : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "openat2 " << openat2 << " " << relative << " create " << create);
                const TResult<TFolderPtr> opened = OpenFolderBeneath(*base, relative, create);
                ASSERT_FALSE(opened);
                EXPECT_TRUE(IsLinkRefusal(opened.Error())) << opened.Error().Message;
            }
        }
        EXPECT_FALSE(fs::exists(outside_ / "new"));
        EXPECT_EQ(fs::directory_iterator(outside_)->path().filename(), "b");
    }
}

// Real folders open, missing ones are made only when asked; the handle reaches the folder it
// opened even after a link was swapped into its place.
TEST_F(FolderHandleTest, OpensAndMakesFoldersAndStaysOnTheOneOpened) {
    for (const bool openat2 : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "openat2 " << openat2);
        const TOpenat2Mode mode(openat2);
        fs::remove_all(base_ / "new");
        const TFolderPtr base = Base();
        ASSERT_TRUE(base);
        TResult<TFolderPtr> ab = OpenFolderBeneath(*base, "a/b", false);
        ASSERT_TRUE(ab) << ab.Error().Message;
        EXPECT_EQ(ab.Value()->Path(), base_.string() + "/a/b/");

        const TResult<TFolderPtr> missing = OpenFolderBeneath(*base, "new/x", false);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.Error().Code, ENOENT);
        const TResult<TFolderPtr> made = OpenFolderBeneath(*base, "new/x/", true);
        ASSERT_TRUE(made) << made.Error().Message;
        EXPECT_TRUE(fs::is_directory(base_ / "new" / "x"));

        // a/b swapped for a link: what the handle reaches stays in a/b.
        fs::rename(base_ / "a" / "b", base_ / "a" / "b-real");
        fs::create_directory_symlink(outside_, base_ / "a" / "b");
        MakeFileWithText(ab.Value()->At("in.txt"), "in");
        EXPECT_EQ(ReadFile(base_ / "a" / "b-real" / "in.txt"), "in");
        EXPECT_FALSE(fs::exists(outside_ / "in.txt"));
        fs::remove(base_ / "a" / "b");
        fs::rename(base_ / "a" / "b-real", base_ / "a" / "b");
    }
}
