// Where the program keeps its files (ini, logs, datasets, RTLog/) and its base name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folder of the running executable, ending in "/".
std::string ExecutableFolder();
// The executable's file name without a trailing ".exe" (e.g. "Drovix2Srv").
std::string ExecutableBaseName();

// Where an installed program (one running from the folder the build installs programs to, such
// as /usr/bin) keeps its files when neither --home nor DROVIX2_HOME names a folder: a system
// folder is no place for settings and logs.
enum class TInstalledHome {
    PerUser,  // $XDG_CONFIG_HOME/drovix2/ (else ~/.config/drovix2/), made with mode 0700
    Service,  // the packaged service's state folder (/var/lib/drovix2/), never made here
};

// The program folder: the value of "--home DIR" or "--home=DIR" in args (the arguments after
// the program name), else the environment variable DROVIX2_HOME, else the executable's folder,
// or the installed program's folder (above). Always absolute and ending in "/".
std::string ResolveProgramFolder(const std::vector<std::string>& args,
                                 TInstalledHome installed = TInstalledHome::PerUser);
std::string ResolveProgramFolder(int argc, const char* const* argv);

// The folder without --home and DROVIX2_HOME for an executable in executableFolder: that folder,
// unless it is one the build installs programs to.
std::string DefaultProgramFolder(std::string_view executableFolder, TInstalledHome installed);

// The arguments without any "--home" option (for hosts that parse the rest themselves).
std::vector<std::string> WithoutHomeOption(const std::vector<std::string>& args);

// A configured path taken relative to the program folder: absolute paths and empty texts are
// returned unchanged, others get the program folder in front.
std::string InProgramFolder(std::string_view programFolder, std::string_view path);
