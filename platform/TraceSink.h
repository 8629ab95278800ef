// Process-wide sink for trace lines (the debug-output channel) and the program's version text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Receives finished trace lines. Called from any thread; must not block for long.
class TTraceSink {
public:
    virtual ~TTraceSink() = default;
    virtual void WriteLine(std::string_view line) = 0;
};

// Replaces the sink (nullptr restores the default chosen from DROVIX2_TRACE). Thread-safe.
void SetTraceSink(std::shared_ptr<TTraceSink> sink);

// Identifier used by the default syslog sink (the program's base name).
void SetTraceIdentifier(std::string_view identifier);

// Writes one finished line to the current sink, control characters escaped
// (EscapeControls). Thread-safe, never throws.
void WriteTraceLine(std::string_view line) noexcept;

// "%d.%d.%d.%d" of the project version.
const std::string& VersionText();
