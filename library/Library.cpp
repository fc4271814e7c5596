/*
 * Runs the root of the library tree: it answers property reads and writes, takes changes from
 * below into m_sums, and does its timed work on a tick. Refreshes and new folders are asked for by
 * writing a property, so the store steps and the own-change hooks are where such requests turn
 * into work. Members' relays feed the folder totals and items' notices feed the shared-file
 * statistics, both in the one m_sums that StatusLine formats. Code that needs the whole tree calls
 * FinishLoad first, since a background load may still be adding members.
 */
#include "library/Library.h"

#include <cinttypes>
#include <cstdio>

#include "core/ByteReader.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/MenuModel.h"
#include "core/NetworkShare.h"
#include "core/PropertyIds.h"
#include "library/DefaultFiletypes.h"
#include "library/Filetype.h"
#include "library/LibraryCommands.h"
#include "library/LibraryMenuParts.h"
#include "library/LibraryText.h"
#include "library/SharedFolder.h"
#include "platform/Clock.h"

namespace {

// The fallback stands in both for a member without IItemProperties and for a read that fails, so
// callers cannot tell these cases from a member that holds that very value.
uint32_t MemberValue(IObject* member, uint32_t id, uint32_t fallback) {
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(member);
    uint32_t v = 0;
    return props && props->GetValue(id, &v) >= 0 ? v : fallback;
}

bool IsActiveFolder(IObject* member) {
    return MemberValue(member, PROP_ORDER, 0) == kOrderFolder;
}

// The range test relies on the ids from PROP_SUM_SCAN_QUEUED to PROP_INFO_ACTIVE being neighbours:
// an unrelated id placed among them would be taken for a total.
bool IsSumId(uint32_t id) {
    return id == PROP_SUM_FILES || id == PROP_SUM_BYTES_LO || id == PROP_SUM_BYTES_HI ||
           (id >= PROP_SUM_SCAN_QUEUED && id <= PROP_INFO_ACTIVE);
}

std::string Grouped(uint64_t n) {
    // The largest 64-bit number, 18446744073709551615, has 20 digits, so 24 bytes hold it with its
    // terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRIu64, n);
    std::string text = digits;
    GroupDigits(text, ',');
    return text;
}

}  // namespace

// The save clock starts at construction, so the first timed save waits the full kSaveAfterMs
// instead of running at the first tick.
CLibrary::CLibrary() : m_lastSaveMs(platform::NowMs()) {}

// The tick client is a member of this object, so the registry must let go of it before its storage
// goes. A pending load is abandoned, not finished: no members should be built into a root being
// destroyed.
CLibrary::~CLibrary() {
    CTickRegistry::Unregister(&m_tick);
    AbandonLoad();
}

ItemResult CLibrary::QueryParts(const InterfaceId& id, void** out) {
    return AnswerInterfaces<IPersistSave, IPersistLoad, IChild, ISibling, IItemProperties,
                            IChildLookup, IClosable, IContainer, IContainerRemove, IEventSource,
                            IPathLookup, IItemMenu, IItemCommand>(this, id, out);
}

// Joining the core comes first because attaching starts the load, and the load finds its file
// through the parent's data folder. If the core refuses the child, neither the name nor the attach
// is tried.
bool CLibrary::RegisterWithCore(IContainer* core) {
    if (!core || core->AddChild(Node(), 0) < 0) return false;
    SetText(PROP_NAME, "Library");
    if (IChildLink* link = Link()) link->Attach();
    return true;
}

// With a background load LoadFile can return before the tree is built, so a tick may come during
// the load; OnTick finishes it for that reason.
void CLibrary::Initialize() {
    LoadFile();
    CTickRegistry::Register(&m_tick, kTickSeconds, kTickSeconds);
}

void CLibrary::OnAttachReaction() {
    Initialize();
}

// The order matters: the tick stops first, then the load is completed, so that the save writes the
// whole tree and not just the part built so far.
void CLibrary::OnDetachReaction() {
    CTickRegistry::Unregister(&m_tick);
    FinishLoad();
    SaveFile();
}

void CLibrary::OnTick() {
    if (!IsAttached()) return;
    FinishLoad();
    const uint64_t now = platform::NowMs();
    const bool scanning =
        m_sums.scanQueued || m_sums.scanActive || m_sums.infoQueued || m_sums.infoActive;
    // The first broadcast goes out at the first tick that finds no scan running, later ones once
    // more than 480000 ms have passed. A running scan only postpones it: m_lastRefreshMs stays, so
    // the refresh is still due at the next idle tick.
    if ((!m_refreshed || now - m_lastRefreshMs > kRefreshAfterMs) && !scanning) {
        m_refreshed = true;
        m_lastRefreshMs = now;
        // StoreValue reports a previous value of 0 for this id, so writing 1 counts as a change
        // each time and OnOwnValueChanged sends it down the tree.
        SetValue(PROP_REFRESH, 1);
    }
    if (m_saveFailed || now - m_lastSaveMs > kSaveAfterMs) SaveFile();
}

// ---- Properties ------------------------------------------------------------------------

std::string CLibrary::StatusLine() const {
    std::string line = " " + Grouped(m_sums.files) + " files  ";
    line += " " + Grouped(m_sums.bytes) + " bytes   ";
    line += "    " + Grouped(m_sums.sharedFiles) + " files shared  ";
    line += " " + Grouped(m_sums.sharedBytes) + " bytes shared   ";
    // Queued and active work are added up, and files are mentioned only when no folder is left: 3
    // folders queued and 1 active show as 4 folders, even with 200 files waiting.
    const uint64_t folders = uint64_t(m_sums.scanQueued) + m_sums.scanActive;
    const uint64_t files = uint64_t(m_sums.infoQueued) + m_sums.infoActive;
    if (folders != 0) {
        line += "    " + Grouped(folders) + " folders left to scan...   ";
    } else if (files != 0) {
        line += "    " + Grouped(files) + " files left to scan...   ";
    }
    return line;
}

// The walk stops at the first active folder, so the result is 0 or 1: it tells whether there is
// one, not how many.
uint32_t CLibrary::ActiveFolderCount() {
    uint32_t n = 0;
    ForEachMember([&](CChildLink& link) {
        if (IsActiveFolder(link.GetObject())) ++n;
        return n == 0;
    });
    return n;
}

ItemResult CLibrary::GetText(uint32_t id, std::string* out) {
    // Each step answers E_NOTIMPL for an id that is not its own, which leaves the id to the step
    // after it.
    return WalkParts(
        WalkMapping::Plain,
        [&] {
            if (id != PROP_STATUS_TEXT) return E_NOTIMPL;
            *out = StatusLine();
            return S_OK;
        },
        [&] { return GetNameStep(id, out); },
        [&] { return CFiletypeListPart::GetText(id, *this, Link(), out); });
}

// PROP_LIB_COUNT is worked out from the members at each read, so nothing has to keep it up to date
// when folders come, go or change state.
ItemResult CLibrary::GetValue(uint32_t id, uint32_t* out) {
    return WalkParts(
        WalkMapping::Plain,
        [&] {
            if (id != PROP_LIB_COUNT) return m_sums.GetValue(id, out);
            *out = ActiveFolderCount() != 0 ? 1 : 0;
            return S_OK;
        },
        [&] { return GetAttachedStep(id, out); });
}

ItemResult CLibrary::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    return WalkParts(
        WalkMapping::Plain,
        [&] {
            if (id != PROP_REFRESH) return m_sums.StoreValue(id, value, previous);
            *previous = 0;  // nothing kept: every request counts as a change
            return S_OK;
        },
        [&] { return StoreAttachedStep(id, value, previous); });
}

ItemResult CLibrary::StoreText(uint32_t id, std::string_view text, std::string* previous) {
    return WalkParts(
        WalkMapping::Plain,
        [&] {
            if (id == PROP_STATUS_TEXT) {
                // Any text is taken and nothing kept, so "." announces a new status line.
                previous->clear();
                return S_OK;
            }
            if (id != PROP_ADD_SHARED_FOLDER && id != PROP_ADD_SHARED_FOLDER_2) return E_NOTIMPL;
            // A request, not a value: nothing to announce. Its name is unique among every
            // folder of the file.
            FinishLoad();
            *previous = text;
            // The previous text now equals the new one, so the write does not look like a change.
            // A request that is too short makes the write fail.
            return AddSharedFolder(text);
        },
        [&] { return StoreNameStep(id, text, previous); });
}

void CLibrary::AnnounceStatusChanged() {
    if (m_statusHeld) {
        m_statusPending = true;
        return;
    }
    SetText(PROP_STATUS_TEXT, ".");
}

// The flag is restored before announcing, or AnnounceStatusChanged would only mark the repaint
// pending again. With nested holds the inner one finds m_outer true and leaves the pending repaint
// to the outermost.
CLibrary::StatusHold::~StatusHold() {
    m_root.m_statusHeld = m_outer;
    if (m_outer || !m_root.m_statusPending) return;
    m_root.m_statusPending = false;
    m_root.AnnounceStatusChanged();
}

void CLibrary::OnOwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    if (id >= PROP_SUM_SCAN_QUEUED && id <= PROP_INFO_ACTIVE) {
        AnnounceStatusChanged();
    } else if (id == PROP_REFRESH) {
        BroadcastValue(id, newValue, oldValue);
    }
}

void CLibrary::OnOwnTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) {
    if (id == PROP_FILETYPE_LIST) BroadcastText(id, oldText, newText);
}

// Totals arrive in two ways: activation adds everything the member holds at that moment, and after
// that its single changes are passed on. Changes in a folder not yet active are skipped, because
// activation brings them in and they would count twice.
ItemResult CLibrary::OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                        uint32_t newValue) {
    if (id == PROP_ORDER) {
        // A folder that became active brings its totals; one that stops being active keeps
        // them counted here until its members leave.
        if (newValue == kOrderFolder && oldValue != kOrderFolder)
            m_sums.AddMemberTotals(*this, member);
    } else if (IsSumId(id) && IsActiveFolder(member)) {
        m_sums.AddMemberChange(*this, member, id, oldValue, newValue);
    }
    return S_OK;
}

ItemResult CLibrary::OnMemberRelayText(IObject*, uint32_t id, std::string_view oldText,
                                       std::string_view newText) {
    // A filetype renamed or removed: its old and new names go down the tree, so every folder
    // filetype of that name follows and every folder rescans. Not while the root is closing:
    // each filetype detached then would rescan every folder still attached.
    if (id == PROP_FILETYPE_CHANGED && IsAttached())
        AnnounceText(PROP_FILETYPE_LIST, oldText, newText);
    return S_OK;
}

void CLibrary::OnMemberNoticeValue(IObject* item, uint32_t id, uint32_t oldValue,
                                   uint32_t newValue) {
    // What a folder awaiting the user's confirmation holds is not shared yet: it is counted
    // here when the user confirms the folder, as the networks take it then.
    if (id == PROP_UNCONFIRMED) {
        if (oldValue != 0 && newValue == 0) {
            // The item's whole shared state is added here, since its earlier changes were dropped
            // by the unconfirmed test further down.
            m_sums.AddSharedOf(item);
            AnnounceStatusChanged();
        }
        return;
    }
    // Most changes below move no shared statistic: they need not ask the item.
    if (!CLibrarySums::MovesShared(id, oldValue, newValue)) return;
    // An item that offers no properties cannot be unconfirmed, so its change goes on to the
    // statistics.
    if (ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
        props && IsUnconfirmed(*props))
        return;
    if (m_sums.NoticeShared(item, id, oldValue, newValue)) AnnounceStatusChanged();
}

CSinkList* CLibrary::SinkListAt(size_t index) {
    switch (index) {
        case 0:
            return &PropertySinks();
        case 1:
            return &SubtreeSinks();
        case 2:
            return &MemberSinks();
        default:
            return nullptr;
    }
}

// ---- Shared folders --------------------------------------------------------------------

std::string CLibrary::UniqueName(std::string_view proposed) const {
    // The number is put after the proposed name, not after the last candidate: with "Music" and
    // "Music(1)" taken, the result is "Music(2)".
    std::string candidate(proposed);
    for (int i = 1; i <= 999; ++i) {
        if (!FindLink(candidate)) return candidate;
        candidate = std::string(proposed) + "(" + std::to_string(i) + ")";
    }
    return candidate;  // every lookup found a member: the last candidate all the same
}

ItemResult CLibrary::AddSharedFolder(std::string_view request) {
    // This also guarantees the four bytes the flags are read from, of which only the lowest is
    // kept.
    if (request.size() < 7) return E_FAIL;
    ByteReader in(request);
    const uint8_t flags = static_cast<uint8_t>(in.U32Le() & 0xFF);
    // Unterminated texts end with the request.
    auto text = [&in] {
        // Each call moves the reader on, so the name must be taken before the path and the records
        // last. The bytes "Music", 0, "D:/Music", 0 after the flags give those two texts, and
        // whatever follows is the records. The views point into the request and last only as long
        // as it does.
        const size_t end = in.Find(0);
        std::string_view t = in.Text(end == ByteReader::npos ? in.Remaining() : end);
        if (!in.AtEnd()) in.Skip(1);
        return t;
    };
    const std::string_view name = text();
    const std::string_view path = text();
    const std::string_view records = in.Text(in.Remaining());

    auto* folder = new CHeapObject<CSharedFolder>();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(folder->Identity());
    // The name is chosen before the folder joins, so the folder cannot collide with itself. The
    // local hold keeps the object alive during the call, whether or not the configuring succeeds.
    folder->Configure(static_cast<IContainer*>(this), path, UniqueName(name), flags, records);
    return S_OK;  // also when the folder could not be configured
}

ItemResult CLibrary::FindByPath(std::string_view path, IObject** out) {
    FinishLoad();
    ItemResult result = E_FAIL;
    ForEachMember([&](CChildLink& link) {
        if (!link.IsAttached()) return true;
        IObject* member = link.GetObject();
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(member);
        std::string own;
        if (!props || props->GetText(PROP_PATH, &own) < 0) return true;
        if (own == path) {
            HandOut(member, out);
            result = S_OK;
            return false;
        }
        // The '/' test keeps "D:/Music" from claiming "D:/Musicals/a.mp3", and the length test
        // before it keeps the index in range. For "D:/Music/Rock/a.mp3" the names "Rock/a.mp3" are
        // looked up below the member; if that fails, the walk goes on to the other members.
        if (own.size() < path.size() && path.substr(0, own.size()) == own &&
            path[own.size()] == '/') {
            IObject* found = nullptr;
            if (FindItemByPath(path.substr(own.size() + 1), member, &found, '/')) {
                *out = found;
                result = S_OK;
                return false;
            }
        }
        return true;
    });
    return result;
}

// ---- Menu and commands -----------------------------------------------------------------

ItemResult CLibrary::BuildMenu(CMenuModel* menu, uint32_t, uint32_t context, uint32_t viewKind,
                               const Colour*) {
    if (!menu || context != kMenuOrdinary) return E_NOTIMPL;
    if (viewKind == kViewLibraryTree) {
        // The refresh entry marks that these lines are already in the menu, so a second call adds
        // nothing.
        if (menu->Has(kCmdRefreshAll)) return S_OK;
        // The test for an empty menu has to come before the separator is appended.
        if (menu->Empty()) menu->Append(kCmdAddFolder, "Add Folder...");
        menu->AppendSeparator();
        menu->Append(kCmdSettings, "Settings...");
        menu->Append(kCmdRefreshAll, "Refresh All");
        return S_OK;
    }
    if (viewKind == kViewFiletypeSettings) {
        menu->Append(kCmdNewFiletype, "New Filetype");
        return S_OK;
    }
    return E_NOTIMPL;
}

ItemResult CLibrary::Execute(IObject* host, uint32_t, uint32_t commandId) {
    switch (commandId) {
        case kCmdSettings:
            librarymenu::OpenNamedWindow(host, "Settings", "Library");
            return S_OK;
        case kCmdScanForMedia:
            librarymenu::OpenNamedWindow(host, "LibraryScanFiles", "");
            return S_OK;
        case kCmdNewFiletype: {
            // The load is finished first so that the new filetype is made beside all the existing
            // ones.
            FinishLoad();
            CFiletype* made = MakeNewFiletype(*this);
            if (!made) return S_OK;
            // The new filetype stays when the view cannot edit it in place.
            return librarymenu::BeginCellEdit(host, made->Identity(), COL_NAME_PLAIN, COL_NAME,
                                              COL_NAME);
        }
        case kCmdAddDefaultFiletypes:
            FinishLoad();
            AddDefaultFiletypes(*this);
            return S_OK;
    }
    return E_NOTIMPL;
}
