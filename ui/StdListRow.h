#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ItemInterfaces.h"
#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "core/MembershipPart.h"
#include "core/UpwardRelayPart.h"
#include "ui/ListRowIndex.h"

class IListHost;
class CStdListRow;
class CStdListRowContainer;

// The subscription of a row to its data object's own changes. It is part of the row: its
// count is the row's, so a call in progress keeps the row alive.
class CRowItemSink final
    : public CItemObject<CRowItemSink, CCountedByOwner, IItemPropertySink, IEventSink> {
  public:
    explicit CRowItemSink(CStdListRow* owner) : m_owner(owner) {}
    IObject* CountOwner();

    ItemResult OnSourceClosed() override;
    ItemResult GetSinkInfo(uint32_t* out) override;
    ItemResult OnKeyedTextChanged(std::string_view, std::string_view, std::string_view) override {
        return S_OK;
    }
    ItemResult OnKeyedValueChanged(std::string_view, uint32_t, uint32_t) override { return S_OK; }
    ItemResult OnTextChanged(uint32_t id, std::string_view oldText,
                             std::string_view newText) override;
    ItemResult OnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) override;

  private:
    CStdListRow* m_owner;
};

// The rows of a list view, and the row model that holds the top level, are objects of the
// item object model built from the same layers. This base holds what all three kinds share:
// the data object, the kept row words, the property walk, the row search, commands, menus,
// painting and clicks. A request walks the layers of the row's kind in a fixed order.
class CStdListRow : public CMembershipPart,
                    public IItemProperties,
                    public IRowObject,
                    public IRowSource,
                    public IItemCommand,
                    public IItemMenu,
                    public IItemPaint,
                    public ICellPaint,
                    public IItemClick,
                    public ICellClick {
  public:
    enum class Kind : uint8_t { Model, Node, Leaf };

    IObject* Identity() override { return static_cast<IRowObject*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out);

    // The row behind an identity when it is one of ours (borrowed), else null.
    static CStdListRow* FromObject(IObject* object);

    Kind RowKind() const { return m_kind; }
    IListHost* Host() const { return m_host; }
    CStdListRowContainer* Parent() const { return m_parent; }
    IObject* Item() const { return m_item.Get(); }
    // Rows number up in the order they are made; the sort's last tie-break.
    uint32_t Sequence() const { return m_sequence; }
    bool IsCounted() const { return m_attached; }
    uint32_t VisibleRows();
    bool ExpandedReads();

    // Where the view's comparer keeps this row's sort keys, and the sort that last read them.
    uint32_t sortEpoch = 0;
    uint32_t sortSlot = 0;
    uint32_t sortPass = 0;

    // IItemProperties
    ItemResult GetTextByKey(std::string_view key, std::string* out) override;
    ItemResult GetText(uint32_t id, std::string* out) override;
    ItemResult GetValueByKey(std::string_view key, uint32_t* out) override;
    ItemResult GetValue(uint32_t id, uint32_t* out) override;
    ItemResult SetValue(uint32_t id, uint32_t value) override;
    ItemResult SetText(uint32_t id, std::string_view text) override;
    ItemResult SetValueByKey(std::string_view key, uint32_t value) override;
    ItemResult SetTextByKey(std::string_view key, std::string_view text) override;

    // IRowObject
    ItemResult GetObject(IObject** out) override;

    // IRowSource
    ItemResult GetRow(int32_t* index, IObject** item, uint32_t* level, uint32_t* lineBits) override;

    // IItemCommand, IItemMenu: the entries clear the stamp bit, so a stamp never comes from
    // outside; the stamp step re-issues the request to the inner walk.
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t commandId) override;
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                         const Colour* colours) override;

    // IItemPaint, ICellPaint, IItemClick, ICellClick
    ItemResult PaintRow(IObject* host, ICanvas* canvas, const Rect& row, int32_t index,
                        uint32_t state, ColumnSpan* spans, const uint32_t* displayIds,
                        uint32_t viewKind, const Colour* colours) override;
    ItemResult PaintCell(IObject* host, ICanvas* canvas, Rect* cell, int32_t index, uint32_t state,
                         uint32_t displayId, uint32_t viewKind, const Colour* colours) override;
    ItemResult OnRowClick(IObject* host, uint32_t kind, Point point, const Rect& row, int32_t index,
                          ColumnSpan* spans, const uint32_t* displayIds, uint32_t viewKind,
                          const Colour* colours) override;
    ItemResult OnCellClick(IObject* host, uint32_t kind, Point point, Rect* cell, int32_t index,
                           uint32_t displayId, uint32_t viewKind, const Colour* colours) override;

    // The data object's changes, through the row's subscription.
    void ItemValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue);
    void ItemTextChanged(uint32_t id, std::string_view oldText, std::string_view newText);
    void ItemSourceClosed();

    // Gives up the subscriptions, the rows below and the data object; the row stays where
    // it is until its container lets it go.
    virtual void Teardown();

  protected:
    CStdListRow(Kind kind, IListHost* host);
    virtual ~CStdListRow();

    // Keeps the data object, subscribes to it and copies its kept state.
    virtual void TakeItem(IObject* item);

    // Hooks of the kinds.
    virtual uint32_t ChildRows() const { return 0; }
    virtual ItemResult SearchMembers(int32_t* index, IObject** item, uint32_t* level,
                                     uint32_t* lineBits);
    virtual ItemResult MembersExecute(IObject*, uint32_t, uint32_t) { return E_NOTIMPL; }
    virtual void MembersBuildMenu(CMenuModel*, uint32_t, uint32_t, uint32_t, const Colour*) {}
    virtual void BroadcastRowUiAll(uint32_t) {}
    virtual void ClearCursor() {}
    virtual void OnRefreshMembers() {}

    // Announces a change of PROP_VISIBLE_ROWS: to the view at the model, else up the link.
    virtual void AnnounceVisible(uint32_t oldCount, uint32_t newCount);
    // Runs a change of the counted words and announces what it did to the visible rows.
    template <class Fn>
    void Counted(Fn&& change) {
        const uint32_t before = VisibleRows();
        change();
        const uint32_t after = VisibleRows();
        if (before != after) AnnounceVisible(before, after);
    }
    // A row word changed through a set.
    void OwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue);
    // A value the row answers changed: its container may have to place it again.
    void NoteChange(uint32_t id);
    void OnLinkChanged() override;
    // Marks the container pending when a watched property changed.
    ItemResult WatchCheck(uint32_t id);
    // Whether the owner watches the id: it is among the first sixteen entries of the row
    // model's watch list.
    bool Watches(uint32_t id);

    ItemResult OnMembershipAttached() override;
    ItemResult OnMembershipDetached() override;
    ItemResult OnMembershipRefresh() override;
    ItemResult ParentValueChanged(uint32_t id, uint32_t newValue, uint32_t oldValue) override;

    const Kind m_kind;
    IListHost* m_host;
    CStdListRowContainer* m_parent = nullptr;  // the container this row was made in
    ItemPtr<IObject> m_item;
    ItemPtr<IItemProperties> m_itemProps;
    ItemPtr<IConnection> m_itemConnection;
    CRowItemSink m_itemSink{this};
    CUpwardRelayPart m_relay;
    uint32_t m_rowUi = 0;
    uint32_t m_mark = 0;
    uint32_t m_pending = 0;
    uint32_t m_ownRows = 0;
    uint32_t m_expanded = 0;  // kept by nodes only
    const uint32_t m_sequence;
    bool m_attached = false;
    bool m_unplaced = false;  // in the container's list of rows to place again
    ListRowIndexNode m_indexNode;

  private:
    friend class CStdListRowContainer;

    ItemResult ReadValue(uint32_t id, uint32_t* out);
    ItemResult StoreValue(uint32_t id, uint32_t value, uint32_t* previous);
    bool StoresExpanded() const { return m_kind == Kind::Node; }

    ItemResult ExecuteWalk(IObject* host, uint32_t flags, uint32_t id);
    ItemResult ExpandCollapseStep(IObject* host, uint32_t flags, uint32_t id);
    ItemResult ItemCommandStep(IObject* host, uint32_t flags, uint32_t id);
    ItemResult MoveStep(uint32_t flags, uint32_t id);
    ItemResult CheckStep(uint32_t flags, uint32_t id);
    ItemResult MenuWalk(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t viewKind,
                        const Colour* colours);
    ItemResult PaintWalk(IObject* host, ICanvas* canvas, const Rect& row, int32_t index,
                         uint32_t state, ColumnSpan* spans, const uint32_t* displayIds,
                         uint32_t viewKind, const Colour* colours);
    void PlaceEditor(IObject* host, const Rect& row, const ColumnSpan* spans,
                     const uint32_t* displayIds);
    ItemResult TreeCell(ICanvas* canvas, Rect* cell, const Colour* colours);
    ItemResult DefaultCell(ICanvas* canvas, const Rect& cell, uint32_t displayId,
                           const Colour* colours);
    // The next sibling that is shown (attached), or null.
    IObject* NextShownSibling();
};
