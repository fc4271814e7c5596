/*
 * Lets list code run against real items without a window. Root holds the folder tree and Add hangs
 * labelled items in it; FakeView::Open hands the tree to the embedded row model, which calls back
 * into the view for filtering and notices. After that a test finds rows by item or by index, sorts
 * them with SortNow and reads the order from Labels. The active items and folders, the view and
 * the canvas store what they are asked in public vectors and counters, and their settable fields
 * and hooks decide the answers.
 */
#pragma once
// A row model over item fixtures, with a stand-in for its view, and a canvas that records.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/MenuModel.h"
#include "core/PropertyIds.h"
#include "support/ItemFixtures.h"
#include "ui/ListColours.h"
#include "ui/ListHost.h"
#include "ui/ListRowModel.h"
#include "ui/ListSortComparer.h"
#include "ui/ListViewIds.h"
#include "ui/StdListRow.h"

namespace listtest {

using itemtest::Folder;
using itemtest::Item;

// An item that also answers commands, menus and its own painting, as data objects of other
// subsystems do. Each answer is settable; every call is recorded.
class ActiveItemBase : public itemtest::ItemBase,
                       public IItemCommand,
                       public IItemMenu,
                       public IItemPaint {
  public:
    using ItemBase::ItemBase;
    // The identity stays the one ItemBase gives, whichever of the interfaces a caller came
    // through.
    IObject* Identity() override { return ItemBase::Identity(); }
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        ItemResult r = ItemBase::QueryParts(id, out);
        // The added interfaces are tried only when the base says it does not know the id. Success
        // and other errors go back unchanged.
        if (r != E_NOTIMPL && r != E_NOINTERFACE) return r;
        return AnswerInterfaces<IItemCommand, IItemMenu, IItemPaint>(this, id, out);
    }
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t id) override {
        // Recorded before the hook runs, so calls the hook refuses are listed too. The pair is id
        // first, the reverse of the parameter order.
        commands.emplace_back(id, flags);
        if (onCommand) return onCommand(host, flags, id);
        return id == handledCommand ? HANDLED : E_NOTIMPL;
    }
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t,
                         const Colour*) override {
        menuFlags.push_back(flags);
        contexts.push_back(context);
        // The hook runs first, so its entries stand above menuEntry. It also runs when menu is
        // null and has to check for that itself.
        if (onMenu) onMenu(menu, flags);
        // Only a selected row offers its entry, as data objects do.
        const bool selected = (flags & kRowSelected) && (flags & kFlagFromView);
        // Both flag bits are needed: a selected row whose request does not come from the view gets
        // no entry, and neither does a menuEntry of 0.
        if (menu && menuEntry && selected) {
            menu->Append(menuEntry, Label(), menuDefault ? uint32_t{CMenuModel::kDefault} : 0u);
        }
        // The result is the same whether or not an entry was added, so a test has to look at the
        // menu itself.
        return E_NOTIMPL;
    }
    ItemResult PaintRow(IObject*, ICanvas*, const Rect&, int32_t, uint32_t, ColumnSpan*,
                        const uint32_t*, uint32_t, const Colour*) override {
        // S_OK claims the row as painted although nothing is drawn, which lets a test see what the
        // caller does with a row that paints itself.
        return paintsRow ? S_OK : E_NOTIMPL;
    }

    std::vector<std::pair<uint32_t, uint32_t>> commands;  // id, flags
    std::vector<uint32_t> menuFlags;
    std::vector<uint32_t> contexts;
    // Used when onCommand is not set. Left at 0, it makes command id 0 the handled one.
    uint32_t handledCommand = 0;
    uint32_t menuEntry = 0;
    bool menuDefault = false;
    bool paintsRow = false;
    // Behaviour of a real data object, where a test or a demo wants one.
    std::function<ItemResult(IObject* host, uint32_t flags, uint32_t id)> onCommand;
    std::function<void(CMenuModel* menu, uint32_t flags)> onMenu;
};
using ActiveItem = CHeapObject<ActiveItemBase>;

// The folder's counterpart of ActiveItemBase, without painting and without a built-in command or
// menu entry: unless a hook is set, commands get E_NOTIMPL and menus stay as they are.
class ActiveFolderBase : public itemtest::FolderBase, public IItemCommand, public IItemMenu {
  public:
    using FolderBase::FolderBase;
    IObject* Identity() override { return FolderBase::Identity(); }
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        ItemResult r = FolderBase::QueryParts(id, out);
        if (r != E_NOTIMPL && r != E_NOINTERFACE) return r;
        return AnswerInterfaces<IItemCommand, IItemMenu>(this, id, out);
    }
    ItemResult Execute(IObject* host, uint32_t flags, uint32_t id) override {
        commands.emplace_back(id, flags);
        return onCommand ? onCommand(host, flags, id) : E_NOTIMPL;
    }
    ItemResult BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context, uint32_t,
                         const Colour*) override {
        menuFlags.push_back(flags);
        contexts.push_back(context);
        if (onMenu) onMenu(menu, flags);
        return E_NOTIMPL;
    }
    std::vector<std::pair<uint32_t, uint32_t>> commands;
    std::vector<uint32_t> menuFlags;
    std::vector<uint32_t> contexts;
    std::function<ItemResult(IObject* host, uint32_t flags, uint32_t id)> onCommand;
    std::function<void(CMenuModel* menu, uint32_t flags)> onMenu;
};
using ActiveFolder = CHeapObject<ActiveFolderBase>;

// The view's side of a row model: filter, count notices, and the view's interfaces, which
// record what rows ask of them.
class FakeView : public IListHost, public IViewCommands, public ICellEditor, public IViewCompare {
  public:
    FakeView() : colours(DefaultListColours()) {}
    // Shut down in the destructor's body, while filter, counts and comparer still exist, because
    // the model may call back into them as its rows go.
    ~FakeView() { model.Shutdown(); }

    // IListHost
    bool FilterItem(IObject* item) override { return filter ? filter(item) : true; }
    void OnRowCountChanged(uint32_t newCount, uint32_t oldCount) override {
        // Stored the other way round from the parameters: growing from 2 rows to 3 is kept as {2,
        // 3}.
        counts.emplace_back(oldCount, newCount);
    }
    bool InsertAtFront() const override { return atFront; }
    void OnDisplayTextChanged() override { ++displayTextChanges; }
    ItemResult QueryViewPart(const InterfaceId& id, void** out) override {
        return AnswerInterfaces<IViewCommands, ICellEditor, IViewCompare>(this, id, out);
    }
    CListSortComparer* SortingComparer(IViewCompare* c) override {
        // The comparer is handed out only for this view's own IViewCompare and only between
        // BeginSort and EndSort. In other cases null tells the caller to go through Less.
        return c == static_cast<IViewCompare*>(this) && comparer.Sorting() ? &comparer : nullptr;
    }

    // The parts count with the model.
    int32_t AddRef() override { return model.AddRef(); }
    int32_t Release() override { return model.Release(); }
    ItemResult QueryInterface(const InterfaceId& id, void** out) override {
        return model.QueryInterface(id, out);
    }

    ItemResult ShowContextMenu(Point p, uint32_t parameter) override {
        menus.push_back({p, parameter});
        return S_OK;
    }
    ItemResult PostCommand(uint32_t id) override {
        posted.push_back(id);
        return S_OK;
    }
    ItemResult RunDefaultAction(uint32_t parameter) override {
        defaultActions.push_back(parameter);
        return S_OK;
    }
    ItemResult BeginEdit(IObject*, uint32_t, uint32_t, uint32_t) override { return S_OK; }
    ItemResult PlaceEditor(IObject* item, uint32_t columnId, const Rect& cell) override {
        placements.push_back({item, columnId, cell});
        return S_OK;
    }
    ItemResult EndEdit(IObject*) override { return S_OK; }
    // Uses the view's current keys, so a test that changes keys changes the answers at once,
    // without a new sort.
    int32_t Less(IObject* a, IObject* b) override { return comparer.Compare(a, b, keys) ? 1 : 0; }

    IObject* Host() { return model.Identity(); }
    void Open(IObject* root) { model.Open(root); }
    uint32_t Count() { return model.VisibleRows(); }
    // The row object at an index, with its level and line bits; null past the end.
    struct RowAt {
        ItemPtr<IObject> row;
        uint32_t level = 0;
        uint32_t lineBits = 0;
    };
    RowAt At(int32_t index) {
        RowAt r;
        int32_t i = index;
        // A failed GetRow may leave the other fields at anything, so callers test row for null
        // before they use level or lineBits.
        if (model.GetRow(&i, r.row.Out(), &r.level, &r.lineBits) < 0) r.row.Reset();
        return r;
    }
    // The name of the item shown at an index ("" past the end).
    std::string LabelAt(int32_t index) {
        RowAt r = At(index);
        CStdListRow* row = r.row ? CStdListRow::FromObject(r.row.Get()) : nullptr;
        std::string name;
        // A missing row, an object that is no list row and a row without a name all end up as the
        // empty string.
        if (row) row->GetText(PROP_NAME, &name);
        return name;
    }
    // Every shown label in order, joined by spaces.
    std::string Labels() {
        std::string s;
        // Stops at the first empty label, so a row without a name cuts the list short there.
        // Labels that contain spaces cannot be told apart in the result.
        for (int32_t i = 0;; ++i) {
            std::string l = LabelAt(i);
            if (l.empty()) break;
            s += (s.empty() ? "" : " ") + l;
        }
        return s;
    }
    // The row made for an item, searched through the whole tree.
    CStdListRow* RowOf(IObject* item) { return Find(&model, item); }
    uint32_t RowValue(IObject* item, uint32_t id) {
        // The marker comes back unchanged when the item has no row, which keeps that case apart
        // from a real value of 0.
        uint32_t v = 0xDEADBEEF;
        if (CStdListRow* r = RowOf(item)) r->GetValue(id, &v);
        return v;
    }
    ItemResult Execute(uint32_t id, uint32_t flags = kFlagFromView) {
        return model.Execute(Host(), flags, id);
    }
    void SortNow(bool force) {
        // While the sort is open SortingComparer can answer with the comparer. EndSort must
        // follow, or the comparer would go on counting as sorting after the rows are done.
        comparer.BeginSort(keys);
        model.SortChildren(this, force ? 1 : 0);
        comparer.EndSort();
    }

    // First of the data members, so it is built before and destroyed after the others. It gets the
    // view's pointer while they do not exist yet and must not call back from its constructor.
    CEmbeddedObject<CListRowModel> model{this};
    CListSortComparer comparer;
    // The same two keys that a column table without columns gives.
    std::vector<SortKey> keys{{PROP_ORDER, true}, {PROP_ORDER_LAST, false}};
    std::array<Colour, kColourTableSize> colours;
    std::function<bool(IObject*)> filter;
    bool atFront = false;
    std::vector<std::pair<uint32_t, uint32_t>> counts;  // old, new
    int displayTextChanges = 0;
    struct Menu {
        Point point;
        uint32_t parameter;
    };
    std::vector<Menu> menus;
    std::vector<uint32_t> posted;
    std::vector<uint32_t> defaultActions;
    struct Placement {
        // A plain pointer that holds no reference: compare it, but do not use it once the item may
        // be gone.
        IObject* item;
        uint32_t columnId;
        Rect cell;
    };
    std::vector<Placement> placements;

  private:
    // Looks among the container's own rows first and then goes down into each node, depth first.
    // The kind check is what makes the cast valid, since only node rows are treated as containers;
    // objects that are no list rows are passed over.
    static CStdListRow* Find(CStdListRowContainer* c, IObject* item) {
        if (CStdListRow* r = c->RowFor(item)) return r;
        for (CChildLink* l = c->FirstLink(); l; l = c->NextLink(l)) {
            CStdListRow* r = CStdListRow::FromObject(l->GetObject());
            if (r && r->RowKind() == CStdListRow::Kind::Node) {
                if (CStdListRow* found = Find(static_cast<CStdListRowContainer*>(r), item))
                    return found;
            }
        }
        return nullptr;
    }
};

// A root folder that detaches its whole tree when the test ends, so nothing stays behind.
struct Root {
    ItemPtr<Folder> folder = itemtest::Make<Folder>("root");
    // The body runs before the pointer lets go of the folder, so Close still has a live object.
    ~Root() { folder->Close(); }
    Folder* operator->() const { return folder.Get(); }
    Folder& operator*() const { return *folder; }
};

// Makes an item, named by its label, and attaches it to a folder.
template <class T = Item>
ItemPtr<T> Add(itemtest::FolderBase& folder, const std::string& label) {
    ItemPtr<T> item = itemtest::Make<T>(label);
    // Named before it is attached, so a view that hears of the new item can already filter and
    // sort it by name.
    item->SetText(PROP_NAME, label);
    itemtest::AddAttached(folder, *item);
    return item;
}

// A canvas that keeps every call.
class RecordingCanvas : public ICanvas {
  public:
    struct Text {
        std::string text;
        Rect rect;
        uint32_t format;
        Colour colour;
    };
    struct Icon {
        uint32_t id;
        int32_t x;
        int32_t y;
    };
    void FillRect(const Rect& rect, Colour colour) override { fills.push_back({rect, colour}); }
    void SetPixel(int32_t x, int32_t y, Colour colour) override {
        pixels.push_back({x, y, colour});
    }
    void DrawText(std::string_view text, const Rect& rect, uint32_t format,
                  Colour colour) override {
        // The text is copied, because the view passed in may not outlive the call.
        texts.push_back({std::string(text), rect, format, colour});
    }
    // Every byte is 6 pixels wide.
    Size MeasureText(std::string_view text, uint32_t) override {
        // "song.mp3" has 8 bytes and measures 48 by 13. With a fixed size per byte, expected
        // positions can be worked out by hand and do not depend on installed fonts.
        return Size{static_cast<int32_t>(text.size()) * 6, 13};
    }
    bool DrawIcon(uint32_t id, int32_t x, int32_t y, int32_t, int32_t) override {
        // The size asked for is not kept, and the answer is true for any id, so code that falls
        // back when an icon is missing does not do so here.
        icons.push_back({id, x, y});
        return true;
    }
    // Reports no icon for any file name, and DrawFileIcon leaves no record.
    int32_t FileIconIndex(std::string_view) override { return -1; }
    void DrawFileIcon(int32_t, int32_t, int32_t) override {}

    bool HasPixel(int32_t x, int32_t y, Colour colour) const {
        // Searches the whole record, so a pixel that was later painted over in another colour
        // still counts. Call Clear between two paints to look at the second alone.
        for (const Pixel& p : pixels)
            if (p.x == x && p.y == y && p.colour == colour) return true;
        return false;
    }
    bool HasPixelAt(int32_t x, int32_t y) const {
        for (const Pixel& p : pixels)
            if (p.x == x && p.y == y) return true;
        return false;
    }
    void Clear() {
        fills.clear();
        pixels.clear();
        texts.clear();
        icons.clear();
    }

    struct Fill {
        Rect rect;
        Colour colour;
    };
    struct Pixel {
        int32_t x;
        int32_t y;
        Colour colour;
    };
    std::vector<Fill> fills;
    std::vector<Pixel> pixels;
    std::vector<Text> texts;
    std::vector<Icon> icons;
};

}  // namespace listtest
