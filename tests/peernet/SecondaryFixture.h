#pragma once
// A primary's registry of secondaries over real loopback sockets: a fake engine (real host cache
// and search engine without its thread, a recording datagram-request service, routed packets
// recorded), a listener that hands every caller to the registry, and test-side secondaries that
// read the accept block, take the keys crosswise and speak frames under them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteWriter.h"
#include "peernet/HostCache.h"
#include "peernet/PeerFrame.h"
#include "peernet/PeerSearchEngine.h"
#include "peernet/ProtocolTables.h"
#include "peernet/Redirect.h"
#include "peernet/SecondaryConnection.h"
#include "peernet/SecondaryRegistry.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"
#include "support/FramedPeer.h"
#include "support/NetFixture.h"
#include "support/Payload.h"

namespace testsupport {

// Every call as one line of text, the fields separated by '|'.
class RecordingUdpService : public IUdpRequestService {
  public:
    std::vector<std::string> calls;

    void Whois(uint16_t id, std::string_view network, std::string_view user) override {
        Add("whois", std::to_string(id), network, user);
    }
    void SendPrivateMessage(std::string_view from, std::string_view network, std::string_view to,
                            std::string_view text) override {
        Add("message", from, network, to, text);
    }
    void AcknowledgeMessage(std::string_view network, std::string_view user, const uint8_t* id,
                            std::string_view status) override {
        Add("ack", network, user, std::string(reinterpret_cast<const char*>(id), 12), status);
    }
    void Browse(uint16_t id, std::string_view network, std::string_view user) override {
        Add("browse", std::to_string(id), network, user);
    }
    void CancelBrowse(uint16_t id, std::string_view network, std::string_view user) override {
        Add("cancel-browse", std::to_string(id), network, user);
    }
    void SendTransferMessage(const TransferNegotiation& m) override {
        Add("transfer", std::to_string(m.subtype), m.network, m.peerUser, m.path, m.ownUser,
            std::to_string(m.connectionType), m.mayQueue ? "queue" : "-", std::to_string(m.ip),
            std::to_string(m.tcpPort), std::to_string(m.position), m.reason);
    }
    void SendRenameNotice(uint32_t ip, uint16_t port, std::string_view peer,
                          std::string_view previous, std::string_view current) override {
        Add("rename", std::to_string(ip), std::to_string(port), peer, previous, current);
    }
    void Reset() override {}
    void Tick() override {}

  private:
    template <class... T>
    void Add(std::string_view first, const T&... rest) {
        std::string line(first);
        ((line += "|", line += std::string_view(rest)), ...);
        calls.push_back(line);
    }
};

class FakeSecondaryHost : public ISecondaryHost, public ISearchEngineHost, public IHostCacheOwner {
  public:
    struct Datagram {
        uint32_t ip;
        uint16_t port;
        std::vector<uint8_t> bytes;
    };

    // ISecondaryHost
    bool IsRunningPrimary() const override { return running; }
    int SecondariesLimit() const override { return limit; }
    uint16_t UserIdSuffix() const override { return suffix; }
    uint32_t GetOwnIp() const override { return ownIp; }
    uint16_t GetOwnPort() const override { return ownPort; }
    CHostCache& HostCache() override { return cache; }
    CPeerSearchEngine& SearchEngine() override { return engine; }
    uint32_t SendRouted(uint8_t* packet, size_t length) override {
        routed.emplace_back(packet, packet + length);
        return nextRoutedId++;
    }
    void WithdrawRouted(uint32_t routedId) override { withdrawn.push_back(routedId); }
    IUdpRequestService* UdpRequests() override { return withUdp ? &udp : nullptr; }
    void RefreshChannelListing() override { ++channelRefreshes; }

    // ISearchEngineHost: the engine's owners are the registry's secondaries.
    size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) override {
        return registry ? registry->GetUserInfo(ownerId, out, max) : 0;
    }
    void SendDatagram(int, uint32_t ip, uint16_t port, const uint8_t* data, size_t n) override {
        datagrams.push_back({ip, port, std::vector<uint8_t>(data, data + n)});
    }

    // IHostCacheOwner
    bool IsPrimary() const override { return true; }
    bool LinkBusyWithCacheHost() const override { return false; }
    void SendHostAnnouncement(const uint8_t*, size_t) override {}

    bool running = true;
    int limit = 19;
    uint16_t suffix = 11111;
    uint32_t ownIp = inet_addr("10.1.2.3");
    uint16_t ownPort = 7001;
    bool withUdp = true;
    int channelRefreshes = 0;
    uint32_t nextRoutedId = 5000;
    std::vector<std::vector<uint8_t>> routed;
    std::vector<uint32_t> withdrawn;  // routed ids whose search is gone
    std::vector<Datagram> datagrams;
    RecordingUdpService udp;
    CSecondaryRegistry* registry = nullptr;
    CHostCache cache{*this};
    CPeerSearchEngine engine{*this, false};
};

using Frame = testsupport::ReceivedFrame;

// The secondary's end: reads the accept block in the clear, then frames under the keys it
// seeds; or, turned away, the raw redirect answer until the primary closes.
class TestSecondary : public testsupport::FramedPeer {
  public:
    std::vector<uint8_t> block;
    std::vector<uint8_t> raw;  // everything after the block when it was no accept
    bool accepted = false;
    bool closed = false;

    void OnReceive() override {
        if (!accepted && block.size() == kHandshakeBlockSize) {
            uint8_t buffer[512];
            int n = Receive(buffer, sizeof buffer);
            if (n > 0) raw.insert(raw.end(), buffer, buffer + n);
            return;
        }
        if (!accepted) {
            if (!testsupport::ReceiveUpTo(*this, block, kHandshakeBlockSize)) return;
            if (!CheckHandshakeBlock(HandshakeKind::UplinkAccept, block.data())) return;
            PeerSessionKeys keys = CallerSessionKeys(PeerConnectionFamily::Uplink, block.data());
            Transform().SetReceiveKey(keys.receive);
            Transform().SetSendKey(keys.send);
            accepted = true;
            return;
        }
        ReadFrames();
    }
    void OnClose() override { closed = true; }
};

// Hands each caller's socket to the registry as the incoming negotiator does once it has read
// the uplink request block.
class RegistryListener : public CAsyncConnection {
  public:
    explicit RegistryListener(CSecondaryRegistry& registry) : m_registry(registry) {}
    uint16_t Open() { return testsupport::ListenOnFreePort(*this); }
    void OnAccept() override {
        int err = 0;
        platform::SocketHandle s = platform::AcceptSocket(Socket(), err);
        if (s != platform::kInvalidSocket) m_registry.Accept(s);
    }

  private:
    CSecondaryRegistry& m_registry;
};

class SecondaryTest : public ::testing::Test, public NetFixture {
  protected:
    SecondaryTest() {
        host.registry = &registry;
        port = listener.Open();
    }
    ~SecondaryTest() override { registry.Reset(); }

    // A new secondary attached and accepted: its end and the primary's connection.
    struct Attached {
        std::unique_ptr<TestSecondary> end;
        CSecondaryConnection* conn = nullptr;
    };
    // from: the loopback address the secondary calls from (the primary takes two from one).
    Attached Attach(const char* from = "127.0.0.1") {
        Attached a;
        a.end = std::make_unique<TestSecondary>();
        size_t before = registry.Count();
        settings.SetString("!BindAddress", from, true);
        a.end->ConnectToAddress(Ip("127.0.0.1"), port);
        settings.SetString("!BindAddress", "", true);
        bool ok = RunUntil([&] { return a.end->accepted && registry.Count() == before + 1; });
        EXPECT_TRUE(ok);
        if (ok) a.conn = registry.At(registry.Count() - 1);
        return a;
    }
    // Logs the attached secondary in as its uplink does on the accept, and drops the answer.
    void JoinAs(Attached& a, std::string_view name = "walter123") {
        size_t before = a.end->frames.size();
        Login(a.conn, name);
        EXPECT_TRUE(WaitFrames(*a.end, before + 1));
        EXPECT_EQ(a.end->Count(1120), 1u);
        a.end->frames.clear();
    }
    // Runs the loop until the end has n frames (false on a time-out).
    bool WaitFrames(TestSecondary& end, size_t n) {
        return RunUntil([&] { return end.frames.size() >= n; }, 3000);
    }
    void Dispatch(CSecondaryConnection* c, uint16_t type, const std::vector<uint8_t>& payload) {
        c->Dispatch(type, payload.data(), payload.size());
    }
    void Login(CSecondaryConnection* c, std::string_view name, uint16_t tcpPort = 6699,
               uint16_t connectionType = 7) {
        Dispatch(c, 1001, Payload().Text(name).U16(connectionType).U16(tcpPort));
    }
    // Holds the primary's writes (the frame already taken stays in flight) or lets them go.
    static void HoldWrites(CSecondaryConnection* c, bool hold) {
        c->SendQuota().throttled = hold;
        c->SendQuota().allowance = 0;
        if (!hold) c->OnSend();
    }
    // Records the host cache exports for secondaries (secondary capacity set).
    void FillHostCache(size_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            HostRecord r;
            r.ip = htonl(0xC6120000u + i + 1);
            r.udpPort = 7940;
            r.tcpPort = 6699;
            r.linkCapacity = 3;
            r.secondaryCapacity = 4;
            host.cache.EnterRecord(r);
        }
    }

    // Frames as they arrive at a secondary's end, by the second of the manual clock.
    struct Timeline {
        int second = 0;
        size_t known = 0;
        std::vector<std::pair<int, uint16_t>> seen;
    };
    // One second on: the registry's tick, then the frames it wrote are collected.
    void StepSecond(platform::ManualClock& clock, TestSecondary& end, Timeline& t) {
        clock.Advance(1000);
        ++t.second;
        registry.Tick();
        size_t before = end.frames.size();
        RunUntil([&] { return end.frames.size() > before; }, 25);
        for (; t.known < end.frames.size(); ++t.known)
            t.seen.push_back({t.second, end.frames[t.known].type});
    }
    // The secondary's keepalive, read by the primary before the next tick.
    void SendKeepalive(TestSecondary& end) {
        end.SendFrame(kKeepaliveFrameType, {});
        runner.RunFor(20);
    }

    FakeSecondaryHost host;
    CSecondaryRegistry registry{host};
    RegistryListener listener{registry};
    uint16_t port = 0;
};

}  // namespace testsupport
