// The service's event log: status lines to syslog/journald under the service's name.
#pragma once

#include <string_view>

// Sends one info-priority line (daemon facility) with the identifier "Drovix2Service" to the
// local syslog socket: DROVIX2_SYSLOG_SOCKET when set, else /dev/log. Independent of the
// trace's own syslog identity. A missing syslog daemon loses the line silently. Any thread.
void WriteEventLog(std::string_view text) noexcept;
