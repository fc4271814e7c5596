#pragma once
#include <cstdint>

#include "core/ItemInterfaces.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"

class CLibraryItem;

// The totals that the root and every folder keep of the files below them: file count and
// bytes, the four scan counters, and the shared-file statistics. Every change is new − old
// added to what is held, clamped at 0: no order of detach, shrink and unshare can wrap one.
class CLibrarySums {
  public:
    uint32_t files = 0;        // PROP_SUM_FILES
    uint64_t bytes = 0;        // PROP_SUM_BYTES_LO / _HI
    uint32_t scanQueued = 0;   // PROP_SUM_SCAN_QUEUED
    uint32_t scanActive = 0;   // PROP_SUM_SCAN_ACTIVE
    uint32_t infoQueued = 0;   // PROP_INFO_QUEUED
    uint32_t infoActive = 0;   // PROP_INFO_ACTIVE
    uint32_t sharedFiles = 0;  // PROP_SHARED_FILES: shared files whose media state is done
    uint64_t sharedBytes = 0;  // PROP_SHARED_BYTES_LO / _HI

    // PROP_SUM_FILES, the byte halves, PROP_SUM_SCAN_QUEUED … PROP_INFO_ACTIVE, the shared
    // statistics (read only); others E_NOTIMPL.
    ItemResult GetValue(uint32_t id, uint32_t* out) const;
    // Stores and hands back the previous value; a byte half replaces that half only.
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous);

    // A direct member's sum changed: the owner's own value of that id grows by new − old
    // (clamped at 0) through the owner's own set, so the owner announces it in turn. The byte
    // pair is one 64-bit number (the member's other half read from the member); low half set
    // first. False for an id that is not a sum.
    bool AddMemberChange(CLibraryItem& owner, IObject* member, uint32_t id, uint32_t oldValue,
                         uint32_t newValue);
    // The same change kept here without the owner's sets, to be announced later by SetAll.
    bool AddMemberChangeQuietly(IObject* member, uint32_t id, uint32_t oldValue, uint32_t newValue);
    // Every sum set to target's through the owner's sets (the byte pair low half first).
    static void SetAll(CLibraryItem& owner, const CLibrarySums& target);
    static constexpr uint32_t kSumIds[] = {
        PROP_SUM_FILES,       PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI, PROP_SUM_SCAN_QUEUED,
        PROP_SUM_SCAN_ACTIVE, PROP_INFO_QUEUED,  PROP_INFO_ACTIVE};
    // Adds a member's present totals, each non-zero one, through the owner's sets.
    void AddMemberTotals(CLibraryItem& owner, IObject* member);
    // A file's PROP_FLAGS (the shared bit), PROP_MEDIA_STATE (0 to non-zero) or size changed
    // somewhere below: the shared statistics follow. True when the owner should repaint.
    bool NoticeShared(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue) {
        return MovesShared(id, oldValue, newValue) && FollowShared(item, id, oldValue, newValue);
    }
    // The changes NoticeShared follows; any other it answers false without looking (inline: it
    // sees every change below the owner).
    static bool MovesShared(uint32_t id, uint32_t oldValue, uint32_t newValue) {
        switch (id) {
            case PROP_FLAGS:
                return ((oldValue ^ newValue) & kFlagShared) != 0;
            case PROP_MEDIA_STATE:
                return oldValue == 0 && newValue != 0;
            case PROP_SIZE_LO:
            case PROP_SIZE_HI:
                return oldValue != newValue;
        }
        return false;
    }
    // A member folder's shared statistics join these (it was confirmed by the user).
    void AddSharedOf(IObject* folder);

  private:
    bool FollowShared(IObject* item, uint32_t id, uint32_t oldValue, uint32_t newValue);
    bool FollowSharedSize(IItemProperties* props, uint32_t id, uint32_t oldValue,
                          uint32_t newValue);
};

// held + newValue − oldValue, 0 where that would be negative.
uint32_t AddClamped(uint32_t held, uint32_t oldValue, uint32_t newValue);
uint64_t AddClamped64(uint64_t held, uint64_t oldValue, uint64_t newValue);
