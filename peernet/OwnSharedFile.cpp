#include "peernet/OwnSharedFile.h"

#include "core/IncompleteName.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/LibrarySubscriber.h"
#include "core/PropertyIds.h"
#include "library/LibraryIds.h"
#include "peernet/ResultDatagram.h"

namespace {

constexpr uint32_t kSharedBit = 4;
// A nonzero value here (a video stream) means the audio values do not describe the file.
constexpr uint32_t kPropMediaMissing = PROP_VIDEO_KBPS;

uint32_t ValueOf(IItemProperties* props, uint32_t id) {
    uint32_t v = 0;
    if (props->GetValue(id, &v) < 0) v = 0;
    return v;
}

uint64_t WideValue(IItemProperties* props, uint32_t lowId, uint32_t highId) {
    return ValueOf(props, lowId) | static_cast<uint64_t>(ValueOf(props, highId)) << 32;
}

// The path as announced: an incomplete-file name becomes the complete file's; nothing when the
// parser refuses it.
std::optional<std::string> AnnouncedPath(const std::string& path) {
    IncompleteNameParts parts;
    if (!ParseIncompleteName(path, parts)) return std::nullopt;
    return parts.plainPath;
}

}  // namespace

bool ReadOwnFileChange(IObject* item, uint32_t previousState, const std::string* oldName,
                       OwnFileChange& out) {
    out = OwnFileChange{};
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    if (!props) return false;
    const uint32_t sharedNow = ValueOf(props.Get(), PROP_FLAGS) & kSharedBit;
    // Bit 31: the entry must be replaced even though the shared bit stayed.
    const uint32_t before = previousState & (kSharedBit | CLibrarySubscriber::kSizeChanged);
    const bool wasShared = (before & kSharedBit) != 0;
    if (!oldName && sharedNow == before) return false;
    if (!sharedNow && !wasShared) return false;

    std::string path;
    if (props->GetText(PROP_SHARE_NAME, &path) < 0 || path.empty()) return false;
    OwnSharedFile& file = out.file;
    bool hashed = false;
    for (int k = 0; k < 4; ++k) {
        uint32_t word = ValueOf(props.Get(), PROP_HASH0 + k);
        file.hash.SetWord(k, word);
        hashed = hashed || word != 0;
    }
    if (!hashed) return false;
    const uint64_t onDisk = WideValue(props.Get(), PROP_SIZE_LO, PROP_SIZE_HI);
    const uint64_t full = WideValue(props.Get(), PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI);
    if (onDisk == 0 || full == 0) return false;
    if (onDisk < full && onDisk < kMinPartialAnnounced) return false;
    if (full > kMaxAnnouncedSize || onDisk > kMaxAnnouncedSize) return false;
    file.size = static_cast<uint32_t>(full);
    file.available = static_cast<uint32_t>(onDisk);
    const uint32_t bitrate = ValueOf(props.Get(), PROP_AUDIO_KBPS);
    if (ValueOf(props.Get(), kPropMediaMissing) != 0 || bitrate == 0) {
        file.bitrate = kDefaultResultBitrate;
        file.sampleRate = kDefaultResultSampleRate;
        file.duration = kDefaultResultDuration;
    } else {
        file.bitrate = static_cast<uint16_t>(bitrate);
        file.sampleRate = ValueOf(props.Get(), PROP_SAMPLE_RATE);
        file.duration = ValueOf(props.Get(), PROP_DURATION);
    }

    // The old entry: the old name in the current folder, or (bit 31) the current path.
    const std::string oldPath =
        oldName ? path.substr(0, path.size() - GetPathFileName(path).size()) + *oldName : path;
    if (!sharedNow) {
        out.withdraw = AnnouncedPath(oldPath);
        return out.withdraw.has_value();
    }
    if (wasShared) {
        out.withdraw = AnnouncedPath(oldPath);
        if (!out.withdraw && !oldName) return false;  // an entry to replace under a refused name
    }
    std::optional<std::string> announced = AnnouncedPath(path);
    if (announced) {
        file.path = std::move(*announced);
        out.announce = true;
    }
    return out.announce || out.withdraw.has_value();
}
