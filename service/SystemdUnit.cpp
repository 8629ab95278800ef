#include "service/SystemdUnit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "SystemdUnitTemplate.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProgram.h"

namespace {

// Quotes one ExecStart argument for systemd: double quotes, backslash escapes, "%" doubled
// so that no specifier expands inside a path.
std::string QuoteForUnit(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// One line of the template with the placeholders filled in a single pass, so a value that
// holds a placeholder's text stays as it is.
std::string FillLine(std::string_view line, std::string_view executable, std::string_view home) {
    constexpr std::string_view kExecutable = "@DROVIX2_SRV@", kHome = "@DROVIX2_HOME@";
    std::string filled;
    while (!line.empty()) {
        if (line.starts_with(kExecutable)) {
            filled += QuoteForUnit(executable);
            line.remove_prefix(kExecutable.size());
        } else if (line.starts_with(kHome)) {
            filled += QuoteForUnit(home);
            line.remove_prefix(kHome.size());
        } else {
            filled += line.front();
            line.remove_prefix(1);
        }
    }
    return filled;
}

// Runs systemctl with the arguments (no shell, its output where ours goes); false with a
// reason when it fails.
bool RunSystemctl(const std::vector<std::string>& arguments, std::string& error) {
    std::string program;
    if (!SystemctlProgram(program)) return true;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const int status = RunProgram(words, nullptr, error);
    if (status == 0) return true;
    if (status > 0)
        error = CommandText(words) + " failed (exit status " + std::to_string(status) + ")";
    return false;
}

}  // namespace

std::string SystemdUnitFolder() {
    const char* folder = std::getenv("DROVIX2_UNIT_DIR");
    std::string result = folder != nullptr && *folder != '\0' ? folder : "/etc/systemd/system";
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string SystemdUnitFileName() {
    return SystemdUnitFolder() + "/" + std::string(kServiceName) + ".service";
}

std::string SystemdUnitText(std::string_view executable, std::string_view programFolder) {
    std::string home(programFolder);
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // The packaged unit's own lines (its user, the file system limits) do not fit an arbitrary
    // copy run as root; that copy has lines of its own.
    constexpr std::string_view kPackagedOnly = "@PACKAGED@", kInstalledOnly = "@INSTALLED@";
    std::string text;
    std::string_view rest = kSystemdUnitTemplate;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line =
            rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        if (line.starts_with(kInstalledOnly))
            text += FillLine(line.substr(kInstalledOnly.size()), executable, home);
        else if (!line.starts_with(kPackagedOnly))
            text += FillLine(line, executable, home);
    }
    return text;
}

bool InstallSystemdUnit(std::string_view executable, std::string_view programFolder,
                        std::string& error) {
    const std::string unitFile = SystemdUnitFileName();
    if (const TResult<> written =
            WriteWholeFile(unitFile, SystemdUnitText(executable, programFolder), 0644);
        !written) {
        error = "cannot write " + unitFile + ": " + written.Error().Message;
        return false;
    }
    return RunSystemctl({"daemon-reload"}, error) &&
           RunSystemctl({"enable", std::string(kServiceName) + ".service"}, error);
}

bool UninstallSystemdUnit(std::string& error) {
    const std::string unitFile = SystemdUnitFileName();
    std::error_code ec;
    if (!std::filesystem::exists(unitFile, ec)) {
        error = "the service is not installed (" + unitFile + " does not exist)";
        return false;
    }
    if (!RunSystemctl({"disable", std::string(kServiceName) + ".service"}, error)) return false;
    if (!std::filesystem::remove(unitFile, ec) && ec) {
        error = "cannot remove " + unitFile + ": " + ec.message();
        return false;
    }
    return RunSystemctl({"daemon-reload"}, error);
}
