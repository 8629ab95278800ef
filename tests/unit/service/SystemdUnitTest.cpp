/*
 * Tests the systemd unit writer. SetUp uses two environment variables to point the unit folder and
 * the systemctl command into the sandbox, so install and uninstall write there and log each
 * systemctl call to calls.txt instead of touching the system. The tests check the generated unit
 * text and that the packaged unit, built from the same template, shares its hardening lines in the
 * same order. They also check the file mode and the systemctl call sequence of install and
 * uninstall, and that failures come back as readable error text.
 */
#include "service/SystemdUnit.h"

#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "InstallDirs.h"
#include "SystemdUnitTemplate.h"

#include "support/TestSupport.h"

namespace {

// Points the unit folder and systemctl at the sandbox; systemctl is a script that appends
// its arguments to a file.
class SystemdUnitTest : public TSandboxTest {
protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        unitFolder_ = Root() / "units";
        fs::create_directories(unitFolder_);
        calls_ = Root() / "calls.txt";
        // The script appends its arguments to calls.txt and exits non-zero when its first argument
        // is "fail" or its second is "fail.service", so a test can force a failing call.
        systemctl_ = MakeFileWithText(Root() / "systemctl",
                                      "#!/bin/sh\necho \"$*\" >> '" + calls_.string() +
                                          "'\n[ \"$1\" != fail ] && [ \"$2\" != fail.service ]\n");
        // The script must be executable by its owner to run as systemctl.
        fs::permissions(systemctl_, fs::perms::owner_all);
        setenv("DROVIX2_UNIT_DIR", unitFolder_.c_str(), 1);
        setenv("DROVIX2_SYSTEMCTL", systemctl_.c_str(), 1);
    }
    void TearDown() override {
        // Clears both variables so that they do not carry over into later tests.
        unsetenv("DROVIX2_UNIT_DIR");
        unsetenv("DROVIX2_SYSTEMCTL");
        TSandboxTest::TearDown();
    }
    fs::path unitFolder_, calls_, systemctl_;
};

TEST_F(SystemdUnitTest, UnitRunsTheExecutableWithItsHomeAsNotifyService) {
    // Both paths contain a space or a percent sign: the executable is quoted, the home loses its
    // trailing slash, and "%" is doubled, because systemd reads "%" as a specifier.
    const std::string text = SystemdUnitText("/opt/my drovix/Drovix2Srv", "/var/lib/50%/");
    EXPECT_NE(text.find("Description=Automate the Moving of Files\n"), std::string::npos);
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=\"/opt/my drovix/Drovix2Srv\" --home \"/var/lib/50%%\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("WantedBy=multi-user.target"), std::string::npos);
}

// Splits the text on newlines; a trailing newline adds no empty last entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Both units come from one template: the lines of neither mark are in both, in the same order,
// so the hardening that does not limit the file system is shared. The packaged unit adds its
// user, the file system limits and CAP_LEASE; the /INSTALL unit runs as root and keeps only the
// capabilities a file mover needs.
TEST_F(SystemdUnitTest, PackagedAndInstalledUnitsShareTheirHardening) {
    // Drops the last character of kInstalledServiceHome, because the unit text writes the home
    // without a trailing slash.
    const std::string home(kInstalledServiceHome.substr(0, kInstalledServiceHome.size() - 1));
    const std::string executable = std::string(kInstalledProgramFolders[1]) + "Drovix2Srv";
    const std::string plain = SystemdUnitText(executable, home);
    // The packaged unit comes from the build folder; an empty read stops the test early.
    const std::string packaged =
        ReadFile(fs::path(DROVIX2_BINARY_DIR) / "packaging" / "Drovix2Service.service");
    ASSERT_FALSE(packaged.empty());
    // No template placeholder may remain in either unit.
    for (const std::string& text : {plain, packaged})
        for (const char* placeholder : {"@PACKAGED@", "@INSTALLED@", "@DROVIX2_SRV@",
                                        "@DROVIX2_HOME@", "@DROVIX2_HOME_ACCESS@"})
            EXPECT_EQ(text.find(placeholder), std::string::npos)
                << placeholder << " left:\n" << text;

    std::vector<std::string> installedOnly;
    // Lines marked @INSTALLED@ exist only in the plain unit; substr(11) strips that 11-character
    // mark.
    for (const std::string& line : Lines(std::string(kSystemdUnitTemplate)))
        if (line.starts_with("@INSTALLED@")) installedOnly.push_back(line.substr(11));
    ASSERT_FALSE(installedOnly.empty());
    const auto packagedLines = Lines(packaged);
    const auto plainLines = Lines(plain);
    size_t next = 0;
    // Walks the plain unit's lines in order, skipping installed-only ones, and requires each one
    // to appear in the packaged unit after the previous match; next only moves forward, so a line
    // out of order fails.
    for (std::string line : plainLines) {
        if (HasLine(installedOnly, line)) continue;
        // The packaged ExecStart is unquoted, so the plain one is rebuilt without quotes for the
        // comparison.
        if (line.starts_with("ExecStart=")) line = "ExecStart=" + executable + " --home " + home;
        while (next < packagedLines.size() && packagedLines[next] != line) ++next;
        ASSERT_LT(next, packagedLines.size()) << "packaged unit lacks '" << line << "'";
        ++next;
    }

    // Hardening and restart lines that both units must contain.
    for (const char* line : {"NoNewPrivileges=yes", "SystemCallFilter=@system-service",
                             "ProtectKernelModules=yes", "RestrictSUIDSGID=yes",
                             "Restart=on-failure", "StartLimitBurst=5", "Alias=drovix2.service"}) {
        EXPECT_TRUE(HasLine(packagedLines, line)) << line;
        EXPECT_TRUE(HasLine(plainLines, line)) << line;
    }
    const std::string homeAccess =
        home == "/var/lib/drovix2" ? "StateDirectory=drovix2" : "ReadWritePaths=" + home;
    for (const std::string& line :
         {std::string("User=drovix2"), std::string("ProtectSystem=strict"),
          std::string("PrivateTmp=yes"), std::string("AmbientCapabilities=CAP_LEASE"),
          homeAccess}) {
        EXPECT_TRUE(HasLine(packagedLines, line)) << line;
        // The plain unit must not contain even the key of these packaged-only lines; the test
        // searches for a newline followed by the key and "=".
        EXPECT_EQ(plain.find("\n" + line.substr(0, line.find('=') + 1)), std::string::npos)
            << "an /INSTALL unit runs any copy anywhere: " << line;
    }
    const auto bounding = plain.find("\nCapabilityBoundingSet=");
    ASSERT_NE(bounding, std::string::npos);
    // Cuts out the whole CapabilityBoundingSet line, from just after its newline to just before
    // the next one.
    const std::string capabilities =
        plain.substr(bounding + 1, plain.find('\n', bounding + 1) - bounding - 1);
    for (const char* capability : {"CAP_DAC_OVERRIDE", "CAP_LEASE"})
        EXPECT_NE(capabilities.find(capability), std::string::npos) << capabilities;
    EXPECT_EQ(capabilities.find("CAP_SYS_ADMIN"), std::string::npos) << capabilities;
    EXPECT_TRUE(HasLine(packagedLines, "CapabilityBoundingSet=CAP_LEASE"));
}

TEST_F(SystemdUnitTest, InstallWritesUnitAndEnablesItUninstallUndoes) {
    std::string error;
    ASSERT_TRUE(InstallSystemdUnit("/opt/d/Drovix2Srv", "/opt/d/", error)) << error;
    const fs::path unit = unitFolder_ / "Drovix2Service.service";
    EXPECT_EQ(SystemdUnitFileName(), unit.string());
    EXPECT_EQ(ReadFile(unit), SystemdUnitText("/opt/d/Drovix2Srv", "/opt/d/"));
    struct stat info {};
    ASSERT_EQ(stat(unit.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Install reloads systemd and then enables the unit; uninstall below disables it and then
    // reloads.
    EXPECT_EQ(ReadFile(calls_), "daemon-reload\nenable Drovix2Service.service\n");

    ASSERT_TRUE(UninstallSystemdUnit(error)) << error;
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_EQ(ReadFile(calls_),
              "daemon-reload\nenable Drovix2Service.service\n"
              "disable Drovix2Service.service\ndaemon-reload\n");

    // A second uninstall, with the unit file already gone, fails with "not installed".
    EXPECT_FALSE(UninstallSystemdUnit(error));
    EXPECT_NE(error.find("not installed"), std::string::npos) << error;
}

TEST_F(SystemdUnitTest, FailuresComeBackAsReadableErrors) {
    std::string error;
    // A unit folder that does not exist makes the write fail.
    setenv("DROVIX2_UNIT_DIR", (Root() / "missing" / "folder").c_str(), 1);
    EXPECT_FALSE(InstallSystemdUnit("/opt/d/Drovix2Srv", "/opt/d/", error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;

    setenv("DROVIX2_UNIT_DIR", unitFolder_.c_str(), 1);
    // A systemctl path with no file behind it cannot be run at all.
    setenv("DROVIX2_SYSTEMCTL", (Root() / "no-such-systemctl").c_str(), 1);
    EXPECT_FALSE(InstallSystemdUnit("/opt/d/Drovix2Srv", "/opt/d/", error));
    EXPECT_NE(error.find("cannot run"), std::string::npos) << error;

    // /bin/false exits with status 1, and the error text reports that status.
    setenv("DROVIX2_SYSTEMCTL", "/bin/false", 1);
    EXPECT_FALSE(InstallSystemdUnit("/opt/d/Drovix2Srv", "/opt/d/", error));
    EXPECT_NE(error.find("failed (exit status 1)"), std::string::npos) << error;
}

}  // namespace
