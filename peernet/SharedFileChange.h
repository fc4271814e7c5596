#pragma once
// What one library change of a shared file means to whoever announces the own files to a
// search index: the primary's own engine puts them into its index, a secondary's uplink sends
// them to its primary. Both read the item the same way and skip the same files.
#include <cstdint>
#include <string>

#include "core/ContentHash.h"
#include "core/ItemInterfaces.h"

struct SharedFileChange {
    // An entry goes first: the file was shared and is no longer, or it was renamed or must be
    // replaced. Counted off the own totals with the size below.
    bool withdraw = false;
    std::string withdrawPath;  // incomplete decoration removed
    // The file is shared now: counted and announced with the values below.
    bool announce = false;
    std::string path;  // the current path, incomplete decoration removed
    // False when the current path is a malformed incomplete-file name: counted, not announced.
    bool pathUsable = true;
    ContentHash hash{};
    uint32_t size = 0;       // the full size
    uint32_t available = 0;  // the bytes on disk
    uint16_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
};

// The subscriber's previous state: bit 2 the file was shared, bit 31 its entry must be replaced.
constexpr uint32_t kPreviouslyShared = 4;
constexpr uint32_t kReplaceEntry = 0x80000000;
// Files partly on disk below this many bytes are not announced.
constexpr uint64_t kMinPartialAnnounced = 262144;
constexpr uint64_t kMaxAnnouncedSize = 2147483648u;

// previousState and oldName as CLibrarySubscriber::OnItemChanged hands them over. False when
// the change means nothing to an announcer (unchanged, unhashed, too small a partial file, too
// large, no sizes, or a replacement of an entry whose path cannot be read).
bool ReadSharedFileChange(IObject* item, uint32_t previousState, const std::string* oldName,
                          SharedFileChange& out);
