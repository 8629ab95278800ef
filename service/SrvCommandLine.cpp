/*
 * Turns the service's arguments into one action, checks switches that cannot be combined, and
 * supplies the usage text. Arguments that only the service reads, "--home" and its value,
 * "/RUNONCE" and "/MEMLEAK", are accepted and dropped here. The first unknown argument ends
 * parsing with an Invalid result that carries its message.
 */
#include "service/SrvCommandLine.h"

#include <cctype>

#include "InstallDirs.h"

namespace {

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    // Cast to unsigned char first, because toupper with a negative char value is undefined.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The word of a "/WORD" or "-WORD" switch in upper case, else "".
std::string SwitchWord(const std::string& argument) {
    // Example: "-silent" and "/SILENT" both give "SILENT", "--install" gives "-INSTALL", which
    // matches nothing, and "/" or "-" alone gives "".
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return {};
    return UpperCase(std::string_view(argument).substr(1));
}

TSrvCommandLine Invalid(std::string error) {
    TSrvCommandLine result;
    result.Action = TSrvAction::Invalid;
    result.Error = std::move(error);
    return result;
}

}  // namespace

TSrvCommandLine ParseSrvCommandLine(const std::vector<std::string>& arguments) {
    TSrvCommandLine result;
    bool once = false, check = false, install = false, uninstall = false, help = false,
         version = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The folder is only checked to be present and skipped; it is not stored here.
        if (argument == "--home") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return Invalid("--home needs a folder");
            ++i;
        } else if (argument.rfind("--home=", 0) == 0) {
            // Seven characters is "--home=" with nothing after it.
            if (argument.size() == 7) return Invalid("--home needs a folder");
        } else if (argument == "--once") {
            once = true;
        } else if (argument == "--check") {
            check = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (const std::string upper = UpperCase(argument);
                   upper == "/RUNONCE" || upper == "/MEMLEAK") {
            // read by the service itself
        } else if (const std::string word = SwitchWord(argument); word == "INSTALL") {
            install = true;
        } else if (word == "UNINSTALL") {
            uninstall = true;
        } else if (word == "SILENT") {
            result.Silent = true;
        } else {
            return Invalid("unknown argument '" + argument + "'");
        }
    }
    // Help and then version win over every conflict below, though an unknown argument was already
    // rejected in the loop.
    if (help) return result.Action = TSrvAction::Help, result;
    if (version) return result.Action = TSrvAction::Version, result;
    if (install && uninstall) return Invalid("INSTALL and UNINSTALL cannot be combined");
    if ((install || uninstall) && once)
        return Invalid("--once cannot be combined with INSTALL or UNINSTALL");
    if (check && (once || install || uninstall))
        return Invalid("--check cannot be combined with --once, INSTALL or UNINSTALL");
    // --check returns before SILENT is checked, so it takes no action from install or uninstall.
    if (check) return result.Action = TSrvAction::Check, result;
    if (install) result.Action = TSrvAction::Install;
    else if (uninstall) result.Action = TSrvAction::Uninstall;
    else if (once) result.Action = TSrvAction::Once;
    else if (result.Silent) return Invalid("SILENT goes with INSTALL or UNINSTALL");
    return result;
}

// The home text drops the last character of kInstalledServiceHome.
std::string SrvUsageText() {
    return "Usage: Drovix2Srv [--home DIR] [/RUNONCE] [/MEMLEAK]\n"
           "       Drovix2Srv [--home DIR] --once\n"
           "       Drovix2Srv [--home DIR] --check\n"
           "       Drovix2Srv [--home DIR] /INSTALL | /UNINSTALL [/SILENT]\n"
           "       Drovix2Srv --help | --version\n"
           "\n"
           "Runs the moving rules of Drovix2Srv.ini in the program folder (--home, else\n"
           "DROVIX2_HOME, else the executable's folder; an installed copy uses\n" +
           std::string(kInstalledServiceHome.substr(0, kInstalledServiceHome.size() - 1)) +
           ") in the foreground until SIGTERM, SIGINT or SIGHUP;\n"
           "SIGUSR1 pauses the cycle, SIGUSR2 continues it.\n"
           "  --once       start every enabled rule once, wait until all have ended, exit\n"
           "  --check      read Drovix2Srv.ini without changing it and print one line per\n"
           "               problem (unknown key, bad number, missing folder, unreadable FTP\n"
           "               location or schedule); see Drovix2Srv.ini(5)\n"
           "  /INSTALL     write and enable the systemd unit Drovix2Service.service\n"
           "  /UNINSTALL   disable and remove that unit\n"
           "  /SILENT      no confirmation text for /INSTALL and /UNINSTALL\n"
           "  /RUNONCE     rules run in run-once mode (no stabilisation wait); keeps cycling\n"
           "  /MEMLEAK     ask for a report of unreleased memory at exit\n"
           "\n"
           "Exit status: 0 success (--once: every selected file delivered, or nothing to do;\n"
           "--check: no problem found); 1 failure (--once: a file failed or a rule's input\n"
           "folder is missing; the configuration file is unusable; another service holds\n"
           "the program folder; --check: problems found); 2 unusable command line.\n";
}
