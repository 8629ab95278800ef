/*
 * Builds a prefixed trace line and hands it to the sink, swallowing any exception.
 */
#include "toolkit/Trace.h"

#include <string>

#include "platform/TraceSink.h"

void Trace(bool enabled, std::string_view text) noexcept {
    if (!enabled) return;
    try {
        std::string line = "Drovix2 ";
        line += VersionText();
        line += ": ";
        line += text;
        WriteTraceLine(line);
    } catch (...) {
    }
}
