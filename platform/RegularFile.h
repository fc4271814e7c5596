#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A regular file opened for reading. Anything but a regular file is refused by its type before
// the open; the open never follows a final symbolic link and never waits, and the type is
// checked again on the open file, so a FIFO, a device or a socket named like a file (or put in
// its place meanwhile) is refused at once instead of stalling the reader.
class RegularFile {
  public:
    RegularFile() = default;
    ~RegularFile() { Close(); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // False, with errno set, when the path cannot be opened (ELOOP for a symbolic link) or is not
    // a regular file (EINVAL).
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The size when it was opened.
    uint64_t Size() const { return m_size; }
    // The open file's length now (it may have grown since the open); -1 (errno set) on an error.
    int64_t CurrentSize() const;
    // Reads at offset until length bytes are in or the file ends, so a short read of the kernel
    // never shifts what the caller sees. The bytes read, or -1 (errno set) on an error.
    ssize_t ReadAt(uint64_t offset, void* buffer, size_t length);

  private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

}  // namespace platform
