#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Writes a file so that the old one is never lost: the bytes go to a temporary file in the
// same folder (mode 0600), which Commit flushes and renames over the target. A writer that
// is destroyed or aborted before Commit leaves the target as it was.
class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // False on any error; the writer then fails its Commit as well.
    bool Write(const void* data, size_t count);
    // Flushes, renames over the target and flushes the folder. False leaves the target untouched.
    bool Commit();
    void Abort();

    const std::string& Path() const { return m_path; }

  private:
    int m_fd = -1;
    bool m_failed = false;
    std::string m_path;
    std::string m_tempPath;
};

// Reads a whole file; false when it cannot be opened or read, or is larger than maxBytes.
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes);

}  // namespace platform
