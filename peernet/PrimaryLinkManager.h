#pragma once
// The links of a primary to other primaries. Routed packets carry a 17-byte header that the
// manager fills; the routed id is what answers come back under.
#include <cstddef>
#include <cstdint>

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
};

constexpr size_t kRoutedHeaderSize = 17;

class CPrimaryLinkManager {
  public:
    static constexpr uint32_t kFirstRoutedCounter = 1000;
    static constexpr uint32_t kLastRoutedCounter = 16000000;

    explicit CPrimaryLinkManager(IRoutedOrigin& origin);
    ~CPrimaryLinkManager();
    CPrimaryLinkManager(const CPrimaryLinkManager&) = delete;
    CPrimaryLinkManager& operator=(const CPrimaryLinkManager&) = delete;

    // Fills the header of a packet whose body (kind letter first) starts at offset 17, queues it
    // on every negotiated link and returns its routed id; 0 and nothing sent when length < 18
    // or the body is longer than the header's length field holds.
    uint32_t SendRouted(uint8_t* packet, size_t length);
    // The counter value the next routed id takes (tests start it near the wrap).
    uint32_t NextCounter() const { return m_counter; }
    void SetNextCounter(uint32_t value) { m_counter = value; }
    uint64_t LastRoutedSend() const { return m_lastRoutedSend; }
    size_t NegotiatedLinkCount() const { return 0; }
    // The link kinds of datagram ('~', '^', probe answers for a link); true when taken.
    bool OnDatagram(uint32_t /*ipNet*/, uint16_t /*port*/, const uint8_t* /*data*/,
                    size_t /*length*/) {
        return false;
    }
    void Reset() {}
    void Tick() {}

  private:
    IRoutedOrigin& m_origin;
    uint32_t m_counter;
    uint64_t m_lastRoutedSend = 0;
};
