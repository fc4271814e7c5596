#pragma once
// The links of a primary to other primaries. The manager starts links from the host cache,
// takes the ones other primaries open, routes what arrives on them hop by hop (hop limits, echo
// suppression, the per-origin flood check) and answers the two cookie datagrams that let a peer
// without a link send requests by datagram. Routed packets carry a 17-byte header that the
// manager fills; the routed id is what answers come back under.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/Md5Block.h"
#include "peernet/HostCache.h"
#include "platform/Socket.h"

class CPeerSearchEngine;
class CPrimaryLink;

// What the link manager reads of its engine.
class IRoutedOrigin {
  public:
    virtual ~IRoutedOrigin() = default;
    virtual uint32_t GetOwnIp() const = 0;
    virtual uint16_t GetOwnPort() const = 0;
    virtual uint16_t OwnTcpPort() const = 0;
    virtual int GetFreeLinkSlots() const = 0;
    virtual int GetFreeSecondarySlots() const = 0;
    // A routed packet (header included) that the links brought to this primary.
    virtual void OnRoutedPacket(const uint8_t* packet, size_t length) = 0;

    virtual bool IsRunningPrimary() const = 0;
    // Links the primary keeps going out, and the number of link objects up to which it takes
    // incoming ones.
    virtual int LinkTarget() const = 0;
    virtual int LinkAcceptLimit() const = 0;
    // Queues a datagram (nothing while stopped).
    virtual void SendDatagram(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data,
                              size_t n) = 0;
    virtual CHostCache& HostCache() = 0;
    virtual CPeerSearchEngine& SearchEngine() = 0;
    // A link peer's report of the address it sees this primary at.
    virtual void LearnOwnIp(uint32_t ipNet, bool forced) = 0;
    // A routed packet of this primary waits: the network would refuse it now, for why (told
    // again when the reason changes). Then it left, or was withdrawn.
    virtual void OnRoutedHeld(uint32_t /*routedId*/, const RoutedRefusal& /*why*/) {}
    virtual void OnRoutedReleased(uint32_t /*routedId*/) {}
};

constexpr size_t kRoutedHeaderSize = 17;

// The routed header's fields (offsets into the packet).
namespace routed {
constexpr size_t kOriginIp = 0;
constexpr size_t kOriginUdpPort = 4;
constexpr size_t kOriginTcpPort = 6;
constexpr size_t kId = 8;
constexpr size_t kHopCount = 12;
constexpr size_t kLinkSlots = 13;
constexpr size_t kSecondarySlots = 14;
constexpr size_t kBodyLength = 15;
// Bytes that name a packet: the origin and its routed id.
constexpr size_t kIdentity = 12;

// A little-endian field of the header at p.
inline uint16_t U16At(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t U32At(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace routed

// The fold of a byte string: byte i is XORed into bits 8 x (i mod 4) of a 32-bit value.
uint32_t FoldBytes(const uint8_t* data, size_t n);
// The queue a forwarded packet of the kind goes to at its new hop count, and the hop count at
// which it is no longer forwarded.
int RoutedQueueFor(uint8_t kind, int hopCount);
int RoutedHopLimit(uint8_t kind);

class CPrimaryLinkManager {
  public:
    static constexpr uint32_t kFirstRoutedCounter = 1000;
    static constexpr uint32_t kLastRoutedCounter = 16000000;
    static constexpr size_t kMaxLinks = 64;
    static constexpr uint64_t kAttemptGapMs = 60000;
    static constexpr uint64_t kRoutedKeepaliveMs = 300000;
    static constexpr size_t kCookieBlocks = 8;
    static constexpr size_t kValidCookieBlocks = 3;
    static constexpr uint64_t kCookieRotationMs = 60000;
    static constexpr size_t kAnswerRing = 64;
    static constexpr uint64_t kCookieAnswerGapMs = 20000;
    static constexpr uint64_t kHostListGapMs = 15000;
    // A 'B' forwarded on is cut to this many bytes.
    static constexpr size_t kForwardedAnnouncement = 258;
    // Own packets that wait for the network to take them, at most.
    static constexpr size_t kMaxHeld = 512;
    // The own check counts what was sent as this much younger than it is: a primary farther
    // along sees it later, and must not see the next one too early.
    static constexpr uint64_t kHeldSlackMs = 2000;

    explicit CPrimaryLinkManager(IRoutedOrigin& origin);
    ~CPrimaryLinkManager();
    CPrimaryLinkManager(const CPrimaryLinkManager&) = delete;
    CPrimaryLinkManager& operator=(const CPrimaryLinkManager&) = delete;

    // Fills the header of a packet whose body (kind letter first) starts at offset 17, queues it
    // on every negotiated link and returns its routed id; 0 and nothing sent when length < 18
    // or the body is longer than the header's length field holds. The network takes only so
    // many packets of one origin (the flood check every primary keeps of it): one it would
    // refuse now waits here, under its id, until it would be taken (the origin is told), and
    // 0 is returned when kMaxHeld wait already.
    uint32_t SendRouted(uint8_t* packet, size_t length);
    // A held packet nobody wants any more (its search was cancelled) is dropped; false when
    // none has the id.
    bool Withdraw(uint32_t routedId);
    size_t HeldCount() const { return m_held.size(); }
    // Why the packet of the id waits; null when it does not.
    const RoutedRefusal* HeldReason(uint32_t routedId) const;
    // The counter value the next routed id takes (tests start it near the wrap).
    uint32_t NextCounter() const { return m_counter; }
    void SetNextCounter(uint32_t value) { m_counter = value; }
    uint64_t LastRoutedSend() const { return m_lastRoutedSend; }

    // Once a second from the engine: a new link attempt, every link's timers, the routed
    // keepalive and the cookie rotation.
    void Tick();
    // An incoming connection whose handshake block asked for a link; the manager owns the
    // socket from the call on.
    void AcceptLink(platform::SocketHandle socket);
    // The cookie datagrams ('~', '^') and the probe answers for a link; true when taken.
    bool OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t length);
    // Deletes every link and restarts the attempt clock.
    void Reset();

    size_t LinkCount() const { return m_links.size(); }
    const std::vector<CPrimaryLink*>& Links() const { return m_links; }
    size_t CountNegotiated() const;
    bool HasNoLinkTo(uint32_t ipNet) const;
    // No link object is busy with a cache host.
    bool NoCacheHostProbe() const;
    // Appends the count of link objects (one byte) and the peer IP of each; bytes appended.
    size_t WriteLinkList(std::vector<uint8_t>& out) const;

    // Called by a link: forwards a received packet (the flood check, the engine, the other
    // links). The packet may be changed in place.
    void Route(CPrimaryLink* from, uint8_t* packet, size_t length);
    // Called by a link's destructor.
    void Remove(CPrimaryLink* link);
    // Why the last link whose connection closed was closed (empty when by the peer).
    void NoteClose(std::string_view reason) { m_lastCloseReason = reason; }
    const std::string& LastCloseReason() const { return m_lastCloseReason; }
    // A keepalive for one link: a 'Z' that no receiver forwards.
    std::array<uint8_t, kRoutedHeaderSize + 1> MakeLinkKeepalive();

    IRoutedOrigin& Origin() { return m_origin; }
    // The cookie a sender at ipNet gets from the block `age` rotations old (0 the newest).
    uint32_t CookieFor(size_t age, uint32_t ipNet) const;

    // Tests: a link marked connected and negotiated that has no socket (nothing is written; its
    // queues keep what is queued).
    CPrimaryLink* AddNegotiatedLinkForTest(uint32_t peerIp, bool sink = false);

  private:
    struct Held {
        std::vector<uint8_t> packet;
        uint32_t routedId;
        uint32_t fold;
        RoutedRefusal why;
    };

    void StartLinkAttempt();
    void RotateCookies();
    void FillHeader(uint8_t* packet, size_t length, uint8_t hopCount);
    void WriteHeader(uint8_t* packet, size_t length, uint8_t hopCount, uint32_t routedId);
    // The own flood check of a packet about to leave: noted and true when the network takes it
    // now, else why not.
    bool TakeOwn(const uint8_t* packet, uint32_t fold, RoutedRefusal& why);
    void SendOwn(const uint8_t* packet, size_t length);
    // Sends the held packets the network takes by now, oldest first.
    void ReleaseHeld();
    void DeleteLink(CPrimaryLink* link);
    void AnswerCookieRequest(uint32_t ipNet, uint16_t port);
    bool OnCookieDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t length);
    void OnCookieRecord(uint32_t ipNet, uint16_t port, const uint8_t* record, size_t length);

    struct Answered {
        uint32_t ip = 0;
        uint64_t time = 0;
        bool used = false;
    };

    IRoutedOrigin& m_origin;
    uint32_t m_counter;
    uint64_t m_lastRoutedSend;
    std::vector<CPrimaryLink*> m_links;
    uint64_t m_lastAttempt = 0;
    bool m_attempted = false;
    std::array<std::array<uint8_t, kMd5BlockSize>, kCookieBlocks> m_cookieBlocks{};
    size_t m_newestCookie = 0;  // index of the newest block; older ones follow backwards
    uint64_t m_lastRotation;
    std::array<Answered, kAnswerRing> m_answered{};
    uint8_t m_answerStart = 0;
    bool m_resetting = false;
    std::string m_lastCloseReason;
    std::deque<Held> m_held;  // oldest first
};

// The cookie of a value under a block: value in bytes 8..11 and 0 in bytes 12..15 of a copy of
// the block, one block transform from the standard state, the four state words XORed.
uint32_t HashValue32(const uint8_t block[kMd5BlockSize], uint32_t value);
