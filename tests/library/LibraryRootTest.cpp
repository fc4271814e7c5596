// The library root against small stand-in members: its counters and status line, the tick and
// its refresh broadcast, adding shared folders, the lookup by local path, its subscriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "core/TickRegistry.h"
#include "library/Library.h"
#include "platform/Clock.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

using Root = CLibraryComponentShell<CLibrary>;

// Reads a value that is expected to exist: a negative result fails the test and prints the id in
// hex. The 0xDEAD start keeps a read that wrote nothing from passing as 0. The object must offer
// IItemProperties, since the queried pointer is used unchecked.
uint32_t Value(IObject* o, uint32_t id) {
    uint32_t v = 0xDEAD;
    EXPECT_GE(QueryPtr<IItemProperties>(o)->GetValue(id, &v), 0) << std::hex << id;
    return v;
}

std::string Text(IObject* o, uint32_t id) {
    std::string t;
    if (QueryPtr<IItemProperties>(o)->GetText(id, &t) < 0) return "<none>";
    return t;
}

// A core stand-in holding a registered root; stand-in members are added by name.
struct Library {
    // Declared first, so it exists before the root is built and is destroyed after the root's last
    // reference here is gone. Tests move time by advancing it.
    platform::ManualClock clock;
    EventLog log;
    ItemPtr<Folder> core = Make<Folder>("core");
    // The plain pointer gives access to the concrete class, while hold, initialized from it on the
    // next line, keeps the root alive. The two must stay in this order.
    Root* root = new Root();
    ItemPtr<IObject> hold = ItemPtr<IObject>::Share(root->Identity());

    Library() { EXPECT_TRUE(root->RegisterWithCore(static_cast<IContainer*>(core.Get()))); }
    // Closing the core detaches the root, and with it the members, before hold and core give up
    // their references.
    ~Library() { core->Close(); }

    // A member that reads as a folder of the given kind, with a local path.
    ItemPtr<Folder> AddFolder(const std::string& name, uint32_t order = kOrderFolder,
                              const std::string& path = {}) {
        ItemPtr<Folder> f = Make<Folder>(name, &log);
        // The order is in place before the attach, so the root can tell an active folder from a
        // pending one as soon as it joins. Name and path follow as changes on an attached member.
        f->Put(PROP_ORDER, order);
        AddAttached(*root, *f);
        f->SetText(PROP_NAME, name);
        // Without a path PROP_PATH is not set at all, which is how the path lookup test gets a
        // folder that has none.
        if (!path.empty()) f->SetText(PROP_PATH, path);
        return f;
    }
    IObject* Id() { return root->Identity(); }
};

// Members of the root in list order whose names do not belong to filetypes.
std::vector<std::string> FolderNames(CLibrary& root) {
    std::vector<std::string> names;
    for (CChildLink* l = root.FirstLink(); l; l = root.NextLink(l)) {
        std::string name;
        if (l->GetName(&name) < 0) name = "<unnamed>";
        // Skips names of two or more characters that start with the byte 4, such as "\x04\x02Test
        // (.tst)". The size is checked first, so an empty name is kept without looking at its
        // first character.
        if (name.size() < 2 || name[0] != '\x04') names.push_back(name);
    }
    return names;
}

// Returns null when no member has the name. The pointer is passed on as the link gives it, and the
// tests use it without releasing it.
IObject* FolderLink(CLibrary& root, const std::string& name) {
    CChildLink* link = root.FindLink(name);
    return link ? link->GetObject() : nullptr;
}

// Builds the text an add request carries: four bytes of flags in the machine's own byte order,
// then name, path and records, each closed by a zero byte. FolderRequest(1, "Music", "/m") is 4 +
// 6 + 3 + 1 = 14 bytes long.
std::string FolderRequest(uint32_t flags, const std::string& name, const std::string& path,
                          const std::string& records = {}) {
    std::string r(reinterpret_cast<const char*>(&flags), 4);
    // The zero bytes are appended as characters; a "\0" string literal would count as empty and
    // add nothing.
    r += name + '\0' + path + '\0' + records + '\0';
    return r;
}

}  // namespace

TEST(LibraryRoot, RegistersAsLibraryAndAttaches) {
    Library lib;
    ItemPtr<IObject> found;
    ASSERT_EQ(lib.core->FindChild("Library", found.Out()), S_OK);
    EXPECT_EQ(found.Get(), lib.Id());
    EXPECT_EQ(Value(lib.Id(), PROP_ATTACHED), 1u);
    EXPECT_EQ(Text(lib.Id(), PROP_NAME), "Library");
    for (auto id : {IPathLookup::kId, IEventSource::kId, IContainer::kId, IChildLookup::kId}) {
        void* p = nullptr;
        EXPECT_EQ(lib.root->QueryInterface(id, &p), S_OK);
        // A successful query hands out a reference that has to be given back. Going from void*
        // straight to IObject* relies on each of these interfaces starting with IObject.
        static_cast<IObject*>(p)->Release();
    }
    // Closing the core detaches the root, which detaches every member.
    ItemPtr<Folder> music = lib.AddFolder("Music");
    lib.core->Close();
    // The fixture's hold and the music pointer keep both objects alive after the close, so their
    // attached state can still be read.
    EXPECT_EQ(Value(lib.Id(), PROP_ATTACHED), 0u);
    EXPECT_EQ(Value(music->Identity(), PROP_ATTACHED), 0u);
}

TEST(LibraryRoot, StatusLineGroupsDigitsAndNamesWhatIsLeftToScan) {
    struct Case {
        uint32_t files;
        uint64_t bytes;
        // The scan counters are added in pairs: 2 queued and 1 active make 3 folders left, and
        // only when that pair is 0 do 4 + 6 = 10 files show instead.
        uint32_t queued, active, infoQueued, infoActive;
        const char* line;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, " 0 files   0 bytes       0 files shared   0 bytes shared   "},
        {999, 1000, 0, 0, 0, 0,
         " 999 files   1,000 bytes       0 files shared   0 bytes shared   "},
        {1000000, 12345678901234ull, 0, 0, 0, 0,
         " 1,000,000 files   12,345,678,901,234 bytes       0 files shared   0 bytes shared   "},
        // Folders left win over files left.
        {1, 2, 2, 1, 4, 6,
         " 1 files   2 bytes       0 files shared   0 bytes shared       3 folders left to "
         "scan...   "},
        {1, 2, 0, 0, 4, 6,
         " 1 files   2 bytes       0 files shared   0 bytes shared       10 files left to "
         "scan...   "},
        {1, 2, 0, 0, 0, 1234,
         " 1 files   2 bytes       0 files shared   0 bytes shared       1,234 files left to "
         "scan...   "},
    };
    for (const Case& c : cases) {
        // A new library per row, so no total or counter carries over from the row before.
        Library lib;
        lib.root->SetValue(PROP_SUM_FILES, c.files);
        // The byte total is kept as two 32-bit halves. 12,345,678,901,234 is stored as high 2874
        // and low 1,942,892,530, and the line must join them again before grouping digits.
        lib.root->SetValue(PROP_SUM_BYTES_LO, static_cast<uint32_t>(c.bytes));
        lib.root->SetValue(PROP_SUM_BYTES_HI, static_cast<uint32_t>(c.bytes >> 32));
        lib.root->SetValue(PROP_SUM_SCAN_QUEUED, c.queued);
        lib.root->SetValue(PROP_SUM_SCAN_ACTIVE, c.active);
        lib.root->SetValue(PROP_INFO_QUEUED, c.infoQueued);
        lib.root->SetValue(PROP_INFO_ACTIVE, c.infoActive);
        EXPECT_EQ(Text(lib.Id(), PROP_STATUS_TEXT), c.line);
    }
}

TEST(LibraryRoot, CountsOnlyActiveFoldersAndClampsAtZero) {
    Library lib;
    EXPECT_EQ(Value(lib.Id(), PROP_LIB_COUNT), 0u);
    ItemPtr<Folder> pending = lib.AddFolder("Pending", kOrderPending);
    EXPECT_EQ(Value(lib.Id(), PROP_LIB_COUNT), 0u);
    ItemPtr<Folder> music = lib.AddFolder("Music");
    EXPECT_EQ(Value(lib.Id(), PROP_LIB_COUNT), 1u);

    // One change to a member, followed by the totals the root must show after it.
    struct Step {
        Folder* member;
        uint32_t id;
        uint32_t value;
        uint32_t files;
        uint64_t bytes;
        uint32_t queued;
    };
    Folder* m = music.Get();
    Folder* p = pending.Get();
    // The rows build on one another and must keep their order. With 5000 in the low half, a high
    // half of 1 adds 2^32 and gives 0x100001388; low 7000 then gives 0x100001B58, and clearing the
    // high half leaves 7000.
    const Step steps[] = {
        {m, PROP_SUM_FILES, 3, 3, 0, 0},
        {m, PROP_SUM_BYTES_LO, 5000, 3, 5000, 0},
        {m, PROP_SUM_BYTES_HI, 1, 3, 0x100001388ull, 0},
        {m, PROP_SUM_BYTES_LO, 7000, 3, 0x100001B58ull, 0},
        {m, PROP_SUM_SCAN_QUEUED, 2, 3, 0x100001B58ull, 2},
        // A pending folder counts for nothing.
        {p, PROP_SUM_FILES, 50, 3, 0x100001B58ull, 2},
        {p, PROP_SUM_SCAN_QUEUED, 9, 3, 0x100001B58ull, 2},
        {m, PROP_SUM_FILES, 1, 1, 0x100001B58ull, 2},
        {m, PROP_SUM_BYTES_HI, 0, 1, 7000, 2},
    };
    for (const Step& s : steps) {
        s.member->SetValue(s.id, s.value);
        EXPECT_EQ(Value(lib.Id(), PROP_SUM_FILES), s.files) << std::hex << s.id;
        EXPECT_EQ(lib.root->Value64(PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI), s.bytes);
        EXPECT_EQ(Value(lib.Id(), PROP_SUM_SCAN_QUEUED), s.queued);
    }
    // The pending folder becomes active: its present totals join.
    pending->SetValue(PROP_ORDER, kOrderFolder);
    EXPECT_EQ(Value(lib.Id(), PROP_SUM_FILES), 51u);
    EXPECT_EQ(Value(lib.Id(), PROP_SUM_SCAN_QUEUED), 11u);
    // A decrease larger than what the root holds leaves 0.
    lib.root->SetValue(PROP_SUM_FILES, 2);
    music->SetValue(PROP_SUM_FILES, 0);
    pending->SetValue(PROP_SUM_FILES, 0);
    EXPECT_EQ(Value(lib.Id(), PROP_SUM_FILES), 0u);
    lib.root->SetValue(PROP_SUM_BYTES_HI, 0);
    // Here root and member agree, so the result is exact: 7000 - 7000 = 0.
    music->SetValue(PROP_SUM_BYTES_LO, 0);
    EXPECT_EQ(lib.root->Value64(PROP_SUM_BYTES_LO, PROP_SUM_BYTES_HI), 0u);
}

TEST(LibraryRoot, SharedStatisticsFollowFilesBelowAndRepaintTheStatusLine) {
    Library lib;
    ItemPtr<Folder> music = lib.AddFolder("Music");
    ItemPtr<Item> file = Make<Item>("file");
    // Size and media state are filled in before the attach, so the file joins as an unshared one
    // whose media information is still unread.
    file->Put(PROP_SIZE_LO, 5000);
    file->Put(PROP_MEDIA_STATE, 0);
    AddAttached(*music, *file);
    ItemPtr<RecordingSink> watcher = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(lib.Id(), watcher->Identity());
    // Counts the change notices for the status line. They carry "." as the new text and not the
    // line itself, which a watcher has to read through GetText.
    auto repaints = [&] {
        size_t n = 0;
        for (const SinkEvent& e : watcher->events)
            n += e.kind == "text" && e.id == PROP_STATUS_TEXT && e.newText == ".";
        return n;
    };

    file->SetValue(PROP_FLAGS, kFlagShared);  // media information not read yet
    EXPECT_EQ(lib.root->SharedFiles(), 0u);
    EXPECT_EQ(repaints(), 1u);
    // The second condition is now met as well: the file is shared and its state is no longer 0, so
    // it counts with its 5000 bytes.
    file->SetValue(PROP_MEDIA_STATE, 1);
    EXPECT_EQ(lib.root->SharedFiles(), 1u);
    EXPECT_EQ(lib.root->SharedBytes(), 5000u);
    EXPECT_EQ(repaints(), 2u);
    EXPECT_NE(Text(lib.Id(), PROP_STATUS_TEXT).find(" 1 files shared   5,000 bytes shared"),
              std::string::npos);
    // Grown after sharing, then unshared: the count drops, the bytes stop at 0.
    file->Put(PROP_SIZE_LO, 9000);
    file->SetValue(PROP_FLAGS, 0);
    EXPECT_EQ(lib.root->SharedFiles(), 0u);
    EXPECT_EQ(lib.root->SharedBytes(), 0u);
    // A flags change that keeps the shared bit changes nothing.
    file->SetValue(PROP_FLAGS, kFlagIncluded);
    EXPECT_EQ(repaints(), 3u);
    // A scan counter changing repaints; the sums alone do not.
    lib.root->SetValue(PROP_SUM_FILES, 4);
    EXPECT_EQ(repaints(), 3u);
    lib.root->SetValue(PROP_INFO_ACTIVE, 1);
    EXPECT_EQ(repaints(), 4u);
    c->Disconnect();
}

TEST(LibraryRoot, RefreshIsBroadcastToEveryMemberOnEachRequest) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    // A disabled folder is included to show that the broadcast does not depend on a member's order
    // value.
    ItemPtr<Folder> b = lib.AddFolder("B", kOrderDisabled);
    lib.log.clear();
    EXPECT_EQ(lib.root->SetValue(PROP_REFRESH, 1), S_OK);
    EXPECT_EQ(lib.root->SetValue(PROP_REFRESH, 1), S_OK);  // nothing kept: a change again
    // The old value reads 0 both times because the root stores nothing for this id. That keeps the
    // second request from being dropped as equal.
    const std::string refresh = "parent value " + std::to_string(PROP_REFRESH) + " 0->1";
    EXPECT_EQ(lib.log, (EventLog{"A " + refresh, "B " + refresh, "A " + refresh, "B " + refresh}));
    uint32_t v = 0;
    EXPECT_EQ(lib.root->GetValue(PROP_REFRESH, &v), E_NOTIMPL);
}

TEST(LibraryRoot, TickRefreshesWhenDueAndNothingIsScanned) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    const std::string refresh = "A parent value " + std::to_string(PROP_REFRESH) + " 0->1";
    // Counts the whole log, which is not cleared in between, so the expected numbers grow from
    // step to step.
    auto refreshes = [&] {
        size_t n = 0;
        for (const std::string& e : lib.log) n += e == refresh;
        return n;
    };
    lib.root->OnTick();  // the first tick refreshes at once
    EXPECT_EQ(refreshes(), 1u);
    // Lands exactly on the limit, which is not enough: the wait must be longer than
    // kRefreshAfterMs, so the single millisecond added later makes the refresh due.
    lib.clock.Advance(CLibrary::kRefreshAfterMs);
    lib.root->OnTick();  // not more than 480 s yet
    EXPECT_EQ(refreshes(), 1u);
    lib.clock.Advance(1);
    a->SetValue(PROP_SUM_SCAN_ACTIVE, 1);  // a scan runs: no refresh
    lib.root->OnTick();
    EXPECT_EQ(refreshes(), 1u);
    a->SetValue(PROP_SUM_SCAN_ACTIVE, 0);
    a->SetValue(PROP_INFO_QUEUED, 1);  // media information waits: no refresh either
    lib.root->OnTick();
    EXPECT_EQ(refreshes(), 1u);
    a->SetValue(PROP_INFO_QUEUED, 0);
    // The clock has not moved since the two blocked ticks. The refresh comes now because a tick
    // that is held back leaves the due time as it was.
    lib.root->OnTick();
    EXPECT_EQ(refreshes(), 2u);
    // A detached root does nothing at its tick.
    lib.clock.Advance(CLibrary::kRefreshAfterMs + 1);
    // The refresh is overdue and no scan is running, so the detach alone must hold it back.
    lib.core->Close();
    lib.root->OnTick();
    EXPECT_EQ(refreshes(), 2u);
}

TEST(LibraryRoot, AddsSharedFoldersUnderUniqueNames) {
    Library lib;
    // The same name three times gives Music, Music(1) and Music(2): the first free number is
    // taken, starting at 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lib.root->SetText(PROP_ADD_SHARED_FOLDER, FolderRequest(1, "Music", "/m")), S_OK);
    // The second property id takes the same request format. "Music(1)x" is a name of its own and
    // gets no number.
    EXPECT_EQ(lib.root->SetText(PROP_ADD_SHARED_FOLDER_2, FolderRequest(0, "Music(1)x", "/n")),
              S_OK);
    EXPECT_EQ(FolderNames(*lib.root),
              (std::vector<std::string>{"Music", "Music(1)", "Music(2)", "Music(1)x"}));
    EXPECT_EQ(Text(FolderLink(*lib.root, "Music(2)"), PROP_PATH), "/m");

    // Too short: refused, nothing added.
    EXPECT_EQ(lib.root->SetText(PROP_ADD_SHARED_FOLDER, std::string("\1\0\0\0A\0", 6)), E_FAIL);
    // Unterminated texts end with the request.
    EXPECT_EQ(lib.root->SetText(PROP_ADD_SHARED_FOLDER, std::string("\0\0\0\0Tail\0/t", 11)), S_OK);
    EXPECT_EQ(lib.root->SetText(PROP_ADD_SHARED_FOLDER, std::string("\0\0\0\0Endless", 11)), S_OK);
    EXPECT_EQ(FolderNames(*lib.root), (std::vector<std::string>{"Music", "Music(1)", "Music(2)",
                                                                "Music(1)x", "Tail", "Endless"}));
    EXPECT_EQ(Text(FolderLink(*lib.root, "Tail"), PROP_PATH), "/t");
    EXPECT_EQ(Text(FolderLink(*lib.root, "Endless"), PROP_PATH), "");
}

TEST(LibraryRoot, TheThousandthFolderOfOneNameTakesTheLastCandidate) {
    Library lib;
    std::vector<ItemPtr<Item>> taken;
    // Takes N and N(1) to N(999), which is 1000 names and leaves no candidate free.
    for (int i = 0; i <= 999; ++i) {
        ItemPtr<Item> m = Make<Item>();
        AddAttached(*lib.root, *m);
        m->SetText(PROP_NAME, i == 0 ? std::string("N") : "N(" + std::to_string(i) + ")");
        taken.push_back(m);
    }
    lib.root->SetText(PROP_ADD_SHARED_FOLDER, FolderRequest(0, "N", "/n"));
    const std::vector<std::string> names = FolderNames(*lib.root);
    ASSERT_EQ(names.size(), 1001u);
    // The search ends at N(999) even though it is taken, so the new folder, last in the list,
    // shares that name with an existing member. The count of 1001 shows it was added all the same.
    EXPECT_EQ(names.back(), "N(999)");
}

TEST(LibraryRoot, FindsObjectsByLocalPath) {
    Library lib;
    ItemPtr<Folder> music = lib.AddFolder("Music", kOrderFolder, "/home/u/Music");
    // "/home/u/Music" is also the beginning of this path, so the lookup has to match whole path
    // components and not just leading characters.
    ItemPtr<Folder> musical = lib.AddFolder("Musical", kOrderFolder, "/home/u/Musical");
    ItemPtr<Folder> gone = lib.AddFolder("Gone", kOrderFolder, "/home/u/Gone");
    ItemPtr<Folder> nopath = lib.AddFolder("NoPath");
    ItemPtr<Item> song = Make<Item>("song");
    AddAttached(*music, *song);
    // The song gets a name but no path of its own; it is found by its folder's path followed by
    // this name.
    song->SetText(PROP_NAME, "a.mp3");
    ItemPtr<Item> other = Make<Item>("other");
    AddAttached(*musical, *other);
    other->SetText(PROP_NAME, "a.mp3");
    // The folder keeps its path and stays alive through gone, but as it is no longer a member the
    // lookup must miss it.
    gone->Link()->Detach();

    struct Case {
        const char* path;
        IObject* found;
    } cases[] = {
        {"/home/u/Music", music->Identity()},
        {"/home/u/Music/a.mp3", song->Identity()},
        {"/home/u/Musical", musical->Identity()},
        {"/home/u/Musical/a.mp3", other->Identity()},
        {"/home/u/Music/b.mp3", nullptr},
        {"/home/u/Musicx", nullptr},
        {"/home/u/music", nullptr},
        {"/home/u/Music/A.MP3", nullptr},
        {"/home/u/Gone", nullptr},
        {"/home/u", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Starts with a known object, so a failed lookup that wrote anything, even null, would be
        // noticed.
        IObject* out = lib.Id();  // untouched on failure
        const ItemResult r = lib.root->FindByPath(c.path, &out);
        if (!c.found) {
            EXPECT_EQ(r, E_FAIL) << c.path;
            EXPECT_EQ(out, lib.Id()) << c.path;
            // Must skip the Release below: after a failure out still points to the root, and no
            // reference was taken for it.
            continue;
        }
        ASSERT_EQ(r, S_OK) << c.path;
        EXPECT_EQ(out, c.found) << c.path;
        // A found object comes back with a reference that belongs to the caller.
        out->Release();
    }
}

TEST(LibraryRoot, AFiletypeChangeIsBroadcastAsTheFiletypeList) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    ItemPtr<Item> filetype = Make<Item>();
    AddAttached(*lib.root, *filetype);
    filetype->Put(COL_SHARE_VALUE, 13);
    filetype->SetText(PROP_NAME, std::string("\x04\x02Test (.tst)"));
    ItemPtr<RecordingSink> watcher = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = Subscribe(lib.Id(), watcher->Identity());
    lib.log.clear();
    // A filetype's change carries its old and new names down to every folder.
    filetype->SetText(PROP_FILETYPE_CHANGED, "x");
    EXPECT_EQ(lib.log, (EventLog{"A parent text " + std::to_string(PROP_FILETYPE_LIST) + " ->x"}));
    EXPECT_EQ(watcher->Count("text", PROP_FILETYPE_LIST), 1u);
    std::string list;
    // Reading the property gives the list with the filetype's name in it, not the "x" that the
    // notice carried.
    ASSERT_EQ(lib.root->GetText(PROP_FILETYPE_LIST, &list), S_OK);
    EXPECT_NE(list.find("Test (.tst)"), std::string::npos);
    c->Disconnect();
}

TEST(LibraryRoot, SubscribersChooseTheKindInRootOrderAndReplayAlone) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    ItemPtr<Item> file = Make<Item>("file");
    file->Put(PROP_SIZE_LO, 10);
    AddAttached(*a, *file);

    // A sink of every kind subscribes as a property sink, one without that kind as a
    // subtree sink, one with members only as a member sink.
    ItemPtr<RecordingSink> all = Make<RecordingSink>(RecordingSinkBase::kAll);
    ItemPtr<RecordingSink> subtree =
        Make<RecordingSink>(RecordingSinkBase::kSubtree | RecordingSinkBase::kMembers);
    ItemPtr<RecordingSink> members = Make<RecordingSink>(RecordingSinkBase::kMembers);
    ItemPtr<IConnection> c1 = Subscribe(lib.Id(), all->Identity(), 1);
    // As a property sink it is told only the root's own attached state, although its mask would
    // also accept members and the subtree.
    EXPECT_EQ(all->events.size(), 1u);
    EXPECT_EQ(all->Count("value", PROP_ATTACHED), 1u);
    ItemPtr<IConnection> c2 = Subscribe(lib.Id(), subtree->Identity(), 1);
    // The replay of everything below: the file's values and the folder's, to this one alone.
    EXPECT_EQ(subtree->Count("item value", PROP_SIZE_LO), 1u);
    EXPECT_GE(subtree->Count("item value", PROP_ATTACHED), 2u);
    EXPECT_EQ(all->events.size(), 1u);
    ItemPtr<RecordingSink> late =
        Make<RecordingSink>(RecordingSinkBase::kSubtree | RecordingSinkBase::kMembers);
    ItemPtr<IConnection> c3 = Subscribe(lib.Id(), late->Identity(), 1);
    EXPECT_EQ(subtree->Count("item value", PROP_SIZE_LO), 1u);  // not replayed to again
    ItemPtr<IConnection> c4 = Subscribe(lib.Id(), members->Identity(), 1);
    // The member replay sends one event per direct member of the root; the file inside A is not
    // among them.
    EXPECT_EQ(members->Count("attached"), lib.root->MemberCount());
    for (auto* c : {&c1, &c2, &c3, &c4}) (*c)->Disconnect();
}

TEST(LibraryRoot, WatchersOfTheRootHearOfAChangeBeforeTheCore) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    EventLog order;
    ItemPtr<RecordingSink> rootWatcher =
        Make<RecordingSink>(RecordingSinkBase::kSubtree, "root", &order);
    ItemPtr<RecordingSink> coreWatcher =
        Make<RecordingSink>(RecordingSinkBase::kSubtree, "core", &order);
    ItemPtr<IConnection> c1 = Subscribe(lib.Id(), rootWatcher->Identity());
    ItemPtr<IConnection> c2 = Subscribe(lib.core->Identity(), coreWatcher->Identity());
    ItemPtr<Item> file = Make<Item>();
    AddAttached(*a, *file);
    order.clear();
    // The change starts two levels below the root and passes through A. The root serves its own
    // subtree watchers before the core's watcher hears of it.
    file->SetValue(PROP_SCAN_MARK, 7);
    EXPECT_EQ(order, (EventLog{"root item value", "core item value"}));
    for (auto* c : {&c1, &c2}) (*c)->Disconnect();
}

TEST(LibraryRoot, ANameThatCleansToNothingAddsNoFolder) {
    Library lib;
    const size_t members = lib.root->MemberCount();
    // The request is answered with S_OK although no folder is made, so only the member count shows
    // the difference.
    EXPECT_EQ(lib.root->SetText(PROP_ADD_SHARED_FOLDER, FolderRequest(1, "", "/x")), S_OK);
    EXPECT_EQ(lib.root->MemberCount(), members);
    // The literal stands for a\b; the backslash is replaced by an underscore, giving a_b.
    EXPECT_EQ(lib.root->SetText(PROP_ADD_SHARED_FOLDER, FolderRequest(1, "a\\b", "/x")), S_OK);
    EXPECT_EQ(FolderNames(*lib.root), (std::vector<std::string>{"a_b"}));
    uint32_t none = 0;
    EXPECT_EQ(lib.root->GetValue(PROP_ADD_SHARED_FOLDER, &none), E_NOTIMPL);
}

TEST(LibraryRoot, ABroadcastGoesOnWhenMembersLeaveInsideIt) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    ItemPtr<Folder> b = lib.AddFolder("B");
    ItemPtr<Folder> c = lib.AddFolder("C");
    ItemPtr<Folder> d = lib.AddFolder("D");
    // A takes B out and lets it go; C detaches itself.
    a->hook = [&](const std::string& what) {
        // Reacts only to texts that begin with "parent value", and only while b is still set,
        // since the hook may run again after B is gone.
        if (what.rfind("parent value", 0) != 0 || !b) return;
        // Detach comes first because it needs b; the reset then drops the last reference, and B is
        // destroyed in the middle of the broadcast.
        b->Link()->Detach();
        b.Reset();
    };
    c->hook = [&](const std::string& what) {
        if (what.rfind("parent value", 0) == 0) c->Link()->Detach();
    };
    lib.log.clear();
    lib.root->SetValue(PROP_REFRESH, 1);
    const std::string refresh = " parent value " + std::to_string(PROP_REFRESH) + " 0->1";
    // B was next in line but gets no refresh, C finishes the call in which it leaves, and D is
    // still reached after both.
    EXPECT_EQ(lib.log, (EventLog{"A" + refresh, "B detached", "B destroyed", "C" + refresh,
                                 "C detached", "D" + refresh}));
}

TEST(LibraryRoot, AWatcherThatLeavesInsideAFanOutIsNotCalledAgain) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    ItemPtr<RecordingSink> leaving = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<RecordingSink> staying = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<IConnection> c1 = Subscribe(lib.Id(), leaving->Identity());
    ItemPtr<IConnection> c2 = Subscribe(lib.Id(), staying->Identity());
    leaving->hook = [&](const SinkEvent&) {
        if (c1) c1->Disconnect();
    };
    // The root's total changes too, yet a subtree sink gets just one item value for this id, the
    // folder's.
    a->SetValue(PROP_SUM_FILES, 1);  // the folder's change and the root's own
    a->SetValue(PROP_SCAN_MARK, 5);
    EXPECT_EQ(leaving->Count("item value"), 1u);
    EXPECT_EQ(staying->Count("item value", PROP_SCAN_MARK), 1u);
    EXPECT_EQ(staying->Count("item value", PROP_SUM_FILES), 1u);
    c2->Disconnect();
}

TEST(LibraryRoot, TheTickComesEveryFifteenSecondsWhileAttached) {
    Library lib;
    ItemPtr<Folder> a = lib.AddFolder("A");
    const std::string refresh = "A parent value " + std::to_string(PROP_REFRESH) + " 0->1";
    auto refreshes = [&] {
        size_t n = 0;
        for (const std::string& e : lib.log) n += e == refresh;
        return n;
    };
    // Fourteen calls, one short of a tick. The clock stands still here, as the tick is counted in
    // timer calls.
    for (int s = 1; s < 15; ++s) CTickRegistry::OnTimer();
    EXPECT_EQ(refreshes(), 0u);
    CTickRegistry::OnTimer();  // 15 s after the attach: the first refresh
    EXPECT_EQ(refreshes(), 1u);
    // One timer call a second: the tick at 480 s is not yet past the limit, the next one is.
    for (int s = 0; s < 480; ++s) {
        lib.clock.Advance(1000);
        CTickRegistry::OnTimer();
    }
    EXPECT_EQ(refreshes(), 1u);
    for (int s = 0; s < 15; ++s) {
        lib.clock.Advance(1000);
        CTickRegistry::OnTimer();
    }
    EXPECT_EQ(refreshes(), 2u);
    lib.core->Close();  // the tick stops with the detach
    lib.clock.Advance(CLibrary::kRefreshAfterMs + 1);
    // Fifteen calls would be enough for a tick, and the refresh is overdue by the clock.
    for (int s = 0; s < 15; ++s) CTickRegistry::OnTimer();
    EXPECT_EQ(refreshes(), 2u);
}
