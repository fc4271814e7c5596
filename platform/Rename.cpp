#include "platform/Rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {
namespace {

int RenameAt2NoReplace(const char* from, const char* to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#elif defined(SYS_renameat2)
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (RenameAt2NoReplace(from.c_str(), to.c_str()) == 0) return true;
    // EINVAL: the filesystem takes no flags; ENOSYS: the kernel predates the call.
    if (errno != EINVAL && errno != ENOSYS) return false;
    return RenameByLink(from, to);
}

bool RenameByLink(const std::string& from, const std::string& to) {
    // No AT_SYMLINK_FOLLOW: a symbolic link moves as itself, as with rename.
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return false;
    if (unlink(from.c_str()) == 0) return true;
    const int error = errno;
    unlink(to.c_str());
    errno = error;
    return false;
}

}  // namespace platform
