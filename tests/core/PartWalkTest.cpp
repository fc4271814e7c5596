/*
 * Checks the rules by which an object made of several parts asks them in turn and decides when to
 * stop. MapStep judges a single answer under a mapping; WalkParts calls the steps in order, stops
 * where the mapping says so, and otherwise gives the mapping's result for running out. The later
 * tests look at the same walk through QueryInterface, where it decides which interfaces an object
 * offers, and check identities and reference counts there. The last one makes sure that interface
 * ids cannot be confused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/HeapObject.h"
#include "core/ItemPropertiesBase.h"
#include "core/ItemPtr.h"
#include "core/PartWalk.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {
constexpr ItemResult kOther = static_cast<ItemResult>(0x80070057u);  // some other failure
}

// Plain stops on a success or E_FAIL and lets other failures pass, so the next part gets its turn.
// HandledOnly stops on HANDLED alone, AnyAnswer on everything but E_NOTIMPL, and EveryPart passes
// over S_OK and E_NOTIMPL. Final stops on every answer listed and turns the failures into E_FAIL.
TEST(PartWalk, MappingOfEachAnswer) {
    struct Case {
        WalkMapping mapping;
        ItemResult answer;
        bool stops;
        ItemResult result;
    };
    const Case cases[] = {
        {WalkMapping::Plain, S_OK, true, S_OK},
        {WalkMapping::Plain, HANDLED, true, HANDLED},
        {WalkMapping::Plain, 2, true, 2},
        {WalkMapping::Plain, E_FAIL, true, E_FAIL},
        {WalkMapping::Plain, E_NOTIMPL, false, E_NOTIMPL},
        {WalkMapping::Plain, E_NOINTERFACE, false, E_NOINTERFACE},
        {WalkMapping::Plain, kOther, false, kOther},
        {WalkMapping::HandledOnly, HANDLED, true, HANDLED},
        {WalkMapping::HandledOnly, S_OK, false, S_OK},
        {WalkMapping::HandledOnly, 2, false, 2},
        {WalkMapping::HandledOnly, E_FAIL, false, E_FAIL},
        {WalkMapping::HandledOnly, E_NOTIMPL, false, E_NOTIMPL},
        {WalkMapping::Final, S_OK, true, S_OK},
        {WalkMapping::Final, HANDLED, true, HANDLED},
        {WalkMapping::Final, E_NOTIMPL, true, E_FAIL},
        {WalkMapping::Final, kOther, true, E_FAIL},
        {WalkMapping::Final, E_FAIL, true, E_FAIL},
        {WalkMapping::AnyAnswer, S_OK, true, S_OK},
        {WalkMapping::AnyAnswer, E_FAIL, true, E_FAIL},
        {WalkMapping::AnyAnswer, kOther, true, kOther},
        {WalkMapping::AnyAnswer, E_NOTIMPL, false, E_NOTIMPL},
        {WalkMapping::EveryPart, S_OK, false, S_OK},
        {WalkMapping::EveryPart, E_NOTIMPL, false, E_NOTIMPL},
        {WalkMapping::EveryPart, HANDLED, true, HANDLED},
        {WalkMapping::EveryPart, 2, true, 2},
        {WalkMapping::EveryPart, E_FAIL, true, E_FAIL},
    };
    for (const Case& c : cases) {
        StepOutcome o = MapStep(c.mapping, c.answer);
        EXPECT_EQ(o.stops, c.stops) << int(c.mapping) << " " << std::hex << c.answer;
        // The result has a meaning only when the walk ends at this step; in the rows that go on,
        // that column just repeats the answer.
        if (o.stops) {
            EXPECT_EQ(o.result, c.result) << int(c.mapping) << " " << std::hex << c.answer;
        }
    }
}

// Three parts answer in turn; the walk reports which were asked and what it answered.
TEST(PartWalk, WalksStopWhereTheirMappingSays) {
    // asked lists the indexes of the parts that were called, so a walk that goes too far fails
    // even when its result is right.
    struct Case {
        WalkMapping mapping;
        std::vector<ItemResult> answers;
        std::vector<int> asked;
        ItemResult result;
    };
    const Case cases[] = {
        // A property request: E_NOTIMPL from the first, E_FAIL from the second ends it.
        {WalkMapping::Plain, {E_NOTIMPL, E_FAIL, S_OK}, {0, 1}, E_FAIL},
        {WalkMapping::Plain, {E_NOTIMPL, kOther, 7}, {0, 1, 2}, 7},
        {WalkMapping::Plain, {E_NOTIMPL, E_NOTIMPL, E_NOTIMPL}, {0, 1, 2}, E_NOTIMPL},
        // A command: 0 from the first still reaches the second; 1 ends it.
        {WalkMapping::HandledOnly, {S_OK, HANDLED, S_OK}, {0, 1}, HANDLED},
        {WalkMapping::HandledOnly, {S_OK, E_FAIL, S_OK}, {0, 1, 2}, E_NOTIMPL},
        {WalkMapping::AnyAnswer, {E_NOTIMPL, S_OK, HANDLED}, {0, 1}, S_OK},
        // Saving: every part does its share; a walk that runs out answers 0.
        {WalkMapping::EveryPart, {S_OK, E_NOTIMPL, S_OK}, {0, 1, 2}, S_OK},
        {WalkMapping::EveryPart, {S_OK, HANDLED, S_OK}, {0, 1}, HANDLED},
    };
    for (const Case& c : cases) {
        std::vector<int> asked;
        // Returns the actual step. It copies i, because the parameter is gone by the time the walk
        // calls the step, while the list of asked parts is shared by reference.
        auto step = [&](int i) {
            return [&, i] {
                asked.push_back(i);
                return c.answers[i];
            };
        };
        ItemResult r = WalkParts(c.mapping, step(0), step(1), step(2));
        EXPECT_EQ(asked, c.asked) << int(c.mapping);
        // When no part stops the walk, the last answer is not what comes back: HandledOnly over
        // S_OK, E_FAIL, S_OK yields E_NOTIMPL, while EveryPart yields S_OK.
        EXPECT_EQ(r, c.result) << int(c.mapping);
    }
}

TEST(PartWalk, AFinalStepTurnsNoAnswerIntoFailure) {
    auto none = [] { return E_NOTIMPL; };
    // Final applies its own mapping to the wrapped step, whatever the mapping of the walk. Without
    // it, the two E_NOTIMPL answers would make this walk return E_NOTIMPL.
    EXPECT_EQ(WalkParts(WalkMapping::Plain, none, Final(none)), E_FAIL);
    EXPECT_EQ(WalkParts(WalkMapping::Plain, none, Final([] { return HANDLED; })), HANDLED);
    EXPECT_EQ(WalkParts(
                  WalkMapping::Plain, [] { return S_OK; }, Final(none)),
              S_OK);
}

namespace {
// An object whose second part refuses one interface id outright.
class RefusingBase : public IChild, public ISibling, public CItemPropertiesBase {
  public:
    std::vector<int> asked;
    // Goes through the IChild base each time, so that comparing identities always compares the
    // same pointer.
    IObject* Identity() { return static_cast<IChild*>(this); }
    // The third part could answer IItemProperties, but the second replies E_FAIL for that id,
    // which ends a Plain walk before the third is reached. For other ids the second says E_NOTIMPL
    // and the walk goes on.
    ItemResult QueryParts(const InterfaceId& id, void** out) {
        return WalkParts(
            WalkMapping::Plain,
            [&] {
                asked.push_back(0);
                return AnswerInterfaces<IChild>(this, id, out);
            },
            [&] {
                asked.push_back(1);
                return id == IItemProperties::kId ? E_FAIL : E_NOTIMPL;
            },
            [&] {
                asked.push_back(2);
                return AnswerInterfaces<ISibling, IItemProperties>(this, id, out);
            });
    }
    ItemResult GetParent(IObject** out) override {
        *out = nullptr;
        return E_FAIL;
    }
    IObject* NextSibling() override { return nullptr; }
};
using Refusing = CHeapObject<RefusingBase>;
}  // namespace

TEST(PartWalk, QueryInterfaceEndedByEFail) {
    ItemPtr<Refusing> obj = Make<Refusing>();
    // Starts as a non-null value, so the null checked below must have been written by the failed
    // call.
    void* out = reinterpret_cast<void*>(1);
    // The caller sees E_NOINTERFACE; the E_FAIL that ended the walk stays inside the object.
    EXPECT_EQ(obj->QueryInterface(IItemProperties::kId, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(obj->asked, (std::vector<int>{0, 1}));  // the third part was not asked
    EXPECT_EQ(obj->RefCount(), 1);
    // A later part still answers ids the refusing part lets pass.
    obj->asked.clear();
    ItemPtr<ISibling> sibling = QueryPtr<ISibling>(obj->Identity());
    ASSERT_TRUE(sibling);
    EXPECT_EQ(obj->asked, (std::vector<int>{0, 1, 2}));
    // One reference for obj and one for the sibling pointer, as a successful query adds one.
    EXPECT_EQ(obj->RefCount(), 2);
}

TEST(PartWalk, IdentityAndCountsOfQueryInterface) {
    ItemPtr<Folder> folder = Make<Folder>();
    IObject* identity = folder->Identity();
    ItemPtr<IClosable> closable = QueryPtr<IClosable>(identity);
    ASSERT_TRUE(closable);
    // folder holds the first reference and closable the second.
    EXPECT_EQ(folder->RefCount(), 2);
    // IObject asked through any interface is the one identity, with a reference.
    void* p = nullptr;
    ASSERT_EQ(closable->QueryInterface(IObject::kId, &p), S_OK);
    EXPECT_EQ(p, identity);
    EXPECT_EQ(folder->RefCount(), 3);
    // p is a bare pointer, so the reference it received must be given back by hand; the count
    // returns to 2.
    static_cast<IObject*>(p)->Release();
    // An id no part answers: E_NOINTERFACE, null out, count unchanged.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(closable->QueryInterface(IRowSource::kId, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(folder->RefCount(), 2);
    // The membership node and the link have identities of their own and never die by count.
    IChildNode* node = folder->Node();
    ASSERT_EQ(node->QueryInterface(IObject::kId, &p), S_OK);
    EXPECT_NE(p, identity);
    EXPECT_EQ(node->QueryInterface(IClosable::kId, &p), E_NOINTERFACE);
    // Releases the node more often than it was referenced. It still answers afterwards, so its
    // life does not depend on its own count.
    for (int i = 0; i < 3; ++i) node->Release();
    EXPECT_EQ(node->GetObject(), identity);
}

TEST(PartWalk, InterfaceIdsCompareAllSixteenBytes) {
    const InterfaceId all[] = {
        IObject::kId,          IChild::kId,
        ISibling::kId,         IChildNode::kId,
        IContainer::kId,       IContainerSort::kId,
        IClosable::kId,        IChildLookup::kId,
        IChildLink::kId,       IChildLinkRelay::kId,
        IChildLinkNotify::kId, IChildName::kId,
        IParentEvents::kId,    IRefreshSink::kId,
        IItemProperties::kId,  IEventSource::kId,
        IConnection::kId,      IEventSink::kId,
        IPropertySink::kId,    IItemPropertySink::kId,
        IMemberSink::kId,      IRowSource::kId,
        IRowObject::kId,       IItemPaint::kId,
        ICellPaint::kId,       IItemClick::kId,
        ICellClick::kId,       IItemMenu::kId,
        IItemCommand::kId,     ICellEditor::kId,
        IViewCommands::kId,    IViewCompare::kId,
        IWindowHost::kId,      IWindowHostProvider::kId,
        IPathLookup::kId,      IPersistSave::kId,
        IPersistLoad::kId,     IReadStream::kId,
        IWriteStream::kId,     IFileInfoSource::kId,
    };
    // Compares each pair once, which is 780 comparisons for the 40 ids. A new interface has to be
    // added to the list by hand to be covered.
    for (size_t i = 0; i < std::size(all); ++i) {
        for (size_t j = i + 1; j < std::size(all); ++j)
            EXPECT_FALSE(all[i] == all[j]) << i << " " << j;
    }
    InterfaceId a = IChild::kId;
    EXPECT_TRUE(a == IChild::kId);
    // Flips one bit in the very last byte, which a comparison that ended early would miss.
    a.data4[7] ^= 1;
    EXPECT_FALSE(a == IChild::kId);
    EXPECT_FALSE(IPropertySink::kId == IItemPropertySink::kId);
}
