/*
 * Runs the cache host's service on one event loop, between a UDP port, a TCP port and two timers.
 * A datagram goes from the UDP receiver into the service, which answers through SendDatagram; a
 * TCP caller's block goes to AnswerUplink, whose bytes are handed back to the stream server. The
 * constructor only wires these callbacks; Start opens the ports, then sets the timers.
 */
#include "servers/cachehost/CacheHostServer.h"

#include "net/NetText.h"
#include "peernet/ProtocolTables.h"

namespace {

CStreamServer::Config UplinkConfig() {
    CStreamServer::Config c;
    c.greeting = "1";
    c.requestSize = kHandshakeBlockSize;
    c.deadlineMs = CCacheHostServer::kDeadlineMs;
    return c;
}

}  // namespace

// The service gets *this as its sink while the UDP port is not yet constructed; that works because
// its constructor only stores the reference.
CCacheHostServer::CCacheHostServer(platform::EventLoop& loop, const CServerLog& log,
                                   const Options& options)
    : m_loop(loop),
      m_log(log),
      m_options(options),
      m_service(*this, log, options.service),
      m_tcp(
          loop, UplinkConfig(),
          [this](const CStreamServer::Caller& c, const uint8_t* block) {
              return m_service.AnswerUplink(c.ip, c.port, block);
          },
          [this](const CStreamServer::Caller& c, CConnectionLimits::Verdict) {
              ++m_connectionsRefused;
              m_log.Exchange([&] { return "limited " + At(c.ip, c.port); });
          },
          [this](const CStreamServer::Caller& c, CStreamServer::Ending ending) {
              if (ending == CStreamServer::Ending::Closed)
                  m_log.Exchange([&] { return "closed " + At(c.ip, c.port); });
              if (ending == CStreamServer::Ending::TimedOut) {
                  ++m_timeouts;
                  m_log.Exchange([&] { return "timeout " + At(c.ip, c.port); });
              }
          }) {
    for (const HostRecord& r : options.primaries) m_service.AddPrimary(r);
    m_udp.SetReceiver([this](uint32_t ip, uint16_t port, uint8_t* data, size_t n) {
        m_service.OnDatagram(ip, port, data, n);
    });
}

// Both timer callbacks capture this, so they must be gone before the members are.
CCacheHostServer::~CCacheHostServer() {
    m_loop.KillTimer(m_expiry);
    m_loop.KillTimer(m_summary);
}

bool CCacheHostServer::Start(std::string& error) {
    const std::string where = FormatDottedIPv4(m_options.bind);
    if (!m_udp.Open(m_options.bind, m_options.udpPort, error)) {
        // The right side still reads the cause that Open left in error, then the whole sentence
        // replaces it.
        error = "cannot bind UDP " + where + ":" + std::to_string(m_options.udpPort) + ": " + error;
        return false;
    }
    if (!m_tcp.Listen(m_options.bind, m_options.tcpPort, error)) {
        error = "cannot listen on TCP " + where + ":" + std::to_string(m_options.tcpPort) + ": " +
                error;
        return false;
    }
    // Set only after both ports are bound, so a failed Start leaves no timer running.
    m_expiry = m_loop.SetTimer(kExpiryMs, [this] { m_service.Expire(); });
    m_summary = m_loop.SetTimer(kSummaryMs, [this] { m_log.Line(Summary()); });
    return true;
}

void CCacheHostServer::SendDatagram(uint32_t ipNet, uint16_t port, const uint8_t* data, size_t n) {
    uint8_t wire[kDatagramHeadSize + CCacheHostService::kMaxAnswerSize];
    // Keeps WrapDatagram inside the stack buffer; a longer payload is dropped without a log line.
    if (n > CCacheHostService::kMaxAnswerSize) return;
    WrapDatagram(data, n, wire);
    m_udp.SendTo(ipNet, port, wire, kDatagramHeadSize + n);
}

// The counters passed are running totals that nothing here resets. Refused TCP connections are
// added to the rate-limited datagrams under "limited".
std::string CCacheHostServer::Summary() {
    const CCacheHostService::Counters& c = m_service.GetCounters();
    return m_summaryLine.Make(
        {{"datagrams", c.datagrams},
         {"probes", c.probes},
         {"answers", c.answers},
         {"reports", c.reports},
         {"redirects", c.redirects},
         {"refused", c.refused},
         {"limited", c.limited + m_connectionsRefused},
         {"timeouts", m_timeouts}},
        {{"primaries", m_service.Primaries().Size() + m_service.Primaries().PinnedCount()},
         {"pending", m_service.PendingProbes() + m_service.PendingReports()},
         {"connections", m_tcp.OpenConnections()}});
}
