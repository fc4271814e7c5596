#pragma once
#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Canvas.h"
#include "core/HeapObject.h"
#include "core/IdleRegistry.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPtr.h"
#include "core/MenuModel.h"
#include "core/TickRegistry.h"
#include "ui/ListColumnTable.h"
#include "ui/ListHost.h"
#include "ui/ListRowModel.h"
#include "ui/ListSortComparer.h"

class QHeaderView;
class QStandardItemModel;
class CStdListEdit;

// The one list and tree control of the client. It keeps no rows of its own: every row is an
// object of the item object model made by the row model from the root item given to Create,
// and each row paints itself, answers clicks, builds its menu entries and runs commands.
// The view supplies the window with its header, the columns and sort keys, the sort
// comparison, the colour table, the tree indentation and lines, the context menu, the key
// map, the in-place editor and the notices to its parent.
//
// Selection works as in a list control: click, Ctrl and Shift clicks, the arrow and page
// keys, select-all; each change of an item's state is mirrored into the rows' PROP_ROW_UI,
// which is where the state lives.
//
// Subclasses decide which items get rows (FilterItem), add their columns and watch the
// properties that must re-sort the list.
class CStdListView : public QAbstractScrollArea,
                     public IListHost,
                     public IViewCompare,
                     public ICellEditor,
                     public IViewCommands,
                     public IWindowHostProvider,
                     public CTickClient,
                     public CIdleClient {
    Q_OBJECT
  public:
    // The column formats of AddColumn.
    enum ColumnFormat : int { kFormatLeft = 0, kFormatRight = 1, kFormatCentre = 2 };
    // A key bound to a command: the command is posted at once (menu parameter kPostDirectly),
    // or only when the menu built with that parameter holds it.
    static constexpr int32_t kPostDirectly = -1;
    struct KeyCommand {
        uint32_t command = 0;
        int32_t menuParameter = kPostDirectly;
    };

    explicit CStdListView(QWidget* parent = nullptr);
    ~CStdListView() override;

    // The window, the root's rows and the tick and idle registrations. False only when the
    // view exists already.
    bool Create(IObject* root, int controlId, QWidget* parent);
    bool IsCreated() const { return m_created; }
    int ControlId() const { return m_controlId; }

    // A column at the end. width is its least default width: it opens wide enough for the title
    // and for the typical text of its cells, as the list's font shows them.
    void AddColumn(const ListColumn& column, int width, int format, const std::string& title,
                   std::string_view typical = {});
    // least, or wider where the column's title or typical text needs it: the width a list that
    // lays its columns out by its own width gives a column it does not stretch.
    int FittedWidth(int index, int least) const;
    // The typical cell text a column was added with.
    const std::string& ColumnTypical(int index) const;
    // The pixels a cell leaves beside its text, left and right together.
    static constexpr int kCellInsets = 5;
    void WatchProperty(uint32_t id) { m_rows.WatchProperty(id); }
    bool FilterItem(IObject* item) override = 0;
    virtual std::string SaveLayout();
    // Neither sorts nor repaints; the owner does.
    virtual void LoadLayout(std::string_view text);
    void SyncMarkImages();
    bool AnyItemMarked();
    // Objects of rows whose value of the id is non-zero, in display order, at most capacity of
    // them; each held, so it outlives its row.
    std::vector<ItemPtr<IObject>> CollectMarkedItems(uint32_t id, size_t capacity = SIZE_MAX);
    // Unregisters and lets the rows and the root go; run by the destructor at the latest.
    void OnDestroy();

    // What subclasses and owners set.
    uint32_t viewKind = 0;
    bool autoSort = true;
    bool notifyOnChange = false;
    bool notifyOnEmpty = false;
    bool notifyOnClick = false;
    uint32_t commandAfterSort = 0;
    bool followEnd = false;
    bool insertAtFront = false;
    void SetDisplayTextId(uint32_t id) { m_rows.SetDisplayTextId(id); }
    void BindKey(int virtualKey, KeyCommand command) { m_keyMap[virtualKey] = command; }
    std::array<Colour, kColourTableSize>& Colours() { return m_colours; }
    const CListColumnTable& Columns() const { return m_columns; }
    CListRowModel& Rows() { return m_rows; }
    QHeaderView* Header() const { return m_header; }
    CStdListEdit* Editor() const { return m_editor.get(); }
    // The row model's identity: the host object of every row request.
    IObject* HostObject() { return m_rows.Identity(); }

    // The list control's side.
    int ItemCount() const { return m_itemCount; }
    int TopIndex() const;
    void SetTopIndex(int top);
    int RowHeight() const { return m_rowHeight; }
    int RowsPerPage() const;
    QRect RowRect(int index) const;  // in viewport coordinates
    int HitTest(QPoint viewportPoint) const;
    int FocusIndex() const { return m_focus; }
    // The item state bits of a row (its PROP_ROW_UI under the mask); 0 without a row.
    uint32_t ItemState(int index, uint32_t mask = 0xFFFF);
    // Sets state bits of an item (-1: every item) as the list control does, telling the
    // rows of each change.
    void SetItemState(int index, uint32_t state, uint32_t mask);
    void EnsureVisible(int index);
    // The window text: the root's text of the display-text id.
    std::string WindowText();

    // Paints one row as the list control's owner-draw call does.
    void DrawItem(ICanvas& canvas, int index);
    // The column spans of the row at a level of the tree (20 entries).
    void ColumnSpans(ColumnSpan* spans, uint32_t level, int32_t* unindentedLeft = nullptr) const;

    // The context menu the rows build for the menu parameter, as a right click shows it.
    CMenuModel ContextMenu(uint32_t parameter = 0);
    // A command sent to the view (OnOwnCommand first), and the context menu placed by a
    // command of the view's own.
    void OnCommand(uint32_t id);
    void ShowPlacedMenu(uint32_t placement, const QRect& clientRect);
    // The idle re-sort: when auto sort is on, sorts what is pending.
    void ResortIfDue();
    // Sorts the rows now by the view's keys (forced: all of them); for owners after
    // LoadLayout. 0 when it sorted, HANDLED when nothing was pending.
    ItemResult SortRows(bool force);

    // IListHost
    void OnRowCountChanged(uint32_t newCount, uint32_t oldCount) override;
    bool InsertAtFront() const override { return insertAtFront; }
    void OnDisplayTextChanged() override;
    ItemResult QueryViewPart(const InterfaceId& id, void** out) override;
    CListSortComparer* SortingComparer(IViewCompare* comparer) override;

    // The view's interfaces count with its row model.
    int32_t AddRef() override { return m_rows.AddRef(); }
    int32_t Release() override { return m_rows.Release(); }
    ItemResult QueryInterface(const InterfaceId& id, void** out) override {
        return m_rows.QueryInterface(id, out);
    }
    int32_t Less(IObject* a, IObject* b) override;
    ItemResult BeginEdit(IObject* item, uint32_t columnId, uint32_t editTextId,
                         uint32_t commitTextId) override;
    ItemResult PlaceEditor(IObject* item, uint32_t columnId, const Rect& cell) override;
    ItemResult EndEdit(IObject* item) override;
    ItemResult ShowContextMenu(Point clientPoint, uint32_t parameter) override;
    ItemResult PostCommand(uint32_t id) override;
    ItemResult RunDefaultAction(uint32_t parameter) override;
    ItemResult GetWindowHost(IWindowHost** out) override;

    void OnTick() override { m_resortDue = true; }
    void OnIdle() override;

  signals:
    // To the parent: the view's control id, or the command after a sort.
    void ParentCommand(uint32_t id);

  protected:
    // A subclass's own commands, before the view's and the rows': true when it took the command.
    virtual bool OnOwnCommand(uint32_t /*id*/) { return false; }
    // The row at an index, asked of the row model.
    virtual ItemResult RowAt(int32_t index, IObject** row, uint32_t* level, uint32_t* lineBits);
    // Calls f(properties, marked) for each row in order until it answers true; true then.
    template <class F>
    bool ForEachRowMark(F f);
    // Shows a built menu and answers the chosen command (0: none).
    virtual uint32_t TrackMenu(const CMenuModel& menu, QPoint screenPos, bool alignRight,
                               bool alignBottom);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Post(std::function<void()> job);
    void PostToParent(uint32_t id);
    void SendToParent(uint32_t id);
    void MeasureRowHeight();
    void UpdateScrollBars();
    void LayoutHeader();
    void Click(uint32_t kind, QPoint point, Qt::KeyboardModifiers modifiers);
    void DefaultClick(uint32_t kind, int index, Qt::KeyboardModifiers modifiers);
    void MoveFocusTo(int index, Qt::KeyboardModifiers modifiers);
    void SelectOnly(int index);
    void SelectRange(int from, int to);
    void SetFocusItem(int index);
    // One change of an item's state as the list control reports it (-1: every item).
    void MirrorState(int index, uint32_t newState, uint32_t oldState);
    void OnColumnClick(int column);
    void BuildContextMenu(CMenuModel& menu);
    void RunContextMenu();
    void RunDefaultActionCommand();
    bool HandleKey(int virtualKey);

    CEmbeddedObject<CListRowModel> m_rows{this};
    CListColumnTable m_columns;
    std::vector<std::string> m_typical;  // by column
    CListSortComparer m_comparer;
    std::array<Colour, kColourTableSize> m_colours;
    std::map<int, KeyCommand> m_keyMap;
    QHeaderView* m_header = nullptr;
    QStandardItemModel* m_headerModel = nullptr;  // titles of the header only
    std::unique_ptr<CStdListEdit> m_editor;
    int m_controlId = 0;
    int m_itemCount = 0;
    int m_rowHeight = 16;
    int m_focus = -1;
    int m_anchor = -1;
    uint32_t m_contextParameter = 0;
    QPoint m_menuPoint;  // screen
    uint32_t m_menuPlacement = 0;
    QRect m_excludeRect;  // client
    bool m_resortDue = true;
    bool m_hadRows = false;
    bool m_hasWindow = false;
    bool m_created = false;
    bool m_destroyed = false;
};

// The virtual-key code of a Qt key, 0 for keys the key map cannot name.
int VirtualKeyOf(int qtKey);
