/*
 * Checks how the program folder is chosen: a --home option first, then the DROVIX2_HOME
 * environment variable, then the executable's own folder, with each result ending in a slash. It
 * also covers removing the option from argument lists, joining paths onto the folder, and the
 * folders an installed program uses instead of its install folder.
 */
#include "platform/ProgramFolder.h"

#include <sys/stat.h>

#include <cstdlib>

#include "InstallDirs.h"

#include "support/TestSupport.h"

class ProgramFolderTest : public TSandboxTest {
  protected:
    // Both variables are process-wide, so they are cleared after each test to keep them from
    // reaching the next one.
    void TearDown() override {
        unsetenv("DROVIX2_HOME");
        unsetenv("XDG_CONFIG_HOME");
        TSandboxTest::TearDown();
    }
};

TEST_F(ProgramFolderTest, HomeOptionThenEnvironmentThenExecutableFolder) {
    unsetenv("DROVIX2_HOME");
    const std::string exeFolder = ExecutableFolder();
    ASSERT_TRUE(exeFolder.ends_with("/"));
    EXPECT_TRUE(fs::exists(exeFolder + ExecutableBaseName()));
    EXPECT_EQ(ResolveProgramFolder({}), exeFolder);

    setenv("DROVIX2_HOME", Root().c_str(), 1);
    // Arguments other than --home are ignored, and the trailing slash is added.
    EXPECT_EQ(ResolveProgramFolder({"/RUNONCE"}), Root().string() + "/");
    EXPECT_EQ(ResolveProgramFolder({"--home", ProgramFolder().string()}), ProgramFolderText());
    EXPECT_EQ(ResolveProgramFolder({"--home=" + ProgramFolderText()}), ProgramFolderText());

    const auto saved = fs::current_path();
    fs::current_path(Root());
    // A relative --home is resolved against the current folder.
    EXPECT_EQ(ResolveProgramFolder({"--home", "prog"}), ProgramFolderText());
    fs::current_path(saved);

    const char* argv[] = {"Drovix2Srv", "--home", "/srv/drovix"};
    EXPECT_EQ(ResolveProgramFolder(3, argv), "/srv/drovix/");
}

TEST_F(ProgramFolderTest, HomeOptionRemovalAndRelativePaths) {
    // Both forms of the option are removed, together with the value that follows a separate
    // --home.
    EXPECT_EQ(WithoutHomeOption({"INSTALL", "--home", "/x", "--home=/y", "/SILENT"}),
              (std::vector<std::string>{"INSTALL", "/SILENT"}));
    EXPECT_EQ(InProgramFolder("/opt/d/", "in/a"), "/opt/d/in/a");
    EXPECT_EQ(InProgramFolder("/opt/d", "in"), "/opt/d/in");
    EXPECT_EQ(InProgramFolder("/opt/d/", "/abs"), "/abs");
    // A relative part is joined with one slash, an absolute part is kept, and an empty part stays
    // empty.
    EXPECT_EQ(InProgramFolder("/opt/d/", ""), "");
}

// An installed program must not keep its files beside itself in /usr/bin or /usr/sbin.
TEST_F(ProgramFolderTest, InstalledProgramsUseTheirOwnFolders) {
    const fs::path config = Root() / "config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (const std::string_view programs : kInstalledProgramFolders) {
        SCOPED_TRACE(std::string(programs));
        EXPECT_EQ(DefaultProgramFolder(programs, TInstalledHome::Service), kInstalledServiceHome);
        // Each installed folder gets the fixed service home, or, per user, a drovix2 folder under
        // XDG_CONFIG_HOME.
        EXPECT_EQ(DefaultProgramFolder(programs, TInstalledHome::PerUser),
                  config.string() + "/drovix2/");
    }
    struct stat info {};
    ASSERT_EQ(stat((config / "drovix2").c_str(), &info), 0) << "the per-user folder is made";
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // HOME when XDG_CONFIG_HOME is not an absolute path.
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", Root().c_str(), 1);
    EXPECT_EQ(DefaultProgramFolder(kInstalledProgramFolders[0], TInstalledHome::PerUser),
              Root().string() + "/.config/drovix2/");
    EXPECT_TRUE(fs::is_directory(Root() / ".config" / "drovix2"));
    // HOME is put back by hand, since TearDown clears only the other two variables.
    setenv("HOME", savedHome.c_str(), 1);

    // Any other folder, the build tree's included, stays the program folder.
    EXPECT_EQ(DefaultProgramFolder("/opt/drovix2", TInstalledHome::Service), "/opt/drovix2/");
    EXPECT_EQ(DefaultProgramFolder(ExecutableFolder(), TInstalledHome::PerUser), ExecutableFolder());
}
