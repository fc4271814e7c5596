// The folder classes in a small tree: root > shared folder "Music" > sub-folder "Sub" > files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FolderFakes.h"
#include "core/TickRegistry.h"
#include "library/Filetype.h"
#include "library/FolderFiletype.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/LibrarySubFolder.h"
#include "library/SharedFolder.h"
#include "platform/Clock.h"
#include "support/ItemFixtures.h"

using namespace foldertest;
using itemtest::Make;

namespace {

using SharedFolder = CHeapObject<CSharedFolder>;
using SubFolder = CHeapObject<CLibrarySubFolder>;
using File = CHeapObject<CLibraryFile>;

// AddChild has to come first, because Link() is used straight after it. The name is set before
// Attach so that the member already has it when it joins the sums and broadcasts.
template <class M>
void AddNamed(CChildCollection& container, M& member, std::string_view name) {
    container.AddChild(member.Node(), 0);
    member.SetText(PROP_NAME, name);
    member.Link()->Attach();
}

// The odd starting value shows up in a failed comparison if the getter reports success without
// writing anything. A negative result fails the test but does not stop it, and the starting value
// is then returned.
uint32_t Value(IItemProperties& p, uint32_t id) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_GE(p.GetValue(id, &v), 0) << std::hex << id;
    return v;
}

// The string passed in is the buffer's content before the call. Some properties replace it and
// others append to it, so a test can pass a prefix and see whether it survives.
std::string Text(IItemProperties& p, uint32_t id, std::string given = {}) {
    EXPECT_GE(p.GetText(id, &given), 0) << std::hex << id;
    return given;
}

// Drives the registry by hand, one OnTimer call per second, so countdowns run without any real
// waiting.
void Ticks(int seconds) {
    for (int i = 0; i < seconds; ++i) CTickRegistry::OnTimer();
}

// The fixture most tests start from: a root, an attached shared folder and an attached sub-folder,
// with both scan-queued marks cleared. The folder's walk has already been counted once, because
// joining the root starts it, while the sub-folder's count is still 0. Tests therefore compare
// folderScan with 1 or with a count saved beforehand.
struct Tree {
    Tree() {
        root = Make<FakeRoot>();
        folder = Make<SharedFolder>();
        // The counting walk goes in before Configure, since Configure joins the root and that
        // already starts a rescan which the tests count.
        folder->SetScan(std::make_unique<CountingScan>(&folderScan));
        // The path is given with a trailing slash, but the folder reports it without one, as
        // "/data/Music". Flag bit 0 switches recursion on.
        EXPECT_TRUE(folder->Configure(root.Get(), "/data/Music/", "Music", 0x01, {}));
        sub = AddSub(*folder, "Sub", &subScan);
        // The scan the set-up started has finished.
        folder->SetValue(PROP_SCAN_QUEUED, 0);
    }
    // Closing the root takes the whole tree apart: every link gives its references back.
    ~Tree() { root->Close(); }
    // A sub-folder whose walk counts into scan (which must outlive the tree).
    ItemPtr<SubFolder> AddSub(CChildCollection& where, std::string_view name,
                              ScanCounts* scan = nullptr) {
        // The walk is installed before the folder is attached, and the queued mark is cleared
        // afterwards so that the folder adds nothing to the queued sums of its parents.
        ItemPtr<SubFolder> s = Make<SubFolder>();
        if (scan) s->SetScan(std::make_unique<CountingScan>(scan));
        AddNamed(where, *s, name);
        s->SetValue(PROP_SCAN_QUEUED, 0);
        return s;
    }
    // The returned pointer keeps the file alive after a detach, which lets tests change it while
    // it is out of the tree and attach it again.
    ItemPtr<File> AddFile(CChildCollection& where, std::string_view name, uint32_t size) {
        ItemPtr<File> f = Make<File>();
        EXPECT_TRUE(f->AddFromScan(&where, name, size, 0));
        return f;
    }
    // A caller that drops the returned pointer leaves the member held by its link alone. The
    // re-entrancy test relies on this to have members destroyed in mid-broadcast.
    ItemPtr<RecordingMember> AddRecorder(CChildCollection& where, std::string_view name) {
        ItemPtr<RecordingMember> m = Make<RecordingMember>();
        AddNamed(where, *m, name);
        return m;
    }

    // Declared first so that they are destroyed last: the folders' counting walks hold pointers to
    // these counters.
    ScanCounts folderScan, subScan;
    ItemPtr<FakeRoot> root;
    ItemPtr<SharedFolder> folder;
    ItemPtr<SubFolder> sub;
};

// One snapshot of a folder's or the root's sums, compared as a whole so that a failure shows the
// four numbers together.
struct Totals {
    uint32_t files;
    uint64_t bytes;
    uint32_t sharedFiles;
    uint64_t sharedBytes;
    bool operator==(const Totals&) const = default;
};

// Found by GoogleTest when it prints a failed comparison; without it the output would be raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Totals& t) {
    return os << "{" << t.files << ", " << t.bytes << ", " << t.sharedFiles << ", " << t.sharedBytes
              << "}";
}

// Through the properties, so the byte halves are read as every caller reads them.
Totals Of(IItemProperties& p, const CLibrarySums& s) {
    // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined. With 1 in the high half and 7000 in the low half the result is 4294974296.
    uint64_t bytes = uint64_t(Value(p, PROP_SUM_BYTES_HI)) << 32 | Value(p, PROP_SUM_BYTES_LO);
    return {Value(p, PROP_SUM_FILES), bytes, s.sharedFiles, s.sharedBytes};
}

}  // namespace

// ---- Sums ------------------------------------------------------------------------------

TEST(LibraryFolderSums, OneFileThroughEveryChangeAtEveryLevel) {
    Tree t;
    ItemPtr<File> f;
    // One change to the file and the sums expected after it. The label names the step in the
    // failure output, since the three checks share the same lines.
    struct Step {
        const char* what;
        std::function<void()> act;
        Totals expected;  // the same at the sub-folder, the shared folder and the root
    };
    // The steps build on each other, so their order matters. A file counts as shared once it has
    // both flag 4 and a non-zero media state: setting the flag alone leaves the shared sums at 0,
    // and moving the state from 1 to 2 does not count it again. Detaching clears the flag, so the
    // file comes back unshared, with the 100 bytes it was given while outside.
    const std::vector<Step> steps = {
        {"attach 5000", [&] { f = t.AddFile(*t.sub, "a.mp3", 5000); }, {1, 5000, 0, 0}},
        {"grow to 7000", [&] { f->SetValue(PROP_SIZE_LO, 7000); }, {1, 7000, 0, 0}},
        {"shared while media pending", [&] { f->SetValue(PROP_FLAGS, 4); }, {1, 7000, 0, 0}},
        {"media done", [&] { f->SetValue(PROP_MEDIA_STATE, 1); }, {1, 7000, 1, 7000}},
        {"media state changes again",
         [&] { f->SetValue(PROP_MEDIA_STATE, 2); },
         {1, 7000, 1, 7000}},
        {"grow past 4 GiB",
         [&] { f->SetValue(PROP_SIZE_HI, 1); },
         {1, (1ull << 32) + 7000, 1, (1ull << 32) + 7000}},
        {"shrink back", [&] { f->SetValue(PROP_SIZE_HI, 0); }, {1, 7000, 1, 7000}},
        {"grow to 9000 while shared", [&] { f->SetValue(PROP_SIZE_LO, 9000); }, {1, 9000, 1, 9000}},
        {"unshare after growth", [&] { f->SetValue(PROP_FLAGS, 0); }, {1, 9000, 0, 0}},
        {"share again", [&] { f->SetValue(PROP_FLAGS, 4); }, {1, 9000, 1, 9000}},
        {"detach", [&] { f->Link()->Detach(); }, {0, 0, 0, 0}},
        {"size change while detached", [&] { f->SetValue(PROP_SIZE_LO, 100); }, {0, 0, 0, 0}},
        {"attach again", [&] { f->Link()->Attach(); }, {1, 100, 0, 0}},
    };
    // The file is the only one in the tree, so the sub-folder, the shared folder and the root must
    // agree after each step. A change that is lost or applied twice on the way up shows at the
    // level where it happens.
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(Of(*t.sub, t.sub->Sums()), s.expected) << s.what;
        EXPECT_EQ(Of(*t.folder, t.folder->Sums()), s.expected) << s.what;
        EXPECT_EQ(Of(*t.root, t.root->sums), s.expected) << s.what;
    }
}

// Sums are unsigned, so taking out more than they hold has to stop at 0. The test forces the
// sub-folder's sums below its real content and then removes the files in the usual ways.
TEST(LibraryFolderSums, NoOrderOfDetachShrinkAndUnshareWrapsASum) {
    Tree t;
    ItemPtr<File> a = t.AddFile(*t.sub, "a", 5000);
    ItemPtr<File> b = t.AddFile(*t.folder, "b", 3000);
    a->SetValue(PROP_MEDIA_STATE, 1);
    a->SetValue(PROP_FLAGS, 4);
    // Something took the sub-folder's sums below what its files hold.
    t.sub->SetValue(PROP_SUM_FILES, 0);
    // Writing a sum directly passes the difference on to the parent, just like a change that comes
    // from a file.
    t.sub->SetValue(PROP_SUM_BYTES_LO, 10);
    // The shared folder held 2 files and 8000 bytes. The sub-folder's count fell from 1 to 0 and
    // its bytes from 5000 to 10, so 1 file and 8000 - 4990 = 3010 bytes remain. The shared sums
    // were not touched and still hold 5000.
    EXPECT_EQ(Of(*t.folder, t.folder->Sums()), (Totals{1, 3010, 1, 5000}));
    a->SetValue(PROP_SIZE_LO, 1);  // shrinks by 4999 below the sub-folder's 10 bytes
    // Without the clamp, 10 - 4999 would wrap and leave the high half at 0xFFFFFFFF, which is why
    // both halves are checked.
    EXPECT_EQ(Value(*t.sub, PROP_SUM_BYTES_LO), 0u);
    EXPECT_EQ(Value(*t.sub, PROP_SUM_BYTES_HI), 0u);
    a->Link()->Detach();  // unshares (flags cleared) and takes 1 file and 1 byte out
    b->Link()->Detach();
    // Both levels must end at exactly 0, whichever of them had to clamp on the way.
    for (CLibraryFolderNode* f : {static_cast<CLibraryFolderNode*>(t.sub.Get()),
                                  static_cast<CLibraryFolderNode*>(t.folder.Get())}) {
        EXPECT_EQ(Value(*f, PROP_SUM_FILES), 0u);
        EXPECT_EQ(Value(*f, PROP_SUM_BYTES_LO), 0u);
        EXPECT_EQ(Value(*f, PROP_SUM_BYTES_HI), 0u);
        EXPECT_EQ(f->Sums().sharedFiles, 0u);
        EXPECT_EQ(f->Sums().sharedBytes, 0u);
    }
    EXPECT_EQ(Of(*t.root, t.root->sums).files, 0u);
    EXPECT_EQ(Of(*t.root, t.root->sums).bytes, 0u);
}

// Sharing adds 5000 + 3000 bytes and the growth of the shared file raises that to 10000. Unsharing
// must take off the current 7000, leaving 3000; taking off the 5000 counted when sharing began
// would leave 2000 behind.
TEST(LibraryFolderSums, UnsharingAGrownFileTakesOffOnlyItsOwnBytes) {
    Tree t;
    ItemPtr<File> a = t.AddFile(*t.folder, "a", 5000);
    ItemPtr<File> b = t.AddFile(*t.folder, "b", 3000);
    for (File* f : {a.Get(), b.Get()}) {
        f->SetValue(PROP_MEDIA_STATE, 1);
        f->SetValue(PROP_FLAGS, 4);
    }
    a->SetValue(PROP_SIZE_LO, 7000);
    a->SetValue(PROP_FLAGS, 0);
    EXPECT_EQ(t.folder->Sums().sharedFiles, 1u);
    EXPECT_EQ(t.folder->Sums().sharedBytes, 3000u);
    EXPECT_EQ(t.root->sums.sharedBytes, 3000u);
}

// Counts of running scans and waiting media jobs climb the tree like the file sums, and the row
// text is chosen from them.
TEST(LibraryFolderSums, ScanAndMediaCountersClimbAndClamp) {
    Tree t;
    ItemPtr<File> f = t.AddFile(*t.sub, "a", 1);
    // The file's own queued mark becomes a count of 1 at the root, two folders up.
    f->SetValue(PROP_INFO_QUEUED, 1);
    t.sub->SetValue(PROP_SCAN_ACTIVE, 1);
    // A folder's running scan is included in its own sum as well as in those of the levels above.
    EXPECT_EQ(Value(*t.sub, PROP_SUM_SCAN_ACTIVE), 1u);
    EXPECT_EQ(Value(*t.folder, PROP_SUM_SCAN_ACTIVE), 1u);
    EXPECT_EQ(Value(*t.root, PROP_SUM_SCAN_ACTIVE), 1u);
    EXPECT_EQ(Value(*t.root, PROP_INFO_QUEUED), 1u);
    // A running scan and a waiting media job are both present here, and the running scan wins the
    // status text.
    EXPECT_EQ(Text(*t.folder, COL_NAME),
              "Music \x05\x11       1 files    1 bytes \x05\x11       "
              "Scanning folders...");
    // Clearing the shared folder's sum also lowers the root's by 1, so the sub-folder's later step
    // down finds nothing left to subtract at either level.
    t.folder->SetValue(PROP_SUM_SCAN_ACTIVE, 0);
    t.sub->SetValue(PROP_SCAN_ACTIVE, 0);  // the folder's sum is already 0: it stays 0
    EXPECT_EQ(Value(*t.folder, PROP_SUM_SCAN_ACTIVE), 0u);
    EXPECT_EQ(Value(*t.root, PROP_SUM_SCAN_ACTIVE), 0u);
    // With no scan running, the still waiting media job decides the status text.
    EXPECT_EQ(Text(*t.folder, COL_NAME),
              "Music \x05\x11       1 files    1 bytes \x05\x11       Waiting to scan files...");
    f->Link()->Detach();  // its media job goes
    EXPECT_EQ(Value(*t.root, PROP_INFO_QUEUED), 0u);
}

// Flag bit 0x80 marks the new folder as waiting for confirmation. It is attached and counts its
// own files, but the root gets nothing from it until both marks are cleared, and then receives
// what has gathered, 1 file and 5000 bytes, in one go.
TEST(LibraryFolderSums, UnconfirmedFolderCountsAtTheRootOnceConfirmed) {
    // Built by hand instead of with Tree, because Tree configures its folder without the 0x80 bit.
    // The root therefore has to be closed at the end of the test.
    ItemPtr<FakeRoot> root = Make<FakeRoot>();
    ItemPtr<SharedFolder> folder = Make<SharedFolder>();
    ASSERT_TRUE(folder->Configure(root.Get(), "/x", "X", 0x81, {}));
    EXPECT_EQ(Value(*folder, PROP_ORDER), kOrderRemoved);
    EXPECT_TRUE(folder->Recurse());
    ItemPtr<File> f = Make<File>();
    ASSERT_TRUE(f->AddFromScan(folder.Get(), "f", 5000, 0));
    EXPECT_EQ(Of(*folder, folder->Sums()), (Totals{1, 5000, 0, 0}));
    EXPECT_EQ(Of(*root, root->sums), (Totals{0, 0, 0, 0}));
    // With just the second mark set, the folder moves from the removed order to the pending one.
    folder->SetMarks(false, true);
    EXPECT_EQ(Value(*folder, PROP_ORDER), kOrderPending);
    folder->SetMarks(false, false);
    EXPECT_EQ(Value(*folder, PROP_ORDER), kOrderFolder);
    EXPECT_EQ(Of(*root, root->sums), (Totals{1, 5000, 0, 0}));
    root->Close();
}

// ---- Disable and enable ----------------------------------------------------------------

TEST(LibraryFolderDisable, DisablingAQueuedFolderEmptiesItAndItsCountsLeaveTheRoot) {
    // Disabling must cancel the walk, detach the members and pull their counts from each level
    // above, while the folder itself stays attached and visible in its parent.
    Tree t;
    ItemPtr<File> a = t.AddFile(*t.sub, "a", 5000);
    ItemPtr<File> b = t.AddFile(*t.folder, "b", 3000);
    t.sub->Rescan();
    EXPECT_EQ(t.subScan.rescans, 1);
    // The shared folder's own queued mark was cleared by the fixture, so this 1 comes from the
    // sub-folder alone.
    EXPECT_EQ(Value(*t.folder, PROP_SUM_SCAN_QUEUED), 1u);
    EXPECT_EQ(Value(*t.root, PROP_SUM_SCAN_QUEUED), 1u);
    auto sink = Make<itemtest::RecordingSink>(itemtest::RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = itemtest::Subscribe(t.sub->Identity(), sink->Identity());

    // Any non-zero value disables: 7 is stored and read back as 1.
    EXPECT_EQ(t.sub->SetValue(PROP_DISABLED, 7), S_OK);
    EXPECT_EQ(Value(*t.sub, PROP_DISABLED), 1u);
    EXPECT_EQ(Value(*t.sub, PROP_ORDER), kOrderDisabled);
    EXPECT_EQ(t.subScan.cancels, 1);
    EXPECT_EQ(Value(*t.sub, PROP_SCAN_QUEUED), 0u);
    // The file is detached but not destroyed, since the test still holds it.
    EXPECT_EQ(Value(*a, PROP_ATTACHED), 0u);
    EXPECT_EQ(Value(*t.sub, PROP_ATTACHED), 1u);
    EXPECT_EQ(Value(*t.folder, PROP_SUM_SCAN_QUEUED), 0u);
    EXPECT_EQ(Value(*t.root, PROP_SUM_SCAN_QUEUED), 0u);
    // The sub-folder's 5000 bytes are gone, and the 3000 of the file lying directly in the shared
    // folder stay.
    EXPECT_EQ(Of(*t.root, t.root->sums), (Totals{1, 3000, 0, 0}));
    // One change of order must be announced once, from the enabled place straight to the disabled
    // one, with no step in between for views to sort by.
    ASSERT_EQ(sink->Count("value", PROP_ORDER), 1u);
    for (const auto& e : sink->events) {
        if (e.id == PROP_ORDER) {
            EXPECT_EQ(e.oldValue, kOrderFolder);
            EXPECT_EQ(e.newValue, kOrderDisabled);
        }
    }

    // A disabled folder does not scan, and disabling again changes nothing.
    t.sub->SetValue(PROP_RESCAN_REQUEST, 1);
    // The folder is disabled already, so there must be no second cancel. The rescan request just
    // before it is ignored as well, and the count stays at the 1 from the explicit Rescan.
    t.sub->SetValue(PROP_DISABLED, 1);
    EXPECT_EQ(t.subScan.rescans, 1);
    EXPECT_EQ(t.subScan.cancels, 1);

    // The shared folder itself: everything leaves the root.
    t.folder->SetValue(PROP_DISABLED, 1);
    EXPECT_EQ(Of(*t.root, t.root->sums), (Totals{0, 0, 0, 0}));
    // Disabling detaches sub-folders in the same way as files.
    EXPECT_EQ(Value(*t.sub, PROP_ATTACHED), 0u);

    t.folder->SetValue(PROP_DISABLED, 0);
    EXPECT_EQ(Value(*t.folder, PROP_ORDER), kOrderFolder);
    // One rescan came from joining the root and one from enabling. Enabling does not attach the
    // old members again; a walk has to bring them back.
    EXPECT_EQ(t.folderScan.rescans, 2);
    EXPECT_EQ(Value(*t.root, PROP_SUM_SCAN_QUEUED), 1u);

    t.sub->SetValue(PROP_DISABLED, 0);  // still detached: no rescan
    EXPECT_EQ(Value(*t.sub, PROP_ORDER), kOrderFolder);
    // The events are the first disable and this enable. Disabling an already disabled folder
    // announced nothing.
    EXPECT_EQ(sink->Count("value", PROP_ORDER), 2u);
    EXPECT_EQ(t.subScan.rescans, 1);
    c->Disconnect();
}

// A detached folder must not be woken by a countdown it started while attached.
TEST(LibraryFolderDisable, DetachingAFolderStopsItsScanAndItsCountsLeave) {
    Tree t;
    ItemPtr<File> a = t.AddFile(*t.sub, "a", 5000);
    t.sub->Rescan();
    EXPECT_EQ(Value(*t.root, PROP_SUM_SCAN_QUEUED), 1u);
    // Starts the ten-second countdown that the ticks below would complete if detaching did not
    // drop it.
    t.sub->SetValue(PROP_RESCAN_REQUEST, 2);
    t.sub->Link()->Detach();
    EXPECT_EQ(t.subScan.cancels, 1);
    EXPECT_EQ(Of(*t.root, t.root->sums), (Totals{0, 0, 0, 0}));
    EXPECT_EQ(Value(*t.root, PROP_SUM_SCAN_QUEUED), 0u);
    Ticks(10);
    // Still the 1 from the explicit Rescan.
    EXPECT_EQ(t.subScan.rescans, 1);
}

// ---- Rescan requests -------------------------------------------------------------------

TEST(LibraryFolderRescan, RequestsNowAndInTenSeconds) {
    // A request of 1 rescans at once, 2 rescans after ten ticks, and 3 is accepted but starts
    // nothing.
    Tree t;
    ASSERT_EQ(t.folderScan.rescans, 1);  // joining the root
    EXPECT_EQ(t.folder->SetValue(PROP_RESCAN_REQUEST, 1), S_OK);
    EXPECT_EQ(t.folder->SetValue(PROP_RESCAN_REQUEST, 1), S_OK);
    // One rescan from joining plus one for each request: being queued already does not swallow a
    // second request.
    EXPECT_EQ(t.folderScan.rescans, 3);
    EXPECT_EQ(Value(*t.folder, PROP_SCAN_QUEUED), 1u);
    EXPECT_EQ(t.folder->SetValue(PROP_RESCAN_REQUEST, 3), S_OK);
    EXPECT_EQ(t.folderScan.rescans, 3);

    t.folder->SetValue(PROP_RESCAN_REQUEST, 2);
    Ticks(5);
    t.folder->SetValue(PROP_RESCAN_REQUEST, 2);  // a fresh countdown of ten
    // Fourteen ticks have passed since the first delayed request but nine since the second, so
    // nothing may run yet. The next tick is the tenth and fires.
    Ticks(9);
    EXPECT_EQ(t.folderScan.rescans, 3);
    Ticks(1);
    EXPECT_EQ(t.folderScan.rescans, 4);
    // The countdown fires once and does not repeat.
    Ticks(30);
    EXPECT_EQ(t.folderScan.rescans, 4);
}

// A request returns S_OK even where no walk can start, so the counters and the queued mark are
// what tell the cases apart.
TEST(LibraryFolderRescan, OnlyAttachedEnabledFoldersWithAWalkRescan) {
    // Declared before the folder that counts into it, so that it outlives that folder. The same
    // order is needed for the other local scan counters below.
    ScanCounts looseScan;
    Tree t;
    ItemPtr<SubFolder> loose = Make<SubFolder>();
    loose->SetScan(std::make_unique<CountingScan>(&looseScan));
    EXPECT_EQ(loose->SetValue(PROP_RESCAN_REQUEST, 1), S_OK);
    loose->SetValue(PROP_RESCAN_REQUEST, 2);
    Ticks(10);
    EXPECT_EQ(looseScan.rescans, 0);

    // Switching scanning off blocks the request even though the folder is attached, enabled and
    // has a walk.
    t.sub->SetScanEnabled(false);
    t.sub->SetValue(PROP_RESCAN_REQUEST, 1);
    EXPECT_EQ(t.subScan.rescans, 0);
    t.sub->SetScanEnabled(true);

    // Without a walk a folder does not even mark itself queued.
    ItemPtr<SubFolder> bare = Make<SubFolder>();
    AddNamed(*t.folder, *bare, "Bare");
    bare->SetValue(PROP_RESCAN_REQUEST, 1);
    EXPECT_EQ(Value(*bare, PROP_SCAN_QUEUED), 0u);
}

// A refresh set on the shared folder rescans it and is passed down through each nested folder to
// the files.
TEST(LibraryFolderRescan, RefreshRunsDownTheWholeSubtree) {
    ScanCounts deepScan;
    Tree t;
    ItemPtr<SubFolder> deep = t.AddSub(*t.sub, "Deep", &deepScan);
    ItemPtr<RecordingMember> f = t.AddRecorder(*deep, "f");
    int folderBefore = t.folderScan.rescans, subBefore = t.subScan.rescans;
    EXPECT_EQ(t.folder->SetValue(PROP_REFRESH, 1), S_OK);
    EXPECT_EQ(t.folderScan.rescans, folderBefore + 1);
    EXPECT_EQ(t.subScan.rescans, subBefore + 1);
    // Attaching a sub-folder starts no walk, so the single rescan counted here is the refresh.
    EXPECT_EQ(deepScan.rescans, 1);
    // The file two folders further down hears the broadcast once, not once for each folder above
    // it.
    EXPECT_EQ(f->parentEvents, (std::vector<std::string>{"value 41282=1"}));
}

// ---- Texts -----------------------------------------------------------------------------

TEST(LibraryFolderTexts, PathsAndShareNamesAtEveryDepth) {
    Tree t;
    ItemPtr<SubFolder> deep = Make<SubFolder>();
    AddNamed(*t.sub, *deep, "Deep");
    ItemPtr<SubFolder> other = Make<SubFolder>();
    AddNamed(*t.folder, *other, "Other");
    // Has the same name as the other deep folder but a different parent, which proves that a path
    // is built from the folder's own chain of parents.
    ItemPtr<SubFolder> sameName = Make<SubFolder>();
    AddNamed(*other, *sameName, "Deep");
    // Has neither a parent nor a name, so there is nothing to build its texts from and they fail
    // with E_FAIL.
    ItemPtr<SubFolder> loose = Make<SubFolder>();
    // The given text is what the buffer holds before the call; the result and text are what must
    // come back.
    struct Case {
        IItemProperties* object;
        uint32_t id;
        std::string given;
        ItemResult result;
        std::string text;
    };
    // Paths replace the given text ("x" becomes "/data/Music"), while share names are appended to
    // it, so "Library\" grows by one name per level. A sub-folder has no root path and answers
    // E_NOTIMPL.
    const std::vector<Case> cases = {
        {t.folder.Get(), PROP_PATH, "x", S_OK, "/data/Music"},
        {t.folder.Get(), PROP_ROOT_PATH, "", S_OK, "/data/Music"},
        {t.folder.Get(), PROP_FOLDER_PATH, "", S_OK, "/data/Music"},
        {t.folder.Get(), PROP_SHARE_NAME, "Library\\", S_OK, "Library\\Music"},
        {t.sub.Get(), PROP_PATH, "", S_OK, "/data/Music/Sub"},
        {t.sub.Get(), PROP_FOLDER_PATH, "", S_OK, "/data/Music/Sub"},
        {t.sub.Get(), PROP_SHARE_NAME, "Library\\", S_OK, "Library\\Music\\Sub"},
        {t.sub.Get(), PROP_ROOT_PATH, "", E_NOTIMPL, ""},
        {deep.Get(), PROP_PATH, "", S_OK, "/data/Music/Sub/Deep"},
        {sameName.Get(), PROP_PATH, "", S_OK, "/data/Music/Other/Deep"},
        {deep.Get(), PROP_SHARE_NAME, "Library\\", S_OK, "Library\\Music\\Sub\\Deep"},
        {deep.Get(), COL_NAME_SORT, "", S_OK, "Deep"},
        {deep.Get(), COL_NAME_PLAIN, "", S_OK, "Deep"},
        {deep.Get(), COL_NAME, "", S_OK, "Deep \x05\x11       0 files"},
        {loose.Get(), PROP_PATH, "", E_FAIL, ""},
        {loose.Get(), PROP_SHARE_NAME, "", E_FAIL, ""},
        {loose.Get(), PROP_NAME, "", E_FAIL, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.given;
        EXPECT_EQ(c.object->GetText(c.id, &text), c.result) << std::hex << c.id << " " << c.text;
        // After a failed call the buffer's content is not checked, so the texts in the failing
        // cases are there just to fill the table.
        if (c.result == S_OK) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(LibraryFolderTexts, RowTextGroupsDigitsAndShowsTheSharingLine) {
    Tree t;
    ItemPtr<File> f = t.AddFile(*t.sub, "a", 1234567);
    f->SetValue(PROP_MEDIA_STATE, 1);
    f->SetValue(PROP_FLAGS, 4);
    // Raises the file count alone, to show digit grouping without adding over a million files. The
    // sharing part of the row keeps its own count of 1.
    t.sub->SetValue(PROP_SUM_FILES, 1234567);
    EXPECT_EQ(Text(*t.sub, COL_NAME),
              "Sub \x05\x11       1 234 567 files    1 234 567 bytes \x05\x11      Sharing  1 files"
              "   1 234 567 bytes");
    // Sharing asks every view to paint the row again.
    auto sink = Make<itemtest::RecordingSink>(itemtest::RecordingSinkBase::kItemProperties);
    // Listens on the shared folder although the file lies in the sub-folder, so the repaint
    // request has to come up one level.
    ItemPtr<IConnection> c = itemtest::Subscribe(t.folder->Identity(), sink->Identity());
    f->SetValue(PROP_FLAGS, 0);
    ASSERT_EQ(sink->Count("text", COL_NAME), 1u);
    // The announcement carries a bare "." and not the row text, which a view has to fetch through
    // COL_NAME.
    EXPECT_EQ(sink->events.back().newText, ".");
    c->Disconnect();
}

// ---- Configure -------------------------------------------------------------------------

TEST(SharedFolderConfigure, NamesFlagsAndRefusals) {
    ItemPtr<FakeRoot> root = Make<FakeRoot>();
    // The flags show two bits: 0x01 turns recursion on and 0x80 puts the folder in the removed
    // order until it is confirmed.
    struct Case {
        std::string proposed;
        uint8_t flags;
        bool result;
        std::string name;  // empty: no name
        uint32_t order;
        bool recurse;
    };
    // Slashes, backslashes and control characters below 0x20 each become an underscore, while
    // characters such as | * ? and quotes are kept. An empty name is refused: the folder is not
    // attached, yet its recursion flag has been taken over.
    const std::vector<Case> cases = {
        {"Music", 0x01, true, "Music", kOrderFolder, true},
        {"a|b*c?d\"e<f>g/h\\i", 0x00, true, "a|b*c?d\"e<f>g_h_i", kOrderFolder, false},
        {"\x01x\x1fy", 0x00, true, "_x_y", kOrderFolder, false},
        {"New", 0x81, true, "New", kOrderRemoved, true},
        {"", 0x01, false, "", kOrderFolder, true},
    };
    for (const Case& c : cases) {
        ItemPtr<SharedFolder> folder = Make<SharedFolder>();
        EXPECT_EQ(folder->Configure(root.Get(), "/p", c.proposed, c.flags, {}), c.result)
            << c.proposed;
        EXPECT_EQ(Value(*folder, PROP_ORDER), c.order) << c.proposed;
        EXPECT_EQ(folder->Recurse(), c.recurse) << c.proposed;
        EXPECT_EQ(Value(*folder, PROP_ATTACHED), c.result ? 1u : 0u) << c.proposed;
        std::string name;
        // A folder without a name fails the getter, so success must match whether a name is
        // expected.
        EXPECT_EQ(folder->GetText(PROP_NAME, &name) >= 0, !c.name.empty()) << c.proposed;
        if (!c.name.empty()) {
            EXPECT_EQ(name, c.name);
            ItemPtr<IObject> found;
            // The root must find the folder under the cleaned name, not under the proposed one.
            EXPECT_EQ(root->FindChild(c.name, found.Out()), S_OK);
            EXPECT_EQ(found.Get(), folder->Identity());
        }
        // Even an unnamed folder stays in the root.
        ASSERT_NE(folder->Link(), nullptr);
        EXPECT_EQ(folder->Link()->GetContainer(), root->Identity());
        folder->Link()->Detach();
    }
    // Without a root there is nothing to join, so Configure refuses.
    ItemPtr<SharedFolder> orphan = Make<SharedFolder>();
    EXPECT_FALSE(orphan->Configure(nullptr, "/p", "P", 1, {}));
}

TEST(SharedFolderConfigure, FiletypeRecordsStopAtTheEndOfTheArea) {
    // Builds one record: three 32-bit numbers with the lowest byte first, then the name and a
    // closing zero byte. For example, 100 becomes the bytes 64 00 00 00 in hex.
    auto record = [](uint32_t kb, uint32_t files, uint32_t flags, std::string_view name) {
        std::string r;
        for (uint32_t v : {kb, files, flags})
            for (int s = 0; s < 32; s += 8) r.push_back(char(v >> s));
        r += name;
        r.push_back('\0');
        return r;
    };
    // Each of these records takes 12 + 12 + 1 = 25 bytes, so the area is 50 bytes long. The flags
    // 0x104 appear as 260 in the expected text.
    const std::string two = record(100, 3, 0x104, "Audio (.mp3)") + record(0, 1, 4, "Video (.avi)");
    struct Case {
        std::string what;
        std::string area;
        std::vector<std::string> expected;  // "kb files flags name"
    };
    // A record counts only if its closing zero lies inside the area. Cutting the last byte
    // therefore drops the second record, and 25 + 12 bytes leave it with numbers but no name. An
    // empty name stops the walk, so the valid record after it is not reached.
    const std::vector<Case> cases = {
        {"two records", two, {"100 3 260 Audio (.mp3)", "0 1 4 Video (.avi)"}},
        {"second runs past the end", two.substr(0, two.size() - 1), {"100 3 260 Audio (.mp3)"}},
        {"second has only numbers",
         two.substr(0, record(100, 3, 0x104, "Audio (.mp3)").size() + 12),
         {"100 3 260 Audio (.mp3)"}},
        {"empty name ends the walk", record(1, 1, 1, "") + record(2, 2, 2, "X"), {}},
        {"twelve bytes", std::string(12, '\1'), {}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        CSharedFolder::ForEachFiletypeRecord(c.area, [&](const CSharedFolder::FiletypeRecord& r) {
            got.push_back(std::to_string(r.minFileKb) + " " + std::to_string(r.minFiles) + " " +
                          std::to_string(r.flags) + " " + std::string(r.name));
        });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// ---- Per-extension settings ------------------------------------------------------------

namespace {

// Adds two filetypes to the shared folder that both cover .mp3, and a root value for .avi that no
// folder filetype covers. Bit 0 of a value means included: the first filetype has 4 and passes,
// the second has 5 and decides.
struct Filetyped : Tree {
    Filetyped() {
        audio = Make<FakeFiletype>();
        audio->keys["\x02\x02_.mp3"] = 4;  // not included here: does not decide
        // The literal is split after the prefix because a hex escape takes in as many hex digits
        // as follow it, and the A of the name is one.
        AddNamed(*folder, *audio,
                 "\x02\x02"
                 "Audio (.mp3)");
        music = Make<FakeFiletype>();
        music->keys["\x02\x02_.mp3"] = 5;
        music->keys["\x02\x02_.ogg"] = 1;
        AddNamed(*folder, *music,
                 "\x02\x02"
                 "Music (.mp3 .ogg)");
        // Folders and the root use keys with one prefix character, while a folder's filetypes use
        // two. The lookups below depend on the folder translating between the forms.
        root->keys["\x02_.avi"] = 5;
        fileInFolder = AddRecorder(*folder, "f.avi");
        fileInSub = AddRecorder(*sub, "g.avi");
    }
    ItemPtr<FakeFiletype> audio, music;
    ItemPtr<RecordingMember> fileInFolder, fileInSub;
};

}  // namespace

// A folder first asks its own filetypes, takes the first that includes the extension, and
// otherwise asks its parent, up to the root.
TEST(LibraryFolderExtensions, LookupThroughFolderFiletypesThenUpTheParents) {
    Filetyped t;
    ItemPtr<SubFolder> loose = Make<SubFolder>();
    struct Case {
        IItemProperties* object;
        std::string key;
        ItemResult result;
        uint32_t value;
    };
    // For .mp3 the first filetype answers 4 without bit 0, so the second one's 5 is used. An empty
    // extension, a missing dot and the two-character prefix of the filetypes are not accepted as
    // questions to a folder.
    const std::vector<Case> cases = {
        {t.folder.Get(), "\x02_.mp3", S_OK, 5},
        {t.folder.Get(), "\x02_.ogg", S_OK, 1},
        {t.folder.Get(), "\x02_.avi", S_OK, 5},  // the root's
        {t.sub.Get(), "\x02_.mp3", S_OK, 5},     // the shared folder's filetype
        {t.sub.Get(), "\x02_.avi", S_OK, 5},
        {t.folder.Get(), "\x02_.xyz", E_NOTIMPL, 0},
        {t.folder.Get(), "\x02_.", E_NOTIMPL, 0},
        {t.folder.Get(), "\x02_mp3", E_NOTIMPL, 0},
        {t.folder.Get(), "\x02\x02_.mp3", E_NOTIMPL, 0},
        {loose.Get(), "\x02_.mp3", E_NOTIMPL, 0},
    };
    for (const Case& c : cases) {
        // The argument works both ways: the file size goes in and the settings value comes out.
        uint32_t v = 4000;  // the size of the file asked for
        EXPECT_EQ(c.object->GetValueByKey(c.key, &v), c.result) << c.key.substr(1);
        if (c.result == S_OK) {
            EXPECT_EQ(v, c.value) << c.key.substr(1);
        }
    }
    // The size reaches the folder's own filetypes; a sub-folder's question arrives with 0.
    EXPECT_EQ(t.music->inValues, (std::vector<uint32_t>{4000, 4000, 0}));
}

// A change at the root travels down to the files for extensions that the folders leave to it. A
// rescan follows only when bit 0 changes, because that bit decides whether files are included.
TEST(LibraryFolderExtensions, ParentChangesReachFilesUnlessAFolderFiletypeCovers) {
    Filetyped t;
    int folderBefore = t.folderScan.rescans, subBefore = t.subScan.rescans;
    // From 5 to 7 only bit 1 changes, so the files are told but no folder walks again.
    t.root->SetValueByKey("\x02_.avi", 7);
    EXPECT_EQ(t.fileInFolder->parentEvents, (std::vector<std::string>{"avi 5->7"}));
    EXPECT_EQ(t.fileInSub->parentEvents, (std::vector<std::string>{"avi 5->7"}));
    EXPECT_EQ(t.folderScan.rescans, folderBefore);  // bit 0 did not change
    // From 7 to 6 bit 0 is cleared, so both folders must rescan.
    t.root->SetValueByKey("\x02_.avi", 6);
    EXPECT_EQ(t.fileInSub->parentEvents.back(), "avi 7->6");
    EXPECT_EQ(t.folderScan.rescans, folderBefore + 1);
    EXPECT_EQ(t.subScan.rescans, subBefore + 1);

    // The shared folder's own filetypes decide for .mp3 (even the one that does not include).
    t.root->SetValueByKey("\x02_.mp3", 1);
    // Still the two .avi events: the .mp3 change stopped at the shared folder and did not reach
    // the sub-folder below it either.
    EXPECT_EQ(t.fileInSub->parentEvents.size(), 2u);
    EXPECT_EQ(t.folderScan.rescans, folderBefore + 1);
}

// When several filetypes cover an extension, a change matters only if it comes from the one whose
// answer is in use. Others must stay silent, or files would be told about a value that does not
// apply to them.
TEST(LibraryFolderExtensions, AFolderFiletypeChangeIsAnnouncedOnlyByTheOneThatDecides) {
    Filetyped t;
    auto sink = Make<itemtest::RecordingSink>(itemtest::RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c = itemtest::Subscribe(t.folder->Identity(), sink->Identity());
    int before = t.folderScan.rescans;

    // Going from 1 to 0 clears bit 0, so the folder rescans as well as telling the files.
    t.music->SetKey("\x02\x02_.ogg", 0);  // the only one covering .ogg: it decides
    EXPECT_EQ(t.fileInFolder->parentEvents, (std::vector<std::string>{"ogg 1->0"}));
    EXPECT_EQ(t.fileInSub->parentEvents, (std::vector<std::string>{"ogg 1->0"}));
    EXPECT_EQ(t.folderScan.rescans, before + 1);
    ASSERT_EQ(sink->Count("keyed value"), 1u);
    // The folder announces the change under its own one-character prefix, not under the filetype's
    // key.
    EXPECT_EQ(sink->events.back().key, "\x02_.ogg");

    t.audio->SetKey("\x02\x02_.mp3", 5);  // now included: the first one decides
    // The old value reported is the changing filetype's own 4, not the 5 that the other filetype
    // supplied until now.
    EXPECT_EQ(t.fileInFolder->parentEvents.back(), "mp3 4->5");
    t.music->SetKey("\x02\x02_.mp3", 1);  // an earlier filetype decides: nothing
    EXPECT_EQ(t.fileInFolder->parentEvents.size(), 2u);
    EXPECT_EQ(sink->Count("keyed value"), 2u);
    c->Disconnect();
}

// ---- Filetype list ---------------------------------------------------------------------

namespace {

// Builds one list entry: 32-bit flags with the lowest byte first, the library filetype prefix, the
// display name and a closing zero. "Audio (.mp3)" gives 4 + 2 + 12 + 1 = 19 bytes.
std::string Entry(uint32_t flags, std::string_view display) {
    std::string e;
    for (int s = 0; s < 32; s += 8) e.push_back(char(flags >> s));
    e += "\x04\x02";
    e += display;
    e.push_back('\0');
    return e;
}

// A base class of its own, listed before Tree, so that the counter outlives the tree. As a plain
// member of Listed it would be gone before Tree's destructor closes the root, while the deep
// folder still points to it.
struct ListedScans {
    ScanCounts deepScan;
};

// Puts three library filetypes at the root, the third a copy of the first, and adds folder
// filetypes at two depths to see how far list changes travel.
struct Listed : ListedScans, Tree {
    Listed() {
        for (auto [name, share] : {std::pair{"Audio (.mp3)", 4u}, std::pair{"Video (.avi)", 0u},
                                   std::pair{"Audio (.mp3)", 4u}}) {
            ItemPtr<FakeFiletype> ft = Make<FakeFiletype>();
            // This value comes back as the flags of the filetype's list entry.
            ft->shareValue = share;
            AddNamed(*root, *ft, "\x04\x02" + std::string(name));
            libraryTypes.push_back(ft);
        }
        deep = AddSub(*sub, "Deep", &deepScan);
        folderType = Make<FakeFiletype>();
        AddNamed(*folder, *folderType,
                 "\x02\x02"
                 "Audio (.mp3)");
        deepType = Make<FakeFiletype>();
        AddNamed(*deep, *deepType,
                 "\x02\x02"
                 "Video (.avi)");
    }
    std::vector<ItemPtr<FakeFiletype>> libraryTypes;
    ItemPtr<SubFolder> deep;
    ItemPtr<FakeFiletype> folderType, deepType;
};

}  // namespace

// The list belongs to the root and folders pass the question up, so the deepest folder gives the
// same bytes. The duplicate third filetype must not appear twice.
TEST(LibraryFolderFiletypes, EveryFolderAnswersTheRootsListEachEntryOnce) {
    Listed t;
    const std::string expected = Entry(4, "Audio (.mp3)") + Entry(0, "Video (.avi)");
    EXPECT_EQ(Text(*t.root, PROP_FILETYPE_LIST), expected);
    EXPECT_EQ(Text(*t.deep, PROP_FILETYPE_LIST), expected);
    // The list is appended to the given text, so the "x" in front stays.
    EXPECT_EQ(Text(*t.folder, PROP_FILETYPE_LIST, "x"), "x" + expected);

    std::vector<std::string> seen;
    // The conversion swaps the library prefix for the one a folder's filetypes use, which is how
    // the two are matched by name.
    CFiletypeListPart::ForEachEntry(expected, [&](const CFiletypeListPart::Entry& e) {
        seen.push_back(std::to_string(e.flags) + " " +
                       CFiletypeListPart::FolderFiletypeName(e.name));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"4 \x02\x02"
                                              "Audio (.mp3)",
                                              "0 \x02\x02"
                                              "Video (.avi)"}));
    // Two damaged lists: one lacks the last closing zero, the other has six stray bytes with no
    // zero after a whole entry. Both must yield the first entry and then stop without reading past
    // the end.
    for (std::string cut : {expected.substr(0, expected.size() - 1),
                            expected.substr(0, Entry(4, "Audio (.mp3)").size()) + "\1\2\3\4\5\6"}) {
        seen.clear();
        CFiletypeListPart::ForEachEntry(cut, [&](const CFiletypeListPart::Entry& e) {
            seen.emplace_back(e.name);
            return true;
        });
        EXPECT_EQ(seen, (std::vector<std::string>{"\x04\x02"
                                                  "Audio (.mp3)"}));
    }
}

// The change runs down the tree and reaches nested folders through their parents. Each folder must
// rescan once, and each folder filetype must get the old and new names once, however deep it lies.
TEST(LibraryFolderFiletypes, ALibraryFiletypeChangeRescansEveryFolderOnce) {
    Listed t;
    int folderBefore = t.folderScan.rescans, subBefore = t.subScan.rescans;
    t.libraryTypes[0]->AnnounceChanged(
        "\x04\x02"
        "Audio (.mp3)",
        "\x04\x02"
        "Sound (.mp3)");
    EXPECT_EQ(t.folderScan.rescans, folderBefore + 1);
    EXPECT_EQ(t.subScan.rescans, subBefore + 1);
    EXPECT_EQ(t.deepScan.rescans, 1);
    const std::string change =
        "\x04\x02"
        "Audio (.mp3)->\x04\x02"
        "Sound (.mp3)";
    EXPECT_EQ(t.folderType->listTexts, (std::vector<std::string>{change}));
    EXPECT_EQ(t.deepType->listTexts, (std::vector<std::string>{change}));
}

// A change that starts at a member of the sub-folder affects this folder and those below it. The
// shared folder above neither rescans nor tells its own filetypes.
TEST(LibraryFolderFiletypes, AMembersFiletypeChangeRescansThatFolderAndBelow) {
    Listed t;
    int folderBefore = t.folderScan.rescans, subBefore = t.subScan.rescans;
    ItemPtr<FakeFiletype> changed = Make<FakeFiletype>();
    AddNamed(*t.sub, *changed,
             "\x02\x02"
             "X (.x)");
    // The old and new names are equal here; the announcement still counts as a change.
    changed->AnnounceChanged("a", "a");
    EXPECT_EQ(t.folderScan.rescans, folderBefore);
    EXPECT_EQ(t.subScan.rescans, subBefore + 1);
    EXPECT_EQ(t.deepScan.rescans, 1);
    EXPECT_EQ(t.deepType->listTexts, (std::vector<std::string>{"a->a"}));
    EXPECT_TRUE(t.folderType->listTexts.empty());
}

// ---- Re-entrancy -----------------------------------------------------------------------

// Members that leave (and are destroyed) while the folder's refresh broadcast calls them or
// the member after them: the broadcast goes on with the next remaining member.
TEST(LibraryFolderReentrancy, MembersLeavingDuringABroadcast) {
    struct Case {
        const char* what;
        int caller;  // the member whose call unlinks
        int leaver;  // the member that goes
        std::vector<int> reached;
    };
    // Member 1 or 3 unlinks another one or itself during the first broadcast. Removing member 2
    // before its turn means it is not called; removing member 0 after its turn must not make the
    // walk skip or repeat anyone.
    const std::vector<Case> cases = {
        {"itself", 1, 1, {0, 1, 2, 3}},
        {"the next one", 1, 2, {0, 1, 3}},
        {"the one before", 1, 0, {0, 1, 2, 3}},
        {"the last one, itself", 3, 3, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Tree t;
        std::vector<int> reached;
        // Plain pointers on purpose: an ItemPtr here would keep the leaving member alive and the
        // destruction would not be tested.
        std::vector<RecordingMember*> files;
        bool gone = false;
        for (int i = 0; i < 4; ++i) {
            ItemPtr<RecordingMember> f = t.AddRecorder(*t.sub, "f" + std::to_string(i));
            f->onParentValue = [&reached, &files, &gone, i, &c] {
                reached.push_back(i);
                // The unlinking may happen once only. The second broadcast can reach the caller
                // again, and by then the leaver's pointer refers to a destroyed object.
                if (i != c.caller || gone) return;
                gone = true;
                files[c.leaver]->Link()->Detach();  // held by its link alone: destroyed
            };
            files.push_back(f.Get());
        }
        t.sub->SetValue(PROP_REFRESH, 1);
        EXPECT_EQ(reached, c.reached) << c.what;
        EXPECT_EQ(t.sub->MemberCount(), 3u) << c.what;
        t.sub->SetValue(PROP_REFRESH, 1);  // the rest are still there
        // The second broadcast adds one call for each of the three members left.
        EXPECT_EQ(reached.size(), c.reached.size() + 3) << c.what;
    }
}

// Setting the property has the same effect on the sums as detaching and attaching through the
// link, and coming back must count the file once, not twice.
TEST(LibraryFolderSums, AttachingThroughThePropertyCountsOnce) {
    Tree t;
    ItemPtr<File> f = t.AddFile(*t.sub, "a", 5000);
    EXPECT_EQ(f->SetValue(PROP_ATTACHED, 0), S_OK);
    EXPECT_EQ(Value(*t.sub, PROP_SUM_FILES), 0u);
    EXPECT_EQ(f->SetValue(PROP_ATTACHED, 1), S_OK);
    EXPECT_EQ(Value(*t.sub, PROP_SUM_FILES), 1u);
    EXPECT_EQ(Value(*t.root, PROP_SUM_BYTES_LO), 5000u);
}

// ---- With the real filetypes -----------------------------------------------------------

TEST(SharedFolderConfigure, RecordsBecomeFolderFiletypesThatDecideTheExtensions) {
    // The same layout as the records in the parsing test: three numbers with the lowest byte
    // first, then the name and a zero byte.
    auto record = [](uint32_t kb, uint32_t files, uint32_t flags, std::string_view name) {
        std::string r;
        for (uint32_t v : {kb, files, flags})
            for (int s = 0; s < 32; s += 8) r.push_back(char(v >> s));
        r += name;
        r.push_back('\0');
        return r;
    };
    ItemPtr<FakeRoot> root = Make<FakeRoot>();
    root->keys["\x02_.avi"] = 5;
    ItemPtr<SharedFolder> folder = Make<SharedFolder>();
    // Two records in the area, so two folder filetypes must exist once Configure returns.
    ASSERT_TRUE(
        folder->Configure(root.Get(), "/m", "M", 1,
                          record(0, 1, 4, "Audio (.mp3 .ogg)") + record(0, 1, 0, "Text (.txt)")));
    EXPECT_EQ(folder->MemberCount(), 2u);
    ItemPtr<IObject> audio;
    // The filetype is stored under its display name with the two-character prefix, so the plain
    // name from the record is not what to search for.
    ASSERT_EQ(folder->FindChild("\x02\x02"
                                "Audio (.mp3 .ogg)",
                                audio.Out()),
              S_OK);
    struct Case {
        std::string key;
        ItemResult result;
        uint32_t value;
    };
    // Both kinds of filetype include their extensions, so bit 0 is set in 13 and 9; the difference
    // of 4 is the flag in the first record. No folder filetype covers .avi, so the root's 5 comes
    // through, and .doc is covered nowhere.
    for (const Case& c : std::vector<Case>{{"\x02_.mp3", S_OK, 13},
                                           {"\x02_.ogg", S_OK, 13},
                                           {"\x02_.txt", S_OK, 9},
                                           {"\x02_.avi", S_OK, 5},
                                           {"\x02_.doc", E_NOTIMPL, 0}}) {
        uint32_t v = 0;
        EXPECT_EQ(folder->GetValueByKey(c.key, &v), c.result) << c.key.substr(3);
        if (c.result == S_OK) {
            EXPECT_EQ(v, c.value) << c.key.substr(3);
        }
    }
    root->Close();
}

// Folder filetypes are tied to the library filetype by name, so a rename must carry over to the
// copies at each depth. Renaming a copy must not add a second rescan to the one that the library
// change causes.
TEST(LibraryFolderFiletypes, RenamingALibraryFiletypeRenamesTheFolderCopiesAndRescansOnce) {
    ScanCounts deepScan;
    Tree t;
    CFiletype* library = CFiletype::AddTo(*t.root, "Audio (.mp3)", 1, 3, 100, 4);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(CFolderFiletype::AddTo(*t.folder, "Audio (.mp3)", 1, 0, 4), nullptr);
    ItemPtr<SubFolder> deep = t.AddSub(*t.sub, "Deep", &deepScan);
    // A new folder filetype includes its extensions: its folder rescans.
    ASSERT_NE(CFolderFiletype::AddTo(*deep, "Audio (.mp3)", 1, 0, 4), nullptr);
    EXPECT_EQ(deepScan.rescans, 1);
    int folderBefore = t.folderScan.rescans, subBefore = t.subScan.rescans;

    // The new name is given as displayed, without the prefix that the searches below need.
    EXPECT_EQ(library->SetText(COL_NAME, "Sound (.mp3)"), S_OK);
    EXPECT_EQ(t.folderScan.rescans, folderBefore + 1);
    EXPECT_EQ(t.subScan.rescans, subBefore + 1);
    EXPECT_EQ(deepScan.rescans, 2);
    ItemPtr<IObject> found;
    EXPECT_EQ(t.folder->FindChild("\x02\x02"
                                  "Sound (.mp3)",
                                  found.Out()),
              S_OK);
    EXPECT_EQ(deep->FindChild("\x02\x02"
                              "Sound (.mp3)",
                              found.Out()),
              S_OK);
    // The old name must be gone: the copy was renamed, not joined by a second one.
    EXPECT_EQ(deep->FindChild("\x02\x02"
                              "Audio (.mp3)",
                              found.Out()),
              E_FAIL);
    // The length 18 is needed because the literal contains zero bytes: 4 for the flags, 2 for the
    // prefix and 12 for the name. The closing zero is added separately.
    EXPECT_EQ(Text(*deep, PROP_FILETYPE_LIST), std::string("\x04\0\0\0\x04\x02"
                                                           "Sound (.mp3)",
                                                           18) +
                                                   '\0');
}

// ---- Replays ---------------------------------------------------------------------------

TEST(LibraryFolderReplay, NewSubscribersGetTheFoldersStateAndTheSubtreesAlone) {
    Tree t;
    ItemPtr<File> a = t.AddFile(*t.sub, "a", 5000);
    ItemPtr<File> b = t.AddFile(*t.sub, "b", 7000);
    t.sub->SetValue(PROP_SCAN_MARK, 3);
    using itemtest::RecordingSink;
    using itemtest::RecordingSinkBase;

    // The last argument of Subscribe asks for a replay of the current state.
    auto own = Make<RecordingSink>(RecordingSinkBase::kItemProperties);
    ItemPtr<IConnection> c1 = itemtest::Subscribe(t.sub->Identity(), own->Identity(), 1);
    // Just the attached state and the scan mark are replayed. The sub-folder also holds 2 files
    // and 12000 bytes at this point, but its sums are not among the events.
    ASSERT_EQ(own->events.size(), 2u);
    EXPECT_EQ(own->events[0].id, PROP_ATTACHED);
    EXPECT_EQ(own->events[0].newValue, 1u);
    EXPECT_EQ(own->events[1].id, PROP_SCAN_MARK);
    // Old and new are equal because a replay reports a state, not a change.
    EXPECT_EQ(own->events[1].oldValue, 3u);
    EXPECT_EQ(own->events[1].newValue, 3u);

    // Subscribed without asking for a replay, so it must stay empty even when the next
    // subscriber's replay runs through the same folder.
    auto older = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<IConnection> c2 = itemtest::Subscribe(t.sub->Identity(), older->Identity());
    auto newer = Make<RecordingSink>(RecordingSinkBase::kSubtree);
    ItemPtr<IConnection> c3 = itemtest::Subscribe(t.sub->Identity(), newer->Identity(), 1);
    std::vector<uint32_t> sizes;
    for (const auto& e : newer->events) {
        if (e.id == PROP_SIZE_LO) sizes.push_back(e.newValue);
    }
    // The files are replayed in the order in which they were added.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{5000, 7000}));
    EXPECT_TRUE(older->events.empty());
    // The replay changed no sum.
    EXPECT_EQ(Of(*t.root, t.root->sums), (Totals{2, 12000, 0, 0}));
    for (auto* c : {&c1, &c2, &c3}) (*c)->Disconnect();
}

// Covers three kinds of property: flags that are reduced to 0 or 1, plain numbers that are kept as
// given, and requests that are accepted but cannot be read back. A file's size is refused, since a
// folder does not have one.
TEST(LibraryFolderValues, StoredAsTruthValuesRequestsKeepNothing) {
    Tree t;
    struct Case {
        uint32_t id;
        uint32_t set;
        ItemResult getResult;
        uint32_t read;
    };
    const std::vector<Case> cases = {
        {PROP_FOLDER_FLAG, 5, S_OK, 1},         {PROP_FOLDER_FLAG, 0, S_OK, 0},
        {PROP_RESCAN_REQUEST, 3, E_NOTIMPL, 0}, {PROP_REFRESH, 7, E_NOTIMPL, 0},
        {PROP_SCAN_MARK, 9, S_OK, 9},           {PROP_SUM_BYTES_HI, 2, S_OK, 2},
        {PROP_INFO_ACTIVE, 4, S_OK, 4},         {PROP_SIZE_LO, 1, E_NOTIMPL, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.sub->SetValue(c.id, c.set), c.id == PROP_SIZE_LO ? E_NOTIMPL : S_OK)
            << std::hex << c.id;
        uint32_t v = 0;
        EXPECT_EQ(t.sub->GetValue(c.id, &v), c.getResult) << std::hex << c.id;
        if (c.getResult == S_OK) {
            EXPECT_EQ(v, c.read) << std::hex << c.id;
        }
    }
    // The folder's low byte half stayed as it was when the high half was set.
    EXPECT_EQ(Value(*t.folder, PROP_SUM_BYTES_HI), 2u);
    // The sub-folder's high half of 2 reached the parent as a change in the high half alone, with
    // nothing carried from or into the low one.
    EXPECT_EQ(Value(*t.folder, PROP_SUM_BYTES_LO), 0u);
}

// ---- Under the real root ---------------------------------------------------------------

TEST(LibraryFolderUnderTheRoot, DisablingAQueuedFolderTakesItsCountsOutOfTheRoot) {
    platform::ManualClock clock;
    ScanCounts scan;
    ItemPtr<itemtest::Folder> core = Make<itemtest::Folder>("core");
    // The raw pointer is used for the rest of the test, so holdRoot takes a reference that keeps
    // the object alive.
    auto* root = new CLibraryComponentShell<CLibrary>();
    ItemPtr<IObject> holdRoot = ItemPtr<IObject>::Share(root->Identity());
    ASSERT_TRUE(root->RegisterWithCore(static_cast<IContainer*>(core.Get())));
    // The flags, then the name and the path, each with a closing zero: 4 + 6 + 12 = 22 bytes. The
    // length must be given because the text would otherwise end at the first zero.
    std::string request("\x01\0\0\0Music\0/data/Music\0", 22);
    ASSERT_EQ(root->SetText(PROP_ADD_SHARED_FOLDER, request), S_OK);
    ItemPtr<IObject> found;
    ASSERT_EQ(root->FindChild("Music", found.Out()), S_OK);
    // The temporary interface pointer is gone after this line; the object stays alive through
    // found and the tree.
    auto* folder = dynamic_cast<CSharedFolder*>(QueryPtr<IItemProperties>(found.Get()).Get());
    ASSERT_NE(folder, nullptr);
    // Installed after the folder has joined the root, so unlike in Tree the joining is not
    // counted. The 2 rescans expected at the end are the explicit one and the one from enabling.
    folder->SetScan(std::make_unique<CountingScan>(&scan));
    for (auto [name, size] : {std::pair{"a.mp3", 5000u}, std::pair{"b.mp3", 3000u}}) {
        // The local pointer goes at the end of each round, so the files are held by the tree
        // alone.
        ItemPtr<File> f = Make<File>();
        ASSERT_TRUE(f->AddFromScan(folder, name, size, 0));
    }
    folder->Rescan();
    EXPECT_EQ(Value(*root, PROP_SUM_FILES), 2u);
    EXPECT_EQ(Value(*root, PROP_SUM_BYTES_LO), 8000u);
    EXPECT_EQ(Value(*root, PROP_SUM_SCAN_QUEUED), 1u);
    EXPECT_EQ(Value(*root, PROP_LIB_COUNT), 1u);

    folder->SetValue(PROP_DISABLED, 1);
    EXPECT_EQ(scan.cancels, 1);
    EXPECT_EQ(Value(*root, PROP_SUM_FILES), 0u);
    EXPECT_EQ(Value(*root, PROP_SUM_BYTES_LO), 0u);
    EXPECT_EQ(Value(*root, PROP_SUM_SCAN_QUEUED), 0u);
    // A disabled folder is also left out of the count of folders in the library.
    EXPECT_EQ(Value(*root, PROP_LIB_COUNT), 0u);

    folder->SetValue(PROP_DISABLED, 0);
    EXPECT_EQ(scan.rescans, 2);
    EXPECT_EQ(Value(*root, PROP_SUM_SCAN_QUEUED), 1u);
    // Enabling brings back the folder and queues its walk, but the files stay out of the sums
    // until a walk adds them again.
    EXPECT_EQ(Value(*root, PROP_SUM_FILES), 0u);
    EXPECT_EQ(Value(*root, PROP_LIB_COUNT), 1u);
    core->Close();
}
