/*
 * Runs one row of a list view's tree: it stands for a data object, answers properties for it, and
 * finds, commands, paints and hit-tests lines at and below it. Reads try the row's own words, then
 * the data object, then a few defaults. A write goes through StoreValue and, when the value
 * differs, on to OwnValueChanged; changes in the data object arrive by the sink. Commands, menus
 * and painting enter without a stamp, and the walk calls itself once with the row's state in the
 * flags. TakeItem connects the data object and Teardown lets it go.
 */
#include "ui/StdListRow.h"

#include <algorithm>
#include <string>

#include "core/AttachedPropertyPart.h"
#include "core/HeapObject.h"
#include "core/PartWalk.h"
#include "core/PropertyIds.h"
#include "ui/ColouredText.h"
#include "ui/ListHost.h"
#include "ui/ListRowModel.h"
#include "ui/ListViewIds.h"
#include "ui/StdListRowContainer.h"

namespace {

// Answered only by our rows, with the row itself; never leaves the window layer.
constexpr InterfaceId kListRowId = {
    0x5E0C2B41, 0x93D7, 0x4F6A, {0x8B, 0x21, 0x6D, 0x0E, 0x47, 0xC3, 0x19, 0xA5}};

constexpr uint32_t kOrderDefault = 0x80000000;
constexpr uint32_t kCellFormat = kTextEndEllipsis | kTextNoPrefix | kTextSingleLine | kTextVCentre;

// Raised before it is used, so the first row gets 1 and a row made later gets the larger number.
uint32_t g_nextSequence = 0;

bool IsWatchId(uint32_t id) {
    return id >= PROP_WATCH_FIRST && id <= PROP_WATCH_LAST;
}

// Replaces the caller's low bits with the row's own. From the view, flags 0x01000000 with a row
// state of 0x3 give 0x11000003; a request from elsewhere gives 0x10000000 alone, so steps that
// need a selected row pass over it.
uint32_t Stamp(uint32_t flags, uint32_t rowUi) {
    return (flags & kFlagFromView) ? (kFlagStamped | kFlagFromView | (rowUi & kRowStateBits))
                                   : kFlagStamped;
}

// The expander box of a tree cell and where the cell's content starts.
struct TreeBox {
    int32_t left;
    int32_t top;
    int32_t contentLeft;
};
// Painting and clicking both take their geometry from here, so the box drawn is the box hit. For a
// cell at 0, 0 that is 20 high, q is 4, the box starts at 7, 5 and the content at 24; in a narrow
// cell the content start stops at the right edge.
TreeBox TreeBoxOf(const Rect& cell) {
    const int32_t h = cell.Height();
    const int32_t q = h / 5;
    return {cell.left + q + 3, cell.top + (h - 9) / 2,
            std::min(cell.left + 2 * q + 16, cell.right)};
}

// The 16 x 16 square of the mark icon, centred in the cell.
Rect MarkSquareOf(const Rect& cell) {
    // A cell 40 wide and 20 high at 0, 0 gives 12, 2 to 28, 18. In a cell smaller than the icon
    // the square reaches past the edges, which is why OnCellClick clips it.
    const int32_t left = cell.left + cell.Width() / 2 - 8;
    const int32_t top = cell.top + cell.Height() / 2 - 8;
    return {left, top, left + 16, top + 16};
}

}  // namespace

// ---- sink ----------------------------------------------------------------------------

IObject* CRowItemSink::CountOwner() {
    return m_owner->Identity();
}

ItemResult CRowItemSink::OnSourceClosed() {
    m_owner->ItemSourceClosed();
    return S_OK;
}
ItemResult CRowItemSink::GetSinkInfo(uint32_t* out) {
    *out = 0;
    return E_NOTIMPL;
}
ItemResult CRowItemSink::OnTextChanged(uint32_t id, std::string_view oldText,
                                       std::string_view newText) {
    m_owner->ItemTextChanged(id, oldText, newText);
    return S_OK;
}
ItemResult CRowItemSink::OnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    m_owner->ItemValueChanged(id, oldValue, newValue);
    return S_OK;
}

// ---- object --------------------------------------------------------------------------

CStdListRow::CStdListRow(Kind kind, IListHost* host)
    : m_kind(kind), m_host(host), m_sequence(++g_nextSequence) {
    m_indexNode.row = this;
}

// A row still linked is still in its container's index; the link keeps the container.
CStdListRow::~CStdListRow() {
    if (m_parent && m_indexNode.indexed) m_parent->ForgetRow(this);
}

// Moved to another container or cut loose, the row must leave the old parent's index, or that
// index would go on naming a row that is no longer its member. A link still in the same container
// changes nothing.
void CStdListRow::OnLinkChanged() {
    IChildLink* link = Link();
    if (m_parent && m_indexNode.indexed &&
        (!link || link->GetContainer() != m_parent->Identity())) {
        m_parent->ForgetRow(this);
    }
}

void CStdListRow::NoteChange(uint32_t id) {
    if (m_parent) m_parent->NoteMemberChange(this, id);
}

ItemResult CStdListRow::QueryParts(const InterfaceId& id, void** out) {
    // The address is stored as a CStdListRow pointer, the very type FromObject casts back to; a
    // pointer to one of the bases could differ from it and break that cast.
    if (id == kListRowId) {
        *out = this;
        return S_OK;
    }
    ItemResult r = AnswerInterfaces<IRowObject, IItemCommand, IItemMenu, IItemProperties,
                                    IRowSource, IItemClick>(this, id, out);
    if (r != E_NOTIMPL) return r;
    r = CMembershipPart::QueryStep(id, out);
    // The model has no line of its own, so it does not answer the painting and cell interfaces.
    if (r != E_NOTIMPL || m_kind == Kind::Model) return r;
    return AnswerInterfaces<IItemPaint, ICellPaint, ICellClick>(this, id, out);
}

CStdListRow* CStdListRow::FromObject(IObject* object) {
    void* p = nullptr;
    if (!object || object->QueryInterface(kListRowId, &p) < 0 || !p) return nullptr;
    auto* row = static_cast<CStdListRow*>(p);
    // The query added a reference; it is given back here, so the caller gets a borrowed pointer
    // and must keep the object alive by other means.
    row->Identity()->Release();
    return row;
}

bool CStdListRow::ExpandedReads() {
    uint32_t expanded = 0;
    // A row for which nobody answers PROP_EXPANDED counts as expanded, so its members show.
    return ReadValue(PROP_EXPANDED, &expanded) < 0 || expanded != 0;
}

// Own lines plus those of the members while expanded: with one own row and five below, 6 when
// expanded, 1 when collapsed and 0 when detached. ExpandedReads is asked only when there are
// members.
uint32_t CStdListRow::VisibleRows() {
    if (!m_attached) return 0;
    const uint32_t children = ChildRows();
    return m_ownRows + ((children != 0 && ExpandedReads()) ? children : 0);
}

// ---- properties ----------------------------------------------------------------------

ItemResult CStdListRow::ReadValue(uint32_t id, uint32_t* out) {
    // The watch list is kept once, in the model. Other rows pass the question up through their
    // parents, and past the end of the list the read goes on to the data object.
    if (IsWatchId(id)) {
        if (m_kind == Kind::Model) {
            const std::vector<uint32_t>& watch = static_cast<CListRowModel*>(this)->m_watch;
            const size_t i = id - PROP_WATCH_FIRST;
            if (i < watch.size()) {
                *out = watch[i];
                return S_OK;
            }
        } else if (m_parent && Link()) {
            ItemResult r = m_parent->GetValue(id, out);
            if (IsFinalResult(r)) return r;
        }
    }
    switch (id) {
        case PROP_PENDING:
            *out = m_pending;
            return S_OK;
        case PROP_MARK:
            // Leaving the switch here sends the model's read to its data object, since the model
            // keeps no mark.
            if (m_kind == Kind::Model) break;
            *out = m_mark;
            return S_OK;
        case PROP_ROW_UI:
            *out = m_rowUi | (ExpandedReads() ? kRowExpandedBit : 0);
            return S_OK;
        case PROP_EXPANDED:
            if (!StoresExpanded()) break;
            *out = m_expanded;
            return S_OK;
        default:
            break;
    }
    if (m_itemProps) {
        ItemResult r = m_itemProps->GetValue(id, out);
        if (IsFinalResult(r)) return r;
    }
    // Reached only when the data object gave no final answer, so for these ids its own value goes
    // before the row's.
    switch (id) {
        case PROP_ORDER:
            if (m_kind != Kind::Node) break;
            *out = kOrderDefault;
            return S_OK;
        case PROP_ATTACHED:
            return CAttachedPropertyPart::GetValue(*this, id, out);
        case PROP_OWN_ROWS:
            *out = m_ownRows;
            return S_OK;
        case PROP_VISIBLE_ROWS:
            *out = VisibleRows();
            return S_OK;
        case PROP_CHILD_ROWS:
            if (m_kind == Kind::Leaf) break;
            *out = ChildRows();
            return S_OK;
        default:
            break;
    }
    return E_NOTIMPL;
}

ItemResult CStdListRow::GetValue(uint32_t id, uint32_t* out) {
    return ReadValue(id, out);
}

ItemResult CStdListRow::GetText(uint32_t id, std::string* out) {
    return m_itemProps ? m_itemProps->GetText(id, out) : E_NOTIMPL;
}
ItemResult CStdListRow::GetTextByKey(std::string_view key, std::string* out) {
    return m_itemProps ? m_itemProps->GetTextByKey(key, out) : E_NOTIMPL;
}
ItemResult CStdListRow::GetValueByKey(std::string_view key, uint32_t* out) {
    return m_itemProps ? m_itemProps->GetValueByKey(key, out) : E_NOTIMPL;
}
ItemResult CStdListRow::SetText(uint32_t id, std::string_view text) {
    return m_itemProps ? m_itemProps->SetText(id, text) : E_NOTIMPL;
}
ItemResult CStdListRow::SetValueByKey(std::string_view key, uint32_t value) {
    return m_itemProps ? m_itemProps->SetValueByKey(key, value) : E_NOTIMPL;
}
ItemResult CStdListRow::SetTextByKey(std::string_view key, std::string_view text) {
    return m_itemProps ? m_itemProps->SetTextByKey(key, text) : E_NOTIMPL;
}

// The row's own words; an id none of them keeps goes to the data object. Only these stores
// run the row's change notification.
ItemResult CStdListRow::StoreValue(uint32_t id, uint32_t value, uint32_t* previous) {
    switch (id) {
        case PROP_PENDING:
            *previous = m_pending;
            m_pending = value;
            return S_OK;
        case PROP_MARK:
            if (m_kind == Kind::Model) break;
            *previous = m_mark;
            m_mark = value;
            return S_OK;
        case PROP_ROW_UI:
            *previous = m_rowUi;
            m_rowUi = value;
            return S_OK;
        case PROP_ROW_UI_ALL: {
            // The high half names the bits to change and the low half gives their new state:
            // 0x00020002 selects, 0x00020000 deselects, and the other bits of m_rowUi stay as they
            // are.
            const uint32_t mask = value >> 16;
            m_rowUi = (m_rowUi & ~mask) | (mask & value);
            *previous = ~value;  // the notification always runs
            return S_OK;
        }
        case PROP_EXPANDED:
            if (!StoresExpanded()) break;
            *previous = m_expanded;
            // The word feeds VisibleRows, so the store runs inside Counted, as do those of
            // m_ownRows and m_attached; a plain assignment would bypass the counting.
            Counted([&] { m_expanded = value; });
            return S_OK;
        case PROP_ATTACHED:
            return CAttachedPropertyPart::StoreValue(*this, id, value, previous);
        case PROP_OWN_ROWS:
            *previous = m_ownRows;
            Counted([&] { m_ownRows = value; });
            return S_OK;
        default:
            break;
    }
    return E_NOTIMPL;
}

ItemResult CStdListRow::SetValue(uint32_t id, uint32_t value) {
    // The notifications below can reach code that lets go of the row; the hold keeps it alive
    // until the method returns.
    CSelfHold<CMembershipPart> hold(*this);
    uint32_t previous = 0;
    ItemResult r = StoreValue(id, value, &previous);
    if (r == E_NOTIMPL) {
        // The data object compares, stores and tells its own subscribers.
        return m_itemProps ? m_itemProps->SetValue(id, value) : E_NOTIMPL;
    }
    if (r < 0) return r;
    // The attached state is compared and reported as 0 or 1, so a request of 5 counts as 1.
    if (id == PROP_ATTACHED) value = value ? 1 : 0;
    if (previous != value) OwnValueChanged(id, previous, value);
    return S_OK;
}

// Runs after the new value is stored, so whoever is told here and reads back sees the new state.
// The watch check comes first and covers each id; the cases add what only that word needs.
void CStdListRow::OwnValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    WatchCheck(id);
    switch (id) {
        case PROP_PENDING:
            // Only the step from zero to non-zero is passed on. Going from 1 to 2 does nothing,
            // and the return to zero drops the cursor.
            if (oldValue == 0 && newValue != 0) {
                m_relay.RelayValue(*this, id, oldValue, newValue);
            } else if (oldValue != 0 && newValue == 0) {
                ClearCursor();
            }
            break;
        case PROP_EXPANDED:
            // The data object hears of a real flip only, as 0 or 1; a change from 1 to 2 is still
            // expanded and is not written.
            if ((oldValue == 0) != (newValue == 0) && m_itemProps) {
                m_itemProps->SetValue(PROP_SHOWN_EXPANDED, newValue ? 1 : 0);
            }
            break;
        case PROP_ROW_UI_ALL:
            // A collapsed row does not pass the bits on, so its hidden members keep the state they
            // had.
            if (ExpandedReads()) BroadcastRowUiAll(newValue);
            break;
        default:
            break;
    }
}

void CStdListRow::AnnounceVisible(uint32_t oldCount, uint32_t newCount) {
    // A remembered position counts lines as they were before, so it is dropped before anybody is
    // told and starts asking for rows again.
    ClearCursor();
    if (m_kind == Kind::Model) {
        // The host takes the new count first and the old one second, the reverse of the relay call
        // below. A silent model drops the cursor but tells nobody.
        if (m_host && !static_cast<CListRowModel*>(this)->m_silent) {
            m_host->OnRowCountChanged(newCount, oldCount);
        }
        return;
    }
    m_relay.RelayValue(*this, PROP_VISIBLE_ROWS, oldCount, newCount);
}

// Sets the parent's PROP_PENDING when the changed id is on the watch list. Through SetValue the
// parent then makes the same check one level up, with PROP_PENDING as the changed id.
ItemResult CStdListRow::WatchCheck(uint32_t id) {
    if (!m_parent || !Link()) return E_NOTIMPL;
    uint32_t pending = 0;
    if (m_parent->GetValue(PROP_PENDING, &pending) < 0) return E_FAIL;
    // One request is enough: while the parent is pending, further changes cost one read and no
    // search of the list.
    if (pending != 0) return S_OK;
    if (Watches(id)) m_parent->SetValue(PROP_PENDING, 1);
    return S_OK;
}

bool CStdListRow::Watches(uint32_t id) {
    for (uint32_t watch = PROP_WATCH_FIRST; watch <= PROP_WATCH_LAST; ++watch) {
        uint32_t entry = 0;
        // The first slot that cannot be read ends the list. With two watched ids in the model and
        // no other answer, the third read fails and the search stops there.
        if (GetValue(watch, &entry) < 0) return false;
        if (entry == id) return true;
    }
    return false;
}

// ---- the data object -----------------------------------------------------------------

void CStdListRow::TakeItem(IObject* item) {
    // The references and the connection are in place before the mark is read, and the cursor is
    // cleared last, once the row stands for its new object.
    m_item = ItemPtr<IObject>::Share(item);
    m_itemProps = QueryPtr<IItemProperties>(item);
    if (ItemPtr<IEventSource> source = QueryPtr<IEventSource>(item)) {
        if (auto c = AdviseSink(source.Get(), static_cast<IItemPropertySink*>(&m_itemSink), 1)) {
            m_itemConnection = std::move(c);
        }
    }
    uint32_t mark = 0;
    if (m_kind != Kind::Model && m_itemProps && m_itemProps->GetValue(PROP_MARK, &mark) >= 0) {
        // The first mark is taken over without SetValue, so no change is announced. From then on
        // the row answers PROP_MARK from its own word and does not write it back to the data
        // object.
        m_mark = mark;
    }
    ClearCursor();
}

void CStdListRow::Teardown() {
    // The connection moves into a local first, which keeps it alive through Disconnect even if
    // ItemSourceClosed resets the member meanwhile. The data object is let go only after that.
    if (ItemPtr<IConnection> c = std::move(m_itemConnection)) c->Disconnect();
    m_itemProps.Reset();
    m_item.Reset();
}

void CStdListRow::ItemSourceClosed() {
    // The source is closing by itself, so the connection is dropped without a Disconnect call.
    m_itemConnection.Reset();
}

void CStdListRow::ItemValueChanged(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    CSelfHold<CMembershipPart> hold(*this);
    // The parent is told before anything below can detach the row, and only of a real change.
    if (oldValue != newValue) NoteChange(id);
    if (id == PROP_ATTACHED) {
        // The row is shown only while its data object is attached.
        IChildLink* link = Link();
        if (!link) return;
        // Only the edges count, and the link is asked first, so a row already in the wanted state
        // is not attached or detached a second time.
        if (oldValue == 0 && newValue != 0 && !link->IsAttached()) link->Attach();
        if (oldValue != 0 && newValue == 0 && link->IsAttached()) link->Detach();
        return;
    }
    if (oldValue == newValue) return;
    WatchCheck(id);
    // A new order value can make the host's filter refuse the row, which then leaves the shown
    // members. The model is no member and is not filtered.
    if (id == PROP_ORDER && m_kind != Kind::Model && m_host && !m_host->FilterItem(Identity())) {
        if (IChildLink* link = Link(); link && link->IsAttached()) link->Detach();
    }
}

void CStdListRow::ItemTextChanged(uint32_t id, std::string_view oldText, std::string_view newText) {
    if (oldText == newText) return;
    CSelfHold<CMembershipPart> hold(*this);
    NoteChange(id);
    WatchCheck(id);
    // Only the model tells the host about its display text. Id 0 is kept out so that a text
    // without an id cannot match an m_displayTextId of 0.
    if (m_kind == Kind::Model && id != 0 && m_host) {
        auto* model = static_cast<CListRowModel*>(this);
        if (id == model->m_displayTextId && !model->m_silent) m_host->OnDisplayTextChanged();
    }
}

// ---- membership ----------------------------------------------------------------------

ItemResult CStdListRow::OnMembershipAttached() {
    Counted([&] { m_attached = true; });
    NoteChange(PROP_ATTACHED);
    return S_OK;
}

// A detached row keeps its own rows as they are: attached again, it shows them again.
ItemResult CStdListRow::OnMembershipDetached() {
    Counted([&] { m_attached = false; });
    NoteChange(PROP_ATTACHED);
    return S_OK;
}

ItemResult CStdListRow::OnMembershipRefresh() {
    // Members come first, so that the visible count read next already includes what the refresh
    // changed.
    OnRefreshMembers();
    const uint32_t visible = VisibleRows();
    // Old and new are the same on purpose: the relay repeats the present state for a listener that
    // needs it afresh, and no change is meant.
    m_relay.RelayValue(*this, PROP_PENDING, m_pending, m_pending);
    m_relay.RelayValue(*this, PROP_ROW_UI, m_rowUi, m_rowUi);
    m_relay.RelayValue(*this, PROP_OWN_ROWS, m_ownRows, m_ownRows);
    m_relay.RelayValue(*this, PROP_VISIBLE_ROWS, visible, visible);
    return S_OK;
}

ItemResult CStdListRow::ParentValueChanged(uint32_t id, uint32_t newValue, uint32_t) {
    // The row applies the parent's mask to itself by SetValue. That store always notifies, so an
    // expanded row hands the bits on to its own members and they travel down the open part of the
    // tree.
    if (id == PROP_ROW_UI_ALL) SetValue(PROP_ROW_UI_ALL, newValue);
    return S_OK;
}

// ---- rows ----------------------------------------------------------------------------

ItemResult CStdListRow::GetObject(IObject** out) {
    if (!m_item) return E_FAIL;
    HandOut(m_item.Get(), out);
    return S_OK;
}

// Finds the line at an index counted from this row's first line. With one own row, index 0 is the
// row itself, and index 3 becomes 2 for the members. The index is changed on the way down, while
// level and line bits are filled on the way back up, so the caller must set both before the call.
ItemResult CStdListRow::GetRow(int32_t* index, IObject** item, uint32_t* level,
                               uint32_t* lineBits) {
    if (!m_attached || *index < 0) return E_FAIL;
    const uint32_t own = m_ownRows;
    if (static_cast<uint32_t>(*index) < own) {
        HandOut(Identity(), item);
        return S_OK;
    }
    *index -= static_cast<int32_t>(own);
    // A row without member rows fails here whether or not it reads as expanded.
    if (ChildRows() == 0 || !ExpandedReads()) return E_FAIL;
    if (SearchMembers(index, item, level, lineBits) < 0) return E_FAIL;
    // A row without lines of its own adds no indentation, so it leaves level and line bits alone.
    if (own == 0) return S_OK;
    // Each ancestor writes the bit of the level reached so far and then raises it. Starting from
    // 0, the found row's parent sets or clears bit 0 and the grandparent bit 1; from level 32 on
    // there is no bit left, but the level still counts.
    if (*level < 32) {
        const uint32_t bit = 1u << *level;
        *lineBits = NextShownSibling() ? (*lineBits | bit) : (*lineBits & ~bit);
    }
    ++*level;
    return S_OK;
}

ItemResult CStdListRow::SearchMembers(int32_t*, IObject**, uint32_t*, uint32_t*) {
    return E_NOTIMPL;
}

IObject* CStdListRow::NextShownSibling() {
    IChildLink* link = Link();
    IChildLink* next = link ? link->GetNext() : nullptr;
    while (next && !next->IsAttached()) next = next->GetNext();
    return next ? next->GetObject() : nullptr;
}

// ---- commands and menus --------------------------------------------------------------

ItemResult CStdListRow::Execute(IObject* host, uint32_t flags, uint32_t commandId) {
    // The stamp is taken off what comes from outside, since only this row may put its own state
    // in.
    CSelfHold<CMembershipPart> hold(*this);
    return ExecuteWalk(host, flags & ~kFlagStamped, commandId);
}

ItemResult CStdListRow::ExecuteWalk(IObject* host, uint32_t flags, uint32_t id) {
    const bool row = m_kind != Kind::Model;
    return WalkParts(
        WalkMapping::Plain,
        [&] {
            // First pass only: the step runs the whole walk again with stamped flags. A tree
            // notice is not stamped again, because it must keep the state of the child that sent
            // it.
            if (flags & (kFlagStamped | kFlagTreeNotice)) return E_NOTIMPL;
            // Only a request from the view carries the row's state; the others need no read.
            uint32_t rowUi = 0;
            if ((flags & kFlagFromView) && GetValue(PROP_ROW_UI, &rowUi) < 0) return E_NOTIMPL;
            ItemResult r = ExecuteWalk(host, Stamp(flags, rowUi), id);
            // A refusal of the inner walk becomes E_FAIL, which differs from the E_NOTIMPL of a
            // step that declined, so the same steps are not run over with unstamped flags.
            return r >= 0 ? r : E_FAIL;
        },
        [&] { return row ? ExpandCollapseStep(host, flags, id) : E_NOTIMPL; },
        [&] { return ItemCommandStep(host, flags, id); },
        [&] { return row ? MoveStep(flags, id) : E_NOTIMPL; },
        [&] { return MembersExecute(host, flags, id); },
        [&] { return row ? CheckStep(flags, id) : E_NOTIMPL; });
}

// The plain commands act on the row in any state, the others only when it is selected. In a
// forwarded notice the selected bit is the child's, so the parent acts although it is not selected
// itself.
ItemResult CStdListRow::ExpandCollapseStep(IObject* host, uint32_t flags, uint32_t id) {
    const bool selected = (flags & kRowSelected) != 0;
    const bool expand =
        id == kCmdExpand || ((id == kCmdExpandSelected || id == kCmdExpandSelectedTop) && selected);
    const bool collapse =
        id == kCmdCollapseAll ||
        ((id == kCmdCollapseSelected || id == kCmdCollapseSelectedTop) && selected);
    if (!expand && !collapse) return E_NOTIMPL;
    if (StoresExpanded()) {
        SetValue(PROP_EXPANDED, expand ? 1 : 0);
    } else if (selected && m_parent && Link()) {
        // A selected leaf expands or collapses its parent row.
        m_parent->Execute(host, flags | kFlagTreeNotice, id);
    }
    // A collapse answers E_NOTIMPL although it was done, so the later steps, the members among
    // them, get the command too; an expand ends with this row.
    return expand ? S_OK : E_NOTIMPL;
}

ItemResult CStdListRow::ItemCommandStep(IObject* host, uint32_t flags, uint32_t id) {
    ItemPtr<IItemCommand> command = QueryPtr<IItemCommand>(m_item.Get());
    // Only HANDLED counts. With another answer, even a success, the remaining steps still get the
    // command.
    if (command && command->Execute(host, flags, id) == HANDLED) return HANDLED;
    return E_NOTIMPL;
}

ItemResult CStdListRow::MoveStep(uint32_t flags, uint32_t id) {
    // Both bits are needed: a stamp without kFlagFromView carries no selection, and a row must not
    // move on a request the user did not make.
    if ((id != kCmdMoveUp && id != kCmdMoveDown) || !(flags & kRowSelected) ||
        !(flags & kFlagFromView)) {
        return E_NOTIMPL;
    }
    if (IChildLink* link = Link()) {
        if (id == kCmdMoveUp) {
            link->MoveUp();
        } else {
            link->MoveDown();
        }
        // The parent is told after the link has moved, so it sees the new order.
        if (m_parent) m_parent->MemberMoved(this);
    }
    return HANDLED;
}

// Comes last in the walk, after the members. The mark is written straight into m_mark, so neither
// the watch check nor another notification of SetValue runs; the commands for all rows ignore the
// selection.
ItemResult CStdListRow::CheckStep(uint32_t flags, uint32_t id) {
    const bool selected = (flags & kRowSelected) && (flags & kFlagFromView);
    switch (id) {
        case kCmdMarkSelected:
        case kCmdUnmarkSelected:
            if (!selected) return E_NOTIMPL;
            m_mark = id == kCmdMarkSelected ? 1 : 0;
            return S_OK;
        case kCmdMarkAll:
        case kCmdUnmarkAll:
            m_mark = id == kCmdMarkAll ? 1 : 0;
            return S_OK;
        default:
            return E_NOTIMPL;
    }
}

ItemResult CStdListRow::BuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context,
                                  uint32_t viewKind, const Colour* colours) {
    CSelfHold<CMembershipPart> hold(*this);
    return MenuWalk(menu, flags & ~kFlagStamped, context, viewKind, colours);
}

ItemResult CStdListRow::MenuWalk(CMenuModel* menu, uint32_t flags, uint32_t context,
                                 uint32_t viewKind, const Colour* colours) {
    // The model does not stamp: its root data object sees the view's flags as they came.
    if (m_kind != Kind::Model && !(flags & (kFlagStamped | kFlagTreeNotice))) {
        // Only a request from the view carries the row's state; the others need no read.
        uint32_t rowUi = 0;
        if (!(flags & kFlagFromView) || GetValue(PROP_ROW_UI, &rowUi) >= 0) {
            ItemResult r = MenuWalk(menu, Stamp(flags, rowUi), context, viewKind, colours);
            // Keeps the end of the stamped walk apart from a step that declined, as in
            // ExecuteWalk.
            return r == E_NOTIMPL ? E_FAIL : r;
        }
    }
    if (ItemPtr<IItemMenu> itemMenu = QueryPtr<IItemMenu>(m_item.Get())) {
        itemMenu->BuildMenu(menu, flags, context, viewKind, colours);
    }
    MembersBuildMenu(menu, flags, context, viewKind, colours);
    // The answer is the same whether or not entries were added, so it tells nothing about the
    // menu's content.
    return E_NOTIMPL;
}

// ---- painting ------------------------------------------------------------------------

ItemResult CStdListRow::PaintRow(IObject* host, ICanvas* canvas, const Rect& row, int32_t index,
                                 uint32_t state, ColumnSpan* spans, const uint32_t* displayIds,
                                 uint32_t viewKind, const Colour* colours) {
    if (m_kind == Kind::Model || !canvas) return E_NOTIMPL;
    CSelfHold<CMembershipPart> hold(*this);
    return PaintWalk(host, canvas, row, index, state, spans, displayIds, viewKind, colours);
}

ItemResult CStdListRow::PaintWalk(IObject* host, ICanvas* canvas, const Rect& row, int32_t index,
                                  uint32_t state, ColumnSpan* spans, const uint32_t* displayIds,
                                  uint32_t viewKind, const Colour* colours) {
    // The same two passes as for commands. The selected bit used for the background comes from the
    // stamp, so it is the row's own state and not what the caller passed in the low bits.
    if (!(state & (kFlagStamped | kFlagTreeNotice))) {
        uint32_t rowUi = 0;
        if (GetValue(PROP_ROW_UI, &rowUi) >= 0) {
            ItemResult r = PaintWalk(host, canvas, row, index, Stamp(state, rowUi), spans,
                                     displayIds, viewKind, colours);
            return r == E_NOTIMPL ? E_FAIL : r;
        }
    }
    PlaceEditor(host, row, spans, displayIds);
    // The background goes down before the data object paints, so a painter of its own draws over
    // it. Unselected lines alternate between the first two colours by the parity of the index.
    canvas->FillRect(row, colours[(state & kRowSelected) ? 2 : (index & 1)]);
    if (ItemPtr<IItemPaint> painter = QueryPtr<IItemPaint>(m_item.Get())) {
        if (painter->PaintRow(host, canvas, row, index, state, spans, displayIds, viewKind,
                              colours) >= 0) {
            return S_OK;
        }
    }
    for (int i = 0; i < kMaxColumns && spans[i].left != kColumnSpanEnd; ++i) {
        Rect cell{spans[i].left, row.top, spans[i].right, row.bottom};
        // Each column gets a fresh rectangle, because PaintCell moves the left edge of a tree
        // cell.
        PaintCell(host, canvas, &cell, index, state, displayIds[i], viewKind, colours);
    }
    return S_OK;
}

void CStdListRow::PlaceEditor(IObject* host, const Rect& row, const ColumnSpan* spans,
                              const uint32_t* displayIds) {
    ItemPtr<ICellEditor> editor = QueryPtr<ICellEditor>(host);
    if (!editor) return;
    for (int i = 0; i < kMaxColumns && spans[i].left != kColumnSpanEnd; ++i) {
        editor->PlaceEditor(m_item.Get(), displayIds[i],
                            Rect{spans[i].left, row.top, spans[i].right, row.bottom});
    }
}

// The mark icon and the tree part are drawn first, and the tree part narrows the cell. The data
// object's painter and the default drawing therefore get only the space right of it.
ItemResult CStdListRow::PaintCell(IObject* host, ICanvas* canvas, Rect* cell, int32_t index,
                                  uint32_t state, uint32_t displayId, uint32_t viewKind,
                                  const Colour* colours) {
    if (m_kind == Kind::Model || !canvas || !cell) return E_NOTIMPL;
    if (displayId == kMarkColumnId) {
        const Rect square = MarkSquareOf(*cell);
        canvas->DrawIcon(m_mark ? kIconMarked : kIconUnmarked, square.left, square.top, 16, 16);
    }
    if (IsTreeColumn(displayId)) TreeCell(canvas, cell, colours);
    if (ItemPtr<ICellPaint> painter = QueryPtr<ICellPaint>(m_item.Get())) {
        if (painter->PaintCell(host, canvas, cell, index, state, displayId, viewKind, colours) >=
            0) {
            return S_OK;
        }
    }
    return DefaultCell(canvas, *cell, displayId, colours);
}

ItemResult CStdListRow::TreeCell(ICanvas* canvas, Rect* cell, const Colour* colours) {
    const TreeBox box = TreeBoxOf(*cell);
    const int32_t h = cell->Height();
    const int32_t q = h / 5;
    uint32_t expanded = 0;
    // A readable PROP_EXPANDED is what gives a row its box; a row for which nobody answers it gets
    // the lines alone.
    const bool hasBox = GetValue(PROP_EXPANDED, &expanded) >= 0;
    if (hasBox) {
        const Colour frame = colours[4];
        for (int32_t i = 0; i < 9; ++i) {
            canvas->SetPixel(box.left + i, box.top, frame);
            canvas->SetPixel(box.left + i, box.top + 8, frame);
            canvas->SetPixel(box.left, box.top + i, frame);
            canvas->SetPixel(box.left + 8, box.top + i, frame);
        }
        const Colour sign = colours[3];
        for (int32_t x = box.left + 2; x <= box.left + 6; ++x)
            canvas->SetPixel(x, box.top + 4, sign);
        if (expanded == 0) {
            // The stroke across is already there as a minus; these four pixels above and below its
            // middle turn it into a plus for a collapsed row.
            for (int32_t dy : {2, 3, 5, 6}) canvas->SetPixel(box.left + 4, box.top + dy, sign);
        }
    }
    const Colour line = colours[5];
    const int32_t x = box.left + 4;
    const int32_t middle = cell->top + h / 2;
    // The line runs through to the next shown sibling, or ends at the middle for the last one. For
    // a cell from 100 to 120 with its box at 105, dots fall on 101 and 103, and with a sibling
    // also on 115, 117 and 119.
    const int32_t end = NextShownSibling() ? cell->bottom : middle + 1;
    for (int32_t y = cell->top; y < end; ++y) {
        // Dots go by the absolute coordinate and not by the distance from the cell's top, so the
        // pattern joins up between rows of odd height.
        if (!(y & 1)) continue;
        if (hasBox && y >= box.top && y <= box.top + 8) continue;
        canvas->SetPixel(x, y, line);
    }
    for (int32_t hx = box.left + 4; hx < box.left + 2 * q + 10; ++hx) {
        if (!(hx & 1)) continue;
        if (hasBox && hx <= box.left + 8) continue;
        canvas->SetPixel(hx, middle, line);
    }
    cell->left = box.contentLeft;
    return E_NOTIMPL;
}

// The display id is read as a property id. A number goes before a text and is drawn to the right;
// a text brings its own alignment, which is split off before drawing.
ItemResult CStdListRow::DefaultCell(ICanvas* canvas, const Rect& cell, uint32_t displayId,
                                    const Colour* colours) {
    uint32_t value = 0;
    if (GetValue(displayId, &value) >= 0) {
        DrawColouredText(std::to_string(value), *canvas, colours, cell, kCellFormat | kTextRight);
        return S_OK;
    }
    std::string text;
    if (GetText(displayId, &text) >= 0) {
        const CellAlignment a = SplitCellAlignment(text);
        DrawColouredText(a.text, *canvas, colours, cell, kCellFormat | a.format);
        return S_OK;
    }
    return E_NOTIMPL;
}

// ---- clicks --------------------------------------------------------------------------

ItemResult CStdListRow::OnRowClick(IObject* host, uint32_t kind, Point point, const Rect& row,
                                   int32_t index, ColumnSpan* spans, const uint32_t* displayIds,
                                   uint32_t viewKind, const Colour* colours) {
    CSelfHold<CMembershipPart> hold(*this);
    // The view's menu has the first say on a right click; only if it is not shown does the click
    // go on to the data object and the cells.
    if (kind == kClickRight) {
        ItemPtr<IViewCommands> commands = QueryPtr<IViewCommands>(host);
        if (commands && commands->ShowContextMenu(point, 0) >= 0) return S_OK;
    }
    // Below the last row the model only opens the view's own menu.
    if (m_kind == Kind::Model) return E_NOTIMPL;
    if (ItemPtr<IItemClick> click = QueryPtr<IItemClick>(m_item.Get())) {
        if (click->OnRowClick(host, kind, point, row, index, spans, displayIds, viewKind,
                              colours) >= 0) {
            return S_OK;
        }
    }
    if (kind == kClickDouble) {
        uint32_t rowUi = 0;
        // The default action works on what is focused or selected, so a double click on a row that
        // is neither goes on as a cell click.
        if (GetValue(PROP_ROW_UI, &rowUi) >= 0 && (rowUi & (kRowFocused | kRowSelected))) {
            ItemPtr<IViewCommands> commands = QueryPtr<IViewCommands>(host);
            if (commands && commands->RunDefaultAction(0) >= 0) return S_OK;
        }
    }
    for (int i = 0; i < kMaxColumns && spans[i].left != kColumnSpanEnd; ++i) {
        Rect cell{spans[i].left, row.top, spans[i].right, row.bottom};
        if (cell.Contains(point)) {
            // The first column that contains the point decides, and its answer is the answer of
            // the row; a point outside the columns fails.
            return OnCellClick(host, kind, point, &cell, index, displayIds[i], viewKind, colours);
        }
    }
    return E_FAIL;
}

ItemResult CStdListRow::OnCellClick(IObject* host, uint32_t kind, Point point, Rect* cell,
                                    int32_t index, uint32_t displayId, uint32_t viewKind,
                                    const Colour* colours) {
    if (m_kind == Kind::Model || !cell) return E_NOTIMPL;
    CSelfHold<CMembershipPart> hold(*this);
    if (displayId == kMarkColumnId) {
        Rect square = MarkSquareOf(*cell);
        // In a cell 10 wide at 0 the square would run from -3 to 13; clipped to 0 to 10, it does
        // not take clicks that belong to a neighbour.
        square.left = std::max(square.left, cell->left);
        square.top = std::max(square.top, cell->top);
        square.right = std::min(square.right, cell->right);
        square.bottom = std::min(square.bottom, cell->bottom);
        if (square.Contains(point)) {
            m_mark = m_mark ? 0 : 1;
            return HANDLED;
        }
    }
    if (IsTreeColumn(displayId)) {
        const TreeBox box = TreeBoxOf(*cell);
        // Narrowed as in painting and before the box is tested, so the data object gets the same
        // content rectangle for a click as it had for drawing.
        cell->left = box.contentLeft;
        if (Rect{box.left, box.top, box.left + 9, box.top + 9}.Contains(point)) {
            uint32_t expanded = 0;
            // The toggle goes through SetValue so that the line count and the data object's
            // PROP_SHOWN_EXPANDED follow. Where no expanded state can be read nothing changes, yet
            // the click on the box's place is still used up.
            if (GetValue(PROP_EXPANDED, &expanded) >= 0) SetValue(PROP_EXPANDED, expanded ? 0 : 1);
            return HANDLED;
        }
    }
    if (ItemPtr<ICellClick> click = QueryPtr<ICellClick>(m_item.Get())) {
        ItemResult r =
            click->OnCellClick(host, kind, point, cell, index, displayId, viewKind, colours);
        if (r >= 0) return r;
    }
    return E_NOTIMPL;
}
