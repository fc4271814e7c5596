/*
 * Cuts a file's tail through one open descriptor, so the checks, the lock and the cut all concern
 * the same file.
 */
#include "transfers/TrimFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int TrimFileTail(const std::string& path, uint64_t longerThan, uint64_t cut) {
    // O_NONBLOCK keeps the open from hanging on a FIFO; S_ISREG then turns such a file away.
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
    } else if (static_cast<uint64_t>(st.st_size) > longerThan &&
               ftruncate(fd, static_cast<off_t>(static_cast<uint64_t>(st.st_size) - cut)) != 0) {
        error = errno;
    }
    close(fd);
    return error;
}
