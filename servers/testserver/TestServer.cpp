/*
 * Joins the service's decisions to real sockets and the log. A TCP probe goes from m_tcp to the
 * service, which returns a port or 0, and m_calls then connects to that port; a datagram goes from
 * m_udp to the service, which replies through SendDatagram. The callbacks set up in the
 * constructor also count calls, refused connections and timeouts, which Summary combines with the
 * service's own counters. Neither port is open until Start.
 */
#include "servers/testserver/TestServer.h"

#include "net/NetText.h"

namespace {

// The request size is the probe's, so the stream server hands over just as many bytes as
// OnCallerProbe reads.
CStreamServer::Config CallerConfig() {
    CStreamServer::Config c;
    c.requestSize = kTestProbeSize;
    c.deadlineMs = CTestServer::kDeadlineMs;
    c.limits.total = 256;
    c.limits.perAddress = 4;
    return c;
}

}  // namespace

CTestServer::CTestServer(platform::EventLoop& loop, const CServerLog& log, const Options& options)
    : m_loop(loop),
      m_log(log),
      m_options(options),
      m_service(*this, log, options.service),
      m_calls(loop,
              [this](uint32_t ip, uint16_t port, bool connected) {
                  // The conditional yields the counter itself, so one of the two goes up for each
                  // reported call.
                  ++(connected ? m_called : m_callsFailed);
                  m_log.Exchange(
                      [&] { return (connected ? "called " : "call-failed ") + At(ip, port); });
              }),
      m_tcp(
          loop, CallerConfig(),
          [this](const CStreamServer::Caller& c, const uint8_t* probe) {
              // A port of 0 means no call, whether the probe was not genuine, calls are off or the
              // address is over its rate.
              if (const uint16_t port = m_service.OnCallerProbe(c.ip, c.port, probe))
                  m_calls.Call(c.localIp, c.ip, port);
              // The caller goes once its probe is read; the client waits for nothing more.
              return std::vector<uint8_t>{};
          },
          [this](const CStreamServer::Caller& c, CConnectionLimits::Verdict) {
              ++m_connectionsRefused;
              m_log.Exchange([&] { return "limited " + At(c.ip, c.port); });
          },
          [this](const CStreamServer::Caller& c, CStreamServer::Ending ending) {
              // An Answered ending adds nothing here, because OnCallerProbe has already counted
              // and logged that probe.
              if (ending == CStreamServer::Ending::Closed)
                  m_service.OnCallerRefused([&] { return "refused " + At(c.ip, c.port); });
              if (ending == CStreamServer::Ending::TimedOut) {
                  ++m_timeouts;
                  m_log.Exchange([&] { return "timeout " + At(c.ip, c.port); });
              }
          }) {
    m_udp.SetReceiver([this](uint32_t ip, uint16_t port, uint8_t* data, size_t n) {
        m_service.OnDatagram(ip, port, data, n);
    });
}

CTestServer::~CTestServer() {
    // The timer's callback captures this, so it must not outlive the server.
    m_loop.KillTimer(m_summary);
}

bool CTestServer::Start(std::string& error) {
    const std::string where = FormatDottedIPv4(m_options.bind);
    if (!m_tcp.Listen(m_options.bind, m_options.tcpPort, error)) {
        error = "cannot listen on TCP " + where + ":" + std::to_string(m_options.tcpPort) + ": " +
                error;
        return false;
    }
    if (!m_udp.Open(m_options.bind, m_options.udpPort, error)) {
        error = "cannot bind UDP " + where + ":" + std::to_string(m_options.udpPort) + ": " + error;
        return false;
    }
    // Set only once both ports are open, so a failed Start leaves no summary timer running.
    m_summary = m_loop.SetTimer(kSummaryMs, [this] { m_log.Line(Summary()); });
    return true;
}

void CTestServer::SendDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) {
    // The result is not passed on: the service counts the datagram as answered either way, and a
    // drop shows in the port's own SendsDropped.
    m_udp.SendTo(ipNet, port, data, n);
}

// Each call moves the baseline in m_summaryLine, so an extra call between two timed lines makes
// the next line count from there.
std::string CTestServer::Summary() {
    const CTestService::Counters& c = m_service.GetCounters();
    return m_summaryLine.Make(
        {{"datagrams", c.datagrams},
         {"answered", c.answered},
         {"probes", c.probes},
         {"called", m_called},
         {"call-failed", m_callsFailed},
         {"refused", c.refused},
         {"limited", c.limited + m_connectionsRefused},
         {"timeouts", m_timeouts}},
        {{"connections", m_tcp.OpenConnections()}, {"calls", m_calls.Active()}});
}
