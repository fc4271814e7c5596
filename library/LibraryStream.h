#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "core/ScrambledFile.h"

// The byte stream the library tree is written into and read from. Over lib4.dat it goes
// through the scrambled container (check constant kCheckLibrary); for tests and fuzzing the
// same element code runs over plain bytes in memory. One load or one save per stream.
//
// Read answers 0, or HANDLED with *length the count read when fewer bytes than asked were
// there (the end of the data, or an error: then 0 bytes). Write answers 0, or E_FAIL once the
// container failed; nothing more is written after that.
class CLibraryStream final : public IReadStream, public IWriteStream {
  public:
    CLibraryStream();
    ~CLibraryStream();
    CLibraryStream(const CLibraryStream&) = delete;
    CLibraryStream& operator=(const CLibraryStream&) = delete;

    // lib4.dat: a reader takes the whole file in and checks its header at once (false when the
    // file cannot be opened, errno ENOENT when it is missing, EILSEQ when it is no library
    // file); a writer writes beside the old file, which Close replaces.
    bool OpenRead(const std::string& path);
    bool OpenWrite(const std::string& path);
    // Plain bytes: a reader over bytes (which must outlive the stream), a writer into *sink.
    void OpenMemoryRead(std::string_view bytes);
    void OpenMemoryWrite(std::string* sink);
    // A writer puts the new file in place of the old one; false (the old file stays) when
    // anything failed. A reader just closes.
    bool Close();
    // A writer drops what was written; the old file stays.
    void Abort();
    bool Failed() const { return m_failed; }

    // The count reaching 0 releases nothing: the stream lives on the caller's stack.
    int32_t AddRef() override { return ++m_count; }
    int32_t Release() override { return --m_count; }
    ItemResult QueryInterface(const InterfaceId& id, void** out) override;
    ItemResult Read(void* buffer, uint32_t* length) override;
    ItemResult Write(const void* buffer, uint32_t length) override;

    IReadStream* Reader() { return this; }
    IWriteStream* Writer() { return this; }

    // The largest lib4.dat read in (a damaged or foreign file beyond it is refused).
    static constexpr size_t kMaxFileBytes = 512u * 1024 * 1024;

  private:
    enum class Mode : uint8_t { kNone, kFileRead, kFileWrite, kMemoryRead, kMemoryWrite };
    Mode m_mode = Mode::kNone;
    CScrambledFile m_file;
    std::string_view m_bytes;
    size_t m_pos = 0;
    std::string* m_sink = nullptr;
    bool m_failed = false;
    int32_t m_count = 0;
};

// The primitives of the element grammar: little-endian integers, a string as a u16 length and
// its bytes. Reads answer 0, HANDLED on a short read (the data ended), E_FAIL for a string
// longer than its maximum; writes answer the stream's result.
namespace libstream {

inline constexpr size_t kNoMaximum = 0xFFFF;

ItemResult ReadBytes(IReadStream* in, void* buffer, uint32_t count);
ItemResult ReadU8(IReadStream* in, uint8_t* out);
ItemResult ReadU32(IReadStream* in, uint32_t* out);
ItemResult ReadU64(IReadStream* in, uint64_t* out);
ItemResult ReadString(IReadStream* in, std::string* out, size_t maximum = kNoMaximum);

ItemResult WriteBytes(IWriteStream* out, std::string_view bytes);
ItemResult WriteU8(IWriteStream* out, uint8_t v);
ItemResult WriteU32(IWriteStream* out, uint32_t v);
ItemResult WriteU64(IWriteStream* out, uint64_t v);
// The low 16 bits of the length, then that many bytes.
ItemResult WriteString(IWriteStream* out, std::string_view text);
// The same into a buffer, for an element written in one piece.
void AppendString(std::string& buffer, std::string_view text);

}  // namespace libstream
