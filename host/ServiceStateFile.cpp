/*
 * Reads and writes the service's two-line state file. Writing replaces the file atomically.
 * Reading parses the "pid=" and "state=" lines, then drops the record when the pid is missing or
 * its process is gone, so callers see a stale file as no file.
 */
#include "host/ServiceStateFile.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>

#include "platform/AtomicFile.h"

std::string ServiceStateFileName(std::string_view programFolder, std::string_view baseName) {
    std::string name(programFolder);
    if (!name.empty() && name.back() != '/') name += '/';
    name += baseName;
    name += ".state";
    return name;
}

bool WriteServiceState(std::string_view programFolder, std::string_view baseName,
                       const TServiceState& state, std::string* error) {
    // For example, pid 4242 paused gives "pid=4242\nstate=Paused\n".
    const std::string text =
        "pid=" + std::to_string(state.Pid) + "\nstate=" + state.State + "\n";
    return WriteFileAtomically(ServiceStateFileName(programFolder, baseName), text, 0644, error);
}

std::optional<TServiceState> ReadServiceState(std::string_view programFolder,
                                              std::string_view baseName) {
    std::string bytes;
    if (!ReadWholeFile(ServiceStateFileName(programFolder, baseName), bytes)) return std::nullopt;
    TServiceState state;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Tolerates CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("pid=")) {
            line.remove_prefix(4);
            int pid = 0;
            const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
            // A pid with trailing characters or out of int range is ignored and stays 0, which
            // yields no state; a later "pid=" line overrides an earlier one.
            if (ec == std::errc() && ptr == line.data() + line.size()) state.Pid = pid;
        } else if (line.starts_with("state=")) {
            state.State = line.substr(6);
        }
    }
    if (state.Pid <= 0) return std::nullopt;
    // A process we may not signal still runs (EPERM); only ESRCH means it is gone.
    if (kill(state.Pid, 0) != 0 && errno == ESRCH) return std::nullopt;
    return state;
}

void RemoveServiceState(std::string_view programFolder, std::string_view baseName) {
    // The result of remove is ignored, so a missing file is not an error.
    std::remove(ServiceStateFileName(programFolder, baseName).c_str());
}
