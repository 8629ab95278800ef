#include "engine/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Nice values of the indexes 1..6 (0 is SCHED_IDLE); normal leaves the thread as created.
constexpr std::array<int, 7> kNiceValues{19, 10, 5, 0, -5, -10, -20};

}  // namespace

bool ApplyThreadPriority(int priorityIndex, std::string& error) {
    if (priorityIndex < 0 || priorityIndex > 6 || priorityIndex == 3)
        return true;
    if (priorityIndex == 0) {
        sched_param param{};
        param.sched_priority = 0;
        const int result = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        if (result == 0)
            return true;
        error = std::strerror(result);
        return false;
    }
    // On Linux the nice value belongs to the thread (its kernel task id).
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, tid, kNiceValues[priorityIndex]) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}
