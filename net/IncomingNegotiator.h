#pragma once
// One accepted caller until it has said what it wants: greets it with "1", reads its first bytes
// ("GET", "SEND" or a 16-byte handshake block) and the request line that follows a "GET" or
// "SEND", then hands the bare socket to its owner and deletes itself. Its close deletes it too.
#include <array>
#include <cstddef>
#include <cstdint>

#include "net/AsyncConnection.h"
#include "net/TransferRequest.h"

class INegotiatorOwner;

class CIncomingNegotiator : public CAsyncConnection {
  public:
    enum Stage {
        kReadingFirst = 0,
        kReadingGet = 10,
        kReadingSend = 20,
        kReadBlock = 30,
        kHandedOver = 1000
    };
    static constexpr uint64_t kTimeoutMs = 30000;
    // The longest request line, and the bytes of a handshake block.
    static constexpr size_t kRequestLimit = 2047;
    static constexpr size_t kBlockSize = 16;

    explicit CIncomingNegotiator(INegotiatorOwner& owner);
    // Leaves the owner's waiting list; a socket still held is closed.
    ~CIncomingNegotiator() override;

    void OnConnect() override;
    void OnClose() override;
    void OnReceive() override;
    void OnSend() override;

    // Closes the connection when the caller has been silent too long since the greeting.
    void CheckTimeout();

    int NegotiationStage() const { return m_stage; }
    bool Greeted() const { return m_greeted; }
    uint64_t StartTick() const { return m_startTick; }

  private:
    void ClearThrottleFlags();
    void ReadFirstBytes();
    void ReadRequest();
    void HandOverRequest(const TransferRequest& request);
    void HandOverBlock();

    INegotiatorOwner& m_owner;
    size_t m_bytes = 0;  // bytes of the current block read so far
    bool m_greeted = false;
    uint64_t m_startTick;
    int m_stage = kReadingFirst;
    std::array<char, kRequestLimit + 1> m_buffer{};
};
