// The rule toolkit's trace routine: one line per step to the trace sink when Debug is on.
#pragma once

#include <string_view>

// Sends "Drovix2 " + version + ": " + text to the trace sink when enabled is true.
// Any thread; never throws.
void Trace(bool enabled, std::string_view text) noexcept;
