/*
 * Reads and writes files scrambled with a 16-byte rolling key that starts as the file's own
 * header. Open picks one direction: reading loads the whole file into memory, writing collects
 * scrambled bytes in a block buffer for the writer. The header is checked or created on the first
 * Read or Write, and the key and byte counter then carry over from call to call, so data must be
 * processed strictly in order. Written data replaces the old file only through Close; Abort, which
 * Open and the destructor also call, drops it. UnscrambleImage does the reading half on a buffer
 * in memory.
 */
#include "core/ScrambledFile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "platform/Random.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

// The key step: k = table[rotate4(k + c + 1)] with table[k] = ((k * 167) mod 256) XOR 0x5A.
// Folding the nibble swap into the table leaves one lookup per byte.
constexpr std::array<uint8_t, 256> MakeStepTable() {
    std::array<uint8_t, 256> t{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned r = ((x << 4) | (x >> 4)) & 0xFF;
        // For x = 1 the swapped nibbles give 16, 16 * 167 mod 256 is 112 (0x70), and XOR 0x5A
        // makes 0x2A.
        t[x] = static_cast<uint8_t>(((r * 167) & 0xFF) ^ 0x5A);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kStep = MakeStepTable();

template <bool kEncode>
inline uint8_t StepByte(uint8_t* key, unsigned pos, bool add, uint8_t b) {
    uint8_t k = key[pos];
    uint8_t x;
    if (add)
        x = kEncode ? static_cast<uint8_t>(b + k) : static_cast<uint8_t>(b - k);
    else
        x = b ^ k;
    // Both directions feed the scrambled byte into the key, which keeps them in step. With key
    // 0x10 in an add position, plain 0x05 becomes 0x15; decoding gets 0x05 back, and both look up
    // 0x10 + 0x15 + 1 = 0x26.
    uint8_t scrambled = kEncode ? x : b;
    key[pos] = kStep[static_cast<uint8_t>(k + scrambled + 1)];
    return x;
}

// 48 bytes (a multiple of both the key length and the add/XOR period) with every key position
// and every add/XOR choice known at compile time.
template <bool kEncode, size_t... J>
inline void Block48(uint8_t* key, const uint8_t* in, uint8_t* out, std::index_sequence<J...>) {
    ((out[J] = StepByte<kEncode>(key, J & 15, J % 3 == 0, in[J])), ...);
}

// in and out may be the same buffer.
template <bool kEncode>
void Transform(uint8_t* stateKey, uint32_t& counter, const uint8_t* in, uint8_t* out, size_t n) {
    uint8_t key[16];
    std::memcpy(key, stateKey, sizeof key);
    uint32_t c = counter;
    size_t i = 0;
    while (i < n) {
        // A block may only start where the counter is a multiple of 48, so that its fixed
        // positions match c & 15 and c % 3. It must not cross the 32-bit wrap either, as 2^32 is
        // no multiple of 3 and the add/XOR rhythm shifts there. From counter 40, 100 bytes go as 8
        // single steps, one block and 44 single steps.
        if (c % 48 == 0 && n - i >= 48 && c <= 0xFFFFFFFFu - 47) {
            do {
                Block48<kEncode>(key, in + i, out + i, std::make_index_sequence<48>{});
                i += 48;
                c += 48;
            } while (n - i >= 48 && c <= 0xFFFFFFFFu - 47);
            continue;
        }
        out[i] = StepByte<kEncode>(key, c & 15, c % 3 == 0, in[i]);
        ++i;
        ++c;
    }
    std::memcpy(stateKey, key, sizeof key);
    counter = c;
}

uint32_t CheckWord(uint32_t check, uint32_t w0, uint32_t w1, uint32_t w2) {
    // The sum wraps modulo 2^32. With check 5 and words 1, 2 and 4 the result is 5 + 7 = 12.
    return check + (w0 ^ w1 ^ w2);
}

// The header's four little-endian words; the fourth ties the file to its check constant.
bool HeaderMatches(std::span<const uint8_t> header, uint32_t check) {
    ByteReader r(header);
    uint32_t w0 = r.U32Le();
    uint32_t w1 = r.U32Le();
    uint32_t w2 = r.U32Le();
    uint32_t w3 = r.U32Le();
    return r.Ok() && w3 == CheckWord(check, w0, w1, w2);
}

}  // namespace

CFileException::CFileException(Cause cause, int osError, const std::string& path)
    : std::runtime_error("file error " + std::to_string(osError) + ": " + path),
      m_cause(cause),
      m_osError(osError),
      m_path(path) {}

CFileException CFileException::FromErrno(int err, const std::string& path) {
    Cause cause = Cause::kGeneric;
    switch (err) {
        case 0:
            // Zero means that no system error is known; it is reported as -1, the same value
            // ThrowGeneric uses.
            return CFileException(Cause::kGeneric, -1, path);
        case ENOENT:
        case ENOTDIR:
            cause = Cause::kFileNotFound;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            cause = Cause::kAccessDenied;
            break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            cause = Cause::kDiskFull;
            break;
        case EIO:
            cause = Cause::kHardIO;
            break;
        default:
            break;
    }
    return CFileException(cause, err, path);
}

CScrambledFile::CScrambledFile() = default;

CScrambledFile::CScrambledFile(unsigned flags, const std::string& path, uint32_t check) {
    if (!Open(check, path, flags)) throw CFileException::FromErrno(errno, path);
}

CScrambledFile::~CScrambledFile() {
    // A writer is not committed here: only a successful Close replaces the old file.
    Abort();
}

bool CScrambledFile::Open(uint32_t check, const std::string& path, unsigned flags,
                          size_t maxReadBytes) {
    // Reopening drops whatever the object held, including written data that was never closed.
    Abort();
    m_check = check;
    m_path = path;
    bool read = flags & kRead;
    bool write = flags & kWrite;
    // Exactly one direction is allowed; both flags or neither fail with EINVAL.
    if (read == write) {
        errno = EINVAL;
        return false;
    }
    if (read) {
        if (!platform::ReadWholeFile(path, m_image, maxReadBytes)) return false;
        m_imagePos = 0;
        m_reading = true;
        return true;
    }
    if (!(flags & kCreate) && ::access(path.c_str(), F_OK) != 0) return false;
    if (!m_writer.Open(path)) return false;
    if (!m_buf) m_buf = std::make_unique<uint8_t[]>(kBlock);
    return true;
}

void CScrambledFile::ThrowGeneric() const {
    throw CFileException(CFileException::Cause::kGeneric, -1, m_path);
}

size_t CScrambledFile::ReadRaw(uint8_t* out, size_t count) {
    // A request past the end is cut short, and at the end it yields 0. The position therefore
    // never passes the image size, and the subtraction cannot wrap.
    size_t take = std::min(count, m_image.size() - m_imagePos);
    if (take > 0) std::memcpy(out, m_image.data() + m_imagePos, take);
    m_imagePos += take;
    return take;
}

void CScrambledFile::CheckHeader() {
    // The failure sticks until the next Open or Abort. The 16 bytes are already consumed, so a
    // second try would take file data for a header.
    if (m_badHeader) ThrowGeneric();
    uint8_t h[16];
    size_t n = ReadRaw(h, sizeof h);
    if (!HeaderMatches({h, n}, m_check)) {
        m_badHeader = true;
        ThrowGeneric();
    }
    // All four header words, the check word included, form the starting key.
    std::memcpy(m_key, h, sizeof m_key);
    m_counter = 0;
    m_headerDone = true;
}

size_t CScrambledFile::Read(void* buffer, size_t count) {
    if (!m_reading) ThrowGeneric();
    if (!m_headerDone) CheckHeader();
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = ReadRaw(p, count);
    Transform<false>(m_key, m_counter, p, p, got);
    return got;
}

void CScrambledFile::WriteHeader() {
    // Fresh random words start each file with a different key, so equal contents do not give equal
    // files.
    uint32_t w0 = platform::RandomU32();
    uint32_t w1 = platform::RandomU32();
    uint32_t w2 = platform::RandomU32();
    std::vector<uint8_t> header;
    ByteWriter w(header);
    for (uint32_t word : {w0, w1, w2, CheckWord(m_check, w0, w1, w2)}) w.U32Le(word);
    static_assert(sizeof m_key == 16);
    std::memcpy(m_key, header.data(), sizeof m_key);
    // The header goes into the buffer unscrambled, since the reader needs it as it is to start its
    // key.
    std::memcpy(m_buf.get(), m_key, sizeof m_key);
    m_bufEnd = sizeof m_key;
    m_counter = 0;
    m_headerDone = true;
}

void CScrambledFile::FlushWrites() {
    // The buffer counts as empty even if the write fails, so the same bytes are not sent twice.
    size_t n = std::exchange(m_bufEnd, 0);
    if (n > 0 && !m_writer.Write(m_buf.get(), n)) {
        // Saved first, because building the exception may change errno.
        int err = errno;
        throw CFileException::FromErrno(err, m_path);
    }
}

void CScrambledFile::Write(const void* buffer, size_t count) {
    if (!m_writer.IsOpen()) ThrowGeneric();
    if (!m_headerDone) WriteHeader();
    auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        // A full buffer is flushed only when more bytes follow. A first Write of 70000 bytes fills
        // the 65520 left after the header, flushes, and leaves 4480 for a later flush.
        if (m_bufEnd == kBlock) FlushWrites();
        size_t take = std::min(count, kBlock - m_bufEnd);
        Transform<true>(m_key, m_counter, in, m_buf.get() + m_bufEnd, take);
        m_bufEnd += take;
        in += take;
        count -= take;
    }
}

void CScrambledFile::Close() {
    if (!m_writer.IsOpen()) {
        Abort();
        return;
    }
    int err = 0;
    bool ok = true;
    // The error is held back so that Abort can reset the object before it is thrown on. A failed
    // flush also skips Commit.
    try {
        FlushWrites();
    } catch (const CFileException& e) {
        ok = false;
        err = e.GetOsError() > 0 ? e.GetOsError() : 0;
    }
    if (ok && !m_writer.Commit()) {
        ok = false;
        err = errno;
    }
    std::string path = m_path;
    Abort();
    if (!ok) throw CFileException::FromErrno(err, path);
}

void CScrambledFile::Abort() {
    m_reading = false;
    m_image.clear();
    m_image.shrink_to_fit();
    m_imagePos = 0;
    m_writer.Abort();
    std::memset(m_key, 0, sizeof m_key);
    m_counter = 0;
    m_headerDone = false;
    m_badHeader = false;
    m_bufEnd = 0;
}

bool CScrambledFile::UnscrambleImage(std::string_view image, uint32_t check, std::string& out) {
    out.clear();
    const auto* h = reinterpret_cast<const uint8_t*>(image.data());
    // The size subtraction below relies on this refusing images shorter than the 16-byte header.
    // On failure out stays empty.
    if (!HeaderMatches({h, image.size()}, check)) return false;
    uint8_t key[16];
    std::memcpy(key, h, sizeof key);
    uint32_t counter = 0;
    out.resize(image.size() - 16);
    Transform<false>(key, counter, h + 16, reinterpret_cast<uint8_t*>(out.data()), out.size());
    return true;
}
