#pragma once
// One accepted caller until it has said what it wants: greets it with "1", reads its first bytes
// ("GET", "SEND" or a 16-byte handshake block) and the request line that follows a "GET" or
// "SEND", then hands the bare socket to its owner and deletes itself. Its close deletes it too.
#include <array>
#include <cstddef>
#include <cstdint>

#include "net/AsyncConnection.h"
#include "net/TransferRequest.h"
#include "platform/EventLoop.h"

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
    // A request line has no end mark: one that could still grow (its number, or a name that a
    // later double quote would lengthen) is judged as it stands once the caller, who waits for
    // the answer, has sent nothing for this long.
    static constexpr uint64_t kQuietMs = 100;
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
    // Parses what has come; silent: the caller has stopped sending, the text is complete.
    void JudgeRequest(bool silent);
    void StopQuietTimer();
    void HandOverRequest(const TransferRequest& request);
    void HandOverBlock();

    INegotiatorOwner& m_owner;
    size_t m_bytes = 0;  // bytes of the current block read so far
    bool m_greeted = false;
    uint64_t m_startTick;
    int m_stage = kReadingFirst;
    platform::EventLoop::TimerId m_quietTimer = 0;
    std::array<char, kRequestLimit + 1> m_buffer{};
};
