#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"

// Check constants, one per kind of scrambled file. A file is only read back with the
// constant it was written with.
constexpr uint32_t kCheckSettings = 0x2D6B1F43;       // settings.dat
constexpr uint32_t kCheckContacts = 0x4E1A7C29;       // contacts.dat
constexpr uint32_t kCheckIgnore = 0x61C3D58E;         // ignore.dat
constexpr uint32_t kCheckLibrary = 0x1B9F04A7;        // lib4.dat
constexpr uint32_t kCheckOpenNapConfig = 0x38E2B6D1;  // opennapconfig.dat
constexpr uint32_t kCheckAgreement = 0x5C07A93F;      // the stored agreement text

// Thrown by CScrambledFile on open, read and write errors. Callers treat any of them as the
// end of the data.
class CFileException : public std::runtime_error {
  public:
    enum class Cause { kGeneric, kFileNotFound, kAccessDenied, kDiskFull, kHardIO };

    CFileException(Cause cause, int osError, const std::string& path);

    Cause GetCause() const { return m_cause; }
    // errno of the failing call, or -1 (a bad header, a call in the wrong mode).
    int GetOsError() const { return m_osError; }
    const std::string& GetPath() const { return m_path; }

    static CFileException FromErrno(int err, const std::string& path);

  private:
    Cause m_cause;
    int m_osError;
    std::string m_path;
};

// A data file whose bytes are scrambled with a rolling 16-byte key that starts from a random
// 16-byte header; the header's fourth word ties the file to its check constant. Sequential
// only: written from start to end in one go, read from start to end in one go.
//
// Writing never touches the old file until Close: the bytes go to a temporary file that Close
// flushes and renames over the target. A writer destroyed without a successful Close (an
// exception, an early return) leaves the old file as it was, so every data file of the client
// saves through here.
class CScrambledFile final {
  public:
    enum OpenFlags : unsigned {
        kRead = 0x1,
        kWrite = 0x2,
        kCreate = 0x4,  // with kWrite: the file need not exist yet
    };

    CScrambledFile();
    // Opens at once; throws CFileException when the file cannot be opened.
    CScrambledFile(unsigned flags, const std::string& path, uint32_t check);
    ~CScrambledFile();
    CScrambledFile(const CScrambledFile&) = delete;
    CScrambledFile& operator=(const CScrambledFile&) = delete;

    // Keeps the check constant and opens the file; false when it cannot be opened. Exactly one
    // of kRead and kWrite. A reader takes in the whole file at once through
    // platform::ReadWholeFile, so only a regular file of at most maxReadBytes opens (a FIFO, a
    // symbolic link or an oversized file is refused like a missing one, errno telling which).
    bool Open(uint32_t check, const std::string& path, unsigned flags,
              size_t maxReadBytes = platform::kMaxDataFileBytes);
    bool IsOpen() const { return m_reading || m_writer.IsOpen(); }

    // The first call tests the header and throws CFileException (generic, error -1) when it is
    // short or does not match the check constant, before any payload byte is returned. Returns
    // fewer than count bytes only at the end of the file.
    size_t Read(void* buffer, size_t count);
    // The first call writes a new header. The caller's bytes are left unchanged.
    void Write(const void* buffer, size_t count);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

    // Reader: closes. Writer: flushes and puts the new file in place of the old one; throws
    // CFileException when that fails (the old file then stays). Closed afterwards either way.
    void Close();
    // Closes without committing what was written.
    void Abort();

    // Unscrambles a whole file image held in memory (a resource compiled into the program);
    // false, and out left empty, when the image is shorter than the header or its check word
    // does not match.
    static bool UnscrambleImage(std::string_view image, uint32_t check, std::string& out);

  private:
    void CheckHeader();
    void WriteHeader();
    size_t ReadRaw(uint8_t* out, size_t count);
    void FlushWrites();
    [[noreturn]] void ThrowGeneric() const;

    uint8_t m_key[16] = {};
    uint32_t m_counter = 0;  // payload bytes done since the header
    uint32_t m_check = 0;
    bool m_headerDone = false;
    bool m_badHeader = false;

    std::string m_path;
    // Reader: the file as read at Open, still scrambled.
    bool m_reading = false;
    std::string m_image;
    size_t m_imagePos = 0;
    platform::AtomicFileWriter m_writer;

    // Writes go through one block buffer so that small calls stay cheap.
    std::unique_ptr<uint8_t[]> m_buf;
    size_t m_bufEnd = 0;
};
