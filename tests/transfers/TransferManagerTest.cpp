#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TransferFakes.h"
#include "core/IncompleteName.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "peernet/PeerNetControl.h"
#include "platform/Clock.h"
#include "support/IncomingPort.h"
#include "support/Loopback.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "support/NullServices.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"
#include "transfers/IncomingName.h"
#include "transfers/TransferManager.h"
#include "transfers/TrimFile.h"

namespace {

using transfertest::FolderAt;
using transfertest::StatedManager;

// Owns every network text; records what the manager asks of the networks.
class RecordingNetwork : public NullNetwork {
  public:
    RecordingNetwork() : NullNetwork("ZOLP") {}
    bool OwnsUser(std::string_view) override { return true; }
    void OnUploadStatusChanged() override { ++statusReports; }
    void RefuseUpload(std::string_view network, std::string_view user, std::string_view file,
                      uint32_t code) override {
        log.push_back("refuse " + std::string(network) + " " + std::string(user) + " " +
                      std::string(file) + " " + std::to_string(code));
    }
    void Search(std::optional<std::string_view>, uint32_t searchId, uint32_t, std::string_view,
                std::string_view) override {
        log.push_back("search " + std::to_string(searchId));
    }

    int statusReports = 0;
    std::vector<std::string> log;
};

// Records the rename notices the manager hands to the peer network.
class RenameRecorder : public IPeerNetControl {
  public:
    void LoadSettings() override {}
    void Start() override {}
    void Stop() override {}
    void Reset() override {}
    bool IsRunning() const override { return true; }
    bool IsPrimary() const override { return false; }
    int GetConnectionState() const override { return 2; }
    std::string GetStatusBarText() override { return ""; }
    std::string GetPanelStatusText() override { return ""; }
    std::string FormatStateCaption() const override { return ""; }
    std::string FormatStateDetail() const override { return ""; }
    std::string GetScreenName() const override { return "me"; }
    void SetScreenName(std::string_view) override {}
    void SetPrimaryMode() override {}
    void SetSecondaryMode() override {}
    void SetPrimaryBandwidth(uint32_t) override {}
    uint32_t PrimaryBandwidthLimit() const override { return 7168; }
    void ApplySearchSettings() override {}
    void ReloadCacheHosts() override {}
    uint32_t UnmetPrimaryPrerequisites() const override { return 0; }
    void AnnounceRename(const std::vector<std::pair<std::string, std::string>>& peers) override {
        notices.push_back(peers);
    }

    std::vector<PeerList> notices;
};

class RecordingDelivery : public NullMasterDelivery {
  public:
    void RefreshTransferWnd(bool showActiveDownloads, bool) override {
        ++refreshes;
        if (showActiveDownloads) ++activeRefreshes;
    }
    void PostFinishCommand(FinishAction action) override { finishes.push_back(action); }

    int refreshes = 0;
    int activeRefreshes = 0;
    std::vector<FinishAction> finishes;
};

// Large enough to wait in the local queue.
DownloadArgs Args(uint64_t size = 100000, std::string user = "ann", std::string network = "Net") {
    DownloadArgs args;
    args.network = std::move(network);
    args.user = std::move(user);
    args.size = size;
    return args;
}

// The network base as the client wires it, a recording network and main window, and a manager
// whose downloads' states the test sets.
struct ManagerFixture : testsupport::NetFixture {
    ManagerFixture() {
        serviceScope->networkManager = &networks;
        serviceScope->masterDelivery = &delivery;
        serviceScope->transferManager = &manager;
        Limits(3);
    }
    ~ManagerFixture() { serviceScope->transferManager = nullptr; }

    void Limits(int downloadTotal, int uploadTotal = 3) {
        settings.SetInt("TransferQueue_DownloadTotal", downloadTotal);
        settings.SetInt("TransferQueue_UploadTotal", uploadTotal);
        manager.LoadQueueLimits();
    }

    // A download of a new file in the test folder, set to the given display state (kReal:
    // the state it has of itself).
    static constexpr int kReal = StatedManager::kReal;
    CDownload* Add(int state, DownloadArgs args = Args()) {
        const std::string name = "f" + std::to_string(++made);
        args.remoteFile = "C:\\music\\" + name;
        CDownload* download = manager.CreateDownload(args, temp.File(name));
        if (download && state != kReal) manager.states[download] = state;
        return download;
    }

    std::vector<int> StatesInOrder() const {
        std::vector<int> order;
        for (const CDownload* d : manager.Downloads()) order.push_back(manager.states.at(d));
        return order;
    }

    platform::ManualClock clock;
    RecordingDelivery delivery;
    RecordingNetwork* network = nullptr;
    CNetworkManager networks{{[this] {
        auto n = std::make_unique<RecordingNetwork>();
        network = n.get();
        return n;
    }}};
    StatedManager manager;
    int made = 0;
};

TEST(TransferManager, QueueLimitsFollowTheConnectionTypeUnlessSet) {
    struct Case {
        int connectionType;
        std::optional<int> stored;
        int expectedTotal;
    } cases[] = {{0, {}, 3}, {5, {}, 3}, {6, {}, 6}, {10, {}, 6}, {10, 2, 2}, {0, 7, 7}};
    for (const Case& c : cases) {
        ManagerFixture f;
        f.settings.Remove("TransferQueue_DownloadTotal");
        f.settings.Remove("TransferQueue_UploadTotal");
        f.settings.SetInt("LocalConnectionType", c.connectionType);
        if (c.stored) {
            f.settings.SetInt("TransferQueue_DownloadTotal", *c.stored);
            f.settings.SetInt("TransferQueue_UploadTotal", *c.stored);
        }
        f.manager.LoadQueueLimits();
        EXPECT_EQ(f.manager.DownloadTotal(), c.expectedTotal) << c.connectionType;
        EXPECT_EQ(f.manager.UploadTotal(), c.expectedTotal) << c.connectionType;
        EXPECT_EQ(f.manager.DownloadPerUser(), 1u);
        EXPECT_EQ(f.manager.UploadPerUser(), 1u);
    }
}

TEST(TransferManager, DefaultsHoldUntilTheLimitsAreLoaded) {
    CTransferManager manager;
    EXPECT_EQ(manager.UploadTotal(), 8);
    EXPECT_EQ(manager.DownloadTotal(), 3);
    EXPECT_EQ(manager.UploadSlotsText(), "9008 8 of 8 available");
}

TEST(TransferManager, SlotsTextWithoutUploads) {
    struct Case {
        int uploadTotal;
        const char* text;
    } cases[] = {{3, "9003 3 of 3 available"},
                 {1, "9001 1 of 1 available"},
                 {0, "9000 0 in queue (0 of 0 available)"}};
    for (const Case& c : cases) {
        ManagerFixture f;
        f.Limits(3, c.uploadTotal);
        EXPECT_EQ(f.manager.UploadSlotsText(), c.text);
    }
}

TEST(TransferManager, SortPutsFinishedFirstAndKeepsEqualStatesInOrder) {
    ManagerFixture f;
    f.Limits(0);
    f.manager.unsetState = 1;  // the creations do not reorder
    const int states[] = {1, 2, 3, 4, 5, 0, 4, 1, 2};
    std::vector<CDownload*> made;
    for (int s : states) made.push_back(f.Add(s));
    f.manager.SortDownloads();
    EXPECT_EQ(f.StatesInOrder(), (std::vector<int>{5, 0, 4, 4, 3, 2, 2, 1, 1}));
    const std::vector<CDownload*>& order = f.manager.Downloads();
    EXPECT_EQ(order[2], made[3]);  // the first transferring one stays ahead of the second
    EXPECT_EQ(order[3], made[6]);
    EXPECT_EQ(order[7], made[0]);
    EXPECT_EQ(order[8], made[7]);

    // A sorted list is left alone and refreshes nothing, unless a download moved its sources.
    const int before = f.delivery.refreshes;
    f.manager.SortDownloads();
    EXPECT_EQ(f.delivery.refreshes, before);
    f.manager.SetListChanged();
    f.manager.SortDownloads();
    EXPECT_EQ(f.delivery.refreshes, before + 1);
    f.manager.SortDownloads();
    EXPECT_EQ(f.delivery.refreshes, before + 1);

    // A state change moves the download and refreshes.
    f.manager.states[made[0]] = 5;
    f.manager.SortDownloads();
    EXPECT_EQ(f.manager.Downloads()[2], made[0]);
    EXPECT_EQ(f.delivery.refreshes, before + 2);
}

TEST(TransferManager, RemotelyQueuedDownloadsDoNotHoldQueueSlots) {
    ManagerFixture f;
    f.Limits(0);
    CDownload* transferring1 = f.Add(4);
    CDownload* transferring2 = f.Add(4);
    CDownload* remote = f.Add(3);
    CDownload* queued1 = f.Add(1);
    CDownload* queued2 = f.Add(1);
    for (CDownload* d : {transferring1, transferring2, remote}) d->LeaveLocalQueue();
    ASSERT_TRUE(queued1->IsLocallyQueued());

    f.Limits(3);
    EXPECT_EQ(f.manager.StartQueuedDownloads(), 0);
    EXPECT_FALSE(queued1->IsLocallyQueued());
    EXPECT_TRUE(queued2->IsLocallyQueued());

    // Released downloads in progress count next time: nothing more is free.
    f.manager.states[queued1] = 2;
    EXPECT_EQ(f.manager.StartQueuedDownloads(), 0);
    EXPECT_TRUE(queued2->IsLocallyQueued());
    f.manager.states[transferring1] = 5;
    EXPECT_EQ(f.manager.StartQueuedDownloads(), 0);
    EXPECT_FALSE(queued2->IsLocallyQueued());
    EXPECT_EQ(f.manager.StartQueuedDownloads(), 1);
}

TEST(TransferManager, FinishActionWaitsForEveryTransferAndRunsOnce) {
    ManagerFixture f;
    CDownload* waiting = f.Add(3);
    f.Add(5);
    f.Add(0);
    f.manager.SetFinishAction(FinishAction::PowerOff);
    f.manager.Tick();
    EXPECT_TRUE(f.delivery.finishes.empty());
    EXPECT_EQ(f.manager.GetFinishAction(), FinishAction::PowerOff);

    f.manager.states[waiting] = 5;
    f.manager.Tick();
    f.manager.Tick();
    EXPECT_EQ(f.delivery.finishes, std::vector<FinishAction>{FinishAction::PowerOff});
    EXPECT_EQ(f.manager.GetFinishAction(), FinishAction::None);
}

TEST(TransferManager, TickCountsActiveDownloads) {
    ManagerFixture f;
    f.Limits(0);
    for (int s : {0, 1, 2, 3, 4, 4, 5}) f.Add(s);
    f.manager.Tick();
    EXPECT_EQ(f.manager.Counts().downloads, 3u);
    EXPECT_EQ(f.manager.Counts().uploads, 0u);
}

TEST(TransferManager, AvailabilityIsReportedOnChangeAndOnceAMinute) {
    ManagerFixture f;
    f.Limits(0);
    CDownload* d = f.Add(1);
    f.manager.Tick();  // the first tick is past the minute since start
    EXPECT_EQ(f.network->statusReports, 1);
    EXPECT_EQ(f.manager.StatusText(), "");

    struct Step {
        uint64_t advanceMs;
        int state;
        int reports;
        const char* text;
    } steps[] = {
        {10000, 1, 1, ""},                           // not more than 10 s: no check
        {1, 1, 2, "9003 3 of 3 available 0 0"},      // the first check finds a new text
        {10001, 1, 2, "9003 3 of 3 available 0 0"},  // unchanged: no report
        {10001, 4, 3, "9003 3 of 3 available 0 1"},  // a transfer started
        {10001, 4, 3, "9003 3 of 3 available 0 1"},  //
        {50001, 4, 4, "9003 3 of 3 available 0 1"},  // a minute since the last report
        {10000, 4, 4, "9003 3 of 3 available 0 1"},  // the minute also reset the check
        {1, 4, 4, "9003 3 of 3 available 0 1"},      //
    };
    for (const Step& s : steps) {
        f.clock.Advance(s.advanceMs);
        f.manager.states[d] = s.state;
        f.manager.Tick();
        EXPECT_EQ(f.network->statusReports, s.reports) << s.advanceMs << " " << s.state;
        EXPECT_EQ(f.manager.StatusText(), s.text);
    }
}

// Through the real negotiator: a caller whose "SEND" no download source waits for, or whose
// "GET" no upload serves, sees its connection end as soon as the request line is read.
TEST(TransferManager, UnclaimedPushedAndGetCallersAreClosedAtOnce) {
    for (const char* line : {"SENDbob \"C:\\music\\song.mp3\" 4000 ", "GETbob \"song.mp3\" 0 "}) {
        testsupport::NetFixture net;
        CIncomingConnections incoming;
        CTransferManager manager;
        net.serviceScope->transferManager = &manager;
        incoming.SetTransferReceiver(&manager);
        DownloadArgs args;
        args.network = "Net";
        args.user = "bob";
        args.remoteFile = "C:\\music\\song.mp3";
        args.size = 4000;
        manager.CreateDownload(args, net.temp.File("song.mp3"));
        const uint16_t port = testsupport::ListenOnFreeLoopbackPort(incoming);
        ASSERT_NE(port, 0);

        testsupport::RecordingConnection caller;
        caller.ConnectToAddress(testsupport::Ip("127.0.0.1"), port);
        ASSERT_TRUE(net.RunUntil([&] { return caller.received == "1"; })) << line;
        ASSERT_TRUE(caller.SendAll(line));
        EXPECT_TRUE(net.RunUntil([&] { return caller.closes > 0; }, 2000)) << line;
        EXPECT_TRUE(incoming.Pending().empty());
        incoming.SetTransferReceiver(nullptr);
        net.serviceScope->transferManager = nullptr;
    }
}

TEST(TransferManager, UploadRequestsAreRefusedAsNotShared) {
    ManagerFixture f;
    f.manager.AdmitUploadRequest("Net", "bob", 3, "C:\\music\\song.mp3", true);
    EXPECT_EQ(f.network->log, std::vector<std::string>{"refuse Net bob C:\\music\\song.mp3 0"});
}

TEST(TransferManager, RemovingTakesEveryEntryOutAndRefreshes) {
    ManagerFixture f;
    f.Limits(0);
    CDownload* a = f.Add(1);
    CDownload* b = f.Add(1);
    const int before = f.delivery.refreshes;
    f.manager.RemoveDownload(a);
    EXPECT_EQ(f.manager.Downloads(), std::vector<CDownload*>{b});
    EXPECT_EQ(f.delivery.refreshes, before + 1);
    f.manager.RemoveDownload(nullptr);
    EXPECT_EQ(f.manager.Downloads().size(), 1u);
    EXPECT_EQ(f.delivery.refreshes, before + 2);
    delete a;  // its own removal finds nothing left to take out
    EXPECT_EQ(f.manager.Downloads(), std::vector<CDownload*>{b});
    EXPECT_EQ(f.manager.FindDownload(b->Id()), b);
    EXPECT_EQ(f.manager.FindDownload(b->Id() + 1000), nullptr);
}

TEST(TransferManager, CreatingAppendsSetsUpAndReleases) {
    ManagerFixture f;
    const int before = f.delivery.refreshes;
    CDownload* d = f.Add(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(f.manager.Downloads().back(), d);
    EXPECT_GE(f.delivery.refreshes, before + 2);
    EXPECT_EQ(f.delivery.activeRefreshes, 1);
    EXPECT_FALSE(d->IsLocallyQueued());  // a free slot released it
}

// Finished downloads clear themselves inside the tick; the walk neither skips the download
// after one that went nor touches one that is gone (the address sanitizer watches).
TEST(TransferManager, DownloadsDeletingThemselvesInsideATick) {
    ManagerFixture f;
    f.Limits(10);
    const bool complete[] = {true, false, true, true, false, true};
    std::vector<CDownload*> kept;
    for (bool c : complete) {
        CDownload* d = f.Add(ManagerFixture::kReal, Args(c ? 0 : 5000));
        ASSERT_NE(d, nullptr);
        if (!c) kept.push_back(d);
    }
    f.clock.Advance(301000);
    f.manager.Tick();
    EXPECT_EQ(f.manager.Downloads(), kept);
}

// A retried single-stream download rebuilds itself: the old one is deleted and a new one for
// the same file takes its place while the walk runs.
TEST(TransferManager, DownloadsReplacingThemselvesInsideAnOffer) {
    ManagerFixture f;
    f.Limits(10);
    DownloadArgs args = Args(5000);
    args.singleStream = true;
    CDownload* first = f.Add(ManagerFixture::kReal, args);
    CDownload* second = f.Add(ManagerFixture::kReal, args);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string path = first->LocalPath();
    const uint32_t id = first->Id();
    f.manager.RetryDownload(7, id);
    ASSERT_EQ(f.manager.Downloads().size(), 2u);
    EXPECT_EQ(f.manager.FindDownload(id), nullptr);
    EXPECT_EQ(f.manager.Downloads().front()->LocalPath(), path);
    EXPECT_EQ(f.manager.Downloads().back(), second);
}

// The peers are those of the sources waiting for or in a transfer, each pair once; the
// uploaders' queue reports reach the download whose source asked.
TEST(TransferManager, RenamesReachTheDownloadsPeers) {
    ManagerFixture f;
    RenameRecorder peerNet;
    f.serviceScope->peerNet = &peerNet;
    f.Limits(10);
    f.settings.SetInt("TransferQueue_DownloadPerUser", 5);
    f.manager.LoadQueueLimits();
    std::vector<CDownload*> downloads = {
        f.Add(ManagerFixture::kReal, Args(100000, "ann_12345", "Tulgo 0100007f1f04")),
        f.Add(ManagerFixture::kReal, Args(100000, "bob_54321", "Tulgo 0200007f1f05")),
        f.Add(ManagerFixture::kReal, Args(100000, "ann_12345", "Tulgo 0100007f1f04")),
        f.Add(ManagerFixture::kReal, Args(100000, "dan_22222", "Tulgo 0400007f1f07"))};
    f.manager.Tick();  // the released sources ask their uploaders
    f.manager.NotifyPeersOfRename();
    ASSERT_EQ(peerNet.notices.size(), 1u);
    EXPECT_TRUE(peerNet.notices[0].empty());

    for (size_t i = 0; i < 3; ++i) {
        const CDownloadSource* source = downloads[i]->Sources().front();
        f.manager.OnDownloadRemotelyQueued({.reply = {.network = source->Network(),
                                                      .user = source->User(),
                                                      .path = source->RemoteFile()},
                                            .position = 4});
        EXPECT_EQ(source->GetState(), DownloadSourceState::RemotelyQueued) << i;
    }
    EXPECT_EQ(downloads[3]->Sources().front()->GetState(), DownloadSourceState::Asked);
    f.manager.NotifyPeersOfRename();
    ASSERT_EQ(peerNet.notices.size(), 2u);
    EXPECT_EQ(peerNet.notices[1],
              (PeerList{{"ann_12345", "Tulgo 0100007f1f04"}, {"bob_54321", "Tulgo 0200007f1f05"}}));

    // A peer's new name moves its peer-network sources only; an OpenNap user of the old name
    // keeps its own.
    f.Add(ManagerFixture::kReal, Args(100000, "ann_12345", "[Server]"));
    f.manager.OnPeerRenamed("ann_12345", "cat_11111", 0x0300007f, 0x1f06);
    EXPECT_TRUE(f.manager.IsDownloadingFromUser("Tulgo 0300007f1f06", "cat_11111"));
    EXPECT_FALSE(f.manager.IsDownloadingFromUser("Tulgo 0100007f1f04", "ann_12345"));
    EXPECT_TRUE(f.manager.IsDownloadingFromUser("[Server]", "ann_12345"));
    f.serviceScope->peerNet = nullptr;
}

TEST(TransferManager, AddingJoinsARunningDownloadOrNamesANewFile) {
    ManagerFixture f;
    f.Limits(10);
    DownloadArgs args = Args(100000, "ann", "Tulgo 0100007f1f04");
    args.hash.SetWord(0, 0xabcdef01);
    args.remoteFile = "C:\\music\\Song.mp3";
    // Without an incoming folder a new file has no name.
    EXPECT_EQ(f.manager.AddDownload(args, nullptr), nullptr);

    FolderAt folder(f.temp.Path() + "/");
    f.serviceScope->incomingFolder = &folder;
    CDownload* first = f.manager.AddDownload(args, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->LocalPath(),
              NewIncompletePath(folder.FolderPath(), args.remoteFile, args.hash, args.size,
                                args.bitrate, args.sampleRate, args.duration));

    // The same content from another user becomes a source of the running download.
    DownloadArgs other = args;
    other.user = "bob";
    other.network = "Tulgo 0200007f1f05";
    EXPECT_EQ(f.manager.AddDownload(other, nullptr), nullptr);
    EXPECT_EQ(f.manager.Downloads().size(), 1u);
    EXPECT_EQ(first->Sources().size(), 2u);

    // A given path is taken unless a running download writes it.
    DownloadArgs different = Args(200000, "cat", "Tulgo 0300007f1f06");
    different.remoteFile = "C:\\music\\Other.mp3";
    const std::string busy = first->LocalPath();
    CDownload* renamed = f.manager.AddDownload(different, &busy);
    ASSERT_NE(renamed, nullptr);
    EXPECT_NE(renamed->LocalPath(), busy);
    EXPECT_TRUE(f.manager.IsPathInUse(renamed->LocalPath()));
    different.user = "dan";
    different.remoteFile = "C:\\music\\Third.mp3";
    const std::string free = f.temp.File("chosen.mp3");
    CDownload* chosen = f.manager.AddDownload(different, &free);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->LocalPath(), free);
    EXPECT_EQ(f.manager.Downloads().size(), 3u);

    // One stream of the same file from another user never shares the incomplete file: it gets a
    // numbered name of its own.
    DownloadArgs single = Args(200000, "eve", "Tulgo 0500007f1f08");
    single.remoteFile = "C:\\music\\Other.mp3";
    single.singleStream = true;
    CDownload* own = f.manager.AddDownload(single, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->LocalPath(), renamed->LocalPath());
    EXPECT_EQ(f.manager.Downloads().size(), 4u);
    f.serviceScope->incomingFolder = nullptr;
}

// Local paths compare exactly: the filesystem tells case apart.
TEST(TransferManager, PathsInUseCompareExactlyAndSkipFinishedDownloads) {
    ManagerFixture f;
    f.Limits(0);
    CDownload* d = f.Add(4);
    std::string upper = d->LocalPath();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int state : {1, 2, 3, 4}) {
        f.manager.states[d] = state;
        EXPECT_TRUE(f.manager.IsPathInUse(d->LocalPath())) << state;
        EXPECT_FALSE(f.manager.IsPathInUse(upper)) << state;
    }
    for (int state : {0, 5}) {
        f.manager.states[d] = state;
        EXPECT_FALSE(f.manager.IsPathInUse(d->LocalPath())) << state;
    }
}

// At most five downloads search for sources within a minute.
TEST(TransferManager, SourceSearchesAreLimitedToFiveAMinute) {
    ManagerFixture f;
    f.Limits(10);
    DownloadArgs args = Args(500000);
    args.hash.SetWord(0, 0x12345678);
    std::vector<CDownload*> downloads;
    for (int i = 0; i < 6; ++i) downloads.push_back(f.Add(ManagerFixture::kReal, args));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(f.manager.MaySearchSources()) << i;
        downloads[static_cast<size_t>(i)]->FindSources(downloads[static_cast<size_t>(i)]->Id());
        EXPECT_NE(downloads[static_cast<size_t>(i)]->SearchId(), 0u) << i;
        f.clock.Advance(1000);
    }
    EXPECT_FALSE(f.manager.MaySearchSources());
    downloads[5]->FindSources(downloads[5]->Id());
    EXPECT_EQ(downloads[5]->SearchId(), 0u);
    EXPECT_EQ(f.network->log.size(), 5u);

    f.clock.Advance(56000);  // the first search is a minute old
    EXPECT_TRUE(f.manager.MaySearchSources());
    downloads[5]->FindSources(downloads[5]->Id());
    EXPECT_NE(downloads[5]->SearchId(), 0u);
    EXPECT_EQ(f.network->log.size(), 6u);
}

// A segmented download with its hash, made in the fixture's folder; its first source is ann.
CDownload* Segmented(ManagerFixture& f, uint32_t word = 0x51) {
    DownloadArgs args = Args(200000, "ann");
    args.hash.SetWord(0, word);
    return f.Add(ManagerFixture::kReal, args);
}

void AddSources(CDownload& d, std::initializer_list<const char*> users) {
    for (const char* user : users)
        d.AddSource("Net", user, 8, "C:\\music\\" + std::string(user), d.Size(), d.Size(), 0, false,
                    false);
}

// Rows are the downloads in array order, each followed by its sources while it is segmented
// and expanded; a paint's map answers as the walk of every single query does.
TEST(TransferRows, DownloadsAndTheirShownSourcesMakeTheRows) {
    ManagerFixture f;
    // All wait in the local queue: the array keeps the order they came in.
    f.Limits(0);
    CDownload* open = Segmented(f);
    AddSources(*open, {"bob"});
    open->SetExpanded(true);
    CDownload* closed = Segmented(f, 0x52);
    DownloadArgs single = Args(200000, "cat");
    single.hash.SetWord(0, 0x53);
    single.singleStream = true;
    CDownload* stream = f.Add(ManagerFixture::kReal, single);
    AddSources(*stream, {"dan", "eve"});
    stream->SetExpanded(true);
    ASSERT_EQ(open->Sources().size(), 2u);

    struct Row {
        const CDownload* download;
        int sub;
        int kind;
        int expander;
    };
    const std::vector<Row> rows = {
        {open, -1, 2, 0}, {open, 0, 0, 0}, {open, 1, 0, 0}, {closed, -1, 1, 1}, {stream, -1, 1, 2}};
    ASSERT_EQ(f.manager.GetDownloadRowCount(), rows.size());
    const CDownloadRowMap map = f.manager.MapDownloadRows();
    ASSERT_EQ(map.Count(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        for (const DownloadRow row : {f.manager.FindDownloadRow(r), map.At(r)}) {
            EXPECT_EQ(row.Download(), rows[r].download) << r;
            EXPECT_EQ(row.Sub(), rows[r].sub) << r;
            EXPECT_EQ(row.GetKind(), rows[r].kind) << r;
            EXPECT_EQ(row.GetExpander(), rows[r].expander) << r;
        }
        const uint32_t key = rows[r].sub < 0 ? rows[r].download->Id()
                                             : rows[r].download->Sources()[rows[r].sub]->Id();
        EXPECT_EQ(f.manager.RowToTransfer(r), key) << r;
        EXPECT_EQ(f.manager.RowSize(r), 200000u) << r;
    }
    EXPECT_EQ(f.manager.RowSourcesText(1), "ann");
    // Past the end there is no row: no text at all, and no key.
    for (const DownloadRow row : {f.manager.FindDownloadRow(rows.size()), map.At(rows.size())}) {
        EXPECT_EQ(row.Download(), nullptr);
        EXPECT_FALSE(row.StateText().has_value());
        EXPECT_EQ(row.ToTransfer(), 0u);
        EXPECT_EQ(row.GetKind(), 0);
    }

    // A source that left after the rows were counted leaves a row without a key.
    f.manager.DeleteDownloadItem(open->Sources()[1]->Id());
    EXPECT_EQ(map.At(2).ToTransfer(), 0u);
    EXPECT_EQ(f.manager.GetDownloadRowCount(), 4u);

    // Expanding: a segmented download with sources toggles, anything else collapses.
    f.manager.ToggleExpanded(closed->Id());
    EXPECT_TRUE(closed->IsExpanded());
    f.manager.ToggleExpanded(stream->Id());
    EXPECT_FALSE(stream->IsExpanded());
    f.manager.ToggleExpanded(open->Id());
    EXPECT_FALSE(open->IsExpanded());
    f.manager.ToggleExpanded(closed->Sources()[0]->Id());
    EXPECT_TRUE(closed->IsExpanded()) << "a source's id is no download's";
    EXPECT_EQ(f.manager.GetDownloadRowCount(), 4u);

    EXPECT_EQ(f.manager.UploadRowFileName(static_cast<size_t>(-1)), "");
    EXPECT_EQ(f.manager.UploadRowRate(0, 15, false), 0u);
}

// Id 0 is a row that went away, and ids of no transfer are strangers: neither changes anything.
TEST(TransferRows, CommandsByIdLeaveEveryoneElseAlone) {
    ManagerFixture f;
    f.Limits(10);
    CDownload* d = Segmented(f);
    AddSources(*d, {"bob"});
    const auto sourceStates = [d] {
        std::vector<DownloadSourceState> states;
        for (const CDownloadSource* s : d->Sources()) states.push_back(s->GetState());
        return states;
    };
    const std::vector<DownloadSourceState> before = sourceStates();
    ASSERT_EQ(before.size(), 2u);
    for (uint32_t id : {0u, 0x7ffffff0u}) {
        f.manager.CancelDownload(id);
        f.manager.DeleteDownloadItem(id);
        f.manager.RetryDownload(1, id);
        f.manager.EnterRemoteQueue(id);
        f.manager.StartDownloadNow(id);
        f.manager.SetDownloadAutoRetry(id, true);
        f.manager.SetDownloadPriority(id, 1000);
        f.manager.SetDownloadAutoFS(id, 30);
        f.manager.SetDownloadAutoEQ(id, 5);
        f.manager.ToggleExpanded(id);
        f.manager.MoveDownload(id, 0, true);
        f.manager.RereadDownloadProgress(id);
        EXPECT_EQ(f.manager.Downloads().size(), 1u) << id;
        EXPECT_EQ(sourceStates(), before) << id;
        EXPECT_EQ(d->GetPriority(-1), 100u) << id;
        EXPECT_EQ(d->AutoFindSources(), 0u) << id;
        EXPECT_EQ(d->AutoEnterQueue(), 0u) << id;
    }
    // The download's own id reaches it.
    f.manager.SetDownloadPriority(d->Sources()[1]->Id(), 300);
    EXPECT_EQ(d->GetPriority(0), 100u);
    EXPECT_EQ(d->GetPriority(1), 300u);
    f.manager.CancelDownload(d->Id());
    for (const CDownloadSource* s : d->Sources())
        EXPECT_EQ(s->GetState(), DownloadSourceState::Idle);
}

TEST(TransferRows, AutomaticSearchesAreSetOnlyWhereTheyCanRun) {
    ManagerFixture f;
    f.Limits(10);
    CDownload* hashed = Segmented(f);
    CDownload* plain = f.Add(ManagerFixture::kReal);  // no content hash
    DownloadArgs single = Args(200000, "cat");
    single.hash.SetWord(0, 0x53);
    single.singleStream = true;
    CDownload* stream = f.Add(ManagerFixture::kReal, single);
    for (CDownload* d : {hashed, plain, stream}) {
        f.manager.SetDownloadAutoFS(d->Id(), 15);
        f.manager.SetDownloadAutoEQ(d->Id(), 20);
        EXPECT_EQ(d->AutoEnterQueue(), 20u);
    }
    EXPECT_EQ(hashed->AutoFindSources(), 15u);
    EXPECT_EQ(plain->AutoFindSources(), 0u);
    EXPECT_EQ(stream->AutoFindSources(), 0u);
}

TEST(TransferRows, MovingPutsADownloadBeforeAnotherAtTheEndOrInFront) {
    struct Case {
        size_t moved;
        int before;  // index of the download it goes before, -1 an unknown id, -2 a source's id
        bool toEnd;
        std::vector<size_t> order;
    } cases[] = {
        {3, 1, false, {0, 3, 1, 2}},  {0, 3, false, {1, 2, 0, 3}},  {1, 0, true, {0, 2, 3, 1}},
        {2, -1, false, {2, 0, 1, 3}}, {3, -2, false, {3, 0, 1, 2}}, {1, 1, false, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        ManagerFixture f;
        f.Limits(0);
        std::vector<CDownload*> d;
        for (int i = 0; i < 4; ++i) d.push_back(f.Add(1));
        uint32_t before = 0x7ffffff0u;
        if (c.before >= 0) before = d[static_cast<size_t>(c.before)]->Id();
        if (c.before == -2) before = d[0]->Sources().front()->Id();
        f.manager.MoveDownload(d[c.moved]->Id(), before, c.toEnd);
        std::vector<size_t> order;
        for (const CDownload* x : f.manager.Downloads())
            order.push_back(static_cast<size_t>(std::find(d.begin(), d.end(), x) - d.begin()));
        EXPECT_EQ(order, c.order) << c.moved << " " << c.before;
    }
}

TEST(TransferRows, IdleAndCompleteDownloadsAreFoundAndCleared) {
    struct Case {
        std::vector<int> states;
        std::vector<uint32_t> autoFind;
        bool idle;
        size_t leftAfterIdle;
    } cases[] = {
        {{0, 5, 4}, {0, 0, 0}, true, 2},   // the first that counts is idle
        {{5, 4, 0}, {0, 0, 0}, false, 2},  // a running one comes first
        {{0, 0}, {15, 0}, true, 1},        // one that searches on its own is skipped and kept
        {{0}, {15}, false, 1},
        {{5, 5}, {0, 0}, false, 2},
    };
    for (const Case& c : cases) {
        ManagerFixture f;
        f.Limits(0);
        for (size_t i = 0; i < c.states.size(); ++i) {
            DownloadArgs args = Args();
            args.hash.SetWord(0, static_cast<uint32_t>(i + 1));
            args.autoFindSources = c.autoFind[i];
            f.Add(c.states[i], args);
        }
        EXPECT_EQ(f.manager.HasIdleDownload(), c.idle) << c.states.size();
        f.manager.ClearIdleDownloads();
        EXPECT_EQ(f.manager.Downloads().size(), c.leftAfterIdle);
        f.manager.ClearCompleteDownloads();
        for (const CDownload* d : f.manager.Downloads())
            EXPECT_NE(f.manager.StateOf(*d), CDownload::kComplete);
    }
}

// The file a download stands for: its incomplete file, else where the folder moved it, else the
// plain name only when a file of the download's size lies there.
TEST(TransferRows, TheFileOnDiskIsNeverAnotherFileOfTheUser) {
    testsupport::TempDir dir;
    FolderAt folder(dir.Path() + "/");
    ServicesFixture scope{services()};
    scope->incomingFolder = &folder;
    const ContentHash hash{};
    const std::string incomplete =
        MakeIncompleteName(dir.File("song(1).mp3"), hash, 300, 0, 0, 0, 0);
    const std::string plain = dir.File("song(1).mp3");
    const std::string moved = dir.File("song(1)(2).mp3");
    struct Case {
        std::vector<std::pair<std::string, size_t>> files;  // what lies on disk, with sizes
        bool recorded;
        std::string expected;
    } cases[] = {
        {{{incomplete, 10}, {plain, 300}}, true, incomplete},
        {{{moved, 300}, {plain, 300}}, true, moved},
        {{{plain, 300}}, true, plain},  // the record points to nothing: the plain name of that size
        {{{plain, 300}}, false, plain},
        {{{plain, 299}}, false, ""},  // the user's own song(1).mp3
        {{}, false, ""},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {incomplete, plain, moved}) unlink(path.c_str());
        for (const auto& [path, size] : c.files)
            testsupport::TempDir::WriteFile(path, std::string(size, 'x'));
        folder.moves.clear();
        if (c.recorded) folder.moves[incomplete] = moved;
        EXPECT_EQ(CTransferManager::FileOnDisk(incomplete, 300), c.expected) << c.files.size();
    }
    scope->incomingFolder = nullptr;
}

TEST(TrimFile, CutsTheEndOfLongFilesOnlyAndNeverCreatesOrFollows) {
    testsupport::TempDir dir;
    const auto sizeOf = [](const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    };
    struct Case {
        size_t size;
        int64_t after;
    } cases[] = {{30000, 20000}, {15000, 15000}, {20000, 20000}, {20001, 10001}};
    for (const Case& c : cases) {
        const std::string path = dir.File("f" + std::to_string(c.size));
        testsupport::TempDir::WriteFile(path, std::string(c.size, 'a'));
        EXPECT_EQ(TrimFileTail(path), 0) << c.size;
        EXPECT_EQ(sizeOf(path), c.after) << c.size;
    }
    EXPECT_EQ(TrimFileTail(dir.File("missing")), ENOENT);
    EXPECT_EQ(sizeOf(dir.File("missing")), -1) << "never created";

    const std::string target = dir.File("target");
    testsupport::TempDir::WriteFile(target, std::string(30000, 'b'));
    ASSERT_EQ(symlink(target.c_str(), dir.File("link").c_str()), 0);
    EXPECT_EQ(TrimFileTail(dir.File("link")), ELOOP);
    EXPECT_EQ(sizeOf(target), 30000);

    // Another program holding the file locked keeps it whole.
    const int other = open(target.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_EQ(TrimFileTail(target), EWOULDBLOCK);
    EXPECT_EQ(sizeOf(target), 30000);
    close(other);

    // A pipe without a reader does not hold the window.
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    EXPECT_NE(TrimFileTail(dir.File("pipe")), 0);
}

}  // namespace
