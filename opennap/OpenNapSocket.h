#pragma once
// The TCP connection to one OpenNap server: frames the stream into packets (u16 payload length,
// u16 type, payload; little-endian), writes a ring of queued packets as fast as the socket and
// the throttle allow, and follows a meta server's redirect by itself. Knows no message types
// beyond the three it counts as share traffic; the session above it does the rest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/AsyncConnection.h"

// The server a meta server's answer names: "host:port" of letters, digits, '.' and '-' with a
// port from 1 to 65535, once the line end and blanks after it are dropped; none for anything
// else (a second word, a path, a missing port, more than 250 bytes), which is never followed.
std::optional<std::string> MetaRedirectTarget(std::string_view reply);

class COpenNapSocket : public CAsyncConnection {
  public:
    static constexpr size_t kMaxPayloadOut = 2044;
    static constexpr size_t kMaxPayloadIn = 2048;
    // Ring slots; one is always free, so at most kRingSlots - 1 packets wait.
    static constexpr size_t kRingSlots = 16384;
    // A meta reply longer than this closes with "Redirect Error (264)".
    static constexpr size_t kMetaReplyLimit = 250;
    // Bytes read from the socket at a time; packets are taken from them one per read event.
    static constexpr size_t kReadAhead = 64 * 1024;
    // Returns to the meta server after each SetTarget.
    static constexpr int kMaxRedirects = 4;
    static constexpr int kMetaKind = 2;

    COpenNapSocket();
    ~COpenNapSocket() override;

    // Where to connect: a host name or dotted address with an optional ":port", its default
    // port, and the record's server kind (kMetaKind: a meta server). Does not connect.
    void SetTarget(std::string_view address, uint16_t defaultPort, int kind);
    // Queues one packet and starts writing it; false when it was not queued (not connected,
    // ring full, payload over kMaxPayloadOut).
    bool QueuePacket(uint16_t type, const void* payload, size_t length);
    bool QueueText(uint16_t type, std::string_view text);
    // Stops a meta exchange or redirect under way, so a close that follows is final.
    void CancelRedirect();

    bool Handover() const { return m_handover; }
    // The last connection ended because the meta server's answer could not be followed.
    bool RedirectFailed() const { return m_redirectFailed; }
    bool Redirected() const { return m_redirected; }
    bool MetaPending() const { return m_metaPending; }
    // The meta server's answer without its line end, "" when none.
    std::string MetaReply() const;
    const std::string& TargetAddress() const { return m_targetAddress; }
    uint16_t TargetPort() const { return m_targetPort; }
    int TargetKind() const { return m_targetKind; }
    int RedirectCount() const { return m_redirectCount; }
    size_t QueuedPackets() const;
    // Share and unshare packets queued since the ring last ran empty.
    uint32_t SharePacketCount() const { return m_sharePackets; }

  protected:
    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;
    // A meta server's answer is refused when it names an address that is never dialled.
    void Connect(uint32_t ipNet, uint16_t port) override;
    bool HoldsUnreadInput() const override;

    // The ring ran empty while writing.
    virtual void OnQueueEmpty() {}
    // More than two packets already wait when another is queued.
    virtual void OnQueueBacklog() {}
    // One complete packet; the payload is NUL-terminated at its length and may be written to
    // by the handler; it is reused once the handler returns.
    virtual void OnMessage(uint16_t /*type*/, char* /*payload*/, size_t /*length*/) {}

  private:
    struct Packet;  // header and payload as they go on the wire

    void FreeRing();
    void ReadMetaReply();
    // The read-ahead holds a whole packet, or a header no packet may have.
    bool HoldsPacket() const;
    bool FollowMetaReply();

    // Fields of the implementation; the implementer may change anything below.
    int m_targetKind = 0;
    bool m_handover = false;
    bool m_redirected = false;
    bool m_metaPending = false;
    bool m_refusedRedirect = false;  // the redirect target was no address to dial
    bool m_redirectFailed = false;
    uint16_t m_targetPort = 0;
    std::string m_targetAddress;
    int m_redirectCount = 0;
    std::string m_metaReply;  // as received
    uint64_t m_lastProgressTick = 0;
    std::vector<std::unique_ptr<Packet>> m_ring;  // kRingSlots once the first connect made it
    size_t m_head = 0;
    size_t m_tail = 0;
    std::array<uint8_t, 4 + kMaxPayloadOut> m_current{};
    size_t m_currentLength = 0;
    size_t m_currentWritten = 0;
    // Read-ahead bytes [m_inStart, m_inEnd); room for a whole read besides a packet's start.
    std::vector<char> m_in = std::vector<char>(kReadAhead + 4 + kMaxPayloadIn);
    size_t m_inStart = 0;
    size_t m_inEnd = 0;
    std::array<char, kMaxPayloadIn + 1> m_packet{};  // the payload a handler is given
    uint32_t m_sharePackets = 0;
    bool m_writing = false;  // inside OnSend's loop
    // Tells the write loop whether a handler it called destroyed this object.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
