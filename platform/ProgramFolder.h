// Where the program keeps its files (ini, logs, datasets, RTLog/) and its base name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folder of the running executable, ending in "/".
std::string ExecutableFolder();
// The executable's file name without a trailing ".exe" (e.g. "Drovix2Srv").
std::string ExecutableBaseName();

// The program folder: the value of "--home DIR" or "--home=DIR" in args (the arguments after
// the program name), else the environment variable DROVIX2_HOME, else the executable's folder.
// Always absolute and ending in "/".
std::string ResolveProgramFolder(const std::vector<std::string>& args);
std::string ResolveProgramFolder(int argc, const char* const* argv);
// The arguments without any "--home" option (for hosts that parse the rest themselves).
std::vector<std::string> WithoutHomeOption(const std::vector<std::string>& args);

// A configured path taken relative to the program folder: absolute paths and empty texts are
// returned unchanged, others get the program folder in front.
std::string InProgramFolder(std::string_view programFolder, std::string_view path);
