/*
 * Sets the calling thread's nice value and scheduling class, and tells whether a lowered priority
 * could be raised again. Both setters take their nice value from one table, indexed by level. The
 * background setter goes through the plain one unless the idle class was granted.
 */
#include "platform/ThreadPriority.h"

#include <linux/capability.h>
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
    // A level out of range falls to idle here, not to normal as in NiceOfPriority.
    if (level < 0 || level > 3) level = 0;
    sched_param param{};
    param.sched_priority = 0;
    if (level == 0 && pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return true;
    // The nice value is set even when leaving the idle class was refused, but the result is then
    // false.
    const bool policy =
        level == 0 || pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) == 0;
    return SetCurrentThreadPriority(level) && policy;
}

bool MayRaiseThreadPriority() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, caps) == 0 &&
        (caps[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0)
        return true;
    // The lowest nice value allowed is 20 - the limit.
    rlimit limit{};
    // A limit of 20 allows nice 20 - 20 = 0, the normal level; 15 would stop at 5.
    return ::getrlimit(RLIMIT_NICE, &limit) == 0 &&
           (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20);
}

}  // namespace platform
