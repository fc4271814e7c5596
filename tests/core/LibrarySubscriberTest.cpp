/*
 * Changes files in a real library and checks which of them a subscriber queues, with which
 * previous state, and when it hands them over. A property change on a file travels to the
 * subscriber, which queues the file; DrainQueue then passes each queued file to OnItemChanged,
 * where the test subclass records it. Renames of already announced files take a direct way around
 * the queue. The stop flag holds draining back, so tests set it before a change to inspect the
 * queue and lift it again before they drain.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/AppCore.h"
#include "core/LibrarySubscriber.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

// One recorded call. The item is a bare pointer for comparing identities and holds no reference,
// so the reference counts checked below are not disturbed. The old name is present only for a
// rename.
struct Change {
    IObject* item;
    uint32_t previous;
    std::optional<std::string> oldName;
};

class TestSubscriber : public CLibrarySubscriber {
  public:
    // Bit 4 of the flags is what counts as shared in these tests; changes of other bits, such as
    // 8, are ignored.
    TestSubscriber() { SetMask(4); }
    // Must happen in this class's destructor: once it has finished, a late notification could no
    // longer reach this OnItemChanged.
    ~TestSubscriber() override { Unsubscribe(); }
    void OnItemChanged(IObject* item, uint32_t previous, const std::string* oldName) override {
        // Copies the old name, because the string belongs to the caller and is only lent for the
        // call.
        changes.push_back({item, previous, oldName ? std::optional(*oldName) : std::nullopt});
        // Runs after the change is recorded, so a hook that unsubscribes or stops still leaves its
        // own item counted.
        if (hook) hook();
    }
    std::vector<Change> changes;
    std::function<void()> hook;
};

// A core whose library holds one folder of files.
struct Library : CoreWithLibrary {
    // A file with values stored before it joins (nobody hears of them).
    ItemPtr<Item> File(uint32_t size, uint32_t flags, uint32_t media, const char* name = "f") {
        ItemPtr<Item> f = Make<Item>();
        f->Put(PROP_SIZE_LO, size);
        f->Put(PROP_SIZE_HI, 0);
        f->Put(PROP_FLAGS, flags);
        f->Put(PROP_MEDIA_STATE, media);
        AddAttached(*folder, *f);
        // Set after the file has joined. Going from no name to a first one is not a rename, so a
        // subscriber that is already listening records nothing.
        f->SetText(PROP_NAME, name);
        return f;
    }
};

// Zero is a real queue value, meaning never announced, so absence needs a marker of its own.
constexpr uint32_t kNotQueued = 0xFFFFFFFF;

}  // namespace

// The queue value is what was last announced: 0 for a file never announced, otherwise its masked
// flags, with kSizeChanged added when the size changed first. Later changes keep that value, so
// unsharing and then resizing stays 4, while resizing and then unsharing stays 4 | S. A change
// that returns to the announced state removes the entry, as sharing and unsharing does. Only files
// of at least 10 bytes with media state 1 take part.
TEST(LibrarySubscriber, WhatTheQueueHoldsAfterEachChange) {
    struct Set {
        uint32_t id;
        uint32_t value;
    };
    struct Case {
        const char* what;
        uint32_t size, flags, media;
        std::vector<Set> sets;
        uint32_t queued;  // the item's queue value afterwards, or kNotQueued
    };
    constexpr uint32_t S = CLibrarySubscriber::kSizeChanged;
    const Case cases[] = {
        {"shared, ready, 9 bytes", 9, 0, 1, {{PROP_FLAGS, 4}}, kNotQueued},
        {"shared, ready, 10 bytes", 10, 0, 1, {{PROP_FLAGS, 4}}, 0},
        {"shared before ready", 100, 0, 0, {{PROP_FLAGS, 4}}, kNotQueued},
        {"shared, then ready", 100, 0, 0, {{PROP_FLAGS, 4}, {PROP_MEDIA_STATE, 1}}, 0},
        {"ready, then shared", 100, 4, 0, {{PROP_MEDIA_STATE, 1}}, 0},
        {"shared and unshared", 100, 0, 1, {{PROP_FLAGS, 4}, {PROP_FLAGS, 0}}, kNotQueued},
        {"unshared and shared", 100, 4, 1, {{PROP_FLAGS, 0}, {PROP_FLAGS, 4}}, kNotQueued},
        {"unshared", 100, 4, 1, {{PROP_FLAGS, 0}}, 4},
        {"flags outside the mask", 100, 0, 1, {{PROP_FLAGS, 8}}, kNotQueued},
        {"announced flags stay equal", 100, 4, 1, {{PROP_FLAGS, 12}}, kNotQueued},
        {"size of an announced file", 100, 4, 1, {{PROP_SIZE_LO, 200}}, 4 | S},
        {"size of a small file", 5, 4, 1, {{PROP_SIZE_LO, 6}}, kNotQueued},
        {"size of an unshared file", 100, 0, 1, {{PROP_SIZE_LO, 200}}, kNotQueued},
        {"size before ready", 100, 4, 0, {{PROP_SIZE_LO, 200}}, kNotQueued},
        {"high size word", 100, 4, 1, {{PROP_SIZE_HI, 1}}, 4 | S},
        {"size of a newly shared file", 100, 0, 1, {{PROP_FLAGS, 4}, {PROP_SIZE_LO, 200}}, 0},
        {"size, then unshared", 100, 4, 1, {{PROP_SIZE_LO, 200}, {PROP_FLAGS, 0}}, 4 | S},
        {"unshared, then size", 100, 4, 1, {{PROP_FLAGS, 0}, {PROP_SIZE_LO, 200}}, 4},
        {"size and size again", 100, 4, 1, {{PROP_SIZE_LO, 200}, {PROP_SIZE_LO, 300}}, 4 | S},
    };
    for (const Case& c : cases) {
        // The library is declared before the subscriber and so outlives it when the round ends.
        Library lib;
        TestSubscriber sub;
        sub.Subscribe();
        ASSERT_TRUE(sub.IsSubscribed());
        // The library is still empty when the subscription starts, so nothing is queued yet. Stop
        // comes before the file joins so that its changes stay in the queue to be read.
        sub.SetStop(true);
        ItemPtr<Item> file = lib.File(c.size, c.flags, c.media);
        for (const Set& s : c.sets) file->SetValue(s.id, s.value);
        // A failed lookup leaves the value alone, so the marker survives when the file is not
        // queued.
        uint32_t value = kNotQueued;
        sub.QueuedValue(file->Identity(), &value);
        EXPECT_EQ(value, c.queued) << c.what;
        EXPECT_TRUE(sub.changes.empty()) << c.what;
        // Nothing queued means nothing handed over when draining.
        sub.SetStop(false);
        // 0 means the drain ran to its end, also when there was nothing to do.
        EXPECT_EQ(sub.DrainQueue(), 0);
        EXPECT_EQ(sub.changes.size(), c.queued == kNotQueued ? 0u : 1u) << c.what;
        sub.Unsubscribe();
    }
}

// Subscribing scans the files already there. Only a and b qualify: c is not shared, d has 9 bytes
// and e is not ready. The flags 12 of b contain bit 4, which is enough.
TEST(LibrarySubscriber, InitialPassQueuesEverySharedFile) {
    Library lib;
    ItemPtr<Item> a = lib.File(100, 4, 1, "a");
    ItemPtr<Item> b = lib.File(100, 12, 1, "b");
    ItemPtr<Item> unshared = lib.File(100, 0, 1, "c");
    ItemPtr<Item> small = lib.File(9, 4, 1, "d");
    ItemPtr<Item> unready = lib.File(100, 4, 0, "e");
    TestSubscriber sub;
    // Set before Subscribe, which would otherwise drain the first pass right away, as the second
    // subscriber shows.
    sub.SetStop(true);
    sub.Subscribe();
    EXPECT_EQ(sub.QueuedCount(), 2u);
    // Starts at 9 so that the 0 below must have been written by the lookup.
    uint32_t v = 9;
    EXPECT_TRUE(sub.QueuedValue(a->Identity(), &v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(sub.QueuedValue(b->Identity(), &v));
    // Without stop the queue drains at once.
    TestSubscriber eager;
    eager.Subscribe();
    EXPECT_EQ(eager.changes.size(), 2u);
    EXPECT_EQ(eager.QueuedCount(), 0u);
}

TEST(LibrarySubscriber, StoppedChangesAccumulateAndDrainOnceEach) {
    Library lib;
    ItemPtr<Item> a = lib.File(100, 0, 1, "a");
    ItemPtr<Item> b = lib.File(100, 4, 1, "b");
    TestSubscriber sub;
    // The first pass announces b and drains at once, which is why its later size change carries
    // the 4. File a is not shared yet and stays unannounced.
    sub.Subscribe();
    sub.changes.clear();
    sub.SetStop(true);
    a->SetValue(PROP_FLAGS, 4);     // queued 0
    a->SetValue(PROP_SIZE_LO, 50);  // queued with 0: stays 0
    b->SetValue(PROP_SIZE_LO, 70);  // queued 4 | size changed
    b->SetValue(PROP_SIZE_LO, 80);
    EXPECT_EQ(sub.DrainQueue(), 1);  // stopped
    EXPECT_TRUE(sub.changes.empty());
    sub.SetStop(false);
    EXPECT_EQ(sub.DrainQueue(), 0);
    ASSERT_EQ(sub.changes.size(), 2u);
    // Matches the items by identity, so the test does not depend on the order in which the queue
    // is drained.
    for (const Change& c : sub.changes) {
        EXPECT_FALSE(c.oldName);
        if (c.item == a->Identity()) {
            EXPECT_EQ(c.previous, 0u);
        } else {
            EXPECT_EQ(c.item, b->Identity());
            EXPECT_EQ(c.previous, 4u | CLibrarySubscriber::kSizeChanged);
        }
    }
    EXPECT_EQ(a->RefCount(), 2);  // the queue gave its references back
    EXPECT_EQ(b->RefCount(), 2);
}

TEST(LibrarySubscriber, RenamesArriveAtOnce) {
    Library lib;
    ItemPtr<Item> a = lib.File(100, 4, 1, "a.mp3");
    ItemPtr<Item> fresh = lib.File(100, 0, 1, "b.mp3");
    ItemPtr<Item> unshared = lib.File(100, 0, 1, "c.mp3");
    TestSubscriber sub;
    sub.Subscribe();
    sub.changes.clear();
    // Stop holds back the queue but not renames: the next one is recorded although draining is
    // off.
    sub.SetStop(true);
    a->SetText(PROP_NAME, "a2.mp3");
    ASSERT_EQ(sub.changes.size(), 1u);
    EXPECT_EQ(sub.changes[0].item, a->Identity());
    EXPECT_EQ(sub.changes[0].previous, 4u);
    EXPECT_EQ(sub.changes[0].oldName, "a.mp3");
    // A file queued after an unshared-to-shared change was never announced: its rename
    // waits for the drain. An unshared file's rename is nobody's business.
    fresh->SetValue(PROP_FLAGS, 4);
    fresh->SetText(PROP_NAME, "b2.mp3");
    unshared->SetText(PROP_NAME, "c2.mp3");
    EXPECT_EQ(sub.changes.size(), 1u);
    // A queued file with a known state is handed over with the rename, leaving the queue.
    a->SetValue(PROP_FLAGS, 0);  // queued with 4
    a->SetText(PROP_NAME, "a3.mp3");
    ASSERT_EQ(sub.changes.size(), 2u);
    EXPECT_EQ(sub.changes[1].previous, 4u);
    EXPECT_EQ(sub.changes[1].oldName, "a2.mp3");
    uint32_t v;
    // The rename already delivered the pending change, so a later drain must not report it a
    // second time.
    EXPECT_FALSE(sub.QueuedValue(a->Identity(), &v));
    // Empty names on either side are no renames.
    ItemPtr<Item> nameless = lib.File(100, 4, 1, "");
    nameless->SetText(PROP_NAME, "x");
    EXPECT_EQ(sub.changes.size(), 2u);
}

TEST(LibrarySubscriber, UnsubscribeInsideADrainEndsIt) {
    Library lib;
    std::vector<ItemPtr<Item>> files;
    for (int i = 0; i < 5; ++i) files.push_back(lib.File(100, 4, 1));
    TestSubscriber sub;
    sub.SetStop(true);
    sub.Subscribe();
    ASSERT_EQ(sub.QueuedCount(), 5u);
    // Unsubscribes from within the first callback. The drain has to notice this on return, hand
    // over nothing more and give up the references of the four files still queued.
    sub.hook = [&] { sub.Unsubscribe(); };
    sub.SetStop(false);
    sub.DrainQueue();
    EXPECT_EQ(sub.changes.size(), 1u);
    EXPECT_EQ(sub.QueuedCount(), 0u);
    EXPECT_FALSE(sub.IsSubscribed());
    for (auto& f : files) EXPECT_EQ(f->RefCount(), 2);  // caller and folder only
    // Setting stop inside a call also ends the drain after that item.
    TestSubscriber other;
    other.SetStop(true);
    other.Subscribe();
    other.hook = [&] { other.SetStop(true); };
    other.SetStop(false);
    // Stopping differs from unsubscribing: the drain reports 1 for cut short, and the four
    // remaining files stay queued for later.
    EXPECT_EQ(other.DrainQueue(), 1);
    EXPECT_EQ(other.changes.size(), 1u);
    EXPECT_EQ(other.QueuedCount(), 4u);
}

TEST(LibrarySubscriber, WithoutALibraryOrAfterItWentAway) {
    {
        ItemPtr<IObject> core = CreateAppCore("/data/");
        TestSubscriber sub;
        sub.Subscribe();
        // A core without a library is no error; the subscriber simply stays unsubscribed and can
        // try again later, as the one below does.
        EXPECT_FALSE(sub.IsSubscribed());
        QueryPtr<IClosable>(core.Get())->Close();
    }
    TestSubscriber sub;
    sub.Subscribe();  // no core at all
    EXPECT_FALSE(sub.IsSubscribed());
    // Held by pointer so that the test decides when the core goes, while the subscriber is still
    // alive.
    auto lib = std::make_unique<Library>();
    ItemPtr<Item> a = lib->File(100, 0, 1);
    sub.Subscribe();
    ASSERT_TRUE(sub.IsSubscribed());
    sub.SetStop(true);
    a->SetValue(PROP_FLAGS, 4);
    // A queued file keeps its folder, and so the library, alive.
    lib->folder.Reset();
    lib->library = nullptr;
    QueryPtr<IClosable>(lib->core.Get())->Close();
    EXPECT_TRUE(sub.IsSubscribed());
    // Once the last file goes, the library goes, and its subscription ends from its side.
    sub.SetStop(false);
    // Handing the file over gives back the queue's reference, which leaves a as the last holder.
    sub.DrainQueue();
    a.Reset();
    EXPECT_FALSE(sub.IsSubscribed());
    // Unsubscribing after the library has already ended the subscription is allowed.
    sub.Unsubscribe();
    lib.reset();
}
