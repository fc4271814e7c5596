/*
 * Decides what each probe gets and counts the outcome, leaving the sending to the sink and the
 * connecting to its caller. Both paths check the probe before they ask a limiter, so bytes that
 * are no genuine probe use up no allowance. The two limiters are separate, so an address's
 * datagrams do not eat into its calls.
 */
#include "servers/testserver/TestService.h"

#include "net/NetText.h"

CTestService::CTestService(IDatagramSink& sink, const CServerLog& log, const Options& options)
    : m_sink(sink), m_log(log), m_options(options) {}

void CTestService::OnDatagram(uint32_t ipNet, uint16_t port, const uint8_t* p, size_t n) {
    ++m_counters.datagrams;
    uint16_t answerPort = 0;
    // With answerUdp off, each datagram counts as refused, genuine or not.
    if (!m_options.answerUdp || !ReadTestProbe(p, n, answerPort)) {
        ++m_counters.refused;
        return m_log.Exchange([&] { return "dropped " + At(ipNet, port); });
    }
    if (!m_answers.Allow(ipNet)) {
        ++m_counters.limited;
        return m_log.Exchange([&] { return "limited " + FormatDottedIPv4(ipNet); });
    }
    m_sink.SendDatagram(ipNet, answerPort, p, kTestProbeSize);
    ++m_counters.answered;
    m_log.Exchange([&] { return "answered " + At(ipNet, answerPort); });
}

uint16_t CTestService::OnCallerProbe(uint32_t ipNet, uint16_t port, const uint8_t* probe) {
    uint16_t callPort = 0;
    if (!ReadTestProbe(probe, kTestProbeSize, callPort)) {
        OnCallerRefused([&] { return "refused " + At(ipNet, port); });
        return 0;
    }
    ++m_counters.probes;
    m_log.Exchange(
        [&] { return "probe " + At(ipNet, port) + " port=" + std::to_string(callPort); });
    // The probe is already counted here, and with calls off nothing is taken from the address's
    // allowance.
    if (!m_options.connectBack) return 0;
    if (!m_calls.Allow(ipNet)) {
        ++m_counters.limited;
        m_log.Exchange([&] { return "limited " + FormatDottedIPv4(ipNet); });
        return 0;
    }
    return callPort;
}
