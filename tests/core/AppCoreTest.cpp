/*
 * Builds an application core around a fake library and checks how it finds its components, answers
 * properties, closes, and treats a library it refuses, along with the subscriptions of its
 * file-operations component. Each test makes a Core, whose constructor runs the library factory
 * inside CreateAppCore, and then talks to the result through queried interfaces. Objects are
 * reference counted, so the tests drop their own references at chosen points to see who still
 * holds what. g_fileOpsComponent and GetRootItem are global state shared by the tests, which is
 * why each of them closes its core before it ends.
 */
#include <gtest/gtest.h>

#include "core/AppCore.h"
#include "core/FileOpsComponent.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

// A core with a fake library, held as the application holds it.
struct Core {
    // The factory runs while core is still empty, but refusing and library are already
    // initialised, so it may use both. The fake is made even when the refusing wrapper is
    // returned, so its destruction can be seen in the log.
    explicit Core(EventLog* log = nullptr, bool libraryRefuses = false) : refusing(this) {
        auto factory = [this, log, libraryRefuses]() -> ILibraryComponent* {
            library = new FakeLibrary("Library", log);
            if (libraryRefuses) return &refusing;
            return library;
        };
        core = CreateAppCore("/home/u/.local/share/Tulgo/", factory);
    }
    // A negative result means failure and gives an empty pointer, so tests can check a lookup as
    // true or false. A found component is held by the returned pointer until that is reset.
    ItemPtr<IObject> Find(std::string_view name) {
        ItemPtr<IObject> out;
        if (QueryPtr<IChildLookup>(core.Get())->FindChild(name, out.Out()) < 0) out.Reset();
        return out;
    }
    // Closes the core but keeps the reference in core, so it can still be queried or closed again
    // afterwards.
    void Close() { QueryPtr<IClosable>(core.Get())->Close(); }

    // A library whose registration the core refuses.
    struct Refusing : ILibraryComponent {
        explicit Refusing(Core* o) : owner(o) {}
        // Hands out the fake's identity, so references taken through the wrapper count on the fake
        // and dropping them destroys it. The wrapper itself is part of Core and is not counted.
        IObject* GetIdentity() override { return owner->library->Identity(); }
        bool RegisterWithCore(IContainer*) override { return false; }
        Core* owner;
    } refusing;
    // Holds no reference: once the core lets go of the library this pointer must not be used.
    FakeLibrary* library = nullptr;
    ItemPtr<IObject> core;
};

}  // namespace

TEST(AppCore, FindsItsComponentsByExactName) {
    Core c;
    ItemPtr<IObject> library = c.Find("Library");
    ItemPtr<IObject> fileOps = c.Find("Delete Files");
    ASSERT_TRUE(library);
    ASSERT_TRUE(fileOps);
    // Objects are compared by identity, the one IObject pointer that stands for an object
    // whichever interface it was reached through.
    EXPECT_EQ(library.Get(), c.library->Identity());
    EXPECT_EQ(fileOps.Get(), g_fileOpsComponent->Identity());
    EXPECT_FALSE(c.Find("library"));
    EXPECT_FALSE(c.Find("Delete files"));
    // In list order, both attached: the library first.
    CAppCore* core = static_cast<CHeapObject<CAppCore>*>(static_cast<IChild*>(c.core.Get()));
    CChildLink* first = core->FirstLink();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetObject(), library.Get());
    EXPECT_TRUE(first->IsAttached());
    EXPECT_EQ(core->NextLink(first)->GetObject(), fileOps.Get());
    EXPECT_TRUE(core->NextLink(first)->IsAttached());
    // The file-operations component reads its own name back.
    std::string name;
    ASSERT_EQ(QueryPtr<IItemProperties>(fileOps.Get())->GetText(PROP_NAME, &name), S_OK);
    EXPECT_EQ(name, "Delete Files");
    // Both references go before Close, so the test does not keep the components alive past it.
    library.Reset();
    fileOps.Reset();
    c.Close();
}

TEST(AppCore, AnswersTheProgramFolderAndNothingElse) {
    Core c;
    ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(c.core.Get());
    std::string folder;
    ASSERT_EQ(props->GetText(PROP_DATA_FOLDER, &folder), S_OK);
    EXPECT_EQ(folder, "/home/u/.local/share/Tulgo/");
    // Starts at 7 so that the 0 read below must have been written by GetValue.
    uint32_t v = 7;
    EXPECT_EQ(props->GetValue(PROP_DATA_FOLDER, &v), E_NOTIMPL);
    EXPECT_EQ(props->GetValue(PROP_ATTACHED, &v), S_OK);
    EXPECT_EQ(v, 0u);
    // The core reports itself as not attached, and that cannot be changed: setting 1 fails, while
    // setting the 0 it already has succeeds.
    EXPECT_EQ(props->SetValue(PROP_ATTACHED, 1), E_FAIL);
    EXPECT_EQ(props->SetValue(PROP_ATTACHED, 0), S_OK);
    EXPECT_EQ(props->SetText(PROP_DATA_FOLDER, "/tmp/"), E_NOTIMPL);
    EXPECT_EQ(props->GetText(PROP_NAME, &folder), E_NOTIMPL);
    // The library finds the folder through its container.
    ItemPtr<IObject> parent;
    ASSERT_EQ(c.library->GetParent(parent.Out()), S_OK);
    EXPECT_EQ(parent.Get(), c.core.Get());
    EXPECT_EQ(GetRootItem(), c.core.Get());
    for (const InterfaceId& id : {IChild::kId, ISibling::kId, IClosable::kId, IChildLookup::kId,
                                  IContainer::kId, IContainerSort::kId}) {
        void* p = nullptr;
        EXPECT_EQ(c.core->QueryInterface(id, &p), S_OK);
        // Each successful query adds a reference; without this Release the core would outlive the
        // test.
        static_cast<IObject*>(p)->Release();
    }
    void* p = nullptr;
    EXPECT_EQ(c.core->QueryInterface(IEventSource::kId, &p), E_NOINTERFACE);
    props.Reset();
    parent.Reset();
    c.Close();
}

TEST(AppCore, CloseDetachesInOrderAndTwiceIsHarmless) {
    EventLog log;
    Core c(&log);
    // Two pending deletes in the file-operations component, one more only linked.
    CFileOpsComponent* fileOps = g_fileOpsComponent;
    ItemPtr<Item> x = Make<Item>("x", &log);
    ItemPtr<Item> y = Make<Item>("y", &log);
    ItemPtr<Item> z = Make<Item>("z", &log);
    AddAttached(*fileOps, *x);
    AddAttached(*fileOps, *y);
    // z is linked but never attached, so closing logs no detach for it.
    fileOps->AddChild(z->Node(), 0);
    // With these references gone the links alone hold x and y, which is why each is destroyed
    // right after it is detached. z keeps its reference to the end.
    x.Reset();
    y.Reset();
    ItemPtr<RecordingSink> members =
        Make<RecordingSink>(RecordingSinkBase::kMembers, "members", &log);
    ItemPtr<RecordingSink> props =
        Make<RecordingSink>(RecordingSinkBase::kItemProperties, "props", &log);
    ItemPtr<IConnection> m = Subscribe(fileOps->Identity(), members->Identity());
    ItemPtr<IConnection> p = Subscribe(fileOps->Identity(), props->Identity());
    // Drops what the setup logged, so the comparison starts with Close.
    log.clear();
    c.Close();
    // The library first (nobody else holds it, so it goes at once), then the pending
    // deletes, each told to the member subscribers, then the component's own state.
    EXPECT_EQ(log, (EventLog{"Library detached", "Library destroyed", "members detached",
                             "x detached", "x destroyed", "members detached", "y detached",
                             "y destroyed", "props value"}));
    ASSERT_EQ(props->events.size(), 1u);
    EXPECT_EQ(props->events[0].id, PROP_ATTACHED);
    EXPECT_EQ(props->events[0].oldValue, 1u);
    EXPECT_EQ(props->events[0].newValue, 0u);
    // The file-operations component lives on while it has a member (z's link holds it).
    ASSERT_EQ(g_fileOpsComponent, fileOps);
    // Library, x and y are gone and the component is already detached, so a second Close has
    // nothing left to announce.
    log.clear();
    c.Close();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(c.Find("Library"));  // gone with its link
    m->Disconnect();
    p->Disconnect();
    // Destroys z and with it the last member's link, which lets the component go and clears the
    // global.
    z.Reset();
    EXPECT_EQ(g_fileOpsComponent, nullptr);
    // Closing did not end the core; the root item is cleared only when this last reference goes.
    c.core.Reset();
    EXPECT_EQ(GetRootItem(), nullptr);
}

TEST(AppCore, ARefusedLibraryIsNotKept) {
    EventLog log;
    Core c(&log, true);
    // The fake is destroyed before the constructor returns, so c.library must not be used in this
    // test.
    EXPECT_EQ(log, (EventLog{"Library destroyed"}));
    EXPECT_FALSE(c.Find("Library"));
    EXPECT_TRUE(c.Find("Delete Files"));
    c.Close();
    // Without a library at all.
    ItemPtr<IObject> bare = CreateAppCore("/x/");
    ItemPtr<IObject> found;
    EXPECT_EQ(QueryPtr<IChildLookup>(bare.Get())->FindChild("Library", found.Out()), E_FAIL);
    QueryPtr<IClosable>(bare.Get())->Close();
}

TEST(AppCore, FileOpsSubscriptionsAndTheirInitialPasses) {
    Core c;
    CFileOpsComponent* fileOps = g_fileOpsComponent;
    std::vector<ItemPtr<Item>> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(Make<Item>());
        fileOps->AddChild(items.back()->Node(), 0);
    }
    // Items 0 and 2 are attached and item 1 only linked, so the initial pass below has one member
    // to leave out.
    items[0]->Link()->Attach();
    items[2]->Link()->Attach();
    ItemPtr<RecordingSink> members = Make<RecordingSink>(RecordingSinkBase::kMembers);
    // The last argument asks for an initial pass, which reports the members already attached, in
    // list order.
    ItemPtr<IConnection> m = Subscribe(fileOps->Identity(), members->Identity(), 1);
    ASSERT_EQ(members->events.size(), 2u);
    EXPECT_EQ(members->events[0].item, items[0]->Identity());
    EXPECT_EQ(members->events[1].item, items[2]->Identity());
    ItemPtr<RecordingSink> early = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<RecordingSink> late = Make<RecordingSink>(RecordingSinkBase::kAll);
    ItemPtr<IConnection> e = Subscribe(fileOps->Identity(), early->Identity());
    ItemPtr<IConnection> l = Subscribe(fileOps->Identity(), late->Identity(), 1);
    EXPECT_TRUE(early->events.empty());
    ASSERT_EQ(late->events.size(), 1u);  // properties come first for a sink of every kind
    EXPECT_EQ(late->events[0].kind, "value");
    // Old and new value are both 1: the initial pass tells the present state, not a change.
    EXPECT_EQ(late->events[0].oldValue, 1u);
    EXPECT_EQ(late->events[0].newValue, 1u);
    // A refresh from the core announces the attached state only to subscribers in their
    // initial pass, which nobody is now.
    QueryPtr<IRefreshSink>(fileOps->Node())->OnRefresh();
    EXPECT_TRUE(early->events.empty());
    EXPECT_EQ(late->events.size(), 1u);
    // The component adds no menu entries.
    EXPECT_EQ(QueryPtr<IItemMenu>(fileOps->Identity())->BuildMenu(nullptr, 0, 0, 0, nullptr),
              E_NOTIMPL);
    // Cut before Close, so the sinks are not told of the detaching.
    for (IConnection* x : {m.Get(), e.Get(), l.Get()}) x->Disconnect();
    c.Close();
}
