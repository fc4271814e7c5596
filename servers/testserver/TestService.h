#pragma once
// What the test server of the setup wizard's connection test answers, without its sockets. A
// genuine probe datagram goes back, its own 8 bytes, to the sender's address at the port the
// probe carries; a caller's genuine probe on TCP gets a call back to its own address at the port
// its probe carries. Nothing goes to any other address, an answer is never larger than the probe
// that asked for it, and each address gets a few answers and calls in a while.
#include <cstddef>
#include <cstdint>

#include "servers/common/DatagramSink.h"
#include "servers/common/RateLimiter.h"
#include "servers/common/ServerLog.h"
#include "settings/TestProbe.h"

class CTestService {
  public:
    // Per address: this many answers (and as many calls) at once, then one every interval.
    static constexpr uint32_t kAnswerBurst = 5;
    static constexpr uint64_t kMsPerAnswer = 2000;
    static constexpr size_t kMaxLimitedAddresses = 16384;

    struct Options {
        bool connectBack = true;
        bool answerUdp = true;
    };
    struct Counters {
        uint64_t datagrams = 0;
        uint64_t answered = 0;  // probe datagrams sent back
        uint64_t probes = 0;    // genuine probes of callers
        uint64_t refused = 0;   // anything that is no genuine probe
        uint64_t limited = 0;   // answers and calls over an address's rate
    };

    CTestService(IDatagramSink& sink, const CServerLog& log, const Options& options);

    void OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n);
    // A caller's kTestProbeSize bytes: the port to call it back at on its own address, or 0 for
    // no call (not genuine, calls switched off, or over its rate).
    uint16_t OnCallerProbe(uint32_t ipNet, uint16_t port, const uint8_t* probe);
    // A caller that closed before its probe was complete, or sent none in time.
    template <class MakeLine>
    void OnCallerRefused(MakeLine makeLine) {
        ++m_counters.refused;
        m_log.Exchange(makeLine);
    }

    const Counters& GetCounters() const { return m_counters; }
    size_t LimitedAddresses() const { return m_answers.Size() + m_calls.Size(); }

  private:
    IDatagramSink& m_sink;
    const CServerLog& m_log;
    Options m_options;
    Counters m_counters;
    CRateLimiter m_answers{kAnswerBurst, kMsPerAnswer, kMaxLimitedAddresses};
    CRateLimiter m_calls{kAnswerBurst, kMsPerAnswer, kMaxLimitedAddresses};
};
