// The folder scanner's entry handling, fed with made-up directory entries: root > shared folder
// "Music" (path /data/Music) whose scanner has no worker, so every step is handed in here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FolderFakes.h"
#include "core/HeapObject.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/FolderScanner.h"
#include "library/LibraryFile.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "support/ItemFixtures.h"

using namespace foldertest;
using itemtest::Make;

namespace {

using SharedFolder = CHeapObject<CSharedFolder>;

// Included and shared, both decided here (what a folder filetype answers).
constexpr uint32_t kIncludedShared = kFlagIncluded | kFlagIncludedHere | kFlagShared | 8;

// A root that keeps the add-folder requests it is sent.
class RequestRootBase : public FakeRootBase {
  public:
    std::vector<std::string> requests;

  protected:
    // Keeps the raw text, zero bytes included, in order of arrival. S_OK with an emptied previous
    // text tells the sender that the request was taken; other ids go to the base class.
    ItemResult StoreText(uint32_t id, std::string_view text, std::string* previous) override {
        if (id != PROP_ADD_SHARED_FOLDER) return FakeRootBase::StoreText(id, text, previous);
        requests.emplace_back(text);
        previous->clear();
        return S_OK;
    }
};
using RequestRoot = CHeapObject<RequestRootBase>;

// A folder filetype that reached its minimum.
class MetFiletypeBase : public FakeFiletypeBase {
  public:
    // Answers "met" without counting a file, so a test can put a folder into that state before its
    // walk ends.
    ItemResult GetValue(uint32_t id, uint32_t* out) override {
        if (id != PROP_FILETYPE_MET) return FakeFiletypeBase::GetValue(id, out);
        *out = 1;
        return S_OK;
    }
};
using MetFiletype = CHeapObject<MetFiletypeBase>;

FindEntry Found(std::string name, uint64_t size) {
    FindEntry e;
    // Read before the move below, which leaves name in an unspecified state. An empty name is not
    // indexed and counts as not hidden.
    e.hidden = !name.empty() && name[0] == '.';
    e.name = std::move(name);
    e.size = size;
    e.regular = true;
    return e;
}

// "." and ".." start with a dot too, so they arrive marked hidden as well as directory.
FindEntry Dir(std::string name) {
    FindEntry e;
    e.hidden = !name.empty() && name[0] == '.';
    e.name = std::move(name);
    e.directory = true;
    return e;
}

// Owns the root and the folder; the folder owns the scanner. Tests drive the scanner through Walk,
// or call OnFindResult themselves when they need to look at the tree between two entries.
struct ScanTree {
    explicit ScanTree(uint8_t flags = 0x01) {
        root = Make<RequestRoot>();
        // These keys are the root's answers for the two extensions. An extension without a key
        // here, such as .txt, is not included.
        root->keys["\x02_.mp3"] = kIncludedShared;
        root->keys["\x02_.avi"] = kIncludedShared;
        folder = Make<SharedFolder>();
        auto owned = std::make_unique<CFolderScanner>(*folder, nullptr);
        // Taken before ownership moves into the folder, so the pointer is good for as long as the
        // folder keeps this scanner.
        scan = owned.get();
        folder->SetScan(std::move(owned));
        EXPECT_TRUE(folder->Configure(root.Get(), "/data/Music", "Music", flags, {}));
    }
    // Runs before the members are released, so the root is closed while the folder and its scanner
    // still exist.
    ~ScanTree() { root->Close(); }

    // One walk of the folder: a rescan, the entries, the end.
    void Walk(const std::vector<FindEntry>& entries) {
        folder->Rescan();
        for (const FindEntry& e : entries) scan->OnFindResult(&e);
        // The null entry ends the walk. Members that this walk did not report are detached here,
        // so leaving it out would keep vanished files attached.
        scan->OnFindResult(nullptr);
    }
    // Finds detached links too. Use it to show that no node was ever made; Attached is false both
    // for a missing name and for a detached one.
    CChildLink* LinkOf(std::string_view name) { return folder->FindLink(name); }
    ItemPtr<IItemProperties> Member(std::string_view name) {
        CChildLink* link = LinkOf(name);
        return QueryPtr<IItemProperties>(link ? link->GetObject() : nullptr);
    }
    bool Attached(std::string_view name) {
        CChildLink* link = LinkOf(name);
        return link && link->IsAttached();
    }
    uint32_t Value(std::string_view name, uint32_t id) {
        // The marker survives when there is no such member or when GetValue writes nothing, which
        // lets a test tell "no answer" from an answer of 0.
        uint32_t v = 0xDEADBEEF;
        if (ItemPtr<IItemProperties> p = Member(name)) p->GetValue(id, &v);
        return v;
    }
    uint64_t Size(std::string_view name) {
        // The cast comes before the shift, or the high word would be lost. 5 GiB is high word 1
        // and low word 0x40000000.
        return uint64_t(Value(name, PROP_SIZE_HI)) << 32 | Value(name, PROP_SIZE_LO);
    }
    std::vector<std::string> AttachedNames() {
        std::vector<std::string> names;
        folder->ForEachMember([&](CChildLink& link) {
            std::string name;
            if (link.IsAttached() && link.GetName(&name) >= 0) names.push_back(name);
            return true;
        });
        return names;
    }

    ItemPtr<RequestRoot> root;
    ItemPtr<SharedFolder> folder;
    CFolderScanner* scan = nullptr;
};

}  // namespace

TEST(FolderScanner, EntriesTheWalkAddsAndSkips) {
    // 251 + 4 = 255 bytes, the longest file name that common Linux file systems take.
    const std::string longName = std::string(251, 'n') + ".mp3";
    struct Case {
        FindEntry entry;
        bool added;
    } cases[] = {
        {Found("song.mp3", 5000), true},
        {Found("Song With ;$(x) blanks.MP3", 1), true},
        {Found(longName, 7), true},
        {Found("\xff\xfe bad utf8.mp3", 9), true},
        {Found("clip.avi", 1), true},
        {Found("notes.txt", 100), false},  // no filetype includes it
        {Found(".hidden.mp3", 100), false},
        {Found("back\\slash.mp3", 100), false},
        {Found("new\nline.mp3", 100), false},
        {Found("tab\tname.mp3", 100), false},
        {Found("\x01set-aside.mp3", 100), false},
        {Found("\x02key.mp3", 100), false},
        {Dir("."), false},
        {Dir(".."), false},
        {Dir(".git"), false},
        {Dir("Album"), true},
        {Dir("bad\\dir"), false},
    };
    // A FIFO, socket or device the walk reports: neither folder nor regular file.
    FindEntry fifo = Found("x.mp3", 0);
    // The name alone would be accepted, since .mp3 is included, so the entry's kind is what keeps
    // it out.
    fifo.regular = false;

    ScanTree t;
    std::vector<FindEntry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    entries.push_back(fifo);
    t.Walk(entries);
    for (const Case& c : cases) {
        EXPECT_EQ(t.Attached(c.entry.name), c.added) << c.entry.name;
    }
    EXPECT_FALSE(t.LinkOf("x.mp3"));
    EXPECT_EQ(t.Size("song.mp3"), 5000u);
    // A sub-folder answers no hash; a file does.
    EXPECT_EQ(t.Value("Album", PROP_HASH0), 0xDEADBEEF);
    // Shows that the file answers the property, not that a hash has been computed: the marker was
    // overwritten.
    EXPECT_NE(t.Value("song.mp3", PROP_HASH0), 0xDEADBEEF);
    std::string path;
    t.Member("Album")->GetText(PROP_PATH, &path);
    EXPECT_EQ(path, "/data/Music/Album");
}

TEST(FolderScanner, SubFoldersOnlyWhenTheFolderRecurses) {
    // With flag 0x01 clear no link is made for the sub-folder at all, while files are still taken.
    ScanTree t(0x00);
    t.Walk({Dir("Album"), Found("a.mp3", 10)});
    EXPECT_FALSE(t.LinkOf("Album"));
    EXPECT_TRUE(t.Attached("a.mp3"));
}

TEST(FolderScanner, FilesOf4GiBAndMoreMeetTheRulesAsTheLargest32BitSize) {
    ScanTree t;
    ItemPtr<FakeFiletype> type = Make<FakeFiletype>();
    t.folder->AddChild(type->Node(), 0);
    type->SetText(PROP_NAME, "\x02\x02Video");
    type->Link()->Attach();
    // Has to be set before the walk, because the walk's lookups read it and leave their sizes in
    // inValues.
    type->keys["\x02\x02_.avi"] = kIncludedShared;

    const uint64_t gib = uint64_t(1) << 30;
    t.Walk({Found("small.avi", 3 * gib), Found("exact.avi", 4 * gib), Found("big.avi", 5 * gib)});
    // The scan's lookups pass the size; the files' own lookups at attach pass 0.
    std::vector<uint32_t> offered;
    // Dropping the zeros leaves one value per file, in walk order.
    for (uint32_t v : type->inValues)
        if (v != 0) offered.push_back(v);
    // 3 GiB is 3,221,225,472, fits 32 unsigned bits and passes unchanged. From 4 GiB on 0x7fffffff
    // is offered; plain truncation would turn 4 GiB into 0 and 5 GiB into 1 GiB.
    EXPECT_EQ(offered, (std::vector<uint32_t>{uint32_t(3 * gib), 0x7fffffff, 0x7fffffff}));
    // The node itself keeps the whole size.
    EXPECT_EQ(t.Size("big.avi"), 5 * gib);
    EXPECT_EQ(t.Size("exact.avi"), 4 * gib);
    EXPECT_EQ(t.folder->Sums().bytes, 12 * gib);
}

TEST(FolderScanner, AGrownFileIsSetAsideAndSwappedBackWithItsHashWhenItShrinks) {
    ScanTree t;
    t.Walk({Found("a.mp3", 5000)});
    // The held reference keeps this node alive, so the pointer comparisons below cannot be fooled
    // by a new node at a reused address.
    ItemPtr<IItemProperties> first = t.Member("a.mp3");
    ASSERT_TRUE(first);
    // What the media worker found the first time.
    for (uint32_t k = 0; k < 4; ++k) first->SetValue(PROP_HASH0 + k, 0x1110 + k);
    first->SetValue(PROP_MEDIA_STATE, 1);
    // Without a non-zero start the later checks for 0 would prove nothing.
    ASSERT_NE(t.Value("a.mp3", PROP_FLAGS), 0u);

    t.Walk({Found("a.mp3", 6000)});
    ItemPtr<IItemProperties> grown = t.Member("a.mp3");
    ASSERT_TRUE(grown);
    EXPECT_NE(grown.Get(), first.Get());
    // The mark is written in octal because "\x01a" would be read as the single character 0x1a; an
    // octal escape ends after three digits.
    EXPECT_EQ(t.Member("\001a.mp3").Get(), first.Get());
    EXPECT_FALSE(t.Attached("\001a.mp3"));
    // Set aside means not offered: uploads read the flags.
    EXPECT_EQ(t.Value("\001a.mp3", PROP_FLAGS), 0u);
    // The new node starts without the old one's media results, since they belong to other content.
    EXPECT_EQ(t.Value("a.mp3", PROP_MEDIA_STATE), 0u);
    // Set-aside nodes are not summed: 6000, not 5000 + 6000.
    EXPECT_EQ(t.folder->Sums().bytes, 6000u);

    // The reported size matches the set-aside node again, so the two nodes trade names instead of
    // a third being made.
    t.Walk({Found("a.mp3", 5000)});
    EXPECT_EQ(t.Member("a.mp3").Get(), first.Get());
    EXPECT_TRUE(t.Attached("a.mp3"));
    EXPECT_EQ(t.Value("a.mp3", PROP_HASH0 + 3), 0x1113u);
    EXPECT_EQ(t.Value("a.mp3", PROP_MEDIA_STATE), 1u);
    EXPECT_NE(t.Value("a.mp3", PROP_FLAGS), 0u);
    EXPECT_EQ(t.Member("\001a.mp3").Get(), grown.Get());
    EXPECT_EQ(t.Value("\001a.mp3", PROP_FLAGS), 0u);
    EXPECT_EQ(t.folder->Sums().bytes, 5000u);
    EXPECT_EQ(t.folder->Sums().files, 1u);

    // A change of the folder's setting does not offer it again while it is set aside.
    t.root->SetValueByKey("\x02_.mp3", kIncludedShared | 0x30);
    EXPECT_EQ(t.Value("\001a.mp3", PROP_FLAGS), 0u);
    // An exact comparison: of the 0x30 given to the key, the file is expected to show 0x10 beside
    // its included and shared flags.
    EXPECT_EQ(t.Value("a.mp3", PROP_FLAGS), kFlagIncluded | kFlagShared | 0x10);

    // A third size pushes the older set-aside version further aside.
    t.Walk({Found("a.mp3", 7000)});
    // Before this walk the 5000-byte node had the plain name and the 6000-byte one a single mark.
    // The newcomer moves the first to one mark and the second from one to three, so no name is
    // used twice.
    EXPECT_EQ(t.Member("\001a.mp3").Get(), first.Get());
    EXPECT_EQ(t.Member("\001\001\001a.mp3").Get(), grown.Get());
    EXPECT_EQ(t.AttachedNames(), std::vector<std::string>{"a.mp3"});
}

TEST(FolderScanner, ARenamedFileIsANewNodeAndTheOldOneLeavesAtTheEndOfTheWalk) {
    ScanTree t;
    t.Walk({Found("a.mp3", 5000), Found("b.mp3", 10)});
    ItemPtr<IItemProperties> old = t.Member("a.mp3");

    t.folder->Rescan();
    // Same size as a.mp3 on purpose: an equal size does not make the scanner reuse the old node
    // under another name.
    FindEntry renamed = Found("c.mp3", 5000);
    t.scan->OnFindResult(&renamed);
    EXPECT_TRUE(t.Attached("a.mp3"));  // not before the walk ends
    FindEntry b = Found("b.mp3", 10);
    t.scan->OnFindResult(&b);
    t.scan->OnFindResult(nullptr);

    EXPECT_NE(t.Member("c.mp3").Get(), old.Get());
    EXPECT_FALSE(t.Attached("a.mp3"));
    EXPECT_EQ(t.Member("a.mp3").Get(), old.Get());  // kept with its data
    EXPECT_EQ(t.Value("a.mp3", PROP_FLAGS), 0u);
    EXPECT_EQ(t.Value("a.mp3", PROP_ATTACHED), 0u);
    // c.mp3 and b.mp3; the detached a.mp3 is no longer counted.
    EXPECT_EQ(t.folder->Sums().files, 2u);

    // It comes back as it was when the name returns.
    t.Walk({Found("a.mp3", 5000)});
    EXPECT_EQ(t.Member("a.mp3").Get(), old.Get());
    EXPECT_TRUE(t.Attached("a.mp3"));
    // This walk reported a.mp3 alone, so b.mp3 and c.mp3 left at its end.
    EXPECT_EQ(t.AttachedNames(), std::vector<std::string>{"a.mp3"});
}

TEST(FolderScanner, AnIncompleteDownloadKeepsItsNodeWhileItGrows) {
    // Four hash words and the announced size's low word: 1,000,000 bytes.
    const std::string name = "__INCOMPLETE___movie00000001000000020000000300000004000f4240.avi";
    ScanTree t;
    t.Walk({Found(name, 1000)});
    ItemPtr<IItemProperties> node = t.Member(name);
    ASSERT_TRUE(node);
    // The last eight digits before the extension, 000f4240, are 1,000,000 in hex.
    EXPECT_EQ(t.Value(name, PROP_FULL_SIZE_LO), 1000000u);
    // For an ordinary file this change of size would set the node aside. Here the size is updated
    // in place.
    t.Walk({Found(name, 400000)});
    EXPECT_EQ(t.Member(name).Get(), node.Get());
    EXPECT_EQ(t.Size(name), 400000u);
    EXPECT_FALSE(t.LinkOf("\x01" + name));
}

TEST(FolderScanner, ScanStatesAndADisabledFolderStopsAtItsNextEntry) {
    ScanTree t;
    t.folder->Rescan();
    // The fallback 9 is never an expected state, so a property that is not answered fails the
    // check instead of passing as 0.
    EXPECT_EQ(t.folder->ValueOr(PROP_SCAN_QUEUED, 9), 1u);
    EXPECT_EQ(t.folder->ValueOr(PROP_SCAN_ACTIVE, 9), 0u);
    FindEntry a = Found("a.mp3", 1);
    // The first entry, not the rescan, turns the queued state into the active one, and the root's
    // total follows.
    t.scan->OnFindResult(&a);
    EXPECT_EQ(t.folder->ValueOr(PROP_SCAN_QUEUED, 9), 0u);
    EXPECT_EQ(t.folder->ValueOr(PROP_SCAN_ACTIVE, 9), 1u);
    EXPECT_EQ(t.root->sums.scanActive, 1u);

    t.folder->SetValue(PROP_DISABLED, 1);
    FindEntry b = Found("b.mp3", 1);
    // The disabled setting is noticed when this entry arrives: the entry is dropped and the walk
    // counts as over without a null entry.
    t.scan->OnFindResult(&b);
    EXPECT_FALSE(t.LinkOf("b.mp3"));
    EXPECT_EQ(t.folder->ValueOr(PROP_SCAN_ACTIVE, 9), 0u);
    EXPECT_EQ(t.root->sums.scanActive, 0u);
    const uint32_t generation = t.scan->Generation();
    t.folder->Rescan();
    EXPECT_EQ(t.scan->Generation(), generation);  // not rescanned
}

TEST(FolderScanner, AMissingFolderDetachesEveryMemberAndKeepsThemForTheirReturn) {
    ScanTree t;
    t.Walk({Found("a.mp3", 1), Dir("Album")});
    ItemPtr<IItemProperties> a = t.Member("a.mp3");
    t.Walk({});  // the folder could not be opened
    EXPECT_TRUE(t.AttachedNames().empty());
    EXPECT_EQ(t.folder->Sums().files, 0u);
    t.Walk({Found("a.mp3", 1)});
    EXPECT_EQ(t.Member("a.mp3").Get(), a.Get());
}

TEST(FolderScanner, AnUnconfirmedFolderHandsItsSubFoldersToTheLibraryAndLeaves) {
    ScanTree t(0x81);
    EXPECT_EQ(t.folder->ValueOr(PROP_ORDER, 0), kOrderRemoved);
    t.Walk({Dir("Films"), Found("a.mp3", 1), Dir("Series")});
    ASSERT_EQ(t.root->requests.size(), 2u);
    // The length is given because the text holds zero bytes; without it the string would end after
    // the first byte.
    const std::string flags("\x81\0\0\0", 4);
    // A request is the four flag bytes, the name, a zero, the path and two more zeros. Files such
    // as a.mp3 cause none.
    EXPECT_EQ(t.root->requests[0], flags + "Films" + '\0' + "/data/Music/Films" + '\0' + '\0');
    EXPECT_EQ(t.root->requests[1], flags + "Series" + '\0' + "/data/Music/Series" + '\0' + '\0');
    EXPECT_FALSE(t.folder->IsAttached());
}

TEST(FolderScanner, AnUnconfirmedFolderWhoseFiletypeMetItsMinimumStaysPending) {
    ScanTree t(0x81);
    ItemPtr<MetFiletype> type = Make<MetFiletype>();
    t.folder->AddChild(type->Node(), 0);
    // Octal again: in "\x02Audio" the A would be taken as a hex digit and change the character.
    type->SetText(PROP_NAME, "\002\002Audio");
    type->Link()->Attach();
    type->keys["\x02\x02_.mp3"] = kIncludedShared;
    t.Walk({Dir("Films"), Found("a.mp3", 1)});
    EXPECT_TRUE(t.root->requests.empty());
    EXPECT_TRUE(t.folder->IsAttached());
    EXPECT_FALSE(t.folder->MarkedRemoved());
    // The same flags and entries as in a removed folder, but the met filetype turns the outcome:
    // the order moves to pending and no sub-folder is handed over.
    EXPECT_EQ(t.folder->ValueOr(PROP_ORDER, 0), kOrderPending);
}

TEST(FolderScanner, AttachFolderNamesAttachesAndWalksTheNewNode) {
    ScanTree t;
    auto sub = Make<CHeapObject<CLibrarySubFolder>>();
    ScanCounts counts;
    // Stands in for a real scanner, so the rescan that AttachFolder asks for is counted and no
    // directory is read.
    sub->SetScan(std::make_unique<CountingScan>(&counts));
    // An empty name is refused; the same node can still be attached under a proper name
    // afterwards.
    EXPECT_FALSE(CFolderScanner::AttachFolder("", t.folder.Get(), *sub));
    EXPECT_TRUE(CFolderScanner::AttachFolder("Live; 1999", t.folder.Get(), *sub));
    EXPECT_TRUE(t.Attached("Live; 1999"));
    EXPECT_EQ(counts.rescans, 1);
    EXPECT_EQ(sub->ValueOr(PROP_SCAN_QUEUED, 0), 1u);
}
