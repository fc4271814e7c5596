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

// The whole file through a writer: the target holds either its old bytes or all of these.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// A writer's temporary file is named "." + target name + "." + kTemporaryRandomChars letters
// and digits (mkstemp's), beside the target.
constexpr size_t kTemporaryRandomChars = 6;
// True for a file name of that pattern.
bool IsTemporaryName(std::string_view name);
// Removes the regular files of this user in folder whose names have the pattern: temporaries
// of saves that were interrupted. Only safe while no other writer uses the folder. Returns the
// number removed.
size_t RemoveLeftoverTemporaries(const std::string& folder);

// The size cap of the client's own data files (settings.dat, colors.dat): a bigger one is taken
// as damaged.
inline constexpr size_t kMaxDataFileBytes = 16 * 1024 * 1024;

// Reads a whole regular file of at most maxBytes; every data and import file is read through
// here. The open never follows a final symbolic link and never waits (a FIFO or a device named
// like a data file cannot stall the caller), and the type is checked on the open file. False,
// with out empty and errno set, when the file cannot be opened (ENOENT when it is missing,
// ELOOP for a symbolic link), is not a regular file (EINVAL), is larger than maxBytes (EFBIG,
// also when it grows while being read) or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes);

// Where a data file that failed to load is kept: the file's own name with this ending.
inline constexpr const char kDamagedFileSuffix[] = ".bad";

// Renames path to path + kDamagedFileSuffix, replacing an older one, so that the next save
// cannot overwrite what failed to load. True when it was renamed or there is nothing at path.
bool SetAsideDamagedFile(const std::string& path);

}  // namespace platform
