#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ChildCollection.h"
#include "core/ChildLink.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

// The labels of a container's members in list order.
std::vector<std::string> Order(CChildCollection& c) {
    std::vector<std::string> out;
    for (CChildLink* l = c.FirstLink(); l; l = c.NextLink(l)) {
        out.push_back(static_cast<ItemBase*>(static_cast<IChild*>(l->GetObject()))->Label());
    }
    return out;
}

uint32_t Attached(IObject* item) {
    uint32_t v = 99;
    QueryPtr<IItemProperties>(item)->GetValue(PROP_ATTACHED, &v);
    return v;
}

struct Three {
    ItemPtr<Folder> folder = Make<Folder>("folder");
    ItemPtr<Item> a = Make<Item>("a");
    ItemPtr<Item> b = Make<Item>("b");
    ItemPtr<Item> c = Make<Item>("c");
    Three() {
        for (Item* m : {a.Get(), b.Get(), c.Get()}) folder->AddChild(m->Node(), 0);
    }
};

}  // namespace

TEST(Container, AddChildLinksWithoutAttaching) {
    ItemPtr<Folder> folder = Make<Folder>();
    ItemPtr<Item> first = Make<Item>("first");
    ItemPtr<Item> last = Make<Item>("last");
    ASSERT_EQ(folder->AddChild(last->Node(), 0), S_OK);
    ASSERT_EQ(folder->AddChild(first->Node(), 1), S_OK);
    EXPECT_EQ(Order(*folder), (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(folder->MemberCount(), 2u);
    EXPECT_EQ(Attached(first->Identity()), 0u);
    EXPECT_EQ(first->RefCount(), 1);   // linked only: the container holds no reference
    EXPECT_EQ(folder->RefCount(), 3);  // each link holds one on the container
    IObject* found = nullptr;
    EXPECT_EQ(folder->FindChild("first", &found), E_FAIL);  // unnamed
    EXPECT_EQ(found, nullptr);
    // GetParent and NextSibling through the links.
    ItemPtr<IObject> parent;
    ASSERT_EQ(first->GetParent(parent.Out()), S_OK);
    EXPECT_EQ(parent.Get(), folder->Identity());
    EXPECT_EQ(first->NextSibling(), last->Identity());
    EXPECT_EQ(last->NextSibling(), nullptr);
}

TEST(Container, AttachAndDetachKeepTheCountsBalanced) {
    ItemPtr<Folder> folder = Make<Folder>();
    EventLog log;
    ItemPtr<Item> item = Make<Item>("m", &log);
    folder->AddChild(item->Node(), 0);
    IChildLink* link = item->Link();
    ASSERT_EQ(link->Attach(), S_OK);
    EXPECT_EQ(item->RefCount(), 2);
    EXPECT_EQ(Attached(item->Identity()), 1u);
    EXPECT_EQ(link->Attach(), E_FAIL);
    EXPECT_EQ(item->RefCount(), 2);
    ASSERT_EQ(link->Detach(), S_OK);
    EXPECT_EQ(link->Detach(), E_FAIL);
    EXPECT_EQ(item->RefCount(), 1);
    EXPECT_EQ(log, (EventLog{"m attached", "m detached"}));
    // With the attach reference as the last one, detaching destroys the member, whose link
    // leaves the list and gives the container its reference back.
    link->Attach();
    item.Reset();
    EXPECT_EQ(folder->MemberCount(), 1u);
    link->Detach();
    EXPECT_EQ(log.back(), "m destroyed");
    EXPECT_EQ(folder->MemberCount(), 0u);
    EXPECT_EQ(folder->RefCount(), 1);
}

TEST(Container, MovesWithinTheList) {
    struct Case {
        const char* member;
        ItemResult (IChildLink::*move)();
        ItemResult result;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"a", &IChildLink::MoveUp, E_FAIL, {"a", "b", "c"}},
        {"c", &IChildLink::MoveDown, E_FAIL, {"a", "b", "c"}},
        {"a", &IChildLink::MoveFirst, E_FAIL, {"a", "b", "c"}},
        {"c", &IChildLink::MoveLast, E_FAIL, {"a", "b", "c"}},
        {"b", &IChildLink::MoveUp, S_OK, {"b", "a", "c"}},
        {"b", &IChildLink::MoveDown, S_OK, {"a", "c", "b"}},
        {"c", &IChildLink::MoveFirst, S_OK, {"c", "a", "b"}},
        {"a", &IChildLink::MoveLast, S_OK, {"b", "c", "a"}},
    };
    for (const Case& c : cases) {
        Three t;
        Item* m = c.member[0] == 'a' ? t.a.Get() : c.member[0] == 'b' ? t.b.Get() : t.c.Get();
        EXPECT_EQ((m->Link()->*c.move)(), c.result) << c.member;
        EXPECT_EQ(Order(*t.folder), c.order) << c.member;
    }
}

TEST(Container, NamesNewestFirstAndCaseSensitive) {
    Three t;
    // A link's count is no count, so its IChildName may be kept borrowed.
    auto name = [](Item& m) { return QueryPtr<IChildName>(m.Link()).Get(); };
    name(*t.a)->SetName("same");
    name(*t.b)->SetName("same");
    name(*t.c)->SetName("Same");
    ItemPtr<IObject> found;
    ASSERT_EQ(t.folder->FindChild("same", found.Out()), S_OK);
    EXPECT_EQ(found.Get(), t.b->Identity());  // the one named last
    EXPECT_EQ(t.b->Link()->NextNamed(), t.a->Link());
    EXPECT_EQ(t.a->Link()->NextNamed(), nullptr);
    EXPECT_EQ(t.c->Link()->NextNamed(), nullptr);
    ASSERT_EQ(t.folder->FindChild("Same", found.Out()), S_OK);
    EXPECT_EQ(found.Get(), t.c->Identity());
    EXPECT_EQ(t.folder->FindChild("SAME", found.Out()), E_FAIL);
    // Renaming the newer one uncovers the older.
    name(*t.b)->SetName("other");
    ASSERT_EQ(t.folder->FindChild("same", found.Out()), S_OK);
    EXPECT_EQ(found.Get(), t.a->Identity());
    std::string text;
    EXPECT_EQ(name(*t.b)->GetName(&text), S_OK);
    EXPECT_EQ(text, "other");
    ItemPtr<Item> unnamed = Make<Item>();
    t.folder->AddChild(unnamed->Node(), 0);
    EXPECT_EQ(name(*unnamed)->GetName(&text), E_FAIL);
    EXPECT_EQ(unnamed->Link()->NextNamed(), nullptr);
    // A member that leaves takes its name along.
    t.a.Reset();
    EXPECT_EQ(t.folder->FindChild("same", found.Out()), E_FAIL);
}

// A node whose owner is gone: its container must not answer success with nothing.
TEST(Container, FindChildOfANodeWithoutObjectFails) {
    ForeignNode orphan;
    ItemPtr<Folder> folder = Make<Folder>();
    folder->AddChild(&orphan, 0);
    IChildName* name = QueryPtr<IChildName>(orphan.link).Get();  // the link's count is no count
    ASSERT_NE(name, nullptr);
    name->SetName("ghost");
    IObject* out = static_cast<IChildNode*>(&orphan);
    EXPECT_EQ(folder->FindChild("ghost", &out), E_FAIL);
    EXPECT_EQ(out, static_cast<IChildNode*>(&orphan));  // not written
    orphan.link->Unlink();
}

TEST(Container, MovingAnAttachedMemberDoesNotLeakIt) {
    ItemPtr<Folder> from = Make<Folder>("from");
    ItemPtr<Folder> to = Make<Folder>("to");
    ItemPtr<RecordingSink> watcher = Make<RecordingSink>(RecordingSinkBase::kMembers);
    ItemPtr<IConnection> c = Subscribe(from->Identity(), watcher->Identity());
    EventLog log;
    ItemPtr<Item> item = Make<Item>("m", &log);
    AddAttached(*from, *item);
    EXPECT_EQ(item->RefCount(), 2);
    // Joining another container gives the first one its reference back.
    to->AddChild(item->Node(), 0);
    EXPECT_EQ(from->MemberCount(), 0u);
    EXPECT_EQ(from->RefCount(), 1);
    EXPECT_EQ(item->RefCount(), 1);
    EXPECT_EQ(watcher->Count("detached"), 1u);
    item->Link()->Attach();
    EXPECT_EQ(item->RefCount(), 2);
    ItemPtr<IObject> parent;
    item->GetParent(parent.Out());
    EXPECT_EQ(parent.Get(), to->Identity());
    parent.Reset();
    item.Reset();
    to->Close();
    EXPECT_EQ(log.back(), "m destroyed");
    c->Disconnect();
}

TEST(Container, CloseDetachesAttachedMembersOnly) {
    Three t;
    EXPECT_EQ(t.folder->Close(), S_OK);  // all only linked: nothing happens
    EXPECT_EQ(t.folder->MemberCount(), 3u);
    EXPECT_EQ(t.a->RefCount(), 1);
    // Closing a subtree detaches everything below, depth first.
    EventLog log;
    ItemPtr<Folder> root = Make<Folder>("root", &log);
    ItemPtr<Folder> sub = Make<Folder>("sub", &log);
    ItemPtr<Item> leaf = Make<Item>("leaf", &log);
    AddAttached(*root, *sub);
    AddAttached(*sub, *leaf);
    sub.Reset();
    leaf.Reset();
    root->Close();
    EXPECT_EQ(log, (EventLog{"sub attached", "leaf attached", "sub detached", "leaf detached",
                             "leaf destroyed", "sub destroyed"}));
    EXPECT_EQ(root->MemberCount(), 0u);
}

namespace {
// Orders by a key held in PROP_ORDER; Less(x, y) answers nonzero when x's key is lower.
class KeyCompareBase : public IViewCompare {
  public:
    IObject* Identity() { return static_cast<IViewCompare*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return AnswerInterfaces<IViewCompare>(this, id, out);
    }
    int32_t Less(IObject* a, IObject* b) override {
        ++calls;
        return Key(a) < Key(b);
    }
    static uint32_t Key(IObject* o) {
        uint32_t v = 0;
        QueryPtr<IItemProperties>(o)->GetValue(PROP_ORDER, &v);
        return v;
    }
    int calls = 0;
};
using KeyCompare = CHeapObject<KeyCompareBase>;
}  // namespace

TEST(Container, SortOrders) {
    // a, b, c carry keys 1, 2, 3: a comparer answering nonzero when its first argument
    // comes earlier in a, b, c reverses them.
    Three t;
    t.a->Put(PROP_ORDER, 1);
    t.b->Put(PROP_ORDER, 2);
    t.c->Put(PROP_ORDER, 3);
    ItemPtr<KeyCompare> cmp = Make<KeyCompare>();
    EXPECT_EQ(t.folder->SortChildren(cmp.Get(), 1), S_OK);
    EXPECT_EQ(Order(*t.folder), (std::vector<std::string>{"c", "b", "a"}));
    // Equal keys: the comparer answers 0 both ways, so later members move before earlier
    // ones as the merges meet them.
    Three u;
    for (Item* m : {u.a.Get(), u.b.Get(), u.c.Get()}) m->Put(PROP_ORDER, 5);
    u.folder->SortChildren(cmp.Get(), 1);
    EXPECT_EQ(Order(*u.folder), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(Container, SortWithoutForceNeedsPendingAndRecurses) {
    ItemPtr<Folder> root = Make<Folder>("root");
    ItemPtr<Folder> sub = Make<Folder>("sub");
    ItemPtr<Item> x = Make<Item>("x");
    ItemPtr<Item> y = Make<Item>("y");
    ItemPtr<Item> p = Make<Item>("p");
    ItemPtr<Item> q = Make<Item>("q");
    root->AddChild(x->Node(), 0);
    root->AddChild(sub->Node(), 0);
    root->AddChild(y->Node(), 0);
    sub->AddChild(p->Node(), 0);
    sub->AddChild(q->Node(), 0);
    x->Put(PROP_ORDER, 1);
    sub->Put(PROP_ORDER, 2);
    y->Put(PROP_ORDER, 3);
    p->Put(PROP_ORDER, 1);
    q->Put(PROP_ORDER, 2);
    ItemPtr<KeyCompare> cmp = Make<KeyCompare>();
    // No PROP_PENDING at all, then PROP_PENDING 0: nothing to do, the comparer is not asked.
    EXPECT_EQ(root->SortChildren(cmp.Get(), 0), HANDLED);
    root->Put(PROP_PENDING, 0);
    EXPECT_EQ(root->SortChildren(cmp.Get(), 0), HANDLED);
    EXPECT_EQ(cmp->calls, 0);
    // Pending: sorted, pending cleared; the subfolder is not pending and stays as it is.
    ItemPtr<RecordingSink> watcher = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(root->Identity(), watcher->Identity());
    root->Put(PROP_PENDING, 1);
    EXPECT_EQ(root->SortChildren(cmp.Get(), 0), S_OK);
    EXPECT_EQ(Order(*root), (std::vector<std::string>{"y", "sub", "x"}));
    EXPECT_EQ(Order(*sub), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(watcher->Count("value", PROP_PENDING), 1u);  // 1 -> 0 (1 -> 1 tells nobody)
    uint32_t pending = 9;
    root->GetValue(PROP_PENDING, &pending);
    EXPECT_EQ(pending, 0u);
    // Forced: everything, subtrees included.
    root->SortChildren(cmp.Get(), 1);
    EXPECT_EQ(Order(*sub), (std::vector<std::string>{"q", "p"}));
    c->Disconnect();
}
