// Running the calling thread at a rule's priority (nice values; idle is SCHED_IDLE).
#pragma once

#include <string>

// Applies ThreadPriorty index 0..6 ("tpIdle" .. "tpTimeCritical") to the calling thread only.
// Normal changes nothing. False with a reason in error when the system refused (raising the
// priority needs CAP_SYS_NICE).
[[nodiscard]] bool ApplyThreadPriority(int priorityIndex, std::string& error);
