#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ChildCollection.h"
#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "ui/StdListRow.h"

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
// rows and a cursor that makes asking for consecutive indexes cheap.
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
    // Forgets where rows were found: the members' rows or order changed.
    void ClearCursor() override {
        m_cursorLink = nullptr;
        m_cursorRows = 0;
        m_indexValid = false;
    }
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
    // Containers with this many members find a row by the first rows of their members.
    static constexpr size_t kIndexedMembers = 64;
    bool BuildIndex();
    ItemResult SearchIndex(int32_t* index, IObject** item, uint32_t* level, uint32_t* lineBits);
    void DropRow(CStdListRow* row);
    void DropAllRows();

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
    CChildLink* m_cursorLink = nullptr;
    int32_t m_cursorRows = 0;
    // The members that show rows and the index of each one's first row, in member order;
    // made again after every change of the members' rows or order.
    std::vector<CStdListRow*> m_indexRows;
    std::vector<uint32_t> m_indexStarts;
    bool m_indexValid = false;
};
