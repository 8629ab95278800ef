// The rule toolkit's trace routine: one line per step to the trace sink when Debug is on.
#pragma once

#include <string_view>
#include <type_traits>

// Sends "Drovix2 " + version + ": " + text to the trace sink when enabled is true.
// Any thread; never throws.
void Trace(bool enabled, std::string_view text) noexcept;

// The same for a text that costs something to build: makeText() runs only when enabled, e.g.
// Trace(debug, [&] { return prefix + "Create Mask: " + text; }).
template <class TMakeText>
    requires std::is_invocable_v<TMakeText&>
void Trace(bool enabled, TMakeText&& makeText) noexcept {
    if (!enabled) return;
    try {
        Trace(true, std::string_view(makeText()));
    } catch (...) {
    }
}
