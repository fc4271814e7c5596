// The bootstrap list from its setting, the cache-host query through the connection base's
// resolver (a silent name server, a proxy that resolves names, numeric entries) and the report
// exchange with the cache host it found.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "peernet/HostCache.h"
#include "peernet/HostCacheFixture.h"
#include "peernet/ProtocolTables.h"
#include "support/ChildProcess.h"
#include "support/NetFixture.h"

namespace {

using testsupport::Ip;
using testsupport::NthAddress;
using testsupport::Record;

// Counts the name queries that reach a server which never answers.
class SilentServer {
  public:
    // The body runs after the member defaults, so the port filled in by this call is not
    // overwritten by the 0 below.
    SilentServer() { fd = testsupport::BoundLoopbackSocket(true, port); }
    ~SilentServer() { close(fd); }
    // Reads without blocking until the socket is empty. Each datagram is counted once, so a second
    // call reports only what came in since the first.
    int Drain() {
        int n = 0;
        char buf[1500];
        while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) ++n;
        return n;
    }
    int fd = -1;
    uint16_t port = 0;
};

// Name lookups go to a server that never answers, so a query for a name stays open until the cache
// itself gives it up on the manual clock. The silent server is a member, so its port is known when
// the constructor body writes the settings. The cache is declared after the owner it refers to and
// is therefore destroyed before it.
class HostCacheQueryTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    HostCacheQueryTest() {
        settings.SetString("ExternalDNS_Address", "127.0.0.1");
        settings.SetInt("ExternalDNS_Port", silent.port);
        // The resolver's own timeout is put far beyond the query's 25 s, so that the cache's abort
        // is what ends a silent lookup in these tests.
        settings.SetInt("Resolve_Timeout", 3600);
        manager.ReloadSettings();
    }
    void Bootstrap(const std::string& text) {
        settings.SetString("ZOLP_CacheHosts", text);
        cache.BuildBootstrapList();
    }
    // Walks the entries until the null that marks the end of the list. A set is returned because
    // entries may be shuffled when the list is built, so tests compare contents and not order.
    std::set<std::string> Entries() {
        std::set<std::string> all;
        for (size_t i = 0; const char* e = cache.GetBootstrapEntry(i); ++i) all.insert(e);
        return all;
    }
    // Lets the loop deliver what the resolver got.
    void Settle() { runner.RunFor(50); }

    SilentServer silent;
    platform::ManualClock clock;
    testsupport::RecordingCacheOwner owner;
    CHostCache cache{owner};
};

TEST_F(HostCacheQueryTest, TheBootstrapListTakesWholeEntriesOfTheSetting) {
    std::string longName(1100, 'a');
    // Three of the words are good. The others fail in turn on a missing third field, UDP port 0,
    // an empty host, a TCP port that is no number, a fourth field, and length: 1100 letters plus
    // ":1:2" make 1104 characters, above the 1024 allowed.
    Bootstrap("a.test:1:2  b.test:7940:7950\tc.test:1 d.test:0:5 :1:2 e.test:1:x f:g.test:1:2 " +
              longName + ":1:2 198.18.0.9:65535:1");
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"a.test:1:2", "b.test:7940:7950", "198.18.0.9:65535:1"}));
    EXPECT_EQ(cache.GetBootstrapEntry(3), nullptr);

    std::string many;
    // 1100 valid words overrun the cap. h1024 is the 1025th of them and must be left out.
    for (int i = 0; i < 1100; ++i) many += std::string("h") + std::to_string(i) + ".test:1:2 ";
    Bootstrap(many);
    EXPECT_EQ(cache.BootstrapCount(), CHostCache::kMaxBootstrapEntries);
    EXPECT_FALSE(Entries().count("h1024.test:1:2"));
    Bootstrap("");
    EXPECT_EQ(cache.BootstrapCount(), 0u);
    // With no entries a step must start nothing, rather than index into an empty list.
    cache.QueryStep();
    EXPECT_FALSE(cache.QueryInProgress());
}

TEST_F(HostCacheQueryTest, ANumericEntryBecomesACacheHostRecordAtOnce) {
    Bootstrap("198.18.0.9:7940:7950");
    // A pick from an empty list runs a query step but still returns null, even though a numeric
    // entry enters its record within that step. The record comes with the next pick.
    EXPECT_EQ(cache.PickRecent(), nullptr) << "empty list: a query step";
    EXPECT_FALSE(cache.QueryInProgress());
    EXPECT_EQ(cache.CacheHostIp(), Ip("198.18.0.9"));
    EXPECT_EQ(cache.CacheHostUdpPort(), 7940);
    EXPECT_EQ(cache.CacheHostTcpPort(), 7950);
    Host* h = cache.PickRecent();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->cacheHost);
    EXPECT_FALSE(h->NamedCacheHost());
    EXPECT_EQ(h->ip, Ip("198.18.0.9"));
    EXPECT_EQ(h->udpPort, 7940);
    EXPECT_EQ(h->tcpPort, 7950);
    // The setting tells nothing about free places, so the record starts with no capacity. Neither
    // value can be negative, so a sum of 0 means both are 0.
    EXPECT_EQ(h->linkCapacity + h->secondaryCapacity, 0);
    EXPECT_EQ(silent.Drain(), 0);

    // A peer reporting the same address makes it an ordinary host again.
    EXPECT_FALSE(cache.EnterRecord(Record(Ip("198.18.0.9")))->cacheHost);
}

TEST_F(HostCacheQueryTest, AnEntryResolvingToATargetNeverDialledEntersNothing) {
    // A multicast address in a well-formed entry: it gets into the list and is refused only when
    // the step tries to enter its record.
    Bootstrap("224.0.0.9:7940:7950");
    cache.QueryStep();
    EXPECT_FALSE(cache.QueryInProgress());
    EXPECT_EQ(cache.HostCount(), 0u);
    EXPECT_EQ(cache.CacheHostIp(), 0u);
}

TEST_F(HostCacheQueryTest, AQueryIsAbortedAfter25sAndAnEntryRestsThreeMinutes) {
    Bootstrap("quiet.test:1:2");
    cache.QueryStep();
    EXPECT_TRUE(cache.QueryInProgress());
    Settle();
    EXPECT_EQ(silent.Drain(), 1) << "one name query";
    // One millisecond short of the limit the query must live on; the next millisecond reaches the
    // limit exactly and ends it.
    clock.Advance(CHostCache::kQueryAbortMs - 1);
    cache.QueryStep();
    EXPECT_TRUE(cache.QueryInProgress());
    clock.Advance(1);
    cache.QueryStep();
    EXPECT_FALSE(cache.QueryInProgress());
    EXPECT_EQ(cache.CacheHostTcpPort(), 0) << "the cache host is cleared";
    // Here t is the time since the entry was tried. The loop checks at 25 s, 30 s and so on up to
    // 175 s, and its last advance leaves the clock at exactly 180 s, where the entry may be asked
    // again.
    for (uint64_t t = CHostCache::kQueryAbortMs; t < CHostCache::kEntryRestMs; t += 5000) {
        cache.QueryStep();
        ASSERT_FALSE(cache.QueryInProgress()) << t;
        clock.Advance(5000);
    }
    Settle();
    // No name query may have gone out during the rest, not even one that started and ended within
    // a step.
    EXPECT_EQ(silent.Drain(), 0);
    cache.QueryStep();
    EXPECT_TRUE(cache.QueryInProgress()) << "180 s after it was tried";
    Settle();
    EXPECT_EQ(silent.Drain(), 1);
}

// An entry's try is over when its lookup fails or times out, when it names a host never dialled,
// or when the cache host it found was taken off the recent list and asked with no word back (the
// next step comes only then). Only when every entry's try is over does the cache say that no
// cache host answers; an answer makes them all untried again, and the queries go on meanwhile.
TEST_F(HostCacheQueryTest, NoCacheHostAnswersOnlyOnceEveryEntrysTryEndedUnanswered) {
    Bootstrap("quiet.test:1:2");
    cache.QueryStep();
    clock.Advance(CHostCache::kQueryAbortMs - 1);
    cache.QueryStep();
    EXPECT_FALSE(cache.NoCacheHostAnswers()) << "the lookup may still answer";
    clock.Advance(1);
    cache.QueryStep();
    EXPECT_TRUE(cache.NoCacheHostAnswers()) << "the lookup timed out";

    Bootstrap("224.0.0.9:7940:7950");
    EXPECT_FALSE(cache.NoCacheHostAnswers()) << "a new list: nothing tried";
    cache.QueryStep();
    EXPECT_TRUE(cache.NoCacheHostAnswers()) << "a host never dialled";

    Bootstrap("198.18.0.9:7940:7950 198.18.0.10:7940:7950");
    // The first pick finds the list empty, enters the next entry's record and returns null; the
    // second takes that record off. The list is then empty again, so the next call's first pick
    // ends this try and begins another.
    const auto tryNext = [&] {
        // The uplink takes the cache host it finds, and comes back when it said nothing.
        EXPECT_EQ(cache.PickRecent(), nullptr);
        EXPECT_EQ(cache.RecentCount(), 1u);
        EXPECT_FALSE(cache.NoCacheHostAnswers()) << "found, not asked yet";
        ASSERT_NE(cache.PickRecent(), nullptr);
        EXPECT_FALSE(cache.NoCacheHostAnswers()) << "being asked";
    };
    tryNext();
    tryNext();
    // This third step ends the second entry's try. Both entries are still resting, so it enters
    // nothing new.
    EXPECT_EQ(cache.PickRecent(), nullptr);
    EXPECT_TRUE(cache.NoCacheHostAnswers()) << "both used up unanswered";
    EXPECT_EQ(cache.RecentCount(), 0u) << "both rest";

    cache.NoteCacheHostAnswer();
    EXPECT_FALSE(cache.NoCacheHostAnswers());
    // The answer made both entries untried, but they were asked at this same clock time, so the
    // full rest has to pass before either can be tried again.
    clock.Advance(CHostCache::kEntryRestMs);
    tryNext();
    EXPECT_FALSE(cache.NoCacheHostAnswers()) << "one entry tried since the answer";
    tryNext();
    EXPECT_EQ(cache.PickRecent(), nullptr);
    EXPECT_TRUE(cache.NoCacheHostAnswers());

    // A changed list is all untried.
    settings.SetString("ZOLP_CacheHosts", "198.18.0.9:7940:7950");
    // The new list holds an address that was just tried without an answer. Its old result must not
    // carry over.
    cache.ReloadBootstrapList();
    EXPECT_FALSE(cache.NoCacheHostAnswers());
}

TEST_F(HostCacheQueryTest, ALinkBusyWithACacheHostHoldsTheQueryBack) {
    Bootstrap("198.18.0.9:7940:7950");
    owner.linkBusy = true;
    cache.QueryStep();
    EXPECT_EQ(cache.RecentCount(), 0u);
    owner.linkBusy = false;
    // The clock has not moved since the step that was held back, so success here shows that a
    // held-back step does not use up the entry or start its rest.
    cache.QueryStep();
    EXPECT_EQ(cache.RecentCount(), 1u);
}

TEST_F(HostCacheQueryTest, ThroughANameResolvingProxyTheRecordCarriesTheEntryIndex) {
    Proxy(3, "127.0.0.1:9");
    // Two entries: the first query takes the one at index 1, and 1.0.0.0 is the number 1 in
    // memory, so an index kept in the address would meet the peer's record below.
    Bootstrap("ch1.test:7940:7950 ch1.test:7941:7951");
    cache.QueryStep();
    Settle();
    EXPECT_EQ(silent.Drain(), 0) << "nothing is looked up here";
    // The proxy will resolve the name when the connection is made, so the record is entered
    // without a lookup and the query is over within the step.
    EXPECT_FALSE(cache.QueryInProgress());
    Host* h = cache.PickRecent();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->NamedCacheHost());
    ASSERT_EQ(h->bootstrapIndex, 1);
    EXPECT_EQ(h->ip, 0u) << "no address";
    std::string entry = cache.GetBootstrapEntry(1);
    // The two entries differ only in their ports, so matching them proves that the index points at
    // the entry the record came from, whichever order the shuffle gave.
    EXPECT_EQ(entry, "ch1.test:" + std::to_string(h->udpPort) + ":" + std::to_string(h->tcpPort));
    EXPECT_EQ(cache.CacheHostIp(), 0u);
    EXPECT_EQ(cache.CacheHostUdpPort(), h->udpPort);
    // The pick took the host off the list. It goes back so that the export below has a candidate,
    // and 0 bytes then means it was passed over for having no address.
    cache.AddToRecent(h);
    uint8_t out[24];
    EXPECT_EQ(cache.ExportRecords(out, sizeof out, 0), 0u) << "nothing to hand on";

    // No address a peer reports reaches the named record.
    uint16_t udp = h->udpPort;
    for (const char* ip : {"0.0.0.0", "1.0.0.0", "0.0.0.1"}) {
        Host* peer = cache.EnterRecord(Record(Ip(ip), 4, 4, 1234, 5678));
        // Refusing the address is fine too. What matters is that a host made for it is not the
        // named one and is not marked as a cache host.
        if (peer) {
            EXPECT_NE(peer, h) << ip;
            EXPECT_FALSE(peer->cacheHost) << ip;
        }
    }
    // At least this address must have been accepted, or the checks in the loop could pass without
    // testing anything.
    EXPECT_NE(cache.Find(Ip("1.0.0.0"), true), nullptr);
    EXPECT_TRUE(h->NamedCacheHost());
    EXPECT_EQ(h->bootstrapIndex, 1);
    EXPECT_EQ(h->udpPort, udp);
}

TEST(CacheHostEntries, EachWordIsCheckedForItsThreeFields) {
    // Runs of separators give no empty words, and line ends count as separators. The split does
    // not check the fields: "c" comes through and is left to CheckCacheHostEntry.
    EXPECT_EQ(SplitCacheHostEntries(" a:1:2\t\tb:3:4\r\n\nc \n"),
              (std::vector<std::string_view>{"a:1:2", "b:3:4", "c"}));
    EXPECT_TRUE(SplitCacheHostEntries(" \t\r\n").empty());
    using F = CacheHostEntryFault;
    // Some entries have two faults and so fix the order of the checks: ":7940" and "::1:2" both
    // have an empty host but are reported for their number of fields. The length limit covers the
    // whole entry: 1020 + 4 = 1024 characters pass, 1021 + 4 = 1025 do not. A port is plain digits
    // from 1 to 65535, so "+1" and 65536 both fail.
    const std::pair<std::string, F> cases[] = {
        {"cache.test:7940:7950", F::None},
        {"198.18.0.9:65535:1", F::None},
        {std::string(1020, 'h') + ":1:2", F::None},
        {std::string(1021, 'h') + ":1:2", F::TooLong},
        {"cache.test", F::MissingField},
        {"cache.test:7940", F::MissingField},
        {":7940", F::MissingField},
        {"a:b:1:2", F::ExtraField},
        {"::1:2", F::ExtraField},
        {":1:2", F::EmptyHost},
        {"h::2", F::BadUdpPort},
        {"h:0:2", F::BadUdpPort},
        {"h:65536:2", F::BadUdpPort},
        {"h:+1:2", F::BadUdpPort},
        {"h:1:", F::BadTcpPort},
        {"h:1:x", F::BadTcpPort},
        {"h:1:99999", F::BadTcpPort},
    };
    for (const auto& [entry, fault] : cases)
        EXPECT_EQ(CheckCacheHostEntry(entry), fault) << entry.substr(0, 40);
}

TEST_F(HostCacheQueryTest, ANewListIsReadWithoutForgettingTheKnownNodes) {
    Bootstrap("");
    cache.EnterRecord(Record(NthAddress(1)));
    cache.EnterRecord(Record(NthAddress(2)));
    settings.SetString("ZOLP_CacheHosts", "quiet.test:1:2");
    // Both nodes must stay on the recent list: a reload replaces the entries, not what the cache
    // has learnt from peers.
    cache.ReloadBootstrapList();
    EXPECT_EQ(Entries(), std::set<std::string>{"quiet.test:1:2"});
    EXPECT_EQ(cache.RecentCount(), 2u);
    cache.QueryStep();
    EXPECT_TRUE(cache.QueryInProgress());
    Settle();
    EXPECT_EQ(silent.Drain(), 1);

    // The running query of the old list ends; the next step asks the new list's entry at once.
    settings.SetString("ZOLP_CacheHosts", "198.18.0.9:7940:7950");
    cache.ReloadBootstrapList();
    EXPECT_FALSE(cache.QueryInProgress());
    EXPECT_EQ(cache.RecentCount(), 2u);
    // No time has passed since the old query began, so neither that query nor a rest may hold the
    // new entry back.
    cache.QueryStep();
    EXPECT_EQ(cache.CacheHostIp(), Ip("198.18.0.9"));
    // The two known nodes plus the numeric cache host.
    EXPECT_EQ(cache.RecentCount(), 3u);
}

TEST_F(HostCacheQueryTest, ACacheHostKnownByAnOldEntrysNameIsForgottenWithTheList) {
    Proxy(3, "127.0.0.1:9");
    Bootstrap("ch1.test:7940:7950 ch2.test:7941:7951");
    cache.QueryStep();
    Host* named = cache.PickRecent();
    ASSERT_NE(named, nullptr);
    ASSERT_TRUE(named->NamedCacheHost());
    // The pick took the host off, so it is listed again to show that the reload itself removes it.
    cache.AddToRecent(named);
    settings.SetString("ZOLP_CacheHosts", "other.test:1:2");
    cache.ReloadBootstrapList();
    EXPECT_EQ(cache.RecentCount(), 0u);
    // This reads through the pointer from before the reload, so the host has to be unmarked and
    // unlisted there, not freed.
    EXPECT_FALSE(named->NamedCacheHost()) << "index 1 would name no entry of the new list";
}

// A cache host the query found, with the report chance raised to about one in 1801 a second.
class CacheHostReportTest : public HostCacheQueryTest {
  protected:
    void SetUp() override {
        owner.primary = true;
        Bootstrap("198.18.0.9:7940:7950");
        cache.QueryStep();
        ASSERT_EQ(cache.CacheHostIp(), Ip("198.18.0.9"));
        // A modulus must be above 1800. A refused value leaves the default in place, and 1801 is
        // the smallest one taken, which makes the wait for a report as short as it can be.
        cache.SetReportModulus(1800);
        EXPECT_EQ(cache.ReportModulus(), CHostCache::kDefaultReportModulus) << "1800 is too low";
        cache.SetReportModulus(1801);
    }
    // Ticks until the report goes out; its token.
    std::vector<uint8_t> AwaitReport() {
        // After the first 15 minutes each tick has about one chance in 1801. The 100000 ticks are
        // some 55 times that, so running out of them by bad luck is next to impossible.
        for (int s = 0; s < 100000 && owner.datagrams.empty(); ++s) {
            clock.Advance(1000);
            cache.Tick();
            // Ticks s = 0 to 898 cover the first 899 seconds and must stay silent. The 900th
            // second is the first that may send.
            if (s < 899) {
                EXPECT_TRUE(owner.datagrams.empty()) << "15 minutes first";
            }
        }
        // An empty token tells the caller that no report came. The tests assert the token's size
        // before they build an answer from it.
        if (owner.datagrams.size() != 1) return {};
        const auto& q = owner.datagrams[0];
        EXPECT_EQ(q.ip, Ip("198.18.0.9"));
        EXPECT_EQ(q.port, 7940);
        EXPECT_EQ(q.priority, 0);
        EXPECT_EQ(q.bytes.size(), 7u);
        EXPECT_EQ(q.bytes[0], 'Q');
        EXPECT_EQ(cache.PendingReport(), 'Q');
        // The token is everything after the leading 'Q', which is 6 of the 7 bytes.
        return std::vector<uint8_t>(q.bytes.begin() + 1, q.bytes.end());
    }
    // Builds an answer as the cache host would: the kind, our token echoed, a fresh token of its
    // own, then the value with its low byte first. That is 1 + 6 + 6 + 4 = 17 bytes, and 5000
    // (0x1388) ends it as 88 13 00 00.
    static std::vector<uint8_t> Answer(char kind, const std::vector<uint8_t>& ours,
                                       uint32_t value) {
        std::vector<uint8_t> a(1 + ours.size());
        a[0] = static_cast<uint8_t>(kind);
        std::copy(ours.begin(), ours.end(), a.begin() + 1);
        uint8_t theirs[kDatagramTokenSize];
        MakeDatagramToken(theirs);
        a.insert(a.end(), theirs, theirs + sizeof theirs);
        for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return a;
    }
    // An ip of 0 stands for the cache host's own address. The result says whether the cache took
    // the datagram as its own, not whether it accepted it: a spoilt answer from the right address
    // and port still gives true.
    bool Offer(const std::vector<uint8_t>& d, uint32_t ip = 0, uint16_t port = 7940) {
        return cache.OnDatagram(ip ? ip : Ip("198.18.0.9"), port, d.data(), d.size());
    }
};

TEST_F(CacheHostReportTest, AnSAnswerIsAnsweredWithOurRecords) {
    std::vector<uint8_t> token = AwaitReport();
    ASSERT_EQ(token.size(), kDatagramTokenSize);
    for (int i = 0; i < 3; ++i) cache.EnterRecord(Record(NthAddress(i)));
    std::vector<uint8_t> s = Answer('S', token, 5000);

    // The spoilt answers come before the good one on purpose: each must leave the report pending,
    // or the good answer further down would find nothing to finish.
    EXPECT_FALSE(Offer(s, Ip("198.18.0.10"))) << "another address: for the links";
    EXPECT_FALSE(Offer(s, 0, 7941)) << "another port";
    std::vector<uint8_t> cut(s.begin(), s.end() - 1);
    EXPECT_TRUE(Offer(cut)) << "the wrong length is taken and dropped";
    std::vector<uint8_t> badOurs = s;
    // Byte 1 is the first byte of our echoed token.
    badOurs[1] ^= 1;
    EXPECT_TRUE(Offer(badOurs));
    std::vector<uint8_t> badTheirs = s;
    // Byte 7 is the first byte of the sender's token, which must pass a check of its own even
    // though this node did not make it.
    badTheirs[7] ^= 1;
    EXPECT_TRUE(Offer(badTheirs));
    EXPECT_EQ(cache.PendingReport(), 'Q');
    EXPECT_EQ(owner.datagrams.size(), 1u);

    EXPECT_TRUE(Offer(s));
    EXPECT_EQ(cache.PendingReport(), 0);
    EXPECT_EQ(cache.ReportModulus(), 5000u);
    ASSERT_EQ(owner.datagrams.size(), 2u);
    const std::vector<uint8_t>& t = owner.datagrams[1].bytes;
    // One kind byte and two tokens, then three records: 13 + 36 = 49 bytes. The cache host is not
    // among them, because with both capacities 0 it aged off the recent list during the wait for
    // the report.
    ASSERT_EQ(t.size(), 13u + 3 * 12);
    EXPECT_EQ(t[0], 'T');
    // Both tokens go back in the order in which the S answer carried them.
    EXPECT_TRUE(std::equal(t.begin() + 1, t.begin() + 13, s.begin() + 1));
    // Records are written from the front of the recent list, so the last one entered comes first.
    EXPECT_EQ(DecodeHostRecord(t.data() + 13).ip, NthAddress(2));

    EXPECT_TRUE(Offer(s)) << "no report pending: taken, nothing sent";
    EXPECT_EQ(owner.datagrams.size(), 2u);
}

TEST_F(CacheHostReportTest, AnRAnswerSetsTheModulusAboveItsFloorAndEndsTheReport) {
    std::vector<uint8_t> token = AwaitReport();
    ASSERT_EQ(token.size(), kDatagramTokenSize);
    // A value below the floor spoils only itself: the answer still ends the report, and the
    // modulus stays at 1801.
    EXPECT_TRUE(Offer(Answer('R', token, 1000)));
    EXPECT_EQ(cache.PendingReport(), 0);
    EXPECT_EQ(cache.ReportModulus(), 1801u) << "1000 is below the floor";
    // Unlike an S, an R asks for no records, so nothing is sent back.
    EXPECT_EQ(owner.datagrams.size(), 1u);
    std::vector<uint8_t> other{'Z', 1, 2, 3};
    EXPECT_FALSE(Offer(other)) << "not a report answer";
}

// Only the cache host's report answer with this node's token is its word.
TEST_F(CacheHostReportTest, OnlyAnAnswerCarryingOurTokenCountsAsTheCacheHosts) {
    // The found cache host taken and not heard: the next step ends its try, and the reports to
    // it go on.
    ASSERT_NE(cache.PickRecent(), nullptr);
    // The pick emptied the list, so this step ends the only entry's try unanswered and sets the
    // state that the real answer must clear.
    cache.QueryStep();
    ASSERT_TRUE(cache.NoCacheHostAnswers());
    std::vector<uint8_t> token = AwaitReport();
    ASSERT_EQ(token.size(), kDatagramTokenSize);
    std::vector<uint8_t> r = Answer('R', token, 5000);
    std::vector<uint8_t> forged = r;
    forged[1] ^= 1;
    // The forged answer is taken, since it comes from the right address and port, but with a wrong
    // token it must not count as word from the cache host.
    EXPECT_TRUE(Offer(forged));
    EXPECT_FALSE(Offer(r, Ip("198.18.0.10")));
    EXPECT_TRUE(cache.NoCacheHostAnswers());
    EXPECT_TRUE(Offer(r));
    EXPECT_FALSE(cache.NoCacheHostAnswers());
}

}  // namespace
