// A file name from anywhere (a peer's share list, a folder on disk): reading it as an
// incomplete-file name never reads outside it, and what comes back fits what went in. The same
// bytes, taken as a name and (from their head) as the numbers of a download, go through the
// writer and read back as they went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "library/MediaInfoReader.h"

namespace {

// The numbers of a download from the head of the input, zero where it is short.
struct Numbers {
    uint8_t hash[16];
    uint64_t size, available;
    uint32_t bitrate, sampleRate, duration;
};

Numbers NumbersFrom(const uint8_t* data, size_t size) {
    uint8_t head[sizeof(Numbers)] = {};
    memcpy(head, data, size < sizeof(head) ? size : sizeof(head));
    Numbers n;
    memcpy(&n, head, sizeof(n));
    return n;
}

void CheckWriterRoundTrip(const std::string& path, const Numbers& n) {
    ContentHash hash;
    memcpy(hash.bytes, n.hash, sizeof(hash.bytes));
    const std::string written =
        MakeIncompleteName(path, hash, n.size, n.available, n.bitrate, n.sampleRate, n.duration);
    if (n.available == n.size) {
        if (written != path) abort();
        return;
    }
    IncompleteNameParts parts;
    if (!ParseIncompleteName(written, parts) || parts.prefixLength != 15) abort();
    if (parts.plainPath != path || CleanIncompleteName(written) != path) abort();
    if (memcmp(parts.hash.bytes, hash.bytes, sizeof(hash.bytes)) != 0) abort();
    if (parts.size != n.size) abort();
    const std::string ext = GetPathExtension(path);
    const bool media = n.size <= UINT32_MAX &&
                       (CompareAsciiNoCase(ext, "mp3") == 0 || CompareAsciiNoCase(ext, "ogg") == 0);
    if (parts.hasMediaNumbers != media) abort();
    if (media && (parts.bitrate != (n.bitrate & 0xFFFF) || parts.sampleRate != n.sampleRate ||
                  parts.duration != n.duration))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    IncompleteNameParts parts;
    const bool ok = ParseIncompleteName(path, parts);

    const std::string name = GetPathFileName(path);
    const std::string ext = GetPathExtension(path);
    if (!path.ends_with(name) || !name.ends_with(ext)) abort();
    if (ext.find_first_of("./\\") != std::string::npos) abort();

    switch (parts.prefixLength) {
        case 0:
            if (!ok || parts.plainPath != path) abort();
            break;
        case 14:
        case 15:
            if (name.size() <= 48) abort();
            if (!ok && parts.plainPath != path) abort();
            if (ok && parts.prefixLength == 14) abort();
            break;
        default:
            abort();
    }
    if (ok && parts.prefixLength == 15) {
        // The marker and at least 40 tail digits went; folder and extension stayed.
        const std::string folder = path.substr(0, path.size() - name.size());
        if (parts.plainPath.compare(0, folder.size(), folder) != 0) abort();
        if (parts.plainPath.size() + 15 + 40 > path.size()) abort();
        if (!parts.plainPath.ends_with(ext)) abort();
        if (parts.hasMediaNumbers && parts.bitrate > 0xFFFF) abort();
    }

    // The reader maps the same result: 0 only for a readable incomplete name.
    static CMediaInfoReader reader;
    reader.OpenNameOnly(path, 5);
    const int expected = parts.prefixLength == 0 ? 1 : (ok ? 0 : 2);
    if (reader.tail != expected) abort();
    if ((reader.tail == 0) != reader.contentHash.has_value()) abort();
    if (reader.tail != 0 && reader.fullSize != 5) abort();

    CheckWriterRoundTrip(path, NumbersFrom(data, size));
    return 0;
}
