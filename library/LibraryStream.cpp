/*
 * Carries the library's bytes between the element code and either a scrambled file or plain
 * memory. An Open call chooses the mode, Read and Write branch on it, and Close or Abort ends the
 * run. A failure flag ties them together: once an error sets it, later transfers move no data, and
 * Close refuses to put a half-written file in place. The libstream functions stand on the two
 * stream interfaces alone and build integers and strings out of whole-block reads and single
 * writes.
 */
#include "library/LibraryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/PartWalk.h"

CLibraryStream::CLibraryStream() = default;
CLibraryStream::~CLibraryStream() = default;

bool CLibraryStream::OpenRead(const std::string& path) {
    // The mode is set as the last step, so on a fresh stream a failed open leaves it at kNone and
    // a later Read fails instead of touching the file.
    m_failed = false;
    if (!m_file.Open(kCheckLibrary, path, CScrambledFile::kRead, kMaxFileBytes)) return false;
    try {
        m_file.Read(nullptr, 0);  // the header, before any element is read
    } catch (const CFileException&) {
        m_file.Abort();
        errno = EILSEQ;  // there, but no library file
        return false;
    }
    m_mode = Mode::kFileRead;
    return true;
}

bool CLibraryStream::OpenWrite(const std::string& path) {
    m_failed = false;
    if (!m_file.Open(kCheckLibrary, path, CScrambledFile::kWrite | CScrambledFile::kCreate))
        return false;
    m_mode = Mode::kFileWrite;
    return true;
}

void CLibraryStream::OpenMemoryRead(std::string_view bytes) {
    m_mode = Mode::kMemoryRead;
    m_bytes = bytes;
    m_pos = 0;
    m_failed = false;
}

void CLibraryStream::OpenMemoryWrite(std::string* sink) {
    m_mode = Mode::kMemoryWrite;
    m_sink = sink;
    m_failed = false;
}

bool CLibraryStream::Close() {
    // The mode is cleared first, so a Read or Write after Close finds no open source and fails.
    const Mode mode = m_mode;
    m_mode = Mode::kNone;
    // Readers and memory writers have no file to replace, so dropping the container is enough.
    // Reaching the end of the data does not count as a failure here.
    if (mode != Mode::kFileWrite) {
        m_file.Abort();
        return !m_failed;
    }
    if (m_failed) {
        m_file.Abort();
        return false;
    }
    try {
        m_file.Close();
    } catch (const CFileException&) {
        m_failed = true;
    }
    return !m_failed;
}

void CLibraryStream::Abort() {
    m_mode = Mode::kNone;
    // Marking the stream failed makes a Close that follows answer false.
    m_failed = true;
    m_file.Abort();
}

ItemResult CLibraryStream::QueryInterface(const InterfaceId& id, void** out) {
    ItemResult r = AnswerInterfaces<IReadStream, IWriteStream>(this, id, out);
    if (r < 0) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A reference is counted only when an interface was handed out, so the caller's Release calls
    // balance.
    AddRef();
    return S_OK;
}

ItemResult CLibraryStream::Read(void* buffer, uint32_t* length) {
    // *length is the request on entry and the result on return, so the request is kept for the
    // comparison at the end.
    const uint32_t wanted = *length;
    size_t got = 0;
    if (m_failed) {
        got = 0;
    } else if (m_mode == Mode::kMemoryRead) {
        // m_pos cannot pass the size, since it grows only by what was available, so the
        // subtraction cannot wrap. With 10 bytes, position 8 and 4 wanted, got is 2 and the answer
        // is HANDLED.
        got = std::min<size_t>(wanted, m_bytes.size() - m_pos);
        if (got > 0) std::memcpy(buffer, m_bytes.data() + m_pos, got);
        m_pos += got;
    } else if (m_mode == Mode::kFileRead) {
        try {
            got = m_file.Read(buffer, wanted);
        } catch (const CFileException&) {
            m_failed = true;
            got = 0;
        }
    } else {
        // Reading in a writing mode or before an open is an error that sticks, not an empty read.
        m_failed = true;
    }
    *length = static_cast<uint32_t>(got);
    return got < wanted ? HANDLED : S_OK;
}

ItemResult CLibraryStream::Write(const void* buffer, uint32_t length) {
    if (m_failed) return E_FAIL;
    if (m_mode == Mode::kMemoryWrite) {
        m_sink->append(static_cast<const char*>(buffer), length);
        return S_OK;
    }
    if (m_mode != Mode::kFileWrite) {
        m_failed = true;
        return E_FAIL;
    }
    try {
        m_file.Write(buffer, length);
    } catch (const CFileException&) {
        // The flag outlives this call: even if the caller ignores E_FAIL, Close will drop the new
        // file and keep the old one.
        m_failed = true;
        return E_FAIL;
    }
    return S_OK;
}

namespace libstream {

// All or nothing for the caller: any shortfall becomes HANDLED, though the buffer may already hold
// the bytes that did arrive.
ItemResult ReadBytes(IReadStream* in, void* buffer, uint32_t count) {
    uint32_t length = count;
    ItemResult r = in->Read(buffer, &length);
    return r != S_OK || length != count ? HANDLED : S_OK;
}

namespace {

// decode runs only once all N bytes are in, so the integer readers leave *out untouched on a short
// read.
template <size_t N, class Decode>
ItemResult ReadFixed(IReadStream* in, Decode&& decode) {
    uint8_t bytes[N];
    ItemResult r = ReadBytes(in, bytes, N);
    if (r != S_OK) return r;
    ByteReader reader(bytes, N);
    decode(reader);
    return S_OK;
}

// The value is encoded in a local buffer first and goes out in one Write call.
template <class Encode>
ItemResult WriteFixed(IWriteStream* out, Encode&& encode) {
    std::string bytes;
    TextWriter w(bytes);
    encode(w);
    return WriteBytes(out, bytes);
}

}  // namespace

ItemResult ReadU8(IReadStream* in, uint8_t* out) {
    return ReadFixed<1>(in, [&](ByteReader& r) { *out = r.U8(); });
}

ItemResult ReadU32(IReadStream* in, uint32_t* out) {
    return ReadFixed<4>(in, [&](ByteReader& r) { *out = r.U32Le(); });
}

ItemResult ReadU64(IReadStream* in, uint64_t* out) {
    return ReadFixed<8>(in, [&](ByteReader& r) { *out = r.U64Le(); });
}

ItemResult ReadString(IReadStream* in, std::string* out, size_t maximum) {
    uint16_t length = 0;
    ItemResult r = ReadFixed<2>(in, [&](ByteReader& b) { length = b.U16Le(); });
    if (r != S_OK) return r;
    // Checked before the resize, so an oversized length allocates nothing. The two length bytes
    // are already consumed by then, and the stream stands at the start of the text.
    if (length > maximum) return E_FAIL;
    out->resize(length);
    return length == 0 ? S_OK : ReadBytes(in, out->data(), length);
}

ItemResult WriteBytes(IWriteStream* out, std::string_view bytes) {
    return out->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

ItemResult WriteU8(IWriteStream* out, uint8_t v) {
    return WriteFixed(out, [&](TextWriter& w) { w.U8(v); });
}

ItemResult WriteU32(IWriteStream* out, uint32_t v) {
    return WriteFixed(out, [&](TextWriter& w) { w.U32Le(v); });
}

ItemResult WriteU64(IWriteStream* out, uint64_t v) {
    return WriteFixed(out, [&](TextWriter& w) { w.U64Le(v); });
}

void AppendString(std::string& buffer, std::string_view text) {
    // The prefix and the text are cut by the same number, which keeps a reader in step. A text of
    // 70000 bytes gets the length 4464 and is followed by its first 4464 bytes.
    const auto length = static_cast<uint16_t>(text.size());
    TextWriter w(buffer);
    w.U16Le(length);
    w.Text(text.substr(0, length));
}

ItemResult WriteString(IWriteStream* out, std::string_view text) {
    std::string bytes;
    AppendString(bytes, text);
    return WriteBytes(out, bytes);
}

}  // namespace libstream
