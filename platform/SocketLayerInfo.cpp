/*
 * Gathers the kernel's name and release, the descriptor limit and the C library's version into one
 * record; when the limit can't be read, maxSockets keeps its default of 0.
 */
#include "platform/SocketLayerInfo.h"

#include <gnu/libc-version.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <climits>

namespace platform {

SocketLayerInfo ReadSocketLayerInfo() {
    SocketLayerInfo info;
    info.implementation = "IPv4 sockets on epoll";
    utsname names{};
    if (uname(&names) == 0) {
        info.systemStatus = std::string(names.sysname) + " " + names.release;
    } else {
        info.systemStatus = "unknown";
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // The soft limit can exceed an int, so 1024 stays 1024 but unlimited becomes INT_MAX.
        info.maxSockets = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX
                              ? INT_MAX
                              : static_cast<int>(limit.rlim_cur);
    }
    info.vendor = std::string("GNU C Library ") + gnu_get_libc_version();
    return info;
}

}  // namespace platform
