// Callbacks that change the lists they are called from: every walk must go on safely and
// reach every entry that is still there.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

// A source item with n property subscribers, each holding its connection.
struct Watched {
    explicit Watched(int n, EventLog* log = nullptr) {
        source = Make<Item>();
        for (int i = 0; i < n; ++i) {
            sinks.push_back(Make<RecordingSink>(RecordingSinkBase::kItemProperties,
                                                "s" + std::to_string(i), log));
            connections.push_back(Subscribe(source->Identity(), sinks.back()->Identity()));
        }
    }
    ~Watched() {
        for (auto& c : connections) {
            if (c) c->Disconnect();
        }
    }
    size_t Calls(int i, uint32_t id) const { return sinks[i]->Count("value", id); }

    ItemPtr<Item> source;
    std::vector<ItemPtr<RecordingSink>> sinks;
    std::vector<ItemPtr<IConnection>> connections;
};

}  // namespace

TEST(Reentrancy, SinkDisconnectsItselfDuringAFanOut) {
    Watched w(3);
    w.sinks[1]->hook = [&](const SinkEvent&) {
        w.connections[1]->Disconnect();
        // A fan-out started from inside must not reach it either.
        w.source->SetValue(PROP_SIZE_HI, 9);
    };
    w.source->SetValue(PROP_SIZE_LO, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.Calls(i, PROP_SIZE_LO), 1u) << i;
    EXPECT_EQ(w.Calls(0, PROP_SIZE_HI), 1u);
    EXPECT_EQ(w.Calls(1, PROP_SIZE_HI), 0u);
    EXPECT_EQ(w.Calls(2, PROP_SIZE_HI), 1u);
    w.source->SetValue(PROP_SIZE_LO, 2);
    EXPECT_EQ(w.Calls(1, PROP_SIZE_LO), 1u);
    EXPECT_EQ(w.Calls(2, PROP_SIZE_LO), 2u);
}

TEST(Reentrancy, SinkDisconnectsTheNextSubscriber) {
    Watched w(3);
    w.sinks[0]->hook = [&](const SinkEvent&) { w.connections[1]->Disconnect(); };
    w.source->SetValue(PROP_FLAGS, 4);
    EXPECT_EQ(w.Calls(0, PROP_FLAGS), 1u);
    EXPECT_EQ(w.Calls(1, PROP_FLAGS), 0u);
    EXPECT_EQ(w.Calls(2, PROP_FLAGS), 1u);
}

TEST(Reentrancy, SubscriberGoesAwayWhileItIsCalled) {
    EventLog log;
    Watched w(3, &log);
    // The middle subscriber disconnects and drops every reference to itself in its call.
    w.sinks[1]->hook = [&](const SinkEvent&) {
        w.connections[1]->Disconnect();
        w.connections[1].Reset();
        w.sinks[1].Reset();
    };
    w.source->SetValue(PROP_FLAGS, 4);
    EXPECT_EQ(log, (EventLog{"s0 value", "s1 value", "s1 destroyed", "s2 value"}));
}

TEST(Reentrancy, NestedFanOutStillReachesEveryone) {
    Watched w(4);
    // The first subscriber changes the source again from inside its call: the inner
    // fan-out reaches all four, and the outer one still goes on to the other three.
    w.sinks[0]->hook = [&](const SinkEvent& e) {
        if (e.id == PROP_SIZE_LO) w.source->SetValue(PROP_SIZE_HI, 1);
    };
    w.source->SetValue(PROP_SIZE_LO, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.Calls(i, PROP_SIZE_LO), 1u) << i;
        EXPECT_EQ(w.Calls(i, PROP_SIZE_HI), 1u) << i;
    }
    // Inner fan-out that removes an entry the outer one has not reached yet.
    Watched v(4);
    v.sinks[0]->hook = [&](const SinkEvent& e) {
        if (e.id == PROP_SIZE_LO) v.source->SetValue(PROP_SIZE_HI, 1);
    };
    v.sinks[1]->hook = [&](const SinkEvent& e) {
        if (e.id == PROP_SIZE_HI) v.connections[2]->Disconnect();
    };
    v.source->SetValue(PROP_SIZE_LO, 1);
    EXPECT_EQ(v.Calls(0, PROP_SIZE_LO), 1u);
    EXPECT_EQ(v.Calls(1, PROP_SIZE_LO), 1u);
    EXPECT_EQ(v.Calls(2, PROP_SIZE_LO), 0u);
    EXPECT_EQ(v.Calls(3, PROP_SIZE_LO), 1u);
    EXPECT_EQ(v.Calls(3, PROP_SIZE_HI), 1u);
}

TEST(Reentrancy, LastReferenceToTheSourceDroppedInsideAFanOut) {
    EventLog log;
    Watched w(3, &log);
    w.source->hook = nullptr;
    w.sinks[0]->hook = [&](const SinkEvent& e) {
        if (e.kind == "value") w.source.Reset();  // the only reference
    };
    IObject* source = w.source->Identity();
    QueryPtr<IItemProperties>(source)->SetValue(PROP_FLAGS, 4);
    // The walk ended first; then the source went away and closed the three connections.
    EXPECT_EQ(
        log, (EventLog{"s0 value", "s1 value", "s2 value", "s0 closed", "s1 closed", "s2 closed"}));
    EXPECT_FALSE(w.source);
}

TEST(Reentrancy, LastReferenceToTheContainerDroppedInsideClose) {
    EventLog log;
    auto* raw = new Folder("folder", &log);
    ItemPtr<Folder> folder = ItemPtr<Folder>::Share(raw);
    ItemPtr<Item> a = Make<Item>("a", &log);
    ItemPtr<Item> b = Make<Item>("b", &log);
    AddAttached(*folder, *a);
    AddAttached(*folder, *b);
    a.Reset();
    b.Reset();
    // The first member holds the last outside reference and drops it when detached.
    ItemPtr<Folder> keeper = std::move(folder);
    static_cast<ItemBase*>(static_cast<IChild*>(raw->FirstLink()->GetObject()))->hook =
        [&](const std::string& what) {
            if (what == "detached") keeper.Reset();
        };
    raw->Close();
    EXPECT_EQ(log, (EventLog{"a attached", "b attached", "a detached", "a destroyed", "b detached",
                             "b destroyed", "folder destroyed"}));
}

TEST(Reentrancy, UnlinkingDuringClose) {
    EventLog log;
    ItemPtr<Folder> folder = Make<Folder>("f", &log);
    ItemPtr<Folder> elsewhere = Make<Folder>("g", &log);
    std::vector<ItemPtr<Item>> m;
    for (const char* n : {"a", "b", "c", "d"}) {
        m.push_back(Make<Item>(n, &log));
        AddAttached(*folder, *m.back());
    }
    // a takes b along when it goes (b's last reference is the attach reference), and c
    // moves itself to another container.
    m[1].Reset();
    m[0]->hook = [&](const std::string& what) {
        if (what == "detached") {
            IChildLink* next = m[0]->Link()->GetNext();
            next->Detach();
        }
    };
    m[2]->hook = [&](const std::string& what) {
        if (what == "detached") elsewhere->AddChild(m[2]->Node(), 0);
    };
    folder->Close();
    EXPECT_EQ(log, (EventLog{"a attached", "b attached", "c attached", "d attached", "a detached",
                             "b detached", "b destroyed", "c detached", "d detached"}));
    EXPECT_EQ(folder->MemberCount(), 2u);  // a, d stay linked; b gone; c moved
    EXPECT_EQ(elsewhere->MemberCount(), 1u);
    for (auto& p : m) {
        if (p) {
            EXPECT_EQ(p->RefCount(), 1);
        }
    }
}

TEST(Reentrancy, NestedCloseDetachesEachMemberOnce) {
    EventLog log;
    ItemPtr<Folder> folder = Make<Folder>("f", &log);
    std::vector<ItemPtr<Item>> m;
    for (const char* n : {"a", "b", "c"}) {
        m.push_back(Make<Item>(n, &log));
        AddAttached(*folder, *m.back());
    }
    m[0]->hook = [&](const std::string& what) {
        if (what == "detached") folder->Close();
    };
    folder->Close();
    EXPECT_EQ(log, (EventLog{"a attached", "b attached", "c attached", "a detached", "b detached",
                             "c detached"}));
}

TEST(Reentrancy, UnlinkingDuringABroadcast) {
    EventLog log;
    ItemPtr<Folder> folder = Make<Folder>("f", &log);
    ItemPtr<Folder> elsewhere = Make<Folder>("g", &log);
    std::vector<ItemPtr<Item>> m;
    for (const char* n : {"a", "b", "c", "d"}) {
        m.push_back(Make<Item>(n, &log));
        AddAttached(*folder, *m.back());
    }
    m[1].Reset();  // b lives by its attach reference only
    log.clear();
    // a moves itself away and ends b; the broadcast goes on with c and d.
    m[0]->hook = [&](const std::string& what) {
        if (what.rfind("parent value", 0) != 0) return;
        IChildLink* next = m[0]->Link()->GetNext();
        elsewhere->AddChild(m[0]->Node(), 0);
        next->Detach();
    };
    folder->BroadcastValue(0xA142, 1, 0);
    EXPECT_EQ(log, (EventLog{"a parent value 41282 0->1", "a detached", "b detached", "b destroyed",
                             "c parent value 41282 0->1", "d parent value 41282 0->1"}));
    folder->Close();
}

TEST(Reentrancy, LastReferenceToTheContainerDroppedInsideABroadcast) {
    EventLog log;
    ItemPtr<Folder> folder = Make<Folder>("f", &log);
    ItemPtr<Item> a = Make<Item>("a", &log);
    ItemPtr<Item> b = Make<Item>("b", &log);
    folder->AddChild(a->Node(), 0);
    folder->AddChild(b->Node(), 0);
    Folder* raw = folder.Get();
    a->hook = [&](const std::string& what) {
        if (what == "refresh") folder.Reset();
    };
    raw->BroadcastRefresh();
    // Still alive: the members' links hold it. Both were refreshed.
    EXPECT_EQ(log, (EventLog{"a refresh", "b refresh"}));
    a.Reset();
    b.Reset();
    EXPECT_EQ(log.back(), "f destroyed");
}

TEST(Reentrancy, SubscribingDuringAFanOut) {
    Watched w(2);
    ItemPtr<RecordingSink> late = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> lateConnection;
    w.sinks[0]->hook = [&](const SinkEvent&) {
        if (!lateConnection) lateConnection = Subscribe(w.source->Identity(), late->Identity());
    };
    w.source->SetValue(PROP_FLAGS, 4);
    EXPECT_EQ(w.Calls(1, PROP_FLAGS), 1u);
    w.source->SetValue(PROP_FLAGS, 0);
    EXPECT_EQ(late->Count("value", PROP_FLAGS), late->events.size());
    EXPECT_GE(late->events.size(), 1u);
    lateConnection->Disconnect();
}

TEST(Reentrancy, DisconnectingEveryoneFromInsideTheFirstCall) {
    Watched w(5);
    w.sinks[0]->hook = [&](const SinkEvent&) {
        for (auto& c : w.connections) c->Disconnect();
    };
    w.source->SetValue(PROP_FLAGS, 4);
    EXPECT_EQ(w.Calls(0, PROP_FLAGS), 1u);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(w.Calls(i, PROP_FLAGS), 0u);
    for (auto& s : w.sinks) EXPECT_EQ(s->RefCount(), 1);
}
