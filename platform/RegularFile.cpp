#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool RegularFile::Open(const std::string& path) {
    Close();
    // Skipped by type before any open (opening a device can have effects of its own); the open
    // flags and the check on the open file guard against a swap in between.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return false;
    if (!S_ISREG(named.st_mode)) {
        errno = S_ISLNK(named.st_mode) ? ELOOP : EINVAL;
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    const int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return false;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

void RegularFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

int64_t RegularFile::CurrentSize() const {
    struct stat st {};
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (::fstat(m_fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

ssize_t RegularFile::ReadAt(uint64_t offset, void* buffer, size_t length) {
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + got, length - got,
                            static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace platform
