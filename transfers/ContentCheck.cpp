/*
 * Hashes a download whose last bytes may still be in memory: HashHeldContent hands
 * ComputeContentHash a reader that goes through ReadHeldContent, which picks the file or the held
 * bytes by offset.
 */
#include "transfers/ContentCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/RegularFile.h"

long ReadHeldContent(const HeldContent& content, uint64_t offset, uint8_t* buffer, size_t length,
                     const FileReadAt& readFile) {
    if (offset >= content.size) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, content.size - offset));
    // With size 1000, tailStart 900 and 100 held bytes, a read of 50 at 880 gives 20 from the
    // file, and the next one, at 900, comes from memory.
    if (offset >= content.tailStart) {
        const uint64_t at = offset - content.tailStart;
        if (at >= content.tail.size()) return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, content.tail.size() - at));
        std::memcpy(buffer, content.tail.data() + at, n);
        return static_cast<long>(n);
    }
    // Up to the tail only: the caller reads on from there.
    length = static_cast<size_t>(std::min<uint64_t>(length, content.tailStart - offset));
    return readFile(offset, buffer, length);
}

std::optional<ContentHash> HashHeldContent(const HeldContent& content, int& error) {
    error = 0;
    platform::RegularFile file;
    if (!file.Open(content.path)) {
        error = errno;
        return std::nullopt;
    }
    const FileReadAt readFile = [&](uint64_t offset, uint8_t* buffer, size_t length) {
        return static_cast<long>(file.ReadAt(offset, buffer, length));
    };
    std::optional<ContentHash> hash =
        ComputeContentHash(content.size, [&](uint64_t offset, uint8_t* buffer, size_t length) {
            return ReadHeldContent(content, offset, buffer, length, readFile);
        });
    // errno may still be 0 here, so EIO steps in: no hash comes with a nonzero error.
    if (!hash) error = errno ? errno : EIO;
    return hash;
}
