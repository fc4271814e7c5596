// The real library root under the real core: the share announcers' subscriber against it, and
// the core's close of a whole tree (the leak checker of the sanitizer build, and valgrind in
// the plain build, see CMakeLists.txt, watch what is left).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/AppCore.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/LibraryIds.h"
#include "core/LibrarySubscriber.h"
#include "core/PropertyIds.h"
#include "library/FolderFakes.h"
#include "library/FolderFiletype.h"
#include "library/Library.h"
#include "library/LibraryCommands.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFile.h"
#include "library/LibraryFolderNode.h"
#include "library/LibrarySubFolder.h"
#include "support/LibraryTree.h"
#include "support/TempDir.h"

namespace {

class CountingSubscriber : public CLibrarySubscriber {
  public:
    CountingSubscriber() { SetMask(kFlagShared); }
    ~CountingSubscriber() override { Unsubscribe(); }
    void OnItemChanged(IObject* item, uint32_t previousState, const std::string*) override {
        ++calls[item];
        previous[item] = previousState;
    }
    std::map<IObject*, int> calls;
    std::map<IObject*, uint32_t> previous;
};

using Core = testsupport::LibraryTree;

}  // namespace

TEST(LibraryCore, TheCoreRegistersTheLibraryWithItsDefaultFiletypes) {
    Core c;
    ASSERT_NE(c.root, nullptr);
    EXPECT_EQ(GetRootItem(), c.core.Get());
    uint32_t attached = 0;
    EXPECT_EQ(c.root->GetValue(PROP_ATTACHED, &attached), S_OK);
    EXPECT_EQ(attached, 1u);
    EXPECT_EQ(c.root->MemberCount(), 10u);  // the filetypes a missing library file leaves
    std::string list;
    ASSERT_EQ(c.root->GetText(PROP_FILETYPE_LIST, &list), S_OK);
    EXPECT_NE(list.find("\x04\x02"
                        "Audio (.mp3 .ogg)"),
              std::string::npos);
}

TEST(LibraryCore, TheSubscriberQueuesEverySharedFileOnce) {
    Core c;
    IContainer* music = c.Share("Music");
    IContainer* live = Core::SubFolder(music, "Live");
    IContainer* video = c.Share("Video");
    std::vector<IObject*> shared = {
        Core::File(music, "a.mp3", 5000, kFlagShared | kFlagSharedHere, 1)->Identity(),
        Core::File(live, "b.mp3", 7000, kFlagShared | kFlagSharedHere, 1)->Identity(),
        Core::File(video, "c.avi", 9000, kFlagShared, 1)->Identity(),
    };
    Core::File(music, "unshared.mp3", 5000, 0, 1);
    Core::File(live, "unread.mp3", 5000, kFlagShared, 0);  // media information pending
    Core::File(video, "tiny.avi", 5, kFlagShared, 1);      // too small to announce
    EXPECT_EQ(c.root->SharedFiles(), 4u);

    CountingSubscriber first;
    first.Subscribe();
    ASSERT_TRUE(first.IsSubscribed());
    EXPECT_EQ(first.calls.size(), shared.size());
    for (IObject* item : shared) EXPECT_EQ(first.calls[item], 1);
    EXPECT_EQ(first.QueuedCount(), 0u);

    // A second subscriber's replay reaches it alone.
    CountingSubscriber second;
    second.Subscribe();
    EXPECT_EQ(second.calls.size(), shared.size());
    for (IObject* item : shared) EXPECT_EQ(first.calls[item], 1);

    // Later changes reach both once.
    ItemPtr<IItemProperties> pending =
        QueryPtr<IItemProperties>(c.Find("Library\\Music\\Live\\unread.mp3").Get());
    pending->SetValue(PROP_MEDIA_STATE, 1);
    EXPECT_EQ(first.calls.size(), shared.size() + 1);
    EXPECT_EQ(second.calls.size(), shared.size() + 1);

    // The core's close ends the subscriptions once nothing holds the tree (a member holds its
    // container through its link).
    pending.Reset();
    c.Close();
    EXPECT_FALSE(first.IsSubscribed());
    EXPECT_FALSE(second.IsSubscribed());
}

// The folders of the drive scan: nothing in one that waits for the user's confirmation reaches a
// subscriber, whatever changes in it (nor a subscriber's initial pass); confirming it hands its
// shared files over once, as newly shared; dropping one hands nothing over, also while its
// files go unshared as it detaches them.
TEST(LibraryCore, UnconfirmedFoldersReachTheSubscribersOnlyOnceConfirmed) {
    Core c;
    CountingSubscriber live;  // drains at once
    live.Subscribe();
    CountingSubscriber stopped;  // keeps what it is told in its queue
    stopped.SetStop(true);
    stopped.Subscribe();
    ASSERT_TRUE(live.IsSubscribed() && stopped.IsSubscribed());

    constexpr uint32_t kShared = kFlagShared | kFlagSharedHere;
    IContainer* music = c.Share("Music");
    IObject* ordinary = Core::File(music, "a.mp3", 5000, kShared, 1)->Identity();
    EXPECT_EQ(live.calls[ordinary], 1);
    live.calls.clear();
    stopped.Unsubscribe();
    stopped.Subscribe();
    ASSERT_EQ(stopped.QueuedCount(), 1u);

    // Found is confirmed; Dropped is cancelled; Unchecked is left out at Finish.
    struct Pending {
        const char* name = "";
        IContainer* folder = nullptr;
        ItemPtr<IObject> hold;
        std::vector<IObject*> shared;
        std::vector<CLibraryFile*> files;
    };
    Pending found, dropped, unchecked;
    found.name = "Found";
    dropped.name = "Dropped";
    unchecked.name = "Unchecked";
    for (Pending* p : {&found, &dropped, &unchecked}) {
        p->folder = c.Share(p->name, std::string("/data/") + p->name, kFolderRequestDriveScan);
        ASSERT_NE(p->folder, nullptr);
        p->hold = ItemPtr<IObject>::Share(c.SharedFolder(p->name)->Identity());
        IContainer* sub = Core::SubFolder(p->folder, "Live");
        p->files = {Core::File(p->folder, "b.mp3", 7000, kShared, 1),
                    Core::File(sub, "c.mp3", 9000, kFlagShared, 1),
                    Core::File(p->folder, "unshared.mp3", 5000, 0, 1),
                    Core::File(sub, "unread.mp3", 5000, kFlagShared, 0),
                    Core::File(p->folder, "renamed.mp3", 5000, kShared, 1)};
        // Every kind of change while the folder waits.
        p->files[0]->SetValue(PROP_SIZE_LO, 7100);
        p->files[1]->SetValue(PROP_FLAGS, 0);
        p->files[1]->SetValue(PROP_FLAGS, kFlagShared);
        p->files[2]->SetValue(PROP_FLAGS, kShared);
        p->files[2]->SetValue(PROP_FLAGS, 0);
        p->files[3]->SetValue(PROP_MEDIA_STATE, 1);
        p->files[4]->SetText(PROP_NAME, "now.mp3");
        p->shared = {p->files[0]->Identity(), p->files[1]->Identity(), p->files[3]->Identity(),
                     p->files[4]->Identity()};
        // The end of its walk: found, waiting for the user's choice.
        c.SharedFolder(p->name)->SetMarks(false, true);
    }
    EXPECT_TRUE(live.calls.empty());
    EXPECT_EQ(stopped.QueuedCount(), 1u);
    // Nor does the library's status count them as shared yet.
    EXPECT_EQ(c.root->SharedFiles(), 1u);
    CountingSubscriber late;
    late.Subscribe();
    EXPECT_EQ(late.calls, (std::map<IObject*, int>{{ordinary, 1}}));
    late.calls.clear();

    // Cancel drops Dropped; Finish keeps the selected Found and drops the unchecked one.
    auto run = [](Pending& p, uint32_t flags, uint32_t command) {
        ASSERT_EQ(QueryPtr<IItemCommand>(p.hold.Get())->Execute(nullptr, flags, command), S_OK);
    };
    run(dropped, 0, kCmdDropUnconfirmed);
    run(found, kRequestFromView | kRequestSelected, kCmdKeepSelectedPending);
    run(unchecked, kRequestFromView, kCmdKeepSelectedPending);
    for (Pending* p : {&found, &dropped, &unchecked}) {
        EXPECT_EQ(ReadValue(QueryPtr<IItemProperties>(p->hold.Get()).Get(), PROP_ATTACHED),
                  p == &found ? 1u : 0u)
            << p->name;
    }

    EXPECT_EQ(c.root->SharedFiles(), 1u + found.shared.size());
    std::map<IObject*, int> once;
    for (IObject* item : found.shared) once[item] = 1;
    for (CountingSubscriber* s : {&live, &late}) {
        EXPECT_EQ(s->calls, once);
        for (IObject* item : found.shared) EXPECT_EQ(s->previous[item], 0u) << "newly shared";
    }
    EXPECT_EQ(stopped.QueuedCount(), 1u + found.shared.size());
    for (IObject* item : found.shared) {
        uint32_t value = 1;
        EXPECT_TRUE(stopped.QueuedValue(item, &value));
        EXPECT_EQ(value, 0u);
    }
    stopped.SetStop(false);
    EXPECT_EQ(stopped.DrainQueue(), 0);
    EXPECT_EQ(stopped.calls.size(), 1u + found.shared.size());

    // From now on the confirmed folder's files change as any shared file does.
    live.calls.clear();
    found.files[0]->SetValue(PROP_FLAGS, kFlagSharedHere);
    EXPECT_EQ(live.calls, (std::map<IObject*, int>{{found.files[0]->Identity(), 1}}));
    EXPECT_EQ(live.previous[found.files[0]->Identity()], kFlagShared);
    EXPECT_EQ(c.root->SharedFiles(), found.shared.size());
}

// 1,000 nodes: 10 shared folders, each with 9 sub-folders of 10 files; every object goes with
// the core, and the sums go to 0 on the way.
TEST(LibraryCore, ClosingTheCoreReleasesAThousandNodeTree) {
    Core c;
    std::vector<ItemPtr<IObject>> watched;
    for (int f = 0; f < 10; ++f) {
        IContainer* folder = c.Share("F" + std::to_string(f));
        for (int s = 0; s < 9; ++s) {
            IContainer* sub = Core::SubFolder(folder, "S" + std::to_string(s));
            for (int i = 0; i < 10; ++i)
                Core::File(sub, "f" + std::to_string(i) + ".mp3", 1000, kFlagShared, 1);
        }
    }
    uint32_t files = 0;
    c.root->GetValue(PROP_SUM_FILES, &files);
    EXPECT_EQ(files, 900u);
    EXPECT_EQ(c.root->SharedFiles(), 900u);
    // Held from outside across the close: detached, emptied, and released with the last hold.
    watched.push_back(c.Find("Library\\F3\\S4"));
    watched.push_back(c.Find("Library\\F3\\S4\\f7.mp3"));
    ItemPtr<IObject> rootHold = ItemPtr<IObject>::Share(c.root->Identity());
    c.Close();
    for (const ItemPtr<IObject>& o : watched) {
        uint32_t attached = 1;
        QueryPtr<IItemProperties>(o.Get())->GetValue(PROP_ATTACHED, &attached);
        EXPECT_EQ(attached, 0u);
    }
    uint32_t after = 1;
    QueryPtr<IItemProperties>(rootHold.Get())->GetValue(PROP_SUM_FILES, &after);
    EXPECT_EQ(after, 0u);
    // The last holds keep their containers up to the core; with them everything goes.
    EXPECT_NE(GetRootItem(), nullptr);
    watched.clear();
    rootHold.Reset();
    EXPECT_EQ(GetRootItem(), nullptr);
}

TEST(LibraryCore, RenamingALibraryFiletypeRenamesItInEveryFolderAndRescansEachOnce) {
    Core c;
    const std::string text = "Text (.txt .rtf)";
    // The add-folder request's record of the Text filetype: 5 KB, 8 files, flags 13.
    std::string record("\5\0\0\0\x08\0\0\0\x0d\0\0\0", 12);
    record += text + '\0';
    std::vector<CLibraryFolderNode*> folders;
    for (const std::string name : {"A", "B"}) {
        std::string request("\1\0\0\0", 4);
        request += name + '\0' + "/data/" + name + '\0' + record;
        ASSERT_EQ(c.root->SetText(PROP_ADD_SHARED_FOLDER, request), S_OK);
        folders.push_back(dynamic_cast<CLibraryFolderNode*>(c.Container("Library\\" + name)));
    }
    auto* sub = dynamic_cast<CLibraryFolderNode*>(Core::SubFolder(folders[0], "Sub"));
    ASSERT_NE(CFolderFiletype::AddTo(*sub, text, 8, 5, 13), nullptr);
    folders.push_back(sub);
    foldertest::ScanCounts scans[3];
    for (size_t i = 0; i < folders.size(); ++i) {
        ASSERT_NE(folders[i], nullptr);
        folders[i]->SetScan(std::make_unique<foldertest::CountingScan>(&scans[i]));
    }

    ItemPtr<IObject> filetype = c.Find(std::string("Library\\\x04\x02") + text);
    ASSERT_TRUE(filetype);
    ASSERT_EQ(QueryPtr<IItemProperties>(filetype.Get())->SetText(COL_NAME, "Documents (.txt .rtf)"),
              S_OK);
    for (size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(scans[i].rescans, 1) << i;
        EXPECT_NE(folders[i]->FindLink(std::string("\x02\x02") + "Documents (.txt .rtf)"), nullptr)
            << i;
        EXPECT_EQ(folders[i]->FindLink(std::string("\x02\x02") + text), nullptr) << i;
    }
    // Shutting down detaches every filetype; the folders are not sent scanning for it.
    c.Close();
    for (size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(scans[i].rescans, 1) << i;
}
