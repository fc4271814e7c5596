#pragma once
// The peer network's one UDP socket. Every outgoing datagram gets four random head bytes, is
// scrambled as a whole and waits in one of 16 priority queues (0 most urgent) until the byte
// budget and the socket let it go; what waits longer than 9 s is dropped. A read event reads
// what waits until the socket is empty, unscrambles each datagram and hands it to the receiver,
// the engine: the answers of a whole network to one search arrive together, and a kernel buffer
// left to fill between read events drops them. The buffer is asked large for the same reason.
//
// The budget binds while the peer network runs as a primary, the only time the throttle refills
// it (IDatagramBudget, net/BandwidthThrottle.h); a secondary's few datagrams go out unmetered.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "net/BandwidthThrottle.h"
#include "net/ConnectionTestTap.h"
#include "peernet/PeerNetControl.h"
#include "platform/Socket.h"

// The largest payload a datagram may carry: receivers drop anything over 2048 bytes on the wire,
// and the head takes 4 of them.
constexpr size_t kMaxDatagramPayload = 2044;

class IDatagramReceiver {
  public:
    virtual ~IDatagramReceiver() = default;
    // ip in network byte order, port in host order; true when taken.
    virtual bool OnDatagram(uint32_t ip, uint16_t port, const uint8_t* payload, size_t length) = 0;
};

class CPeerDatagramSocket : public IPeerDatagramSocket,
                            public IDatagramBudget,
                            public IConnectionTestTap {
  public:
    static constexpr int kPriorities = 16;
    // Bytes on the wire a receiver still takes, and what a read asks for.
    static constexpr size_t kMaxReceived = 2048;
    static constexpr size_t kReadSize = 4080;
    // The kernel receive buffer asked for: a search's answers from some thousands of primaries
    // at once (a small datagram costs the kernel about a kilobyte of it). The system may grant
    // less (net.core.rmem_max).
    static constexpr size_t kReceiveBufferBytes = 4 << 20;
    // Reads of one read event at most, so a flood cannot hold the loop; the rest raises the next
    // event.
    static constexpr int kMaxReadsPerEvent = 4096;
    static constexpr uint64_t kExpiryMs = 9000;
    // Charged per datagram beside its bytes (the headers on the wire).
    static constexpr uint64_t kOverheadBytes = 12;
    static constexpr int kMonitorCategory = 5;
    // A budget deeper in debt than this is forgiven at the next refill.
    static constexpr int64_t kForgivenDebt = -5000;
    static constexpr int kTextNoPort = 1304;
    static constexpr int kTextKeepsPort = 1305;
    static constexpr int kTextNoDatagrams = 1306;
    // Unspent budget kept from step to step, up to this, and not given back to the throttle: the
    // results a primary sends for one search (one datagram each, its own and its secondaries')
    // go out together instead of one step's grant every 200 ms. The rate stays the steps' grants.
    static constexpr uint64_t kBurstBytes = 4096;

    enum class SendState { Idle, WaitingForSocket, WaitingForBudget };

    struct Counters {
        uint64_t received = 0;     // datagrams read, whatever became of them
        uint64_t droppedSize = 0;  // 4 bytes or fewer, or over kMaxReceived
        uint64_t notTaken = 0;     // no receiver, or the receiver did not take it
    };

    CPeerDatagramSocket();
    ~CPeerDatagramSocket() override;
    CPeerDatagramSocket(const CPeerDatagramSocket&) = delete;
    CPeerDatagramSocket& operator=(const CPeerDatagramSocket&) = delete;

    // Binds a new socket to "!BindAddress" (empty = any) and the port, then closes the old one;
    // port 0 takes one the system picks, and the bound port stays 0. Queued datagrams survive.
    // A port that cannot be had leaves the old socket and shows the user a notice naming the
    // port and the system's reason; false then. A port the socket holds already stays as it is.
    bool Open(uint16_t port) override;
    void Close();
    bool IsOpen() const override { return m_socket != platform::kInvalidSocket; }
    // The client's UDP port for the peer network: the port Open was given once it succeeded.
    uint16_t BoundPort() const override { return m_boundPort; }
    // The port the socket really has (the system's pick for port 0); 0 while closed.
    uint16_t LocalPort() const;

    // Scrambles and queues one datagram, priority clamped to 0..15. False (and nothing queued)
    // when refused: payload over kMaxDatagramPayload, empty, or allocation failure.
    bool Queue(int priority, uint32_t ipNet, uint16_t port, const uint8_t* data, size_t length);
    // Sends from the queues, most urgent first, while the budget and the socket allow.
    void Flush() override;
    // Reads datagrams until none waits (at most kMaxReadsPerEvent). The one a connection test
    // waits for is reported to it, not unscrambled.
    void Receive() override;
    void ExpireQueued() override;
    void SetReceiver(IDatagramReceiver* receiver) { m_receiver = receiver; }
    const Counters& GetCounters() const { return m_counters; }
    // The receive buffer the kernel granted; 0 while closed.
    size_t ReceiveBufferBytes() const { return platform::ReceiveBufferSize(m_socket); }

    uint64_t RefillBudget(uint64_t grant, uint64_t extra) override;
    void AddBudget(uint64_t bytes) override;
    bool IsWaitingForBudget() const override { return m_state == SendState::WaitingForBudget; }
    void ClearBlocking() override { m_state = SendState::Idle; }
    void StartBudget() override;

    bool HoldsTestPort(uint16_t port) const override { return IsOpen() && port == LocalPort(); }
    void ReportNextFrom(uint32_t ipNet, std::function<void()> report) override {
        m_testWait.Arm(ipNet, std::move(report));
    }

    SendState State() const { return m_state; }
    int64_t Budget() const { return m_budget; }
    size_t QueuedCount(int priority) const;

  private:
    struct Queued {
        uint64_t queuedAt;
        uint32_t ipNet;
        uint16_t port;
        uint16_t length;  // head and payload
        std::unique_ptr<uint8_t[]> bytes;
    };
    bool BudgetBinds() const;
    // One datagram read and handed on; false when none was read.
    bool ReceiveOne();

    platform::SocketHandle m_socket = platform::kInvalidSocket;
    uint16_t m_boundPort = 0;
    SendState m_state = SendState::Idle;
    int64_t m_budget = 0;
    IDatagramReceiver* m_receiver = nullptr;
    Counters m_counters;
    CTestTapWait m_testWait;
    std::deque<Queued> m_queues[kPriorities];
    // A read of kReadSize and 8 zero bytes behind it.
    uint8_t m_buffer[4096];
};
