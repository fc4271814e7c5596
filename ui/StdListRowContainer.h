#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ChildCollection.h"
#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "ui/ListRowIndex.h"
#include "ui/StdListRow.h"

class CListSortComparer;
class CStdListRowContainer;

// A container row's subscription to the members of its data object.
class CRowMemberSink final
    : public CItemObject<CRowMemberSink, CCountedByOwner, IMemberSink, IEventSink> {
  public:
    explicit CRowMemberSink(CStdListRowContainer* owner) : m_owner(owner) {}
    IObject* CountOwner();
    ItemResult OnSourceClosed() override;
    ItemResult GetSinkInfo(uint32_t* out) override;
    ItemResult OnMemberAttached(IObject* member) override;
    ItemResult OnMemberDetached(IObject* member) override;

  private:
    CStdListRowContainer* m_owner;
};

// A container row's subscription to changes anywhere below its data object.
class CRowSubtreeSink final
    : public CItemObject<CRowSubtreeSink, CCountedByOwner, IPropertySink, IEventSink> {
  public:
    explicit CRowSubtreeSink(CStdListRowContainer* owner) : m_owner(owner) {}
    IObject* CountOwner();
    ItemResult OnSourceClosed() override;
    ItemResult GetSinkInfo(uint32_t* out) override;
    ItemResult OnItemKeyedTextChanged(IObject*, std::string_view, std::string_view,
                                      std::string_view) override {
        return S_OK;
    }
    ItemResult OnItemKeyedValueChanged(IObject*, std::string_view, uint32_t, uint32_t) override {
        return S_OK;
    }
    ItemResult OnItemTextChanged(IObject*, uint32_t, std::string_view, std::string_view) override {
        return S_OK;
    }
    ItemResult OnItemValueChanged(IObject* item, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) override;

  private:
    CStdListRowContainer* m_owner;
};

// The layers of the rows that hold rows: the row model and the nodes. Each keeps its member
// rows (one per data object, found again by the data object), the sum of their visible
// rows and an index of them in member order that finds the member holding a list row; the
// index follows every insert, removal, move and count change as it happens.
//
// Once sorted, a container keeps its members in order and notes each member that may have
// left its place (a new row, a moved row, a change of a value a sort key reads). The next
// sort that is not forced places only those again, by binary insertion under the same
// order, which gives exactly what sorting all members would; a forced sort, new keys or
// keys that read the rows' own words sort everything.
class CStdListRowContainer : public CStdListRow, public CChildCollection {
  public:
    IObject* Identity() override { return CStdListRow::Identity(); }
    ItemResult QueryParts(const InterfaceId& id, void** out);

    // Gives the item a row here when the view's filter takes it. An item that has a row
    // here already keeps it: a detached one is attached again. E_FAIL when the row could
    // not be linked.
    ItemResult AddRowForItem(IObject* item);
    // The row made here for an item (its identity), or null.
    CStdListRow* RowFor(IObject* item) const;
    // Detaches and lets go of the item's row.
    void DropRowFor(IObject* item);
    size_t RowCount() const { return m_rows.size(); }

    uint32_t ChildRows() const override { return m_childRows; }
    // Forgets where the member walk stopped: the members' rows or order changed.
    void ClearCursor() override {
        m_cursorLink = nullptr;
        m_cursorRows = 0;
    }
    // A member from outside the view's rows: the index is made again when next needed.
    ItemResult AddChild(IChildNode* member, uint32_t flags) override;
    // With the view's own comparer the member rows are sorted by the keys it keeps; any
    // other comparer sorts as every container does.
    ItemResult SortChildren(IViewCompare* comparer, uint32_t force) override;
    void Teardown() override;

    // Subscription notices of the data object.
    void MemberAttached(IObject* member);
    void MemberDetached(IObject* member);
    void SubtreeValueChanged(IObject* item, uint32_t id);
    void MemberSourceClosed() { m_memberConnection.Reset(); }
    void SubtreeSourceClosed() { m_subtreeConnection.Reset(); }

    // What the member rows tell their container.
    void NoteMemberChange(CStdListRow* row, uint32_t id);
    void MemberMoved(CStdListRow* row);
    void ForgetRow(CStdListRow* row);

  protected:
    using CStdListRow::CStdListRow;
    ~CStdListRowContainer() override;

    void TakeItem(IObject* item) override;
    ItemResult SearchMembers(int32_t* index, IObject** item, uint32_t* level,
                             uint32_t* lineBits) override;
    ItemResult MembersExecute(IObject* host, uint32_t flags, uint32_t id) override;
    void MembersBuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                          const Colour* colours) override;
    void BroadcastRowUiAll(uint32_t value) override;
    void OnRefreshMembers() override { BroadcastRefresh(); }

    IItemProperties* OwnProperties() override { return this; }
    ItemResult OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                  uint32_t newValue) override;

  private:
    // True when the index holds every member; made again from the member list when needed.
    bool IndexReady();
    bool RebuildIndex();
    void DropRow(CStdListRow* row);
    void DropAllRows();
    // The order of the members.
    void MarkUnplaced(CStdListRow* row);
    void ForgetOrder();
    bool PlacesIncrementally(const CListSortComparer& comparer);
    void SortPendingMembers(IViewCompare* comparer, uint32_t force);
    void PlaceUnplaced(CListSortComparer& comparer);
    // After a sort of all members, in the order of items.
    template <class Items>
    void AdoptOrder(const CListSortComparer& comparer, const Items& items);

    // A member row and the reference the map holds on it.
    struct HeldRow {
        CStdListRow* row;
        ItemPtr<IObject> hold;
    };
    std::unordered_map<IObject*, HeldRow> m_rows;  // by item identity
    ItemPtr<IConnection> m_memberConnection;
    ItemPtr<IConnection> m_subtreeConnection;
    CRowMemberSink m_memberSink{this};
    CRowSubtreeSink m_subtreeSink{this};
    uint32_t m_childRows = 0;
    // Where the member walk stopped, for containers the index cannot hold.
    CChildLink* m_cursorLink = nullptr;
    int32_t m_cursorRows = 0;
    CListRowIndex m_index;
    bool m_indexValid = false;
    // The keys version the members were last sorted under (0: not sorted), by that
    // comparer; the members that may have left their place since, and the member
    // containers that became pending, each held until the next sort.
    uint32_t m_orderVersion = 0;
    const CListSortComparer* m_orderedBy = nullptr;
    std::vector<ItemPtr<IObject>> m_unplaced;
    std::vector<ItemPtr<IObject>> m_pendingMembers;
};
