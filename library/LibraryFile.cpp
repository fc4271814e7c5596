#include "library/LibraryFile.h"

#include <algorithm>

#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "library/FileSumRelayPart.h"
#include "library/LibraryIds.h"
#include "library/LibraryText.h"
#include "library/MediaInfoReader.h"

namespace {

constexpr int32_t kShareBox = 16;

Point CellCentre(const Rect& cell) {
    return {cell.left + cell.Width() / 2, cell.top + cell.Height() / 2};
}

}  // namespace

ItemResult CLibraryFile::QueryParts(const InterfaceId& id, void** out) {
    return AnswerInterfaces<ICellPaint, ICellClick, IChild, ISibling, IItemProperties,
                            IEventSource>(this, id, out);
}

ItemResult CLibraryFile::GetText(uint32_t id, std::string* out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return LocationText(id, out); },
        [&] { return m_info.GetText(id, out, *this); }, [&] { return GetNameStep(id, out); });
}

ItemResult CLibraryFile::GetValue(uint32_t id, uint32_t* out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return m_job.Get(id, out); },
        [&] { return GetAttachedStep(id, out); }, [&] { return m_scanMark.Get(id, out); },
        [&] { return m_info.GetValue(id, out); });
}

ItemResult CLibraryFile::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    return WalkParts(
        WalkMapping::Plain, [&] { return m_job.Store(id, value, previous); },
        [&] {
            ItemResult r = StoreAttachedStep(id, value, previous);
            // Attaching and detaching announce the change themselves (with the sums); the
            // set must not announce it a second time.
            if (r >= 0 && (value != 0) == IsAttached()) *previous = value;
            return r;
        },
        [&] { return m_scanMark.Store(id, value, previous); },
        [&] { return m_info.StoreValue(id, value, previous); });
}

ItemResult CLibraryFile::StoreText(uint32_t id, std::string_view text, std::string* previous) {
    return WalkParts(
        WalkMapping::Plain, [&] { return m_info.StoreText(id, text, previous); },
        [&] { return StoreNameStep(id, text, previous); });
}

void CLibraryFile::OnOwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    CFileSumRelayPart::OnValueChanged(*this, id, oldValue, newValue);
}

void CLibraryFile::OnDetachReaction() {
    SetValue(PROP_INFO_QUEUED, 0);
    SetValue(PROP_INFO_ACTIVE, 0);
    SetValue(PROP_FLAGS, 0);
}

void CLibraryFile::ReplayOwnValues() {
    CSelfHold<CMembershipPart> hold(*this);
    CLibraryItem::ReplayOwnValues();
    const uint32_t mark = m_scanMark.mark;
    AnnounceValue(PROP_SCAN_MARK, mark, mark);
    for (uint32_t id : CLibraryFileInfo::kReplayIds) {
        if (CLibraryFileInfo::IsTextId(id)) {
            std::string text;
            m_info.GetText(id, &text, *this);
            AnnounceText(id, text, text);
        } else {
            uint32_t value = 0;
            m_info.GetValue(id, &value);
            AnnounceValue(id, value, value);
        }
    }
}

ItemResult CLibraryFile::LocationText(uint32_t id, std::string* out) {
    if (id != PROP_PATH && id != PROP_SHARE_NAME) return E_NOTIMPL;
    IChildLink* link = Link();
    auto parent = QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr);
    if (!parent) return E_FAIL;
    const ItemResult r = parent->GetText(id, out);
    if (r < 0) return r;
    std::string name;
    ReadName(&name);
    out->push_back(id == PROP_PATH ? '/' : '\\');
    out->append(name);
    return r;
}

std::string CLibraryFile::ExtensionKey() {
    std::string name;
    ReadName(&name);
    return "\x02_." + GetExtensionLower(name);
}

ItemResult CLibraryFile::PaintCell(IObject*, ICanvas* canvas, Rect* cell, int32_t, uint32_t,
                                   uint32_t displayId, uint32_t, const Colour*) {
    if (displayId != COL_SHARED || !cell) return E_NOTIMPL;
    const Point centre = CellCentre(*cell);
    if (canvas) {
        canvas->DrawIcon(CLibraryFileInfo::SharedIcon(m_info.flags), centre.x - kShareBox / 2,
                         centre.y - kShareBox / 2, kShareBox, kShareBox);
    }
    return S_OK;
}

ItemResult CLibraryFile::OnCellClick(IObject*, uint32_t, Point point, Rect* cell, int32_t,
                                     uint32_t displayId, uint32_t, const Colour*) {
    if (displayId != COL_SHARED || !cell) return E_NOTIMPL;
    return OnShareCellClick(point, *cell);
}

ItemResult CLibraryFile::OnShareCellClick(Point point, const Rect& cell) {
    const Point centre = CellCentre(cell);
    const Rect box{std::max(cell.left, centre.x - kShareBox / 2),
                   std::max(cell.top, centre.y - kShareBox / 2),
                   std::min(cell.right, centre.x + kShareBox / 2),
                   std::min(cell.bottom, centre.y + kShareBox / 2)};
    if (!box.Contains(point)) return E_NOTIMPL;

    CSelfHold<CMembershipPart> hold(*this);
    uint32_t flags = ValueOr(PROP_FLAGS, 0);
    if ((flags & kFlagSharedHere) == 0) {
        flags |= kFlagSharedHere | kFlagShared;
    } else if ((flags & kFlagShared) != 0) {
        flags &= ~kFlagShared;
    } else {
        // Back to the folder's setting. The lookup counts qualifying files from its in-value;
        // a click counts nothing.
        uint32_t inherited = 0;
        IChildLink* link = Link();
        if (auto parent = QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr)) {
            if (parent->GetValueByKey(ExtensionKey(), &inherited) < 0) inherited = 0;
        }
        flags &= ~(kFlagShared | kFlagSharedHere);
        if ((inherited & kFlagShared) != 0) flags |= kFlagShared;
    }
    SetValue(PROP_FLAGS, flags);
    return HANDLED;
}

bool CLibraryFile::AddFromScan(IContainer* folder, std::string_view name, uint32_t sizeLow,
                               uint32_t sizeHigh) {
    if (!folder || folder->AddChild(Node(), 0) < 0) return false;
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, name);
    SetValue(PROP_SIZE_LO, sizeLow);
    SetValue(PROP_SIZE_HI, sizeHigh);
    if (IChildLink* link = Link()) link->Attach();
    return true;
}

void CLibraryFile::MarkInfoStarted() {
    CSelfHold<CMembershipPart> hold(*this);
    SetValue(PROP_INFO_QUEUED, 0);
    SetValue(PROP_INFO_ACTIVE, 1);
}

void CLibraryFile::ApplyMediaInfo(const CMediaInfoReader& reader, bool fromName) {
    CSelfHold<CMembershipPart> hold(*this);
    if (!fromName && m_job.active != 0) {
        SetValue(PROP_INFO_QUEUED, 0);
        SetValue(PROP_INFO_ACTIVE, 0);
    }
    const bool hashed = reader.contentHash.has_value();
    if (hashed) {
        for (int k = 0; k < 4; ++k) SetValue(PROP_HASH0 + k, reader.contentHash->Word(k));
    }
    SetValue(PROP_SIZE_LO, static_cast<uint32_t>(reader.sizeOnDisk));
    SetValue(PROP_SIZE_HI, static_cast<uint32_t>(reader.sizeOnDisk >> 32));
    SetValue(PROP_FULL_SIZE_LO, static_cast<uint32_t>(reader.fullSize));
    SetValue(PROP_FULL_SIZE_HI, static_cast<uint32_t>(reader.fullSize >> 32));
    if (reader.status != 0) {
        SetValue(PROP_MEDIA_STATE, reader.status);
        return;
    }
    if (!hashed) return;
    SetValue(PROP_DURATION, reader.duration);
    SetValue(PROP_AUDIO_KBPS, reader.audioKbps);
    SetValue(PROP_VIDEO_KBPS, reader.videoKbps);
    SetValue(PROP_SAMPLE_RATE, reader.sampleRate);
    SetValue(PROP_WIDTH, reader.width);
    SetValue(PROP_HEIGHT, reader.height);
    if (!reader.audioFormat.empty()) SetText(PROP_AUDIO_FORMAT, reader.audioFormat);
    if (!reader.videoFormat.empty()) SetText(PROP_VIDEO_FORMAT, reader.videoFormat);
    SetValue(PROP_MEDIA_STATE, 1);
}
