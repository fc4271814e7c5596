#pragma once
// The peer-network engine with its surroundings under a test's control: the CPU clock, the
// ports, the wall clock and the datagram socket are the test's; the main window's deliveries and
// the transfer manager are recorded as lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/ChannelManager.h"
#include "core/ByteWriter.h"
#include "net/BrowseEntry.h"
#include "net/SearchResult.h"
#include "peernet/PeerMessages.h"  // before the uplink fixture, which uses it
#include "peernet/PeerNetEngine.h"
#include "peernet/ResultDatagram.h"
#include "peernet/UplinkFixture.h"
#include "platform/Clock.h"
#include "support/NetFixture.h"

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

// The uplink tests' recorders, with what these tests look at kept apart: the records handed
// over and the lines of the calls the engine decides between.
struct OwnLines {
    Lines lines;
};

class RecordingDelivery : private OwnLines, public uplinktest::RecordingDelivery {
  public:
    RecordingDelivery() : uplinktest::RecordingDelivery(m_other) {}
    using OwnLines::lines;
    std::vector<std::pair<uint32_t, std::unique_ptr<SearchResult>>> results;
    std::vector<std::unique_ptr<BrowseEntry>> entries;
    std::vector<uint32_t> messageIds;
    std::vector<std::string> reports;
    // Run first in every browse delivery, as a window that acts on it would.
    std::function<void()> onBrowse;

    void DeliverSearchResult(uint32_t searchId, std::unique_ptr<SearchResult> result) override {
        lines.push_back("result " + std::to_string(searchId) + " " + result->path);
        results.emplace_back(searchId, std::move(result));
    }
    void DeliverSearchStatus(uint32_t searchId, const SearchStatus& status) override {
        const char* wait = status.wait == SearchStatus::Wait::Rate    ? "rate"
                           : status.wait == SearchStatus::Wait::Alike ? "alike"
                                                                      : "sent";
        lines.push_back(
            Join({"status", std::to_string(searchId), wait, std::to_string(status.perMinute)}));
    }
    void DeliverBrowseResult(const UserRef& from, std::unique_ptr<BrowseEntry> entry) override {
        if (onBrowse) onBrowse();
        lines.push_back(Join({"browse", from.network, from.user, entry ? entry->path : "end"}));
        if (entry) entries.push_back(std::move(entry));
    }
    void Deliver(const ReceivedMessage& m) override {
        lines.push_back(Join({"message", m.network, m.user, m.text}));
        messageIds.push_back(m.messageId);
    }
    void Deliver(const SendMessageResult& m) override {
        lines.push_back(Join({"message-result", m.network, m.user, m.reply}));
    }
    void Deliver(const WhoisReport& m) override {
        lines.push_back(Join({"whois", m.network, m.user, m.online ? "online" : "failed"}));
        reports.emplace_back(m.report);
    }
    size_t Deliver(const ChannelListRow& m) override {
        lines.push_back(Join({"channel", m.network, m.channel,
                              std::to_string(m.userCount) + "/" + std::to_string(m.userLimit),
                              m.topic.value_or("(none)")}));
        return 1;
    }

  private:
    Lines m_other;  // what the base records of the rest
};

class RecordingTransfers : private OwnLines, public uplinktest::RecordingTransfers {
  public:
    RecordingTransfers() : uplinktest::RecordingTransfers(lines) {}
    using OwnLines::lines;
    std::string slotsText = "9003 3 of 3 available";

    std::string UploadSlotsText() const override { return slotsText; }
    size_t RenameRequests() const {
        return static_cast<size_t>(std::ranges::count(lines, std::string("notify rename")));
    }
};

// The channel manager's calls, the once-a-second one counted; whether it hosts is the test's.
class RecordingChannels : public IChannelManager {
  public:
    struct Listing {
        uint32_t ip;
        uint16_t port;
        uint32_t queryId;
    };

    void Reset() override { ++resets; }
    void Tick() override { ++ticks; }
    void AcceptMember(platform::SocketHandle socket) override { members.push_back(socket); }
    void ResendOwnInfo() override { ++resends; }
    void JoinChannel(std::string_view channel, std::string_view login) override {
        lines.push_back(Join({"join", channel, login}));
    }
    int PartChannel(std::string_view channel) override {
        lines.push_back(Join({"part", channel}));
        return 1;
    }
    void SendText(std::string_view channel, std::string_view line) override {
        lines.push_back(Join({"text", channel, line}));
    }
    bool HostChannel(std::string_view name) override {
        lines.push_back(Join({"host", name}));
        hosting = hosting || canHost;
        return canHost;
    }
    bool IsHosting() const override { return hosting; }
    void SendListingEntry(uint32_t ip, uint16_t port, uint32_t queryId) override {
        listings.push_back({ip, port, queryId});
    }

    int resets = 0, ticks = 0, resends = 0;
    bool canHost = true;
    bool hosting = false;
    std::vector<platform::SocketHandle> members;
    Lines lines;
    std::vector<Listing> listings;
};

// The owner part of a result datagram: u32 IP, user id text, availability text.
inline std::vector<uint8_t> OwnerInfo(uint32_t ip, std::string_view user,
                                      std::string_view availability) {
    std::vector<uint8_t> info(4);
    std::memcpy(info.data(), &ip, 4);
    ByteWriter w(info);
    w.CText(user);
    w.CText(availability);
    return info;
}

// A result datagram of one complete 5000-byte file of bob_777 at 10.1.2.3.
inline std::vector<uint8_t> ResultDatagramFor(uint32_t routedId, std::string_view path) {
    ResultFile file;
    file.name = path;
    file.hash.SetWord(0, 0x11111111);
    file.size = 5000;
    file.available = 5000;
    const std::vector<uint8_t> info =
        OwnerInfo(inet_addr("10.1.2.3"), "bob_777", "9001 1 of 1 available");
    std::vector<uint8_t> out;
    WriteResultDatagram(out, routedId, file, 8, info.data(), info.size());
    return out;
}

// A file of the engine's own user, straight into its index.
inline bool IndexOwnFile(CPeerNetEngine& engine, std::string_view path, uint32_t size) {
    IndexedFile own;
    own.ownerId = engine.UserIdSuffix();
    own.name = path;
    own.size = own.available = size;
    own.hash.SetWord(0, size);
    own.ownLibrary = true;
    return engine.SearchEngine().AddFile(own);
}

inline constexpr char kNoAnswerCaption[] = "No answer from the cache hosts";

// The four texts of an engine none of whose cache hosts answered, the entries tried named.
inline void ExpectNoAnswerTexts(CPeerNetEngine& engine, const std::string& tried) {
    const std::string caption = kNoAnswerCaption;
    EXPECT_EQ(engine.FormatStateCaption(), caption);
    EXPECT_EQ(engine.FormatStateDetail(),
              "Tried: " + tried +
                  ". Check these entries under Cache hosts on the Tulgo Peer Network page of the "
                  "Settings window; each is asked again every 3 minutes.");
    EXPECT_EQ(engine.GetPanelStatusText(), caption + ": " + tried);
    EXPECT_EQ(engine.GetStatusBarText(), "  <" + caption + ": " + tried + ">");
}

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
