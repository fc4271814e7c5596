#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int NiceOfPriority(int level) {
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -20};
    if (level < 0 || level > 6) level = 3;
    return kNice[level];
}

int CurrentThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

bool SetCurrentThreadPriority(int level) {
    // On Linux a thread id given to setpriority names that one thread.
    const auto tid = static_cast<id_t>(CurrentThreadId());
    return ::setpriority(PRIO_PROCESS, tid, NiceOfPriority(level)) == 0;
}

bool SetCurrentBackgroundPriority(int level) {
    if (level < 0 || level > 3) level = 0;
    sched_param param{};
    param.sched_priority = 0;
    if (level == 0 && pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return true;
    if (level != 0) pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    return SetCurrentThreadPriority(level);
}

}  // namespace platform
