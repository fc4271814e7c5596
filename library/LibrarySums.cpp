/*
 * Keeps a folder's running totals by applying differences instead of recounting the files below. A
 * member's change comes in as an id with its old and new value; AddChange turns it into a new
 * total, written either through the owner's sets, which pass it on upward, or quietly into the
 * fields. Byte totals travel as two 32-bit halves and are joined before any arithmetic, so a carry
 * between them is not lost. The shared statistics take a separate path, which looks at the file
 * itself to decide whether it counts.
 */
#include "library/LibrarySums.h"

#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/LibraryItem.h"

namespace {

// The range test relies on the numeric order of the ids, as does the loop in AddMemberTotals. An
// id given a number between these two would be summed as a plain 32-bit counter.
bool IsCounter(uint32_t id) {
    return id == PROP_SUM_FILES || (id >= PROP_SUM_SCAN_QUEUED && id <= PROP_INFO_ACTIVE);
}

// One half of a 64-bit pair changed: the other half, read from the object, makes both the old
// and the new whole value.
struct ChangedPair {
    ChangedPair(IItemProperties* p, uint32_t lowId, uint32_t highId, uint32_t changedId)
        : low(changedId == lowId), other(ReadValue(p, low ? highId : lowId)) {}
    // With 1 as the unchanged high half, a low half of 5 gives 0x100000005.
    uint64_t Whole(uint32_t half) const {
        return low ? (other << 32) | half : (uint64_t(half) << 32) | other;
    }
    bool low;
    uint64_t other;
};

}  // namespace

uint32_t AddClamped(uint32_t held, uint32_t oldValue, uint32_t newValue) {
    // Signed 64-bit arithmetic holds every intermediate result of three 32-bit values. Held 5, old
    // 8 and new 2 give -1, which becomes 0.
    int64_t sum = int64_t(held) + int64_t(newValue) - int64_t(oldValue);
    if (sum < 0) return 0;
    return sum > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(sum);
}

uint64_t AddClamped64(uint64_t held, uint64_t oldValue, uint64_t newValue) {
    // No wider type is used here, so the direction is settled first and each limit is tested
    // before the addition or subtraction that could wrap. Held 10, old 7 and new 3 shrink by 4 to
    // 6.
    if (newValue >= oldValue) {
        uint64_t grow = newValue - oldValue;
        return held > UINT64_MAX - grow ? UINT64_MAX : held + grow;
    }
    uint64_t shrink = oldValue - newValue;
    return shrink > held ? 0 : held - shrink;
}

ItemResult CLibrarySums::GetValue(uint32_t id, uint32_t* out) const {
    switch (id) {
        case PROP_SUM_FILES:
            *out = files;
            return S_OK;
        case PROP_SUM_BYTES_LO:
            *out = static_cast<uint32_t>(bytes);
            return S_OK;
        case PROP_SUM_BYTES_HI:
            *out = static_cast<uint32_t>(bytes >> 32);
            return S_OK;
        case PROP_SUM_SCAN_QUEUED:
            *out = scanQueued;
            return S_OK;
        case PROP_SHARED_FILES:
            *out = sharedFiles;
            return S_OK;
        case PROP_SHARED_BYTES_LO:
            *out = static_cast<uint32_t>(sharedBytes);
            return S_OK;
        case PROP_SHARED_BYTES_HI:
            *out = static_cast<uint32_t>(sharedBytes >> 32);
            return S_OK;
        case PROP_SUM_SCAN_ACTIVE:
            *out = scanActive;
            return S_OK;
        case PROP_INFO_QUEUED:
            *out = infoQueued;
            return S_OK;
        case PROP_INFO_ACTIVE:
            *out = infoActive;
            return S_OK;
    }
    // *out is left as it was, so callers that ignore the result start from 0.
    return E_NOTIMPL;
}

ItemResult CLibrarySums::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    uint32_t* counter = nullptr;
    switch (id) {
        case PROP_SUM_FILES:
            counter = &files;
            break;
        case PROP_SUM_SCAN_QUEUED:
            counter = &scanQueued;
            break;
        case PROP_SUM_SCAN_ACTIVE:
            counter = &scanActive;
            break;
        case PROP_INFO_QUEUED:
            counter = &infoQueued;
            break;
        case PROP_INFO_ACTIVE:
            counter = &infoActive;
            break;
        case PROP_SUM_BYTES_LO:
            *previous = static_cast<uint32_t>(bytes);
            // The mask keeps the other half: storing 7 as the low half of 0x100000005 gives
            // 0x100000007.
            bytes = (bytes & 0xFFFFFFFF00000000ull) | value;
            return S_OK;
        case PROP_SUM_BYTES_HI:
            *previous = static_cast<uint32_t>(bytes >> 32);
            bytes = (bytes & 0xFFFFFFFFull) | (uint64_t(value) << 32);
            return S_OK;
        default:
            // The shared statistics end up here too: they can be read by id but not stored, and
            // *previous is not written.
            return E_NOTIMPL;
    }
    *previous = *counter;
    *counter = value;
    return S_OK;
}

// The arithmetic shared by the announced and the quiet path; get and set decide where the owner's
// totals live.
template <class Get, class Set>
bool AddChange(IObject* member, uint32_t id, uint32_t oldValue, uint32_t newValue, Get&& get,
               Set&& set) {
    if (IsCounter(id)) {
        set(id, AddClamped(get(id), oldValue, newValue));
        return true;
    }
    if (id != PROP_SUM_BYTES_LO && id != PROP_SUM_BYTES_HI) return false;
    // The member's other half has not changed: read it to form both 64-bit values.
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(member);
    // Each half arrives as its own change, and the steps add up. When a member grows from
    // 0xFFFFFFFF to 0x100000000, the low half's change first takes off 0xFFFFFFFF, then the high
    // half's change adds 0x100000000, a net gain of 1. This needs the member to report each half
    // before it stores the next.
    ChangedPair pair{props.Get(), PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI, id};
    // Both held halves are read before either is set, since a set in between would mix old and
    // new.
    uint64_t held = uint64_t(get(PROP_SUM_BYTES_HI)) << 32 | get(PROP_SUM_BYTES_LO);
    uint64_t sum = AddClamped64(held, pair.Whole(oldValue), pair.Whole(newValue));
    set(PROP_SUM_BYTES_LO, static_cast<uint32_t>(sum));
    set(PROP_SUM_BYTES_HI, static_cast<uint32_t>(sum >> 32));
    return true;
}

bool CLibrarySums::AddMemberChange(CLibraryItem& owner, IObject* member, uint32_t id,
                                   uint32_t oldValue, uint32_t newValue) {
    // Going through SetValue is what carries the change on to the owner's own parent.
    return AddChange(
        member, id, oldValue, newValue, [&](uint32_t i) { return owner.ValueOr(i, 0); },
        [&](uint32_t i, uint32_t v) { owner.SetValue(i, v); });
}

bool CLibrarySums::AddMemberChangeQuietly(IObject* member, uint32_t id, uint32_t oldValue,
                                          uint32_t newValue) {
    // Writes straight to the fields, so nothing above the owner hears of it until SetAll runs.
    return AddChange(
        member, id, oldValue, newValue,
        [&](uint32_t i) {
            uint32_t v = 0;
            GetValue(i, &v);
            return v;
        },
        [&](uint32_t i, uint32_t v) {
            uint32_t previous = 0;
            StoreValue(i, v, &previous);
        });
}

void CLibrarySums::SetAll(CLibraryItem& owner, const CLibrarySums& target) {
    // The shared statistics are not in kSumIds and stay as they are.
    for (uint32_t id : kSumIds) {
        uint32_t v = 0;
        target.GetValue(id, &v);
        owner.SetValue(id, v);
    }
}

void CLibrarySums::AddMemberTotals(CLibraryItem& owner, IObject* member) {
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(member);
    if (!props) return;
    uint64_t memberBytes = ReadValue64(props.Get(), PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI);
    // An old value of 0 makes this a pure addition. Zero totals are skipped because they would
    // only cause a set that changes nothing.
    if (uint32_t n = ReadValue(props.Get(), PROP_SUM_FILES))
        owner.SetValue(PROP_SUM_FILES, AddClamped(owner.ValueOr(PROP_SUM_FILES, 0), 0, n));
    if (memberBytes) {
        uint64_t sum =
            AddClamped64(owner.Value64(PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI), 0, memberBytes);
        owner.SetValue(PROP_SUM_BYTES_LO, static_cast<uint32_t>(sum));
        owner.SetValue(PROP_SUM_BYTES_HI, static_cast<uint32_t>(sum >> 32));
    }
    for (uint32_t id = PROP_SUM_SCAN_QUEUED; id <= PROP_INFO_ACTIVE; ++id) {
        if (uint32_t n = ReadValue(props.Get(), id))
            owner.SetValue(id, AddClamped(owner.ValueOr(id, 0), 0, n));
    }
}

bool CLibrarySums::FollowShared(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue) {
    bool flags = id == PROP_FLAGS;
    bool media = id == PROP_MEDIA_STATE;
    bool size = id == PROP_SIZE_LO || id == PROP_SIZE_HI;
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item);
    if (size) return props && FollowSharedSize(props.Get(), id, oldValue, newValue);
    if (!props) return true;
    uint32_t mediaState = 0, itemFlags = 0;
    // A file counts only when it is both shared and has a non-zero media state. Whichever change
    // comes second adds it, so a flag change on a file without media state moves no totals but
    // still asks for a repaint.
    if (flags && (props->GetValue(PROP_MEDIA_STATE, &mediaState) < 0 || mediaState == 0))
        return true;
    if (media && (props->GetValue(PROP_FLAGS, &itemFlags) < 0 || !(itemFlags & kFlagShared)))
        return true;
    // The present size is used both for adding and for taking off, which balances only because
    // FollowSharedSize tracks size changes in between.
    uint64_t bytesNow = ReadValue64(props.Get(), PROP_SIZE_LO, PROP_SIZE_HI);
    // A media change that gets this far has gone from 0 to non-zero on a shared file, so it can
    // only add.
    bool nowShared = media || (newValue & kFlagShared);
    if (nowShared) {
        sharedFiles = AddClamped(sharedFiles, 0, 1);
        sharedBytes = AddClamped64(sharedBytes, 0, bytesNow);
    } else {
        sharedFiles = AddClamped(sharedFiles, 1, 0);
        sharedBytes = AddClamped64(sharedBytes, bytesNow, 0);
    }
    return true;
}

void CLibrarySums::AddSharedOf(IObject* folder) {
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(folder);
    if (!props) return;
    // Added directly to the fields, without any set on an owner.
    sharedFiles = AddClamped(sharedFiles, 0, ReadValue(props.Get(), PROP_SHARED_FILES));
    sharedBytes = AddClamped64(
        sharedBytes, 0, ReadValue64(props.Get(), PROP_SHARED_BYTES_LO, PROP_SHARED_BYTES_HI));
}

// A counted file that grows or shrinks moves the shared bytes with it, so unsharing it later
// takes off exactly what it added (a stale size would leave bytes behind or eat another
// file's).
bool CLibrarySums::FollowSharedSize(IItemProperties* props, uint32_t id, uint32_t oldValue,
                                    uint32_t newValue) {
    // The same two conditions as for counting: the size of a file that was not counted must not
    // move the total.
    if (ReadValue(props, PROP_MEDIA_STATE) == 0 || !(ReadValue(props, PROP_FLAGS) & kFlagShared))
        return false;
    ChangedPair pair{props, PROP_SIZE_LO, PROP_SIZE_HI, id};
    // A file going from 100 to 250 bytes lifts a total of 1000 to 1150.
    sharedBytes = AddClamped64(sharedBytes, pair.Whole(oldValue), pair.Whole(newValue));
    return true;
}
