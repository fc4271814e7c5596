#pragma once
// What one change of an own shared file means for whoever announces the own files (the
// primary's own index, the secondary's uplink): read from the item the one way both need, with
// the same skip rules. Every path has been through the incomplete-name parser: a download in
// progress is announced under the name of the complete file, with its two sizes.
#include <cstdint>
#include <optional>
#include <string>

#include "core/ContentHash.h"

class IObject;

struct OwnSharedFile {
    std::string path;  // the share name ("Library\...")
    ContentHash hash{};
    uint32_t size = 0;       // the complete file's size
    uint32_t available = 0;  // bytes on disk: below size while it is being downloaded
    uint16_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;
};

struct OwnFileChange {
    // The entry to withdraw first (the old name of a renamed file, the file no longer shared,
    // an entry to replace).
    std::optional<std::string> withdraw;
    // Shared now: the entry to announce.
    bool announce = false;
    OwnSharedFile file;
};

// Files smaller on disk than this are announced only when complete.
constexpr uint64_t kMinPartialAnnounced = 262144;
constexpr uint64_t kMaxAnnouncedSize = 2147483648u;

// previousState and oldName as the library subscription hands them over (its mask holds the
// shared bit). False when the change asks for nothing: not shared before nor now, not hashed,
// sizes missing or out of range, or a name the incomplete-name parser refuses.
bool ReadOwnFileChange(IObject* item, uint32_t previousState, const std::string* oldName,
                       OwnFileChange& out);
