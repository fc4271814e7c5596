/*
 * Exercises event delivery from items and folders to subscribers: how a connection is made, what
 * it reports and how it ends. A test subscribes a recording sink to a source's identity, changes
 * the source, then compares the recorded events or the shared log with what it expects. Reference
 * counts are checked along the way, because a live connection keeps its sink alive. The last two
 * tests cover the other route, where a folder broadcasts straight to its members without any
 * subscription.
 */
#include <gtest/gtest.h>

#include "core/SinkList.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

TEST(Events, AdviseChoosesTheFirstKindTheSinkAnswers) {
    struct Case {
        uint32_t sinkKinds;
        ItemResult folderResult;  // a folder offers members, properties, subtree
        ItemResult itemResult;    // an item offers properties only
    };
    // A sink with only kSubtree or kMembers suits the folder but leaves the item nothing to
    // connect to. With no kinds at all the code differs by source: E_NOTIMPL from the folder,
    // E_FAIL from the item.
    const Case cases[] = {
        {RecordingSinkBase::kAll, S_OK, S_OK},
        {RecordingSinkBase::kSubtree, S_OK, E_FAIL},
        {RecordingSinkBase::kMembers, S_OK, E_FAIL},
        {0, E_NOTIMPL, E_FAIL},
    };
    for (const Case& c : cases) {
        ItemPtr<Folder> folder = Make<Folder>();
        ItemPtr<Item> item = Make<Item>();
        ItemPtr<RecordingSink> sink = Make<RecordingSink>(c.sinkKinds);
        ItemResult r;
        ItemPtr<IConnection> a = Subscribe(folder->Identity(), sink->Identity(), 0, &r);
        EXPECT_EQ(r, c.folderResult) << c.sinkKinds;
        // A refused subscription must leave the pointer empty, which is why the disconnects below
        // test it first.
        EXPECT_EQ(bool(a), r == S_OK);
        ItemPtr<IConnection> b = Subscribe(item->Identity(), sink->Identity(), 0, &r);
        EXPECT_EQ(r, c.itemResult) << c.sinkKinds;
        if (a) a->Disconnect();
        if (b) b->Disconnect();
    }
}

TEST(Events, InitialPassReachesOnlyTheNewSubscriber) {
    ItemPtr<Folder> folder = Make<Folder>();
    ItemPtr<Item> item = Make<Item>();
    AddAttached(*folder, *item);
    item->Put(PROP_FLAGS, 4);
    ItemPtr<RecordingSink> old = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<RecordingSink> fresh = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c1 = Subscribe(item->Identity(), old->Identity());
    ItemPtr<IConnection> c2 = Subscribe(item->Identity(), fresh->Identity(), 1);
    EXPECT_TRUE(old->events.empty());
    ASSERT_EQ(fresh->events.size(), 2u);
    EXPECT_EQ(fresh->events[0].id, PROP_ATTACHED);
    // The initial pass reports present state, not a change, so old and new value are both 1.
    EXPECT_EQ(fresh->events[0].oldValue, 1u);
    EXPECT_EQ(fresh->events[0].newValue, 1u);
    EXPECT_EQ(fresh->events[1].id, PROP_FLAGS);
    // Afterwards only real changes.
    item->SetValue(PROP_FLAGS, 4);
    // Setting 4 over 4 is silent, so 4 to 12 is the single change: fresh goes from 2 events to 3,
    // old from 0 to 1.
    item->SetValue(PROP_FLAGS, 12);
    EXPECT_EQ(fresh->events.size(), 3u);
    EXPECT_EQ(old->events.size(), 1u);
    c1->Disconnect();
    c2->Disconnect();
    // Attaching holds a reference on the item while its link holds one on the folder. Close
    // detaches the item and so breaks that cycle; dropping the pointers alone would leave both
    // alive.
    folder->Close();
}

TEST(Events, MemberInitialPassNamesTheAttachedMembers) {
    ItemPtr<Folder> folder = Make<Folder>();
    ItemPtr<Item> a = Make<Item>();
    ItemPtr<Item> b = Make<Item>();
    ItemPtr<Item> c = Make<Item>();
    AddAttached(*folder, *a);
    folder->AddChild(b->Node(), 0);
    AddAttached(*folder, *c);
    ItemPtr<RecordingSink> sink = Make<RecordingSink>(RecordingSinkBase::kMembers);
    ItemPtr<IConnection> conn = Subscribe(folder->Identity(), sink->Identity(), 1);
    // b is linked but not attached, so the pass skips it and names a and c in list order.
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_EQ(sink->events[0].item, a->Identity());
    EXPECT_EQ(sink->events[1].item, c->Identity());
    // Then every attach and detach.
    b->Link()->Attach();
    c->Link()->Detach();
    ASSERT_EQ(sink->events.size(), 4u);
    EXPECT_EQ(sink->events[2].kind, "attached");
    EXPECT_EQ(sink->events[2].item, b->Identity());
    EXPECT_EQ(sink->events[3].kind, "detached");
    // A subscriber that disconnects during the pass ends it early.
    ItemPtr<RecordingSink> quitter = Make<RecordingSink>(RecordingSinkBase::kMembers);
    ItemPtr<IConnection> q;
    // Captured by reference, so the hook sees the value Advise writes while the pass is still
    // running. At this point a and b are attached: a full pass would record two events, and
    // stopping in the first leaves one.
    IConnection* raw = nullptr;
    quitter->hook = [&](const SinkEvent&) {
        if (raw) raw->Disconnect();
    };
    ItemPtr<IEventSource> es = QueryPtr<IEventSource>(folder->Identity());
    // Advise fills the out pointer before the pass runs, so the sink can disconnect itself.
    ASSERT_EQ(es->Advise(quitter->Identity(), 1, &raw), S_OK);
    q = ItemPtr<IConnection>::Adopt(raw);
    EXPECT_EQ(quitter->events.size(), 1u);
    conn->Disconnect();
    folder->Close();
}

TEST(Events, DestroyedSourceClosesEveryLiveConnection) {
    EventLog log;
    ItemPtr<Item> source = Make<Item>();
    ItemPtr<RecordingSink> s1 = Make<RecordingSink>(RecordingSinkBase::kAll, "s1", &log);
    ItemPtr<RecordingSink> s2 = Make<RecordingSink>(RecordingSinkBase::kAll, "s2", &log);
    ItemPtr<IConnection> c1 = Subscribe(source->Identity(), s1->Identity());
    ItemPtr<IConnection> c2 = Subscribe(source->Identity(), s2->Identity());
    // Each subscriber drops its connection when told, without Disconnect.
    s1->hook = [&](const SinkEvent& e) {
        if (e.kind == "closed") c1.Reset();
    };
    s2->hook = [&](const SinkEvent& e) {
        if (e.kind == "closed") c2.Reset();
    };
    source.Reset();
    EXPECT_EQ(log, (EventLog{"s1 closed", "s2 closed"}));
    EXPECT_FALSE(c1);
    EXPECT_FALSE(c2);
    // The sinks are free again: the connections gave their references back.
    EXPECT_EQ(s1->RefCount(), 1);
    EXPECT_EQ(s2->RefCount(), 1);
}

TEST(Events, DisconnectTwiceOrAfterTheSourceWentAwayIsHarmless) {
    ItemPtr<Item> source = Make<Item>();
    ItemPtr<RecordingSink> sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> a = Subscribe(source->Identity(), sink->Identity());
    ItemPtr<IConnection> b = Subscribe(source->Identity(), sink->Identity());
    // One reference is the test's own and one comes from each of the two connections.
    EXPECT_EQ(sink->RefCount(), 3);
    ItemPtr<IObject> from;
    ASSERT_EQ(a->GetSource(from.Out()), S_OK);
    EXPECT_EQ(from.Get(), source->Identity());
    // This reference would otherwise keep the source alive past the reset further down, and b
    // would never be orphaned.
    from.Reset();
    EXPECT_EQ(a->Disconnect(), S_OK);
    EXPECT_EQ(a->Disconnect(), S_OK);
    EXPECT_EQ(a->GetSource(from.Out()), E_FAIL);
    // The second Disconnect succeeds but gives nothing back: the count drops from 3 to 2, not to
    // 1.
    EXPECT_EQ(sink->RefCount(), 2);
    source->SetValue(PROP_FLAGS, 1);
    EXPECT_EQ(sink->events.size(), 1u);  // only b
    source.Reset();                      // b is orphaned: its sink is told and given back
    EXPECT_EQ(sink->Count("closed"), 1u);
    EXPECT_EQ(sink->RefCount(), 1);
    EXPECT_EQ(b->GetSource(from.Out()), E_FAIL);
    EXPECT_EQ(b->Disconnect(), S_OK);
    // Both connections live on only through the references held here.
    EXPECT_EQ(a->AddRef(), 2);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(b->AddRef(), 2);
    EXPECT_EQ(b->Release(), 1);
}

TEST(Events, BroadcastsReachEveryMemberAttachedOrNot) {
    EventLog log;
    ItemPtr<Folder> folder = Make<Folder>("f", &log);
    ItemPtr<Item> a = Make<Item>("a", &log);
    ItemPtr<Item> b = Make<Item>("b", &log);
    AddAttached(*folder, *a);
    folder->AddChild(b->Node(), 0);
    // Attaching a has already written to the log, which must hold only broadcasts for the
    // comparison.
    log.clear();
    // Values and keyed texts take the new value before the old, so 1, 0 is logged as 0->1. Texts
    // are logged in the order passed. The ids appear in decimal: 0xA142 is 41282.
    folder->BroadcastValue(0xA142, 1, 0);
    folder->BroadcastText(0xA021, "x", "y");
    folder->BroadcastKeyedText("_.mp3", 4, 0);
    EXPECT_EQ(log, (EventLog{"a parent value 41282 0->1", "b parent value 41282 0->1",
                             "a parent text 40993 x->y", "b parent text 40993 x->y",
                             "a parent keyed _.mp3 0->4", "b parent keyed _.mp3 0->4"}));
    log.clear();
    folder->BroadcastRefresh();
    EXPECT_EQ(log, (EventLog{"a refresh", "b refresh"}));
    folder->Close();
}

TEST(Events, AMemberThatAnswersLaterIsCalledFromThenOn) {
    ForeignNode node;
    ItemPtr<Folder> folder = Make<Folder>();
    folder->AddChild(&node, 0);
    folder->BroadcastValue(1, 1, 0);
    EXPECT_EQ(node.parentCalls, 0);
    // The folder must not remember the earlier refusal. The first broadcast counted nothing; the
    // next two, one value and one text, bring the count to 2.
    node.answersParentEvents = true;
    folder->BroadcastValue(1, 2, 1);
    folder->BroadcastText(1, "a", "b");
    EXPECT_EQ(node.parentCalls, 2);
    // The node is a plain local, so it is taken off the folder's list before it goes out of scope.
    node.link->Unlink();
}
