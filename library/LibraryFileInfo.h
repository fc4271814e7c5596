#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/PackedText.h"

// The information block of a library file: what the scan, the media reader and the user's
// share choice know about it, answered as properties, with the cell texts and sort values of
// a file row. Loading from the library file writes the fields directly (no notices); every
// other write goes through the file's set rule.
class CLibraryFileInfo {
  public:
    // Values: PROP_ORDER, 0xA100-0xA10A, 0xA10D-0xA111 and the sort values of the duration,
    // bit-rate and resolution columns (those answer E_FAIL, value written, when it is 0).
    ItemResult GetValue(uint32_t id, uint32_t* out) const;
    // Texts: the two formats and the file row's cells. file is the file itself: the name
    // cells read its PROP_NAME through its own walk.
    ItemResult GetText(uint32_t id, std::string* out, IItemProperties& file) const;
    // The store steps of the set rule: the values above (a half of a 64-bit pair replaces that
    // half) and the two format texts.
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous);
    ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous);

    // Present size equals complete size (a file never read has both 0).
    bool Complete() const { return size == fullSize; }
    // The shared cell's icon resource for a flag word: 465, 466, 467 or 468.
    static uint32_t SharedIcon(uint32_t flags);

    // The block's ids in the order a replay announces them; the two format ids are texts.
    static constexpr uint32_t kReplayIds[] = {
        PROP_SIZE_LO,    PROP_SIZE_HI,      PROP_FULL_SIZE_LO, PROP_FULL_SIZE_HI, PROP_HASH0,
        PROP_HASH1,      PROP_HASH2,        PROP_HASH3,        PROP_DURATION,     PROP_AUDIO_KBPS,
        PROP_VIDEO_KBPS, PROP_AUDIO_FORMAT, PROP_VIDEO_FORMAT, PROP_SAMPLE_RATE,  PROP_WIDTH,
        PROP_HEIGHT,     PROP_FLAGS,        PROP_MEDIA_STATE};
    static bool IsTextId(uint32_t id);

    // The format names are a few bytes each (up to seven in everything the media reader
    // makes); CPackedText keeps those in place and any longer loaded text whole.
    CPackedText audioFormat;
    CPackedText videoFormat;
    uint64_t fullSize = 0;  // PROP_FULL_SIZE_LO/HI
    uint64_t size = 0;      // PROP_SIZE_LO/HI: the bytes present
    uint32_t mediaState = 0;
    uint32_t hash[4] = {};  // PROP_HASH0-3
    uint32_t duration = 0;
    uint32_t audioKbps = 0;
    uint32_t videoKbps = 0;
    uint32_t sampleRate = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 0;

  private:
    // The 64-bit size an id is a half of, and which half; null for other ids.
    const uint64_t* Pair(uint32_t id, bool* high) const;
    uint64_t* Pair(uint32_t id, bool* high) {
        return const_cast<uint64_t*>(static_cast<const CLibraryFileInfo*>(this)->Pair(id, high));
    }
    // The 32-bit field of an id (the 64-bit sizes excluded), or null.
    const uint32_t* Field(uint32_t id) const;
    uint32_t* Field(uint32_t id) {
        return const_cast<uint32_t*>(static_cast<const CLibraryFileInfo*>(this)->Field(id));
    }
    std::string BytesText() const;
    std::string BitrateText() const;
    ItemResult CompressionText(std::string* out) const;
    ItemResult ResolutionText(std::string* out) const;
};
