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
ItemResult CRowSubtreeSink::OnItemValueChanged(IObject* item, uint32_t id, uint32_t, uint32_t) {
    m_owner->SubtreeValueChanged(item, id);
    return S_OK;
}

// ---- container -----------------------------------------------------------------------

CStdListRowContainer::~CStdListRowContainer() = default;

ItemResult CStdListRowContainer::QueryParts(const InterfaceId& id, void** out) {
    ItemResult r = CStdListRow::QueryParts(id, out);
    if (r != E_NOTIMPL) return r;
    r = CChildCollection::QueryStep(id, out);
    if (r != E_NOTIMPL || m_kind != Kind::Model || !m_host) return r;
    return m_host->QueryViewPart(id, out);
}

CStdListRow* CStdListRowContainer::RowFor(IObject* item) const {
    auto it = m_rows.find(item);
    return it == m_rows.end() ? nullptr : it->second.row;
}

ItemResult CStdListRowContainer::AddRowForItem(IObject* item) {
    ItemPtr<IObject> identity = QueryPtr<IObject>(item);
    if (!identity || !m_host) return E_FAIL;
    if (!m_host->FilterItem(identity.Get())) return S_OK;
    // An item offered again keeps the row it has here.
    if (CStdListRow* existing = RowFor(identity.Get())) {
        IChildLink* link = existing->Link();
        if (link && !link->IsAttached()) link->Attach();
        return S_OK;
    }
    CStdListRow* row = nullptr;
    if (QueryPtr<IContainer>(identity.Get())) {
        row = new CHeapObject<CStdListNode>(m_host);
    } else {
        row = new CHeapObject<CStdListLeaf>(m_host);
    }
    m_rows.emplace(identity.Get(), HeldRow{row, ItemPtr<IObject>::Share(row->Identity())});
    row->m_parent = this;
    if (AddChild(row->Node(), m_host->InsertAtFront() ? 1 : 0) < 0 || !row->Link()) {
        m_rows.erase(identity.Get());
        return E_FAIL;
    }
    ClearCursor();
    row->Link()->Attach();
    row->TakeItem(identity.Get());
    row->SetValue(PROP_OWN_ROWS, 1);
    return S_OK;
}

void CStdListRowContainer::DropRowFor(IObject* item) {
    if (CStdListRow* row = RowFor(item)) DropRow(row);
}

// The row leaves the map before anything else, so that nothing finds it while it goes.
void CStdListRowContainer::DropRow(CStdListRow* row) {
    auto it = m_rows.find(row->Item());
    if (it == m_rows.end()) return;
    // The map's reference goes last; the row unlinks itself as it goes.
    ItemPtr<IObject> hold = std::move(it->second.hold);
    m_rows.erase(it);
    if (IChildLink* link = row->Link(); link && link->IsAttached()) link->Detach();
    row->Teardown();
    ClearCursor();
}

void CStdListRowContainer::DropAllRows() {
    std::unordered_map<IObject*, HeldRow> rows;
    rows.swap(m_rows);
    for (auto& [item, held] : rows) {
        if (IChildLink* link = held.row->Link(); link && link->IsAttached()) link->Detach();
        held.row->Teardown();
    }
    ClearCursor();
    rows.clear();  // the map's references
}

void CStdListRowContainer::Teardown() {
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
    uint32_t shown = 0;
    if (m_kind == Kind::Node && m_itemProps &&
        m_itemProps->GetValue(PROP_SHOWN_EXPANDED, &shown) >= 0) {
        Counted([&] { m_expanded = shown ? 1 : 0; });
    }
    ClearCursor();
}

void CStdListRowContainer::MemberAttached(IObject* member) {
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
    if (id != PROP_ORDER || !item || item == m_item.Get() || !m_item) return;
    ItemPtr<IChild> child = QueryPtr<IChild>(item);
    ItemPtr<IObject> parent;
    if (!child || child->GetParent(parent.Out()) < 0 || parent.Get() != m_item.Get()) return;
    CSelfHold<CMembershipPart> hold(*this);
    AddRowForItem(item);
}

ItemResult CStdListRowContainer::OnMemberRelayValue(IObject*, uint32_t id, uint32_t oldValue,
                                                    uint32_t newValue) {
    if (id == PROP_VISIBLE_ROWS && oldValue != newValue) {
        Counted([&] { m_childRows += newValue - oldValue; });
        ClearCursor();
    } else if (id == PROP_PENDING && oldValue == 0 && newValue != 0) {
        SetValue(PROP_PENDING, newValue);
    }
    return S_OK;
}

bool CStdListRowContainer::BuildIndex() {
    m_indexRows.clear();
    m_indexStarts.clear();
    uint32_t start = 0;
    for (CChildLink* link = FirstLink(); link; link = NextLink(link)) {
        CStdListRow* row = CStdListRow::FromObject(link->GetObject());
        if (!row) return false;  // a member of no kind of ours: the walk asks it
        const uint32_t rows = row->VisibleRows();
        if (rows == 0) continue;
        m_indexRows.push_back(row);
        m_indexStarts.push_back(start);
        start += rows;
    }
    m_indexValid = start == m_childRows;
    return m_indexValid;
}

ItemResult CStdListRowContainer::SearchIndex(int32_t* index, IObject** item, uint32_t* level,
                                             uint32_t* lineBits) {
    const auto m = static_cast<uint32_t>(*index);
    const size_t i =
        static_cast<size_t>(std::upper_bound(m_indexStarts.begin(), m_indexStarts.end(), m) -
                            m_indexStarts.begin() - 1);
    int32_t rest = static_cast<int32_t>(m - m_indexStarts[i]);
    if (m_indexRows[i]->GetRow(&rest, item, level, lineBits) < 0) return E_FAIL;
    *index = rest;
    return S_OK;
}

ItemResult CStdListRowContainer::SearchMembers(int32_t* index, IObject** item, uint32_t* level,
                                               uint32_t* lineBits) {
    int32_t m = *index;
    if (static_cast<uint32_t>(m) >= m_childRows) {
        *index = m - static_cast<int32_t>(m_childRows);
        return E_NOTIMPL;
    }
    // Large containers jump to the member that holds the row; small ones walk from where
    // the last search stopped.
    if (MemberCount() >= kIndexedMembers && (m_indexValid || BuildIndex())) {
        return SearchIndex(index, item, level, lineBits);
    }
    CChildLink* link = nullptr;
    int32_t before = 0;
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
        before += m - rest;
        m = rest;
    }
    ClearCursor();
    *index = m;
    return E_FAIL;
}

ItemResult CStdListRowContainer::MembersExecute(IObject* host, uint32_t flags, uint32_t id) {
    if (flags & kFlagTreeNotice) return E_NOTIMPL;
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
    ForEachMember([&](CChildLink& link) {
        if (ItemPtr<IItemMenu> m = QueryPtr<IItemMenu>(link.GetObject())) {
            m->BuildMenu(menu, passed, context, viewKind, colours);
        }
        return true;
    });
}

ItemResult CStdListRowContainer::SortChildren(IViewCompare* comparer, uint32_t force) {
    CListSortComparer* kept = m_host ? m_host->SortingComparer(comparer) : nullptr;
    if (!kept) return CChildCollection::SortChildren(comparer, force);
    CSelfHold<CMembershipPart> hold(*this);
    if (!(force & 0xFF)) {
        uint32_t pending = 0;
        if (GetValue(PROP_PENDING, &pending) < 0 || pending == 0) return HANDLED;
    }
    SetValue(PROP_PENDING, 1);
    std::vector<CListSortComparer::SortItem> items;
    items.reserve(MemberCount());
    ForEachMember([&](CChildLink& link) {
        IObject* member = link.GetObject();
        CStdListRow* row = CStdListRow::FromObject(member);
        if (row && row->RowKind() != Kind::Leaf) {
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
    for (const CListSortComparer::SortItem& item : items) item.link->MoveLast();
    SetValue(PROP_PENDING, 0);
    return S_OK;
}

void CStdListRowContainer::BroadcastRowUiAll(uint32_t value) {
    BroadcastValue(PROP_ROW_UI_ALL, value, ~value);
}
