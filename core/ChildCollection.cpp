/*
 * Keeps a container's members as a list of links plus an index from names to links, and runs the
 * walks that sort, close and notify them. AddChild creates a link, puts it in the list and hands
 * it to the member; names enter and leave the index through InsertName and EraseName. The index
 * holds bare pointers, so a link's name must be erased before the link is deleted.
 */
#include "core/ChildCollection.h"

#include <algorithm>

#include "core/ItemPtr.h"
#include "core/PropertyIds.h"

CChildCollection::CChildCollection() = default;

CChildCollection::~CChildCollection() {
    // Every link holds a reference on the container, so normally none is left here.
    while (CChildLink* link = FirstLink()) {
        m_members.Remove(link);
        if (link->m_name) EraseName(link);
        delete link;
    }
}

CChildLink* CChildCollection::FirstLink() const {
    return static_cast<CChildLink*>(m_members.First());
}

CChildLink* CChildCollection::NextLink(const CChildLink* link) const {
    return static_cast<CChildLink*>(m_members.Next(link));
}

IItemProperties* CChildCollection::OwnProperties() {
    return dynamic_cast<IItemProperties*>(this);
}

ItemResult CChildCollection::AddChild(IChildNode* member, uint32_t flags) {
    if (!member) return E_FAIL;
    Identity()->AddRef();  // the new link's reference
    auto* link = new CChildLink(this, member);
    // Only the low byte counts: 1 puts the member in front, 0x100 still appends it.
    if (flags & 0xFF) {
        m_members.PushFront(link);
    } else {
        m_members.PushBack(link);
    }
    ++m_count;
    // Comes last so that a member reacting to its link finds it already listed and counted.
    member->SetLink(link);
    return S_OK;
}

ItemResult CChildCollection::SortChildren(IViewCompare* comparer, uint32_t force) {
    CSelfHold<CChildCollection> hold(*this);
    IItemProperties* own = OwnProperties();
    // An unforced sort stops here unless this container is marked pending, and then its subtrees
    // are not visited either.
    if (!(force & 0xFF)) {
        uint32_t pending = 0;
        if (!own || own->GetValue(PROP_PENDING, &pending) < 0 || pending == 0) return HANDLED;
    }
    // The mark stays set while the sort runs, forced or not, and is cleared at the end even when a
    // null comparer leaves the order as it was.
    if (own) own->SetValue(PROP_PENDING, 1);
    // Subtrees first.
    ForEachMember([&](CChildLink& link) {
        if (ItemPtr<IContainerSort> sub = QueryPtr<IContainerSort>(link.GetObject())) {
            sub->SortChildren(comparer, force);
        }
        return true;
    });
    if (comparer) {
        m_members.Sort([comparer](WalkListHook* later, WalkListHook* earlier) {
            IObject* x = static_cast<CChildLink*>(later)->GetObject();
            IObject* y = static_cast<CChildLink*>(earlier)->GetObject();
            // True means the later member does not come before the earlier one, which includes two
            // that compare equal.
            return comparer->Less(x, y) == 0;
        });
    }
    if (own) own->SetValue(PROP_PENDING, 0);
    return S_OK;
}

ItemResult CChildCollection::Close() {
    ForEachMember([](CChildLink& link) {
        link.Detach();  // E_FAIL for a member that is only linked
        // Goes on whatever Detach answered, so one refusal does not keep the rest attached.
        return true;
    });
    return S_OK;
}

ItemResult CChildCollection::FindChild(std::string_view name, IObject** out) {
    CChildLink* link = FindLink(name);
    IObject* member = link ? link->GetObject() : nullptr;
    // An unknown name and a link without an object both fail, and out is left as it was.
    if (!member) return E_FAIL;
    HandOut(member, out);
    return S_OK;
}

CChildLink* CChildCollection::FindLink(std::string_view name) const {
    if (!m_names) return nullptr;
    auto it = m_names->find(name);
    // back() is valid because EraseName removes a name together with its last link, so no entry
    // has an empty list.
    return it == m_names->end() ? nullptr : it->second.back();
}

ChildNameEntry* CChildCollection::InsertName(CChildLink* link, std::string_view name) {
    if (!m_names) m_names = std::make_unique<NameIndex>();
    auto it = m_names->find(name);
    if (it == m_names->end())
        it = m_names->emplace(std::string(name), std::vector<CChildLink*>()).first;
    it->second.push_back(link);
    // The address of a map entry survives rehashing, so it can be kept as the link's m_name until
    // the entry is erased.
    return &*it;
}

void CChildCollection::EraseName(CChildLink* link) {
    ChildNameEntry* entry = link->m_name;
    link->m_name = nullptr;
    std::vector<CChildLink*>& links = entry->second;
    auto pos = std::find(links.rbegin(), links.rend(), link);
    // The base of a reverse iterator is one past its element, hence the extra step: for the links
    // {A, B}, erasing B needs index 1, while pos.base() is the end.
    if (pos != links.rend()) links.erase(std::next(pos).base());
    // When links remain, the newest of them becomes the one FindLink answers. Otherwise the entry
    // goes, and no pointer to it may be used afterwards.
    if (links.empty()) m_names->erase(m_names->find(entry->first));
}

template <class Fn>
void CChildCollection::BroadcastParentEvent(Fn&& call) {
    ForEachMember([&](CChildLink& link) {
        // Members without IParentEvents are passed over, and the walk continues.
        if (IParentEvents* events = link.ParentEvents()) call(events);
        return true;
    });
}

void CChildCollection::BroadcastRefresh() {
    ForEachMember([](CChildLink& link) {
        if (IRefreshSink* sink = link.RefreshSink()) sink->OnRefresh();
        return true;
    });
}

void CChildCollection::BroadcastKeyedText(std::string_view key, uint32_t newValue,
                                          uint32_t oldValue) {
    BroadcastParentEvent(
        [&](IParentEvents* e) { e->OnParentKeyedTextChanged(key, newValue, oldValue); });
}

void CChildCollection::BroadcastText(uint32_t id, std::string_view oldText,
                                     std::string_view newText) {
    // Texts go old before new, while the keyed and plain value broadcasts pass new before old.
    BroadcastParentEvent([&](IParentEvents* e) { e->OnParentTextChanged(id, oldText, newText); });
}

void CChildCollection::BroadcastValue(uint32_t id, uint32_t newValue, uint32_t oldValue) {
    BroadcastParentEvent(
        [&](IParentEvents* e) { e->OnParentValueChanged(id, newValue, oldValue); });
}
