#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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

// A writer's temporary file is named "." + target name + "." + kTemporaryRandomChars letters
// and digits (mkstemp's), beside the target.
constexpr size_t kTemporaryRandomChars = 6;
// True for a file name of that pattern.
bool IsTemporaryName(std::string_view name);
// Removes the regular files of this user in folder whose names have the pattern: temporaries
// of saves that were interrupted. Only safe while no other writer uses the folder. Returns the
// number removed.
size_t RemoveLeftoverTemporaries(const std::string& folder);

// Reads a whole file; false when it cannot be opened or read, or is larger than maxBytes.
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes);

}  // namespace platform
