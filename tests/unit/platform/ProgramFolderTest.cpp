#include "platform/ProgramFolder.h"

#include <cstdlib>

#include "support/TestSupport.h"

class ProgramFolderTest : public TSandboxTest {
  protected:
    void TearDown() override {
        unsetenv("DROVIX2_HOME");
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
    EXPECT_EQ(ResolveProgramFolder({"/RUNONCE"}), Root().string() + "/");
    EXPECT_EQ(ResolveProgramFolder({"--home", ProgramFolder().string()}), ProgramFolderText());
    EXPECT_EQ(ResolveProgramFolder({"--home=" + ProgramFolderText()}), ProgramFolderText());

    const auto saved = fs::current_path();
    fs::current_path(Root());
    EXPECT_EQ(ResolveProgramFolder({"--home", "prog"}), ProgramFolderText());
    fs::current_path(saved);

    const char* argv[] = {"Drovix2Srv", "--home", "/srv/drovix"};
    EXPECT_EQ(ResolveProgramFolder(3, argv), "/srv/drovix/");
}

TEST_F(ProgramFolderTest, HomeOptionRemovalAndRelativePaths) {
    EXPECT_EQ(WithoutHomeOption({"INSTALL", "--home", "/x", "--home=/y", "/SILENT"}),
              (std::vector<std::string>{"INSTALL", "/SILENT"}));
    EXPECT_EQ(InProgramFolder("/opt/d/", "in/a"), "/opt/d/in/a");
    EXPECT_EQ(InProgramFolder("/opt/d", "in"), "/opt/d/in");
    EXPECT_EQ(InProgramFolder("/opt/d/", "/abs"), "/abs");
    EXPECT_EQ(InProgramFolder("/opt/d/", ""), "");
}
