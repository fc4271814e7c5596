#pragma once
// tulgo-cachehost probe: the probe exchange of the peer network run against one primary, as a
// primary looking for a link runs it ('A', its 'B' confirmed with 'C'), so an operator sees
// whether a primary answers and what it says: its accept ('E') or its refusal ('D') as lines.
// Each step goes out again every second until its answer comes, or the time is up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "peernet/ProtocolTables.h"
#include "platform/EventLoop.h"
#include "servers/common/DatagramPort.h"
#include "servers/common/ServerLog.h"

class CPrimaryProber {
  public:
    static constexpr int kAnswered = 0;
    static constexpr int kNoAnswer = 3;
    static constexpr uint64_t kResendMs = 1000;
    static constexpr uint8_t kAdvertisedSlots = 4;
    static constexpr size_t kMaxShownRecords = 10;

    struct Options {
        uint32_t bind = 0;
        uint32_t to = 0;
        uint16_t toPort = 0;
        uint16_t tcpPort = 6699;  // the TCP port the probe says we listen on
        uint64_t timeoutMs = 5000;
    };

    CPrimaryProber(platform::EventLoop& loop, const CServerLog& log, const Options& options);
    ~CPrimaryProber();
    CPrimaryProber(const CPrimaryProber&) = delete;
    CPrimaryProber& operator=(const CPrimaryProber&) = delete;

    bool Start(std::string& error);
    // kAnswered or kNoAnswer once the loop has been quit; -1 before.
    int Result() const { return m_result; }

  private:
    void SendStep();
    void OnDatagram(uint32_t ipNet, uint16_t port, uint8_t* wire, size_t n);
    void Finish(int result);

    platform::EventLoop& m_loop;
    const CServerLog& m_log;
    Options m_options;
    CDatagramPort m_port;
    uint8_t m_tokens[2 * kDatagramTokenSize] = {};
    bool m_confirmed = false;
    std::vector<uint8_t> m_request;
    platform::EventLoop::TimerId m_resend = 0;
    platform::EventLoop::TimerId m_timeout = 0;
    int m_result = -1;
};

// The lines an answer of the confirmed exchange shows ("E ...", "D ..." with their "link" and
// "record" lines); none when it is not one.
std::vector<std::string> ProbeAnswerLines(const uint8_t tokens[2 * kDatagramTokenSize],
                                          const uint8_t* p, size_t n);
