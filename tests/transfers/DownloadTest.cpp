/*
 * Checks a CDownload from setup to self-deletion by calling its public methods directly and
 * reading back its rows, its store, its file on disk and its sources. The fixture publishes fakes
 * for the peer network, the incoming folder and the user actions through the service scope, and
 * the fakes record what the download asked of them. Time comes from a manual clock, so limits are
 * tested to the millisecond, while sources that reach the data phase use real loopback sockets.
 * Replies such as accepted, busy or queued are handed in as structs by the tests. The last fixture
 * adds a transfer manager, so that downloads and sources which are given up can be rebuilt.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/LocalConnectionType.h"
#include "net/IncomingConnections.h"
#include "net/NetworkManager.h"
#include "net/SearchCounter.h"
#include "net/SearchResult.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "support/IncomingPort.h"
#include "support/Loopback.h"
#include "support/NetFixture.h"
#include "support/NullNetwork.h"
#include "transfers/Download.h"
#include "transfers/TransferFakes.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferUserActions.h"

namespace {

// The peer network as the download sees it: owns the "Tulgo" network texts and writes down
// what it was asked.
class RecordingPeerNet : public NullNetwork {
  public:
    RecordingPeerNet() : NullNetwork("ZOLP") {}
    // Matches by prefix, so "Tulgo 0a0000011f90" belongs to this network and "[opennap.example]"
    // does not.
    bool OwnsUser(std::string_view network) override { return network.starts_with("Tulgo"); }
    // An absent network is recorded as an empty string. The views are copied into strings because
    // the records are read long after the call has returned.
    void Search(std::optional<std::string_view> network, uint32_t searchId, uint32_t filter,
                std::string_view text1, std::string_view text2) override {
        searches.push_back({std::string(network.value_or("")), searchId, filter, std::string(text1),
                            std::string(text2)});
    }
    void RequestDownload(std::string_view, std::string_view user, std::string_view file,
                         int argument) override {
        // One string holds user, file and argument, so a test can compare a whole request at once,
        // for example "alice C:\music\song.mp3 1". The network text is left out of the record.
        requests.push_back(std::string(user) + " " + std::string(file) + " " +
                           std::to_string(argument));
    }

    struct SearchCall {
        std::string network;
        uint32_t id;
        uint32_t filter;
        std::string text1;
        std::string text2;
    };
    std::vector<SearchCall> searches;
    std::vector<std::string> requests;
};

// Stands in for the incoming folder: it does no disk work and counts scans and rescans, so tests
// can tell which steps of a download make the folder look again.
class CountingIncomingFolder : public IIncomingFolder {
  public:
    std::string ReloadPath() override { return path; }
    void ReloadIncompleteDownloads(bool) override {}
    void Tick() override {}
    std::string FolderPath() const override { return path; }
    void ScanIncompleteFiles() override { ++scans; }
    void RequestLibraryRescan() override { ++rescans; }

    std::string path;
    int scans = 0;
    int rescans = 0;
};

// Notes each command as one line of text in call order. Tests compare the whole list, so a call
// too many or out of order fails as well.
class RecordingUserActions : public ITransferUserActions {
  public:
    void ShowWhoisWnd(const std::string& user, const std::string&) override {
        calls.push_back("whois " + user);
    }
    void ShowBrowseWnd(const std::string& user, const std::string&) override {
        calls.push_back("browse " + user);
    }
    void ShowSendMessageWnd(const std::string& user, const std::string&) override {
        calls.push_back("message " + user);
    }
    void AddToHotlist(const std::string& user, const std::string&) override {
        calls.push_back("hotlist " + user);
    }
    void NewSearchWndForHash(const ContentHash&, const std::string& name, uint64_t size) override {
        calls.push_back("hash search " + name + " " + std::to_string(size));
    }
    void NewSearchWndForName(const std::string& name) override {
        calls.push_back("name search " + name);
    }
    std::vector<std::string> calls;
};

// Tells when the download deleted itself.
class ProbeDownload : public CDownload {
  public:
    // The flag belongs to the caller and has to outlive the object. It is cleared here, so one
    // variable can serve several probes in turn.
    explicit ProbeDownload(bool& deleted) : m_deleted(deleted) { m_deleted = false; }
    ~ProbeDownload() override { m_deleted = true; }

  private:
    // A reference, because the answer is read after the object that gave it is gone.
    bool& m_deleted;
};

// Gives the words 11111111, 22222222, 33333333 and 44444444, which are easy to recognise in a
// search text. Tests whose file has to pass the content check use transfertest::HashOf on real
// bytes instead.
ContentHash SomeHash() {
    ContentHash h{};
    for (int k = 0; k < 4; ++k) h.SetWord(k, 0x11111111u * static_cast<uint32_t>(k + 1));
    return h;
}

// The service scope holds plain pointers to members of this fixture, so a download must be
// destroyed before the fixture is. Downloads held in a local unique_ptr meet this by themselves,
// and raw ones have to be deleted by the test or by themselves.
class DownloadTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    DownloadTest() {
        networks = std::make_unique<CNetworkManager>(std::vector<NetworkFactory>{[this] {
            auto p = std::make_unique<RecordingPeerNet>();
            // The pointer is taken before the unique_ptr is moved away. It stays usable as long as
            // the network manager keeps the network.
            peer = p.get();
            return std::unique_ptr<CNetwork>(std::move(p));
        }});
        incoming.path = temp.Path() + "/";
        serviceScope->networkManager = networks.get();
        serviceScope->incomingFolder = &incoming;
        serviceScope->transferUserActions = &actions;
        // Value 3 stands for a slow link here and makes the limits on sources apply. Tests that
        // want these limits lifted set 7.
        settings.SetInt("LocalConnectionType", 3);
    }

    // A hashed (segmented) download's arguments from user "alice".
    static DownloadArgs Args(uint64_t size, int requestMode = 1) {
        // The default request mode 1 keeps a large file out of the local queue. Mode 0 lets it be
        // queued, which the tests of that queue pass explicitly. The source offers the complete
        // file, since availableBytes equals size.
        DownloadArgs a;
        a.network = "Tulgo 0a0000011f90";
        a.user = "alice";
        a.connectionType = 8;
        a.requestMode = requestMode;
        a.remoteFile = "C:\\music\\song.mp3";
        a.hash = SomeHash();
        a.size = size;
        a.availableBytes = size;
        return a;
    }
    std::string PathFor(const std::string& name) const { return temp.File(name); }

    // Setup has already run when this returns. It resumes from a file that exists under the same
    // name, so tests that build several downloads in a loop give each its own name.
    std::unique_ptr<CDownload> Make(const DownloadArgs& args, const std::string& name = "song.mp3",
                                    bool startNow = false) {
        auto d = std::make_unique<CDownload>();
        d->Setup(args, PathFor(name), startNow);
        return d;
    }
    // Another source of the same file from user name on the peer network, asked at once.
    static void AddUser(CDownload& d, const std::string& name, uint64_t available = 1u << 20) {
        // The network text is built from the length of the name: "bob" gives "Tulgo 0a0000031f90".
        // Users with equally long names therefore share a network text and differ by user name
        // alone. The default of 1,048,576 available bytes covers the file sizes used with this
        // helper.
        d.AddSource("Tulgo 0a00000" + std::to_string(name.size()) + "1f90", name, 8,
                    "C:\\music\\song.mp3", available, d.Size(), 1, false, true);
    }
    // Compares names exactly and returns the first match in list order, or nullptr when the source
    // was refused, replaced or purged. Several tests rely on that nullptr. The pointer is good
    // only until the source is removed.
    CDownloadSource* SourceOf(CDownload& d, const std::string& user) {
        for (CDownloadSource* s : d.Sources())
            if (s->User() == user) return s;
        return nullptr;
    }

    // Brings the source of user into the data phase: the uploader accepts without a port, asks
    // for a push and connects to us.
    void Transferring(CDownload& d, const std::string& user) {
        // Needs Listening() to have run before. An ASSERT that fails in here ends this helper but
        // not the calling test, which then goes on with a source in the wrong state.
        AddUser(d, user);
        CDownloadSource* s = SourceOf(d, user);
        // Address and port 0 mean that the uploader cannot be called, which sends the source to
        // PushWait instead of an outgoing connection.
        ASSERT_TRUE(
            d.OnAccepted({.reply = {.network = s->Network(), .user = user, .path = s->RemoteFile()},
                          .ip = 0,
                          .port = 0,
                          .ownUser = "me"}));
        ASSERT_EQ(s->GetState(), DownloadSourceState::PushWait);
        // User, path and size have to be those of the waiting source, as the request is what ties
        // the incoming connection to it.
        TransferRequest request{user, s->RemoteFile(), d.Size(), false};
        ASSERT_TRUE(d.OnPushConnection(ConnectedSocket(), request));
        ASSERT_EQ(s->GetDisplayClass(), CDownload::kTransferring);
    }
    // The accepted end of a loopback connection whose calling end stays open till the end.
    platform::SocketHandle ConnectedSocket() {
        // The listener is made on the first call and shared by the later ones. Port 0 lets the
        // system pick a free port, so parallel test runs do not collide.
        int error = 0;
        if (listener == platform::kInvalidSocket) {
            listener = platform::CreateTcpSocket(error);
            platform::BindSocket(listener, htonl(INADDR_LOOPBACK), 0, error);
            platform::ListenSocket(listener, 64, error);
        }
        uint32_t ip = 0;
        uint16_t port = 0;
        // The port picked by the system is known only after the bind, so it is read back before
        // the caller is started.
        platform::LocalAddress(listener, ip, port);
        // The calling end is kept so that the connection stays up. If it were closed here, the
        // source could see the end of the stream and leave the data phase.
        callers.push_back(testsupport::StartLoopbackCaller(port));
        // Polls for up to 2000 rounds of one millisecond, about two seconds, since the connection
        // may not be ready at the first accept.
        for (int i = 0; i < 2000; ++i) {
            if (platform::SocketHandle h = platform::AcceptSocket(listener, error)) return h;
            ::usleep(1000);
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so an invalid
        // handle still has to be returned.
        ADD_FAILURE() << "no loopback connection";
        return platform::kInvalidSocket;
    }
    // Runs after the test body, when downloads held in local variables are already gone, so no
    // source notices its peer closing.
    ~DownloadTest() override {
        for (int fd : callers) ::close(fd);
        if (listener != platform::kInvalidSocket) platform::CloseSocket(listener);
    }
    // The incoming connections are published after the port is known to be open. A port of 0 means
    // that no free one could be opened, and the service then stays unset.
    void Listening() {
        ASSERT_NE(testsupport::ListenOnFreeLoopbackPort(listening), 0);
        serviceScope->incomingConnections = &listening;
    }

    // Stands still unless a test advances it, so an interval can be checked exactly at its limit
    // and one millisecond later.
    platform::ManualClock clock;
    platform::SocketHandle listener = platform::kInvalidSocket;
    std::vector<int> callers;
    CIncomingConnections listening;
    CountingIncomingFolder incoming;
    RecordingUserActions actions;
    // Not owned: the object lives in networks.
    RecordingPeerNet* peer = nullptr;
    std::unique_ptr<CNetworkManager> networks;
};

// ---- setup

TEST_F(DownloadTest, SetupResumesFromTheFileOnDisk) {
    struct Case {
        uint64_t existing;  // bytes on disk before the setup; ~0: no file
        uint64_t bytesDone;
        uint64_t existingSize;
        int rescans;
    };
    // Resuming steps 4,096 bytes back from the end of the file: 1,000,000 - 4,096 = 995,904. With
    // 5,000 bytes on disk the download starts from 0, and ExistingSize is 0 too, although the file
    // is there.
    const uint64_t kSize = 2'000'000;
    for (const Case& c : std::vector<Case>{
             {~0ull, 0, 0, 1},  // created empty, the library looks at the folder
             {5000, 0, 0, 0},   // too short to trust: fetched and compared from 0
             {1'000'000, 995'904, 1'000'000, 0},
         }) {
        SCOPED_TRACE(c.existing);
        // The size on disk is part of the name, so no case finds the file left by the one before.
        const std::string name = "f" + std::to_string(c.existing);
        if (c.existing != ~0ull)
            testsupport::TempDir::WriteFile(PathFor(name), std::string(c.existing, 'x'));
        // The folder fake is shared by all cases, so its counter starts again for each.
        incoming.rescans = 0;
        auto d = Make(Args(kSize), name);
        struct stat st {};
        ASSERT_EQ(::stat(PathFor(name).c_str(), &st), 0);
        // Setup must not shorten the file even when it distrusts it: the old bytes stay on disk.
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.existing == ~0ull ? 0 : c.existing);
        EXPECT_EQ(d->BytesDone(), c.bytesDone);
        EXPECT_EQ(d->ExistingSize(), c.existingSize);
        // A range is given as begin and end, not as begin and length: the resumed case misses
        // {995904, 2000000}.
        EXPECT_EQ(d->Store().Missing(), (std::vector<MissingRange>{{c.bytesDone, kSize}}));
        EXPECT_EQ(incoming.rescans, c.rescans);
        EXPECT_EQ(d->Sources().size(), 1u);
        EXPECT_EQ(d->NamePart(), name);
    }
}

TEST_F(DownloadTest, AFileThatCannotBeMadeStopsTheSetup) {
    DownloadArgs a = Args(50'000);
    a.autoFindSources = 30;
    CDownload d;
    // The parent folder does not exist, so the file cannot be created. Setup has to stop there and
    // leave a download without sources, ranges, local queue or automatic search.
    d.Setup(a, temp.Path() + "/no such folder/song.mp3", false);
    EXPECT_TRUE(d.Sources().empty());
    // A store that was set up for a new file would list the whole file as missing. An empty list
    // shows that it never got that far.
    EXPECT_TRUE(d.Store().Missing().empty());
    EXPECT_FALSE(d.IsLocallyQueued());
    EXPECT_EQ(d.FindSourcesOverdue(), 0u);
    EXPECT_TRUE(d.StatusText().starts_with("File Error> (")) << d.StatusText();
    // Row -1 is the download itself, and rows from 0 on are its sources in list order. Without
    // sources the row shows the error text of the download.
    EXPECT_EQ(d.GetStateText(-1), d.StatusText());
    EXPECT_EQ(incoming.rescans, 0);
}

TEST_F(DownloadTest, ModeAndLocalQueueFollowSizeHashAndStart) {
    // A file of 32,768 bytes or more waits in the local queue unless it was asked with a mode or
    // started at once; 20,000 bytes do not wait. Single stream follows from a missing hash, from
    // an explicit request, or from a size of 0xFFFFFFFE and up. The two are independent, as the
    // case without a hash is both queued and single.
    struct Case {
        const char* what;
        uint64_t size;
        bool hashed;
        bool singleAsked;
        int requestMode;
        bool startNow;
        bool queued;
        bool single;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {"small", 20'000, true, false, 0, false, false, false},
             {"queue limit", 32'768, true, false, 0, false, true, false},
             {"large", 40'000, true, false, 0, false, true, false},
             {"large, asked with a mode", 40'000, true, false, 1, false, false, false},
             {"large, started at once", 40'000, true, false, 0, true, false, false},
             {"no hash", 40'000, false, false, 0, false, true, true},
             {"single stream asked", 20'000, true, true, 0, false, false, true},
             // Range records carry 32-bit offsets.
             {"too large for ranges", 0xFFFFFFFEull, true, false, 1, false, false, true},
             {"largest segmented", 0xFFFFFFFDull, true, false, 1, false, false, false},
         }) {
        SCOPED_TRACE(c.what);
        DownloadArgs a = Args(c.size, c.requestMode);
        if (!c.hashed) a.hash = ContentHash{};
        a.singleStream = c.singleAsked;
        const std::string name = "m" + std::to_string(n++);
        auto d = Make(a, name, c.startNow);
        EXPECT_EQ(d->IsLocallyQueued(), c.queued);
        EXPECT_EQ(d->IsSingleStream(), c.single);
        EXPECT_EQ(d->GetState(-1) == CDownload::kQueuedLocally, c.queued);
        // The download goes before its file is removed from disk, so nothing works on the file any
        // more.
        d.reset();
        std::remove(PathFor(name).c_str());
    }
}

TEST_F(DownloadTest, AutomaticSearchAndQueueOptionsAreClamped) {
    // The search interval is kept within 10 to 120 minutes and the queue position at most 100: 5
    // becomes 10, 500 becomes 120 and 250 becomes 100. Zero is not raised to the minimum but means
    // off. It shows as N when the other option is set, and the options vanish from the text when
    // both are zero.
    struct Case {
        uint32_t autoFind;
        uint32_t autoQueue;
        uint64_t intervalMinutes;  // 0: never due
        const char* suffix;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {0, 0, 0, ""},
             {5, 0, 10, "  -  10m"},
             {500, 0, 120, "  -  120m"},
             {30, 250, 30, "  -  30m  -  100"},
             {0, 7, 0, "  -   N  -  7"},
         }) {
        SCOPED_TRACE(c.autoFind);
        DownloadArgs a = Args(50'000);
        a.autoFindSources = c.autoFind;
        a.autoEnterQueue = c.autoQueue;
        auto d = Make(a, "c" + std::to_string(n++));
        const std::string text = d->GetSourcesText(-1);
        EXPECT_TRUE(text.ends_with(c.suffix)) << text;
        if (c.intervalMinutes == 0) {
            // 1,000 minutes is far beyond the longest interval of 120, so a search that was merely
            // late would show up here.
            clock.Advance(1000u * 60 * 1000);
            EXPECT_EQ(d->FindSourcesOverdue(), 0u);
            continue;
        }
        // The result is the time since the search fell due, in milliseconds: 0 exactly at the
        // interval and 7 after 7 more.
        clock.Advance(c.intervalMinutes * 60000);
        EXPECT_EQ(d->FindSourcesOverdue(), 0u);
        clock.Advance(7);
        EXPECT_EQ(d->FindSourcesOverdue(), 7u);
    }
}

TEST_F(DownloadTest, SingleStreamDownloadsNeverSearchForSources) {
    DownloadArgs a = Args(50'000);
    a.singleStream = true;
    a.autoFindSources = 10;
    auto d = Make(a);
    // One hour is six times the interval of ten minutes that was asked for, yet nothing falls due.
    clock.Advance(3'600'000);
    EXPECT_EQ(d->FindSourcesOverdue(), 0u);
    // The 1 says that the id was recognised, not that a search was sent. The recorder shows that
    // none was.
    EXPECT_EQ(d->FindSources(d->Id()), 1);
    EXPECT_TRUE(peer->searches.empty());
}

// ---- source searches

TEST_F(DownloadTest, FindSourcesAsksThePeerNetworkByNameAndHash) {
    auto d = Make(Args(50'000), "song.mp3");
    // An id that belongs to another download gives 0 and starts nothing, so a caller can offer the
    // command to several downloads in turn.
    EXPECT_EQ(d->FindSources(d->Id() + 999), 0);
    EXPECT_EQ(d->FindSources(d->Id()), 1);
    ASSERT_EQ(peer->searches.size(), 1u);
    const auto& s = peer->searches[0];
    // The search goes to the network as a whole, so its name comes without the address part found
    // in a source's network text.
    EXPECT_EQ(s.network, "Tulgo");
    EXPECT_EQ(s.id, d->SearchId());
    // Id 0 stands for no search, as the file error test below shows, so a running search must
    // never carry it.
    EXPECT_NE(s.id, 0u);
    EXPECT_EQ(s.filter, 0u);
    EXPECT_EQ(s.text1, "song.mp3");
    // The four words of SomeHash in hexadecimal, in word order and without separators.
    EXPECT_EQ(s.text2, "HASH>11111111222222223333333344444444");
    EXPECT_EQ(d->SearchStart(), clock.Now());
    EXPECT_EQ(d->GetStateText(-1), "2_Finding sources...");

    // A running search is not repeated within a minute.
    clock.Advance(59'999);
    d->FindSources(d->Id());
    EXPECT_EQ(peer->searches.size(), 1u);
    // This millisecond completes the 60,000 of the minute. From here on the row stops showing the
    // search, and another one may start under a new id.
    clock.Advance(1);
    EXPECT_NE(d->GetStateText(-1), "2_Finding sources...");
    d->FindSources(d->Id());
    EXPECT_EQ(peer->searches.size(), 2u);
    EXPECT_NE(peer->searches[1].id, peer->searches[0].id);
}

TEST_F(DownloadTest, SourceSearchesDrawFromTheProgramsSearchCounter) {
    auto d = Make(Args(50'000), "song.mp3");
    // With the counter at its largest value the next draw has to wrap. It skips 0, which means no
    // search, and gives the download 1; the draw after that is 2, so both sides share one counter.
    SetNextSearchIdForTest(0xffffffffu);
    EXPECT_EQ(NextSearchId(), 0xffffffffu);  // a search window's draw
    ASSERT_EQ(d->FindSources(d->Id()), 1);
    EXPECT_EQ(d->SearchId(), 1u);
    EXPECT_EQ(NextSearchId(), 2u);
}

TEST_F(DownloadTest, FindSourcesWaitsWhileEnoughSourcesAreActive) {
    auto d = Make(Args(50'000));
    // Five users join alice, which makes six active sources. On the slow link that is enough for
    // the search to be held back.
    for (int i = 0; i < 5; ++i) AddUser(*d, "user" + std::string(1, char('a' + i)));
    ASSERT_EQ(d->Sources().size(), 6u);
    d->FindSources(d->Id());
    EXPECT_TRUE(peer->searches.empty());

    // The same six sources no longer hold the search back once the connection type is 7, so the
    // limit depends on the link and not on the count alone.
    settings.SetInt("LocalConnectionType", 7);
    d->FindSources(d->Id());
    EXPECT_EQ(peer->searches.size(), 1u);
}

TEST_F(DownloadTest, SearchResultsJoinByAvailability) {
    // A result with free slots joins whatever the queue option is, even as the 31st source. A
    // queued one joins if its position is below autoQueue and there are fewer than 30 sources:
    // position 5 fails with 5 and passes with 6. Empty text counts as not available. The last
    // cases carry numbers beyond 32 bits, which must not upset the reading of the text.
    struct Case {
        const char* availability;
        uint32_t autoQueue;
        size_t sourcesBefore;
        bool added;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {"9003 3 of 3 available", 0, 1, true},
             {"9003 3 of 3 available", 0, 30, true},
             {"8995 5 in queue (0 of 3 available)", 5, 1, false},
             {"8995 5 in queue (0 of 3 available)", 6, 1, true},
             {"8995 5 in queue (0 of 3 available)", 6, 29, true},
             {"8995 5 in queue (0 of 3 available)", 6, 30, false},
             {"9000 0 in queue (0 of 3 available)", 1, 1, true},
             {"", 100, 1, false},
             {"99999999999 free", 0, 1, true},
             {"-99999999999 queued", 100, 1, false},
         }) {
        SCOPED_TRACE(std::string(c.availability) + " " + std::to_string(c.sourcesBefore));
        DownloadArgs a = Args(50'000);
        a.autoEnterQueue = c.autoQueue;
        auto d = Make(a, "r" + std::to_string(n++));
        d->FindSources(d->Id());
        ASSERT_NE(d->SearchId(), 0u);
        // Starts at 1 because alice from the arguments is already the first source.
        for (size_t i = 1; i < c.sourcesBefore; ++i) AddUser(*d, "u" + std::to_string(i));
        ASSERT_EQ(d->Sources().size(), c.sourcesBefore);

        auto result = std::make_unique<SearchResult>();
        result->path = "D:\\share\\song.mp3";
        result->user = "bob";
        result->network = "Tulgo 0a0000091f90";
        result->contentHash = SomeHash();
        result->size = 50'000;
        result->availableSize = 50'000;
        result->availabilityText = c.availability;
        // A result for another search id stays with the caller, so the pointer must still be set
        // afterwards.
        EXPECT_FALSE(d->OfferSearchResult(d->SearchId() + 1, result));
        ASSERT_TRUE(result);
        // For its own search the download takes the object even when it does not add the source.
        // The return value tells who owns the result, not whether it was of use.
        EXPECT_TRUE(d->OfferSearchResult(d->SearchId(), result));
        EXPECT_FALSE(result);
        EXPECT_EQ(d->HasSourceUser("Tulgo 0a0000091f90", "bob"), c.added);
    }
}

TEST_F(DownloadTest, SearchResultsOfKnownOrBadSourcesAreDropped) {
    auto d = Make(Args(50'000));
    d->FindSources(d->Id());
    // Offers one result and checks that the return value agrees with the ownership: taken means
    // that the pointer was emptied. Dropped duplicates count as taken, so the tests below look at
    // the source list as well.
    const auto offer = [&](const std::string& user, const std::string& path, uint32_t size) {
        auto r = std::make_unique<SearchResult>();
        r->path = path;
        r->user = user;
        r->network = "Tulgo 0a0000011f90";
        r->contentHash = SomeHash();
        r->size = size;
        r->availableSize = size;
        r->availabilityText = "9005 5 of 5 available";
        const bool taken = d->OfferSearchResult(d->SearchId(), r);
        EXPECT_EQ(taken, r == nullptr);
        return taken;
    };
    // Other content: not this download's.
    EXPECT_FALSE(offer("carol", "song.mp3", 50'001));
    // alice is asked already for the same file (the name compared ignoring case).
    EXPECT_TRUE(offer("alice", "c:\\MUSIC\\song.mp3", 50'000));
    EXPECT_EQ(d->Sources().size(), 1u);

    // A source that delivered different bytes is not taken again.
    CDownloadSource* alice = d->Sources().front();
    // Ends the source with a mismatch text. That status is what later keeps the same user and file
    // from being added again.
    d->CloseMismatchedSource(alice, "3_File Mismatch (004)");
    ASSERT_TRUE(alice->HasMismatchStatus());
    EXPECT_TRUE(offer("alice", "C:\\music\\song.mp3", 50'000));
    EXPECT_EQ(d->Sources().size(), 1u);
    // The same object is still there. A fresh source in its place would have lost the mismatch and
    // would be asked again.
    EXPECT_EQ(d->Sources().front(), alice);
}

// ---- rows

TEST_F(DownloadTest, SourcesTextCountsTheSourcesByClass) {
    // With both options set the text reads count, interval and queue position, as in "1 user  -
    // 20m  -  4".
    DownloadArgs a = Args(50'000);
    a.autoFindSources = 20;
    a.autoEnterQueue = 4;
    auto d = Make(a);
    EXPECT_EQ(d->GetSourcesText(-1), "1 user  -  20m  -  4");
    AddUser(*d, "bob");
    AddUser(*d, "carol");
    EXPECT_EQ(d->GetSourcesText(-1), "3 users  -  20m  -  4");
    // Row 1 is bob, the second source. Row 3 is past the last one, as three sources fill rows 0 to
    // 2, and gives an empty text.
    EXPECT_EQ(d->GetSourcesText(1), "bob");
    EXPECT_EQ(d->GetSourcesText(3), "");

    // Waiting sources count before sources still being asked.
    ASSERT_TRUE(d->OnRemotelyQueued({.reply = {.network = SourceOf(*d, "bob")->Network(),
                                               .user = "bob",
                                               .path = "C:\\music\\song.mp3"},
                                     .position = 4}));
    // Bob waits in a remote queue while alice and carol are still being asked. The count covers
    // the highest class that has sources, so it falls from three users to one although no source
    // has left.
    EXPECT_EQ(d->GetSourcesText(-1), "1 user  -  20m  -  4");

    // Nothing to count: the text starts with the options.
    for (CDownloadSource* source : d->Sources()) d->Cancel(source->Id());
    EXPECT_EQ(d->GetSourcesText(-1), "20m  -  4");
    // Cancelling the download ends its automatic searches.
    d->Cancel(d->Id());
    // The interval becomes N because cancelling under the download's own id switches the search
    // option off. Cancelling its sources one by one left it at 20m.
    EXPECT_EQ(d->GetSourcesText(-1), " N  -  4");
}

TEST_F(DownloadTest, SingleStreamRowsShowTheOneSource) {
    DownloadArgs a = Args(50'000);
    // An empty hash is enough to make the download single stream.
    a.hash = ContentHash{};
    a.connectionType = 6;
    auto d = Make(a);
    EXPECT_EQ(d->GetSourcesText(-1), "alice");
    EXPECT_EQ(d->GetConnectionType(-1), 6);
    EXPECT_EQ(d->GetNetwork(-1), "Tulgo 0a0000011f90");
    // Removing the last source leaves the download alive, and its own row then falls back to fixed
    // values: type 9999, no network, priority 100 and idle.
    ASSERT_TRUE(d->Remove(d->Sources().front()->Id()));
    EXPECT_EQ(d->GetSourcesText(-1), "[OpenNap Only]");
    EXPECT_EQ(d->GetConnectionType(-1), 9999);
    EXPECT_EQ(d->GetNetwork(-1), "");
    EXPECT_EQ(d->GetPriority(-1), 100u);
    EXPECT_EQ(d->GetState(-1), CDownload::kIdle);
    // Row 0 no longer exists. Asking for it gives idle instead of reading past the list.
    EXPECT_EQ(d->GetState(0), CDownload::kIdle);
}

TEST_F(DownloadTest, TransferringSourcesShowFirstAndLimitNewOnes) {
    // Has to come before Transferring(), whose sources wait for a push to this port.
    Listening();
    DownloadArgs a = Args(500'000);
    a.autoFindSources = 20;
    a.autoEnterQueue = 4;
    auto d = Make(a);
    Transferring(*d, "bob");
    Transferring(*d, "carol");
    ASSERT_TRUE(d->OnRemotelyQueued({.reply = {.network = SourceOf(*d, "alice")->Network(),
                                               .user = "alice",
                                               .path = "C:\\music\\song.mp3"},
                                     .position = 9}));
    // The first number counts the transferring sources, bob and carol, and the second the
    // remaining one, alice, who waits in a remote queue.
    EXPECT_EQ(d->GetSourcesText(-1), "2 + 1 users  -  20m  -  4");
    EXPECT_EQ(d->GetState(-1), CDownload::kTransferring);
    EXPECT_EQ(d->CountTransferring(), 2u);
    EXPECT_TRUE(d->AnySourceTransferring());
    EXPECT_EQ(d->CountActiveSourcesOfUser("bob"), 1u);
    // User names are compared with their case, so "Bob" is a different user.
    EXPECT_EQ(d->CountActiveSourcesOfUser("Bob"), 0u);
    PeerList peers;
    // The waiting source is collected along with the transferring ones, which makes three.
    d->CollectPeers(peers);
    EXPECT_EQ(peers.size(), 3u);

    // Eight sources transfer: with a slow link a ninth is not taken.
    for (const char* user : {"dave", "erin", "frank", "grace", "heidi", "ivan"})
        Transferring(*d, user);
    ASSERT_EQ(d->CountTransferring(), 8u);
    // AddSource is refused without an error here, so the missing entry in the list is the sign of
    // it. The same call succeeds below once the connection type is 7.
    AddUser(*d, "judy");
    EXPECT_EQ(SourceOf(*d, "judy"), nullptr);
    settings.SetInt("LocalConnectionType", 7);
    AddUser(*d, "judy");
    EXPECT_NE(SourceOf(*d, "judy"), nullptr);

    // Completion closes every source with its text.
    d->CloseSourcesComplete();
    // Alice and judy never transferred, yet they are closed with the same text as the others.
    for (CDownloadSource* s : d->Sources()) EXPECT_EQ(s->StatusText(), "Complete");
    EXPECT_EQ(d->CountTransferring(), 0u);
}

TEST_F(DownloadTest, StateTextListsTheSmallestRemoteQueuePositions) {
    auto d = Make(Args(50'000));
    for (const char* user : {"bob", "carol", "dave", "erin"}) AddUser(*d, user);
    const auto queue = [&](const char* user, uint32_t position) {
        ASSERT_TRUE(d->OnRemotelyQueued({.reply = {.network = SourceOf(*d, user)->Network(),
                                                   .user = user,
                                                   .path = "C:\\music\\song.mp3"},
                                         .position = position}));
    };
    // alice is still asked, so she shows as in progress: nothing waits yet.
    queue("bob", 12);
    queue("carol", 3);
    queue("dave", 7);
    queue("erin", 5);
    // One waiting source is enough for the download's row to show waiting once all four replies
    // are in.
    EXPECT_EQ(d->GetState(-1), CDownload::kWaiting);
    // Positions 12, 3, 7 and 5 are sorted and the three smallest are shown, so 12 drops out.
    EXPECT_EQ(d->GetStateText(-1), "Remotely Queued  3  5  7");
    // Row 2 is carol, after alice and bob, and a source's row shows its own position alone.
    EXPECT_EQ(d->GetStateText(2), "Remotely Queued  3");

    // The walk ends at the first idle source.
    d->Cancel(SourceOf(*d, "dave")->Id());
    // Dave sits before erin in the list, so erin's 5 is not reached. What is left is bob's 12 and
    // carol's 3, in sorted order.
    EXPECT_EQ(d->GetStateText(-1), "Remotely Queued  3  12");
}

TEST_F(DownloadTest, RateAndByteCountFollowTheWrittenBytes) {
    auto d = Make(Args(50'000));
    // A call of Tick closes one second of the rate. The clock is not moved here, so it is the
    // ticks that count.
    for (uint32_t second = 1; second <= 4; ++second) {
        d->OnBytesWritten(1000 * second);
        d->Tick();
    }
    // Whole seconds 1000, 2000, 3000 and 4000 bytes; the first one is not counted yet.
    EXPECT_EQ(d->GetRate(1, -1), 4000u);
    // The first argument is the number of seconds to average: (3000 + 4000) / 2 = 3500. The window
    // of 15 has three counted seconds so far, and (2000 + 3000 + 4000) / 3 = 3000.
    EXPECT_EQ(d->GetRate(2, -1), 3500u);
    EXPECT_EQ(d->GetRate(15, -1), 3000u);
    // Row 7 has no source, so its rate is 0.
    EXPECT_EQ(d->GetRate(15, 7), 0u);
    // The flag decides whether reading also resets the counter. The first call leaves the 10,000
    // bytes, the second takes them, and the third finds nothing.
    EXPECT_EQ(d->TakeByteCount(-1, false), 10'000u);
    EXPECT_EQ(d->TakeByteCount(-1, true), 10'000u);
    EXPECT_EQ(d->TakeByteCount(-1, true), 0u);
}

TEST_F(DownloadTest, UserCommandsReachTheSourcesUser) {
    auto d = Make(Args(50'000));
    const uint32_t alice = d->Sources().front()->Id();
    // With a single source the download's own id stands for that source's user.
    EXPECT_TRUE(d->Whois(d->Id()));
    EXPECT_TRUE(d->Browse(alice));
    AddUser(*d, "bob");
    // With two sources the download's own row names nobody.
    EXPECT_TRUE(d->SendMessage(d->Id()));
    EXPECT_TRUE(d->AddToHotlist(SourceOf(*d, "bob")->Id()));
    // An id that is neither the download nor one of its sources gives false, so the caller can go
    // on looking elsewhere.
    EXPECT_FALSE(d->Whois(12345678));
    EXPECT_TRUE(d->SearchSimilar(d->Id()));
    EXPECT_TRUE(d->SearchAlternates(alice));
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"whois alice", "browse alice", "hotlist bob",
                                        "name search song.mp3", "hash search song.mp3 50000"}));

    // Without the service the command is still accepted but has no effect.
    serviceScope->transferUserActions = nullptr;
    EXPECT_TRUE(d->Whois(alice));
}

TEST_F(DownloadTest, ResultsAreMatchedAgainstTheRunningDownload) {
    auto d = Make(Args(50'000));
    const ContentHash h = SomeHash();
    // Gives 2 for a source the download already has and also for an empty path, 1 for the same
    // content from elsewhere, and 0 for another size or an empty hash.
    EXPECT_EQ(d->MatchResult(h, "C:\\music\\song.mp3", "alice", "Tulgo 0a0000011f90", 50'000), 2);
    EXPECT_EQ(d->MatchResult(h, "", "nobody", "x", 50'000), 2);
    EXPECT_EQ(d->MatchResult(h, "other.mp3", "bob", "Tulgo 0a0000021f90", 50'000), 1);
    EXPECT_EQ(d->MatchResult(h, "other.mp3", "bob", "Tulgo 0a0000021f90", 50'001), 0);
    EXPECT_EQ(d->MatchResult(ContentHash{}, "other.mp3", "bob", "Tulgo", 50'000), 0);

    DownloadArgs same = Args(50'000);
    same.user = "bob";
    same.network = "Tulgo 0a0000021f90";
    // With a candidate list and no start, the offer only describes this download to the caller. It
    // returns 1 and adds no source.
    std::vector<ResumeCandidate> candidates;
    EXPECT_EQ(d->OfferResult(same, false, &candidates), 1);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].path, d->LocalPath());
    EXPECT_EQ(candidates[0].type, '2');
    EXPECT_EQ(candidates[0].label, "Compatible multi-point download");
    EXPECT_EQ(d->Sources().size(), 1u);

    // A plain start adds the result as a source; asking alice again is already done.
    EXPECT_EQ(d->OfferResult(same, true, nullptr), 0);
    EXPECT_TRUE(d->HasSourceUser("Tulgo 0a0000021f90", "bob"));
    EXPECT_EQ(d->OfferResult(Args(50'000), true, nullptr), 0);
    EXPECT_EQ(d->Sources().size(), 2u);
    DownloadArgs other = same;
    other.size = 60'000;
    other.user = "carol";
    EXPECT_EQ(d->OfferResult(other, true, nullptr), 1);
    // Starts again from the matching arguments, so the refusal below is due to the single stream
    // request and not to the size of 60,000.
    other = same;
    other.user = "carol";
    other.singleStream = true;
    EXPECT_EQ(d->OfferResult(other, true, nullptr), 1);
    EXPECT_EQ(d->Sources().size(), 2u);
}

TEST_F(DownloadTest, ASourceOfTheSameUserAndFileIsReplaced) {
    auto d = Make(Args(50'000));
    CDownloadSource* first = d->Sources().front();
    // The id is copied now because the source object is replaced by the next call and the pointer
    // must not be used after it.
    const uint32_t firstId = first->Id();
    d->AddSource("Tulgo 0a0000011f90", "alice", 8, "C:\\music\\song.mp3", 50'000, 50'000, 1, false,
                 true);
    ASSERT_EQ(d->Sources().size(), 1u);
    EXPECT_NE(d->Sources().front()->Id(), firstId);
    // A different file of the same user is one more source.
    d->AddSource("Tulgo 0a0000011f90", "alice", 8, "C:\\music\\Song.mp3", 50'000, 50'000, 1, false,
                 true);
    EXPECT_EQ(d->Sources().size(), 2u);
}

TEST_F(DownloadTest, IdleSourcesMakeRoomButBadOnesStay) {
    auto d = Make(Args(50'000));
    // Eight users and alice make nine sources, the number at which a further one needs room.
    for (int i = 1; i < 9; ++i) AddUser(*d, "u" + std::to_string(i));
    ASSERT_EQ(d->Sources().size(), 9u);
    d->Cancel(SourceOf(*d, "u2")->Id());
    d->Cancel(SourceOf(*d, "u5")->Id());
    // U3 stands between u2 and u5 in the list, so the search for room has to step over it to reach
    // u5.
    d->CloseMismatchedSource(SourceOf(*d, "u3"), "3_File Mismatch (002)");
    // Idle sources go from the front until the list is below nine.
    AddUser(*d, "newcomer");
    // Dropping u2 brings the list to eight, which is enough, so u5 survives this round. The
    // newcomer makes it nine again, and the next user costs u5 its place.
    EXPECT_EQ(SourceOf(*d, "u2"), nullptr);
    EXPECT_NE(SourceOf(*d, "u3"), nullptr);
    EXPECT_NE(SourceOf(*d, "u5"), nullptr);
    EXPECT_NE(SourceOf(*d, "newcomer"), nullptr);
    EXPECT_EQ(d->Sources().size(), 9u);
    AddUser(*d, "late");
    EXPECT_EQ(SourceOf(*d, "u5"), nullptr);
    // The mismatched source keeps its place, because its status is what stops the same bad copy
    // from being taken again.
    EXPECT_NE(SourceOf(*d, "u3"), nullptr);
    EXPECT_EQ(d->Sources().size(), 9u);
}

TEST_F(DownloadTest, RenamesTouchOnlyPeerNetworkSources) {
    auto d = Make(Args(50'000));
    // The same user name on another kind of network, so the name alone cannot decide which source
    // is renamed.
    d->AddSource("[opennap.example]", "alice", 8, "C:\\music\\song.mp3", 50'000, 50'000, 1, false,
                 true);
    ASSERT_EQ(d->Sources().size(), 2u);
    // Read from the lowest byte up, the two numbers give 0a 00 00 01 and 1f 90, the same digits as
    // in the network text of alice's peer source.
    d->OnPeerRenamed("alice", "alice2", 0x0100000a, 0x901f);
    EXPECT_NE(SourceOf(*d, "alice2"), nullptr);
    CDownloadSource* stayed = SourceOf(*d, "alice");
    ASSERT_NE(stayed, nullptr);
    EXPECT_EQ(stayed->Network(), "[opennap.example]");
}

TEST_F(DownloadTest, FileErrorsStopEverySourceWithTheText) {
    DownloadArgs a = Args(50'000);
    a.autoFindSources = 20;
    auto d = Make(a);
    AddUser(*d, "bob");
    // Leaves a search running, so the error has something to end besides the sources.
    d->FindSources(d->Id());
    d->OnFileError("File Error> (13) \"No space left on device\"");
    EXPECT_EQ(d->SearchId(), 0u);
    EXPECT_EQ(d->FindSourcesOverdue(), 0u);
    EXPECT_FALSE(d->IsLocallyQueued());
    for (CDownloadSource* s : d->Sources()) {
        EXPECT_EQ(s->GetState(), DownloadSourceState::Idle);
        // Retry has to be off, as another attempt would write to the file that has just failed.
        EXPECT_FALSE(s->AutoRetry());
        EXPECT_EQ(s->StatusText(), "File Error> (13) \"No space left on device\"");
    }
    EXPECT_EQ(d->GetState(-1), CDownload::kIdle);
}

TEST_F(DownloadTest, AResumedPlainStreamComparesBeforeItDownloads) {
    Listening();
    testsupport::TempDir::WriteFile(PathFor("song.mp3"), std::string(1'000'000, 'x'));
    DownloadArgs a = Args(2'000'000);
    // Without a hash the download is a single stream, which checks the old bytes against the
    // uploader's as they arrive.
    a.hash = ContentHash{};
    auto d = Make(a);
    ASSERT_TRUE(d->IsSingleStream());
    CDownloadSource* s = d->Sources().front();
    ASSERT_TRUE(
        d->OnAccepted({.reply = {.network = a.network, .user = a.user, .path = a.remoteFile},
                       .ip = 0,
                       .port = 0,
                       .ownUser = "me"}));
    ASSERT_TRUE(d->OnPushConnection(ConnectedSocket(), {a.user, a.remoteFile, a.size, false}));
    EXPECT_EQ(s->GetState(), DownloadSourceState::Plain);
    // While it compares, the download counts as in progress and not yet as transferring, although
    // its source is already in the plain data state.
    EXPECT_EQ(d->GetState(-1), CDownload::kInProgress);
    EXPECT_EQ(d->GetStateText(-1), "Comparing for resume");
    // The uploader is told to start at the resume offset.
    char offset[16] = {};
    // The offset is sent as decimal digits without a terminator: 1,000,000 - 4,096 = 995904, six
    // characters. Reading at most 15 into the zeroed array keeps the text terminated for the
    // comparison.
    ASSERT_EQ(::recv(callers.back(), offset, sizeof offset - 1, 0), 6);
    EXPECT_STREQ(offset, "995904");
}

TEST_F(DownloadTest, CommandsActOnTheDownloadOrOneSource) {
    // Mode 0 and 50,000 bytes, which is above the limit of 32,768, put the download into the local
    // queue.
    DownloadArgs a = Args(50'000, 0);
    a.hash = ContentHash{};
    a.autoRetry = true;
    auto d = Make(a);
    CDownloadSource* alice = d->Sources().front();
    ASSERT_TRUE(d->IsLocallyQueued());
    ASSERT_EQ(alice->GetState(), DownloadSourceState::QueuedLocally);
    EXPECT_TRUE(d->GetAutoRetry(-1));

    // Out of the local queue first, then the waiting source asks.
    EXPECT_TRUE(d->StartNow(d->Id()));
    EXPECT_FALSE(d->IsLocallyQueued());
    EXPECT_EQ(alice->GetState(), DownloadSourceState::QueuedLocally);
    EXPECT_TRUE(d->StartNow(d->Id()));
    EXPECT_EQ(alice->GetState(), DownloadSourceState::Asked);
    EXPECT_EQ(peer->requests, (std::vector<std::string>{"alice C:\\music\\song.mp3 1"}));

    EXPECT_TRUE(d->SetPriority(d->Id(), 40));
    EXPECT_EQ(d->GetPriority(-1), 40u);
    // An id of a source changes that source alone, while the download's id sets the value shown in
    // row -1.
    EXPECT_TRUE(d->SetPriority(alice->Id(), 70));
    EXPECT_EQ(d->GetPriority(0), 70u);
    EXPECT_FALSE(d->SetPriority(0xFFFFFFF0u, 10));

    EXPECT_TRUE(d->SetAutoRetry(d->Id(), false));
    EXPECT_FALSE(d->GetAutoRetry(-1));

    // The path has to match exactly, and one character more is a different file.
    EXPECT_FALSE(d->StopForPath(d->LocalPath() + "x"));
    EXPECT_TRUE(d->StopForPath(d->LocalPath()));
    EXPECT_EQ(alice->GetState(), DownloadSourceState::Idle);
    EXPECT_EQ(alice->StatusText(), "Cancelled");
    // The return value tells whether something was stopped, so a second call on the same path
    // gives false.
    EXPECT_FALSE(d->StopForPath(d->LocalPath()));  // idle now

    EXPECT_TRUE(d->RereadProgress(d->Id()));
    // Progress belongs to the file, so the command accepts the download's id and not that of a
    // source.
    EXPECT_FALSE(d->RereadProgress(alice->Id()));
}

// ---- deletion

TEST_F(DownloadTest, IdleSourcesPurgeThemselvesInsideTheTick) {
    auto d = Make(Args(50'000));
    for (const char* user : {"bob", "carol", "dave", "erin"}) AddUser(*d, user);
    d->Cancel(SourceOf(*d, "alice")->Id());
    d->Cancel(SourceOf(*d, "carol")->Id());
    d->Cancel(SourceOf(*d, "dave")->Id());
    d->CloseMismatchedSource(SourceOf(*d, "erin"), "3_File Mismatch (004)");
    // This tick sees the sources idle for the first time, at the old time. The next one, 61
    // seconds later, removes them while it goes through the list.
    d->Tick();
    clock.Advance(61'000);
    d->Tick();
    std::vector<std::string> left;
    for (CDownloadSource* s : d->Sources()) left.push_back(s->User());
    // Sorted because the test is about who is left and not about their order.
    std::sort(left.begin(), left.end());
    // Bob is still being asked and erin has a mismatch to remember, so both stay. The three
    // cancelled ones are gone.
    EXPECT_EQ(left, (std::vector<std::string>{"bob", "erin"}));
}

// The bytes of a remote file, each offset its own.
std::string RemoteBytes(size_t size) {
    std::string bytes(size, '\0');
    // The low byte of i * 31 + 7 repeats every 256 bytes. Mixing in i >> 9 changes the pattern
    // every 512 bytes, so the file is more than one short repeated run.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) ^ (i >> 9));
    return bytes;
}

// A hashed download counts as complete only once its file gives the hash it was started with:
// meanwhile it says it checks and its file lacks the last bytes. A file that gives another hash
// and no source to compare with stays incomplete and says why.
TEST_F(DownloadTest, AFinishedFileCountsOnlyWhenItGivesItsHash) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right" : "wrong");
        const std::string content = RemoteBytes(200'000);
        std::string sent = content;
        if (!right) sent[100] ^= 1;  // in block 0, which the hash always samples
        DownloadArgs args = Args(content.size());
        // The hash is that of the right content in both cases, so the flipped bit in sent is what
        // makes the check fail.
        args.hash = transfertest::HashOf(content);
        auto d = Make(args, right ? "right.mp3" : "wrong.mp3");
        // No source is left to compare with.
        d->Cancel(d->Sources().front()->Id());
        // Together the two blocks cover all 200,000 bytes. The second one reaches the end of the
        // file and is held back until the hash is known.
        d->Store().StoreBlock(0, reinterpret_cast<const uint8_t*>(sent.data()), 150'000, nullptr);
        d->Store().StoreBlock(150'000, reinterpret_cast<const uint8_t*>(sent.data()) + 150'000,
                              50'000, nullptr);
        EXPECT_NE(d->GetState(-1), CDownload::kComplete);
        EXPECT_EQ(d->GetStateText(-1), "2_Checking the hash...");
        // The length stops at 150,000 although every byte has been handed over, so a file that is
        // not yet verified cannot pass for a finished one.
        EXPECT_EQ(platform::RegularFileLength(d->LocalPath()), 150'000);
        if (right) {
            // The verdict arrives through the event loop, which runs only inside RunUntil. That is
            // why the checks above could still see the state in between.
            ASSERT_TRUE(RunUntil([&] { return d->GetState(-1) == CDownload::kComplete; }));
            // Compared inside EXPECT_TRUE so that a failure does not print 200,000 bytes twice.
            EXPECT_TRUE(testsupport::TempDir::ReadFile(d->LocalPath()) == content);
        } else {
            ASSERT_TRUE(
                RunUntil([&] { return d->GetContentCheck() == CDownload::ContentCheck::kFailed; }));
            EXPECT_NE(d->GetState(-1), CDownload::kComplete);
            EXPECT_EQ(d->GetStateText(-1), "3_Hash mismatch: kept incomplete");
            // The withheld 50,000 bytes do not count as done after a failed check.
            EXPECT_EQ(d->BytesDone(), 150'000u);
            EXPECT_EQ(platform::RegularFileLength(d->LocalPath()), 150'000);
        }
    }
}

// Which copy is wrong a mismatch does not say: each source in turn is asked for the sampled
// blocks alone. The one whose samples give the hash repairs the file; the one whose do not is
// excluded.
TEST_F(DownloadTest, TheCopyThatGivesTheHashRepairsTheFile) {
    const std::string content = RemoteBytes(300'000);
    DownloadArgs args = Args(content.size());
    args.hash = transfertest::HashOf(content);
    auto d = Make(args);
    Listening();
    Transferring(*d, "bob");
    Transferring(*d, "carol");
    CDownloadSource* bob = SourceOf(*d, "bob");
    CDownloadSource* carol = SourceOf(*d, "carol");
    std::string bobs = content;
    // Offset 500 lies in block 0 and in the part that bob delivers below.
    bobs[500] ^= 0xFF;
    // The offset applies to both the copy and the store, so a source always delivers its own bytes
    // for that place.
    const auto store = [&](uint64_t at, uint64_t length, const std::string& copy,
                           CDownloadSource* from) {
        d->Store().StoreBlock(at, reinterpret_cast<const uint8_t*>(copy.data()) + at, length, from);
    };
    // Bob writes 0 to 100,000 and carol the rest. Block 0 ends at 131,072, so it holds bytes of
    // both and neither can be cleared beforehand.
    store(0, 100'000, bobs, bob);
    store(100'000, 200'000, content, carol);
    // Block 0 is the one sample of a file of two blocks; bob and carol wrote parts of it.
    ASSERT_TRUE(RunUntil([&] { return d->Store().VerifySource() != nullptr; }));
    EXPECT_EQ(d->GetContentCheck(), CDownload::ContentCheck::kVerifying);
    // The store hands out a pointer to const, while the helpers here take a plain one.
    CDownloadSource* first = const_cast<CDownloadSource*>(d->Store().VerifySource());
    ASSERT_TRUE(first == bob || first == carol);
    // The test does not depend on who is asked first. If it is bob, his sample fails, he is
    // excluded and carol comes next. If it is carol, her sample gives the hash at once.
    if (first == bob) {
        store(0, 131'072, bobs, bob);
        EXPECT_EQ(bob->StatusText(), "3_File Mismatch (005)");
        ASSERT_EQ(d->Store().VerifySource(), carol);
    }
    // Carol's whole block 0 replaces the mixed one, and with it bob's wrong byte.
    store(0, 131'072, content, carol);
    ASSERT_TRUE(RunUntil([&] { return d->GetState(-1) == CDownload::kComplete; }));
    EXPECT_TRUE(testsupport::TempDir::ReadFile(d->LocalPath()) == content);
    // Holds in either order: if carol was asked first, bob is excluded without having delivered a
    // sample.
    EXPECT_EQ(bob->StatusText(), "3_File Mismatch (005)");
    EXPECT_EQ(carol->StatusText(), "Complete");
}

TEST_F(DownloadTest, FinishedAndIdleDownloadsClearThemselves) {
    // The limits are 300 seconds for a complete download and 600 for an idle one. Both must be
    // exceeded: 300,000 ms keeps the download and 300,001 ms clears it.
    struct Case {
        const char* what;
        bool complete;
        int enabled;  // -1: the default
        uint64_t waitMs;
        bool cleared;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {"complete, at 300 s", true, -1, 300'000, false},
             {"complete, past 300 s", true, -1, 300'001, true},
             {"complete, clearing off", true, 0, 3'000'000, false},
             {"idle, by default kept", false, -1, 3'000'000, false},
             {"idle, at 600 s", false, 1, 600'000, false},
             {"idle, past 600 s", false, 1, 600'001, true},
         }) {
        SCOPED_TRACE(c.what);
        // Written for each case, as the settings outlive the loop round. A value of -1 becomes 1
        // for complete downloads and 0 for idle ones.
        settings.SetInt(c.complete ? "Transfer_AutoClearDownloadCompleteEnabled"
                                   : "Transfer_AutoClearDownloadIncompleteEnabled",
                        c.enabled < 0 ? (c.complete ? 1 : 0) : c.enabled);
        const std::string name = "a" + std::to_string(n++);
        // 16,000 bytes resume at 16,000 - 4,096 = 11,904, so the 8,096 bytes stored below fill the
        // file up to 20,000.
        testsupport::TempDir::WriteFile(PathFor(name), std::string(16'000, 'x'));
        bool deleted = false;
        // A raw pointer, because Tick may delete the object. A smart pointer would delete it a
        // second time.
        auto* d = new ProbeDownload(deleted);
        DownloadArgs args = Args(20'000);
        args.hash = transfertest::HashOf(std::string(20'000, 'x'));
        d->Setup(args, PathFor(name), false);
        if (c.complete) {
            const std::string rest(8096, 'x');
            d->Store().StoreBlock(11'904, reinterpret_cast<const uint8_t*>(rest.data()),
                                  rest.size(), nullptr);
            // The content check reads the file on a worker and answers through the loop.
            ASSERT_TRUE(RunUntil([&] { return d->GetState(-1) == CDownload::kComplete; }));
        } else {
            d->Cancel(d->Id());
            ASSERT_EQ(d->GetState(-1), CDownload::kIdle);
        }
        // The first tick finds the download finished or idle and must not clear it yet. The
        // waiting time counts from here.
        d->Tick();
        ASSERT_FALSE(deleted);
        clock.Advance(c.waitMs);
        d->Tick();
        EXPECT_EQ(deleted, c.cleared);
        // If the download is gone the pointer is dangling, so the flag decides and not the
        // pointer.
        if (!deleted) delete d;
    }
}

TEST_F(DownloadTest, RemoveDeletesTheSourceOrTheDownload) {
    bool deleted = false;
    auto* d = new ProbeDownload(deleted);
    d->Setup(Args(50'000), PathFor("song.mp3"), false);
    AddUser(*d, "bob");
    EXPECT_FALSE(d->Remove(d->Id() + 1000));
    EXPECT_TRUE(d->Remove(SourceOf(*d, "bob")->Id()));
    EXPECT_EQ(d->Sources().size(), 1u);
    EXPECT_FALSE(deleted);
    // Earlier steps may have scanned already, so the count is taken just before the removal.
    const int scans = incoming.scans;
    // Removing by the download's own id destroys the object before the call returns. From here on
    // only the flag and the folder fake are read.
    EXPECT_TRUE(d->Remove(d->Id()));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(incoming.scans, scans + 1);
}

TEST_F(DownloadTest, EnteringTheRemoteQueueHandsIdleSourcesOn) {
    // Without a manager the handed-on sources go nowhere: the emptied download goes too.
    bool deleted = false;
    auto* d = new ProbeDownload(deleted);
    d->Setup(Args(50'000), PathFor("song.mp3"), false);
    AddUser(*d, "bob");
    AddUser(*d, "carol");
    d->Cancel(SourceOf(*d, "alice")->Id());
    d->Cancel(SourceOf(*d, "carol")->Id());
    // Under the download's id the command hands on every idle source, here alice and carol. Bob is
    // being asked, and one remaining source is enough to keep the download.
    EXPECT_TRUE(d->EnterRemoteQueue(d->Id()));
    ASSERT_FALSE(deleted);
    ASSERT_EQ(d->Sources().size(), 1u);
    EXPECT_EQ(d->Sources().front()->User(), "bob");
    CDownloadSource* bob = d->Sources().front();
    EXPECT_TRUE(d->EnterRemoteQueue(bob->Id()));  // asked, not idle: stays
    ASSERT_FALSE(deleted);
    d->Cancel(bob->Id());
    // Bob is now idle and the last one, so handing him on empties the download, which deletes
    // itself inside this call.
    EXPECT_TRUE(d->EnterRemoteQueue(bob->Id()));
    EXPECT_TRUE(deleted);
}

TEST_F(DownloadTest, ABusyReplyBelowTheAutoQueuePositionRequeuesInsideTheOffer) {
    // The position must be strictly below the option: 3 is below 5 and goes back to the queue, 5
    // is not. An unknown position with the option off stays too.
    struct Case {
        uint32_t autoQueue;
        uint32_t position;
        bool requeued;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {5, 3, true}, {5, 5, false}, {0, DownloadBusy::kPositionUnknown, false}}) {
        SCOPED_TRACE(n);
        DownloadArgs a = Args(50'000);
        a.autoEnterQueue = c.autoQueue;
        bool deleted = false;
        auto* d = new ProbeDownload(deleted);
        d->Setup(a, PathFor("b" + std::to_string(n++)), false);
        // The reply counts as taken even when the download deletes itself while handling it, so
        // the caller must not touch the object after a true result.
        EXPECT_TRUE(
            d->OnBusy({.reply = {.network = a.network, .user = a.user, .path = a.remoteFile},
                       .queueable = true,
                       .position = c.position}));
        // The only source went back to the (missing) manager, and the download with it.
        EXPECT_EQ(deleted, c.requeued);
        if (!deleted) {
            // A second copy of the same reply is refused, as the source has stopped waiting for an
            // answer after the first.
            EXPECT_FALSE(
                d->OnBusy({.reply = {.network = a.network, .user = a.user, .path = a.remoteFile},
                           .queueable = true,
                           .position = c.position}));
            delete d;
        }
    }
}

// ---- with the transfer manager: downloads that rebuild themselves

class DownloadWithManagerTest : public DownloadTest {
  protected:
    DownloadWithManagerTest() { serviceScope->transferManager = &manager; }
    // The loop ends because a download leaves the manager's list when it is destroyed. The member
    // manager is destroyed after this body, and the fakes of the base class after that.
    ~DownloadWithManagerTest() override {
        // The downloads go before the services do.
        while (!manager.Downloads().empty()) delete manager.Downloads().back();
    }
    CTransferManager manager;
};

TEST_F(DownloadWithManagerTest, RetryRebuildsASingleStreamDownloadWithItsRetryFlag) {
    DownloadArgs a = Args(20'000, 0);
    a.hash = ContentHash{};
    a.autoRetry = true;
    CDownload* d = manager.AddDownload(a, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(manager.Downloads().size(), 1u);
    // Path and id are copied because the retry replaces the object behind d.
    const std::string path = d->LocalPath();
    const uint32_t oldId = d->Id();
    // With the retry flag set, the refusal puts the source into RetryWait instead of ending it.
    ASSERT_TRUE(d->OnUnavailable({.network = a.network, .user = a.user, .path = a.remoteFile}));
    ASSERT_EQ(d->Sources().front()->GetState(), DownloadSourceState::RetryWait);
    // Forgets the first request, so the check at the end sees only what the rebuilt download
    // asked.
    peer->requests.clear();

    manager.RetryDownload(77, oldId);
    ASSERT_EQ(manager.Downloads().size(), 1u);
    CDownload* rebuilt = manager.Downloads().front();
    // A new id with the same path shows that a new download took over the old file.
    EXPECT_NE(rebuilt->Id(), oldId);
    EXPECT_EQ(rebuilt->LocalPath(), path);
    ASSERT_EQ(rebuilt->Sources().size(), 1u);
    EXPECT_TRUE(rebuilt->Sources().front()->AutoRetry());
    EXPECT_EQ(peer->requests, (std::vector<std::string>{"alice C:\\music\\song.mp3 1"}));
}

TEST_F(DownloadWithManagerTest, RequeuedSourcesOfASegmentedDownloadComeBackToIt) {
    CDownload* d = manager.AddDownload(Args(50'000), nullptr);
    ASSERT_NE(d, nullptr);
    AddUser(*d, "bob");
    // No queue option is set and the position is unknown, so this reply does not requeue bob by
    // itself. The command below does.
    ASSERT_TRUE(d->OnBusy({.reply = {.network = SourceOf(*d, "bob")->Network(),
                                     .user = "bob",
                                     .path = "C:\\music\\song.mp3"},
                           .queueable = true,
                           .position = DownloadBusy::kPositionUnknown}));
    // Kept as a number, since bob's source object does not survive the command.
    const uint32_t bobId = SourceOf(*d, "bob")->Id();
    peer->requests.clear();
    // Alice is still being asked, so the download is not emptied. The manager finds it by its
    // content and gives bob back to it as a new source.
    EXPECT_TRUE(d->EnterRemoteQueue(d->Id()));
    ASSERT_EQ(manager.Downloads().size(), 1u);
    EXPECT_EQ(manager.Downloads().front(), d);
    CDownloadSource* bob = SourceOf(*d, "bob");
    ASSERT_NE(bob, nullptr);
    // The changed id tells the returned source from one that was never handed on.
    EXPECT_NE(bob->Id(), bobId);
    // A queueable busy reply asks again in mode 2.
    EXPECT_EQ(peer->requests, (std::vector<std::string>{"bob C:\\music\\song.mp3 2"}));
}

}  // namespace
