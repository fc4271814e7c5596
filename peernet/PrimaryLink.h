#pragma once
// One link to another primary. A link the manager starts finds its peer by a short datagram
// exchange (probe, answer, confirmation, accept) with a host of the cache and only then opens a
// TCP connection; one another primary opened starts negotiated. On a negotiated link every frame
// is a routed packet: the 17-byte header doubles as the frame header. Sending goes through 32
// queues, lower numbers first, each dropping what waited too long for its number.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "net/AsyncConnection.h"
#include "peernet/PrimaryLinkManager.h"
#include "peernet/ProtocolTables.h"

class PeerHandshake;

struct LinkFrame {
    uint64_t queuedAt = 0;
    std::vector<uint8_t> bytes;  // the routed packet, header included
};

// The close reason of a link whose peer sent a frame longer than a link frame may be.
inline constexpr char kLinkFrameLengthErrorText[] = "Message Tag Error (888)";

class CPrimaryLink : public CAsyncConnection {
  public:
    static constexpr size_t kQueueCount = 32;
    static constexpr size_t kMaxQueuedFrames = 256;
    static constexpr size_t kMaxFrameBody = 3982;
    static constexpr uint64_t kCandidateTimeoutMs = 30000;
    static constexpr uint64_t kProbeTimeoutMs = 8000;
    static constexpr uint64_t kConnectTimeoutMs = 15000;
    static constexpr uint64_t kSilenceTimeoutMs = 12000;
    // A link that sent nothing for this long sends a keepalive: the peer deletes a link after
    // 12 s without a frame.
    static constexpr uint64_t kKeepaliveMs = 5000;
    static constexpr uint32_t kConnectTimeoutSeconds = 8;
    static constexpr int kNegotiated = 1000;

    // Where a link stands before its connection exists.
    enum class Phase : uint8_t {
        None,       // no candidate yet
        Probe,      // 'A' (or '5' to a cache host) sent
        Confirmed,  // 'C' (or '3') sent
        Tcp,        // connecting or connected
    };

    explicit CPrimaryLink(CPrimaryLinkManager& manager);
    ~CPrimaryLink() override;

    // Timers and the next step of a link not yet connected; false when the link is to be
    // deleted.
    bool Tick();
    // A datagram from the link's peer; false when it is not one of this link's. keep turns
    // false when the link is to be deleted.
    bool OnProbeAnswer(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t length,
                       bool& keep);
    // Takes over an accepted socket of a peer that asked for a link (already negotiated on the
    // peer's side once it reads our accept block); false when the socket could not be taken.
    bool AdoptSocket(platform::SocketHandle socket);
    // Copies a whole routed packet into queue `queue`; false when refused.
    bool Queue(const uint8_t* packet, size_t queue, size_t length);
    // A routed packet that arrived on this link (changed in place when forwarded).
    void Dispatch(uint8_t* packet, size_t length);
    void ExpireQueues();

    uint32_t PeerIp() const { return m_peerIp; }
    uint16_t PeerUdpPort() const { return m_udpPort; }
    uint16_t PeerTcpPort() const { return m_tcpPort; }
    bool IsCacheHost() const { return m_cacheHost; }
    Phase GetPhase() const { return m_phase; }
    int Negotiation() const { return m_negotiation; }
    bool IsConnected() const;
    bool IsNegotiated() const { return IsConnected() && m_negotiation == kNegotiated; }
    uint64_t Activity() const { return m_activity; }
    size_t QueuedFrames(size_t queue) const { return m_queues[queue].size(); }
    size_t QueuedFrames() const;
    // The frames of one queue, oldest first (tests).
    const std::deque<LinkFrame>& QueueContents(size_t queue) const { return m_queues[queue]; }
    // Tests: negotiated without a socket. A sink takes every frame at once (kept in
    // WrittenForTest, each write stamping the activity time); otherwise frames stay queued.
    void MarkNegotiatedForTest(uint32_t peerIp, bool sink);
    const std::vector<std::vector<uint8_t>>& WrittenForTest() const { return m_written; }
    void ClearWrittenForTest() { m_written.clear(); }

    // CAsyncConnection
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

  private:
    bool PickCandidate();
    void SendProbe();
    void ReadOpening();
    void ReadFrames();
    void WriteFrames();
    bool TakeNextFrame();
    void Keepalive(uint64_t now);
    void EnterRecords(const uint8_t* data, size_t length, size_t at, uint32_t seenIp);

    CPrimaryLinkManager& m_manager;
    uint32_t m_peerIp = 0;
    uint16_t m_udpPort = 0;
    uint16_t m_tcpPort = 0;
    bool m_cacheHost = false;
    Phase m_phase = Phase::None;
    // The probe's kind and tokens as sent, then the answer's tokens as kept.
    uint8_t m_probe[1 + 2 * kDatagramTokenSize] = {};
    uint64_t m_activity;
    uint64_t m_lastSent;
    int m_negotiation = 0;
    std::unique_ptr<PeerHandshake> m_handshake;
    bool m_detachedForTest = false;
    bool m_sinkForTest = false;
    std::vector<std::vector<uint8_t>> m_written;

    // Receiving: the header, then the body it announces.
    std::array<uint8_t, kRoutedHeaderSize + kMaxFrameBody> m_frame{};
    size_t m_have = 0;

    // Sending: the frame being written (enciphered), then the queues.
    std::vector<uint8_t> m_sending;
    size_t m_sent = 0;
    std::array<std::deque<LinkFrame>, kQueueCount> m_queues;
};
