// The pipeline every library object shares, on two small classes built from the base.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/HeapObject.h"
#include "core/LibraryIds.h"
#include "library/LibraryItem.h"
#include "library/LibrarySums.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

// A leaf that stores any value and logs its own reactions.
class LeafBase : public CLibraryItem {
  public:
    explicit LeafBase(EventLog* log) : m_log(log) {}
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
            [&] { return AnswerInterfaces<IItemProperties>(this, id, out); },
            [&] { return CEventSourcePart::QueryStep(id, out); });
    }
    ItemResult GetText(uint32_t id, std::string* out) override { return GetNameStep(id, out); }
    // An id that was never stored answers E_NOTIMPL and leaves *out untouched, so it can be told
    // from a stored 0.
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        return WalkParts(
            WalkMapping::Plain, [&] { return GetAttachedStep(id, out); },
            [&] {
                auto it = values.find(id);
                if (it == values.end()) return E_NOTIMPL;
                *out = it->second;
                return S_OK;
            });
    }
    std::map<uint32_t, uint32_t> values;

  protected:
    // Hands the old value back through previous while replacing it. PROP_ATTACHED is routed to the
    // membership step and so stays out of the map.
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override {
        if (id == PROP_ATTACHED) return StoreAttachedStep(id, value, previous);
        *previous = values[id];
        // Reading the old value has already created a missing entry as 0, so a first SetValue(7,
        // 1) reports 0 as previous and then stores 1.
        values[id] = value;
        return S_OK;
    }
    void OnOwnValueChanged(uint32_t id, uint32_t, uint32_t) override {
        m_log->push_back("own " + std::to_string(id));
    }

  private:
    // Borrowed, so the log must outlive the leaf; ItemTree sees to that by declaring it first.
    EventLog* m_log;
};
using Leaf = CHeapObject<LeafBase>;

// A folder that keeps the sums of its members.
class ItemFolderBase : public CLibraryContainer {
  public:
    explicit ItemFolderBase(EventLog* log) : m_log(log) {}
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
            [&] { return AnswerInterfaces<IItemProperties>(this, id, out); },
            [&] { return CChildCollection::QueryStep(id, out); },
            [&] { return CEventSourcePart::QueryStep(id, out); });
    }
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        return WalkParts(
            WalkMapping::Plain, [&] { return GetAttachedStep(id, out); },
            [&] { return sums.GetValue(id, out); });
    }
    CLibrarySums sums;

  protected:
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous) override {
        return WalkParts(
            WalkMapping::Plain, [&] { return StoreAttachedStep(id, value, previous); },
            [&] { return sums.StoreValue(id, value, previous); });
    }
    // Applies the member's change from o to n to the folder's own sums: a leaf going from 0 to 3
    // files raises the folder's count by 3.
    ItemResult OnMemberRelayValue(IObject* member, uint32_t id, uint32_t o, uint32_t n) override {
        m_log->push_back("relay " + std::to_string(id));
        sums.AddMemberChange(*this, member, id, o, n);
        return S_OK;
    }
    void OnMemberNoticeValue(IObject*, uint32_t id, uint32_t, uint32_t) override {
        m_log->push_back("notice " + std::to_string(id));
    }

  private:
    EventLog* m_log;
};
using ItemFolder = CHeapObject<ItemFolderBase>;

struct ItemTree {
    // Declared before the two objects because both are made with its address; members are
    // destroyed in reverse order, so it also goes last.
    EventLog log;
    ItemPtr<ItemFolder> folder = Make<ItemFolder>(&log);
    ItemPtr<Leaf> leaf = Make<Leaf>(&log);
    ItemTree() { AddAttached(*folder, *leaf); }
    // Runs while the log, folder and leaf all still exist, so closing can still reach the leaf and
    // write to the log.
    ~ItemTree() { folder->Close(); }
};

}  // namespace

// Both sinks and both objects write to one log, so comparing it checks the order across them and
// not only that they were told.
TEST(LibraryItem, AChangeRunsOwnReactionsThenTheContainerThenTheWatchers) {
    ItemTree t;
    auto below = Make<RecordingSink>(RecordingSinkBase::kSubtree, "below", &t.log);
    auto own = Make<RecordingSink>(RecordingSinkBase::kItemProperties, "own", &t.log);
    auto c1 = Subscribe(t.folder->Identity(), below->Identity());
    auto c2 = Subscribe(t.leaf->Identity(), own->Identity());
    t.log.clear();
    EXPECT_EQ(t.leaf->SetValue(PROP_SUM_FILES, 3), S_OK);
    // 41239 is PROP_SUM_FILES in decimal. The first entry comes from the leaf's OnOwnValueChanged,
    // the last from the sink that is named own.
    EXPECT_EQ(t.log, (EventLog{"own 41239", "relay 41239", "notice 41239", "below item value",
                               "own value"}));
    EXPECT_EQ(t.folder->sums.files, 3u);
    t.log.clear();
    EXPECT_EQ(t.leaf->SetValue(PROP_SUM_FILES, 3), S_OK);  // equal: nothing
    EXPECT_TRUE(t.log.empty());
    // A member shrinking by more than the folder holds leaves 0, never a wrapped count.
    t.folder->sums.files = 1;
    // The leaf falls from 3 to 0 while the folder holds only 1; 1 - 3 would wrap as unsigned, so
    // the sum stops at 0.
    t.leaf->SetValue(PROP_SUM_FILES, 0);
    EXPECT_EQ(t.folder->sums.files, 0u);
}

TEST(LibraryItem, TheInitialPassReachesOnlyTheNewSubscriber) {
    ItemTree t;
    auto older = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto newer = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto c1 = Subscribe(t.leaf->Identity(), older->Identity());
    auto c2 = Subscribe(t.leaf->Identity(), newer->Identity(), 1);
    ASSERT_EQ(newer->events.size(), 1u);
    EXPECT_EQ(newer->events[0].id, PROP_ATTACHED);
    EXPECT_EQ(newer->events[0].oldValue, 1u);
    EXPECT_EQ(newer->events[0].newValue, 1u);
    EXPECT_TRUE(older->events.empty());
    // A folder offers member, property and subtree sinks; a file-like leaf only property sinks.
    auto members = Make<RecordingSink>(RecordingSinkBase::kMembers);
    auto c3 = Subscribe(t.folder->Identity(), members->Identity(), 1);
    EXPECT_EQ(members->Count("attached"), 1u);
    // Preset to success, so the E_FAIL expected below must have been written by Subscribe.
    ItemResult r = S_OK;
    Subscribe(t.leaf->Identity(), members->Identity(), 0, &r);
    EXPECT_EQ(r, E_FAIL);
}

TEST(LibraryItem, ASinkThatDisconnectsItselfMidFanOutIsNotCalledAgain) {
    ItemTree t;
    auto first = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto second = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    auto c1 = Subscribe(t.leaf->Identity(), first->Identity());
    auto c2 = Subscribe(t.leaf->Identity(), second->Identity());
    // The hook holds c1 by reference and drops the connection from inside the sink's own call,
    // while second still has to hear of the same change.
    first->hook = [&](const SinkEvent&) { c1->Disconnect(); };
    // Two real changes, 0 to 1 and 1 to 2; storing an equal value would reach no sink.
    t.leaf->SetValue(7, 1);
    t.leaf->SetValue(7, 2);
    EXPECT_EQ(first->events.size(), 1u);
    EXPECT_EQ(second->events.size(), 2u);
}

TEST(LibraryItem, ClampedSums) {
    struct Case {
        // A row expects held - oldValue + newValue kept within range: 10 - 3 + 5 = 12, 2 - 7 + 0
        // stops at 0, and UINT64_MAX + 5 stays at UINT64_MAX.
        uint64_t held, oldValue, newValue, want;
    } cases[] = {
        {10, 3, 5, 12}, {10, 5, 3, 8}, {2, 7, 0, 0}, {0, 1, 0, 0}, {UINT64_MAX, 0, 5, UINT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddClamped64(c.held, c.oldValue, c.newValue), c.want);
        // The casts would cut values wider than 32 bits, so the UINT64_MAX row runs through the
        // 64-bit function alone.
        if (c.held <= UINT32_MAX && c.want <= UINT32_MAX) {
            EXPECT_EQ(AddClamped(uint32_t(c.held), uint32_t(c.oldValue), uint32_t(c.newValue)),
                      c.want);
        }
    }
}
