#pragma once
// The host's side of one member of the channel this client hosts: the opening (the accept
// block), the join and its checks, the member's identity, level and counters, the frames for
// it (in the old forms for an old client) and the flood rules and time-outs. Typed lines go to
// the manager. The manager owns it; once closed it waits there for the manager's next step.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/ChannelFrames.h"
#include "net/AsyncConnection.h"
#include "peernet/PeerFrame.h"

class CChannelManager;

// A host frame in the forms the members may get, each encoded once for any number of them
// (header and payload, in the clear); a form is null when the frame is not sent at all.
struct HostFrame {
    std::shared_ptr<const std::vector<uint8_t>> current;
    std::shared_ptr<const std::vector<uint8_t>> old;

    template <class M>
    static HostFrame Of(const M& frame) {
        return {Form(frame, false), Form(frame, true)};
    }

  private:
    template <class M>
    static std::shared_ptr<const std::vector<uint8_t>> Form(const M& frame, bool old) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (!chanframe::AppendHostFrame(*bytes, frame, old)) return nullptr;
        return bytes;
    }
};

class CHostedMemberConnection : public CAsyncConnection {
  public:
    static constexpr int kMonitorCategory = 4;
    static constexpr uint64_t kKeepAliveMs = 300000;
    static constexpr uint64_t kTimeoutMs = 360000;
    static constexpr uint64_t kJoinMs = 8000;
    static constexpr uint64_t kInfoChangeMs = 15000;
    static constexpr uint64_t kFloodWindowMs = 10000;
    static constexpr size_t kFloodSlots = 30;
    static constexpr size_t kFloodLines = 5;
    static constexpr size_t kFloodBytes = 700;
    static constexpr char kLineNotSentText[] = "line not sent: too many lines in 10 seconds";
    static constexpr int kOwnLevel = 255;

    explicit CHostedMemberConnection(CChannelManager& manager);
    ~CHostedMemberConnection() override;

    // Takes the socket of a caller whose member block was read: sends the accept block and
    // keys both directions. False when the socket was unusable (it is closed then).
    bool AdoptSocket(platform::SocketHandle socket);
    // The host's own user: level 255 for good. Before the join only.
    void MakeOwnUser() { m_level = kOwnLevel; }

    // The only way frames reach the member; false when not sent.
    bool Send(const HostFrame& frame);
    template <class M>
    bool Send(const M& frame) {
        return Send(HostFrame::Of(frame));
    }
    void Tick();
    // Closes the member at once, its part recorded and announced now (no short-stay ban); the
    // object stays with the manager until its next step.
    void Kick();
    // A new level (0..255) told to every member; the own user's never changes.
    void SetLevel(int level);
    // True when the member must be kicked for flooding (frees the slots older than 10 s).
    bool CheckFloodRule();

    int Level() const { return m_level; }
    const std::string& UserId() const { return m_userId; }
    const std::string& DisplayName() const { return m_displayName; }
    uint32_t RealIp() const { return m_realIp; }
    bool Joined() const { return m_joined; }
    // Closed: the manager drops it at its next step.
    bool Gone() const { return m_gone; }
    bool OldClient() const { return m_oldClient; }
    uint32_t Ip() const { return m_ip; }
    uint16_t Port() const { return m_port; }
    uint16_t ConnectionType() const { return m_connectionType; }
    uint32_t Files() const { return m_files; }
    uint64_t AdoptTime() const { return m_adoptTime; }
    int WatchLow() const { return m_watchLow; }
    int WatchHigh() const { return m_watchHigh; }
    void SetWatchRange(int low, int high) {
        m_watchLow = low;
        m_watchHigh = high;
    }
    size_t QueuedFrames() const { return m_queue.size(); }

    // CAsyncConnection
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

    // One frame from the member, as the reader hands it over (public for the fuzzer).
    void Dispatch(uint16_t type, const uint8_t* payload, size_t length);

  private:
    struct FloodSlot {
        bool used = false;
        uint64_t tick = 0;
        size_t length = 0;
    };
    struct PendingInfo {
        uint64_t since = 0;
        std::string userId;
        std::string displayName;
        uint32_t ip = 0;
        uint16_t port = 0;
        uint32_t files = 0;
        uint16_t connectionType = 0;
    };
    template <uint16_t Type>
    void OnJoin(const uint8_t* payload, size_t length);
    void OnRedirectJoin();
    void OnOwnInfo(const uint8_t* payload, size_t length);
    void OnTypedLine(uint16_t type, const uint8_t* payload, size_t length);
    void ApplyPendingInfo();
    void Leave(bool kicked);
    void WriteQueued();

    CChannelManager& m_manager;
    int m_level = 0;
    std::string m_userId;
    std::string m_displayName;
    uint16_t m_connectionType = 0;
    uint32_t m_ip = 0;
    uint16_t m_port = 0;
    uint32_t m_files = 0;
    uint32_t m_realIp = 0;
    bool m_adopted = false;
    bool m_joined = false;
    bool m_gone = false;
    bool m_newerClient = false;
    bool m_oldClient = false;
    std::optional<PendingInfo> m_pending;
    int m_watchLow = 0;
    int m_watchHigh = 0;
    FloodSlot m_flood[kFloodSlots];
    uint64_t m_adoptTime = 0;
    uint64_t m_lastReceive = 0;
    uint64_t m_lastSend = 0;
    PeerFrameReader m_reader{chanframe::kHostReadLimit};
    std::vector<uint8_t> m_sending;  // the frame being written, enciphered (or the accept block)
    size_t m_sent = 0;
    std::deque<std::shared_ptr<const std::vector<uint8_t>>> m_queue;
};
