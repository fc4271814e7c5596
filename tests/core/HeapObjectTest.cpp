// When objects of the item object model go away: heap objects armed by their first reference,
// the typed query, and the counts of the small classes built on CItemObject. The tests run
// with leak detection, so an object that is never destroyed fails them too.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/ItemObject.h"
#include "core/ItemPtr.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

bool Destroyed(const EventLog& log, const std::string& label) {
    for (const std::string& e : log) {
        if (e == label + " destroyed") return true;
    }
    return false;
}

// The ways a caller takes the first reference on a new object and gives it back.
struct FirstReference {
    const char* name;
    std::function<void(IObject*)> takeAndGiveBack;
};

const FirstReference kFirstReferences[] = {
    {"AddRef", [](IObject* o) { ItemPtr<IObject>::Share(o).Reset(); }},
    {"QueryInterface for IObject", [](IObject* o) { QueryPtr<IObject>(o).Reset(); }},
    {"QueryInterface for a part",
     [](IObject* o) {
         ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(o);
         ASSERT_TRUE(props);
         props->SetValue(PROP_FLAGS, 1);
     }},
    {"raw QueryInterface, use, Release",
     [](IObject* o) {
         void* p = nullptr;
         ASSERT_EQ(o->QueryInterface(IEventSource::kId, &p), S_OK);
         auto* source = static_cast<IEventSource*>(p);
         IConnection* none = nullptr;
         EXPECT_LT(source->Advise(nullptr, 0, &none), 0);
         source->Release();
     }},
};

}  // namespace

TEST(HeapObject, TheFirstReferenceOfAnyKindArmsDestruction) {
    for (const FirstReference& way : kFirstReferences) {
        EventLog log;
        auto* item = new Item("item", &log);
        way.takeAndGiveBack(item->Identity());
        EXPECT_TRUE(Destroyed(log, "item")) << way.name;
    }
}

// A new object is set up before anyone holds it: its own walks hold it for their length
// and must not end it, and a query that answered nothing is no reference either.
TEST(HeapObject, ANewObjectOutlivesItsOwnWalksUntilItHandsOutAReference) {
    for (const FirstReference& way : kFirstReferences) {
        EventLog log;
        auto* folder = new Folder("folder", &log);
        folder->SetValue(PROP_FLAGS, 4);  // held by its set walk
        folder->SetText(PROP_ORDER, "new");
        folder->SortChildren(nullptr, 1);  // held by its member walks
        folder->Close();
        EXPECT_FALSE(QueryPtr<IRowSource>(folder->Identity()));
        EXPECT_EQ(folder->RefCount(), 0);
        EXPECT_FALSE(Destroyed(log, "folder")) << way.name;
        way.takeAndGiveBack(folder->Identity());
        EXPECT_TRUE(Destroyed(log, "folder")) << way.name;
    }
}

TEST(ItemPtr, QueryPtrOfAnInterfaceNotAnsweredIsEmptyAndTakesNoReference) {
    ItemPtr<Item> item = Make<Item>();
    EXPECT_FALSE(QueryPtr<IRowSource>(item->Identity()));
    EXPECT_FALSE(QueryPtr<IContainer>(item->Identity()));
    EXPECT_EQ(item->RefCount(), 1);
    EXPECT_FALSE(QueryPtr<IItemProperties>(nullptr));
    // An interface it answers: the object itself, with one reference while held.
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item->Identity());
    EXPECT_EQ(props.Get(), static_cast<IItemProperties*>(item.Get()));
    EXPECT_EQ(item->RefCount(), 2);
    props.Reset();
    EXPECT_EQ(item->RefCount(), 1);
}

namespace {

// A sink inside another object, counted with it.
class OwnedSink final : public CItemObject<OwnedSink, CCountedByOwner, IMemberSink, IEventSink> {
  public:
    explicit OwnedSink(IObject* owner) : m_owner(owner) {}
    IObject* CountOwner() { return m_owner; }
    ItemResult OnSourceClosed() override { return S_OK; }
    ItemResult GetSinkInfo(uint32_t*) override { return E_NOTIMPL; }
    ItemResult OnMemberAttached(IObject*) override { return S_OK; }
    ItemResult OnMemberDetached(IObject*) override { return S_OK; }

  private:
    IObject* m_owner;
};

// A heap object with a count of its own.
class SelfCounted final : public CItemObject<SelfCounted, CCountedSelf, IRefreshSink> {
  public:
    explicit SelfCounted(bool* gone) : m_gone(gone) {}
    ItemResult OnRefresh() override { return S_OK; }

  private:
    friend class CCountedSelf<SelfCounted>;
    ~SelfCounted() { *m_gone = true; }
    bool* m_gone;
};

}  // namespace

TEST(ItemObject, AnswersItsListAndCountsWithItsOwner) {
    ItemPtr<Item> owner = Make<Item>();
    OwnedSink sink(owner->Identity());
    IObject* identity = static_cast<IMemberSink*>(&sink);
    struct Case {
        InterfaceId id;
        void* expected;
    };
    const Case cases[] = {
        {IObject::kId, identity},
        {IMemberSink::kId, static_cast<IMemberSink*>(&sink)},
        {IEventSink::kId, static_cast<IEventSink*>(&sink)},
        {IPropertySink::kId, nullptr},
        {IChildNode::kId, nullptr},
    };
    for (const Case& c : cases) {
        void* p = reinterpret_cast<void*>(1);
        const ItemResult r = sink.QueryInterface(c.id, &p);
        EXPECT_EQ(p, c.expected);
        EXPECT_EQ(r, c.expected ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(owner->RefCount(), c.expected ? 2 : 1);
        if (p) static_cast<IObject*>(p)->Release();
        EXPECT_EQ(owner->RefCount(), 1);
    }
}

TEST(ItemObject, ASelfCountedObjectGoesWithItsLastReference) {
    bool gone = false;
    auto* object = new SelfCounted(&gone);  // with the creator's reference
    ItemPtr<IRefreshSink> asked = QueryPtr<IRefreshSink>(object);
    EXPECT_FALSE(QueryPtr<IParentEvents>(object));
    EXPECT_EQ(object->Release(), 1);
    EXPECT_FALSE(gone);
    asked.Reset();
    EXPECT_TRUE(gone);
}
