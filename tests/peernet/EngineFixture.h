#pragma once
// The peer-network engine with its surroundings under a test's control: the CPU clock, the
// ports, the wall clock and the datagram socket are the test's; the main window's deliveries,
// the transfer manager and the service of datagram exchanges are recorded as lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/MasterDelivery.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"
#include "search/BrowseEntry.h"
#include "search/SearchResult.h"
#include "support/NetFixture.h"
#include "transfers/TransferServices.h"

namespace enginetest {

using Lines = std::vector<std::string>;

inline std::string Join(std::initializer_list<std::string_view> parts) {
    std::string line;
    for (std::string_view p : parts) {
        if (!line.empty()) line += ' ';
        line += p;
    }
    return line;
}

struct SentDatagram {
    int priority;
    uint32_t ip;
    uint16_t port;
    std::vector<uint8_t> bytes;
};

class TestEngine : public CPeerNetEngine {
  public:
    TestEngine() : CPeerNetEngine(nullptr, false) {}

    uint32_t mhz = 1000;
    uint16_t tcp = 6699;
    uint16_t udp = 6257;
    int64_t wall = 0;
    std::vector<SentDatagram> sent;
    std::vector<std::vector<uint8_t>> routed;  // every routed packet, header filled
    // Owner parts of result datagrams for owners the test makes up (no secondary attached).
    std::function<size_t(uint16_t, uint8_t*, size_t)> userInfo;

    uint16_t TcpListenPort() const override { return tcp; }
    uint32_t SendRouted(uint8_t* packet, size_t length) override {
        const uint32_t id = CPeerNetEngine::SendRouted(packet, length);
        routed.emplace_back(packet, packet + length);
        return id;
    }
    size_t GetUserInfo(uint16_t ownerId, uint8_t* out, size_t max) override {
        if (userInfo) {
            if (size_t n = userInfo(ownerId, out, max)) return n;
        }
        return CPeerNetEngine::GetUserInfo(ownerId, out, max);
    }

  protected:
    uint32_t CpuClockMhz() const override { return mhz; }
    uint16_t UdpBoundPort() const override { return udp; }
    int64_t WallClockSeconds() const override { return wall; }
    bool QueueDatagram(int priority, uint32_t ip, uint16_t port, const uint8_t* data,
                       size_t n) override {
        sent.push_back({priority, ip, port, std::vector<uint8_t>(data, data + n)});
        return true;
    }
};

class RecordingDelivery : public IMasterDelivery {
  public:
    Lines lines;
    std::vector<std::pair<uint32_t, std::unique_ptr<SearchResult>>> results;
    std::vector<std::unique_ptr<BrowseEntry>> entries;

    void DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) override {
        lines.push_back("result " + std::to_string(searchId) + " " + result->path);
        results.emplace_back(searchId, std::move(result));
    }
    void DeliverBrowseResult(std::string_view network, std::string_view user,
                             std::unique_ptr<BrowseEntry> entry) override {
        lines.push_back(Join({"browse", network, user, entry ? entry->path : "end"}));
        if (entry) entries.push_back(std::move(entry));
    }
    void DeliverPrivateMessage(std::string_view network, std::string_view user,
                               std::string_view text, uint32_t messageId) override {
        lines.push_back(Join({"message", network, user, text}));
        messageIds.push_back(messageId);
    }
    void DeliverSendMessageResult(std::string_view network, std::string_view user,
                                  std::string_view reply) override {
        lines.push_back(Join({"message-result", network, user, reply}));
    }
    void DeliverWhois(std::string_view network, std::string_view user, std::string_view report,
                      bool online) override {
        lines.push_back(Join({"whois", network, user, online ? "online" : "failed"}));
        reports.emplace_back(report);
    }
    bool IsUserInAnyChannel(std::string_view, std::string_view) override { return false; }
    size_t DeliverChannelListEntry(std::string_view, std::string_view, uint32_t, uint32_t,
                                   std::optional<std::string_view>) override {
        return 0;
    }
    void OnChannelJoined(std::string_view, std::string_view,
                         std::optional<std::string_view>) override {}
    void OnChannelParted(std::string_view, std::optional<std::string_view>) override {}
    void OnChannelUserEntry(std::string_view, std::string_view, std::string_view,
                            const ChannelUserEntry&) override {}
    void OnChannelUserParted(std::string_view, std::string_view, std::string_view,
                             const ChannelUserPart&) override {}
    void OnChannelMessage(std::string_view, std::string_view, std::string_view, std::string_view,
                          bool) override {}
    void OnChannelAction(std::string_view, std::string_view, std::string_view,
                         std::string_view) override {}
    void OnChannelTopic(std::string_view, std::string_view, std::string_view) override {}
    void OnChannelRenamed(std::string_view, std::string_view, std::string_view) override {}
    void OnChannelText(std::string_view, std::string_view, std::string_view) override {}
    void OnChannelRedirect(std::string_view, std::string_view, std::string_view) override {}
    void JoinChannel(std::string_view, std::string_view) override {}
    bool ActivateChannelWnd(std::string_view, std::string_view) override { return false; }
    void RefreshTransferWnd(bool, bool) override {}
    void RedrawSearchAndBrowseWnds() override {}
    void RefreshServersWnd(int) override {}
    void RefreshServersStatus() override { lines.push_back("servers-status"); }
    void DeliverServerMessage(std::string_view, std::string_view) override {}
    void PostFinishCommand(FinishAction) override {}

    std::vector<uint32_t> messageIds;
    std::vector<std::string> reports;
};

class RecordingTransfers : public ITransferManager {
  public:
    Lines lines;
    std::string slotsText = "9003 3 of 3 available";
    int renameRequests = 0;

    void Tick() override {}
    TransferCounts Counts() const override { return {}; }
    FinishAction GetFinishAction() const override { return {}; }
    void SetFinishAction(FinishAction) override {}
    void LoadQueueLimits() override {}
    bool OfferSearchResult(std::unique_ptr<SearchResult>&, uint32_t) override { return false; }
    void NotifyPeersOfRename() override { ++renameRequests; }
    std::string UploadSlotsText() const override { return slotsText; }
    void AdmitUploadRequest(std::string_view network, std::string_view user,
                            uint16_t connectionType, std::string_view path,
                            bool mayQueue) override {
        lines.push_back(Join({"admit", network, user, std::to_string(connectionType), path,
                              mayQueue ? "queue" : "no-queue"}));
    }
    void OnDownloadAccepted(std::string_view network, std::string_view uploader,
                            std::string_view path, uint32_t ip, uint16_t port,
                            std::string_view ownUser) override {
        lines.push_back(Join({"accepted", network, uploader, path, std::to_string(ip),
                              std::to_string(port), ownUser}));
    }
    void OnDownloadBusy(std::string_view network, std::string_view user, std::string_view path,
                        bool queueable, uint32_t position) override {
        lines.push_back(Join({"busy", network, user, path, queueable ? "queueable" : "final",
                              std::to_string(position)}));
    }
    void OnDownloadRemotelyQueued(std::string_view network, std::string_view user,
                                  std::string_view path, uint32_t position) override {
        lines.push_back(Join({"queued", network, user, path, std::to_string(position)}));
    }
    void OnDownloadUnavailable(std::string_view network, std::string_view user,
                               std::string_view path) override {
        lines.push_back(Join({"unavailable", network, user, path}));
    }
    void OnUploadPushRequest(std::string_view network, std::string_view downloader,
                             std::string_view path, uint32_t ip, uint16_t port,
                             std::string_view ownUser) override {
        lines.push_back(Join({"push", network, downloader, path, std::to_string(ip),
                              std::to_string(port), ownUser}));
    }
    void OnUploadCancelledRemotely(std::string_view network, std::string_view user,
                                   std::string_view path) override {
        lines.push_back(Join({"cancelled", network, user, path}));
    }
    void OnPeerRenamed(std::string_view oldUser, std::string_view newUser, uint32_t ip,
                       uint16_t port) override {
        lines.push_back(
            Join({"renamed", oldUser, newUser, std::to_string(ip), std::to_string(port)}));
    }
};

class RecordingUdpService : public IUdpRequestService {
  public:
    Lines lines;
    std::vector<TransferNegotiation> transfers;
    std::vector<std::string> ownStrings;  // what the negotiations' views pointed at, copied

    void Whois(uint16_t requesterId, std::string_view network, std::string_view user) override {
        lines.push_back(Join({"whois", std::to_string(requesterId), network, user}));
    }
    void SendPrivateMessage(std::string_view fromUser, std::string_view network,
                            std::string_view toUser, std::string_view text) override {
        lines.push_back(Join({"message", fromUser, network, toUser, text}));
    }
    void AcknowledgeMessage(std::string_view network, std::string_view user,
                            const uint8_t* messageId, std::string_view status) override {
        lines.push_back(Join({"ack", network, user, std::to_string(messageId[0]), status}));
    }
    void Browse(uint16_t requesterId, std::string_view network, std::string_view user) override {
        lines.push_back(Join({"browse", std::to_string(requesterId), network, user}));
    }
    void CancelBrowse(uint16_t requesterId, std::string_view network,
                      std::string_view user) override {
        lines.push_back(Join({"cancel-browse", std::to_string(requesterId), network, user}));
    }
    void SendTransferMessage(const TransferNegotiation& m) override {
        lines.push_back(Join({"transfer", std::to_string(m.subtype), m.network, m.peerUser, m.path,
                              m.ownUser, std::to_string(m.connectionType),
                              m.mayQueue ? "queue" : "-", std::to_string(m.ip),
                              std::to_string(m.tcpPort), std::to_string(m.position), m.reason}));
    }
    void SendRenameNotice(uint32_t ip, uint16_t port, std::string_view peerUser,
                          std::string_view previousUser, std::string_view currentUser) override {
        lines.push_back(Join({"rename", std::to_string(ip), std::to_string(port), peerUser,
                              previousUser, currentUser}));
    }
    void Reset() override { ++resets; }
    void Tick() override { ++ticks; }
    int resets = 0, ticks = 0;
};

// A running primary (or secondary) with the recorders installed.
class EngineTest : public ::testing::Test {
  protected:
    EngineTest() {
        f.settings.SetInt("LocalConnectionType", 8);
        f.settings.SetString("ZOLProtocol_ScreenName", "walter123");
        f.serviceScope->masterDelivery = &delivery;
        f.serviceScope->transferManager = &transfers;
    }
    ~EngineTest() override {
        f.serviceScope->masterDelivery = nullptr;
        f.serviceScope->transferManager = nullptr;
    }

    void StartPrimary() {
        engine.LoadSettings();
        ASSERT_TRUE(engine.IsPrimary());
        engine.Start();
        ASSERT_TRUE(engine.IsRunning());
        engine.sent.clear();
    }
    void StartSecondary() {
        f.settings.SetInt("ZOLProtocol_SecondaryMode", 1);
        engine.LoadSettings();
        ASSERT_FALSE(engine.IsPrimary());
        engine.Start();
        ASSERT_TRUE(engine.IsRunning());
    }
    // Runs the jobs posted to the main loop.
    void RunPosted() { f.runner.Loop().Dispatch(); }

    testsupport::NetFixture f;
    platform::ManualClock clock;
    RecordingDelivery delivery;
    RecordingTransfers transfers;
    TestEngine engine;
};

}  // namespace enginetest
