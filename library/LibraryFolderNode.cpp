/*
 * Answers a library folder's properties, stores changes to them, and passes those changes up and
 * down the tree. Gets walk the folder's own step first, then its parts; stores only write the
 * field and hand back the old value, and the OnOwn reactions do the work that follows. Counts
 * travel upward, as each folder adds its direct members' changes to m_sums. Settings, filetype
 * lists and refreshes travel downward: a folder takes its parent's change as its own and
 * broadcasts it to its members. Changes that affect which files belong to the folder end in
 * Rescan, which does nothing while the folder is detached, disabled or loading.
 */
#include "library/LibraryFolderNode.h"

#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "library/Filetype.h"
#include "library/FiletypeListPart.h"
#include "library/LibraryText.h"

namespace {

constexpr uint32_t kDelayedRescanSec = 10;

// A count of a row text: its digits grouped in threes by a blank.
std::string RowGrouped(uint64_t n) {
    std::string digits = std::to_string(n);
    GroupDigits(digits, ' ');
    return digits;
}

// Stands before each further part of the row text. Its two control bytes are below 0x20, so a name
// that went through CleanFolderName cannot contain the sequence.
constexpr char kRowBreak[] = " \x05\x11";

}  // namespace

CLibraryFolderNode::CLibraryFolderNode() = default;
CLibraryFolderNode::~CLibraryFolderNode() = default;

bool CLibraryFolderNode::IsExtensionKey(std::string_view key) {
    return key.size() >= 4 && key[0] == 0x02 && key[1] == '_' && key[2] == '.';
}

bool CLibraryFolderNode::IsFolderFiletypeKey(std::string_view key) {
    // Drops the leading 0x02 and tests the rest as a plain extension key: 02 02 "_.x" passes, 02
    // "_.x" does not. The size test runs first, so an empty key is never indexed.
    return key.size() >= 5 && key[0] == 0x02 && IsExtensionKey(key.substr(1));
}

bool CLibraryFolderNode::IsFolderFiletypeName(std::string_view name) {
    // The prefix alone is not enough; at least one byte must follow it.
    return name.size() > kFolderFiletypePrefix.size() && name.starts_with(kFolderFiletypePrefix);
}

std::string CLibraryFolderNode::CleanFolderName(std::string_view name) {
    std::string clean(name);
    for (char& c : clean) {
        // Replaces byte for byte, so the length stays the same: "a/b" becomes "a_b". Bytes from
        // 0x80 up are kept, and cleaning a clean name again changes nothing.
        if (IsNameBreak(c)) c = '_';
    }
    return clean;
}

ItemResult CLibraryFolderNode::QueryParts(const InterfaceId& id, void** out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
        [&] { return CChildCollection::QueryStep(id, out); },
        [&] {
            return AnswerInterfaces<IItemProperties, IPersistLoad, IPersistSave, ICellPaint,
                                    IItemPaint, IItemMenu, IItemCommand>(this, id, out);
        },
        [&] { return CEventSourcePart::QueryStep(id, out); });
}

// ---- Gets ------------------------------------------------------------------------------

ItemResult CLibraryFolderNode::GetText(uint32_t id, std::string* out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return NodeGetText(id, out); },
        [&] {
            // A folder of many files asks its parent alone unless a library filetype is among
            // its members.
            return CFiletypeListPart::GetText(id, *this, Link(), out, m_libraryFiletypeNames != 0);
        },
        [&] { return GetNameStep(id, out); });
}

ItemResult CLibraryFolderNode::GetValue(uint32_t id, uint32_t* out) {
    return WalkParts(
        WalkMapping::Plain, [&] { return NodeGetValue(id, out); },
        [&] { return GetAttachedStep(id, out); }, [&] { return m_scanMark.Get(id, out); });
}

ItemResult CLibraryFolderNode::NodeGetText(uint32_t id, std::string* out) {
    switch (id) {
        case COL_NAME:
            *out = RowText();
            return S_OK;
        case COL_NAME_SORT:
        case COL_NAME_PLAIN:
            // Both columns give the bare name, so the counts and scan state in the row text play
            // no part in sorting.
            return ReadName(out);
        case PROP_PATH:
        case PROP_FOLDER_PATH:
            // The id is passed along, so the parent is asked for the same kind of path that was
            // asked of this folder.
            return ParentTextAndName(id, '/', out);
        case PROP_SHARE_NAME:
            return ParentTextAndName(id, '\\', out);
    }
    // Ids not handled here are left to the later steps of the walk in GetText, the filetype list
    // and the name.
    return E_NOTIMPL;
}

ItemResult CLibraryFolderNode::NodeGetValue(uint32_t id, uint32_t* out) {
    switch (id) {
        case PROP_FOLDER_FLAG:
            *out = m_folderFlag ? 1 : 0;
            return S_OK;
        case PROP_ORDER:
            *out = Order();
            return S_OK;
        case PROP_SCAN_QUEUED:
            *out = m_scanQueued;
            return S_OK;
        case PROP_SCAN_ACTIVE:
            *out = m_scanActive;
            return S_OK;
        case PROP_DISABLED:
            *out = m_disabled ? 1 : 0;
            return S_OK;
        case PROP_UNCONFIRMED:
            // A folder with a mark of its own answers 1 at once; without one, the answer depends
            // on the folders above it.
            if (!m_removed && !m_pending) return GetUnconfirmedStep(id, out);
            *out = 1;
            return S_OK;
    }
    return m_sums.GetValue(id, out);
}

// The tests are in order of precedence: a folder that is removed, pending and disabled shows as
// removed. The disabled case reads m_orderDisabled, not m_disabled, because the two differ while
// the folder is being emptied.
uint32_t CLibraryFolderNode::Order() const {
    if (m_removed) return kOrderRemoved;
    if (m_pending) return kOrderPending;
    if (m_orderDisabled) return kOrderDisabled;
    return kOrderFolder;
}

std::string CLibraryFolderNode::RowText() {
    std::string text;
    ReadName(&text);
    text += kRowBreak;
    if (m_sums.files > 0) {
        text += "       " + RowGrouped(m_sums.files) + " files    " + RowGrouped(m_sums.bytes) +
                " bytes";
    } else {
        text += "       0 files";
    }
    if (m_sums.sharedFiles > 0) {
        text += kRowBreak;
        text += "      Sharing  " + RowGrouped(m_sums.sharedFiles) + " files   " +
                RowGrouped(m_sums.sharedBytes) + " bytes";
    }
    // The first counter that is not 0 decides, with folder scans before file scans and active
    // before queued. With scanQueued 2 and infoActive 1 the row says "Waiting to scan folders...".
    const char* state = m_sums.scanActive   ? "Scanning folders..."
                        : m_sums.scanQueued ? "Waiting to scan folders..."
                        : m_sums.infoActive ? "Scanning files..."
                        : m_sums.infoQueued ? "Waiting to scan files..."
                                            : nullptr;
    if (state) {
        text += kRowBreak;
        text += "       ";
        text += state;
    }
    return text;
}

// ---- Per-extension settings ------------------------------------------------------------

template <class Accept>
IObject* CLibraryFolderNode::FindFiletypeMember(std::string_view key, uint32_t inValue,
                                                Accept&& accept, uint32_t* answer) {
    // Without a folder filetype among the members the answer is known without a walk, which
    // keeps a scan of a folder of many files linear.
    if (m_filetypeNames == 0) return nullptr;
    // Folder filetypes answer the extension key with one more 0x02 in front, so 02 "_.x" is asked
    // of them as 02 02 "_.x".
    const std::string memberKey = '\x02' + std::string(key);
    IObject* found = nullptr;
    std::string name;
    // Returning true goes on to the next member and false ends the walk, so member order decides
    // between two folder filetypes that cover the same extension.
    ForEachMember([&](CChildLink& link) {
        if (link.GetName(&name) < 0) return false;
        if (!IsFolderFiletypeName(name)) return true;
        IObject* member = link.GetObject();
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(member);
        if (!props) return true;
        // Set afresh for each member, because the call below overwrites it and the next member
        // must again receive the caller's input.
        uint32_t value = inValue;
        ItemResult r = props->GetValueByKey(memberKey, &value);
        if (!accept(r, value)) return true;
        found = member;
        *answer = value;
        return false;
    });
    return found;
}

ItemResult CLibraryFolderNode::GetValueByKey(std::string_view key, uint32_t* out) {
    if (!IsExtensionKey(key)) return E_NOTIMPL;
    uint32_t answer = 0;
    auto included = [](ItemResult r, uint32_t v) { return r >= 0 && (v & kFlagIncluded); };
    // *out is read as the file size before anything is written to it. Only an answer with the
    // included bit ends the search here; an answer without it lets the parent decide.
    if (FindFiletypeMember(key, *out, included, &answer)) {
        *out = answer;
        return S_OK;
    }
    *out = 0;
    // *out is 0 by now, so the parent is asked with size 0, and a folder without a parent leaves 0
    // behind with E_NOTIMPL.
    IChildLink* link = Link();
    ItemPtr<IItemProperties> parent =
        QueryPtr<IItemProperties>(link ? link->GetContainer() : nullptr);
    if (!parent) return E_NOTIMPL;
    return parent->GetValueByKey(key, out);
}

void CLibraryFolderNode::OnOwnKeyedValueChanged(std::string_view key, uint32_t oldValue,
                                                uint32_t newValue) {
    if (!IsExtensionKey(key)) return;
    // The broadcast takes the new value before the old one, the reverse of AnnounceKeyedValue.
    BroadcastKeyedText(key, newValue, oldValue);
    // Only a change of the included bit alters which files belong here. Going from 1 to 5 changes
    // just the shared bit and needs no walk; going from 0 to 1 does.
    if ((oldValue ^ newValue) & kFlagIncluded) Rescan();
}

ItemResult CLibraryFolderNode::ParentKeyedTextChanged(std::string_view key, uint32_t newValue,
                                                      uint32_t oldValue) {
    if (!IsExtensionKey(key)) return S_OK;
    uint32_t answer = 0;
    auto answered = [](ItemResult r, uint32_t) { return r >= 0; };
    // A folder filetype of our own covers the extension: the parent's setting stops here.
    if (FindFiletypeMember(key, 0, answered, &answer)) return S_OK;
    // Announced as the folder's own change, so OnOwnKeyedValueChanged passes it one level further
    // down and rescans if needed.
    AnnounceKeyedValue(key, oldValue, newValue);
    return S_OK;
}

ItemResult CLibraryFolderNode::OnMemberRelayKeyedValue(IObject* member, std::string_view key,
                                                       uint32_t oldValue, uint32_t newValue) {
    if (!IsFolderFiletypeKey(key)) return S_OK;
    const std::string ownKey(key.substr(1));
    uint32_t answer = 0;
    // If the new value includes the extension, the first member that includes it decides;
    // otherwise the first that answers at all. Say A stands before B and B changes to 1: if A
    // answers 0, B is found and its change is announced; if A answers 1, the search stops at A and
    // B's change stays silent.
    auto decides = [newValue](ItemResult r, uint32_t v) {
        return r >= 0 && ((v & kFlagIncluded) || !(newValue & kFlagIncluded));
    };
    // Only the folder filetype that decides the extension changes what the files see.
    if (FindFiletypeMember(ownKey, 0, decides, &answer) == member) {
        AnnounceKeyedValue(ownKey, oldValue, newValue);
    }
    return S_OK;
}

// ---- Sets ------------------------------------------------------------------------------

ItemResult CLibraryFolderNode::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    auto node = [&]() -> ItemResult {
        switch (id) {
            case PROP_FOLDER_FLAG:
                *previous = m_folderFlag ? 1 : 0;
                m_folderFlag = value != 0;
                return S_OK;
            case PROP_SCAN_QUEUED:
                *previous = m_scanQueued;
                m_scanQueued = value;
                return S_OK;
            case PROP_SCAN_ACTIVE:
                *previous = m_scanActive;
                m_scanActive = value;
                return S_OK;
            case PROP_DISABLED:
                *previous = m_disabled ? 1 : 0;
                m_disabled = value != 0;
                return S_OK;
            case PROP_RESCAN_REQUEST:
                // Nothing is kept, so every request counts as a change.
                *previous = 0;
                // A detached folder accepts the request but does nothing with it.
                if (!IsAttached()) return S_OK;
                if (value == 1) {
                    Rescan();
                } else if (value == 2) {
                    // The tick arrives in OnTick, which calls Rescan. The conditions are tested
                    // again then, so a folder disabled during the wait is not walked.
                    CTickRegistry::Register(this, kDelayedRescanSec, 0);
                }
                return S_OK;
            case PROP_REFRESH:
                *previous = 0;
                if (IsAttached() && value == 1) Rescan();
                return S_OK;
        }
        // Ids that are not the folder's own state go to the sums, which is how the SetValue calls
        // on the PROP_SUM ids below reach m_sums.
        return m_sums.StoreValue(id, value, previous);
    };
    return WalkParts(
        WalkMapping::Plain, node, [&] { return StoreAttachedStep(id, value, previous); },
        [&] { return m_scanMark.Store(id, value, previous); });
}

ItemResult CLibraryFolderNode::StoreText(uint32_t id, std::string_view text,
                                         std::string* previous) {
    // The row text is computed: a set of it keeps nothing and only tells the views to paint.
    if (id == COL_NAME) {
        previous->clear();
        return S_OK;
    }
    return StoreNameStep(id, text, previous);
}

// ---- Reactions -------------------------------------------------------------------------

void CLibraryFolderNode::OnOwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    switch (id) {
        case PROP_SCAN_QUEUED:
            // The folder's own state counts in its own sum: with a sum of 2, a change from 0 to 1
            // sets it to 3. Going through SetValue makes the new sum a change the parent can add
            // in turn.
            SetValue(PROP_SUM_SCAN_QUEUED, AddClamped(m_sums.scanQueued, oldValue, newValue));
            break;
        case PROP_SCAN_ACTIVE:
            SetValue(PROP_SUM_SCAN_ACTIVE, AddClamped(m_sums.scanActive, oldValue, newValue));
            break;
        case PROP_DISABLED:
            if (oldValue == 0 && newValue != 0) {
                // The walk is stopped before the two states are cleared, and both are cleared
                // before Close, so the folder's own scan no longer counts in the sums when it
                // empties.
                if (m_scan) m_scan->Cancel();
                SetValue(PROP_SCAN_ACTIVE, 0);
                SetValue(PROP_SCAN_QUEUED, 0);
                Close();
                uint32_t before = Order();
                m_orderDisabled = true;
                AnnounceValue(PROP_ORDER, before, Order());
            } else if (oldValue != 0 && newValue == 0) {
                // Order is taken before and after the flag changes because a removed or pending
                // mark outranks it; the two values can then be equal.
                uint32_t before = Order();
                m_orderDisabled = false;
                AnnounceValue(PROP_ORDER, before, Order());
                // The store step has already cleared m_disabled, which Rescan tests, so the
                // emptied folder can be filled again.
                Rescan();
            }
            break;
        case PROP_REFRESH:
            // Each sub-folder receives this in ParentValueChanged and sets its own PROP_REFRESH.
            // That set rescans it and brings it back to this case, so the request goes down level
            // by level.
            BroadcastValue(PROP_REFRESH, newValue, oldValue);
            break;
    }
}

void CLibraryFolderNode::OnOwnTextChanged(uint32_t id, std::string_view oldText,
                                          std::string_view newText) {
    if (id != PROP_FILETYPE_LIST) return;
    Rescan();
    BroadcastText(PROP_FILETYPE_LIST, oldText, newText);
}

ItemResult CLibraryFolderNode::OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                                  uint32_t newValue) {
    if (m_sumsBeforeHold) {
        m_sums.AddMemberChangeQuietly(member, id, oldValue, newValue);
    } else {
        m_sums.AddMemberChange(*this, member, id, oldValue, newValue);
    }
    return S_OK;
}

void CLibraryFolderNode::HoldSums() {
    // A second call during a hold keeps the first copy, which has the totals last announced. Holds
    // are not counted: one ReleaseSums ends them.
    if (!m_sumsBeforeHold) m_sumsBeforeHold = std::make_unique<CLibrarySums>(m_sums);
}

void CLibraryFolderNode::ReleaseSums() {
    if (!m_sumsBeforeHold) return;
    // The old totals are put back first so that SetAll has a difference to announce. If a load
    // took the files from 0 to 500, m_sums returns to 0 and then goes to 500 in one change. The
    // held copy is dropped before that, so member changes arriving meanwhile are announced as
    // usual.
    const CLibrarySums now = m_sums;
    m_sums = *m_sumsBeforeHold;
    m_sumsBeforeHold.reset();
    CSelfHold<CMembershipPart> hold(*this);
    CLibrarySums::SetAll(*this, now);
}

ItemResult CLibraryFolderNode::OnMemberRelayText(IObject*, uint32_t id, std::string_view oldText,
                                                 std::string_view newText) {
    // Every name a member takes passes here (names live in the links). A member that leaves
    // its link keeps its count: the lookup then only walks when it need not.
    if (id == PROP_NAME) {
        if (IsFolderFiletypeName(newText) && !IsFolderFiletypeName(oldText)) ++m_filetypeNames;
        // The test for 0 keeps the unsigned count from wrapping. A rename from one folder filetype
        // name to another leaves the count as it is.
        if (!IsFolderFiletypeName(newText) && IsFolderFiletypeName(oldText) && m_filetypeNames)
            --m_filetypeNames;
        const bool library = CFiletypeListPart::IsLibraryFiletypeName(newText);
        if (library && !CFiletypeListPart::IsLibraryFiletypeName(oldText)) ++m_libraryFiletypeNames;
    }
    // A filetype of ours changed: announcing our list rescans us and tells the subtree.
    if (id == PROP_FILETYPE_CHANGED) AnnounceText(PROP_FILETYPE_LIST, oldText, newText);
    return S_OK;
}

void CLibraryFolderNode::OnMemberNoticeValue(IObject* item, uint32_t id, uint32_t oldValue,
                                             uint32_t newValue) {
    // StoreText keeps nothing of this text and reports an empty previous one, so "." differs from
    // it each time and the row is painted again.
    if (m_sums.NoticeShared(item, id, oldValue, newValue)) SetText(COL_NAME, ".");
}

ItemResult CLibraryFolderNode::ParentTextChanged(uint32_t id, std::string_view oldText,
                                                 std::string_view newText) {
    // Taken over as the folder's own change: OnOwnTextChanged then rescans and broadcasts the list
    // to the next level.
    if (id == PROP_FILETYPE_LIST) AnnounceText(PROP_FILETYPE_LIST, oldText, newText);
    return S_OK;
}

ItemResult CLibraryFolderNode::ParentValueChanged(uint32_t id, uint32_t newValue, uint32_t) {
    if (id == PROP_REFRESH) SetValue(PROP_REFRESH, newValue);
    return S_OK;
}

void CLibraryFolderNode::OnDetachReaction() {
    // Ends a delayed rescan that is still waiting. The two sets below take the folder's own scan
    // out of its sums.
    CTickRegistry::Unregister(this);
    if (m_scan) m_scan->Cancel();
    SetValue(PROP_SCAN_ACTIVE, 0);
    SetValue(PROP_SCAN_QUEUED, 0);
}

void CLibraryFolderNode::ReplayOwnValues() {
    CLibraryItem::ReplayOwnValues();
    // Old and new value are the same on purpose: a replay reports the current mark, not a change.
    AnnounceValue(PROP_SCAN_MARK, m_scanMark.mark, m_scanMark.mark);
}

// ---- Scanning --------------------------------------------------------------------------

void CLibraryFolderNode::Rescan() {
    if (!m_scan || !m_scanEnabled || m_disabled || !IsAttached()) return;
    CSelfHold<CMembershipPart> hold(*this);
    // Queued is set before active is cleared, so a folder that was scanning never shows both as 0
    // in between.
    SetValue(PROP_SCAN_QUEUED, 1);
    SetValue(PROP_SCAN_ACTIVE, 0);
    if (m_scan) m_scan->Rescan();
}

void CLibraryFolderNode::OnTick() {
    Rescan();
}

void CLibraryFolderNode::SetMarks(bool removed, bool pending) {
    CSelfHold<CMembershipPart> hold(*this);
    const uint32_t before = Order();
    const bool wasMarked = m_removed || m_pending;
    // Both marks are written before anything is announced, so a listener that reads the folder
    // back sees the final state.
    m_removed = removed;
    m_pending = pending;
    const uint32_t after = Order();
    if (after != before) AnnounceValue(PROP_ORDER, before, after);
    // Only the folder's own marks change here; a folder above it keeps its answer.
    const bool marked = m_removed || m_pending;
    // Going from removed to pending changes the order but not this answer. Clearing the last mark
    // announces 1 to 0, unless a folder above is still unconfirmed, in which case the answer stays
    // 1.
    if (marked != wasMarked && !IsUnconfirmedAbove())
        AnnounceValue(PROP_UNCONFIRMED, wasMarked ? 1 : 0, marked ? 1 : 0);
}

bool CLibraryFolderNode::IsUnconfirmedAbove() {
    uint32_t above = 0;
    // Asks the step directly, because NodeGetValue would answer 1 from the folder's own marks. The
    // result code is not needed: above starts at 0, which means no folder above is waiting.
    GetUnconfirmedStep(PROP_UNCONFIRMED, &above);
    return above != 0;
}
