/*
 * Checks how a property change on an item is stored, answered and announced. The first tests set
 * values or texts on an item and compare the result code with the events a recording sink has
 * collected, so the silence after a set without effect is tested too. A sink watches either one
 * item or a whole subtree, and changes climb to the subtree watchers through the links between
 * members and containers. The last test uses a small member class of its own, whose name lives in
 * its link and is lost with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ItemPropertiesBase.h"
#include "core/LinkNamePart.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

// The answer depends on the link: an unlinked item cannot be attached, so 1 fails, but it already
// counts as detached, so 0 succeeds. Neither may reach the sink.
TEST(Properties, AttachedStateThroughTheSetWalk) {
    ItemPtr<Folder> folder = Make<Folder>();
    ItemPtr<Item> item = Make<Item>();
    ItemPtr<RecordingSink> sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(item->Identity(), sink->Identity());
    // Not a member: there is no link to attach.
    EXPECT_EQ(item->SetValue(PROP_ATTACHED, 1), E_FAIL);
    EXPECT_EQ(item->SetValue(PROP_ATTACHED, 0), S_OK);  // already so: nothing to do
    EXPECT_TRUE(sink->events.empty());
    // AddChild links the item but leaves it unattached, which makes the next set a real change
    // from 0 to 1.
    folder->AddChild(item->Node(), 0);
    EXPECT_EQ(item->SetValue(PROP_ATTACHED, 1), S_OK);
    EXPECT_TRUE(item->Link()->IsAttached());
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->events[0].id, PROP_ATTACHED);
    EXPECT_EQ(sink->events[0].oldValue, 0u);
    EXPECT_EQ(sink->events[0].newValue, 1u);
    // Again, with any nonzero value: answered, nobody told.
    EXPECT_EQ(item->SetValue(PROP_ATTACHED, 7), S_OK);
    // Still one event: 7 counts as "attached", which already holds. Comparing the raw numbers 7
    // and 1 would have announced a change.
    EXPECT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(item->SetValue(PROP_ATTACHED, 0), S_OK);
    EXPECT_FALSE(item->Link()->IsAttached());
    EXPECT_EQ(sink->events.back().oldValue, 1u);
    EXPECT_EQ(sink->events.back().newValue, 0u);
    c->Disconnect();
}

TEST(Properties, SetRuleTellsOnlyRealChanges) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the item as their argument.
        ItemResult (*set)(Item&);
        ItemResult result;
        size_t calls;
    };
    const Case cases[] = {
        {"new value", [](Item& i) { return i.SetValue(0xA100, 5); }, S_OK, 1},
        {"same value", [](Item& i) { return i.SetValue(0xA100, 4); }, S_OK, 0},
        {"refused", [](Item& i) { return i.SetValue(0xA200, 1); }, E_FAIL, 0},
        {"new text", [](Item& i) { return i.SetText(0x2011, "b"); }, S_OK, 1},
        {"same text", [](Item& i) { return i.SetText(0x2011, "a"); }, S_OK, 0},
        {"keyed value", [](Item& i) { return i.SetValueByKey("k", 3); }, S_OK, 1},
        {"keyed text", [](Item& i) { return i.SetTextByKey("k", "x"); }, S_OK, 1},
    };
    for (const Case& c : cases) {
        ItemPtr<Item> item = Make<Item>();
        // The starting state is set up before the sink subscribes. With the order reversed, the
        // SetText below would add an event and the "same text" row would count 1 instead of 0.
        item->Put(0xA100, 4);
        item->SetText(0x2011, "a");
        item->refuseId = 0xA200;
        ItemPtr<RecordingSink> sink = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
        ItemPtr<IConnection> conn = Subscribe(item->Identity(), sink->Identity());
        EXPECT_EQ(c.set(*item), c.result) << c.what;
        // A refused set and an unchanged one are equally silent; only the result tells them apart.
        // Setting 0xA200 gives E_FAIL, storing 4 over 4 gives S_OK.
        EXPECT_EQ(sink->events.size(), c.calls) << c.what;
        conn->Disconnect();
    }
}

TEST(Properties, ChangesClimbToTheSubtreeWatchers) {
    ItemPtr<Folder> root = Make<Folder>("root");
    ItemPtr<Folder> folder = Make<Folder>("folder");
    ItemPtr<Item> file = Make<Item>("file");
    AddAttached(*root, *folder);
    AddAttached(*folder, *file);
    ItemPtr<RecordingSink> atRoot = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<RecordingSink> atFolder = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<RecordingSink> own = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c1 = Subscribe(root->Identity(), atRoot->Identity());
    ItemPtr<IConnection> c2 = Subscribe(folder->Identity(), atFolder->Identity());
    ItemPtr<IConnection> c3 = Subscribe(file->Identity(), own->Identity());
    file->SetValue(PROP_SIZE_LO, 1234);
    file->SetText(PROP_NAME, "song.mp3");
    file->SetValueByKey("_.mp3", 4);
    // Both levels must see the same three events in the order of the sets. The item's identity
    // comes with the event because the watcher sits on an ancestor, not on the item that changed.
    for (RecordingSink* s : {atRoot.Get(), atFolder.Get()}) {
        ASSERT_EQ(s->events.size(), 3u);
        EXPECT_EQ(s->events[0].kind, "item value");
        EXPECT_EQ(s->events[0].item, file->Identity());
        EXPECT_EQ(s->events[0].newValue, 1234u);
        EXPECT_EQ(s->events[1].kind, "item text");
        EXPECT_EQ(s->events[1].newText, "song.mp3");
        EXPECT_EQ(s->events[2].kind, "item keyed value");
        EXPECT_EQ(s->events[2].key, "_.mp3");
    }
    EXPECT_EQ(own->events.size(), 3u);
    // The name reached the folder's name index through the link.
    ItemPtr<IObject> found;
    ASSERT_EQ(folder->FindChild("song.mp3", found.Out()), S_OK);
    EXPECT_EQ(found.Get(), file->Identity());
    // A rename has to take the old entry out of the index as well as add the new one, so both
    // names are looked up.
    file->SetText(PROP_NAME, "renamed.mp3");
    EXPECT_EQ(folder->FindChild("song.mp3", found.Out()), E_FAIL);
    EXPECT_EQ(folder->FindChild("renamed.mp3", found.Out()), S_OK);
    for (IConnection* c : {c1.Get(), c2.Get(), c3.Get()}) c->Disconnect();
    root->Close();
}

TEST(Properties, ChangesOfAnItemWithoutLinkStayLocal) {
    ItemPtr<Item> loose = Make<Item>();
    ItemPtr<RecordingSink> own = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(loose->Identity(), own->Identity());
    EXPECT_EQ(loose->SetValue(PROP_FLAGS, 4), S_OK);
    // The item's own sink records the kind "value", while a subtree watcher records the same sort
    // of change as "item value".
    EXPECT_EQ(own->Count("value", PROP_FLAGS), 1u);
    c->Disconnect();
}

namespace {
// A member named through its link: PROP_NAME lives in the container's name index.
class NamedBase : public CMembershipPart, public CItemPropertiesBase {
  public:
    IObject* Identity() override { return static_cast<IChild*>(this); }
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain, [&] { return CMembershipPart::QueryStep(id, out); },
            [&] { return AnswerInterfaces<IItemProperties>(this, id, out); });
    }
    ItemResult GetText(uint32_t id, std::string* out) override {
        // The part is handed the object on each call, and what it answers depends on the link that
        // object has at that moment.
        return m_name.GetText(*this, id, out);
    }
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        return CAttachedPropertyPart::GetValue(*this, id, out);
    }
    ItemResult SetText(uint32_t id, std::string_view text) override {
        // The first lambda stores the text and hands back the previous one; the second runs only
        // after a real change. In the test below a failed set and a repeated name both leave the
        // counter alone, so it stays at 1.
        return RunSetRule<std::string>(
            text, [&](std::string* prev) { return m_name.StoreText(*this, id, text, prev); },
            [&](const std::string&) { ++notices; });
    }
    int notices = 0;

  private:
    CLinkNamePart m_name;
};
using Named = CHeapObject<NamedBase>;
}  // namespace

TEST(Properties, NameKeptInTheLink) {
    ItemPtr<Named> m = Make<Named>();
    std::string name;
    EXPECT_EQ(m->GetText(PROP_NAME, &name), E_FAIL);  // no link
    EXPECT_EQ(m->SetText(PROP_NAME, "x"), E_FAIL);
    ItemPtr<Folder> a = Make<Folder>();
    a->AddChild(m->Node(), 0);
    EXPECT_EQ(m->GetText(PROP_NAME, &name), E_FAIL);  // a link without a name
    ASSERT_EQ(m->SetText(PROP_NAME, "Delete Files"), S_OK);
    EXPECT_EQ(m->notices, 1);
    ASSERT_EQ(m->GetText(PROP_NAME, &name), S_OK);
    EXPECT_EQ(name, "Delete Files");
    ItemPtr<IObject> found;
    EXPECT_EQ(a->FindChild("Delete Files", found.Out()), S_OK);
    EXPECT_EQ(m->SetText(PROP_NAME, "Delete Files"), S_OK);  // the same name tells nobody
    EXPECT_EQ(m->notices, 1);
    EXPECT_EQ(a->FindChild("Delete Files", found.Out()), S_OK);
    // In another container the name starts over with the new link.
    ItemPtr<Folder> b = Make<Folder>();
    // Adding the member to b also takes it out of a. The old link goes with its name and its entry
    // in a's index, so the name must be set again before b can find it.
    b->AddChild(m->Node(), 0);
    EXPECT_EQ(m->GetText(PROP_NAME, &name), E_FAIL);
    EXPECT_EQ(a->FindChild("Delete Files", found.Out()), E_FAIL);
    m->SetText(PROP_NAME, "moved");
    EXPECT_EQ(b->FindChild("moved", found.Out()), S_OK);
}
