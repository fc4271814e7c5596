// The folder scan on the real workers over a real folder: a tree of 10,000 files, then the
// changes a rescan must follow (a grown, a truncated, a renamed file, a disabled folder), and
// folders whose names hold punctuation through lib4.dat and the refresh after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ChildLink.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/LibraryFolderRequest.h"
#include "library/SharedFolder.h"
#include "support/LibraryTree.h"
#include "support/LibraryWorkers.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string& path, size_t bytes, char fill = 'a') {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    const std::string data(bytes, fill);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

struct ScanRun {
    testsupport::LibraryWorkers workers;
    testsupport::ScanLibrary library;
    CSharedFolder* folder = nullptr;

    void Share(const std::string& path) {
        folder = library.Share("Tree", path);
        ASSERT_TRUE(folder);
        Settle();
    }
    // Every walk done and every file read.
    void Settle() {
        workers.RunUntil([&] { return !library.Walking() && workers.Idle(); });
    }
    void Rescan() {
        folder->SetValue(PROP_RESCAN_REQUEST, 1);
        Settle();
    }
    IItemProperties* Member(std::string_view name) {
        CChildLink* link = folder->FindLink(name);
        return link ? dynamic_cast<IItemProperties*>(link->GetObject()) : nullptr;
    }
    uint32_t Value(std::string_view name, uint32_t id) {
        uint32_t v = 0xDEADBEEF;
        if (IItemProperties* p = Member(name)) p->GetValue(id, &v);
        return v;
    }
    bool Attached(std::string_view name) {
        CChildLink* link = folder->FindLink(name);
        return link && link->IsAttached();
    }
};

}  // namespace

TEST(FolderScanThreaded, TenThousandFilesInAHundredFoldersAllArriveWithTheirMediaState) {
    testsupport::TempDir dir(true);
    const std::string root = dir.File("tree");
    uint64_t bytes = 0;
    for (int d = 0; d < 100; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) {
            const size_t size = 100 + d + f;
            WriteFile(folder + "/t" + std::to_string(f) + ".mp3", size);
            bytes += size;
        }
        WriteFile(folder + "/skip.txt", 10);
    }
    ScanRun run;
    run.Share(root);
    EXPECT_EQ(run.folder->Sums().files, 10000u);
    EXPECT_EQ(run.folder->Sums().bytes, bytes);
    EXPECT_EQ(run.folder->Sums().infoQueued, 0u);
    EXPECT_EQ(run.folder->Sums().infoActive, 0u);
    CChildLink* sub = run.folder->FindLink("d7");
    ASSERT_TRUE(sub && sub->IsAttached());
    uint32_t state = 0;
    auto* d7 = dynamic_cast<CLibraryFolderNode*>(sub->GetObject());
    ASSERT_TRUE(d7);
    CChildLink* file = d7->FindLink("t3.mp3");
    ASSERT_TRUE(file);
    dynamic_cast<IItemProperties*>(file->GetObject())->GetValue(PROP_MEDIA_STATE, &state);
    EXPECT_NE(state, 0u);
}

TEST(FolderScanThreaded, GrowTruncateRenameAndDisableAcrossRescans) {
    testsupport::TempDir dir(true);
    const std::string root = dir.File("music");
    fs::create_directories(root);
    WriteFile(root + "/a.mp3", 5000, 'x');
    WriteFile(root + "/b.mp3", 3000, 'y');
    ScanRun run;
    run.Share(root);
    IItemProperties* first = run.Member("a.mp3");
    ASSERT_TRUE(first);
    const uint32_t hash = run.Value("a.mp3", PROP_HASH0 + 1);
    EXPECT_NE(run.Value("a.mp3", PROP_MEDIA_STATE), 0u);

    // Grown: a new node; the old one set aside, detached and not offered.
    WriteFile(root + "/a.mp3", 8000, 'z');
    run.Rescan();
    EXPECT_NE(run.Member("a.mp3"), first);
    EXPECT_EQ(run.Member("\001a.mp3"), first);
    EXPECT_FALSE(run.Attached("\001a.mp3"));
    EXPECT_EQ(run.Value("\001a.mp3", PROP_FLAGS), 0u);
    EXPECT_EQ(run.folder->Sums().bytes, 11000u);

    // Truncated back to the old size: the old node returns with its hash, and nothing is read
    // (the content differs now, but a file of the same name and size is the same file).
    WriteFile(root + "/a.mp3", 5000, 'q');
    run.folder->SetValue(PROP_RESCAN_REQUEST, 1);
    uint32_t queuedSeen = 0;
    run.workers.RunUntil([&] {
        queuedSeen = std::max(queuedSeen, run.folder->Sums().infoQueued);
        return !run.library.Walking() && run.workers.Idle();
    });
    EXPECT_EQ(queuedSeen, 0u);
    EXPECT_EQ(run.Member("a.mp3"), first);
    EXPECT_TRUE(run.Attached("a.mp3"));
    EXPECT_EQ(run.Value("a.mp3", PROP_HASH0 + 1), hash);
    EXPECT_NE(run.Value("a.mp3", PROP_FLAGS), 0u);
    EXPECT_EQ(run.folder->Sums().bytes, 8000u);

    // Renamed: a new node; the old name's node leaves at the end of the walk.
    IItemProperties* b = run.Member("b.mp3");
    fs::rename(root + "/b.mp3", root + "/c.mp3");
    run.Rescan();
    EXPECT_TRUE(run.Attached("c.mp3"));
    EXPECT_NE(run.Member("c.mp3"), b);
    EXPECT_FALSE(run.Attached("b.mp3"));
    EXPECT_EQ(run.Value("b.mp3", PROP_FLAGS), 0u);
    EXPECT_EQ(run.folder->Sums().files, 2u);

    // Disabled mid-walk: the walk stops at its next entry and the folder empties. More entries
    // than one job reads ahead, so the walk spans several passes of the loop.
    const int more = static_cast<int>(CFindFileWorker::kEntriesPerJob) + 50;
    for (int i = 0; i < more; ++i) WriteFile(root + "/n" + std::to_string(i) + ".mp3", 10);
    run.folder->SetValue(PROP_RESCAN_REQUEST, 1);
    run.workers.RunUntil([&] { return run.folder->ValueOr(PROP_SCAN_ACTIVE, 0) != 0; });
    run.folder->SetValue(PROP_DISABLED, 1);
    run.Settle();
    EXPECT_EQ(run.folder->ValueOr(PROP_SCAN_ACTIVE, 9), 0u);
    EXPECT_EQ(run.folder->ValueOr(PROP_SCAN_QUEUED, 9), 0u);
    EXPECT_EQ(run.folder->Sums().files, 0u);
    EXPECT_FALSE(run.Attached("n49.mp3"));
}

namespace {

// Each folder below the shared folder as "name | local path | share name", depth first.
void FolderLines(CLibraryFolderNode& folder, std::vector<std::string>& out) {
    folder.ForEachMember([&](CChildLink& link) {
        auto* sub = dynamic_cast<CLibraryFolderNode*>(link.GetObject());
        if (!sub || !link.IsAttached()) return true;
        std::string name, path, share;
        sub->GetText(PROP_NAME, &name);
        sub->GetText(PROP_PATH, &path);
        sub->GetText(PROP_SHARE_NAME, &share);
        out.push_back(name + " | " + path + " | " + share);
        FolderLines(*sub, out);
        return true;
    });
}

// Walks and media reads of the whole library done; the most files that waited for their media
// information at once meanwhile.
uint32_t SettleLibrary(testsupport::LibraryWorkers& workers, CLibrary& root) {
    uint32_t mostQueued = 0;
    workers.RunUntil([&] {
        mostQueued = std::max(
            mostQueued, root.ValueOr(PROP_INFO_QUEUED, 0) + root.ValueOr(PROP_INFO_ACTIVE, 0));
        return root.ValueOr(PROP_SUM_SCAN_QUEUED, 0) == 0 &&
               root.ValueOr(PROP_SUM_SCAN_ACTIVE, 0) == 0 && workers.Idle();
    });
    return mostQueued;
}

}  // namespace

TEST(FolderScanThreaded, SubFolderNamesWithPunctuationComeBackFromLib4DatAsTheyWereSaved) {
    testsupport::TempDir dir(true);
    const std::string data = dir.File("data") + "/";
    const std::string root = dir.File("music");
    fs::create_directories(data);
    const std::vector<std::string> names = {"what?", "a*b", "say \"hi\"", "<x>", "p|q", "plain"};
    for (size_t i = 0; i < names.size(); ++i) {
        fs::create_directories(root + "/" + names[i] + "/in?side");
        WriteFile(root + "/" + names[i] + "/t.mp3", 100 + i);
        WriteFile(root + "/" + names[i] + "/in?side/u.mp3", 200 + i);
    }
    // The audio filetype, included and shared, as the add-folder window sends it.
    const std::string audio = std::string("\xc8\0\0\0\3\0\0\0\x0d\0\0\0", 12) + "Audio (.mp3 .ogg)";

    std::vector<std::string> saved;
    {
        testsupport::LibraryWorkers workers;
        testsupport::LibraryTree tree(data);
        ASSERT_EQ(tree.root->SetText(
                      PROP_ADD_SHARED_FOLDER,
                      BuildLibraryFolderRequest(kFolderRequestRecurse, "Music", root, {audio})),
                  S_OK);
        CSharedFolder* music = tree.SharedFolder("Music");
        ASSERT_TRUE(music);
        EXPECT_GT(SettleLibrary(workers, *tree.root), 0u);
        ASSERT_EQ(music->Sums().files, 2 * names.size());
        FolderLines(*music, saved);
        ASSERT_EQ(saved.size(), 2 * names.size());
        for (const std::string& line :
             {"what? | " + root + "/what? | Music\\what?",
              "in?side | " + root + "/what?/in?side | Music\\what?\\in?side"}) {
            EXPECT_NE(std::find(saved.begin(), saved.end(), line), saved.end()) << line;
        }
    }  // saved to lib4.dat on closing

    testsupport::LibraryWorkers workers;
    testsupport::LibraryTree tree(data);
    CSharedFolder* music = tree.SharedFolder("Music");
    ASSERT_TRUE(music);
    std::vector<std::string> loaded;
    FolderLines(*music, loaded);
    EXPECT_EQ(loaded, saved);
    // The refresh after the start finds every folder and file where it was: nothing is read
    // again and nothing moves.
    tree.root->SetValue(PROP_REFRESH, 1);
    EXPECT_EQ(SettleLibrary(workers, *tree.root), 0u);
    loaded.clear();
    FolderLines(*music, loaded);
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(music->Sums().files, 2 * names.size());
}
