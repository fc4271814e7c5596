#pragma once
// One joined channel from the member's side: the connection to the channel's host, its
// handshake, the join, the queue of frames for the host, and every frame from the host turned
// into a delivery to the main window under the channel's current full name. The owner creates
// it, starts it, ticks it once a second and destroys it after OnMemberClosed.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/ChannelFrames.h"
#include "chat/ChannelMemberOwner.h"
#include "core/ByteWriter.h"
#include "net/AsyncConnection.h"
#include "peernet/PeerFrame.h"
#include "peernet/PeerHandshake.h"

class CChannelMemberConnection : public CAsyncConnection {
  public:
    static constexpr char kNetwork[] = "Tulgo Peer Network";
    static constexpr size_t kMaxChannelText = 255;  // a full channel name
    static constexpr uint32_t kConnectTimeoutSeconds = 45;
    static constexpr uint64_t kKeepAliveMs = 300000;
    static constexpr uint64_t kTimeoutMs = 360000;
    static constexpr int kMonitorCategory = 3;
    static constexpr char kTimedOutText[] = "Connection timed out";
    static constexpr char kGreetingErrorText[] = "Error negotiating (777)";
    static constexpr char kAnswerErrorText[] = "Error negotiating 779";
    // Why a join did not come about, by how far it got.
    static constexpr char kUnreachableText[] = "the channel's host cannot be reached";
    static constexpr char kNoGreetingText[] = "the host did not answer as a Tulgo channel host";
    static constexpr char kTurnedAwayText[] =
        "the host turned the connection away: the channel is full, takes no more users from "
        "your address, or is no longer hosted";
    static constexpr char kNotUnderstoodText[] = "the host's answer was not understood";
    static constexpr char kSilentText[] = "the host did not answer in time";
    static constexpr char kJoinRefusedText[] =
        "the host refused the join: your name may be in use there, you may be banned, or the "
        "channel has another name now";
    static constexpr char kEndedText[] =
        "the peer network connection ended before the host answered";

    CChannelMemberConnection(IChannelMemberOwner& owner, std::string_view channel,
                             std::string redirect = {});
    ~CChannelMemberConnection() override;

    // Connects to the host the name's suffix gives; false (nothing done) when it gives none.
    bool Start();
    // The channel this client hosts: straight to its own listener, never through a proxy.
    void StartOwn(uint32_t listenerIp, uint16_t port);
    bool IsOwnChannel() const { return m_own; }
    // Closed for good: the owner drops it at its next step.
    bool Closed() const { return m_closed; }
    // Leaves the channel: closed at once for the owner, so that it may be joined again.
    void Part();
    // Once a second: time-out and keep-alive.
    void Tick();
    // False when dropped: not connected, payload over the limit, queue full.
    bool QueueFrame(uint16_t type, const uint8_t* payload, size_t length);
    template <class M>
    bool Queue(const M& frame) {
        std::vector<uint8_t> payload;
        ByteWriter w(payload);
        frame.Encode(w);
        return QueueFrame(M::kType, payload.data(), payload.size());
    }
    // A typed line (converted for a host that takes only the old frames).
    bool SendLine(std::string_view line);
    void SendOwnInfo();

    const std::string& Channel() const { return m_channel; }
    bool HasJoined() const { return m_state == Receive::Frames; }
    // The host took the join (its 102 or 103 came).
    bool Acknowledged() const { return m_acknowledged; }
    bool OldHost() const { return m_oldHost; }
    size_t QueuedFrames() const { return m_queue.size(); }

    // CAsyncConnection
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

    // One frame from the host, as the reader hands it over (public for the fuzzer).
    void Dispatch(uint16_t type, const uint8_t* payload, size_t length);

  private:
    enum class Receive { Greeting, Handshake, Frames };
    struct Queued {
        uint16_t type;
        std::vector<uint8_t> payload;
    };
    template <class M>
    void On(const uint8_t* payload, size_t length);
    template <class M>
    void OnUser(const M& m, bool initial, int overflow);
    template <class M>
    void OnUserChanged(const M& m);
    void Handle(const chanframe::Joined&);
    void Handle(const chanframe::JoinedNew&);
    void Handle(const chanframe::TakesLines&);
    void Handle(const chanframe::OldUserJoined& m);
    void Handle(const chanframe::UserJoined& m);
    void Handle(const chanframe::UserJoinedIp& m);
    void Handle(const chanframe::OldUserEntry& m);
    void Handle(const chanframe::UserEntry& m);
    void Handle(const chanframe::OldUserChanged& m);
    void Handle(const chanframe::UserChanged& m);
    void Handle(const chanframe::UserLeft& m);
    void Handle(const chanframe::Motd& m);
    void Handle(const chanframe::ChatLine& m);
    void Handle(const chanframe::ActionLine& m);
    void Handle(const chanframe::Notice& m);
    void Handle(const chanframe::CommandEcho& m);
    void Handle(const chanframe::Topic& m);
    void Handle(const chanframe::Renamed& m);
    void Handle(const chanframe::Redirect& m);
    void ReceiveOpening();
    void ReceiveFrames();
    void SendJoin();
    void WriteQueued();
    void ReportJoined();
    void ReportParted();
    // A join that ends before the host acknowledged it, unless the user left first.
    void ReportJoinFailed(bool closed);
    bool Overflow(size_t size, size_t limit, int reason);

    IChannelMemberOwner& m_owner;
    std::string m_channel;
    std::string m_redirect;
    uint64_t m_lastReceive = 0;
    uint64_t m_lastSend = 0;
    Receive m_state = Receive::Greeting;
    std::unique_ptr<PeerHandshake> m_handshake;
    PeerFrameReader m_reader;
    std::vector<uint8_t> m_sending;  // the frame being written, enciphered
    size_t m_sent = 0;
    std::deque<Queued> m_queue;
    bool m_oldHost = false;
    bool m_partReported = false;
    bool m_started = false;       // a connection to the host was tried
    bool m_connected = false;     // the connection to the host was made
    bool m_acknowledged = false;  // the host took the join
    bool m_parting = false;       // the user left
    bool m_failureReported = false;
    bool m_own = false;
    bool m_closed = false;
};
