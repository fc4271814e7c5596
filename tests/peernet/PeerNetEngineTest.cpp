/*
 * Drives a primary engine, and now and then a secondary or a stopped one, without a network:
 * datagrams are handed straight to OnDatagram, the replies are read back from engine.sent, and
 * time moves only when the test advances the clock and calls Tick. Settings live in the fixture
 * and the engine reads them on LoadSettings, so a test writes them first, loads, then starts. From
 * there the cases follow the choice of mode, the name and address rules, the probe exchange with
 * its limits on age and number, the status texts, and who ends up owning an accepted socket.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chat/ChannelManager.h"
#include "peernet/EngineFixture.h"
#include "peernet/HostCacheFixture.h"
#include "peernet/PeerNetEngine.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "support/ChildProcess.h"
#include "support/NetFixture.h"

namespace {

using testsupport::Ip;

using enginetest::SentDatagram;
using enginetest::TestEngine;

// Adds the prober's side of the datagram exchange to the shared fixture. A test plays the remote
// host by building an 'A', reading the engine's 'B' and turning it into the 'C' that completes the
// exchange.
class PeerNetEngineTest : public enginetest::EngineTest {
  protected:
    // Lays out the 11 bytes of an 'A': the kind, a six-byte token at 1 to 6, linkCap, secCap, then
    // the TCP port with its low byte first. Port 7000 (0x1b58) thus ends the datagram as 58 1b.
    static std::vector<uint8_t> Probe(uint16_t tcpPort, uint8_t linkCap = 3, uint8_t secCap = 2) {
        std::vector<uint8_t> p(11);
        p[0] = 'A';
        MakeDatagramToken(p.data() + 1);
        p[7] = linkCap;
        p[8] = secCap;
        p[9] = static_cast<uint8_t>(tcpPort);
        p[10] = static_cast<uint8_t>(tcpPort >> 8);
        return p;
    }

    // Sends the probe and returns the 'C' that confirms the engine's 'B'.
    std::vector<uint8_t> ProbeAndConfirmation(uint32_t ip, uint16_t port) {
        // The 'B' already holds both tokens, the prober's and the engine's, so changing its first
        // byte is enough to make a valid 'C'. The sent list is emptied before and after, which
        // lets a caller count only the replies to what it sends next. With no reply the result is
        // empty; an ASSERT can't be used here, since the function returns a value.
        std::vector<uint8_t> probe = Probe(7000);
        engine.sent.clear();
        EXPECT_TRUE(engine.OnDatagram(ip, port, probe.data(), probe.size()));
        EXPECT_EQ(engine.sent.size(), 1u);
        if (engine.sent.empty()) return {};
        std::vector<uint8_t> c = engine.sent.back().bytes;
        c[0] = 'C';
        engine.sent.clear();
        return c;
    }
};

// Walks the rules one at a time: each refused case breaks a single condition, and its neighbour on
// the other side of the limit shows where that limit lies.
TEST_F(PeerNetEngineTest, ModeChoiceFollowsClockSettingAndPrerequisites) {
    struct Case {
        const char* name;
        uint32_t mhz;
        std::optional<int> secondarySetting;
        int overrideCpu;
        int proxy;
        int connectionType;
        uint16_t tcp, udp;
        bool primary;
    };
    // The clock has two limits. With no mode stored, 600 MHz is where primary becomes the default;
    // with 0 stored, 255 MHz is enough, and the override lifts even that. The proxy, connection
    // type and port rows use 600 MHz and a stored 0, so the clock can't be what refuses them.
    const Case cases[] = {
        {"599 MHz defaults to secondary", 599, {}, 0, 0, 8, 6699, 6257, false},
        {"600 MHz defaults to primary", 600, {}, 0, 0, 8, 6699, 6257, true},
        {"the setting asks for secondary", 600, 1, 0, 0, 8, 6699, 6257, false},
        {"254 MHz cannot be primary", 254, 0, 0, 0, 8, 6699, 6257, false},
        {"255 MHz may be primary when asked", 255, 0, 0, 0, 8, 6699, 6257, true},
        {"the override lifts the clock rule", 200, 0, 1, 0, 8, 6699, 6257, true},
        {"a proxy keeps it secondary", 600, 0, 0, 1, 8, 6699, 6257, false},
        {"connection type 6 is too slow", 600, 0, 0, 0, 6, 6699, 6257, false},
        {"connection type 7 is enough", 600, 0, 0, 0, 7, 6699, 6257, true},
        {"no TCP port", 600, 0, 0, 0, 8, 0, 6257, false},
        {"no UDP port", 600, 0, 0, 0, 8, 6699, 0, false},
    };
    // The engine is new in each round but the settings are shared, so each round has to write all
    // the values it depends on. The stored mode is removed first, or a row without one would
    // inherit the value of the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        f.settings.SetString("ZOLProtocol_ScreenName", "walter123");
        e.mhz = c.mhz;
        e.tcp = c.tcp;
        e.udp = c.udp;
        f.settings.Remove("ZOLProtocol_SecondaryMode");
        if (c.secondarySetting) f.settings.SetInt("ZOLProtocol_SecondaryMode", *c.secondarySetting);
        f.settings.SetInt("ZOLP_OverrideCPURule", c.overrideCpu);
        f.settings.SetInt("Proxy_Type", c.proxy);
        f.settings.SetInt("LocalConnectionType", c.connectionType);
        e.LoadSettings();
        EXPECT_EQ(e.IsPrimary(), c.primary);
        EXPECT_FALSE(e.IsRunning());
        // Loading stores nothing (unless the name needs mending): a fallback to secondary keeps the
        // user's choice.
        EXPECT_EQ(f.settings.GetInt("ZOLProtocol_SecondaryMode", -1),
                  c.secondarySetting.value_or(-1));
    }
}

// The result is a bit mask, compared as a whole: a missing reason fails the test, and so does an
// extra one. The first check also shows that the fixture's other defaults meet the conditions,
// since only the slow clock is reported.
TEST_F(PeerNetEngineTest, UnmetPrerequisitesNameEachReason) {
    engine.mhz = 200;
    EXPECT_EQ(engine.UnmetPrimaryPrerequisites(), IPeerNetControl::kSlowCpu);
    f.settings.SetInt("LocalConnectionType", 3);
    f.settings.SetInt("Proxy_Type", 2);
    engine.tcp = 0;
    engine.udp = 0;
    EXPECT_EQ(engine.UnmetPrimaryPrerequisites(),
              uint32_t{IPeerNetControl::kSlowCpu | IPeerNetControl::kSlowConnection |
                       IPeerNetControl::kProxy | IPeerNetControl::kNoTcpPort |
                       IPeerNetControl::kNoUdpPort});
    // Refused: the mode stays secondary, stopped.
    engine.SetSecondaryMode();
    // The five reasons set above still hold, so the request has no effect. Secondary mode is
    // chosen first to make the refusal visible whatever the mode was before.
    engine.SetPrimaryMode();
    EXPECT_FALSE(engine.IsPrimary());
}

// A mode change on a running engine must leave it running and store the choice, 1 for secondary
// and 0 for primary. Unlike the fallback while loading, this is the user's decision, so it is
// written to the settings.
TEST_F(PeerNetEngineTest, ModeChangeWhileRunningStartsAgainInTheNewMode) {
    StartPrimary();
    const uint16_t suffix = engine.UserIdSuffix();
    engine.SetSecondaryMode();
    EXPECT_FALSE(engine.IsPrimary());
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(f.settings.GetInt("ZOLProtocol_SecondaryMode", -1), 1);
    engine.SetPrimaryMode();
    EXPECT_TRUE(engine.IsPrimary());
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_EQ(f.settings.GetInt("ZOLProtocol_SecondaryMode", -1), 0);
    // Every reset draws a new suffix in 10000..64999.
    EXPECT_GE(engine.UserIdSuffix(), 10000);
    // Only the range is checked, not a difference from the suffix before, because a new draw may
    // give the same number again.
    EXPECT_LE(engine.UserIdSuffix(), 64999);
    (void)suffix;
    engine.Stop();
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.GetConnectionState(), 0);
}

// The limits are inclusive upper bounds: 7168 still gets the row of 0, while 7169 gets the next.
// Neighbouring rows may differ in a single field, as 18432 and 18433 do in linkTarget alone, 8
// against 9, so each field is compared for itself.
TEST(PrimaryTiers, BoundariesPickTheirRows) {
    struct Case {
        uint32_t limit;
        PrimaryTier tier;
    };
    const Case cases[] = {
        {0, {2800, 12, 9, 5, 6, 8}},        {7168, {2800, 12, 9, 5, 6, 8}},
        {7169, {2800, 14, 10, 7, 8, 9}},    {10240, {3300, 16, 12, 7, 9, 11}},
        {13313, {4896, 19, 15, 8, 11, 14}}, {18432, {5000, 19, 15, 8, 12, 16}},
        {18433, {5000, 19, 15, 9, 12, 16}}, {1000000, {5000, 19, 15, 9, 12, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        PrimaryTier t = PrimaryTierFor(c.limit);
        EXPECT_EQ(t.byteRate, c.tier.byteRate);
        EXPECT_EQ(t.secondariesLimit, c.tier.secondariesLimit);
        EXPECT_EQ(t.secondaryCapacity, c.tier.secondaryCapacity);
        EXPECT_EQ(t.linkTarget, c.tier.linkTarget);
        EXPECT_EQ(t.linkCapacity, c.tier.linkCapacity);
        EXPECT_EQ(t.linkAcceptLimit, c.tier.linkAcceptLimit);
    }
}

TEST_F(PeerNetEngineTest, BandwidthFeedsTheThrottleAndIsSaved) {
    // Before the first limit the construction values hold.
    EXPECT_EQ(engine.Context().SecondaryRate(), 2048u);
    // One above the last bound, 18433 picks the top row, hence the rate of 5000 and the link
    // target of 9. What is stored is the limit as given, not the rate derived from it, so the tier
    // can be worked out again from the setting.
    engine.SetPrimaryBandwidth(18433);
    EXPECT_EQ(engine.PrimaryBandwidthLimit(), 18433u);
    EXPECT_EQ(engine.Context().SecondaryRate(), 5000u);
    EXPECT_EQ(engine.Tier().linkTarget, 9);
    EXPECT_EQ(f.settings.GetInt("ZOLProtocol_PrimaryBWLimit", 0), 18433);
}

// The search engine's pause per pass follows the duty cycle from the loading of the settings
// on, and a change takes effect at the next tick.
TEST_F(PeerNetEngineTest, TheSearchEngineTakesItsSettingsAtStartAndWhenTheyChange) {
    // Set before the start, so that the first pause can only come from the stored value and not
    // from a later change.
    f.settings.Set(CPeerSearchEngine::kDutyCycle, 40);
    StartPrimary();
    EXPECT_EQ(engine.SearchEngine().SleepPerPassMs(), 300);
    const struct {
        int duty;
        int sleepMs;
    } changes[] = {{90, 50}, {80, 100}, {10, 300}, {95, 50}};
    // The pauses fit 5 ms for each percent the duty cycle leaves free: 90 gives 50 and 80 gives
    // 100. At the ends they stop moving: 10 gives the same 300 as 40 did, and 95 the same 50 as
    // 90. The Tick is needed, as it is what carries a changed setting to the search engine.
    for (const auto& c : changes) {
        f.settings.Set(CPeerSearchEngine::kDutyCycle, c.duty);
        engine.Tick();
        EXPECT_EQ(engine.SearchEngine().SleepPerPassMs(), c.sleepMs) << c.duty;
    }
}

// True when the last n characters are all decimal digits. The length is checked first because
// s.size() - n is unsigned and would wrap for a shorter string.
bool EndsInDigits(const std::string& s, size_t n) {
    if (s.size() < n) return false;
    for (size_t i = s.size() - n; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The digits are drawn anew on each call, so the ranges are checked over 200 rounds. The return
// value tells whether the name was changed, which is how a caller knows that it has to be saved.
TEST(ScreenName, SanitizeCutsAndAppendsDigits) {
    for (int round = 0; round < 200; ++round) {
        std::string two = "ab";
        EXPECT_TRUE(SanitizeScreenName(two));
        // Two characters and three digits make five, the shortest length accepted.
        ASSERT_EQ(two.size(), 5u);
        int n = std::stoi(two.substr(2));
        EXPECT_GE(n, 105);
        EXPECT_LE(n, 954);

        // Three digits would leave a single character one short of five, so it gets four.
        std::string one = "x";
        SanitizeScreenName(one);
        ASSERT_EQ(one.size(), 5u) << one;
        n = std::stoi(one.substr(1));
        EXPECT_GE(n, 1050);
        EXPECT_LE(n, 9549);

        std::string empty;
        SanitizeScreenName(empty);
        EXPECT_EQ(empty.size(), 7u);  // four digits, then not five long: three more
    }
    // Long enough and ending in three digits, this name is left alone; the false result matters as
    // much as the unchanged text.
    std::string kept = "abcde123";
    EXPECT_FALSE(SanitizeScreenName(kept));
    EXPECT_EQ(kept, "abcde123");
    // Digits at the end don't excuse a short name: three more are added to the three characters,
    // giving six.
    std::string fourDigitsShort = "a12";  // ends in digits but shorter than 5
    EXPECT_TRUE(SanitizeScreenName(fourDigitsShort));
    EXPECT_EQ(fourDigitsShort.size(), 6u);

    // The cut to 40 characters comes before the digits are added, so a mended name can be 43 long.
    std::string longName(45, 'n');
    EXPECT_TRUE(SanitizeScreenName(longName));
    EXPECT_EQ(longName.size(), 43u);
    EXPECT_EQ(longName.substr(0, 40), std::string(40, 'n'));
    EXPECT_TRUE(EndsInDigits(longName, 3));
}

// Both ways in, the stored setting and the dialog, lead to a sanitized name that is written back.
// Without the write, a name mended with drawn digits would differ after the next load.
TEST_F(PeerNetEngineTest, ScreenNameFromTheSettingsAndTheDialog) {
    f.settings.SetString("ZOLProtocol_ScreenName", "bo");
    engine.LoadSettings();
    EXPECT_EQ(engine.GetScreenName().size(), 5u);
    // The sanitized name was saved at once.
    EXPECT_EQ(std::string(f.settings.GetString("ZOLProtocol_ScreenName", "")),
              engine.GetScreenName());
    // An empty string given to the sanitizer would come out seven characters long. Five here shows
    // that the empty name is not simply passed through it.
    engine.SetScreenName("");
    EXPECT_EQ(engine.GetScreenName().size(), 5u);
    engine.SetScreenName("walter123");
    EXPECT_EQ(engine.GetScreenName(), "walter123");
    EXPECT_EQ(engine.FormatUserId(), "walter123_" + std::to_string(engine.UserIdSuffix()));
    EXPECT_EQ(std::string(f.settings.GetString("ZOLProtocol_ScreenName", "")), "walter123");
}

// A report with false as its second argument only counts towards a change, and it takes four equal
// ones in a row; with true a single report is enough. One peer with a wrong view therefore can't
// move the address by an ordinary report.
TEST_F(PeerNetEngineTest, OwnIpNeedsFourEqualReportsInARow) {
    StartPrimary();
    const uint32_t before = engine.GetOwnIp();
    const uint32_t a = Ip("203.0.113.7"), b = Ip("198.51.100.9");
    for (int i = 0; i < 3; ++i) engine.Context().LearnOwnIp(a, false);
    EXPECT_EQ(engine.GetOwnIp(), before);
    // Were the count not restarted, the three reports of a before this one and the three after it
    // would make six, and the address would already have changed at the next check.
    engine.Context().LearnOwnIp(b, false);  // restarts the count
    for (int i = 0; i < 3; ++i) engine.Context().LearnOwnIp(a, false);
    EXPECT_EQ(engine.GetOwnIp(), before);
    engine.Context().LearnOwnIp(a, false);
    EXPECT_EQ(engine.GetOwnIp(), a);

    // Unspecified, broadcast, private, link-local and loopback addresses can't be the own address
    // on the internet. They are refused even with true, the form that otherwise takes effect at
    // once.
    for (const char* never : {"0.1.2.3", "255.255.255.255", "10.1.1.1", "172.16.0.1",
                              "172.31.255.1", "169.254.3.3", "192.168.1.1", "127.0.0.9"}) {
        SCOPED_TRACE(never);
        engine.Context().LearnOwnIp(Ip(never), true);
        EXPECT_EQ(engine.GetOwnIp(), a);
    }
    engine.Context().LearnOwnIp(Ip("172.32.0.1"), true);  // just outside the private block
    EXPECT_EQ(engine.GetOwnIp(), Ip("172.32.0.1"));
}

TEST(UserAddress, FormatAndParse) {
    const uint32_t ip = Ip("1.2.3.4");
    EXPECT_EQ(FormatUserAddress(ip, 0x1a2b), "Tulgo 040302011a2b");
    uint32_t back = 0;
    uint16_t port = 0;
    ParseUserAddress("Tulgo 040302011a2b", back, port);
    EXPECT_EQ(back, ip);
    EXPECT_EQ(port, 0x1a2b);
    // One digit too few, one too many, and a letter that is no hex digit. Both outputs start at 1
    // so that the zeros prove they were written and not just left as they were.
    for (const char* bad : {"Tulgo 040302011a2", "Tulgo 040302011a2bb", "Tulgo 0403020z1a2b"}) {
        SCOPED_TRACE(bad);
        back = 1;
        port = 1;
        ParseUserAddress(bad, back, port);
        EXPECT_EQ(back, 0u);
        EXPECT_EQ(port, 0u);
    }
}

// Follows a full exchange: the 'A' brings a 'B' with a token of the engine's own, and only a 'C'
// that returns this token from the same address and port brings the 'E' with the host records. A
// sender that doesn't receive at its claimed address can't complete it.
TEST_F(PeerNetEngineTest, ProbeIsAnsweredWithBThenE) {
    StartPrimary();
    const uint32_t prober = Ip("127.0.1.2");
    std::vector<uint8_t> probe = Probe(7000);
    ASSERT_TRUE(engine.OnDatagram(prober, 5001, probe.data(), probe.size()));
    ASSERT_EQ(engine.sent.size(), 1u);
    const SentDatagram b = engine.sent[0];
    EXPECT_EQ(b.priority, 0);
    EXPECT_EQ(b.ip, prober);
    EXPECT_EQ(b.port, 5001);
    // The 13 bytes are the kind, the prober's token at 1 to 6 and the engine's at 7 to 12. The
    // first lets the prober match the reply to its probe, the second is what the 'C' must bring
    // back.
    ASSERT_EQ(b.bytes.size(), 13u);
    EXPECT_EQ(b.bytes[0], 'B');
    EXPECT_EQ(0, std::memcmp(b.bytes.data() + 1, probe.data() + 1, 6));
    EXPECT_TRUE(CheckDatagramToken(b.bytes.data() + 7));

    std::vector<uint8_t> c = b.bytes;
    c[0] = 'C';
    engine.sent.clear();
    ASSERT_TRUE(engine.OnDatagram(prober, 5001, c.data(), c.size()));
    ASSERT_EQ(engine.sent.size(), 1u);
    const std::vector<uint8_t>& e = engine.sent[0].bytes;
    // The fixed part is 24 bytes: the kind, both tokens (12), the engine's TCP port (2), the
    // prober's address as the engine sees it (4), a four-byte number and a one-byte count of
    // links. Whole host records follow, ten at most, so the rest must divide by the record size.
    ASSERT_GE(e.size(), 24u);
    EXPECT_EQ((e.size() - 24) % kHostRecordSize, 0u);
    EXPECT_LE(e.size(), 24u + 10 * kHostRecordSize);
    EXPECT_EQ(e[0], 'E');
    EXPECT_EQ(0, std::memcmp(e.data() + 1, b.bytes.data() + 1, 12));
    EXPECT_EQ(e[13] | e[14] << 8, engine.tcp);
    uint32_t seen = 0;
    std::memcpy(&seen, e.data() + 15, 4);
    EXPECT_EQ(seen, prober);
    EXPECT_EQ(e[19] | e[20] << 8 | e[21] << 16 | e[22] << 24, 72000);
    EXPECT_EQ(e[23], 0);  // no link objects yet
    EXPECT_EQ(engine.Probes().PendingCount(), 0u);

    // The probe was used up: the same 'C' again gets nothing.
    engine.sent.clear();
    EXPECT_TRUE(engine.OnDatagram(prober, 5001, c.data(), c.size()));
    EXPECT_TRUE(engine.sent.empty());
}

// Two sorts of refusal are kept apart. A datagram of a known kind and length is taken, returns
// true and is counted as dropped by the engine; one of another kind or length returns false and
// stays out of the engine's count.
TEST_F(PeerNetEngineTest, BadProbesAndConfirmationsGetNothing) {
    StartPrimary();
    const uint32_t prober = Ip("127.0.1.2");
    const uint64_t droppedBefore = engine.DroppedDatagrams();

    std::vector<uint8_t> badToken = Probe(7000);
    badToken[3] ^= 0x5A;
    // The changed bytes might by chance still form a token that passes the check. The engine would
    // then rightly answer, so this part runs only when the token is really bad.
    if (!CheckDatagramToken(badToken.data() + 1)) {
        EXPECT_TRUE(engine.OnDatagram(prober, 5001, badToken.data(), badToken.size()));
        EXPECT_TRUE(engine.sent.empty());
        EXPECT_EQ(engine.Probes().PendingCount(), 0u);
    }

    std::vector<uint8_t> c = ProbeAndConfirmation(prober, 5001);
    EXPECT_TRUE(engine.OnDatagram(prober, 5002, c.data(), c.size()));           // another port
    EXPECT_TRUE(engine.OnDatagram(Ip("127.0.1.3"), 5001, c.data(), c.size()));  // another host
    // Byte 12 is the last of the engine's own token, so address, port and the prober's token are
    // all right here and only the returned secret is wrong.
    c[12] ^= 1;
    EXPECT_TRUE(engine.OnDatagram(prober, 5001, c.data(), c.size()));  // another token
    EXPECT_TRUE(engine.sent.empty());
    EXPECT_GT(engine.DroppedDatagrams(), droppedBefore);

    // Neither the wrong lengths nor other kinds are a probe. Not taken, they are left to the
    // socket's count: the engine counting them as well would count each twice.
    const uint64_t takenAndRefused = engine.DroppedDatagrams();
    std::vector<uint8_t> shortProbe = Probe(7000);
    shortProbe.pop_back();
    EXPECT_FALSE(engine.OnDatagram(prober, 5001, shortProbe.data(), shortProbe.size()));
    const uint8_t other[] = {'Z', 1, 2, 3};
    EXPECT_FALSE(engine.OnDatagram(prober, 5001, other, sizeof other));
    EXPECT_TRUE(engine.sent.empty());
    EXPECT_EQ(engine.DroppedDatagrams(), takenAndRefused);
}

// Two probes are left open at the same moment, one to confirm at the last valid age and one a
// millisecond later. Different ports keep them apart as pending entries.
TEST_F(PeerNetEngineTest, ConfirmationAfterThirtySecondsGetsNothing) {
    StartPrimary();
    const uint32_t prober = Ip("127.0.1.2");
    std::vector<uint8_t> inTime = ProbeAndConfirmation(prober, 5001);
    std::vector<uint8_t> late = ProbeAndConfirmation(prober, 5002);
    clock.Advance(30000);
    engine.Tick();  // kept while younger than 30001 ms
    EXPECT_EQ(engine.Probes().PendingCount(), 2u);
    EXPECT_TRUE(engine.OnDatagram(prober, 5001, inTime.data(), inTime.size()));
    EXPECT_EQ(engine.sent.size(), 1u);
    engine.sent.clear();
    clock.Advance(1);
    // At 30001 ms the entry is refused although no Tick has run since the clock moved, so the age
    // limit holds between ticks as well.
    EXPECT_TRUE(engine.OnDatagram(prober, 5002, late.data(), late.size()));
    EXPECT_TRUE(engine.sent.empty());
    engine.Tick();
    EXPECT_EQ(engine.Probes().PendingCount(), 0u);
}

TEST_F(PeerNetEngineTest, PendingProbesKeepTheNewest4091) {
    StartPrimary();
    const uint32_t prober = Ip("127.0.1.2");
    std::vector<uint8_t> oldest = ProbeAndConfirmation(prober, 1);
    std::vector<uint8_t> second = ProbeAndConfirmation(prober, 2);
    // With the two before, ports 1 to 4092 make 4092 probes, one more than is kept. The first must
    // give way, and port 2, now the oldest left, must still be confirmed; this shows that exactly
    // one was dropped.
    for (uint16_t port = 3; port <= 4092; ++port) {
        std::vector<uint8_t> p = Probe(7000);
        engine.OnDatagram(prober, port, p.data(), p.size());
    }
    EXPECT_EQ(engine.Probes().PendingCount(), 4091u);
    engine.sent.clear();
    engine.OnDatagram(prober, 1, oldest.data(), oldest.size());
    EXPECT_TRUE(engine.sent.empty());
    engine.OnDatagram(prober, 2, second.data(), second.size());
    EXPECT_EQ(engine.sent.size(), 1u);
}

// The return value is the point: false leaves the datagram to whoever else reads the socket.
// Stopped and secondary are tried separately because either condition alone must be enough.
TEST_F(PeerNetEngineTest, SecondaryAndStoppedEnginesAnswerNoDatagram) {
    std::vector<uint8_t> probe = Probe(7000);
    EXPECT_FALSE(engine.OnDatagram(Ip("127.0.1.2"), 5001, probe.data(), probe.size()));
    f.settings.SetInt("ZOLProtocol_SecondaryMode", 1);
    engine.LoadSettings();
    engine.Start();
    ASSERT_TRUE(engine.IsRunning());
    ASSERT_FALSE(engine.IsPrimary());
    EXPECT_FALSE(engine.OnDatagram(Ip("127.0.1.2"), 5001, probe.data(), probe.size()));
    EXPECT_TRUE(engine.sent.empty());
}

TEST_F(PeerNetEngineTest, StatusTextsFollowStateAndWallClock) {
    // Without an entry here the running engine would report the lack of a cache host, and the
    // texts for finding connections would not appear.
    f.settings.SetString("ZOLP_CacheHosts", "cache.invalid:7000:7001");
    engine.LoadSettings();
    EXPECT_EQ(engine.GetStatusBarText(), "");
    EXPECT_EQ(engine.GetPanelStatusText(), "Offline");
    EXPECT_EQ(engine.FormatStateCaption(), "Offline");
    EXPECT_EQ(engine.FormatStateDetail(),
              "Click the \"Connect\" button to use the Tulgo Peer Network.");
    engine.Start();
    EXPECT_EQ(engine.GetConnectionState(), 1);
    EXPECT_EQ(engine.FormatStateCaption(), "Finding network connections");
    EXPECT_EQ(engine.FormatStateDetail(),
              "Please wait before doing any searching or downloading...");
    EXPECT_EQ(engine.GetPanelStatusText(),
              "Online   0 Primary Connections    0 Incoming Secondary Connections    0 / 0 SPPM");
    // The seeking text blinks with the wall clock: the even second 1000 shows the link count as 0,
    // the odd second 1001 an underscore in its place.
    engine.wall = 1000;
    EXPECT_EQ(engine.GetStatusBarText(), "  <Seeking P=0 S=0 spm=0>");
    engine.wall = 1001;
    EXPECT_EQ(engine.GetStatusBarText(), "  <Seeking P=_ S=0 spm=0>");
}

// The text about a missing cache host needs three things together: the engine runs, no usable
// entry is set and no node is known. Each is taken away in turn below, and the text must go with
// it.
TEST_F(PeerNetEngineTest, WithoutACacheHostOrAKnownNodeTheTextsSaySoInsteadOfFinding) {
    const std::string caption = "No cache host configured";
    const std::string detail =
        "No cache host is set, so no node can be found: enter one as host:UDP port:TCP port under "
        "Cache hosts on the Tulgo Peer Network page of the Settings window.";
    struct Case {
        const char* what;
        bool secondary;
        const char* cacheHosts;  // null: not set
        bool lacks;
    };
    // The third row holds three entries that each lack a part: a host alone, a host with one port,
    // and two ports without a host. They must count as nothing set, not as hosts to try.
    const Case cases[] = {
        {"a primary, nothing set", false, nullptr, true},
        {"a secondary, nothing set", true, nullptr, true},
        {"entries that are none", true, "cache.invalid cache.invalid:7000 :1:2", true},
        {"a cache host", true, "cache.invalid:7000:7001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEngine e;
        f.settings.SetInt("ZOLProtocol_SecondaryMode", c.secondary);
        if (c.cacheHosts) {
            f.settings.SetString("ZOLP_CacheHosts", c.cacheHosts);
        } else {
            f.settings.Remove("ZOLP_CacheHosts");
        }
        e.LoadSettings();
        EXPECT_FALSE(e.LacksCacheHost()) << "stopped: Connect is what to do";
        EXPECT_EQ(e.FormatStateCaption(), "Offline");
        e.Start();
        ASSERT_EQ(e.GetConnectionState(), 1);
        EXPECT_EQ(e.LacksCacheHost(), c.lacks);
        // Comparing the equality with c.lacks checks both directions at once: the text must be
        // there when a host is lacking and must not be there otherwise.
        EXPECT_EQ(e.FormatStateCaption() == caption, c.lacks) << e.FormatStateCaption();
        EXPECT_EQ(e.FormatStateDetail() == detail, c.lacks) << e.FormatStateDetail();
        EXPECT_EQ(e.GetPanelStatusText() == caption, c.lacks) << e.GetPanelStatusText();
        EXPECT_EQ(e.GetStatusBarText() == "  <" + caption + ">", c.lacks) << e.GetStatusBarText();
        if (c.lacks) {
            // A node that becomes known is something to try: finding goes on.
            ASSERT_NE(e.HostCache().EnterRecord(testsupport::Record(testsupport::NthAddress(1))),
                      nullptr);
            EXPECT_FALSE(e.LacksCacheHost());
            EXPECT_EQ(e.FormatStateCaption(), "Finding network connections");
        }
        e.Stop();
        EXPECT_EQ(e.FormatStateCaption(), "Offline");
    }
}

// A primary asks a cache host by datagram: a probe that gets no answer within its 8 s leaves the
// entry unanswered, and the texts say so and name it. The engine keeps asking, each entry every
// three minutes; the cache host's answer to a new probe, and no forged one, ends the texts.
TEST_F(PeerNetEngineTest, APrimarysCacheHostThatNeverAnswersIsNamedUntilItAnswers) {
    const std::string entry = "198.18.0.9:7940:7950";
    f.settings.SetString("ZOLP_CacheHosts", entry);
    StartPrimary();
    // Picks the 12-byte '5' datagrams sent to the entry's address and its first port, the UDP one.
    // engine.sent is not cleared in this test, so the number found is the total since the start.
    const auto probes = [&] {
        std::vector<SentDatagram> found;
        for (const SentDatagram& d : engine.sent)
            if (d.ip == Ip("198.18.0.9") && d.port == 7940 && d.bytes.size() == 12 &&
                d.bytes[0] == '5')
                found.push_back(d);
        return found;
    };
    int seconds = 0;
    // The bound of 60 only keeps a failing engine from looping for ever; the assertion after the
    // loop tells the two ways out apart.
    for (; !engine.NoCacheHostAnswers() && seconds < 60; ++seconds) {
        EXPECT_EQ(engine.FormatStateCaption(), "Finding network connections");
        clock.Advance(1000);
        engine.Tick();
    }
    ASSERT_TRUE(engine.NoCacheHostAnswers());
    EXPECT_GT(seconds, 8) << "the probe had its time";
    EXPECT_EQ(probes().size(), 1u);
    const std::string caption = enginetest::kNoAnswerCaption;
    enginetest::ExpectNoAnswerTexts(engine, entry);

    // Asked again after its rest, the texts staying meanwhile.
    for (; probes().size() < 2 && seconds < 300; ++seconds) {
        ASSERT_EQ(engine.FormatStateCaption(), caption) << seconds;
        clock.Advance(1000);
        engine.Tick();
    }
    ASSERT_EQ(probes().size(), 2u);
    // The count of seconds was not restarted after the first wait, so it measures from the start,
    // close to when the first probe went out.
    EXPECT_GE(seconds, static_cast<int>(CHostCache::kEntryRestMs / 1000));
    const std::vector<uint8_t> probe = probes().back().bytes;
    // The answer is 13 bytes: the kind '2', the token of the latest probe returned, and a new
    // token of the cache host's own. It has to use the second probe, the one the engine is waiting
    // on now.
    std::vector<uint8_t> answer(13);
    answer[0] = '2';
    std::memcpy(answer.data() + 1, probe.data() + 1, kDatagramTokenSize);
    MakeDatagramToken(answer.data() + 1 + kDatagramTokenSize);
    std::vector<uint8_t> forged = answer;
    // Each of the next two datagrams is wrong in one respect: the first returns a token with one
    // bit changed, the second is correct but comes from another address. Neither may end the
    // texts, and the untouched answer from the right address then must.
    forged[1] ^= 1;
    engine.OnDatagram(Ip("198.18.0.9"), 7940, forged.data(), forged.size());
    engine.OnDatagram(Ip("198.18.0.10"), 7940, answer.data(), answer.size());
    EXPECT_EQ(engine.FormatStateCaption(), caption) << "no word of the cache host";
    engine.OnDatagram(Ip("198.18.0.9"), 7940, answer.data(), answer.size());
    EXPECT_FALSE(engine.NoCacheHostAnswers());
    EXPECT_EQ(engine.FormatStateCaption(), "Finding network connections");
    EXPECT_EQ(engine.GetStatusBarText().find("No answer"), std::string::npos);
}

// Many long entries: the line names what fits and counts the rest.
TEST_F(PeerNetEngineTest, TheEntriesTriedAreCutToALine) {
    const std::string longName(60, 'n');
    f.settings.SetString("ZOLP_CacheHosts", "224.0.0.1:1:2 224.0.0.2:1:2 224.0.0.3:1:2 " +
                                                longName + ".test:1:2 224.0.0.4:1:2");
    // The name is asked of a name server that never answers, never of one outside.
    uint16_t dnsPort = 0;
    const int dns = testsupport::BoundLoopbackSocket(true, dnsPort);
    f.settings.SetString("ExternalDNS_Address", "127.0.0.1");
    f.settings.SetInt("ExternalDNS_Port", dnsPort);
    f.manager.ReloadSettings();
    f.settings.SetInt("ZOLProtocol_SecondaryMode", 1);
    engine.LoadSettings();
    engine.Start();
    // Hosts never dialled end their try with their step, the name with its query's 25 s.
    for (int s = 0; s < 60 && !engine.NoCacheHostAnswers(); ++s) {
        clock.Advance(1000);
        engine.Tick();
    }
    ASSERT_TRUE(engine.NoCacheHostAnswers());
    const std::string panel = engine.GetPanelStatusText();
    const std::string head = "No answer from the cache hosts: ";
    ASSERT_EQ(panel.rfind(head, 0), 0u) << panel;
    const std::string list = panel.substr(head.size());
    // At least one entry is named, so at most four of the five are left to count; " and 4 more" is
    // therefore the longest ending beyond the 64 characters for the names.
    EXPECT_LE(list.size(), 64u + std::string(" and 4 more").size()) << list;
    const size_t and_ = list.rfind(" and ");
    ASSERT_NE(and_, std::string::npos) << list;
    // Names are separated by commas, so there is one more name than commas. With two commas before
    // the ending, three are shown and it must read " and 2 more".
    const size_t shown =
        static_cast<size_t>(std::count(list.begin(), list.begin() + and_, ',')) + 1;
    EXPECT_EQ(list.substr(and_), " and " + std::to_string(5 - shown) + " more") << list;
    EXPECT_EQ(list.find(longName), std::string::npos) << "a long entry is cut";
    if (list.find("nnnn") != std::string::npos) {
        EXPECT_NE(list.find(std::string(40, 'n') + "..."), std::string::npos) << list;
    }
    EXPECT_EQ(engine.GetStatusBarText(), "  <" + panel + ">");
    close(dns);
}

// The list functions append to the vector and return how many they added. The same vector is
// passed three times, so the name ends up in it twice, from the full and the offline list, while
// the connected list adds nothing.
TEST_F(PeerNetEngineTest, ListsItsNetworkPrefix) {
    std::vector<std::string> names;
    EXPECT_EQ(engine.ListAllNetworks(names), 1u);
    EXPECT_EQ(engine.ListOfflineNetworks(names), 1u);
    EXPECT_EQ(engine.ListConnectedNetworks(names), 0u);
    EXPECT_EQ(names, (std::vector<std::string>{"Tulgo", "Tulgo"}));
    EXPECT_TRUE(engine.OwnsUser("Tulgo 040302011a2b"));
    EXPECT_FALSE(engine.OwnsUser("[opennap]"));
    EXPECT_EQ(engine.GetChannelHostState("Tulgo"), 2);
}

using enginetest::RecordingChannels;

// Handing over a socket passes its ownership along: either a receiver keeps it, or it is closed
// before the call returns. A path that did neither would leak a descriptor with each connection.
TEST_F(PeerNetEngineTest, AcceptedSocketsAreClosedUnlessSomeoneTakesThem) {
    RecordingChannels channels;
    f.serviceScope->channelManager = &channels;
    auto socket = [] {
        int error = 0;
        return platform::CreateTcpSocket(error);
    };
    engine.LoadSettings();
    // A stopped engine has no one to take a socket, so even kind 2, which is kept once the engine
    // runs, is closed here with the channel manager already in place.
    for (int kind : {0, 1, 2, 7}) {
        SCOPED_TRACE(kind);
        platform::SocketHandle s = socket();
        engine.Handover().AcceptConnection(s, kind);  // stopped
        EXPECT_FALSE(platform::IsOpenSocket(s));
    }
    engine.Start();
    // Kind 0 goes to the registry of secondaries, which cannot read the peer of a socket never
    // connected and closes it; kind 1 waits for the links; kind 7 is no kind.
    for (int kind : {0, 1, 7}) {
        SCOPED_TRACE(kind);
        platform::SocketHandle s = socket();
        engine.Handover().AcceptConnection(s, kind);
        EXPECT_FALSE(platform::IsOpenSocket(s));
    }
    // The channel manager now owns this socket and the engine must leave it open. The recording
    // manager only notes the handle, so the test closes it itself.
    platform::SocketHandle member = socket();
    engine.Handover().AcceptConnection(member, 2);
    ASSERT_EQ(channels.members.size(), 1u);
    EXPECT_EQ(channels.members[0], member);
    EXPECT_TRUE(platform::IsOpenSocket(member));
    platform::CloseSocket(member);

    // Running as a primary is not enough: with no channel manager registered, a member's socket
    // has no taker and must be closed.
    f.serviceScope->channelManager = nullptr;
    platform::SocketHandle unregistered = socket();
    engine.Handover().AcceptMember(unregistered);
    EXPECT_FALSE(platform::IsOpenSocket(unregistered));

    f.serviceScope->channelManager = &channels;
    // The manager is back, so the mode alone decides now: a secondary closes the socket and the
    // manager's list stays at one. The change of mode also has to reach the manager as a reset.
    engine.SetSecondaryMode();
    ASSERT_TRUE(engine.IsRunning());
    platform::SocketHandle secondary = socket();
    engine.Handover().AcceptMember(secondary);
    EXPECT_FALSE(platform::IsOpenSocket(secondary));
    EXPECT_EQ(channels.members.size(), 1u);
    EXPECT_GT(channels.resets, 0);
    engine.Tick();
    EXPECT_EQ(channels.ticks, 1);
    // The recording manager is a local and is destroyed before the fixture, so the scope must not
    // go on pointing at it.
    f.serviceScope->channelManager = nullptr;
}

}  // namespace

namespace {

// Loading the settings alone must not register the engine; the start does. What is registered is
// the handover object, through which accepted connections then reach the engine.
TEST_F(PeerNetEngineTest, FirstStartRegistersWithTheIncomingConnections) {
    CIncomingConnections incoming;
    f.serviceScope->incomingConnections = &incoming;
    engine.LoadSettings();
    EXPECT_EQ(incoming.PeerEngine(), nullptr);
    engine.Start();
    EXPECT_EQ(incoming.PeerEngine(), &engine.Handover());

    // The negotiator's block check is the protocol's.
    uint8_t block[kHandshakeBlockSize];
    BuildHandshakeBlock(block, HandshakeKind::UplinkRequest);
    // The same bytes are checked as two kinds. An uplink request passes as a secondary's block and
    // fails as a link's, so the check looks at the kind and not just at whether the block is well
    // formed.
    EXPECT_TRUE(engine.Handover().CheckHandshakeBlock(IIncomingPeer::kSecondaryBlock, block));
    EXPECT_FALSE(engine.Handover().CheckHandshakeBlock(IIncomingPeer::kLinkBlock, block));
    f.serviceScope->incomingConnections = nullptr;
}

}  // namespace
