// Link attempts on the manual clock: when one is started, the probe exchange with a candidate,
// the time-outs of every phase and the keepalive that keeps a quiet link alive.
#include "peernet/LinkFixture.h"
#include "peernet/ProtocolTables.h"

namespace {

using namespace linktest;

constexpr uint16_t kCandidateUdp = 7001;

class LinkTimersTest : public LinkTest {
  protected:
    // A primary worth probing, first on the recent list.
    void AddCandidate(const char* ip, uint16_t udp = kCandidateUdp) {
        ASSERT_NE(origin.cache.EnterRecord({inet_addr(ip), udp, 6699, 5, 5, 0}), nullptr);
    }
    // Starts one attempt at the candidate and returns its probe.
    CPrimaryLink* Attempt(const char* ip, Bytes& probe) {
        AddCandidate(ip);
        links.Tick();
        for (CPrimaryLink* l : links.Links())
            if (l->GetPhase() == CPrimaryLink::Phase::Probe) {
                std::vector<Datagram> sent = TakeSent();
                EXPECT_EQ(sent.size(), 1u);
                if (!sent.empty()) probe = sent.back().bytes;
                return l;
            }
        ADD_FAILURE() << "no probe";
        return nullptr;
    }
    void Answer(const char* ip, const Bytes& answer, uint16_t udp = kCandidateUdp) {
        EXPECT_TRUE(links.OnDatagram(inet_addr(ip), udp, answer.data(), answer.size()));
    }
    // The answer 'B' to a probe, with a valid token of the responder.
    static Bytes BFor(const Bytes& probe) {
        Bytes b{'B'};
        b.insert(b.end(), probe.begin() + 1, probe.begin() + 7);
        uint8_t t2[kDatagramTokenSize];
        MakeDatagramToken(t2);
        b.insert(b.end(), t2, t2 + sizeof t2);
        return b;
    }
    // 'E' on the tokens of a confirmation, naming link peers, then records.
    static Bytes EFor(const Bytes& confirmation, uint16_t tcp, std::vector<uint32_t> peers,
                      std::vector<HostRecord> records = {}) {
        Bytes e{'E'};
        e.insert(e.end(), confirmation.begin() + 1, confirmation.end());
        e.push_back(static_cast<uint8_t>(tcp));
        e.push_back(static_cast<uint8_t>(tcp >> 8));
        const uint32_t seen = inet_addr("93.1.2.3");
        e.insert(e.end(), reinterpret_cast<const uint8_t*>(&seen),
                 reinterpret_cast<const uint8_t*>(&seen) + 4);
        e.insert(e.end(), {0x40, 0x19, 0x01, 0x00});  // 72000
        e.push_back(static_cast<uint8_t>(peers.size()));
        for (uint32_t ip : peers)
            e.insert(e.end(), reinterpret_cast<uint8_t*>(&ip), reinterpret_cast<uint8_t*>(&ip) + 4);
        for (const HostRecord& r : records) {
            uint8_t b[kHostRecordSize];
            EncodeHostRecord(r, b);
            e.insert(e.end(), b, b + sizeof b);
        }
        return e;
    }
    // Probe, answer and confirmation; the confirmation.
    Bytes Confirmed(const char* ip, CPrimaryLink*& link) {
        Bytes probe;
        link = Attempt(ip, probe);
        Answer(ip, BFor(probe));
        std::vector<Datagram> sent = TakeSent();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? Bytes{} : sent.back().bytes;
    }
    // Ticks once a second for the milliseconds given.
    void TickFor(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 1000) {
            clock.Advance(1000);
            links.Tick();
        }
    }
};

TEST_F(LinkTimersTest, AProbeCarriesTheSlotsAndTheTcpPortAndIsConfirmedOnlyOnItsOwnToken) {
    Bytes probe;
    CPrimaryLink* link = Attempt("20.0.0.1", probe);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(probe.size(), 11u);
    EXPECT_EQ(probe[0], 'A');
    EXPECT_TRUE(CheckDatagramToken(probe.data() + 1));
    EXPECT_EQ(probe[7], 6);
    EXPECT_EQ(probe[8], 9);
    EXPECT_EQ(probe[9] | probe[10] << 8, 6699);
    // A wrong T1, a bad T2, a wrong length, another port: taken or not, never confirmed.
    Bytes wrongT1 = BFor(probe);
    wrongT1[3] ^= 1;
    Bytes badT2 = BFor(probe);
    badT2[12] ^= 0x55;
    Bytes longer = BFor(probe);
    longer.push_back(0);
    Answer("20.0.0.1", wrongT1);
    Answer("20.0.0.1", badT2);
    Answer("20.0.0.1", longer);
    const Bytes good = BFor(probe);
    EXPECT_FALSE(
        links.OnDatagram(inet_addr("20.0.0.1"), kCandidateUdp + 1, good.data(), good.size()));
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(link->GetPhase(), CPrimaryLink::Phase::Probe);
    Answer("20.0.0.1", good);
    std::vector<Datagram> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    Bytes confirmation{'C'};
    confirmation.insert(confirmation.end(), good.begin() + 1, good.end());
    EXPECT_EQ(sent[0].bytes, confirmation);
    EXPECT_EQ(sent[0].priority, 0);
}

TEST_F(LinkTimersTest, EachPhaseTimesOut) {
    // Probe answered by nobody: 8 s.
    Bytes probe;
    ASSERT_NE(Attempt("20.0.1.1", probe), nullptr);
    clock.Advance(8000);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 1u);
    clock.Advance(1);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 0u);

    // Confirmed and then silence: 8 s as well.
    CPrimaryLink* link = nullptr;
    Confirmed("20.0.1.2", link);
    ASSERT_EQ(link->GetPhase(), CPrimaryLink::Phase::Confirmed);
    clock.Advance(8001);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 0u);

    // No candidate to be had (only the own address is known): 30 s.
    links.Reset();
    AddCandidate("1.2.3.4");
    links.Tick();
    ASSERT_EQ(links.LinkCount(), 1u);
    EXPECT_EQ(links.Links()[0]->GetPhase(), CPrimaryLink::Phase::None);
    EXPECT_TRUE(TakeSent().empty());
    clock.Advance(30000);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 1u);
    clock.Advance(1);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 0u);

    // Negotiated and silent: 12 s.
    links.Reset();
    origin.linkTarget = 1;
    links.AddNegotiatedLinkForTest(inet_addr("20.0.1.3"));
    clock.Advance(12000);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 1u);
    clock.Advance(1);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 0u);
}

TEST_F(LinkTimersTest, TcpConnectingTimesOutAfter15Seconds) {
    testsupport::RecordingListener listener;
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    CPrimaryLink* link = nullptr;
    const Bytes confirmation = Confirmed("127.0.0.1", link);
    Answer("127.0.0.1", EFor(confirmation, port, {}));
    ASSERT_EQ(links.LinkCount(), 1u);
    ASSERT_EQ(link->State(), ConnState::Connecting);  // the loop has not run
    EXPECT_EQ(link->PeerTcpPort(), port);
    EXPECT_EQ(origin.learned,
              (std::vector<std::pair<uint32_t, bool>>{{inet_addr("93.1.2.3"), false}}));
    clock.Advance(15000);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 1u);
    clock.Advance(1);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 0u);
}

TEST_F(LinkTimersTest, AnAcceptThatMayNotBeFollowedMakesNoConnection) {
    links.AddNegotiatedLinkForTest(inet_addr("20.0.2.9"), true);
    struct Case {
        const char* what;
        uint16_t tcp;
        std::vector<uint32_t> peers;
    };
    const Case cases[] = {
        {"names one of our link peers", 6699, {inet_addr("20.9.9.9"), inet_addr("20.0.2.9")}},
        {"TCP port 0", 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ip = "20.0.2." + std::to_string(++n);
        CPrimaryLink* link = nullptr;
        const Bytes confirmation = Confirmed(ip.c_str(), link);
        const HostRecord other{inet_addr("20.7.7.7"), 7100, 6699, 2, 2, 0};
        const HostRecord never{inet_addr("224.0.0.9"), 7100, 6699, 2, 2, 0};
        Answer(ip.c_str(), EFor(confirmation, c.tcp, c.peers, {other, never}));
        ASSERT_EQ(links.LinkCount(), 1u);  // only the negotiated link is left
        EXPECT_EQ(links.Links()[0]->PeerIp(), inet_addr("20.0.2.9"));
        // Its records are taken all the same, except what is never dialled.
        Host* host = origin.cache.Find(other.ip, true);
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(host->OnRecentList());
        EXPECT_EQ(origin.cache.Find(never.ip, true), nullptr);
        origin.cache.RemoveFromRecent(host);  // the next attempt is to pick its own candidate
    }
}

TEST_F(LinkTimersTest, ZeroAddressesInTheAcceptsLinkListNameNoPeerOfOurs) {
    // A link object of ours that found no candidate (only the own address is known) has no peer
    // yet; the responder lists one of its own like that as 0.0.0.0.
    AddCandidate("1.2.3.4");
    links.Tick();
    ASSERT_EQ(links.LinkCount(), 1u);
    ASSERT_EQ(links.Links()[0]->GetPhase(), CPrimaryLink::Phase::None);
    testsupport::RecordingListener listener;
    const uint16_t port = listener.Open();
    ASSERT_NE(port, 0);
    CPrimaryLink* link = nullptr;
    const Bytes confirmation = Confirmed("127.0.0.1", link);
    ASSERT_NE(link, nullptr);
    Answer("127.0.0.1", EFor(confirmation, port, {0, inet_addr("20.9.9.8")}));
    ASSERT_EQ(links.LinkCount(), 2u);
    EXPECT_EQ(link->GetPhase(), CPrimaryLink::Phase::Tcp);
    EXPECT_EQ(link->State(), ConnState::Connecting);
}

TEST_F(LinkTimersTest, ADatagramWithoutAnAnswerKindIsNotTakenAsOne) {
    CPrimaryLink* link = nullptr;
    const Bytes confirmation = Confirmed("20.0.4.1", link);
    ASSERT_NE(link, nullptr);
    // The layout of an accept with TCP port 0 (which would end the attempt), under kind 0.
    Bytes zero = EFor(confirmation, 0, {});
    zero[0] = 0;
    EXPECT_FALSE(links.OnDatagram(inet_addr("20.0.4.1"), kCandidateUdp, zero.data(), zero.size()));
    ASSERT_EQ(links.LinkCount(), 1u);
    EXPECT_EQ(link->GetPhase(), CPrimaryLink::Phase::Confirmed);
    EXPECT_TRUE(origin.learned.empty());
}

TEST_F(LinkTimersTest, ARefusalEndsTheAttemptAndItsRecordsEnterTheCache) {
    CPrimaryLink* link = nullptr;
    const Bytes confirmation = Confirmed("20.0.3.1", link);
    Bytes d{'D'};
    d.insert(d.end(), confirmation.begin() + 1, confirmation.end());
    const uint32_t seen = inet_addr("93.4.5.6");
    d.insert(d.end(), reinterpret_cast<const uint8_t*>(&seen),
             reinterpret_cast<const uint8_t*>(&seen) + 4);
    d.insert(d.end(), {0x40, 0x19, 0x01, 0x00});
    uint8_t record[kHostRecordSize];
    EncodeHostRecord({inet_addr("20.8.8.8"), 7200, 6699, 1, 1, 0}, record);
    d.insert(d.end(), record, record + sizeof record);
    EncodeHostRecord({seen, 7200, 6699, 1, 1, 0}, record);  // ourselves as the peer sees us
    d.insert(d.end(), record, record + sizeof record);
    Answer("20.0.3.1", d);
    EXPECT_EQ(links.LinkCount(), 0u);
    EXPECT_EQ(origin.learned, (std::vector<std::pair<uint32_t, bool>>{{seen, false}}));
    EXPECT_NE(origin.cache.Find(inet_addr("20.8.8.8"), true), nullptr);
    EXPECT_EQ(origin.cache.Find(seen, true), nullptr);
}

TEST_F(LinkTimersTest, OneAttemptAMinuteWithOneSlotLeftAndNoneWithTwoPending) {
    for (int i = 1; i <= 5; ++i)
        links.AddNegotiatedLinkForTest(inet_addr(("20.1.0." + std::to_string(i)).c_str()), true);
    for (int i = 1; i <= 4; ++i) AddCandidate(("20.1.1." + std::to_string(i)).c_str());
    const uint64_t start = clock.Now();
    links.Tick();
    ASSERT_EQ(links.LinkCount(), 6u);  // the one attempt
    TakeSent();
    clock.Advance(8001);
    links.Tick();  // its probe timed out
    ASSERT_EQ(links.LinkCount(), 5u);
    while (clock.Now() + 1000 - start < CPrimaryLinkManager::kAttemptGapMs) {
        clock.Advance(1000);
        links.Tick();
        ASSERT_EQ(links.LinkCount(), 5u) << clock.Now() - start;
    }
    clock.Set(start + CPrimaryLinkManager::kAttemptGapMs);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 6u);

    // Two attempts pending: no third, however many slots are left.
    links.Reset();
    origin.linkTarget = 8;
    for (int i = 1; i <= 4; ++i) AddCandidate(("20.1.2." + std::to_string(i)).c_str());
    links.Tick();
    links.Tick();
    ASSERT_EQ(links.LinkCount(), 2u);
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 2u);
    // Stopped: no attempt at all.
    links.Reset();
    origin.running = false;
    links.Tick();
    EXPECT_EQ(links.LinkCount(), 0u);
}

TEST_F(LinkTimersTest, AQuietLinkSendsKeepalivesThatNoReceiverForwardsAndSurvivesAMinute) {
    origin.linkTarget = 1;
    CPrimaryLink* link = links.AddNegotiatedLinkForTest(inet_addr("20.2.0.1"), true);
    TickFor(60000);
    ASSERT_EQ(links.LinkCount(), 1u);
    const auto& written = link->WrittenForTest();
    ASSERT_GE(written.size(), 10u);  // one per 5 s of quiet
    ASSERT_LE(written.size(), 12u);
    for (const Bytes& frame : written) {
        ASSERT_EQ(frame.size(), 18u);
        EXPECT_EQ(frame[17], 'Z');
        EXPECT_EQ(frame[12], 8);
    }
    // On the other side: the keepalive is neither acted on nor forwarded.
    CPrimaryLink* held = links.AddNegotiatedLinkForTest(inet_addr("20.2.0.2"));
    Bytes keepalive = written.back();
    const uint32_t peer = link->PeerIp();
    std::memcpy(keepalive.data(), &peer, 4);
    link->Dispatch(keepalive.data(), keepalive.size());
    EXPECT_TRUE(origin.routed.empty());
    EXPECT_EQ(held->QueuedFrames(), 0u);
    // Nothing routed for 300 s: a routed 'Z' from hop 0 goes out as well.
    TickFor(CPrimaryLinkManager::kRoutedKeepaliveMs - 60000 + 1000);
    ASSERT_EQ(links.LinkCount(), 1u);
    EXPECT_EQ(std::ranges::count_if(link->WrittenForTest(),
                                    [](const Bytes& f) { return f[12] == 0 && f[17] == 'Z'; }),
              1);
}

}  // namespace
