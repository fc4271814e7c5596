#include "platform/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/RegularFile.h"

namespace platform {

int FileErrorCause(int error) {
    switch (error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
            return 3;
        case EMFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
            return 5;
        case EBADF:
            return 6;
        case EIO:
            return 10;
        case ENOSPC:
            return 13;
        default:
            return 1;
    }
}

namespace {

// strerror_r comes in two forms depending on the feature macros: the GNU one returns the text
// (which may or may not be in the buffer), the XSI one fills the buffer and returns 0.
[[maybe_unused]] const char* StrerrorResult(const char* result, const char*) {
    return result;
}
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}

// Offsets beyond off_t cannot be addressed; refusing them keeps offset + length from wrapping.
bool OffsetFits(uint64_t offset, size_t length) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    return offset <= kMax && length <= kMax - offset;
}

}  // namespace

std::string ErrorMessage(int error) {
    char buffer[256];
    buffer[0] = '\0';
    const char* text = StrerrorResult(::strerror_r(error, buffer, sizeof buffer), buffer);
    if (text && *text) return text;
    return "Unknown error " + std::to_string(error);
}

bool DataFile::Open(const std::string& path, bool create) {
    Close();
    m_error = 0;
    // A non-regular file is refused by its type before any open (opening a device can have
    // effects of its own); O_NOFOLLOW, O_NONBLOCK and the check on the open file guard against a
    // swap in between, so a FIFO put in its place cannot stall the caller.
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = -1;
    if (RegularFileLength(path) >= 0) {
        fd = ::open(path.c_str(), kFlags);
    } else if (errno == ENOENT && create) {
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        // Someone made it meanwhile: open what is there, with the same checks.
        if (fd < 0 && errno == EEXIST && RegularFileLength(path) >= 0)
            fd = ::open(path.c_str(), kFlags);
    }
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    struct stat st {};
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) err = errno;
    }
    if (err != 0) {
        ::close(fd);
        m_error = err;
        return false;
    }
    m_fd = fd;
    m_length = static_cast<uint64_t>(st.st_size);
    return true;
}

bool DataFile::Close() {
    if (m_fd < 0) return true;
    // The descriptor is released even when close reports an error; retrying could close a
    // descriptor another thread got meanwhile.
    const int result = ::close(m_fd);
    m_fd = -1;
    if (result != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

int64_t DataFile::Length() {
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    return static_cast<int64_t>(m_length);
}

int64_t DataFile::Reread() {
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = errno;
        return -1;
    }
    m_length = static_cast<uint64_t>(st.st_size);
    return static_cast<int64_t>(m_length);
}

ssize_t DataFile::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    if (!OffsetFits(offset, length)) {
        m_error = EOVERFLOW;
        return -1;
    }
    const ssize_t got = ReadFullAt(m_fd, offset, buffer, length);
    if (got < 0) m_error = errno;
    return got;
}

bool DataFile::WriteAt(uint64_t offset, const void* data, size_t length) {
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (!OffsetFits(offset, length)) {
        m_error = EFBIG;
        return false;
    }
    size_t put = 0;
    while (put < length) {
        const ssize_t n = ::pwrite(m_fd, static_cast<const char*>(data) + put, length - put,
                                   static_cast<off_t>(offset + put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error would loop for ever; call it full.
            m_error = n < 0 ? errno : ENOSPC;
            if (put > 0) m_length = std::max<uint64_t>(m_length, offset + put);
            return false;
        }
        put += static_cast<size_t>(n);
    }
    m_length = std::max<uint64_t>(m_length, offset + length);
    return true;
}

bool DataFile::Truncate(uint64_t length) {
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (!OffsetFits(length, 0)) {
        m_error = EFBIG;
        return false;
    }
    while (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        if (errno == EINTR) continue;
        m_error = errno;
        return false;
    }
    m_length = length;
    return true;
}

int64_t RegularFileLength(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        // The errors an open of this kind of file would give; a FIFO, device or socket is EINVAL.
        errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

}  // namespace platform
