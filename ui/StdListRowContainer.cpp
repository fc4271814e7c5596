/*
 * Keeps one row per data object below a node or the row model, and finds the row for a visible
 * line number. TakeItem subscribes to the data object; the two sinks pass member and subtree
 * events on to AddRowForItem and DropRow, which change the map, the member list and the index
 * together. The member list holds the true order, the index mirrors it with each member's visible
 * rows as weight, and m_childRows is meant to equal the sum of those weights. Visible-row changes
 * climb through OnMemberRelayValue, and SearchMembers goes down by index or, failing that, by a
 * walk. SortChildren either places a few marked rows again or sorts all members.
 */
#include "ui/StdListRowContainer.h"

#include <algorithm>

#include "core/HeapObject.h"
#include "core/PropertyIds.h"
#include "ui/ListHost.h"
#include "ui/ListSortComparer.h"
#include "ui/ListViewIds.h"
#include "ui/StdListLeaf.h"
#include "ui/StdListNode.h"

// ---- sinks ---------------------------------------------------------------------------

IObject* CRowMemberSink::CountOwner() {
    return m_owner->Identity();
}
ItemResult CRowMemberSink::OnSourceClosed() {
    m_owner->MemberSourceClosed();
    return S_OK;
}
ItemResult CRowMemberSink::GetSinkInfo(uint32_t* out) {
    *out = 0;
    return E_NOTIMPL;
}
ItemResult CRowMemberSink::OnMemberAttached(IObject* member) {
    m_owner->MemberAttached(member);
    return S_OK;
}
ItemResult CRowMemberSink::OnMemberDetached(IObject* member) {
    m_owner->MemberDetached(member);
    return S_OK;
}

IObject* CRowSubtreeSink::CountOwner() {
    return m_owner->Identity();
}
ItemResult CRowSubtreeSink::OnSourceClosed() {
    m_owner->SubtreeSourceClosed();
    return S_OK;
}
ItemResult CRowSubtreeSink::GetSinkInfo(uint32_t* out) {
    *out = 0;
    return E_NOTIMPL;
}
// The old and new values are dropped: the container only needs to know which object changed and
// under which id, because it asks the filter afresh.
ItemResult CRowSubtreeSink::OnItemValueChanged(IObject* item, uint32_t id, uint32_t, uint32_t) {
    m_owner->SubtreeValueChanged(item, id);
    return S_OK;
}

// ---- container -----------------------------------------------------------------------

CStdListRowContainer::~CStdListRowContainer() {
    // The index links nodes that live inside the rows, so it is emptied here, while the map still
    // holds the rows.
    m_index.Clear();
    ForgetOrder();
    m_pendingMembers.clear();
}

namespace {

// The cast holds only for a row linked into a CChildCollection. A null link stays null.
CChildLink* LinkOf(CStdListRow* row) {
    return static_cast<CChildLink*>(row->Link());
}

// Rows to place that are always placed one by one, however small the list.
constexpr size_t kFewUnplaced = 8;

}  // namespace

// A member added by this way has no node in the index, so the index is given up and the next
// IndexReady builds it again. AddRowForItem calls the base's AddChild instead and keeps the index
// itself.
ItemResult CStdListRowContainer::AddChild(IChildNode* member, uint32_t flags) {
    m_indexValid = false;
    return CChildCollection::AddChild(member, flags);
}

// E_NOTIMPL means that a layer does not know the interface and the next one is asked; any other
// result, failures included, ends the query. Only the model goes on to the view's own parts.
ItemResult CStdListRowContainer::QueryParts(const InterfaceId& id, void** out) {
    ItemResult r = CStdListRow::QueryParts(id, out);
    if (r != E_NOTIMPL) return r;
    r = CChildCollection::QueryStep(id, out);
    if (r != E_NOTIMPL || m_kind != Kind::Model || !m_host) return r;
    return m_host->QueryViewPart(id, out);
}

// The key is the identity pointer that AddRowForItem stored. The row returned is borrowed from the
// map's reference.
CStdListRow* CStdListRowContainer::RowFor(IObject* item) const {
    auto it = m_rows.find(item);
    return it == m_rows.end() ? nullptr : it->second.row;
}

// An object the filter refuses gives S_OK and no row, so the caller can't tell from the result
// whether a row exists.
ItemResult CStdListRowContainer::AddRowForItem(IObject* item) {
    ItemPtr<IObject> identity = QueryPtr<IObject>(item);
    if (!identity || !m_host) return E_FAIL;
    if (!m_host->FilterItem(identity.Get())) return S_OK;
    // An item offered again keeps the row it has here.
    if (CStdListRow* existing = RowFor(identity.Get())) {
        // The same object can arrive twice, from a member event and from a change of its order
        // key. A second row would break the one-row-per-object map, so the old one is only
        // attached again if needed.
        IChildLink* link = existing->Link();
        if (link && !link->IsAttached()) link->Attach();
        return S_OK;
    }
    CStdListRow* row = nullptr;
    // An object that answers IContainer gets a node, which can hold rows of its own; the others
    // get a leaf.
    if (QueryPtr<IContainer>(identity.Get())) {
        row = new CHeapObject<CStdListNode>(m_host);
    } else {
        row = new CHeapObject<CStdListLeaf>(m_host);
    }
    // The map takes its reference before the row joins the list, so the failure path below only
    // has to erase the entry.
    m_rows.emplace(identity.Get(), HeldRow{row, ItemPtr<IObject>::Share(row->Identity())});
    row->m_parent = this;
    const bool atFront = m_host->InsertAtFront();
    if (CChildCollection::AddChild(row->Node(), atFront ? 1 : 0) < 0 || !row->Link()) {
        m_rows.erase(identity.Get());
        return E_FAIL;
    }
    // Not attached yet, so it weighs nothing until it counts.
    if (m_indexValid) {
        // Weight 0 keeps the index total equal to m_childRows, and the node goes in at the same
        // end as the list member, so the index stays valid without a rebuild.
        row->m_indexNode.weight = 0;
        if (atFront) {
            m_index.PushFront(&row->m_indexNode);
        } else {
            m_index.InsertBefore(&row->m_indexNode, nullptr);
        }
    }
    // The row stands at an end of the list, not where its keys belong, so the next sort has to
    // place it.
    MarkUnplaced(row);
    ClearCursor();
    row->Link()->Attach();
    row->TakeItem(identity.Get());
    // The row starts to count last, when it is linked, attached and has its data object. The
    // change in visible rows is then relayed to this container, which adds it to the weight and to
    // m_childRows.
    row->SetValue(PROP_OWN_ROWS, 1);
    return S_OK;
}

void CStdListRowContainer::DropRowFor(IObject* item) {
    if (CStdListRow* row = RowFor(item)) DropRow(row);
}

// The row leaves the map and the index before anything else, so that nothing finds it while
// it goes; then it leaves the member list, even while someone still holds it.
void CStdListRowContainer::DropRow(CStdListRow* row) {
    // A row that is already out of the map is left alone, so a nested second call for it does
    // nothing.
    auto it = m_rows.find(row->Item());
    if (it == m_rows.end()) return;
    // Detaching and tearing down call out, and the last outside reference to this container may go
    // meanwhile.
    CSelfHold<CMembershipPart> self(*this);
    // The map's reference goes last.
    ItemPtr<IObject> hold = std::move(it->second.hold);
    m_rows.erase(it);
    // The node goes before the detach: if that relays a fall in visible rows, OnMemberRelayValue
    // finds the row unindexed and adjusts m_childRows alone.
    ForgetRow(row);
    if (IChildLink* link = row->Link(); link && link->IsAttached()) link->Detach();
    row->Teardown();
    // The link is cleared only if it still belongs to this container, so that a link made
    // elsewhere in the meantime survives.
    if (row->Link() && row->Link()->GetContainer() == Identity()) row->Node()->SetLink(nullptr);
    ClearCursor();
}

void CStdListRowContainer::DropAllRows() {
    m_index.Clear();
    m_indexValid = false;
    ForgetOrder();
    m_pendingMembers.clear();
    std::unordered_map<IObject*, HeldRow> rows;
    // The rows move to a local map first. Calls that come back during teardown find m_rows empty,
    // and DropRow can't erase an entry under this loop.
    rows.swap(m_rows);
    for (auto& [item, held] : rows) {
        if (IChildLink* link = held.row->Link(); link && link->IsAttached()) link->Detach();
        held.row->Teardown();
    }
    ClearCursor();
    rows.clear();  // the map's references
}

void CStdListRowContainer::Teardown() {
    // The subscriptions end before the rows go, so that no member event makes a new row halfway.
    // The base, which gives up the data object, comes last.
    if (ItemPtr<IConnection> c = std::move(m_memberConnection)) c->Disconnect();
    if (ItemPtr<IConnection> c = std::move(m_subtreeConnection)) c->Disconnect();
    DropAllRows();
    CStdListRow::Teardown();
}

void CStdListRowContainer::TakeItem(IObject* item) {
    CStdListRow::TakeItem(item);
    if (ItemPtr<IEventSource> source = QueryPtr<IEventSource>(item)) {
        // Kept once Advise is done: the initial pass runs before.
        if (auto c = AdviseSink(source.Get(), static_cast<IMemberSink*>(&m_memberSink), 1)) {
            m_memberConnection = std::move(c);
        }
        if (auto c = AdviseSink(source.Get(), static_cast<IPropertySink*>(&m_subtreeSink), 0)) {
            m_subtreeConnection = std::move(c);
        }
    }
    // Expansion is read after the member subscription, so child rows from the initial pass are
    // already there, and its effect on the visible rows is announced in one step. Any non-zero
    // value is kept as 1; a failed read changes nothing.
    uint32_t shown = 0;
    if (m_kind == Kind::Node && m_itemProps &&
        m_itemProps->GetValue(PROP_SHOWN_EXPANDED, &shown) >= 0) {
        Counted([&] { m_expanded = shown ? 1 : 0; });
    }
    ClearCursor();
}

void CStdListRowContainer::MemberAttached(IObject* member) {
    // The data object itself is no member: a row for it here would hold a row for itself, and so
    // on without end.
    if (!member || member == m_item.Get()) return;
    CSelfHold<CMembershipPart> hold(*this);
    AddRowForItem(member);
}

void CStdListRowContainer::MemberDetached(IObject* member) {
    CSelfHold<CMembershipPart> hold(*this);
    DropRowFor(member);
}

// An object below whose order key changed may pass the filter now.
void CStdListRowContainer::SubtreeValueChanged(IObject* item, uint32_t id) {
    // Events arrive from the whole subtree, but only a direct child of this data object belongs
    // here, hence the parent check below. A child that already has a row keeps it.
    if (id != PROP_ORDER || !item || item == m_item.Get() || !m_item) return;
    ItemPtr<IChild> child = QueryPtr<IChild>(item);
    ItemPtr<IObject> parent;
    if (!child || child->GetParent(parent.Out()) < 0 || parent.Get() != m_item.Get()) return;
    CSelfHold<CMembershipPart> hold(*this);
    AddRowForItem(item);
}

ItemResult CStdListRowContainer::OnMemberRelayValue(IObject* member, uint32_t id, uint32_t oldValue,
                                                    uint32_t newValue) {
    if (id == PROP_VISIBLE_ROWS && oldValue != newValue) {
        CStdListRow* row = CStdListRow::FromObject(member);
        if (row && row->m_parent == this && row->m_indexNode.indexed) {
            // The difference is unsigned and wraps: a change from 5 to 2 adds 4294967293, which
            // takes a 32-bit weight of 12 to 9. The weight changes before m_childRows, so both
            // agree again when Counted announces the result.
            m_index.SetWeight(&row->m_indexNode, row->m_indexNode.weight + (newValue - oldValue));
        }
        Counted([&] { m_childRows += newValue - oldValue; });
        ClearCursor();
    } else if (id == PROP_PENDING && oldValue == 0 && newValue != 0) {
        CStdListRow* row = CStdListRow::FromObject(member);
        // Only the step from zero to non-zero gets here, so a member is queued once per pending
        // spell. Leaves have no members to sort and are not queued.
        if (row && row->RowKind() != Kind::Leaf) {
            m_pendingMembers.push_back(ItemPtr<IObject>::Share(row->Identity()));
        }
        // The container becomes pending too, so a sort that starts at the top finds its way down
        // to the member.
        SetValue(PROP_PENDING, newValue);
    }
    return S_OK;
}

// ---- the index -----------------------------------------------------------------------

bool CStdListRowContainer::IndexReady() {
    // The flag alone is not enough: the count and the total must match too. Members weighing 1, 4
    // and 1 need a size of 3 and an m_childRows of 6.
    if (m_indexValid && m_index.Size() == MemberCount() && m_index.Total() == m_childRows) {
        return true;
    }
    return RebuildIndex();
}

bool CStdListRowContainer::RebuildIndex() {
    std::vector<ListRowIndexNode*> nodes;
    nodes.reserve(MemberCount());
    // Cleared first, so that the early return below leaves the index marked unusable.
    m_indexValid = false;
    for (CChildLink* link = FirstLink(); link; link = NextLink(link)) {
        CStdListRow* row = CStdListRow::FromObject(link->GetObject());
        if (!row || row->m_parent != this) {
            m_index.Clear();  // a member of no kind of ours: the walk asks it
            return false;
        }
        row->m_indexNode.weight = row->VisibleRows();
        nodes.push_back(&row->m_indexNode);
    }
    m_index.Assign(nodes);
    // If the weights don't add up to m_childRows, for example in the middle of a change, the index
    // stays unused and SearchMembers walks the list.
    m_indexValid = m_index.Total() == m_childRows;
    return m_indexValid;
}

void CStdListRowContainer::ForgetRow(CStdListRow* row) {
    if (row->m_indexNode.indexed) m_index.Erase(&row->m_indexNode);
}

void CStdListRowContainer::MemberMoved(CStdListRow* row) {
    ClearCursor();
    if (m_indexValid && row->m_indexNode.indexed) {
        m_index.Erase(&row->m_indexNode);
        // The list has already moved, so the node is put before the row's new successor, or at the
        // end if there is none. A successor without a node gives no place to aim at, and the index
        // is given up.
        IChildLink* next = row->Link() ? row->Link()->GetNext() : nullptr;
        CStdListRow* before = next ? CStdListRow::FromObject(next->GetObject()) : nullptr;
        if (!next || (before && before->m_indexNode.indexed)) {
            m_index.InsertBefore(&row->m_indexNode, before ? &before->m_indexNode : nullptr);
        } else {
            m_indexValid = false;
        }
    } else {
        m_indexValid = false;
    }
    MarkUnplaced(row);
}

// ---- order ---------------------------------------------------------------------------

void CStdListRowContainer::MarkUnplaced(CStdListRow* row) {
    // An unsorted container sorts all its members anyway.
    if (m_orderVersion == 0 || row->m_unplaced) return;
    // The flag tells whether the row is in m_unplaced, so a row that changes ten times between
    // sorts is queued once.
    row->m_unplaced = true;
    m_unplaced.push_back(ItemPtr<IObject>::Share(row->Identity()));
}

void CStdListRowContainer::NoteMemberChange(CStdListRow* row, uint32_t id) {
    // A key may be made from a watched property (a name cell's sort text from the name): a
    // change of either places the row again.
    if (m_orderedBy && !row->m_unplaced && (m_orderedBy->HasKey(id) || row->Watches(id)))
        MarkUnplaced(row);
}

// Version 0 means that no order is known: rows are no longer marked, and the next sort with a kept
// comparer is a full one. The flags are reset with the list, or MarkUnplaced would refuse those
// rows later.
void CStdListRowContainer::ForgetOrder() {
    m_orderVersion = 0;
    m_orderedBy = nullptr;
    for (const ItemPtr<IObject>& held : m_unplaced) {
        if (CStdListRow* row = CStdListRow::FromObject(held.Get())) row->m_unplaced = false;
    }
    m_unplaced.clear();
}

// Placing rows one by one pays off while they are few against the members: each costs a
// handful of key reads and tree steps, where a full sort reads every member once.
bool CStdListRowContainer::PlacesIncrementally(const CListSortComparer& comparer) {
    // The old order must come from this comparer with its present keys. IndexReady may rebuild, so
    // it is asked after the cheap tests. Beyond eight rows the limit is a quarter of the members:
    // nine rows need an index of at least 36.
    return m_orderVersion != 0 && m_orderedBy == &comparer &&
           m_orderVersion == comparer.KeysVersion() && !comparer.KeysReadRowState() &&
           IndexReady() &&
           (m_unplaced.size() <= kFewUnplaced || m_unplaced.size() * 4 <= m_index.Size());
}

// A member container that is not pending has nothing to sort, so only those that became
// pending since the last sort are asked.
void CStdListRowContainer::SortPendingMembers(IViewCompare* comparer, uint32_t force) {
    std::vector<ItemPtr<IObject>> pending;
    // Swapped out because sorting a member can queue entries here again. A queued row may have
    // been dropped since, which the parent and index tests below catch.
    pending.swap(m_pendingMembers);
    for (const ItemPtr<IObject>& held : pending) {
        CStdListRow* row = CStdListRow::FromObject(held.Get());
        if (row && row->m_parent == this && row->m_indexNode.indexed &&
            row->RowKind() != Kind::Leaf) {
            static_cast<CStdListRowContainer*>(row)->SortChildren(comparer, force);
        }
    }
}

// All rows to place leave the index first, so that each binary insertion runs over members
// that are in order. Many rows are sorted among themselves first (each row's keys read once,
// into the comparer's cells): then each insertion follows much the path of the one before,
// whose rows are read and at hand already, which halves the cost of a large burst.
void CStdListRowContainer::PlaceUnplaced(CListSortComparer& comparer) {
    std::vector<ItemPtr<IObject>> unplaced;
    unplaced.swap(m_unplaced);
    std::vector<CStdListRow*> rows;
    rows.reserve(unplaced.size());
    for (const ItemPtr<IObject>& held : unplaced) {
        CStdListRow* row = CStdListRow::FromObject(held.Get());
        if (!row) continue;
        // Reset even for a row skipped on the next line, so that it can be marked again later.
        row->m_unplaced = false;
        if (row->m_parent != this || !row->m_indexNode.indexed || !row->Link()) continue;
        m_index.Erase(&row->m_indexNode);
        // The row is here because a key may have changed, so keys the comparer kept for it can't
        // be used.
        comparer.ReadAgain(row);
        rows.push_back(row);
    }
    if (rows.size() > kFewUnplaced) {
        std::vector<CListSortComparer::SortItem> items;
        items.reserve(rows.size());
        for (CStdListRow* row : rows) items.push_back({row->Identity(), LinkOf(row), row});
        comparer.SortMembers(items);
        for (size_t i = 0; i < items.size(); ++i) rows[i] = items[i].row;
    }
    for (CStdListRow* row : rows) {
        m_index.InsertSorted(&row->m_indexNode, [&](CStdListRow* a, CStdListRow* b) {
            return comparer.RowAfter(a, b);
        });
        // The list follows the index: with B and D indexed, C goes between them and its link moves
        // before D's. No successor means the end of the list. Rows still waiting stand at old
        // places until their turn.
        const ListRowIndexNode* next = CListRowIndex::Next(&row->m_indexNode);
        MoveMemberBefore(LinkOf(row), next ? LinkOf(next->row) : nullptr);
    }
    ClearCursor();
}

template <class Items>
void CStdListRowContainer::AdoptOrder(const CListSortComparer& comparer, const Items& items) {
    ForgetOrder();
    // Member containers have just been sorted, and a forced sort may have queued them again by
    // raising their pending word.
    m_pendingMembers.clear();
    std::vector<ListRowIndexNode*> nodes;
    nodes.reserve(items.size());
    for (const auto& item : items) {
        // One member that is not a row of this container, or a wrong count, means no index. The
        // order version is still 0 from ForgetOrder, so the next sort is full as well.
        if (!item.row || item.row->m_parent != this || items.size() != MemberCount()) {
            m_index.Clear();
            m_indexValid = false;
            return;
        }
        item.row->m_indexNode.weight = item.row->VisibleRows();
        nodes.push_back(&item.row->m_indexNode);
    }
    m_index.Assign(nodes);
    m_indexValid = m_index.Total() == m_childRows;
    m_orderVersion = comparer.KeysVersion();
    m_orderedBy = &comparer;
}

ItemResult CStdListRowContainer::SearchMembers(int32_t* index, IObject** item, uint32_t* level,
                                               uint32_t* lineBits) {
    int32_t m = *index;
    // Past the rows below, the index is reduced for whatever the caller asks next: 12 with 10
    // child rows leaves 2. E_NOTIMPL says that the line was not found here.
    if (static_cast<uint32_t>(m) >= m_childRows) {
        *index = m - static_cast<int32_t>(m_childRows);
        return E_NOTIMPL;
    }
    if (IndexReady()) {
        uint32_t rest = static_cast<uint32_t>(m);
        // Find leaves in rest the line within the member: with weights 1, 4 and 1, index 3 gives
        // the second member and rest 2.
        ListRowIndexNode* node = m_index.Find(&rest);
        int32_t inner = static_cast<int32_t>(rest);
        if (!node || node->row->GetRow(&inner, item, level, lineBits) < 0) return E_FAIL;
        *index = inner;
        return S_OK;
    }
    // Without an index the walk goes on from where the last search stopped.
    CChildLink* link = nullptr;
    int32_t before = 0;
    // With 40 rows before the cursor's member, a search for 45 starts there with 5 left, while 39
    // starts again at the first link. This holds only while nothing before the cursor changes,
    // hence the many ClearCursor calls.
    if (m_cursorLink && m >= m_cursorRows) {
        link = m_cursorLink;
        before = m_cursorRows;
        m -= before;
    } else {
        ClearCursor();
        link = FirstLink();
    }
    for (; link; link = NextLink(link)) {
        m_cursorLink = link;
        m_cursorRows = before;
        IObject* member = link->GetObject();
        int32_t rest = m;
        ItemResult r = E_FAIL;
        if (CStdListRow* row = CStdListRow::FromObject(member)) {
            r = row->GetRow(&rest, item, level, lineBits);
        } else if (ItemPtr<IRowSource> source = QueryPtr<IRowSource>(member)) {
            r = source->GetRow(&rest, item, level, lineBits);
        } else {
            continue;
        }
        if (r >= 0) {
            *index = rest;
            return S_OK;
        }
        // A member that doesn't hold the line takes its own rows off rest, so the difference is
        // its size: with m at 5 and four rows, rest is 1 and before goes from 40 to 44.
        before += m - rest;
        m = rest;
    }
    ClearCursor();
    *index = m;
    return E_FAIL;
}

ItemResult CStdListRowContainer::MembersExecute(IObject* host, uint32_t flags, uint32_t id) {
    if (flags & kFlagTreeNotice) return E_NOTIMPL;
    // Members below a row that doesn't read as expanded are still asked, but without the caller's
    // flags. The first one that answers HANDLED ends the walk.
    const uint32_t passed = ExpandedReads() ? flags : 0;
    ItemResult result = E_NOTIMPL;
    ForEachMember([&](CChildLink& link) {
        ItemPtr<IItemCommand> command = QueryPtr<IItemCommand>(link.GetObject());
        if (command && command->Execute(host, passed, id) == HANDLED) {
            result = HANDLED;
            return false;
        }
        return true;
    });
    return result;
}

void CStdListRowContainer::MembersBuildMenu(CMenuModel* menu, uint32_t flags, uint32_t context,
                                            uint32_t viewKind, const Colour* colours) {
    const uint32_t passed = ExpandedReads() ? flags : 0;
    // Unlike a command, a menu is built by all members that have IItemMenu, so the walk never
    // stops early.
    ForEachMember([&](CChildLink& link) {
        if (ItemPtr<IItemMenu> m = QueryPtr<IItemMenu>(link.GetObject())) {
            m->BuildMenu(menu, passed, context, viewKind, colours);
        }
        return true;
    });
}

ItemResult CStdListRowContainer::SortChildren(IViewCompare* comparer, uint32_t force) {
    // Without a kept comparer the collection sorts by itself, and neither the index nor the known
    // order can be trusted to match the result.
    CListSortComparer* kept = m_host ? m_host->SortingComparer(comparer) : nullptr;
    if (!kept) {
        // The members may move in any way.
        m_indexValid = false;
        ForgetOrder();
        return CChildCollection::SortChildren(comparer, force);
    }
    CSelfHold<CMembershipPart> hold(*this);
    // Only the low byte of force counts, so 0x100 is not a forced sort. An unforced call on a
    // container that isn't pending returns HANDLED and moves nothing.
    if (!(force & 0xFF)) {
        uint32_t pending = 0;
        if (GetValue(PROP_PENDING, &pending) < 0 || pending == 0) return HANDLED;
    }
    SetValue(PROP_PENDING, 1);
    if (!(force & 0xFF) && PlacesIncrementally(*kept)) {
        SortPendingMembers(comparer, force);
        PlaceUnplaced(*kept);
        SetValue(PROP_PENDING, 0);
        return S_OK;
    }
    std::vector<CListSortComparer::SortItem> items;
    items.reserve(MemberCount());
    ForEachMember([&](CChildLink& link) {
        IObject* member = link.GetObject();
        CStdListRow* row = CStdListRow::FromObject(member);
        if (row && row->RowKind() != Kind::Leaf) {
            // Members sort their own rows first, and force goes down with them, so a forced sort
            // reaches the levels below as well.
            static_cast<CStdListRowContainer*>(row)->SortChildren(comparer, force);
        } else if (!row) {
            if (ItemPtr<IContainerSort> sub = QueryPtr<IContainerSort>(member))
                sub->SortChildren(comparer, force);
        }
        items.push_back({member, &link, row});
        return true;
    });
    // A member that went while its subtree sorted has left the list; the rest keep going.
    if (items.size() != MemberCount()) {
        items.clear();
        for (CChildLink* link = FirstLink(); link; link = NextLink(link)) {
            items.push_back({link->GetObject(), link, CStdListRow::FromObject(link->GetObject())});
        }
    }
    kept->SortMembers(items);
    // Moving each link to the end in sorted order leaves the whole list in that order: after A, B
    // and C have moved in turn, it reads A, B, C.
    for (const CListSortComparer::SortItem& item : items) item.link->MoveLast();
    AdoptOrder(*kept, items);
    SetValue(PROP_PENDING, 0);
    return S_OK;
}

void CStdListRowContainer::BroadcastRowUiAll(uint32_t value) {
    // The complement differs from the value in every bit, so the two values passed can never look
    // like no change.
    BroadcastValue(PROP_ROW_UI_ALL, value, ~value);
}
