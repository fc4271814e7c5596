/*
 * Holds the facts about one library file (sizes, hash, formats, rates, flags) and turns them into
 * values, sort keys and cell texts. Numeric ids are resolved by Pair for the halves of the 64-bit
 * sizes and by Field for plain 32-bit members; GetValue and StoreValue share both, while derived
 * sort values are computed on request and cannot be stored. Texts come from GetText, which asks
 * the owning file for its name because the block does not hold it. E_NOTIMPL means the id is not
 * answered here, E_FAIL that the fact is not known. Storing hands back the old content and sends
 * no notice itself.
 */
#include "library/LibraryFileInfo.h"

#include <cinttypes>
#include <cstdio>

#include "library/LibraryText.h"

namespace {

constexpr char kRightAligned = '\x02';
// Colour entries of the list palette.
constexpr std::string_view kIncompleteColour = "\x05\x12";
constexpr std::string_view kSlashColour = "\x05\x10";

uint32_t Low(uint64_t v) {
    return static_cast<uint32_t>(v);
}
uint32_t High(uint64_t v) {
    return static_cast<uint32_t>(v >> 32);
}

// A sort value: a file without it sorts as a row without a key.
ItemResult SortValue(uint32_t value, uint32_t* out) {
    *out = value;
    return value == 0 ? E_FAIL : S_OK;
}

std::string GroupedNumber(uint64_t value) {
    std::string digits = std::to_string(value);
    GroupDigits(digits, ' ');
    return digits;
}

}  // namespace

// Both halves of a size lead to the same 64-bit member, and high tells the caller which half was
// meant. It is set even when the id is no size and null is returned.
const uint64_t* CLibraryFileInfo::Pair(uint32_t id, bool* high) const {
    *high = id == PROP_SIZE_HI || id == PROP_FULL_SIZE_HI;
    if (id == PROP_SIZE_LO || id == PROP_SIZE_HI) return &size;
    if (id == PROP_FULL_SIZE_LO || id == PROP_FULL_SIZE_HI) return &fullSize;
    return nullptr;
}

const uint32_t* CLibraryFileInfo::Field(uint32_t id) const {
    switch (id) {
        case PROP_HASH0:
        case PROP_HASH1:
        case PROP_HASH2:
        case PROP_HASH3:
            // Needs the four hash ids to be consecutive and in the order of the array.
            return &hash[id - PROP_HASH0];
        case PROP_DURATION:
            return &duration;
        case PROP_AUDIO_KBPS:
            return &audioKbps;
        case PROP_VIDEO_KBPS:
            return &videoKbps;
        case PROP_SAMPLE_RATE:
            return &sampleRate;
        case PROP_WIDTH:
            return &width;
        case PROP_HEIGHT:
            return &height;
        case PROP_FLAGS:
            return &flags;
        case PROP_MEDIA_STATE:
            return &mediaState;
        default:
            return nullptr;
    }
}

bool CLibraryFileInfo::IsTextId(uint32_t id) {
    return id == PROP_AUDIO_FORMAT || id == PROP_VIDEO_FORMAT;
}

// The pairs run in opposite directions: by the folder's setting, shared is 466 and not shared 465;
// by the file's own choice, shared is 467 and not shared 468.
uint32_t CLibraryFileInfo::SharedIcon(uint32_t flags) {
    const bool shared = (flags & kFlagShared) != 0;
    if ((flags & kFlagSharedHere) == 0) return shared ? 466 : 465;
    return shared ? 467 : 468;
}

ItemResult CLibraryFileInfo::GetValue(uint32_t id, uint32_t* out) const {
    switch (id) {
        case PROP_ORDER:
            *out = Complete() ? 0 : kOrderIncomplete;
            return S_OK;
        case COL_DURATION_SORT:
            return SortValue(duration, out);
        // Video weighs a hundred times as much as audio: 128 audio and 900 video give 90128.
        case COL_BITRATE_SORT:
            return SortValue(audioKbps + 100 * videoKbps, out);
        // Width weighs most, then height, then sample rate: 1920 x 1080 at 44100 gives 10000 *
        // 193080 + 44100 = 1930844100. 3840 x 2160 still fits into 32 bits, 7680 x 4320 does not.
        case COL_RESOLUTION_SORT:
            // Wraps for large pictures; the order is only a hint then.
            return SortValue(sampleRate + 10000 * (100 * width + height), out);
    }
    bool high = false;
    if (const uint64_t* pair = Pair(id, &high)) {
        *out = high ? High(*pair) : Low(*pair);
        return S_OK;
    }
    if (const uint32_t* field = Field(id)) {
        *out = *field;
        return S_OK;
    }
    return E_NOTIMPL;
}

ItemResult CLibraryFileInfo::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    bool high = false;
    // Only the addressed half is replaced. Writing 9 to the low half of 0x100000005 gives
    // 0x100000009 and reports 5 as previous. A size set in two calls therefore passes through a
    // mixed value in between.
    if (uint64_t* pair = Pair(id, &high)) {
        *previous = high ? High(*pair) : Low(*pair);
        *pair =
            high ? (uint64_t{value} << 32) | Low(*pair) : (*pair & ~uint64_t{0xFFFFFFFF}) | value;
        return S_OK;
    }
    uint32_t* field = Field(id);
    if (!field) return E_NOTIMPL;
    *previous = *field;
    *field = value;
    return S_OK;
}

ItemResult CLibraryFileInfo::StoreText(uint32_t id, std::string_view text, std::string* previous) {
    CPackedText* field = id == PROP_AUDIO_FORMAT   ? &audioFormat
                         : id == PROP_VIDEO_FORMAT ? &videoFormat
                                                   : nullptr;
    if (!field) return E_NOTIMPL;
    // The old text must be copied out before Assign replaces what the view refers to.
    previous->assign(field->View());
    field->Assign(text);
    return S_OK;
}

std::string CLibraryFileInfo::BytesText() const {
    std::string text(1, kRightAligned);
    if (Complete()) return text + GroupedNumber(fullSize);
    // The + 1 avoids a division by zero when the full size is 0 and keeps a file that is not
    // complete below 100%: 50 of 200 bytes gives 5000 / 201 = 24, and 1000 of 1000 gives 99.
    const uint64_t percent = size * 100 / (fullSize + 1);
    text += kIncompleteColour;
    text += std::to_string(static_cast<uint32_t>(percent));
    text += "% of ";
    text += GroupedNumber(fullSize);
    return text;
}

std::string CLibraryFileInfo::BitrateText() const {
    std::string text(1, kRightAligned);
    // Gives video alone, audio alone, or video, slash and audio. With both rates 0 it would format
    // an audio rate of 0, so GetText refuses that case before calling.
    if (videoKbps != 0) {
        text += FormatVideoBitrateCell(videoKbps);
        if (audioKbps == 0) return text;
        text += ' ';
        text += kSlashColour;
        text += "/ ";
    }
    text += FormatAudioBitrateCell(audioKbps);
    return text;
}

ItemResult CLibraryFileInfo::CompressionText(std::string* out) const {
    const std::string_view audio = audioFormat.View();
    const std::string_view video = videoFormat.View();
    // On E_FAIL, out keeps what it held. The text carries no alignment mark, so it serves the sort
    // column as it is, and the visible column puts the mark in front.
    if (audio.empty() && video.empty()) return E_FAIL;
    out->clear();
    if (!video.empty()) {
        out->append(video);
        if (!audio.empty()) out->append(" / ");
    }
    out->append(audio);
    return S_OK;
}

ItemResult CLibraryFileInfo::ResolutionText(std::string* out) const {
    // Height alone does not count: without a width, only the sample rate is shown.
    if (sampleRate == 0 && width == 0) return E_FAIL;
    // Large enough for the longest form: three numbers of 10 digits, the mark, "x", " / " and the
    // final zero make 36 bytes.
    char text[48];
    if (width == 0) {
        std::snprintf(text, sizeof text, "\x02%u", sampleRate);
    } else if (sampleRate == 0) {
        std::snprintf(text, sizeof text, "\x02%ux%u", width, height);
    } else {
        std::snprintf(text, sizeof text, "\x02%ux%u / %u", width, height, sampleRate);
    }
    out->assign(text);
    return S_OK;
}

ItemResult CLibraryFileInfo::GetText(uint32_t id, std::string* out, IItemProperties& file) const {
    switch (id) {
        case COL_NAME: {
            std::string name;
            // PROP_NAME is not answered by this block, so asking the file for it does not lead
            // back into this case. If the name cannot be read, out is left alone and the cell
            // still counts as answered.
            if (file.GetText(PROP_NAME, &name) < 0) return S_OK;
            if (Complete()) {
                *out = std::move(name);
            } else {
                CleanDisplayName(name);
                out->assign(kIncompleteColour);
                out->append(name);
            }
            return S_OK;
        }
        // The plain name is used, so that the colour codes of an incomplete file do not affect the
        // sorting.
        case COL_NAME_SORT:
            return file.GetText(PROP_NAME, out);
        case COL_BYTES:
            *out = BytesText();
            return S_OK;
        case COL_BYTES_SORT: {
            char text[24];
            // Sixteen hex digits with leading zeros make text order match numeric order: 255
            // becomes 00000000000000ff. The '_' comes after the digits in ASCII, which puts
            // incomplete files behind complete ones whose key starts with a digit.
            std::snprintf(text, sizeof text, Complete() ? "%.16" PRIx64 : "_%.16" PRIx64, fullSize);
            out->assign(text);
            return S_OK;
        }
        case COL_DURATION:
            if (duration == 0) return E_FAIL;
            *out = kRightAligned + FormatMediaDuration(duration);
            return S_OK;
        case COL_BITRATE:
            if (audioKbps == 0 && videoKbps == 0) return E_FAIL;
            *out = BitrateText();
            return S_OK;
        case COL_COMPRESSION: {
            std::string text;
            if (CompressionText(&text) < 0) return E_FAIL;
            *out = kRightAligned + text;
            return S_OK;
        }
        case COL_COMPRESSION_SORT:
            return CompressionText(out);
        case COL_RESOLUTION:
            return ResolutionText(out);
        case COL_SHARED:
        case COL_SHARED_SORT:
            *out = std::to_string(flags);
            return S_OK;
        // Unlike the compression column, a format that is not known is answered here as an empty
        // text with S_OK.
        case PROP_AUDIO_FORMAT:
            out->assign(audioFormat.View());
            return S_OK;
        case PROP_VIDEO_FORMAT:
            out->assign(videoFormat.View());
            return S_OK;
    }
    // The file's own GetText walk relies on this answer to go on to the name after the block.
    return E_NOTIMPL;
}
