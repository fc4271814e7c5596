/*
 * Gives a file in the library its properties, share setting, media-information job, cells and
 * commands. Attaching merges the folder's setting into the file's flags and, while the media state
 * is 0, starts a job with the worker, whose reports return through CInfoRequest to MarkInfoStarted
 * and ApplyMediaInfo. These steps write through SetValue and SetText rather than straight into
 * m_info, so that OnOwnValueChanged can relay the changes. Detaching cancels the job and clears
 * the counters and flags, and the next attach takes the folder's setting again.
 */
#include "library/LibraryFile.h"

#include "core/HeapObject.h"
#include "core/IncompleteName.h"
#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "core/Services.h"
#include "library/FileSumRelayPart.h"
#include "library/LibraryMenuParts.h"
#include "library/LibraryText.h"
#include "library/MediaInfoReader.h"
#include "library/MediaInfoWorker.h"

namespace {

constexpr int32_t kFileIcon = 16;

// The folder's setting a scan looked up for the file it attaches: the attach takes it instead of
// asking the folder again (kept here, not in every file).
struct ScanAttach {
    // Only compared with an address, not followed; null means that no setting was looked up.
    const CLibraryFile* file = nullptr;
    uint32_t inherited = 0;
};
// One per thread, so a scan on one thread cannot hand its setting to a file attaching on another.
thread_local ScanAttach t_scanAttach;

// ExtensionKey builds keys with this start and ParentKeyedTextChanged tests for it, so both must
// use the same text.
constexpr std::string_view kFileExtensionKeyStart = "\x02_.";

// A key with '#' stands for every extension with a digit in its place ("r##": r00 to r99).
bool KeyCovers(std::string_view key, std::string_view ownKey) {
    if (key == ownKey) return true;
    if (key.find('#') == std::string_view::npos || key.size() != ownKey.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        // Every digit of the file's key becomes '#', so a key must replace all digits or none:
        // "r##" covers "r07", but "r0#" does not.
        const char c = ownKey[i] >= '0' && ownKey[i] <= '9' ? '#' : ownKey[i];
        if (key[i] != c) return false;
    }
    return true;
}

}  // namespace

// The file's place with the media-information worker; its reports go to the file.
class CLibraryFile::CInfoRequest final : public CMediaInfoRequest {
  public:
    // The file owns its request through m_request, so the plain reference stays valid for as long
    // as the request exists.
    explicit CInfoRequest(CLibraryFile& file) : m_file(file) {}
    void OnStarted() override { m_file.MarkInfoStarted(); }
    void OnMediaInfo(const CMediaInfoReader& reader, bool fromName) override {
        m_file.ApplyMediaInfo(reader, fromName);
    }

  private:
    CLibraryFile& m_file;
};

// Defined here because destroying m_request needs the complete CInfoRequest type.
CLibraryFile::CLibraryFile() = default;
CLibraryFile::~CLibraryFile() = default;

// The flags are 16 pairs of bits, the lower a value and the upper a mark that it was set at this
// level. A pair without its own mark takes the inherited value if that one is marked: 00 with
// inherited 11 becomes 01. The mark is not copied, so the pair keeps following later changes,
// while a pair of 10 stays as it is.
uint32_t MergeInheritedBits(uint32_t flags, uint32_t inherited) {
    for (int pair = 0; pair < 16; ++pair) {
        const uint32_t value = 1u << (2 * pair);
        const uint32_t here = value << 1;
        if ((flags & here) == 0 && (inherited & here) != 0) {
            flags = (flags & ~value) | (inherited & value);
        }
    }
    return flags;
}

// The file's menu and commands, asked of an object made for the request. It holds the
// reference on the file that the file's QueryInterface adds when it hands it out.
class CLibraryFile::CRowActions final
    : public CItemObject<CRowActions, CCountedSelf, IItemMenu, IItemCommand> {
  public:
    explicit CRowActions(CLibraryFile& file) : m_file(file) {}
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override {
        return m_file.BuildMenu(menu, flags, context, viewKind, colours);
    }
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override {
        return m_file.Execute(host, flags, commandId);
    }

  private:
    friend class CCountedSelf<CRowActions>;
    ~CRowActions() { m_file.Identity()->Release(); }
    CLibraryFile& m_file;
};

ItemResult CLibraryFile::QueryParts(const InterfaceId& id, void** out) {
    if (id == IItemMenu::kId || id == IItemCommand::kId) {
        // A new object serves each request, so the file itself need not carry these interfaces.
        // The cast to the interface comes before the one to void because each base can lie at a
        // different address in the object.
        auto* actions = new CRowActions(*this);
        *out = id == IItemMenu::kId ? static_cast<void*>(static_cast<IItemMenu*>(actions))
                                    : static_cast<void*>(static_cast<IItemCommand*>(actions));
        return S_OK;
    }
    return AnswerInterfaces<IPersistLoad, IPersistSave, ICellPaint, ICellClick, IChild, ISibling,
                            IItemProperties, IEventSource>(this, id, out);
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
        [&] { return m_info.GetValue(id, out); }, [&] { return GetUnconfirmedStep(id, out); });
}

ItemResult CLibraryFile::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    return WalkParts(
        WalkMapping::Plain, [&] { return m_job.Store(id, value, previous); },
        [&] { return StoreAttachedStep(id, value, previous); },
        [&] { return m_scanMark.Store(id, value, previous); },
        [&] { return m_info.StoreValue(id, value, previous); });
}

ItemResult CLibraryFile::StoreText(uint32_t id, std::string_view text, std::string* previous) {
    // Caught before the walk because a write to this id asks for a rename and is not a text to
    // keep in one of the parts.
    if (id == PROP_EDIT_NAME) return RenameOnDisk(text, previous);
    return WalkParts(
        WalkMapping::Plain, [&] { return m_info.StoreText(id, text, previous); },
        [&] { return StoreNameStep(id, text, previous); });
}

void CLibraryFile::OnOwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    CFileSumRelayPart::OnValueChanged(*this, id, oldValue, newValue);
}

void CLibraryFile::OnAttachReaction() {
    IChildLink* link = Link();
    auto parent = QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr);
    if (!parent) return;
    uint32_t inherited = 0;
    const bool known = t_scanAttach.file == this;
    if (known) inherited = t_scanAttach.inherited;
    // When neither the scan nor the folder supplies a setting, the flags stay as they are.
    if (known || ReadInheritedSetting(&inherited)) {
        SetValue(PROP_FLAGS, MergeInheritedBits(m_info.flags, inherited));
    }
    // A finished read leaves a state other than 0, so attaching the file again does not read it a
    // second time.
    if (m_info.mediaState == 0) RequestMediaInfo();
}

void CLibraryFile::RequestMediaInfo() {
    CMediaInfoWorker* worker = services().mediaInfoWorker;
    if (!worker) return;
    std::string path;
    if (GetText(PROP_PATH, &path) < 0) return;
    CSelfHold<CMembershipPart> hold(*this);
    // The counters are set before the job is handed over, so that the start report, whenever it
    // comes, is the later write and moves the file from queued to active.
    SetValue(PROP_INFO_QUEUED, 1);
    SetValue(PROP_INFO_ACTIVE, 0);
    // Made once and kept, because the worker is given this same pointer again to cancel the job.
    if (!m_request) m_request = std::make_unique<CInfoRequest>(*this);
    // Still queued from before: the job that waits stands.
    worker->Start(m_request.get(), path, m_info.size);
}

ItemResult CLibraryFile::ParentKeyedTextChanged(std::string_view key, uint32_t newValue, uint32_t) {
    if (key.size() <= kFileExtensionKeyStart.size() || !key.starts_with(kFileExtensionKeyStart)) {
        return E_NOTIMPL;
    }
    if (!KeyCovers(key, ExtensionKey())) return E_NOTIMPL;
    // A detached or set-aside file stays unshared (flags 0) until it is attached again, which
    // takes the folder's setting anew.
    if (!IsAttached()) return S_OK;
    CSelfHold<CMembershipPart> hold(*this);
    // The flags are merged before any detach: detaching clears them, and a merge afterwards could
    // mark a detached file as shared.
    SetValue(PROP_FLAGS, MergeInheritedBits(m_info.flags, newValue));
    if ((newValue & kFlagIncluded) == 0) {
        // Asked again because the write above runs change handlers, which may already have
        // detached the file.
        if (IChildLink* link = Link(); link && link->IsAttached()) link->Detach();
    }
    return S_OK;
}

// The job is cancelled before the counters are cleared, so that no report of it raises them again
// on a detached file.
void CLibraryFile::OnDetachReaction() {
    if (CMediaInfoWorker* worker = services().mediaInfoWorker; worker && m_request) {
        worker->Cancel(m_request.get());
    }
    SetValue(PROP_INFO_QUEUED, 0);
    SetValue(PROP_INFO_ACTIVE, 0);
    SetValue(PROP_FLAGS, 0);
}

// Old and new are the same in each announcement, so it tells the present state without reading as
// a change.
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
    if (id == PROP_EDIT_NAME) {
        std::string name;
        if (ReadName(&name) < 0) return E_FAIL;
        CleanDisplayName(name);
        const std::string ext = GetPathExtension(name);
        // The extra 1 removes the dot: "song.mp3" has 8 characters and an extension of 3, which
        // leaves the 4 of "song".
        if (!ext.empty()) name.resize(name.size() - ext.size() - 1);
        *out = std::move(name);
        return S_OK;
    }
    if (id != PROP_PATH && id != PROP_SHARE_NAME) return E_NOTIMPL;
    // Both texts are put together from the parent's text and the file's name at each read, so they
    // follow a renamed folder without any update here.
    return ParentTextAndName(id, id == PROP_PATH ? '/' : '\\', out);
}

std::string CLibraryFile::ExtensionKey() {
    std::string name;
    ReadName(&name);
    return std::string(kFileExtensionKeyStart) + GetExtensionLower(name);
}

bool CLibraryFile::ReadInheritedSetting(uint32_t* out) {
    IChildLink* link = Link();
    auto parent = QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr);
    // The lookup counts qualifying files from its in-value; only the scan counts.
    *out = 0;
    if (parent && parent->GetValueByKey(ExtensionKey(), out) >= 0) return true;
    *out = 0;
    return false;
}

ItemResult CLibraryFile::PaintCell(IObject*, ICanvas* canvas, Rect* cell, int32_t, uint32_t,
                                   uint32_t displayId, uint32_t, const Colour*) {
    if (!cell) return E_NOTIMPL;
    if (displayId == COL_NAME) return PaintIcon(canvas, cell);
    if (displayId != COL_SHARED) return E_NOTIMPL;
    librarymenu::DrawCellIcon(canvas, CLibraryFileInfo::SharedIcon(m_info.flags), *cell);
    return S_OK;
}

ItemResult CLibraryFile::PaintIcon(ICanvas* canvas, Rect* cell) {
    std::string path;
    if (!canvas || GetText(PROP_PATH, &path) < 0) return E_NOTIMPL;
    // m_icon holds the index plus 1, which leaves 0 to mean that no icon has been found yet, even
    // though index 0 is valid.
    if (m_icon == 0) {
        // A failed lookup is tried again at the next paint.
        const int32_t index = canvas->FileIconIndex(GetPathExtension(path));
        if (index >= 0) m_icon = index + 1;
    }
    const int32_t indent = cell->Height() / 5;
    if (m_icon != 0 && cell->Width() - indent >= kFileIcon) {
        canvas->DrawFileIcon(m_icon - 1, cell->left + indent,
                             cell->top + (cell->Height() - kFileIcon) / 2);
    }
    // The left edge moves on even when the cell is too narrow for the icon, so names stay aligned.
    // At a height of 20 the indent is 4, the icon sits 2 below the top and the edge moves by 24.
    cell->left += 2 * indent + kFileIcon;
    // Not reported as handled although the icon is drawn: the rest of the cell is left to the
    // caller, within the narrowed rectangle.
    return E_NOTIMPL;
}

ItemResult CLibraryFile::OnCellClick(IObject*, uint32_t, Point point, Rect* cell, int32_t,
                                     uint32_t displayId, uint32_t, const Colour*) {
    if (displayId != COL_SHARED || !cell) return E_NOTIMPL;
    return OnShareCellClick(point, *cell);
}

ItemResult CLibraryFile::OnShareCellClick(Point point, const Rect& cell) {
    if (!librarymenu::HitBox(cell).Contains(point)) return E_NOTIMPL;

    CSelfHold<CMembershipPart> hold(*this);
    uint32_t flags = ValueOr(PROP_FLAGS, 0);
    // Clicks go round three states: the folder's setting, shared here, not shared here, and back.
    // In a shared folder the file goes from shared by the folder to shared by its own mark, then
    // to the mark alone, then to shared by the folder again.
    if ((flags & kFlagSharedHere) == 0) {
        flags |= kFlagSharedHere | kFlagShared;
    } else if ((flags & kFlagShared) != 0) {
        flags &= ~kFlagShared;
    } else {
        // Back to the folder's setting.
        uint32_t inherited = 0;
        // The result can be ignored because a failed lookup leaves 0, which reads as not shared.
        ReadInheritedSetting(&inherited);
        flags &= ~(kFlagShared | kFlagSharedHere);
        if ((inherited & kFlagShared) != 0) flags |= kFlagShared;
    }
    SetValue(PROP_FLAGS, flags);
    return HANDLED;
}

// Joining, name and sizes must come before the attach: the attach finds the folder through the
// link, the extension key through the name, and passes the size to the worker. False means that
// there was no folder or that it refused the file.
bool CLibraryFile::AddFromScan(IContainer* folder, std::string_view name, uint32_t sizeLow,
                               uint32_t sizeHigh, std::optional<uint32_t> inherited) {
    if (!folder || folder->AddChild(Node(), 0) < 0) return false;
    CSelfHold<CMembershipPart> hold(*this);
    SetText(PROP_NAME, name);
    SetValue(PROP_SIZE_LO, sizeLow);
    SetValue(PROP_SIZE_HI, sizeHigh);
    if (IChildLink* link = Link()) {
        // The previous entry is put back afterwards, so an attach that leads to another one on
        // this thread does not lose its setting. Without a looked-up setting the pointer is null
        // and the attach asks the folder.
        const ScanAttach outer = t_scanAttach;
        t_scanAttach = {inherited ? this : nullptr, inherited.value_or(0)};
        link->Attach();
        t_scanAttach = outer;
    }
    return true;
}

void CLibraryFile::MarkInfoStarted() {
    CSelfHold<CMembershipPart> hold(*this);
    SetValue(PROP_INFO_QUEUED, 0);
    SetValue(PROP_INFO_ACTIVE, 1);
}

void CLibraryFile::ApplyMediaInfo(const CMediaInfoReader& reader, bool fromName) {
    CSelfHold<CMembershipPart> hold(*this);
    // A report drawn from the name alone does not end the job, so the counters stay as they are.
    if (!fromName && m_job.active != 0) {
        SetValue(PROP_INFO_QUEUED, 0);
        SetValue(PROP_INFO_ACTIVE, 0);
    }
    const bool hashed = reader.contentHash.has_value();
    if (hashed) {
        for (int k = 0; k < 4; ++k) SetValue(PROP_HASH0 + k, reader.contentHash->Word(k));
    }
    // Sizes are kept as two 32-bit halves: 5000000000 bytes become a low half of 705032704 and a
    // high half of 1.
    SetValue(PROP_SIZE_LO, static_cast<uint32_t>(reader.sizeOnDisk));
    SetValue(PROP_SIZE_HI, static_cast<uint32_t>(reader.sizeOnDisk >> 32));
    SetValue(PROP_FULL_SIZE_LO, static_cast<uint32_t>(reader.fullSize));
    SetValue(PROP_FULL_SIZE_HI, static_cast<uint32_t>(reader.fullSize >> 32));
    if (reader.status != 0) {
        // A status other than 0 becomes the media state and ends the report, so the fields below
        // keep their earlier values.
        SetValue(PROP_MEDIA_STATE, reader.status);
        return;
    }
    // Without a hash the media state is left alone; if it is still 0, the next attach asks the
    // worker again.
    if (!hashed) return;
    SetValue(PROP_DURATION, reader.duration);
    SetValue(PROP_AUDIO_KBPS, reader.audioKbps);
    SetValue(PROP_VIDEO_KBPS, reader.videoKbps);
    SetValue(PROP_SAMPLE_RATE, reader.sampleRate);
    SetValue(PROP_WIDTH, reader.width);
    SetValue(PROP_HEIGHT, reader.height);
    // An empty format does not wipe out one that is already known.
    if (!reader.audioFormat.empty()) SetText(PROP_AUDIO_FORMAT, reader.audioFormat);
    if (!reader.videoFormat.empty()) SetText(PROP_VIDEO_FORMAT, reader.videoFormat);
    // Written last, so that whoever reacts to this state finds the other fields already filled in.
    SetValue(PROP_MEDIA_STATE, 1);
}
