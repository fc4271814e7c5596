#pragma once
// A regular file opened for reading and writing at offsets: the incomplete files of downloads.
// Only regular files are opened (a FIFO, a device, a socket or a symbolic link in its place is
// refused), new files are made exclusively (mode 0644), and nothing is ever truncated on
// opening. Errors leave errno-style numbers; FileErrorCause turns them into the cause numbers
// the status texts show.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Cause numbers of file errors: ENOENT 2, ENOTDIR and ENAMETOOLONG 3, EMFILE 4, EACCES, EPERM
// and EROFS 5, EBADF 6, EIO 10, ENOSPC 13, anything else 1.
int FileErrorCause(int error);
// The system's message for the error (strerror_r), never empty.
std::string ErrorMessage(int error);

class DataFile {
  public:
    DataFile() = default;
    ~DataFile() { Close(); }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Opens an existing regular file (O_RDWR|O_CLOEXEC|O_NOFOLLOW); with create, a missing one
    // is made (O_CREAT|O_EXCL, 0644; lost races fall back to opening). False with Error() set.
    bool Open(const std::string& path, bool create);
    // Errors while closing are reported but the handle is gone either way.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The current length, or -1 with Error() set. Kept from the open on through this object's
    // own writes and cuts, so asking costs no system call; a change made to the file by someone
    // else shows after Reread.
    int64_t Length();
    // The length the file has on disk now (and from then on in Length), or -1 with Error() set.
    int64_t Reread();
    // Reads until length bytes are in or the file ends; the bytes read, -1 on an error.
    ssize_t ReadAt(uint64_t offset, void* buffer, size_t length);
    // Writes all bytes or fails.
    bool WriteAt(uint64_t offset, const void* data, size_t length);
    bool Truncate(uint64_t length);
    // errno of the last failed call.
    int Error() const { return m_error; }

  private:
    int m_fd = -1;
    int m_error = 0;
    uint64_t m_length = 0;
};

// Length of the regular file at path, -1 (errno set) when it is missing or not a regular file.
int64_t RegularFileLength(const std::string& path);

}  // namespace platform
