#pragma once
// The peer network's one datagram socket: queues, scrambles and sends datagrams within the
// throttle's budget, receives, unscrambles and hands each payload to its receiver.
#include <cstddef>
#include <cstdint>

#include "net/BandwidthThrottle.h"
#include "peernet/PeerNetControl.h"

class IDatagramReceiver {
  public:
    virtual ~IDatagramReceiver() = default;
    // ip in network byte order, port in host order; true when taken.
    virtual bool OnDatagram(uint32_t ip, uint16_t port, const uint8_t* payload, size_t length) = 0;
};

class CPeerDatagramSocket : public IPeerDatagramSocket, public IDatagramBudget {
  public:
    // Receivers drop anything over 2048 bytes on the wire (4 of them the random head).
    static constexpr size_t kMaxDatagramPayload = 2044;

    CPeerDatagramSocket();
    ~CPeerDatagramSocket() override;
    CPeerDatagramSocket(const CPeerDatagramSocket&) = delete;
    CPeerDatagramSocket& operator=(const CPeerDatagramSocket&) = delete;

    // Binds "!BindAddress" (empty = any).
    bool Open(uint16_t port) override;
    bool IsOpen() const override;
    void Receive() override;
    void Flush() override;
    void ExpireQueued() override;

    uint64_t RefillBudget(uint64_t grant, uint64_t extra) override;
    void AddBudget(uint64_t bytes) override;
    bool IsWaitingForBudget() const override;
    void ClearBlocking() override;
    void StartBudget() override;

    uint16_t BoundPort() const;
    // False (and nothing queued) when refused: payload over kMaxDatagramPayload, empty, or
    // allocation failure.
    bool Queue(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data, size_t length);
    void SetReceiver(IDatagramReceiver* receiver);
    struct Counters {
        uint64_t received = 0, droppedSize = 0, notTaken = 0;
    };
    const Counters& GetCounters() const;

  private:
    Counters m_counters;
    IDatagramReceiver* m_receiver = nullptr;
};
