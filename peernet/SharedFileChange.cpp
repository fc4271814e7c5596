/*
 * Turns one change of a library item into what must happen to a search index: an old entry
 * withdrawn, a current one announced, both, or nothing. ReadSharedFileChange first drops changes
 * without effect and files that cannot be announced, then fills in hash, sizes and media values,
 * and last works out the two paths. The small helpers read single properties and cut the folder
 * from a path.
 */
#include "peernet/SharedFileChange.h"

#include <string_view>

#include "core/IncompleteName.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/NetworkShare.h"
#include "core/PropertyIds.h"

namespace {

// A failed read gives 0, so a missing hash or size is caught by the zero checks further down.
uint32_t Value(IItemProperties& item, uint32_t id) {
    uint32_t value = 0;
    if (item.GetValue(id, &value) < 0) return 0;
    return value;
}

uint64_t Value64(IItemProperties& item, uint32_t low, uint32_t high) {
    // The shift binds tighter than the |, so a high half of 1 and a low half of 0 make 4294967296.
    return Value(item, low) | uint64_t{Value(item, high)} << 32;
}

// The folder part of a path, its last separator included.
std::string_view FolderOf(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

}  // namespace

bool ReadSharedFileChange(IObject* item, uint32_t previousState, const std::string* oldName,
                          SharedFileChange& out) {
    out = SharedFileChange{};
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    if (!props) return false;
    const uint32_t shared = NetworkShareFlags(*props) & kPreviouslyShared;
    const uint32_t previous = previousState & (kPreviouslyShared | kReplaceEntry);
    const bool wasShared = (previous & kPreviouslyShared) != 0;
    // The replace bit stays in previous, so 0x80000004 against a shared value of 4 counts as a
    // change and goes on, while 4 against 4 ends here.
    if (!oldName && shared == previous) return false;
    if (!shared && !wasShared) return false;

    std::string path;
    if (props->GetText(PROP_SHARE_NAME, &path) < 0 || path.empty()) return false;
    for (int k = 0; k < 4; ++k) out.hash.SetWord(k, Value(*props, PROP_HASH0 + k));
    if (out.hash.Word(0) == 0 && out.hash.Word(1) == 0 && out.hash.Word(2) == 0 &&
        out.hash.Word(3) == 0)
        return false;  // not hashed yet

    const uint64_t onDisk = Value64(*props, PROP_SIZE_LO, PROP_SIZE_HI);
    const uint64_t full = Value64(*props, PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI);
    if (onDisk == 0 || full == 0) return false;
    // A complete file passes at any size; a partial one is skipped with 262143 bytes on disk and
    // taken with 262144.
    if (onDisk < full && onDisk < kMinPartialAnnounced) return false;
    if (full > kMaxAnnouncedSize) return false;
    out.size = static_cast<uint32_t>(full);
    out.available = static_cast<uint32_t>(onDisk);

    out.bitrate = static_cast<uint16_t>(Value(*props, PROP_AUDIO_KBPS));
    out.sampleRate = Value(*props, PROP_SAMPLE_RATE);
    out.duration = Value(*props, PROP_DURATION);
    // 0xA10A set marks the media values as missing.
    if (Value(*props, PROP_VIDEO_KBPS) != 0 || out.bitrate == 0) {
        out.bitrate = 24;
        out.sampleRate = 16000;
        out.duration = 600;
    }

    IncompleteNameParts parts;
    if (wasShared) {
        const bool replace = !oldName;
        // oldName holds no folder, so it gets the one of the current path: "C:\Music\new.mp3" with
        // "old.mp3" gives "C:\Music\old.mp3".
        const std::string old =
            oldName ? std::string(FolderOf(path)) + *oldName : std::string(path);
        if (ParseIncompleteName(old, parts)) {
            out.withdraw = true;
            out.withdrawPath = parts.plainPath;
        } else if (shared && replace) {
            return false;  // the entry cannot be named, so it is not replaced either
        } else if (!shared) {
            out.withdraw = true;  // counted off; no entry carries that name
            out.withdrawPath = old;
        }
    }
    // A rename whose old name cannot be read withdraws nothing but still announces the new path.
    if (shared) {
        out.announce = true;
        out.pathUsable = ParseIncompleteName(path, parts);
        out.path = parts.plainPath;
    }
    return out.withdraw || out.announce;
}
