// The uplink against a primary scripted over loopback: choosing and leaving hosts, the opening,
// login and announcements, the two queues, the keepalive and the time-outs, and the request
// frames byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/AppCore.h"
#include "core/IncompleteName.h"
#include "core/LibraryIds.h"
#include "peernet/PeerMessages.h"
#include "peernet/UplinkFixture.h"
#include "support/ItemFixtures.h"

namespace {

using namespace uplinktest;
using namespace itemtest;

// The login payload expected both right after attaching and when SendLogin is called again.
const std::string kLogin = T("tester123") + U16(8) + U16(6699);

class UplinkLink : public ::testing::Test, public UplinkFixture {
  protected:
    // Records the status text at every status callback, so that a text soon replaced by the next
    // one can still be checked. While uplink is unset an empty text is recorded.
    UplinkLink() {
        host.onStatus = [this] { statusTexts.push_back(uplink ? uplink->StatusText() : ""); };
    }
    // Runs the loop until the session holds n frames of the type.
    bool WaitFor(ScriptedSession& s, uint16_t type, size_t n = 1) {
        // Counts from the start of the session, not from this call: waiting for a second frame
        // needs n = 2.
        return RunUntil([&] { return s.Count(type) >= n; });
    }
    bool SawStatus(const std::string& text) const {
        return std::find(statusTexts.begin(), statusTexts.end(), text) != statusTexts.end();
    }
    // Not cleared during a test, so a match may stem from an earlier connection.
    std::vector<std::string> statusTexts;
};

// Lets the first host accept the connection but say nothing, then offers a second one and checks
// on which second the uplink changes over.
TEST_F(UplinkLink, AHostThatNeverGreetsIsLeftAfterEightSecondsForTheNext) {
    ScriptedPrimary silent;
    // Without a greeting the connection is made but the protocol stays in its Greeting state.
    silent.greeting.clear();
    silent.Open();
    host.cache.EnterRecord(LoopbackRecord(silent.port, 7111));
    uplink->Tick();
    // Both ends are awaited, as the scripted side and the uplink notice the connection separately.
    ASSERT_TRUE(RunUntil([&] { return silent.Last() && uplink->State() == ConnState::Connected; }));
    EXPECT_EQ(uplink->PrimaryUdpPort(), 7111);
    ScriptedPrimary good;
    good.Open();
    // Entered only once the uplink is connected to the silent host, so the first choice could not
    // fall on this one.
    host.cache.EnterRecord(LoopbackRecord(good.port, 7222));
    TickFor(8);
    Settle();
    EXPECT_EQ(uplink->State(), ConnState::Connected) << "8 s are allowed";
    EXPECT_EQ(uplink->ProtocolState(), CPrimaryUplink::Protocol::Greeting);
    EXPECT_TRUE(good.sessions.empty());
    // The ninth second passes the limit of 8; the change to the other host then needs no further
    // ticks from the test.
    TickFor(1);
    ASSERT_TRUE(RunUntil([&] { return uplink->IsNegotiated(); }));
    EXPECT_TRUE(SawStatus("Connection timed out negotiating"));
    ASSERT_EQ(good.sessions.size(), 1u);
    EXPECT_TRUE(good.Last()->requestValid);
    EXPECT_EQ(uplink->PrimaryUdpPort(), 7222);
    EXPECT_EQ(silent.sessions.size(), 1u) << "the failed host is not tried again";
}

// The first case fails on the greeting itself. The second sends a proper digit and fails one step
// later, on the kind of the answer; the two reason texts tell the steps apart.
TEST_F(UplinkLink, AGreetingThatIsNoDigitOrAWrongAnswerCloses) {
    struct Case {
        std::string greeting;
        ScriptedSession::Answer answer;
        const char* reason;
    };
    const Case cases[] = {
        {"x", ScriptedSession::Answer::Accept, "Error negotiating (877)"},
        {"7", ScriptedSession::Answer::WrongKind, "Error negotiating 879"},
    };
    for (const Case& c : cases) {
        // A new primary for each case, gone at the end of the pass, so the next tick has to take
        // the record entered for the next case.
        ScriptedPrimary p;
        p.greeting = c.greeting;
        p.answer = c.answer;
        p.Open();
        host.cache.EnterRecord(LoopbackRecord(p.port));
        uplink->Tick();
        EXPECT_TRUE(RunUntil([&] { return SawStatus(c.reason); })) << c.reason;
    }
}

TEST_F(UplinkLink, ATwentyRecordRedirectFillsTheRecentList) {
    // The redirect names 20 addresses of one silent listener; the uplink moves on to one of them.
    ScriptedPrimary next;
    next.greeting.clear();
    next.Open();
    ScriptedPrimary redirecting;
    redirecting.answer = ScriptedSession::Answer::Redirect;
    std::set<uint32_t> named;
    for (int i = 1; i <= 20; ++i) {
        HostRecord r = LoopbackRecord(next.port, static_cast<uint16_t>(7000 + i),
                                      ("127.0.1." + std::to_string(i)).c_str());
        redirecting.redirect.push_back(r);
        named.insert(r.ip);
    }
    redirecting.Open();
    host.cache.EnterRecord(LoopbackRecord(redirecting.port));
    uplink->Tick();
    ASSERT_TRUE(RunUntil([&] { return next.Last() != nullptr; }));
    EXPECT_EQ(host.cache.RecentCount(), 19u) << "20 entered, one taken";
    std::set<uint32_t> seen;
    // What is left in the list must be the named addresses without the one in use; adding that one
    // back has to give the full set.
    host.cache.ForEachRecent([&](const Host& h) { seen.insert(h.ip); });
    ASSERT_TRUE(RunUntil([&] { return uplink->State() == ConnState::Connected; }));
    EXPECT_EQ(seen.count(uplink->GetRemoteIp()), 0u);
    seen.insert(uplink->GetRemoteIp());
    EXPECT_EQ(seen, named);
    EXPECT_EQ(uplink->PrimaryUdpPort(),
              7000 + static_cast<int>((ntohl(uplink->GetRemoteIp()) & 0xFF)));
}

TEST_F(UplinkLink, ACacheHostKnownByNameIsReachedByNameThroughTheProxy) {
    testsupport::RecordingListener proxy;
    uint16_t proxyPort = proxy.Open();
    Proxy(3, "127.0.0.1:" + std::to_string(proxyPort));
    // As the checks below show, the first number becomes the UDP port and the second the port to
    // connect to.
    settings.SetString("ZOLP_CacheHosts", "ch1.test:7940:7950");
    host.cache.BuildBootstrapList();
    uplink->Tick();  // nothing known: a query step, which records the named cache host
    ASSERT_EQ(host.cache.RecentCount(), 1u);
    uplink->Tick();
    // Names under .test are reserved and do not resolve, so the connection can only come about by
    // handing the name to the proxy.
    ASSERT_TRUE(RunUntil([&] { return !proxy.accepted.empty(); }));
    EXPECT_EQ(uplink->ProxyHostName(), "ch1.test") << "the name, cut at its first ':'";
    EXPECT_EQ(uplink->GetRemotePort(), 7950);
    EXPECT_EQ(uplink->PrimaryUdpPort(), 7940);
}

// A core whose library holds shared files as the library subscription sees them.
struct Library : CoreWithLibrary {
    // Adds a complete file, with equal sizes on disk and in full. Its values must stay in step
    // with Announcement, which spells out the same hash, bitrate, sample rate and duration.
    ItemPtr<Item> File(const std::string& name, uint32_t flags, uint32_t size = 300000) {
        ItemPtr<Item> f = Make<Item>();
        f->Put(PROP_SIZE_LO, size);
        f->Put(PROP_FULL_SIZE_LO, size);
        f->Put(PROP_FLAGS, flags);
        f->Put(PROP_MEDIA_STATE, 1);
        for (int k = 0; k < 4; ++k) f->Put(PROP_HASH0 + k, 0x04030201u + 0x04040404u * k);
        f->Put(PROP_AUDIO_KBPS, 192);
        f->Put(PROP_SAMPLE_RATE, 44100);
        f->Put(PROP_DURATION, 200);
        f->SetText(PROP_SHARE_NAME, "Library\\Music\\" + name);
        AddAttached(*folder, *f);
        f->SetText(PROP_NAME, name);
        return f;
    }
};

// What a file of Library::File announces.
std::string Announcement(const std::string& name, uint32_t size = 300000) {
    // The bytes 1 to 16, as the four hash words of Library::File read low byte first.
    std::string hash;
    for (int b = 1; b <= 16; ++b) hash += static_cast<char>(b);
    return T("Library\\Music\\" + name) + hash + U32(size) + U32(size) + U16(192) + U32(44100) +
           U32(200);
}

// Follows one session through a malformed answer, a first id, a second id and later changes of the
// library, checking the callbacks in log and the frames on the wire.
TEST_F(UplinkLink, LoginAnswerTakesTheIdAndAnnouncesTheLibraryOnce) {
    Library lib;
    ItemPtr<Item> a = lib.File("a.mp3", 4);
    // Not shared yet, so it must be missing from the first announcement and appear only when its
    // flag is set later.
    ItemPtr<Item> b = lib.File("b.mp3", 0);
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    EXPECT_TRUE(s.requestValid);
    EXPECT_EQ(s.frames[0].payload, kLogin);

    s.SendFrame(peermsg::kLoginAnswer, "abc");
    // Nothing is expected to happen here, so there is no condition to wait for, only time to let
    // pass.
    Settle();
    EXPECT_TRUE(log.empty()) << "a 3-byte answer is no id";
    EXPECT_FALSE(uplink->SharesAnnounced());

    s.SendFrame(peermsg::kLoginAnswer, U16(12345));
    ASSERT_TRUE(WaitFor(s, peermsg::kShareFile));
    EXPECT_EQ(log, (Log{"suffix 12345", "notify rename"}));
    // The availability goes out ahead of the shared files, and the unshared b.mp3 is left out.
    EXPECT_EQ(s.Types(), (std::vector<uint16_t>{peermsg::kLogin, peermsg::kAvailability,
                                                peermsg::kShareFile}));
    EXPECT_EQ(s.frames[1].payload, T("9003 3 of 3 available"));
    EXPECT_EQ(s.frames[2].payload, Announcement("a.mp3"));

    // A new id is taken over and the availability is sent again, but the library is not announced
    // a second time.
    s.SendFrame(peermsg::kLoginAnswer, U16(23456));
    ASSERT_TRUE(WaitFor(s, peermsg::kAvailability, 2));
    Settle();
    EXPECT_EQ(log, (Log{"suffix 12345", "notify rename", "suffix 23456", "notify rename"}));
    EXPECT_EQ(s.Count(peermsg::kShareFile), 1u) << "subscribed once";

    // Later changes follow as they happen.
    b->SetValue(PROP_FLAGS, 4);
    // Changed after b, so the share of b.mp3 has to arrive before the unshare of a.mp3.
    a->SetValue(PROP_FLAGS, 0);
    ASSERT_TRUE(WaitFor(s, peermsg::kUnshareFile));
    // Login, availability, share of a, second availability, share of b, unshare of a.
    ASSERT_EQ(s.frames.size(), 6u);
    EXPECT_EQ(s.frames[4].type, peermsg::kShareFile);
    EXPECT_EQ(s.frames[4].payload, Announcement("b.mp3"));
    EXPECT_EQ(s.frames[5].payload, T("Library\\Music\\a.mp3"));
}

// Blocks sending to see where ten announcements pile up, then releases it and checks order and
// completeness.
TEST_F(UplinkLink, AnnouncementsPauseAboveFourQueuedFramesAndRequestsOvertakeThem) {
    Library lib;
    std::vector<ItemPtr<Item>> files;
    for (int i = 0; i < 10; ++i) files.push_back(lib.File("f" + std::to_string(i) + ".mp3", 4));
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    // Nothing may leave: the frame being written waits, the rest queues.
    uplink->SendQuota().throttled = true;
    // No allowance while throttled: the availability is taken up for writing and stays there, so
    // it counts in neither queue.
    uplink->SendQuota().allowance = 0;
    s.SendFrame(peermsg::kLoginAnswer, U16(12345));
    ASSERT_TRUE(RunUntil([&] { return uplink->SharesAnnounced(); }));
    // With four frames queued a fifth is still taken; five is above the limit and pauses the
    // library. Of the ten files, five are here and five remain there.
    EXPECT_EQ(uplink->ShareQueueSize(), 5u) << "paused above 4";
    EXPECT_TRUE(uplink->Stop());
    EXPECT_EQ(uplink->QueuedCount(), 5u) << "the rest waits in the library's queue";
    // Queued after the announcements but in the main queue, which is emptied first; it therefore
    // leaves ahead of all ten files.
    uplink->SendWhois("Tulgo 0100007f1b59", "bob_1");
    EXPECT_EQ(uplink->MainQueueSize(), 1u);

    uplink->SendQuota().throttled = false;
    // Called by hand, since lifting the throttle alone does not tell the uplink to go on writing.
    uplink->OnSend();
    ASSERT_TRUE(WaitFor(s, peermsg::kShareFile, 10));
    std::vector<uint16_t> want = {peermsg::kLogin, peermsg::kAvailability, peermsg::kWhois};
    // Appends ten share frames to the three expected before them.
    want.resize(want.size() + 10, peermsg::kShareFile);
    EXPECT_EQ(s.Types(), want);
    EXPECT_FALSE(uplink->Stop());
    EXPECT_EQ(uplink->QueuedCount(), 0u);
    // A set drops repeated payloads, so ten entries out of ten frames prove that no file was sent
    // twice or left out.
    std::set<std::string> announced;
    for (const Frame& f : s.frames)
        if (f.type == peermsg::kShareFile) announced.insert(f.payload);
    EXPECT_EQ(announced.size(), 10u) << "each file once";
}

TEST_F(UplinkLink, KeepaliveAfterSixtySecondsOfSendingNothing) {
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    // One second short of the interval; the single tick that follows completes the 60.
    TickFor(59);
    Settle();
    EXPECT_EQ(s.Count(peermsg::kKeepalive), 0u);
    TickFor(1);
    ASSERT_TRUE(WaitFor(s, peermsg::kKeepalive));
    EXPECT_EQ(s.frames.back().payload, "");
    // A request resets the count.
    TickFor(30);
    // Starts the count anew. Otherwise the 30 seconds before it and the 59 after it would make 89,
    // and a second keepalive would already be out.
    uplink->CancelSearch(5);
    TickFor(59);
    Settle();
    EXPECT_EQ(s.Count(peermsg::kKeepalive), 1u);
    TickFor(1);
    ASSERT_TRUE(WaitFor(s, peermsg::kKeepalive, 2));
}

// Plays ten minutes in steps of one second, with the primary's rules kept by the test itself, to
// show that the two keepalives together hold an idle connection open.
TEST_F(UplinkLink, AnIdleUplinkStaysAttachedToAPrimaryThatClosesAfterTwoMinutesOfSilence) {
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    // The primary's side: its keepalive after 90 s of its own silence, and its 120-s close.
    uint64_t primaryHeard = clock.Now();
    uint64_t primarySent = clock.Now();
    size_t framesSeen = s.frames.size();
    // Well beyond the six minutes of silence after which the uplink closes, so the primary's own
    // keepalives are needed as well.
    for (int second = 0; second < 600; ++second) {
        TickFor(1);
        Settle(2);
        // Any new frame counts as a sign of life for the primary.
        if (s.frames.size() != framesSeen) {
            framesSeen = s.frames.size();
            primaryHeard = clock.Now();
        }
        // The 60 seconds between keepalives plus one second for a frame that is noticed a step
        // late.
        ASSERT_LE(clock.Now() - primaryHeard, 61000u) << "the primary would close at 120 s";
        // First true after 91 seconds, as the clock moves in whole seconds here.
        if (clock.Now() - primarySent > 90000) {
            s.SendFrame(peermsg::kKeepalive, "");
            primarySent = clock.Now();
        }
    }
    EXPECT_TRUE(uplink->IsNegotiated());
    // A single session means the uplink did not drop out and reconnect along the way.
    EXPECT_EQ(p.sessions.size(), 1u);
    // The last one was sent in the last second: on a loaded machine it may still be on its way.
    EXPECT_TRUE(WaitFor(s, peermsg::kKeepalive, 10));
    Settle();
    // 600 seconds at one per 60; the primary's keepalives neither delay the uplink's nor add to
    // them.
    EXPECT_EQ(s.Count(peermsg::kKeepalive), 10u);
}

TEST_F(UplinkLink, NothingReceivedForSixMinutesCloses) {
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    // The uplink sends its own keepalives during this time, but only receiving counts. Exactly 360
    // seconds are still allowed; the next one closes.
    TickFor(360);
    Settle();
    EXPECT_TRUE(uplink->IsNegotiated());
    TickFor(1);
    ASSERT_TRUE(RunUntil([&] { return SawStatus("Connection timed out"); }));
    // The primary may have seen the close already or may still be waiting for it, so the loop runs
    // on only in the second case.
    EXPECT_TRUE(p.Last()->conn->closes == 1 || RunUntil([&] { return p.Last()->conn->closes; }));
}

TEST_F(UplinkLink, FramesOver3999BytesAreDroppedBySend) {
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    // The largest payload Send accepts; one more byte is refused for either queue.
    std::vector<uint8_t> big(3999, 'x');
    EXPECT_TRUE(uplink->Send(peermsg::kPrivateMessage, big));
    big.push_back('y');
    EXPECT_FALSE(uplink->Send(peermsg::kPrivateMessage, big));
    EXPECT_FALSE(uplink->Send(peermsg::kShareFile, big));
    // Marks the end: had a refused frame gone out after all, it would stand before this one in the
    // list of types.
    uplink->CancelSearch(1);
    ASSERT_TRUE(WaitFor(s, peermsg::kCancelSearch));
    ASSERT_EQ(s.Types(), (std::vector<uint16_t>{peermsg::kLogin, peermsg::kPrivateMessage,
                                                peermsg::kCancelSearch}));
    EXPECT_EQ(s.frames[1].payload, std::string(3999, 'x'));
    EXPECT_TRUE(uplink->IsNegotiated()) << "the primary read it";
}

TEST_F(UplinkLink, AQueueHoldingMoreThan16384FramesDropsTheNext) {
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    // Stops the socket from taking frames, so that they collect in the queue.
    uplink->SendQuota().throttled = true;
    uplink->SendQuota().allowance = 0;
    const std::vector<uint8_t> id(4, 0);
    // One frame waits on the socket; the queue takes 16385 more.
    for (size_t i = 0; i < 1 + CPrimaryUplink::kMaxQueuedFrames + 1; ++i)
        ASSERT_TRUE(uplink->Send(peermsg::kCancelSearch, id)) << i;
    // The check is for more than 16384, so the queue grows to 16385. With the one on the socket,
    // 16386 frames were accepted before this refusal.
    EXPECT_FALSE(uplink->Send(peermsg::kCancelSearch, id));
    EXPECT_TRUE(uplink->Send(peermsg::kShareFile, id)) << "the other queue has room";
    EXPECT_EQ(uplink->MainQueueSize(), CPrimaryUplink::kMaxQueuedFrames + 1);
}

TEST_F(UplinkLink, RequestsWhileNotAttachedAreDropped) {
    // Refused with no connection at all; the second half repeats it with a connection that has not
    // been greeted.
    EXPECT_FALSE(uplink->Send(peermsg::kCancelSearch, std::vector<uint8_t>(4)));
    ScriptedPrimary silent;
    silent.greeting.clear();
    silent.Open();
    host.cache.EnterRecord(LoopbackRecord(silent.port));
    uplink->Tick();
    ASSERT_TRUE(RunUntil([&] { return uplink->State() == ConnState::Connected; }));
    EXPECT_FALSE(uplink->Send(peermsg::kCancelSearch, std::vector<uint8_t>(4)))
        << "connected but not negotiated";
    // The refused frames are not kept for a later login either.
    EXPECT_EQ(uplink->MainQueueSize(), 0u);
}

// Calls each request once and lists the frames it must cause, then compares the whole session in
// order. Requests that must send nothing are part of the same list, so a stray frame would shift
// everything after it.
TEST_F(UplinkLink, EveryRequestFrameByteForByte) {
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    const std::string net = "Tulgo 0100007f1b59";
    const std::string path = "Library\\Music\\a.mp3";
    // Twelve raw bytes without a terminator; in the frame they stand as they are, not as a text.
    const uint8_t id[12] = {'m', 'e', 's', 's', 'a', 'g', 'e', '-', 'i', 'd', '0', '1'};
    uint8_t hash[16];
    // F0 to FF, all above 7F, so a mix-up of signed and unsigned bytes would show.
    for (int i = 0; i < 16; ++i) hash[i] = static_cast<uint8_t>(0xF0 + i);
    struct Case {
        const char* what;
        // Null in rows that only name a further frame caused by the call in a row before them.
        std::function<void()> send;
        uint16_t type;
        std::string payload;  // empty: nothing is sent
    };
    // The longest user name that is sent; one more character and the request is dropped.
    const std::string long61(61, 'u');
    const std::vector<Case> cases = {
        {"login", [&] { uplink->SendLogin(); }, peermsg::kLogin, kLogin},
        {"availability", [&] { uplink->SendAvailability("9001 1 of 3 available"); },
         peermsg::kAvailability, T("9001 1 of 3 available")},
        {"rename",
         [&] {
             // One call gives three frames: the previous id first, then a notice for each peer in
             // the order given.
             uplink->SendRename("old_1", {{"peer_2", 0x0100007F, 6257}, {"peer_3", 2, 3}});
         },
         peermsg::kPreviousUserId, T("old_1")},
        {"", nullptr, peermsg::kRenameNotice, T("peer_2") + U32(0x0100007F) + U16(6257)},
        {"", nullptr, peermsg::kRenameNotice, T("peer_3") + U32(2) + U16(3)},
        {"channel list", [&] { uplink->RequestChannelList(); }, peermsg::kChannelListRequest,
         U32(0)},
        {"whois", [&] { uplink->SendWhois(net, long61); }, peermsg::kWhois, T(net) + T(long61)},
        {"private message", [&] { uplink->SendPrivateMessage(net, "bob_1", "hello there"); },
         peermsg::kPrivateMessage, T(net) + T("bob_1") + T("hello there")},
        {"acknowledgement", [&] { uplink->AcknowledgeMessage(net, "bob_1", id, "SENT"); },
         peermsg::kMessageAck, T(net) + T("bob_1") + "message-id01" + T("SENT")},
        {"keyword search",
         [&] { uplink->SendKeywordSearch(0x01020304, 0x00FF0011, "love", "live"); },
         peermsg::kKeywordSearch, U32(0x01020304) + U32(0x00FF0011) + T("love") + T("live")},
        {"keyword search, one text", [&] { uplink->SendKeywordSearch(9, 0, "", "x"); },
         peermsg::kKeywordSearch, U32(9) + U32(0) + T("") + T("x")},
        {"hash search", [&] { uplink->SendHashSearch(7, 3, hash); }, peermsg::kHashSearch,
         U32(7) + U32(3) + std::string(reinterpret_cast<const char*>(hash), 16)},
        {"cancel search", [&] { uplink->CancelSearch(0xA0B0C0D0); }, peermsg::kCancelSearch,
         U32(0xA0B0C0D0)},
        {"browse", [&] { uplink->Browse(net, "bob_1"); }, peermsg::kBrowse, T(net) + T("bob_1")},
        {"cancel browse", [&] { uplink->CancelBrowse(net, "bob_1"); }, peermsg::kCancelBrowse,
         T(net) + T("bob_1")},
        {"download", [&] { uplink->RequestDownload(net, "bob_1", path, true); },
         peermsg::kDownloadRequest, T(net) + T("bob_1") + T(path) + std::string(1, '\1')},
        {"download, no queue", [&] { uplink->RequestDownload(net, "bob_1", path, false); },
         peermsg::kDownloadRequest, T(net) + T("bob_1") + T(path) + std::string(1, '\0')},
        {"push", [&] { uplink->RequestPush(net, "bob_1", path); }, peermsg::kPushRequest,
         T(net) + T("bob_1") + T(path)},
        {"refuse", [&] { uplink->RefuseUpload(net, "bob_1", path, 0x20005); },
         peermsg::kUploadRefusal, T(net) + T("bob_1") + T(path) + U32(0x20005)},
        {"queued", [&] { uplink->ReportUploadQueued(net, "bob_1", path, 4); },
         peermsg::kUploadQueued, T(net) + T("bob_1") + T(path) + U32(4)},
        {"accept", [&] { uplink->AcceptUpload(net, "bob_1", path); }, peermsg::kUploadAccepted,
         T(net) + T("bob_1") + T(path)},
        // Texts the primary would close the connection for are never sent.
        {"whois, user over 61", [&] { uplink->SendWhois(net, long61 + "u"); }, 0, ""},
        {"browse, network over 63", [&] { uplink->Browse(std::string(64, 'n'), "b_1"); }, 0, ""},
        {"search text over 400",
         [&] { uplink->SendKeywordSearch(1, 0, std::string(401, 'a'), ""); }, 0, ""},
        {"push, path over 900", [&] { uplink->RequestPush(net, "b_1", std::string(901, 'p')); }, 0,
         ""},
        {"rename, peer over 61",
         [&] {
             // Only the notice to the peer with the overlong name is dropped; the previous id is
             // still sent.
             uplink->SendRename("old_1", {{long61 + "u", 1, 1}});
         },
         peermsg::kPreviousUserId, T("old_1")},
    };
    std::vector<Frame> want = {{peermsg::kLogin, kLogin}};
    for (const Case& c : cases) {
        // An empty std::function tests false, which skips the rows without a call of their own.
        if (c.send) c.send();
        if (!c.payload.empty()) want.push_back({c.type, c.payload});
    }
    uplink->CancelSearch(0);  // the last frame
    want.push_back({peermsg::kCancelSearch, U32(0)});
    ASSERT_TRUE(RunUntil([&] { return s.frames.size() >= want.size(); }));
    Settle();
    // Stops on a differing count, so that the loop below does not read past the end.
    ASSERT_EQ(s.frames.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.frames[i].type, want[i].type) << i;
        EXPECT_EQ(s.frames[i].payload, want[i].payload) << i;
    }
}

TEST_F(UplinkLink, RepliesComeThroughTheWire) {
    ScriptedPrimary p;
    ASSERT_TRUE(Attach(p));
    ScriptedSession& s = *p.Last();
    // The first and third entries differ only in the topic. The log ending up with one line, the
    // one with "hi", shows that the length of the topic decides.
    s.SendFrame(peermsg::kChannelListEntry,
                U32(5) + U32(50) + T("chat_0100007F1B59") + T(std::string(300, 't')));
    // Adds nothing to the log and must not disturb the entry after it.
    s.SendFrame(peermsg::kKeepalive, "");
    s.SendFrame(peermsg::kChannelListEntry, U32(5) + U32(50) + T("chat_0100007F1B59") + T("hi"));
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    Settle();
    EXPECT_EQ(log, (Log{"channel Tulgo Peer Network chat_0100007F1B59 5/50 hi"}))
        << "a 300-character topic is ignored";
    // A length field of 4000 closes.
    std::vector<uint8_t> bad = {0x10, 0x27, 0xA0, 0x0F};
    // The last two bytes are 0x0FA0 = 4000, low byte first, one above the largest payload. They go
    // through the session's cipher by hand, because plain bytes would be deciphered into other
    // values.
    s.conn->Transform().Encipher(bad.data(), bad.size());
    // No payload follows: the length field alone has to bring about the close.
    s.conn->SendAll(std::string(bad.begin(), bad.end()));
    EXPECT_TRUE(RunUntil([&] { return SawStatus("Message Tag Error (998)"); }));
}

}  // namespace
